/*
 * Drives a main window's state from three flat buttons and keeps the middle one in step with it.
 * Clicks only ask the window to change; the icon and label follow when the window reports its new
 * state, so a change made by other means shows too. The icon path held in maximizeIcon is the
 * shared state: state changes set it, and both they and theme changes redraw from it.
 */
#include "widgets/window/WindowStateControlWidget.h"

#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"
#include "widgets/window/NTMainWindow.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

const QString MinimizeIcon = QStringLiteral(":/icons/minimize.svg");
const QString MaximizeIcon = QStringLiteral(":/icons/maximize.svg");
const QString MaximizedIcon = QStringLiteral(":/icons/maximized.svg");
const QString CloseIcon = QStringLiteral(":/icons/close.svg");
const QString PlainHover =
    QStringLiteral("QPushButton { padding: 0; } QPushButton::hover { background: #CCC; }");
const QString CloseHover =
    QStringLiteral("QPushButton { padding: 0; } QPushButton::hover { background: #C30; }");

} // namespace

WindowStateControlWidget::WindowStateControlWidget(NTMainWindow* window, QWidget* parent)
    : QWidget(parent), window(window), maximizeIcon(MaximizeIcon)
{
    // Room for three buttons of 30 side by side, as the layout has no spacing or margins.
    setMinimumWidth(90);
    setMinimumHeight(20);
    minimize = makeButton(PlainHover);
    maximize = makeButton(PlainHover);
    close = makeButton(CloseHover);
    StyleHelper::SetButtonIcon(minimize, MinimizeIcon, QStringLiteral("#FFF"));
    StyleHelper::SetButtonIcon(close, CloseIcon, QStringLiteral("#FFF"));
    // Icons alone say nothing to a screen reader.
    name(minimize, tr("Minimize"));
    name(close, tr("Close"));
    // One restyle callback draws the icon of the current state, so state
    // changes do not pile up callbacks.
    StyleHelper::Link(maximize, [this]() { applyMaximizeIcon(); });

    // The member is written with this-> because the constructor's parameter has the same name. It
    // is a guarded pointer, so a click after the window is gone does nothing.
    connect(close, &QPushButton::clicked, this, [this]() {
        if (this->window)
            this->window->close();
    });
    connect(minimize, &QPushButton::clicked, this, [this]() {
        if (this->window)
            this->window->setWindowState(Qt::WindowMinimized);
    });
    connect(maximize, &QPushButton::clicked, this, [this]() {
        if (!this->window)
            return;
        // Compares the whole state: exactly maximised goes back to normal, and any other state,
        // full screen included, becomes maximised.
        this->window->setWindowState(this->window->windowState() == Qt::WindowMaximized
                                         ? Qt::WindowNoState
                                         : Qt::WindowMaximized);
    });
    if (window) {
        // The context object is the window, not this widget, so Qt does not cut the connection by
        // itself when this widget is destroyed first.
        connections.append(connect(window, &NTMainWindow::windowStateChanged, window,
                                   [this]() { followWindowState(); }),
                           window, this);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(minimize);
    layout->addWidget(maximize);
    layout->addWidget(close);
    setContentsMargins(0, 0, 0, 0);
}

WindowStateControlWidget::~WindowStateControlWidget()
{
    // A window-state connection left behind would call followWindowState() on a destroyed widget.
    connections.clear();
}

// The button is created without a parent; adding it to the constructor's layout makes this widget
// its owner.
QPushButton* WindowStateControlWidget::makeButton(const QString& styleSheet)
{
    auto* button = new QPushButton();
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(30, 30);
    button->setIconSize(QSize(24, 24));
    button->setFlat(true);
    button->setStyleSheet(styleSheet);
    return button;
}

void WindowStateControlWidget::followWindowState()
{
    if (!window)
        return;
    // The path has to be set before the redraw, which takes both icon and label from it.
    maximizeIcon = window->windowState() == Qt::WindowMaximized ? MaximizedIcon : MaximizeIcon;
    applyMaximizeIcon();
}

void WindowStateControlWidget::name(QPushButton* button, const QString& text)
{
    button->setAccessibleName(text);
    button->setToolTip(text);
}

// Runs on state changes and as the restyle callback, so it must work from maximizeIcon alone. A
// dark theme gets the drawing coloured white, otherwise it is used as it is.
void WindowStateControlWidget::applyMaximizeIcon()
{
    name(maximize, maximizeIcon == MaximizedIcon ? tr("Restore") : tr("Maximize"));
    maximize->setIcon(StyleHelper::Instance()->isDark()
                          ? MediaHelper::iconColored(maximizeIcon, QStringLiteral("#FFF"))
                          : MediaHelper::icon(maximizeIcon));
}
