#pragma once

#include <QList>
#include <QString>

#include <functional>

class AbstractDevice;
class QBluetoothDeviceInfo;
class QObject;

// What the acquisition core needs of the Bluetooth device classes: the advertising-name
// prefixes of the headsets and belts, their channel-name tables and a device object for
// an advertisement. Whoever links those classes hands this to CortexCore; without it the
// core accepts no Bluetooth name and serves the virtual devices only.
struct CortexBluetoothCatalog
{
    using DeviceMaker = std::function<AbstractDevice*(const QBluetoothDeviceInfo&, QObject*)>;

    QList<QString> headsetNames;
    QList<QString> beltNames;
    // Headset channel tables by channel count, and those of the ECG headsets.
    QList<QString> headset1;
    QList<QString> headset2;
    QList<QString> headset4;
    QList<QString> headset6;
    QList<QString> headset8;
    QList<QString> ecgHeadset1;
    QList<QString> ecgHeadset2;
    // The 16-channel belt and the named channels of the 21-channel belt.
    QList<QString> belt16;
    QList<QString> belt21;

    // Device objects with the given parent; null when the kind is not linked.
    DeviceMaker makeHeadset;
    DeviceMaker makeBelt;
};
