/*
 * Hands the path to the NTSettings base, with XML format.
 */
#include "devices/belt/BeltSigningSettings.h"

BeltSigningSettings::BeltSigningSettings(QString path, QObject* parent)
    : NTSettings(std::move(path), false, parent, XML)
{
}
