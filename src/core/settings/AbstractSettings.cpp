/*
 * Returns the caller's default for each name unless a subclass overrides getValue.
 */
#include "core/settings/AbstractSettings.h"

QVariant AbstractSettings::getValue(QString, QVariant defaultValue)
{
    return defaultValue;
}
