/*
 * Tests a menu button that can show its content as a drop-down, as a full-screen modal panel over
 * the active window, or inline in a layout. Opening the panel blocks until it is closed, so checks
 * are queued on timers beforehand and run inside its event loop. The content widget is a single
 * object that moves between the panel, its scroll area and the inline viewer, and many checks
 * simply ask who its parent is. Cases that need an active window create it through a helper, and
 * cleanup() destroys it.
 */
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"

#include "widgets/layout/NRectangle.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/menus/ComboMenu.h"
#include "widgets/menus/MenuButton.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <functional>

// Opens the protected operations of the persistent menu.
class OpenMenuButton : public MenuButton
{
public:
    using MenuButton::availableSize;
    using MenuButton::MenuButton;
    using MenuButton::showAndManageSize;
    using MenuButton::showPersistentMenu;
};

class TestMenuButton : public QObject
{
    Q_OBJECT

private:
    // Parent of the panels opened in a case. Buttons local to a case are gone before cleanup()
    // destroys this window.
    std::unique_ptr<QWidget> window;

    // The button takes both the available size and the panel's parent from the active window, so
    // the window has to be active, not just visible, before a case goes on.
    void showActiveWindow(QSize size)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Runs the check inside the panel's modal loop, then closes the panel so
    // exec() returns; a watchdog closes it should the check never run.
    static void whileOpen(MenuButton* button, std::function<void()> check)
    {
        // Must be called before the blocking show: the timer fires once the panel's event loop
        // runs. A failed comparison inside check() leaves only check(), so the panel is still
        // closed afterwards.
        QTimer::singleShot(0, button, [button, check]() {
            QTRY_VERIFY(button->panel() && button->panel()->isVisible());
            check();
            button->closeMenu();
        });
        // If the panel does not become visible in time, the first timer returns before
        // closeMenu(), and this one ends the loop. With the button as context object, it is
        // dropped when the button is destroyed earlier.
        QTimer::singleShot(20000, button, [button]() { button->closeMenu(); });
    }

    static QStringList buttonTexts(QWidget* root)
    {
        QStringList texts;
        for (QPushButton* button : root->findChildren<QPushButton*>())
            texts << button->text();
        return texts;
    }

private slots:
    void initTestCase()
    {
        WidgetThemes::select("light");
    }

    void cleanup()
    {
        // withoutActiveWindowNothingIsShown() depends on this, since a window left over from an
        // earlier case could still be active.
        window.reset();
    }

    void constructionBuildsMenuAndContent()
    {
        MenuButton button(MediaHelper::icon(":/icons/home.svg"), "Menu");
        QCOMPARE(button.text(), QString("Menu"));
        QVERIFY(!button.icon().isNull());
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(button.menu());
        QCOMPARE(button.contentWidget()->objectName(), QString("menulike"));
        // The content has no parent until it is shown; the panel, the scroll area or the inline
        // viewer takes it over later.
        QVERIFY(!button.contentWidget()->parent());
        QCOMPARE(button.menuLayout()->spacing(), 2);
        QCOMPARE(button.menuLayout()->contentsMargins(), QMargins());
        QVERIFY(!button.isCheckable());
        // The panel is created on the first persistent show, not by the constructor.
        QVERIFY(!button.panel());

        ComboMenu combo;
        QCOMPARE(combo.styleSheet(), QString("text-align: left"));
        QVERIFY(combo.text().isEmpty());
    }

    void dropDownHoldsWidgetsAndSeparators()
    {
        MenuButton button;
        auto* right = new QLabel("right");
        auto* left = new QLabel("left");
        button.addWidgetToMenu(right, 5, Qt::AlignRight);
        button.addWidgetToMenu(left, 0, Qt::AlignLeft);
        button.addSeparator();
        // Actions appear in the order of the calls, whatever alignment was passed: the
        // right-aligned label stays first. The separator is an action with a widget of its own.
        const QList<QAction*> actions = button.menu()->actions();
        QCOMPARE(actions.size(), 3);
        auto* first = qobject_cast<QWidgetAction*>(actions[0]);
        auto* second = qobject_cast<QWidgetAction*>(actions[1]);
        QVERIFY(first && second);
        QCOMPARE(first->defaultWidget(), right);
        QCOMPARE(second->defaultWidget(), left);
        // The action belongs to the button, not to the drop-down menu that lists it.
        QCOMPARE(first->parent(), &button);
        auto* separator = qobject_cast<NRectangle*>(
            qobject_cast<QWidgetAction*>(actions[2])->defaultWidget());
        QVERIFY(separator);
        QCOMPARE(separator->background(), QColor("#777777"));
        QCOMPARE(separator->height(), 2);
        // Height and maximum height are both 2, so a layout cannot stretch the line, while its
        // width can grow from 40.
        QCOMPARE(separator->maximumHeight(), 2);
        QCOMPARE(separator->minimumWidth(), 40);

        button.clear();
        QVERIFY(button.menu()->actions().isEmpty());
    }

