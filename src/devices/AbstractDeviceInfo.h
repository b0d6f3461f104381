#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// What a receiver's search found about one device (deviceFound).
struct AbstractDeviceInfo
{
    QString name;
    QString type;
    QString serial;
    qint32 reserved = 0;
    qint32 channelCount = -1;
    qint32 samplingRate = 0;
    QStringList variants;

    bool operator==(const AbstractDeviceInfo& other) const = default;
};

Q_DECLARE_METATYPE(AbstractDeviceInfo)
