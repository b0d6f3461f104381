#pragma once

#include <QList>
#include <QString>

// What a device model offers, as the device classes report it for a device name.
struct DeviceCapability
{
    QList<QString> channelNames;
    int samplingRate = 0;
    QString deviceTypeName;
};