    void stylingAndMargins()
    {
        MenuButton button;
        button.hideMenuIndicator();
        QCOMPARE(button.styleSheet(),
                 QString("QPushButton::menu-indicator { width: 0; image: none}"));
        button.setMenuContentsMargins(8, 7, 6, 5);
        QCOMPARE(button.menuLayout()->contentsMargins(), QMargins(8, 7, 6, 5));
        // One call sets the margins in two places, so that drop-down and persistent content are
        // inset alike.
        QCOMPARE(button.menu()->contentsMargins(), QMargins(8, 7, 6, 5));
        QVBoxLayout holder;
        button.setParentLayout(&holder);
        // A parent layout switches the button to inline mode and makes it checkable, which a
        // freshly built one is not.
        QVERIFY(button.isCheckable());
    }

    void closeIconFollowsThemeOfTheMoment()
    {
        QVERIFY(!MenuButton::CloseIcon().isNull());
        // The icon is made for the theme in force at the time of the call: the same function gives
        // #303030 ink now and #FFFFFF after the switch to dark.
        QCOMPARE(WidgetThemes::ink(MenuButton::CloseIcon()), QColor("#303030"));
        WidgetThemes::select("dark");
        QCOMPARE(WidgetThemes::ink(MenuButton::CloseIcon()), QColor("#FFFFFF"));
        WidgetThemes::select("light");
    }

    void withoutActiveWindowNothingIsShown()
    {
        QVERIFY(!QApplication::activeWindow());
        OpenMenuButton button;
        // Without an active window the size of the primary screen is used instead.
        QCOMPARE(button.availableSize(), QGuiApplication::primaryScreen()->size());
        QSignalSpy shown(&button, &MenuButton::menuShown);
        button.menuLayout()->addWidget(new QLabel("entry"));
        // No timer is needed here: with no active window the panel is created but not shown, so
        // the call returns at once and menuShown stays silent.
        button.showPersistentMenu();
        QVERIFY(button.panel());
        QVERIFY(!button.panel()->isVisible());
        QCOMPARE(shown.count(), 0);
        button.showAndManageSize();
        QCOMPARE(shown.count(), 0);
    }

    void availableSizeIsWindowCappedByScreen()
    {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        showActiveWindow(QSize(300, 200));
        OpenMenuButton button;
        QCOMPARE(button.availableSize(), QSize(300, 200));

        // Width and height are capped separately: the width is 100 more than the screen and is cut
        // back to it, while the height of 150 fits and is kept.
        window->resize(screen.width() + 100, 150);
        // Besides hiding the message, this makes the case fail if the message does not arrive.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Use backup size"));
        QCOMPARE(button.availableSize(), QSize(screen.width(), 150));
    }

