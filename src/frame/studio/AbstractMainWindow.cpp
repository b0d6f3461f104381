/*
 * Keeps the open pages as tabs and turns clicks, menus, keys and drops into calls on the view, the
 * settings and the model, each looked up when needed and allowed to be null. Pages are found by
 * uuid, because tabs can be dragged and an index goes stale. A close request goes to the view,
 * which is expected to call back to take the tab out. Tab changes end in saveTabs(), which writes
 * nothing until setTabsRestored(true), so restoring a session can't overwrite the saved list.
 * Closing runs in a fixed order: save tabs, close other windows, announce the closing, stop the
 * model.
 */
#include "frame/studio/AbstractMainWindow.h"

#include "core/app/AppHelper.h"
#include "core/language/LanguageContext.h"
#include "core/settings/SettingsNotices.h"
#include "frame/studio/AbstractPage.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "frame/studio/AbstractStudioView.h"
#include "frame/studio/PageTabWidget.h"
#include "widgets/console/GlobalConsoleWidget.h"
#include "widgets/dialogs/ConfirmDialog.h"
#include "widgets/layout/NRectangle.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"
#include "widgets/update/NewVersionButton.h"
#include "widgets/window/WindowStateControlWidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWidgetAction>

namespace {

// Looks the text up in the "Generic" translation context, apart from tr(), which uses this class's
// own context. With no translation the source text comes back.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// An empty path gives a null icon, so a page kind without an icon still gets its tab and menu
// entry.
QIcon themedIcon(const QString& path)
{
    return path.isEmpty() ? QIcon() : StyleHelper::ColoredIcon(path, "#FFF", "#303030");
}

} // namespace

AbstractMainWindow::AbstractMainWindow(QWidget* parent) : NTMainWindow(parent)
{
    setAcceptDrops(true);

    // The central widget takes no drops itself, so Qt offers a drag over it to the window, where
    // dropEvent() handles it.
    auto* central = new QWidget(this);
    central->setContentsMargins(0, 0, 0, 0);
    central->setAcceptDrops(false);
    setCentralWidget(central);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);

    tabs = new PageTabWidget(central);
    tabs->setObjectName(QStringLiteral("mainTabs"));
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(tabs, 0, 0);

    // The button is in no layout: it has a fixed place over the tab widget, and raise() keeps it
    // above the tabs, which were created first. layoutTitleBar() counts its width in the 52 pixels
    // it holds back.
    menuButton = new QPushButton(QString(), central);
    menuButton->move(4, 4);
    menuButton->setFixedSize(32, 32);
    menuButton->setIconSize(QSize(24, 24));
    menuButton->setFlat(true);
    menuButton->setCheckable(true);
    menuButton->setToolTip(tr("Main menu"));
    menuButton->raise();
    StyleHelper::SetButtonIcon(menuButton, QStringLiteral(":/icons/menu.svg"), "#FFF");

    // A 12 by 12 square with a corner radius of 6 is drawn as a round dot. It starts hidden and
    // follows onHasNewVersionChanged.
    newVersionMarker = new NRectangle(QColor("#0CF"), 12, 12);
    newVersionMarker->setBorderRadius(6);
    newVersionMarker->hide();
    auto* markerGrid = new QGridLayout(menuButton);
    markerGrid->setContentsMargins(0, 3, 0, 0);
    markerGrid->addWidget(newVersionMarker, 0, 0, Qt::AlignRight | Qt::AlignTop);

    newVersion = new NewVersionButton(generic("New version") + QLatin1Char(' '), QString());
    newVersion->button()->setIcon(
        MediaHelper::iconColored(QStringLiteral(":/icons/star.svg"), "#FFCC00", "#303030"));
    // The action owns the button; it is put into the main menu while a newer
    // version is known.
    newVersionAction = new QWidgetAction(this);
    newVersionAction->setDefaultWidget(newVersion);

    stateControls = new WindowStateControlWidget(this, this);

    // Title-bar placement hangs on this signal alone; applyFrameless() emits it by hand when the
    // frame changes but the size may not.
    connect(this, &NTMainWindow::resized, this, &AbstractMainWindow::layoutTitleBar);
    connect(tabs->tabBar(), &QWidget::customContextMenuRequested, this,
            &AbstractMainWindow::showTabMenu);
    // The signal carries an index, which is turned into a page at once, before any tab can move.
    connect(tabs, &QTabWidget::tabCloseRequested, this,
            [this](int index) { closePageTab(pageAt(index)); });
    connect(tabs, &QTabWidget::currentChanged, this, &AbstractMainWindow::onCurrentChanged);
    connect(newVersion, &NewVersionButton::onHasNewVersionChanged, newVersionMarker,
            &QWidget::setVisible);
    connect(menuButton, &QPushButton::clicked, this, &AbstractMainWindow::showMainMenu);
    if (AbstractStudioSettings* settings = studioSettings()) {
        connect(settings, &AbstractStudioSettings::changedFramelessWindow, this,
                &AbstractMainWindow::applyFrameless);
        // Asked from the event loop: a server command may have changed the language, and
        // its answer does not wait for the user.
        connect(settings, &AbstractStudioSettings::changedLanguage, this,
                &AbstractMainWindow::askLanguageRestart, Qt::QueuedConnection);
    }
    // Settings read before the window existed may have failed; the user hears of it
    // once the window has its final flags (applying them shows the window anew, above
    // anything shown before), and of later failures as they come.
    QTimer::singleShot(500, this, [this] {
        applyFrameless();
        connect(SettingsNotices::Instance(), &SettingsNotices::reported, this,
                &AbstractMainWindow::showSettingsNotices, Qt::QueuedConnection);
        // Called directly once, because reports made before the connection above had no listener
        // here.
        showSettingsNotices();
    });
}

