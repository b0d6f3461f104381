#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/window/NTMainWindow.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

class AbstractPage;
class AbstractStudioSettings;
class NewVersionButton;
class NRectangle;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidgetAction;
class WindowStateControlWidget;

// The single top-level window: every open page as a tab, a main menu behind
// the button at the top left, a context menu per tab, its own title-bar
// controls when frameless, a console window and file drops. The view owns the
// pages; the window only shows them and keeps "Tabs" and "LastTab" current.
class AbstractMainWindow : public NTMainWindow
{
    Q_OBJECT
public:
    explicit AbstractMainWindow(QWidget* parent = nullptr);
    ~AbstractMainWindow() override;

    void addTab(AbstractPage* page);
    int findTab(QString uuid) const;
    void selectTab(QString uuid);
    void removeTab(QString uuid);
    void setTabsRestored(bool restored);
    bool tabsAreRestored() const { return tabsRestored; }
    void saveTabs();
    void showConsole(bool show);

    QTabWidget* tabWidget() const { return tabs; }
    QWidget* consoleWindow() const { return console; }
    bool isFrameless() const { return frameless; }
    // Both menus are built anew on every request; the caller owns them.
    QMenu* createMainMenu();
    QMenu* createTabMenu(int index);
    QMenu* actionsMenu() const { return pageActions; }

signals:
    void onFilesDropped(QStringList items);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Asks in both languages whether to restart for a new UI language.
    void askLanguageRestart();
    void applyFrameless();
    // Shows what went wrong with settings files and has not been shown yet.
    void showSettingsNotices();

private:
    // Closes the other windows of the process as the main window closes.
    void closeWindowsBeside();
    AbstractStudioSettings* studioSettings() const;
    AbstractPage* pageAt(int index) const;
    QString tabText(AbstractPage* page) const;
    void layoutTitleBar();
    void onCurrentChanged();
    void rebuildActionsMenu(AbstractPage* page);
    void showMainMenu();
    void showTabMenu(const QPoint& point);
    void closePageTab(AbstractPage* page);

    bool dragging = false;
    QPoint windowPosAtPress;
    QPoint cursorPosAtPress;
    QTabWidget* tabs = nullptr;
    QMenu* pageActions = nullptr;
    NewVersionButton* newVersion = nullptr;
    bool frameless = false;
    WindowStateControlWidget* stateControls = nullptr;
    QPointer<QWidget> console;
    bool tabsRestored = false;
    ConnectionHelper connections{QStringLiteral("AbstractMainWindow")};
    ConnectionHelper pageConnections;

    QPushButton* menuButton = nullptr;
    NRectangle* newVersionMarker = nullptr;
    QWidgetAction* newVersionAction = nullptr;
    bool consoleFollowsWindow = false;
};
