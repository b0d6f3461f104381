/*
 * Builds a button whose widgets can appear in a drop-down and in a persistent panel.
 * showPersistentMenu picks the panel's form, a viewer in the layout given to setParentLayout or
 * else a dialog over the active window, and builds it on first use. Both forms show the same
 * content widget; for the dialog, showAndManageSize places it directly or inside a scroll area.
 * While the dialog is open, sizeTimer calls checkSize, which repeats that step when the available
 * size changes. fromMenu uses this to turn a QMenu into a panel of buttons.
 */
#include "widgets/menus/MenuButton.h"

#include "core/app/AppHelper.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/layout/NRectangle.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/theme/StyleHelper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QAccessible>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

// The button last made by fromMenu, which itemButton's click handler closes and deletes. The
// pointer turns null by itself once that button is destroyed.
QPointer<MenuButton> MenuButton::current;

namespace {

const int SizeCheckMs = 1000;

} // namespace

MenuButton::MenuButton(QIcon icon, QString text, QWidget* parent) : QPushButton(parent)
{
    setIcon(icon);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Made without a parent, so it does not appear inside the button; the panel or viewer adopts
    // it later.
    content = new QWidget();
    content->setObjectName(QStringLiteral("menulike"));
    content->setContentsMargins(0, 0, 0, 0);
    layout = new QVBoxLayout(content);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    // QPushButton does not take ownership of its menu.
    setMenu(new QMenu(this));
    // A screen reader meeting the drop-down says whose it is, by the button's own name.
    connect(menu(), &QMenu::aboutToShow, this, [this] {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this);
        menu()->setAccessibleName(face ? face->text(QAccessible::Name) : this->text());
    });
}

// The dialog is a child of the window it was opened over and the viewer sits in a caller's layout,
// so neither dies with the button and both are disposed of here. deleteLater leaves them alive for
// any handler of theirs still running.
MenuButton::~MenuButton()
{
    if (menuPanel) {
        menuPanel->close();
        menuPanel->deleteLater();
    }
    if (sizeTimer)
        sizeTimer->stop();
    connections.clear();
    widgets.clear();
    // The content has no parent until a panel or viewer takes it; either way
    // it belongs to this button.
    delete content.data();
    if (viewer)
        viewer->deleteLater();
}

QWidget* MenuButton::contentWidget() const
{
    return content.data();
}

QDialog* MenuButton::panel() const
{
    return menuPanel.data();
}

NScrollViewer* MenuButton::inlineViewer() const
{
    return viewer.data();
}

QScrollArea* MenuButton::panelScrollArea() const
{
    return scrollArea.data();
}

void MenuButton::addWidgetToMenu(QWidget* widget, int, Qt::Alignment)
{
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(widget);
    menu()->addAction(action);
}

void MenuButton::addSeparator()
{
    auto* separator = new NRectangle(QColor(0x77, 0x77, 0x77));
    separator->setFixedHeight(2);
    separator->setMinimumWidth(40);
    addWidgetToMenu(separator, 0, Qt::AlignLeft);
}

void MenuButton::clear()
{
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget)
            continue;
        widget->setVisible(false);
        widget->setParent(nullptr);
    }
    widgets.clear();
    if (menu())
        menu()->clear();
}

// Hiding a dialog also ends its exec() loop, so the call blocked in showAndManageSize returns.
// menuHidden is emitted even if no panel was open.
void MenuButton::hidePanel()
{
    if (menuPanel)
        menuPanel->hide();
    if (sizeTimer)
        sizeTimer->stop();
    emit menuHidden();
}

void MenuButton::closeMenu()
{
    hidePanel();
}

void MenuButton::hideMenuIndicator()
{
    setStyleSheet(QStringLiteral("QPushButton::menu-indicator { width: 0; image: none}"));
}

void MenuButton::setMenuContentsMargins(int left, int top, int right, int bottom)
{
    layout->setContentsMargins(left, top, right, bottom);
    if (menu())
        menu()->setContentsMargins(left, top, right, bottom);
}

