#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/connections/ConnectionHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/AbstractDeviceInfo.h"

class QDialog;
class QMenu;

// Base of every source of devices (Bluetooth, dongles, virtual devices): searches,
// reports what it found, adds the devices it connects and keeps the list of
// device names to connect automatically. Names may carry a variant suffix
// starting with "["; every comparison uses the part before it.
class AbstractReceiver : public QObject
{
    Q_OBJECT
public:
    explicit AbstractReceiver(QObject* parent = nullptr);
    ~AbstractReceiver() override;

    virtual QString receiverType() = 0;
    virtual QString title() = 0;
    virtual QString description() = 0;
    virtual bool isAvailable() = 0;
    virtual void startSearch(bool connectMode) = 0;
    virtual void stopSearch() = 0;
    virtual bool isSearching() = 0;
    virtual void clearDevices();
    virtual void reconnect();
    virtual void setAutoConnectableDevices(QStringList names, bool connectNow);
    virtual void setAutoConnectable(bool on);
    virtual bool isConnectMode() = 0;
    virtual int capacity() = 0;
    virtual QString id();
    virtual QIcon icon();
    // A new dialog on every call, or null; the caller owns it.
    virtual QDialog* settingsDialog();
    virtual void fillMenu(QMenu* menu);
    virtual void setEnabled(bool on);
    virtual void connectAutoConnectable() = 0;
    // Hook between stopping a device and forgetting it.
    virtual void releaseDevice(AbstractDevice* device);

    void addDevice(AbstractDevice* device, bool emitChanged = true);
    void removeDevice(AbstractDevice* device, bool emitChanged = true);
    AbstractDevice* findDevice(QString name);
    int indexOfAutoConnectable(QString name, QString privateName = QString());
    static int IndexOfDeviceEntry(QStringList entries, QString name,
                                  QString privateName = QString());
    QList<AbstractDevice*> devices() const { return m_devices; }
    QStringList autoConnectableDevices() const { return autoConnectNames; }
    bool isAutoConnectable() const { return autoConnectable; }

    // The part of a device name or entry before its variant suffix.
    static QString BaseName(const QString& name);

signals:
    void searchStarted();
    void searchFinished();
    void deviceFound(AbstractDeviceInfo info);
    void autoConnectableChanged(bool autoConnectableState);
    void autoConnectableDevicesChanged(QStringList devices);
    void deviceAdded(QString deviceName);
    void deviceRemoved(QString deviceName);
    void deviceConnectionChanged(QString deviceName, AbstractDevice::ConnectionState state);
    void devicesChanged();
    void devicesCleared();
    void capacityUpdated();
    void titleChanged();
    void iconChanged();

protected:
    QStringList autoConnectNames;
    bool autoConnectable = false;
    QList<AbstractDevice*> m_devices;
    QList<AbstractDeviceInfo> foundDevices;
    ConnectionHelper connections;

private:
    void forgetDestroyedDevice(QObject* object);

    QString m_id;
    // Devices whose removal runs now.
    QList<AbstractDevice*> removing;
};