// Joins the pending messages into one box. An empty list shows nothing, so a queued call that
// finds its messages already taken does no harm.
void AbstractMainWindow::showSettingsNotices()
{
    const QStringList messages = SettingsNotices::Instance()->takePending();
    if (!messages.isEmpty())
        AppHelper::warningMessage(messages.join(QStringLiteral("\n\n")), QString(),
                                  QMessageBox::Warning);
}

// Connections go first, so that no page signal reaches a handler while the members it uses are
// being torn down. The console has no parent and must be deleted here; its QPointer is null if it
// has already gone.
AbstractMainWindow::~AbstractMainWindow()
{
    connections.clear();
    pageConnections.clear();
    if (console)
        delete console;
    // The page's actions menu has no parent, so that it can go into any menu.
    delete pageActions;
}

// Null when there is no model yet or its settings are of another class. Callers must check the
// result.
AbstractStudioSettings* AbstractMainWindow::studioSettings() const
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    return model ? qobject_cast<AbstractStudioSettings*>(model->settings()) : nullptr;
}

// Returns null for a negative index, for one past the end, and for a tab whose widget is not an
// AbstractPage, so callers can pass on whatever Qt hands them.
AbstractPage* AbstractMainWindow::pageAt(int index) const
{
    return index < 0 ? nullptr : qobject_cast<AbstractPage*>(tabs->widget(index));
}

// A page that overrides title() may return an empty string; the translated page-kind name then
// stands in, so the tab has a label.
QString AbstractMainWindow::tabText(AbstractPage* page) const
{
    const QString title = page->title();
    if (!title.isEmpty())
        return title;
    return QCoreApplication::translate("Studio", page->name().toLocal8Bit().constData());
}

// Shares the top strip between menu button, tab bar and window controls. With a width of 1000 and
// controls 100 wide, the controls move to x = 896 and the tab bar may take 848 pixels; with a
// normal frame it may take 948.
void AbstractMainWindow::layoutTitleBar()
{
    int controls = 0;
    if (frameless) {
        controls = stateControls->width();
        stateControls->move(width() - controls - 4, 4);
    }
    tabs->tabBar()->setMaximumWidth(width() - 52 - controls);
}

