/*
 * On close, emits closing with the event first; QWidget::closeEvent then accepts it.
 */
#include "widgets/tables/BasicWindow.h"

#include <QCloseEvent>

BasicWindow::BasicWindow(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()) {}

void BasicWindow::closeEvent(QCloseEvent* event)
{
    emit closing(this, event);
    QWidget::closeEvent(event);
}
