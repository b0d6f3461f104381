#pragma once

#include <QBluetoothUuid>
#include <QList>
#include <QLowEnergyCharacteristic>
#include <QMetaType>
#include <QString>

// A descriptor of a remote characteristic as the transport reports it. Invalid
// (null UUID) when the characteristic or the descriptor is unknown.
struct BleDescriptor
{
    QBluetoothUuid uuid;
    QBluetoothUuid characteristic;
    QString name;

    bool isValid() const { return !uuid.isNull() && !characteristic.isNull(); }
    bool operator==(const BleDescriptor& other) const
    {
        return uuid == other.uuid && characteristic == other.characteristic;
    }
};

// A remote characteristic with its properties and descriptors. The devices keep
// these as handles and compare them by UUID; only a service hands out valid ones.
struct BleCharacteristic
{
    QBluetoothUuid uuid;
    QString name;
    QLowEnergyCharacteristic::PropertyTypes properties;
    QList<BleDescriptor> descriptors;

    bool isValid() const { return !uuid.isNull(); }
    // The descriptor with that UUID, or an invalid one.
    BleDescriptor descriptor(const QBluetoothUuid& descriptorUuid) const
    {
        for (const BleDescriptor& d : descriptors) {
            if (d.uuid == descriptorUuid)
                return d;
        }
        return {};
    }
    // Same characteristic when both are valid and share the UUID.
    bool operator==(const BleCharacteristic& other) const
    {
        return isValid() && uuid == other.uuid;
    }
};

Q_DECLARE_METATYPE(BleDescriptor)
Q_DECLARE_METATYPE(BleCharacteristic)
