/*
 * Arranges three console widgets in nested splitters, so the user can shift the space between
 * them, and announces its own closing through a signal.
 */
#include "widgets/console/GlobalConsoleTotalWidget.h"

#include "widgets/console/GlobalConsoleStatusWidget.h"
#include "widgets/console/GlobalConsoleWidget.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QSplitter>

GlobalConsoleTotalWidget::GlobalConsoleTotalWidget(QWidget* parent) : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* horizontal = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(horizontal);
    // Created without a parent, like the widgets below; addWidget() makes each one a child of its
    // splitter, which then owns it.
    auto* vertical = new QSplitter(Qt::Vertical);
    horizontal->addWidget(new GlobalConsoleWidget);
    horizontal->addWidget(vertical);
    vertical->addWidget(new GlobalConsoleStatusWidget(GlobalConsoleStatusWidget::Averages));
    vertical->addWidget(new GlobalConsoleStatusWidget(GlobalConsoleStatusWidget::Status));
}

void GlobalConsoleTotalWidget::closeEvent(QCloseEvent* event)
{
    emit closing();
    QWidget::closeEvent(event);
}
