#pragma once

#include "core/settings/NTSettings.h"

#include <QString>

// One camera of the tracking page: the camera its video widget took and the
// panel's title. Kept in the camera list of "QuendorSettings.xml".
class QuendorModelSettings : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QString, Camera, "")
    NT_INFO(Camera, NotVisible, "true")
    NT_SETTING(QString, Title, "")

public:
    explicit QuendorModelSettings(QObject* parent = nullptr);
};
