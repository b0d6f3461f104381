#pragma once

#include "core/settings/NTSettings.h"

#include <QString>

// What the operator set for one device: display scales, title, the baseline subtracted
// from EMG channels and the selected variant. One XML file per device, autosaved.
class DeviceSettings : public NTSettings
{
    Q_OBJECT

    NT_NUMBER(double, VisualYScale, 10, 0.1, 10000, 10)
    NT_INFO(VisualYScale, Category, "1.Common")
    NT_INFO(VisualYScale, Suffix, "uV/mm")
    NT_INFO(VisualYScale, Precision, "1")
    NT_INFO(VisualYScale, Suggestions,
            "0.1, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000")
    NT_NUMBER(double, VisualXSeconds, 30, 5, 1000, 5)
    NT_INFO(VisualXSeconds, Category, "1.Common")
    NT_INFO(VisualXSeconds, Suffix, "mm/s")
    NT_INFO(VisualXSeconds, Precision, "0")
    NT_INFO(VisualXSeconds, Suggestions, "5, 10, 20, 25, 50, 100, 200, 500, 1000")
    NT_SETTING(QString, Title, "")
    NT_INFO(Title, Category, "1.Common")
    NT_NUMBER(double, ConstantValue, 0, -1000, 1000, 0.01)
    NT_INFO(ConstantValue, Category, "1.Common")
    NT_INFO(ConstantValue, Suffix, " uV")
    NT_INFO(ConstantValue, Precision, "2")
    NT_SETTING(QString, SelectedVariant, "")
    NT_INFO(SelectedVariant, NotVisible, "true")

public:
    explicit DeviceSettings(QString path, QObject* parent = nullptr);
};
