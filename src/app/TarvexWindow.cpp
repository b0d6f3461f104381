#include "app/TarvexWindow.h"

#include <QGuiApplication>
#include <QScreen>

TarvexWindow::TarvexWindow(QWidget* parent) : AbstractMainWindow(parent)
{
    // The size the window has whenever it is not maximised (or cannot be,
    // without a window manager): most of the screen, not the pages' minimum.
    QSize size(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size);
}
