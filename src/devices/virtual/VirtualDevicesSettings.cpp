/*
 * Hands the file path and the XML format to the settings base class, and marks the setting names
 * for translation, which has no effect at run time.
 */
#include "devices/virtual/VirtualDevicesSettings.h"

#include <QtGlobal>

namespace {

// Setting names as the settings editor shows them, listed for the translation tools.
[[maybe_unused]] const char* const TranslatedNames[] = {
    QT_TRANSLATE_NOOP("Generic", "SignalType"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorECGbpm"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorECGHRV"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorSamplingRate"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorBaseFrequency"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorSecondFrequency"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorAmplitude"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorFrequencyIncrement"),
    QT_TRANSLATE_NOOP("Generic", "WhiteNoiseAmplitude"),
    QT_TRANSLATE_NOOP("Generic", "Amplitude50Hz"),
    QT_TRANSLATE_NOOP("Generic", "GeneratorChannelNames"),
    QT_TRANSLATE_NOOP("Generic", "EDFPath"),
    QT_TRANSLATE_NOOP("Generic", "VirtualDevices"),
};

}

// The path is moved into the base class, so the parameter must not be read in this constructor's
// body.
VirtualDevicesSettings::VirtualDevicesSettings(QString path, QObject* parent)
    : NTSettings(std::move(path), true, parent, XML)
{
}