// Held by a guarded pointer: if the layout is destroyed, showPersistentMenu goes back to the
// dialog.
void MenuButton::setParentLayout(QLayout* value)
{
    parentLayout = value;
    setCheckable(true);
}

QIcon MenuButton::CloseIcon()
{
    // Only a found path is remembered; while it is empty, each call searches again and then tries
    // close.svg. With neither drawing the result is a null icon, and the panel's close button
    // keeps its "X".
    static QString path;
    if (path.isEmpty())
        path = AppHelper::findInResources(QStringLiteral("close-circle.svg"));
    const QString used =
        path.isEmpty() ? AppHelper::findInResources(QStringLiteral("close.svg")) : path;
    if (used.isEmpty())
        return QIcon();
    return StyleHelper::ColoredIcon(used, QStringLiteral("#FFF"), QStringLiteral("#303030"));
}

QWidget* MenuButton::coveredWindow() const
{
    QWidget* window = QApplication::activeWindow();
    if (window && menuPanel && window == menuPanel.data())
        return menuPanel->parentWidget() ? menuPanel->parentWidget()->window() : nullptr;
    return window;
}

QSize MenuButton::availableSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize();
    const QWidget* window = coveredWindow();
    if (!window)
        return screenSize;
    const QSize windowSize = window->size();
    // Each side is capped separately: a 2000x900 window on a 1920x1080 screen gives 1920x900.
    const QSize result(qMin(screenSize.width(), windowSize.width()),
                       qMin(screenSize.height(), windowSize.height()));
    if (result != windowSize)
        qDebug() << "Use backup size" << result << "instead of" << windowSize;
    return result;
}

void MenuButton::showPersistentMenu()
{
    const QColor background = StyleHelper::ThemeColor(QStringLiteral("--n-bg"), Qt::white);
    const QColor border = StyleHelper::ThemeColor(QStringLiteral("--n-btn-border"), Qt::white);
    if (parentLayout) {
        // The viewer is built once, while its colours are applied at each call and so follow a
        // theme change.
        if (!viewer) {
            viewer = new NScrollViewer(Qt::Vertical);
            viewer->add(content);
        }
        viewer->setBackgroundAndBorder(background, 1, border, true);
        parentLayout->addWidget(viewer);
        viewer->show();
        return;
    }
    if (!menuPanel) {
        menuPanel = new QDialog(QApplication::activeWindow(),
                                Qt::Window | Qt::CustomizeWindowHint);
        cachedAvailableSize = availableSize();
        sizeTimer = new QTimer(this);
        sizeTimer->setInterval(SizeCheckMs);
        connections << connect(sizeTimer, &QTimer::timeout, this, &MenuButton::checkSize);
        UIHelper::ChangeBackground(menuPanel, background);

        scrollArea = new QScrollArea();
        auto* scrolled = new QWidget();
        UIHelper::ChangeBackground(scrolled, background);
        scrollLayout = new QVBoxLayout(scrolled);
        scrollArea->setWidget(scrolled);
        UIHelper::ChangeBackground(scrollArea, background);
        scrollArea->setWidgetResizable(true);

        auto* closeButton = new QPushButton(QStringLiteral("X"), menuPanel);
        closeButton->setToolTip(QCoreApplication::translate("Generic", "Close"));
        closeButton->setStyleSheet(QStringLiteral("font-size: 24px"));
        closeButton->setFixedSize(32, 32);
        closeButton->raise();
        connect(closeButton, &QPushButton::clicked, this, &MenuButton::hidePanel);
        const QIcon closeIcon = CloseIcon();
        if (!closeIcon.isNull()) {
            closeButton->setText(QString());
            closeButton->setIconSize(QSize(24, 24));
            closeButton->setIcon(closeIcon);
            closeButton->setFlat(true);
        }

        panelLayout = new QGridLayout(menuPanel);
        // The scroll area and the content share cell 0,0; showAndManageSize hides the scroll area
        // when the content is placed there directly.
        panelLayout->addWidget(scrollArea, 0, 0);
        panelLayout->setRowStretch(0, 100);
    }
    showAndManageSize();
}

