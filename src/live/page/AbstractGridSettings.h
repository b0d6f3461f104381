#pragma once

#include "core/settings/NTSettings.h"

#include <QString>

// The settings of one live page: page-wide scales, the view mode, the side panels, the
// receivers' automatic device lists, the camera choices and the subjects assigned to
// devices. One XML file per page kind, named after the page ("PageEXG.xml").
class AbstractGridSettings : public NTSettings
{
    Q_OBJECT
public:
    enum GridView { SingleDeviceSignal = 0, AllDevicesSignals = 1, VisualLayout = 2, Coherency = 3 };
    Q_ENUM(GridView)

private:
    NT_SETTING(QString, ReceiversSettings, "")
    NT_INFO(ReceiversSettings, NotVisible, "true")
    NT_NUMBER(double, VisualYScale, 10, 0.1, 10000, 10)
    NT_INFO(VisualYScale, Category, "3.UI")
    NT_INFO(VisualYScale, Suffix, "uV/mm")
    NT_INFO(VisualYScale, Precision, "1")
    NT_INFO(VisualYScale, Suggestions,
            "0.1, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000")
    NT_NUMBER(double, VisualXSeconds, 30, 5, 1000, 5)
    NT_INFO(VisualXSeconds, Category, "3.UI")
    NT_INFO(VisualXSeconds, Suffix, "mm/s")
    NT_INFO(VisualXSeconds, Precision, "0")
    NT_INFO(VisualXSeconds, Suggestions, "5, 10, 20, 25, 50, 100, 200, 500, 1000")
    NT_NUMBER(double, VisualEmgLowerLimit, 3, 0, 500, 1)
    NT_INFO(VisualEmgLowerLimit, Category, "EMG")
    NT_INFO(VisualEmgLowerLimit, Suffix, "uV")
    NT_INFO(VisualEmgLowerLimit, Precision, "0")
    NT_INFO(VisualEmgLowerLimit, Icon, ":/resources/icons/emg-lower-limit.svg")
    NT_NUMBER(double, VisualEmgUpperLimit, 25, 0, 500, 1)
    NT_INFO(VisualEmgUpperLimit, Category, "EMG")
    NT_INFO(VisualEmgUpperLimit, Suffix, "uV")
    NT_INFO(VisualEmgUpperLimit, Precision, "0")
    NT_SETTING(GridView, ViewMode, AllDevicesSignals)
    NT_INFO(ViewMode, NotVisible, "true")
    NT_SETTING(bool, LeftWidgetOpen, true)
    NT_SETTING(bool, RightWidgetOpen, true)
    NT_SETTING(QString, SelectedSubject, "")
    NT_SETTING(QString, DeviceViewModes, "Signals")
    NT_SETTING(bool, RecordFromCamera, false)
    NT_SETTING(QString, LastCamera, "")
    NT_INFO(LastCamera, NotVisible, "true")
    NT_SETTING(QString, LastRightTab, "")
    NT_INFO(LastRightTab, NotVisible, "true")
    NT_SETTING(bool, LockVerticalScale, true)
    NT_SETTING(bool, ShowAccData, true)
    NT_NUMBER(double, VisualAccYScale, 20, 1, 5000, 10)
    NT_INFO(VisualAccYScale, Suffix, "mm/g")
    NT_INFO(VisualAccYScale, Precision, "0")
    NT_INFO(VisualAccYScale, Description, "VisualAccYScaleDescription")
    NT_INFO(VisualAccYScale, Suggestions, "1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000")
    NT_NUMBER(double, VisualGyroYScale, 0.5, 0.1, 10, 0.1)
    NT_INFO(VisualGyroYScale, Suffix, "mm/dps")
    NT_INFO(VisualGyroYScale, Precision, "1")
    NT_INFO(VisualGyroYScale, Description, "VisualGyroYScaleDescription")
    NT_INFO(VisualGyroYScale, Suggestions, "0.1, 0.2, 0.5, 1, 2, 5, 10")
    NT_SETTING(QString, DeviceNameToUserGuid, "")

public:
    // The settings file of a page kind: its name followed by ".xml".
    static QString FileNameForPage(const QString& pageName);

    // Autosaving XML; the owner reloads it.
    explicit AbstractGridSettings(QString filePath, QObject* parent = nullptr);
};