// Without settings the window gets the normal system frame. Changing window flags hides a window
// in Qt, so show() and raise() must follow.
void AbstractMainWindow::applyFrameless()
{
    AbstractStudioSettings* settings = studioSettings();
    frameless = settings && settings->getFramelessWindow();
    if (frameless)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
    else
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowCloseButtonHint | Qt::WindowFullscreenButtonHint);
    stateControls->setVisible(frameless);
    // The available width of the tab bar depends on the frame mode, so the title bar is laid out
    // again even though the size may be unchanged.
    emit resized();
    show();
    raise();
    // A box that is open stays above the window shown anew.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void AbstractMainWindow::addTab(AbstractPage* page)
{
    if (!page || !tabs)
        return;
    const QString iconPath = AbstractStudioView::instance()
                                 ? AbstractStudioView::instance()->pageIcon(page->name())
                                 : QString();
    // Adding the first tab makes it current, so onCurrentChanged() runs inside this call, before
    // the icon and tooltip below are set.
    const int index = tabs->addTab(page, tabText(page));

    // Tied to the page, so the callback ends with it.
    QPointer<AbstractPage> guarded(page);
    // The index is looked up each time the callback runs, as the tab may have been moved since it
    // was added.
    StyleHelper::Link(page, [this, guarded, iconPath] {
        if (guarded)
            tabs->setTabIcon(tabs->indexOf(guarded), themedIcon(iconPath));
    });

    // Some styles put the close button on the left; there is then no button on this side and no
    // tooltip is set.
    if (QWidget* close = tabs->tabBar()->tabButton(index, QTabBar::RightSide))
        close->setToolTip(generic("Close tab"));
    tabs->setTabToolTip(index, page->description());

    // Kept in connections so that the destructor can end it. A page that is no longer a tab gives
    // -1 and is ignored. The list is saved too, since the argument that makes up part of a page's
    // id may have changed along with the title.
    connections << connect(page, &AbstractPage::titleChanged, this, [this, page] {
        const int at = findTab(page->uuid());
        if (at < 0)
            return;
        tabs->setTabText(at, tabText(page));
        tabs->setTabToolTip(at, page->description());
        saveTabs();
    });
    // The extra widget takes the left side of the tab because the right side is where the close
    // button is looked for.
    connections << connect(page, &AbstractPage::tabExtraWidgetChange, this,
                           [this, page](QWidget* widget) {
                               const int at = findTab(page->uuid());
                               if (at >= 0)
                                   tabs->tabBar()->setTabButton(at, QTabBar::LeftSide, widget);
                           });
    saveTabs();
}

// Returns the present index, or -1 when no tab has this uuid. The result holds only until tabs are
// next added, moved or removed.
int AbstractMainWindow::findTab(QString uuid) const
{
    for (int i = 0; i < tabs->count(); ++i) {
        AbstractPage* page = pageAt(i);
        if (page && page->uuid() == uuid)
            return i;
    }
    return -1;
}

// A real change of tab already saves through onCurrentChanged(); the call at the end covers a tab
// that was current before. An unknown uuid leaves the selection as it is.
void AbstractMainWindow::selectTab(QString uuid)
{
    const int index = findTab(uuid);
    if (index >= 0)
        tabs->setCurrentIndex(index);
    saveTabs();
}

// QTabWidget takes the page out without deleting it, so the page's owner still has to dispose of
// it.
void AbstractMainWindow::removeTab(QString uuid)
{
    const int index = findTab(uuid);
    if (index >= 0)
        tabs->removeTab(index);
    saveTabs();
}

void AbstractMainWindow::setTabsRestored(bool restored)
{
    tabsRestored = restored;
}

// Writes the ids in tab order, joined by semicolons: a page A and a page B with argument 7 are
// stored as "A;B(7)" under the default id(). The last tab is left alone when the current widget is
// not a page, so an empty window keeps the earlier value.
void AbstractMainWindow::saveTabs()
{
    if (!tabsRestored)
        return;
    AbstractStudioSettings* settings = studioSettings();
    if (!settings)
        return;
    QStringList ids;
    QString currentId;
    for (int i = 0; i < tabs->count(); ++i) {
        AbstractPage* page = pageAt(i);
        if (!page)
            continue;
        ids << page->id();
        if (i == tabs->currentIndex())
            currentId = page->id();
    }
    settings->setTabs(ids.join(QLatin1Char(';')));
    if (!currentId.isEmpty())
        settings->setLastTab(currentId);
}

// Listens to the current page only: dropping the old connections first stops a page in the
// background from replacing the actions menu.
void AbstractMainWindow::onCurrentChanged()
{
    pageConnections.clear();
    if (auto* page = qobject_cast<AbstractPage*>(tabs->currentWidget())) {
        pageConnections << connect(page, &AbstractPage::menuUpdated, this,
                                   [this, page] { rebuildActionsMenu(page); },
                                   Qt::DirectConnection);
        rebuildActionsMenu(page);
    }
    saveTabs();
}