void MenuButton::showAndManageSize()
{
    if (!content || !menuPanel || !scrollArea || !scrollLayout)
        return;
    QWidget* window = coveredWindow();
    if (!window || !window->isVisible())
        return;
    menuPanel->resize(availableSize());
    const QSize hint = content->sizeHint();
    content->hide();
    // Takes the content out of whichever layout held it last time, before it goes into the one
    // chosen now.
    content->setParent(nullptr);
    // Forty pixels of height are kept back: in a panel 800 high, content of 770 exceeds 760 and
    // gets the scroll area.
    if (hint.width() > menuPanel->width() || hint.height() > menuPanel->height() - 40) {
        scrollLayout->addWidget(content, 100, Qt::AlignCenter);
        scrollArea->show();
    } else {
        panelLayout->addWidget(content, 0, 0, Qt::AlignCenter);
        scrollArea->hide();
    }
    content->show();
    // Read before showFullScreen makes it true. exec() blocks in a nested loop, and checkSize
    // calls this method from inside it, so a panel already open must not start a second one.
    const bool wasVisible = menuPanel->isVisible();
    menuPanel->showFullScreen();
    emit menuShown();
    menuPanel->raise();
    sizeTimer->start(SizeCheckMs);
    if (!wasVisible)
        menuPanel->exec();
}

void MenuButton::checkSize()
{
    // With no active window availableSize would report the whole screen and force a needless
    // relayout.
    if (!menuPanel || !menuPanel->isVisible() || !QApplication::activeWindow())
        return;
    const QSize size = availableSize();
    if (size == cachedAvailableSize)
        return;
    cachedAvailableSize = size;
    showAndManageSize();
}

void MenuButton::addMenuEntry(QWidget* widget)
{
    addWidgetToMenu(widget, 0, Qt::AlignLeft);
    // The panel shows what the menu layout holds, so the entries go there too.
    layout->addWidget(widget);
    // Changing its parent hides a widget, so it must be shown again explicitly.
    widget->show();
    widgets.append(widget);
}

QWidget* MenuButton::itemButton(QAction* action, const QString& styleSheet)
{
    auto* button = new QPushButton(action->icon(), action->text());
    button->setFlat(true);
    button->setStyleSheet(styleSheet);
    // The source menu may destroy its action while the panel is open; the guarded pointer then
    // turns the click into a plain close.
    QPointer<QAction> target(action);
    connect(button, &QPushButton::clicked, this, [target]() {
        if (MenuButton* owner = current.data()) {
            owner->closeMenu();
            // Deferred, because this handler runs inside a click of a button that the owner's
            // destructor deletes.
            owner->deleteLater();
        }
        if (target)
            target->activate(QAction::Trigger);
    });
    return button;
}

void MenuButton::fromMenu(QMenu* menu, QString styleSheet)
{
    if (!menu)
        return;
    auto* button = new MenuButton();
    // Set before the panel opens, because showPersistentMenu can block until it closes and the
    // clicks arrive meanwhile.
    current = button;
    button->setStyleSheet(styleSheet);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            button->addSeparator();
            continue;
        }
        button->addMenuEntry(button->itemButton(action, styleSheet));
        // Submenus are flattened one level deep: the parent action keeps its own button, and its
        // children follow as indented buttons.
        QMenu* sub = action->menu();
        if (!sub || sub->isEmpty())
            continue;
        for (QAction* subAction : sub->actions()) {
            auto* indented = new QWidget();
            auto* indent = new QVBoxLayout(indented);
            indent->setContentsMargins(24, 0, 0, 0);
            indent->addWidget(button->itemButton(subAction, styleSheet));
            button->addMenuEntry(indented);
        }
    }
    button->showPersistentMenu();
}
