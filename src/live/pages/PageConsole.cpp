/*
 * Fills the page edge to edge with one console widget, which exists only once init has run.
 */
#include "live/pages/PageConsole.h"

#include "widgets/console/GlobalConsoleWidget.h"

#include <QVBoxLayout>

PageConsole::PageConsole(QWidget* parent) : AbstractPage(parent) {}

void PageConsole::init()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    console = new GlobalConsoleWidget();
    layout->addWidget(console);
}
