/*
 * Stores a new context before announcing it, by signal first, then through the subclass hook.
 */
#include "widgets/listbox/ContextableWidget.h"

ContextableWidget::ContextableWidget(QWidget* parent) : QWidget(parent) {}

void ContextableWidget::setContext(QObject* value)
{
    context = value;
    emit contextChanged(value);
    onContextChanged();
}
