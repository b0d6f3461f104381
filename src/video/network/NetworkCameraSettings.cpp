#include "video/network/NetworkCameraSettings.h"

#include <QtGlobal>

namespace {

// Names as the settings editor shows them, listed for the translation tools.
[[maybe_unused]] const char* const TranslatedNames[] = {
    QT_TRANSLATE_NOOP("Generic", "Name"),
    QT_TRANSLATE_NOOP("Generic", "Address"),
};

}

NetworkCameraSettings::NetworkCameraSettings(QObject* parent)
    : NTSettings(QString(), true, parent, XML)
{
}
