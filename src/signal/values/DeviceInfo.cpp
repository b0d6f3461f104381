/*
 * Turns a device description into a JSON object, with the channel modes as an array in ascending
 * order of channel count, because QMap iterates by key.
 */
#include "signal/values/DeviceInfo.h"

#include <QJsonArray>

QJsonObject DeviceInfo::toJson() const
{
    QJsonArray modes;
    for (auto it = channelModes.cbegin(); it != channelModes.cend(); ++it)
        modes.append(QJsonObject{{"channels", it.key()}, {"frequency", double(it.value())}});
    return QJsonObject{{"name", name},
                       {"serialNumber", serialNumber},
                       {"model", model},
                       {"preferredChannelCount", preferredChannelCount},
                       {"maxChannels", maxChannels},
                       {"battery", battery},
                       {"channelModes", modes}};
}