// The old menu is deleted from the event loop, because menuUpdated may come from one of its own
// actions still running. If the page adds no actions, pageActions stays null and the main menu
// leaves out the submenu.
void AbstractMainWindow::rebuildActionsMenu(AbstractPage* page)
{
    if (pageActions) {
        pageActions->setParent(nullptr);
        pageActions->deleteLater();
        pageActions = nullptr;
    }
    auto* menu = new QMenu(generic("Actions"));
    if (page->fillMenu(menu))
        pageActions = menu;
    else
        menu->deleteLater();
}

void AbstractMainWindow::closePageTab(AbstractPage* page)
{
    if (page && AbstractStudioView::instance())
        AbstractStudioView::instance()->closePage(page->uuid());
}

// Returns null when the index has no page. The menu has no parent, so the caller must delete it.
QMenu* AbstractMainWindow::createTabMenu(int index)
{
    AbstractPage* page = pageAt(index);
    if (!page)
        return nullptr;
    auto* menu = new QMenu;
    page->fillMenu(menu);
    // Offered only when something lies to the right. Closing runs from the end down so that the
    // remaining indexes stay valid: with five tabs and index 2, it closes 4 and then 3.
    if (index < tabs->count() - 1) {
        QAction* right = menu->addAction(
            themedIcon(QStringLiteral(":/resources/icons/tab_close_right.svg")),
            generic("Close tabs to the right"));
        connect(right, &QAction::triggered, this, [this, index] {
            for (int i = tabs->count() - 1; i > index; --i)
                closePageTab(pageAt(i));
        });
    }
    QAction* close = menu->addAction(themedIcon(QStringLiteral(":/icons/close.svg")),
                                     generic("Close") + QStringLiteral(" \"") + page->title()
                                         + QLatin1Char('"'));
    // The page may be closed while the menu is open; the guard then turns null and closePageTab()
    // does nothing.
    QPointer<AbstractPage> guarded(page);
    connect(close, &QAction::triggered, this, [this, guarded] { closePageTab(guarded); });
    StyleHelper::ShowIconsInMenu(menu);
    return menu;
}

// A click beside the tabs gives index -1, so no menu opens.
void AbstractMainWindow::showTabMenu(const QPoint& point)
{
    QMenu* menu = createTabMenu(tabs->tabBar()->tabAt(point));
    if (!menu)
        return;
    menu->exec(QCursor::pos());
    menu->deleteLater();
}

QMenu* AbstractMainWindow::createMainMenu()
{
    auto* menu = new QMenu(generic("File"));
    menu->setAccessibleName(menuButton->toolTip());
    menu->setCursor(Qt::PointingHandCursor);
    AbstractStudioView* view = AbstractStudioView::instance();

    // addMenu() does not take ownership, so deleting the main menu leaves pageActions alive for
    // the next time.
    if (pageActions) {
        menu->addMenu(pageActions)->setIcon(themedIcon(QStringLiteral(":/icons/flash.svg")));
        menu->addSeparator();
    }
    if (view && view->canOpenFiles()) {
        QAction* open = menu->addAction(themedIcon(QStringLiteral(":/icons/folder-open.svg")),
                                        generic("Open file"));
        connect(open, &QAction::triggered, this, [] {
            if (AbstractStudioView* v = AbstractStudioView::instance())
                v->openFileDialog(nullptr);
        });
        menu->addSeparator();
    }
    if (view) {
        const auto groups = view->pagesByCategory();
        for (const auto& [category, names] : groups) {
            for (const QString& name : names) {
                QAction* entry =
                    menu->addAction(themedIcon(view->pageIcon(name)),
                                    QCoreApplication::translate("Studio",
                                                                name.toLocal8Bit().constData()));
                // The view is asked for again at the click. An empty uuid means there is no page
                // to select.
                connect(entry, &QAction::triggered, this, [this, name] {
                    AbstractStudioView* v = AbstractStudioView::instance();
                    const QString uuid = v ? v->openPage(name) : QString();
                    if (!uuid.isEmpty())
                        selectTab(uuid);
                });
            }
            menu->addSeparator();
        }
    }
    // The action belongs to the window, not to this menu, so it outlives the menu and can be added
    // to the next one.
    if (newVersion->hasNewVersion()) {
        menu->addAction(newVersionAction);
        menu->addSeparator();
    }
    connect(menu->addAction(generic("Restart")), &QAction::triggered, this,
            [] { AppHelper::restart(); });
    connect(menu->addAction(themedIcon(QStringLiteral(":/icons/close.svg")), generic("Close")),
            &QAction::triggered, this, [] { QApplication::closeAllWindows(); });
    StyleHelper::ShowIconsInMenu(menu);
    return menu;
}

