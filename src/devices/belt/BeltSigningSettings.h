#pragma once

#include <QString>

#include "core/settings/NTSettings.h"

// The AES keys that sign the packets of the belt family, as 32 hexadecimal digits:
// one for the EEG belts, one shared by the EMG and ECG sensors. Kept in
// "BeltKeys.xml" in the data folder, never written by the program and never shown.
class BeltSigningSettings : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QString, BeltSigningKey, "cb397d885cecda2355b71480f470e0f6")
    NT_INFO(BeltSigningKey, NotVisible, "true")
    NT_SETTING(QString, SensorSigningKey, "3c1e48ac67c170ed901901e81de860e8")
    NT_INFO(SensorSigningKey, NotVisible, "true")

public:
    static constexpr const char* FileName = "BeltKeys.xml";

    explicit BeltSigningSettings(QString path = QString::fromLatin1(FileName),
                                 QObject* parent = nullptr);
};
