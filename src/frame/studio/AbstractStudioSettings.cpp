/*
 * Gives the shared studio settings their run-time type support. The constructor hands the file
 * name and the XML format to the base class and then registers the enums that the header declares.
 * The text table above it is never read while the program runs; it exists for the translation
 * tools alone. A new visible setting or enumerator therefore needs its text added to that table
 * under the matching context.
 */
#include "frame/studio/AbstractStudioSettings.h"

#include <QMetaType>
#include <QtGlobal>

namespace {

// Texts the settings editor shows for these settings, listed so that the
// translation tools collect them in the contexts the editor looks them up in.
[[maybe_unused]] const char* const TranslatedTexts[] = {
    QT_TRANSLATE_NOOP("Generic", "Language"),
    QT_TRANSLATE_NOOP("Generic", "ColorTheme"),
    QT_TRANSLATE_NOOP("Generic", "ShowMaximized"),
    QT_TRANSLATE_NOOP("Generic", "FramelessWindow"),
    QT_TRANSLATE_NOOP("Generic", "StartupBehaviorAction"),
    QT_TRANSLATE_NOOP("Generic", "VideoRecordingQuality"),
    QT_TRANSLATE_NOOP("Generic", "Antialiasing"),
    QT_TRANSLATE_NOOP("Generic", "ExportBehavior"),
    QT_TRANSLATE_NOOP("Generic", "ExportDataInterpolation"),
    QT_TRANSLATE_NOOP("Generic", "CloseExportDialogOnSuccess"),
    QT_TRANSLATE_NOOP("Generic", "VisualYScale"),
    QT_TRANSLATE_NOOP("Generic", "VisualXSeconds"),
    QT_TRANSLATE_NOOP("Generic", "1.Common"),
    QT_TRANSLATE_NOOP("Generic", "7.Export"),
    QT_TRANSLATE_NOOP("Generic", "uV/mm"),
    QT_TRANSLATE_NOOP("Generic", "mm/s"),
    QT_TRANSLATE_NOOP("StudioLanguage", "ru_RU"),
    QT_TRANSLATE_NOOP("StudioLanguage", "en_US"),
    QT_TRANSLATE_NOOP("ColorThemeEnum", "System"),
    QT_TRANSLATE_NOOP("ColorThemeEnum", "Light"),
    QT_TRANSLATE_NOOP("ColorThemeEnum", "Dark"),
    QT_TRANSLATE_NOOP("StartupBehavior", "Startup_ShowPreviousSession"),
    QT_TRANSLATE_NOOP("StartupBehavior", "Startup_ShowStartPage"),
    QT_TRANSLATE_NOOP("Quality", "VeryLowQuality"),
    QT_TRANSLATE_NOOP("Quality", "LowQuality"),
    QT_TRANSLATE_NOOP("Quality", "NormalQuality"),
    QT_TRANSLATE_NOOP("Quality", "HighQuality"),
    QT_TRANSLATE_NOOP("Quality", "VeryHighQuality"),
    QT_TRANSLATE_NOOP("ExportActionBehavior", "OnExportOpenFolder"),
    QT_TRANSLATE_NOOP("ExportActionBehavior", "OnExportOpenFile"),
    QT_TRANSLATE_NOOP("ExportActionBehavior", "OnExportDoNothing"),
    QT_TRANSLATE_NOOP("InterpolationVariant", "Bicubic"),
    QT_TRANSLATE_NOOP("InterpolationVariant", "Bilinear"),
};

} // namespace

// The base constructor runs before the registrations in the body, so nothing it does can rely on
// them. The values are loaded later, by the owner's reload(), when the enums are known.
AbstractStudioSettings::AbstractStudioSettings(QString fileName, QObject* parent)
    : NTSettings(fileName, true, parent, XML)
{
    // Registration makes a type known to Qt by name at run time. The theme and recording quality
    // enums belong to other classes and are not registered here.
    qRegisterMetaType<StudioLanguage>();
    qRegisterMetaType<StartupBehavior>();
    qRegisterMetaType<ExportActionBehavior>();
    qRegisterMetaType<InterpolationVariant>();
}
