#include "devices/dongle/Settings3x6.h"

#include <QtGlobal>

namespace {

// Setting names as the settings editor shows them, listed for the translation tools.
[[maybe_unused]] const char* const TranslatedNames[] = {
    QT_TRANSLATE_NOOP("Generic", "LogOutput"),
    QT_TRANSLATE_NOOP("Generic", "FlashToolPath"),
};

} // namespace

Settings3x6::Settings3x6(QString path, QObject* parent)
    : NTSettings(std::move(path), true, parent, XML)
{
}
