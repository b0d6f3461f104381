#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QLowEnergyService>
#include <QObject>

#include "devices/ble/BleCharacteristic.h"

// One remote GATT service as the devices use it. Several objects may stand for
// the same service of one link; each of them reports every state change, read,
// write and notification of that service.
class BleService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QBluetoothUuid serviceUuid() const = 0;
    virtual QLowEnergyService::ServiceState state() const = 0;
    // Full discovery of the characteristics and descriptors; stateChanged reports
    // RemoteServiceDiscovered when done.
    virtual void discoverDetails() = 0;
    // Known only once the details are discovered; invalid otherwise.
    virtual BleCharacteristic characteristic(const QBluetoothUuid& uuid) const = 0;
    virtual QList<BleCharacteristic> characteristics() const = 0;
    virtual void readCharacteristic(const BleCharacteristic& characteristic) = 0;
    virtual void writeCharacteristic(const BleCharacteristic& characteristic,
                                     const QByteArray& value,
                                     QLowEnergyService::WriteMode mode =
                                         QLowEnergyService::WriteWithResponse) = 0;
    virtual void writeDescriptor(const BleDescriptor& descriptor, const QByteArray& value) = 0;

signals:
    void stateChanged(QLowEnergyService::ServiceState state);
    void characteristicChanged(BleCharacteristic characteristic, QByteArray value);
    void characteristicRead(BleCharacteristic characteristic, QByteArray value);
    void characteristicWritten(BleCharacteristic characteristic, QByteArray value);
    void descriptorWritten(BleDescriptor descriptor, QByteArray value);
    void errorOccurred(QLowEnergyService::ServiceError error);
};
