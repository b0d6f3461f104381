#pragma once

#include "core/settings/NTSettings.h"

// The record viewer's own settings ("ViewRecord.xml" in the data folder), one object for
// the whole process: the EMG readout and the limits that turn an EMG sample into the
// level a scene tile shows, how single-channel EMG records are drawn, and the scales and
// visibility of the accelerometer and gyroscope plots drawn over device records.
class PageViewRecordSettings : public NTSettings
{
    Q_OBJECT

    NT_SETTING(bool, EMGShowViewedAverage, true)
    NT_INFO(EMGShowViewedAverage, Category, "EMG")
    NT_SETTING(bool, EMGShowTotalAverage, false)
    NT_INFO(EMGShowTotalAverage, Category, "EMG")
    NT_NUMBER(double, VisualEmgLowerLimit, 3, 0, 500, 1)
    NT_INFO(VisualEmgLowerLimit, Category, "EMG")
    NT_INFO(VisualEmgLowerLimit, Suffix, "uV")
    NT_INFO(VisualEmgLowerLimit, Precision, "0")
    NT_INFO(VisualEmgLowerLimit, Icon, ":/resources/icons/emg-lower-limit.svg")
    NT_NUMBER(double, VisualEmgUpperLimit, 25, 0, 500, 1)
    NT_INFO(VisualEmgUpperLimit, Category, "EMG")
    NT_INFO(VisualEmgUpperLimit, Suffix, "uV")
    NT_INFO(VisualEmgUpperLimit, Precision, "0")
    NT_INFO(VisualEmgUpperLimit, Icon, ":/resources/icons/emg-upper-limit.svg")
    // Single-channel EMG records: bars, or lines of the given thickness.
    NT_SETTING(bool, ShowEMGFilled, true)
    NT_INFO(ShowEMGFilled, Category, "EMG")
    NT_NUMBER(double, EMGLineThickness, 1, 0.5, 10, 0.5)
    NT_INFO(EMGLineThickness, Category, "EMG")
    NT_INFO(EMGLineThickness, Precision, "1")
    NT_INFO(EMGLineThickness, VisibleBound, "ShowEMGFilled:false")
    NT_SETTING(bool, ShowAccData, true)
    NT_INFO(ShowAccData, Category, "1.Common")
    NT_NUMBER(double, VisualAccYScale, 20, 1, 5000, 10)
    NT_INFO(VisualAccYScale, Category, "1.Common")
    NT_INFO(VisualAccYScale, Suffix, "mm/g")
    NT_INFO(VisualAccYScale, Precision, "0")
    NT_INFO(VisualAccYScale, Description, "VisualAccYScaleDescription")
    NT_INFO(VisualAccYScale, Suggestions, "1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000")
    NT_NUMBER(double, VisualGyroYScale, 0.5, 0.1, 10, 0.1)
    NT_INFO(VisualGyroYScale, Category, "1.Common")
    NT_INFO(VisualGyroYScale, Suffix, "mm/dps")
    NT_INFO(VisualGyroYScale, Precision, "1")
    NT_INFO(VisualGyroYScale, Description, "VisualGyroYScaleDescription")
    NT_INFO(VisualGyroYScale, Suggestions, "0.1, 0.2, 0.5, 1, 2, 5, 10")

public:
    static const QString FileName;

    // Made on first use on FileName in the current folder and read at once.
    static PageViewRecordSettings* Instance();

    // Does not read the file; the owner calls reload().
    explicit PageViewRecordSettings(QString filePath = FileName, QObject* parent = nullptr);

    // The scene level of an EMG sample: 0 below the lower limit, 1 above the upper one,
    // linear between; 1 at limits that meet.
    double emgLevel(double sample) const;
};
