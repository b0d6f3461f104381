#include "app/TarvexWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

const QString TarvexWindow::ProductName = QStringLiteral("Tarvex");

TarvexWindow::TarvexWindow(QWidget* parent) : AbstractMainWindow(parent)
{
    // The size the window has whenever it is not maximised (or cannot be,
    // without a window manager): most of the screen, not the pages' minimum.
    QSize size(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size);

    // The task bar and window switcher name the program and the page in front, not the
    // executable's file name.
    setWindowTitle(ProductName);
    // Many open pages shorten their tab texts (whole in the tool tip) before the bar
    // has to scroll and hide tabs behind its edges. The middle goes: records are named by
    // their start, and two of one day differ only in their last digits.
    tabWidget()->setElideMode(Qt::ElideMiddle);
    tabWidget()->setUsesScrollButtons(true);
    connect(tabWidget(), &QTabWidget::currentChanged, this, &TarvexWindow::updateTitle);
    // A page that renames itself renames its tab, which asks the tab widget for a layout.
    tabWidget()->installEventFilter(this);
}

bool TarvexWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabWidget() && event->type() == QEvent::LayoutRequest)
        updateTitle();
    return AbstractMainWindow::eventFilter(watched, event);
}

QString TarvexWindow::TitleFor(const QString& pageTitle)
{
    const QString page = pageTitle.trimmed();
    return page.isEmpty() ? ProductName : page + QStringLiteral(" - ") + ProductName;
}

void TarvexWindow::updateTitle()
{
    QTabWidget* tabs = tabWidget();
    const int index = tabs->currentIndex();
    setWindowTitle(TitleFor(index < 0 ? QString() : tabs->tabText(index)));
}
