/*
 * Hands the file path and parent to NTSettings for settings kept as XML, and marks the setting and
 * enum names for translation. The enum names are listed under the context of their own enum, the
 * setting names under "Generic".
 */
#include "video/settings/CameraSettings.h"

#include <QtGlobal>

namespace {

// Names as the settings editor shows them, listed for the translation tools.
[[maybe_unused]] const char* const TranslatedNames[] = {
    QT_TRANSLATE_NOOP("Generic", "Rotation"),
    QT_TRANSLATE_NOOP("Generic", "Flip"),
    QT_TRANSLATE_NOOP("CameraRotation", "Rotate0"),
    QT_TRANSLATE_NOOP("CameraRotation", "Rotate90"),
    QT_TRANSLATE_NOOP("CameraRotation", "Rotate180"),
    QT_TRANSLATE_NOOP("CameraRotation", "Rotate270"),
    QT_TRANSLATE_NOOP("CameraFlip", "FlipNone"),
    QT_TRANSLATE_NOOP("CameraFlip", "FlipX"),
    QT_TRANSLATE_NOOP("CameraFlip", "FlipY"),
    QT_TRANSLATE_NOOP("CameraFlip", "FlipXY"),
};

}

CameraSettings::CameraSettings(QString filePath, QObject* parent)
    : NTSettings(std::move(filePath), true, parent, XML)
{
}
