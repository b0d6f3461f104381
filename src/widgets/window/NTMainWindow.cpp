/*
 * Turns resize, close and state-change events into signals around the base class's handling, and
 * clears process-wide callbacks on destruction.
 */
#include "widgets/window/NTMainWindow.h"

#include "core/connections/ConnectionHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QCloseEvent>
#include <QWindowStateChangeEvent>

NTMainWindow::NTMainWindow(QWidget* parent) : QMainWindow(parent)
{
    // Lets windowStateChanged carry its argument through queued connections.
    qRegisterMetaType<Qt::WindowStates>("Qt::WindowStates");
    setObjectName(QStringLiteral("NTMainWindow"));
}

NTMainWindow::~NTMainWindow()
{
    releaseGlobals();
}

void NTMainWindow::releaseGlobals()
{
    ConnectionHelper::Global()->clear();
    StyleHelper::Clean();
}

void NTMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit resized();
}

void NTMainWindow::closeEvent(QCloseEvent* event)
{
    // Sent before the base class handles the event, so receivers run before the window is hidden.
    emit closing();
    QMainWindow::closeEvent(event);
}

void NTMainWindow::changeEvent(QEvent* event)
{
    // When a normal window is maximised, this carries Qt::WindowNoState while windowState()
    // already gives Qt::WindowMaximized.
    if (event->type() == QEvent::WindowStateChange)
        emit windowStateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState());
    // Style, font and palette changes must still reach the widget, or a theme
    // switch leaves the window's layout stale.
    QMainWindow::changeEvent(event);
}