    void panelCentresContentThatFits()
    {
        showActiveWindow(QSize(500, 400));
        OpenMenuButton button;
        auto* entry = new QLabel("entry");
        // At 100 x 50 the entry fits easily into the 500 x 400 window, so the content hangs
        // directly in the panel and the scroll area stays hidden.
        entry->setFixedSize(100, 50);
        button.menuLayout()->addWidget(entry);
        QSignalSpy shown(&button, &MenuButton::menuShown);
        QSignalSpy hidden(&button, &MenuButton::menuHidden);
        bool checked = false;
        whileOpen(&button, [&]() {
            QDialog* panel = button.panel();
            QCOMPARE(panel->parentWidget(), window.get());
            QVERIFY(panel->isModal());
            QVERIFY(panel->windowState() & Qt::WindowFullScreen);
            QCOMPARE(shown.count(), 1);
            QCOMPARE(button.contentWidget()->parentWidget(), panel);
            QVERIFY(button.panelScrollArea()->isHidden());
            QVERIFY(button.contentWidget()->isVisible());
            // Searching direct children finds the panel's own close button and skips buttons that
            // belong to the content.
            auto* close = panel->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(close);
            QCOMPARE(close->size(), QSize(32, 32));
            QVERIFY(close->text().isEmpty());
            QVERIFY(close->isFlat());
            checked = true;
        });
        button.showPersistentMenu();
        // The flag is set on the last line of the check, so it also catches a check that stopped
        // early or did not run at all.
        QVERIFY(checked);
        QVERIFY(!button.panel()->isVisible());
        QCOMPARE(hidden.count(), 1);
    }

    void panelScrollsTallContentAndFollowsWindowSize()
    {
        showActiveWindow(QSize(500, 400));
        OpenMenuButton button;
        auto* entry = new QLabel("tall entry");
        entry->setFixedSize(100, 300);
        button.menuLayout()->addWidget(entry);
        bool checked = false;
        whileOpen(&button, [&]() {
            // 300 fits into 400 - 40: centred.
            QCOMPARE(button.contentWidget()->parentWidget(), button.panel());
            // 320 - 40 leaves 280, less than the entry's 300, so the content no longer fits and
            // has to scroll.
            window->resize(500, 320);
            // The size check runs every second and moves the content into the scroll area.
            QTRY_VERIFY_WITH_TIMEOUT(button.contentWidget()->parentWidget()
                                         != button.panel(), TestWaitGuardMs);
            // A scroll area puts its widget inside a viewport, so it is an ancestor of the content
            // and not its direct parent.
            QVERIFY(button.panelScrollArea()->isAncestorOf(button.contentWidget()));
            QVERIFY(!button.panelScrollArea()->isHidden());
            checked = true;
        });
        button.showPersistentMenu();
        QVERIFY(checked);
    }

    void closeButtonHidesThePanel()
    {
        showActiveWindow(QSize(400, 300));
        OpenMenuButton button;
        button.menuLayout()->addWidget(new QLabel("entry"));
        QSignalSpy hidden(&button, &MenuButton::menuHidden);
        // Does not use whileOpen(), because here the panel has to be closed by its own button and
        // not by closeMenu().
        QTimer::singleShot(0, &button, [&]() {
            QTRY_VERIFY(button.panel() && button.panel()->isVisible());
            auto* close =
                button.panel()->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(close);
            close->click();
        });
        QTimer::singleShot(20000, &button, [&]() { button.closeMenu(); });
        button.showPersistentMenu();
        QCOMPARE(hidden.count(), 1);
        QVERIFY(!button.panel()->isVisible());

        // A second show reuses the same panel.
        QPointer<QDialog> first = button.panel();
        // The pointer turns null if the panel is deleted, so a new panel cannot pass for the first
        // one.
        whileOpen(&button, [&]() { QCOMPARE(button.panel(), first.data()); });
        button.showPersistentMenu();
    }

