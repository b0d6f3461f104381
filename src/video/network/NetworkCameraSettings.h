#pragma once

#include "core/settings/NTSettings.h"

#include <QString>

// One network camera of the list: a name and the address of its stream.
class NetworkCameraSettings : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QString, Name, "")
    NT_INFO(Name, NoDefault, "true")
    NT_INFO(Name, SpecialType, "Stretch")
    NT_SETTING(QString, Address, "")
    NT_INFO(Address, Protected, "true")
    NT_INFO(Address, NoDefault, "true")
    NT_INFO(Address, SpecialType, "Stretch")
    NT_INFO(Address, Placeholder, "http://, rtsp://")

public:
    explicit NetworkCameraSettings(QObject* parent = nullptr);
};
