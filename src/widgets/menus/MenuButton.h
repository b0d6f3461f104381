#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>

class NScrollViewer;
class QAction;
class QDialog;
class QGridLayout;
class QLayout;
class QMenu;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// A push button with a drop-down menu of arbitrary widgets, which can also show
// a persistent menu panel: a full-screen dialog over the active window, or a
// scrolling panel inside a caller's layout.
class MenuButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MenuButton(QIcon icon = QIcon(), QString text = QString(), QWidget* parent = nullptr);
    ~MenuButton() override;

    // Stretch and alignment are accepted for callers' symmetry and not used.
    void addWidgetToMenu(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::AlignLeft);
    void addSeparator();
    void clear();
    void closeMenu();
    void hideMenuIndicator();
    void setMenuContentsMargins(int left, int top, int right, int bottom);
    // From then on the persistent menu is shown inside this layout.
    void setParentLayout(QLayout* layout);
    // What the persistent panel shows.
    QVBoxLayout* menuLayout() const { return layout; }

    QWidget* contentWidget() const;
    QDialog* panel() const;
    NScrollViewer* inlineViewer() const;
    QScrollArea* panelScrollArea() const;

    static QIcon CloseIcon();
    // A menu button whose items mirror the menu's actions, shown as a persistent
    // panel at once; it deletes itself when an item is picked.
    static void fromMenu(QMenu* menu, QString styleSheet = QString());

signals:
    void menuShown();
    void menuHidden();

protected:
    void showPersistentMenu();
    void showAndManageSize();
    QSize availableSize() const;

private:
    void checkSize();
    void hidePanel();
    // The window the panel covers: the active one, or the one the panel was
    // opened over while the panel itself is active.
    QWidget* coveredWindow() const;
    // A widget shown both as a drop-down entry and in the persistent panel.
    void addMenuEntry(QWidget* widget);
    QWidget* itemButton(QAction* action, const QString& styleSheet);

    QList<QWidget*> widgets;
    QVBoxLayout* layout = nullptr;
    QPointer<QWidget> content;
    QPointer<QDialog> menuPanel;
    QVBoxLayout* scrollLayout = nullptr;
    QGridLayout* panelLayout = nullptr;
    QPointer<QScrollArea> scrollArea;
    QPointer<NScrollViewer> viewer;
    ConnectionHelper connections;
    QTimer* sizeTimer = nullptr;
    QSize cachedAvailableSize;
    QPointer<QLayout> parentLayout;

    static QPointer<MenuButton> current;
};
