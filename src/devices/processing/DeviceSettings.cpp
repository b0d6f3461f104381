/*
 * Hands the file path to NTSettings and selects XML storage.
 */
#include "devices/processing/DeviceSettings.h"

DeviceSettings::DeviceSettings(QString path, QObject* parent)
    : NTSettings(std::move(path), true, parent, XML)
{
}
