/*
 * Declares the settings common to the studio applications, together with the enums some of them
 * take as values. Each entry gives a type, a name and a default, and the info lines after it
 * attach properties such as category, icon or suffix to that name. Other code reads the values
 * through getters named after the entry, as the view does with getTabs() and getShowMaximized().
 * An entry's name is thus tied to its getter, and for visible entries also to the translation
 * table in the source file.
 */
#pragma once

#include "core/settings/NTSettings.h"
#include "widgets/theme/StyleHelper.h"

#include <QMediaRecorder>
#include <QString>

// The settings every studio application shares, stored in "Settings.xml" in
// the data folder. The global model owns the one instance.
class AbstractStudioSettings : public NTSettings
{
    Q_OBJECT
public:
    // The numbers are written out, so adding a language does not shift the existing ones.
    enum StudioLanguage { en_US = 0, ru_RU = 1 };
    // Q_ENUM must follow the enum. It makes the enumerator names readable at run time, and the
    // translation table lists those same names under the enum's name, so rename in both places.
    Q_ENUM(StudioLanguage)
    enum StartupBehavior { Startup_ShowPreviousSession = 0, Startup_ShowStartPage = 1 };
    Q_ENUM(StartupBehavior)
    enum ExportActionBehavior {
        // The default of ExportBehavior below.
        OnExportOpenFolder = 0,
        OnExportOpenFile = 1,
        OnExportDoNothing = 2
    };
    Q_ENUM(ExportActionBehavior)
    enum InterpolationVariant { Bicubic = 0, Bilinear = 1 };
    Q_ENUM(InterpolationVariant)

private:
    // The default is ru_RU, which is value 1, so a zero-initialised language is not the default
    // one. Further down, entries marked NotVisible carry state between runs: Tabs holds page ids
    // separated by semicolons, and LastTab holds a title, name or id that the view compares with
    // its open pages.
    NT_SETTING(StudioLanguage, Language, ru_RU)
    NT_INFO(Language, Category, "1.Common")
    NT_INFO(Language, NoDefault, "true")
    NT_INFO(Language, Icon, ":/icons/translate.svg")
    NT_SETTING(StyleHelper::ColorThemeEnum, ColorTheme, StyleHelper::System)
    NT_INFO(ColorTheme, Category, "1.Common")
    NT_INFO(ColorTheme, Icon, ":/icons/brightness.svg")
    NT_SETTING(bool, ShowMaximized, true)
    NT_INFO(ShowMaximized, Category, "1.Common")
    NT_SETTING(bool, FramelessWindow, true)
    NT_INFO(FramelessWindow, Category, "1.Common")
    NT_SETTING(StartupBehavior, StartupBehaviorAction, Startup_ShowPreviousSession)
    NT_INFO(StartupBehaviorAction, Category, "1.Common")
    NT_SETTING(QString, Tabs, "")
    NT_INFO(Tabs, NotVisible, "true")
    NT_SETTING(QString, LastTab, "")
    NT_INFO(LastTab, NotVisible, "true")
    NT_SETTING(QString, LastUserGuid, "")
    NT_INFO(LastUserGuid, NotVisible, "true")
    NT_SETTING(QMediaRecorder::Quality, VideoRecordingQuality, QMediaRecorder::LowQuality)
    NT_INFO(VideoRecordingQuality, Category, "1.Common")
    NT_SETTING(bool, Antialiasing, false)
    NT_INFO(Antialiasing, Category, "1.Common")
    NT_SETTING(ExportActionBehavior, ExportBehavior, OnExportOpenFolder)
    NT_INFO(ExportBehavior, Category, "7.Export")
    NT_SETTING(QString, LastDataExportPath, "")
    NT_INFO(LastDataExportPath, NotVisible, "true")
    NT_SETTING(QString, LastDataExportFilter, "")
    NT_INFO(LastDataExportFilter, NotVisible, "true")
    NT_SETTING(InterpolationVariant, ExportDataInterpolation, Bicubic)
    NT_INFO(ExportDataInterpolation, Category, "7.Export")
    NT_SETTING(bool, CloseExportDialogOnSuccess, true)
    NT_INFO(CloseExportDialogOnSuccess, Category, "7.Export")
    NT_NUMBER(double, VisualYScale, 10, 0.1, 10000, 10)
    NT_INFO(VisualYScale, Category, "1.Common")
    NT_INFO(VisualYScale, Precision, "1")
    NT_INFO(VisualYScale, Suffix, "uV/mm")
    NT_INFO(VisualYScale, Suggestions,
            "0.1, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000")
    NT_NUMBER(double, VisualXSeconds, 30, 5, 1000, 5)
    NT_INFO(VisualXSeconds, Category, "1.Common")
    NT_INFO(VisualXSeconds, Precision, "0")
    NT_INFO(VisualXSeconds, Suffix, "mm/s")
    NT_INFO(VisualXSeconds, Suggestions, "5, 10, 20, 25, 50, 100, 200, 500, 1000")
    NT_SETTING(QString, LastCamera, "")
    NT_INFO(LastCamera, NotVisible, "true")

public:
    // The file in the data folder; the language is read from it before any settings
    // object exists.
    static inline const QString FileName = QStringLiteral("Settings.xml");

    // Does not read the file; the owner calls reload().
    explicit AbstractStudioSettings(QString fileName = FileName, QObject* parent = nullptr);
};
