#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// What is known about one found or started device.
struct DeviceInfo
{
    QString name;
    QString serialNumber;
    QString model;
    int maxChannels = 0;
    int preferredChannelCount = 8;
    int channelCount = 0;
    int battery = -1; // -1 until a level is reported
    QMap<int, float> channelModes; // channel count to sampling rate in Hz
    QList<QString> channelNames;

    // The channel count and names are not part of this form.
    QJsonObject toJson() const;
};

Q_DECLARE_METATYPE(DeviceInfo)