    void inlineModeUsesTheParentLayout()
    {
        showActiveWindow(QSize(400, 300));
        auto* holder = new QVBoxLayout(window.get());
        OpenMenuButton button;
        button.setParentLayout(holder);
        auto* entry = new QLabel("entry");
        button.menuLayout()->addWidget(entry);
        QSignalSpy shown(&button, &MenuButton::menuShown);
        // In inline mode the call does not block, so the checks can follow directly. No panel is
        // made and menuShown is not emitted.
        button.showPersistentMenu();
        QVERIFY(!button.panel());
        QCOMPARE(shown.count(), 0);
        NScrollViewer* viewer = button.inlineViewer();
        QVERIFY(viewer);
        QCOMPARE(holder->indexOf(viewer), 0);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->itemAt(0), button.contentWidget());
        QVERIFY(entry->isVisible());
        // Both place markers occur more than once, and arg() fills each occurrence with the same
        // theme colour.
        QCOMPARE(viewer->getScrollArea()->styleSheet(),
                 QString("QScrollArea { background: %1; border: 1px solid %2; } "
                         "QScrollArea > QWidget > QWidget { background: %1; } "
                         "QScrollArea > QWidget > QWidget { background: #000}")
                     .arg(StyleHelper::ThemeColor("--n-bg").name(),
                          StyleHelper::ThemeColor("--n-btn-border").name()));
        // A second show must reuse the viewer and not add the content again, which would raise its
        // count to 2.
        button.showPersistentMenu();
        QCOMPARE(button.inlineViewer(), viewer);
        QCOMPARE(viewer->count(), 1);
    }

    void fromMenuMirrorsActionsAndIndentsSubMenus()
    {
        showActiveWindow(QSize(500, 400));
        QMenu menu;
        QAction* open = menu.addAction("Open");
        menu.addSeparator();
        QAction* more = menu.addAction("More");
        auto* sub = new QMenu(&menu);
        QAction* first = sub->addAction("First");
        sub->addAction("Second");
        more->setMenu(sub);
        QAction* empty = menu.addAction("Empty");
        // An action whose submenu is empty still gives one plain button and no indented entries.
        empty->setMenu(new QMenu(&menu));
        QSignalSpy openTriggered(open, &QAction::triggered);
        QSignalSpy firstTriggered(first, &QAction::triggered);

        // Panel and content are deleted some time after the pick. These pointers turn null then,
        // so they can be tested safely.
        QPointer<QDialog> panel;
        QPointer<QWidget> content;
        QStringList texts;
        QList<QMargins> indents;
        // fromMenu() makes its own button, which cannot be reached from here, so this object
        // serves as context for the timers and takes them down with it.
        QObject scope;
        // The panel covers the window it was opened over.
        QTimer::singleShot(0, &scope, [&]() {
            QTRY_VERIFY(window->findChild<QDialog*>());
            panel = window->findChild<QDialog*>();
            QVERIFY(panel->isVisible());
            content = panel->findChild<QWidget*>("menulike");
            QVERIFY(content);
            auto* entries = content->layout();
            for (int i = 0; i < entries->count(); ++i) {
                QWidget* entry = entries->itemAt(i)->widget();
                auto* button = qobject_cast<QPushButton*>(entry);
                // A top-level action is a button by itself. A submenu action is a button inside a
                // wrapper, whose left margin makes the indentation.
                if (!button) {
                    button = entry->findChild<QPushButton*>();
                    indents << entry->layout()->contentsMargins();
                }
                texts << button->text();
            }
            // Clicking the entry ends the modal loop, which lets fromMenu() return.
            for (QPushButton* button : content->findChildren<QPushButton*>()) {
                if (button->text() == "First")
                    button->click();
            }
        });
        QTimer::singleShot(20000, &scope, [&]() {
            if (auto* open = window->findChild<QDialog*>())
                open->hide();
        });
        MenuButton::fromMenu(&menu, "text-align: left");
        // The separator leaves no entry, and the submenu's actions follow their parent directly:
        // More, then First and Second. Those two account for the two indents of 24.
        QCOMPARE(texts, (QStringList{"Open", "More", "First", "Second", "Empty"}));
        QCOMPARE(indents, (QList<QMargins>{QMargins(24, 0, 0, 0), QMargins(24, 0, 0, 0)}));
        QCOMPARE(firstTriggered.count(), 1);
        QCOMPARE(openTriggered.count(), 0);
        // On return the panel is hidden but still exists, because its deletion waits for the event
        // loop. The wait that follows lets it happen.
        QVERIFY(panel && !panel->isVisible());
        // The panel's button is deleted after the pick, and its content with it.
        QTRY_VERIFY(!content);
    }

    void grabPanelForReview()
    {
        showActiveWindow(QSize(400, 300));
        OpenMenuButton button;
        for (const QString text : {"First entry", "Second entry", "Third entry"})
            button.menuLayout()->addWidget(new QPushButton(text));
        whileOpen(&button, [&]() {
            // The picture is not compared with anything; the case passes as long as the grab
            // yields an image.
            QVERIFY(!WidgetGrab::grab(*button.panel(), "menubutton-panel").isNull());
        });
        button.showPersistentMenu();
    }
};

TARVEX_TEST_MAIN(TestMenuButton)
#include "tst_menubutton.moc"
