/*
 * Sets up one camera's settings with an empty file path.
 */
#include "tracking/settings/QuendorModelSettings.h"

QuendorModelSettings::QuendorModelSettings(QObject* parent)
    : NTSettings(QString(), true, parent, XML)
{
}
