#include "app/TarvexSettings.h"

#include <QMetaType>
#include <QtGlobal>

namespace {

[[maybe_unused]] const char* const TranslatedTexts[] = {
    QT_TRANSLATE_NOOP("Generic", "OverlayOptions"),
    QT_TRANSLATE_NOOP("Generic", "1.Main"),
    QT_TRANSLATE_NOOP("Generic", "UpdateServer"),
    QT_TRANSLATE_NOOP("Generic", "UpdateServerDescription"),
    QT_TRANSLATE_NOOP("OverlayOptions", "NoOverlay"),
    QT_TRANSLATE_NOOP("OverlayOptions", "Track"),
    QT_TRANSLATE_NOOP("OverlayOptions", "Blob"),
    QT_TRANSLATE_NOOP("OverlayOptions", "Shadow"),
};

} // namespace

TarvexSettings::TarvexSettings(QString fileName, QObject* parent)
    : AbstractGridStudioSettings(fileName, parent)
{
    qRegisterMetaType<OverlayOptions>();
}
