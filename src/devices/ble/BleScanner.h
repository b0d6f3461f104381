#pragma once

#include <QBluetoothDeviceInfo>
#include <QObject>

// The search for Low Energy peripherals through the default adapter.
class BleScanner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Searches with every method the adapter supports.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setLowEnergyDiscoveryTimeout(int milliseconds) = 0;

signals:
    void deviceDiscovered(QBluetoothDeviceInfo info);
    void finished();
    void canceled();
};
