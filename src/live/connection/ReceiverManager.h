#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/layout/NRectangle.h"

#include <QList>
#include <QPointer>
#include <QString>

class AbstractDevice;
class AbstractDeviceButton;
class AbstractReceiver;
class IconWidget;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

// The panel of one device source on a live page: a header with the receiver's icon,
// title and description, a button that searches and assigns devices (the connection
// dialog) and one that connects the assigned devices; below it one device button per
// entry of the receiver's auto-connect list. The title's context menu disconnects,
// reconnects, clears the list and opens the receiver's configuration. Every disruptive
// action is first put to the owner through a prompt signal, which it may refuse by
// setting the flag to false (direct connections only).
class ReceiverManager : public NRectangle
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 32;

    ReceiverManager(AbstractReceiver* receiver, QWidget* parent = nullptr);
    ~ReceiverManager() override;

    AbstractReceiver* receiver() const;
    QList<AbstractDeviceButton*> buttons() const { return deviceButtons; }
    // Shown while the receiver lists no device.
    QLabel* hint() const { return emptyHint; }
    // The hint of the virtual receiver, which is there once virtual devices are on: its
    // demo device is one search away.
    static QString VirtualListHint();
    // The panel's caption: the receiver's title, the dongles' as a count in words.
    static QString Caption(AbstractReceiver* receiver);
    // Shown, and on each grey button, while saved devices wait for the connect button.
    static QString NotConnectedHint();
    QPushButton* title() const { return titleButton; }
    QPushButton* searchButton() const { return search; }
    QPushButton* connectButton() const { return connectAll; }
    IconWidget* connectIcon() const { return connectAnimation; }

    // The device a receiver reported under this name: the one of exactly that name, else
    // the receiver's own prefix look-up (which would also take "Dev2" for "Dev").
    static AbstractDevice* DeviceNamed(AbstractReceiver* receiver, const QString& name);

    // The title's context menu; the caller owns and runs it.
    QMenu* buildMenu();

public slots:
    void updateDevices();
    void showMenu();

signals:
    void deviceClicked(QString device);
    void onPromptSearch(bool& canSearch);
    void onPromptReconnect(bool& canReconnect);
    void onPromptDisconnect(bool& canDisconnect);

private:
    void updateIcon();
    void updateConnectState();
    void updateHint();
    void searchDevices();
    void reconnectDevices();
    void bindAdded(const QString& name);
    void unbindRemoved(const QString& name);

    ConnectionHelper connections;
    QPointer<AbstractReceiver> source;
    QList<AbstractDeviceButton*> deviceButtons;
    QVBoxLayout* deviceLayout = nullptr;
    QLabel* emptyHint = nullptr;
    QPushButton* titleButton = nullptr;
    QPushButton* search = nullptr;
    QPushButton* connectAll = nullptr;
    IconWidget* connectAnimation = nullptr;
};