// exec() returns when the menu closes, so the button looks pressed for just that time and the menu
// can then be deleted.
void AbstractMainWindow::showMainMenu()
{
    menuButton->setChecked(true);
    QMenu* menu = createMainMenu();
    menu->exec(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    menuButton->setChecked(false);
    delete menu;
}

// Compares the stored language with the running one and asks only if they differ. With English
// running and ru_RU stored, the question appears in both languages; with en_US stored again, the
// method returns early.
void AbstractMainWindow::askLanguageRestart()
{
    // One question at a time; this also swallows the change Cancel makes.
    static bool asking = false;
    if (asking)
        return;
    QScopedValueRollback<bool> guard(asking, true);

    const bool runsEnglish = LanguageContext::currentLanguage().contains(QStringLiteral("en"));
    AbstractStudioSettings* settings = studioSettings();
    // Back at the language that runs (as Cancel leaves it), nothing needs a restart.
    if (settings && (settings->getLanguage() == AbstractStudioSettings::en_US) == runsEnglish)
        return;
    const QString other = runsEnglish ? QStringLiteral("ru-RU") : QStringLiteral("en-US");
    auto inOther = [&](const char* text) {
        return LanguageContext::translate(QStringLiteral("Generic"), QString::fromUtf8(text),
                                          other);
    };
    // Shows the text once when both languages agree, otherwise both joined by a slash, current
    // language first.
    auto bilingualButton = [&](const char* text) {
        const QString here = generic(text);
        const QString there = inOther(text);
        return here == there ? here : here + QLatin1Char('/') + there;
    };
    // The macro marks the text for the translation tools and leaves it unchanged, so the same
    // pointer serves as key for both lookups.
    const char* question = QT_TRANSLATE_NOOP(
        "Generic",
        "To translate the app to the other language a restart is required. \nRestart now?");

    ConfirmDialog dialog(this, bilingualButton(QT_TRANSLATE_NOOP("Generic", "OK")),
                         bilingualButton(QT_TRANSLATE_NOOP("Generic", "Cancel")),
                         bilingualButton(QT_TRANSLATE_NOOP("Generic", "Not now")));
    dialog.setWindowTitle(generic(QT_TRANSLATE_NOOP("Generic", "Language change"))
                          + QLatin1Char('/') + inOther("Language change"));
    dialog.addText(generic(question) + QStringLiteral("\r\n\r\n") + inOther(question));
    dialog.setAcceptEnabled(true);

    // The settings are saved before the restart, so that the next process can read the new
    // language.
    connect(&dialog, &ConfirmDialog::accepted, this, [settings](bool&) {
        if (settings)
            settings->save();
        AppHelper::restart(QList<QString>());
    });
    // Goes back to the language that is running, which is the opposite of other: if other is
    // English, Russian is running and is stored again.
    connect(&dialog, &ConfirmDialog::canceled, this, [settings, other] {
        if (!settings)
            return;
        settings->setLanguage(other.startsWith(QStringLiteral("en"))
                                  ? AbstractStudioSettings::ru_RU
                                  : AbstractStudioSettings::en_US);
        settings->save();
    });
    dialog.exec();
}

// Creates the console on first request and brings the same one forward after that. Closing it
// deletes it, so the pointer is cleared on the closing signal and a later request builds a new
// one.
void AbstractMainWindow::showConsole(bool show)
{
    if (!show) {
        if (console)
            console->close();
        console = nullptr;
        return;
    }
    if (!console) {
        auto* view = new GlobalConsoleWidget;
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setMinimumSize(400, 300);
        connect(view, &GlobalConsoleWidget::closing, this, [this] { console = nullptr; });
        console = view;
    }
    // Connected once per window; without the flag, each reopening would add another connection.
    // The console has no parent, so it needs this to close with the window.
    if (!consoleFollowsWindow) {
        consoleFollowsWindow = true;
        connect(this, &NTMainWindow::closing, this, [this] { showConsole(false); });
    }
    console->show();
    console->activateWindow();
    console->raise();
}

// Starts a drag of the frameless window when the left button goes down in the top strip, from 5
// pixels above the window to 35 below its top edge.
void AbstractMainWindow::mousePressEvent(QMouseEvent* event)
{
    NTMainWindow::mousePressEvent(event);
    if (!frameless || event->button() != Qt::LeftButton)
        return;
    const QRect strip(mapToGlobal(QPoint(0, -5)), QSize(width(), 40));
    const QPoint cursor = event->globalPosition().toPoint();
    if (!strip.contains(cursor)) {
        dragging = false;
        return;
    }
    windowPosAtPress = pos();
    cursorPosAtPress = cursor;
    const Qt::WindowStates before = windowState();
    const int widthBefore = width();
    setWindowState(Qt::WindowNoState);
    // Events are processed so that width() gives the restored size. Say a window at x = 0 shrinks
    // from 1920 to 1000 with the cursor at 1500: 1500 is beyond 1000, so the start moves right by
    // 920 and the window spans 920 to 1920, under the cursor. With the cursor at 300 nothing is
    // shifted.
    if (before == Qt::WindowMaximized) {
        QEventLoop loop;
        loop.processEvents();
        // Keep the cursor over the window when it shrinks from maximised.
        if (cursorPosAtPress.x() + windowPosAtPress.x() > width())
            windowPosAtPress.rx() += widthBefore - width();
    }
    dragging = true;
}

// Works from the positions at the press, so rounding or skipped events can't add up. A window at
// (100, 100) pressed at (150, 110) moves to (130, 120) when the cursor reaches (180, 130).
void AbstractMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    NTMainWindow::mouseMoveEvent(event);
    if (frameless && dragging)
        move(windowPosAtPress + (event->globalPosition().toPoint() - cursorPosAtPress));
}

void AbstractMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    NTMainWindow::mouseReleaseEvent(event);
    if (frameless)
        dragging = false;
}

void AbstractMainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base would replay the click as a press, which restores a maximised
    // window before the toggle below could see it.
    if (!frameless)
        return;
    // Only the top 32 pixels act as a title bar; a double click lower down changes nothing.
    const int y = mapFromGlobal(event->globalPosition().toPoint()).y();
    if (y < 0 || y > 32)
        return;
    setWindowState(windowState() == Qt::WindowMaximized ? Qt::WindowNoState
                                                        : Qt::WindowMaximized);
}

// Control must still be held when the other key is released. Ctrl+F11 toggles full screen, and
// leaving it gives a normal window even if it was maximised before; Ctrl with the backquote key
// opens the console.
void AbstractMainWindow::keyReleaseEvent(QKeyEvent* event)
{
    NTMainWindow::keyReleaseEvent(event);
    if (!(event->modifiers() & Qt::ControlModifier))
        return;
    if (event->key() == Qt::Key_F11)
        setWindowState(windowState() == Qt::WindowFullScreen ? Qt::WindowActive
                                                             : Qt::WindowFullScreen);
    else if (event->key() == Qt::Key_QuoteLeft)
        showConsole(true);
}

// The tabs are saved while they are all still there, and saving is then switched off so that pages
// closing later can't shrink the stored list. The base call lets closing() handlers run before the
// model shuts down.
void AbstractMainWindow::closeEvent(QCloseEvent* event)
{
    saveTabs();
    tabsRestored = false;
    closeWindowsBeside();
    NTMainWindow::closeEvent(event); // emits closing()
    if (AbstractStudioModel* model = AbstractStudioModel::instance())
        model->shutdown();
    NTMainWindow::releaseGlobals();
    event->accept();
}

void AbstractMainWindow::closeWindowsBeside()
{
    // Windows opened without a parent (the camera manager, a message) would stay alone on
    // screen and keep the process running. Each is closed as its close box would, so that
    // what it does on closing (dropping an edit under way) is done before the model stops.
    QList<QPointer<QWidget>> open;
    // Hidden windows and other main windows are left out. The list is collected first with guarded
    // pointers, because closing one window may delete another.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && !qobject_cast<QMainWindow*>(window))
            open.append(window);
    }
    for (const QPointer<QWidget>& window : std::as_const(open)) {
        if (window)
            window->close();
    }
}

void AbstractMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

// URLs win over text when a drag carries both. A URL that is not a local file becomes an empty
// string and stays in the list, while dropped text is passed on whole as one item.
void AbstractMainWindow::dropEvent(QDropEvent* event)
{
    QStringList items;
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls)
            items << url.toLocalFile();
    } else if (data->hasText()) {
        items << data->text();
    }
    if (!items.isEmpty()) {
        qDebug() << "Dropped" << items;
        emit onFilesDropped(items);
    }
    event->acceptProposedAction();
}
