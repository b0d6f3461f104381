#pragma once

#include <QString>

#include "core/settings/NTSettings.h"

// Settings of the dongle receiver, kept in "GridSettings.xml" in the data folder: the
// traffic log of the dongle links, the folder of the last firmware archive and the
// flashing tool.
class Settings3x6 : public NTSettings
{
    Q_OBJECT

    NT_SETTING(bool, LogOutput, false)
    NT_SETTING(QString, LastFirmwareFolder, "")
    NT_INFO(LastFirmwareFolder, NotVisible, "true")
    // Empty: the tool shipped in the folder "videdeve" of the application folder.
    NT_SETTING(QString, FlashToolPath, "")
    NT_INFO(FlashToolPath, SpecialType, "PickFile")
    NT_INFO(FlashToolPath, Protected, "true")

public:
    static constexpr const char* FileName = "GridSettings.xml";

    explicit Settings3x6(QString path = QString::fromLatin1(FileName), QObject* parent = nullptr);
};
