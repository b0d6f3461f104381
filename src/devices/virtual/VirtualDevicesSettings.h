/*
 * Declares the stored values from which GeneratorVirtualDevice::setSettings sets up its signal,
 * together with hints for the editor such as suffix, precision and visibility. Untouched defaults
 * give six channels of random samples within 250 uV either way at 125 Hz. The visibility hints
 * spell setting names and signal types as text, and the translation table in the source file
 * repeats the names, so a renamed setting or type has to be changed there too. This header
 * includes the generator's for its enumeration, while that one only forward-declares this class,
 * which keeps the two from including each other in a circle.
 */
#pragma once

#include "core/settings/NTSettings.h"
#include "devices/virtual/GeneratorVirtualDevice.h"

#include <QString>

// Settings of the virtual devices: the generator's signal and the EDF file to replay.
// Kept in "GeneratorSettings.xml" in the data folder.
class VirtualDevicesSettings : public NTSettings
{
    Q_OBJECT

    NT_SETTING(bool, IsEnabled, false)
    NT_INFO(IsEnabled, NotVisible, "true")
    NT_SETTING(GeneratorVirtualDevice::GeneratorType, SignalType, GeneratorVirtualDevice::Random)
    NT_INFO(SignalType, Category, "VirtualDevices")
    NT_NUMBER(double, GeneratorECGbpm, 60.0, 1.0, 800.0, 0.1)
    NT_INFO(GeneratorECGbpm, Category, "VirtualDevices")
    NT_INFO(GeneratorECGbpm, Suffix, "bpm")
    NT_INFO(GeneratorECGbpm, Precision, "1")
    NT_INFO(GeneratorECGbpm, VisibleBound, "SignalType:ECG")
    NT_NUMBER(double, GeneratorECGHRV, 1.1, 1.0, 2.0, 0.01)
    NT_INFO(GeneratorECGHRV, Category, "VirtualDevices")
    NT_INFO(GeneratorECGHRV, Precision, "2")
    NT_INFO(GeneratorECGHRV, VisibleBound, "SignalType:ECG")
    NT_NUMBER(int, GeneratorSamplingRate, 125, 10, 2000, 1)
    NT_INFO(GeneratorSamplingRate, Category, "VirtualDevices")
    NT_INFO(GeneratorSamplingRate, Suffix, " Hz")
    NT_NUMBER(double, GeneratorBaseFrequency, 10.0, 0.0, 100.0, 0.1)
    NT_INFO(GeneratorBaseFrequency, Category, "VirtualDevices")
    NT_INFO(GeneratorBaseFrequency, Suffix, " Hz")
    NT_INFO(GeneratorBaseFrequency, Precision, "1")
    NT_INFO(GeneratorBaseFrequency, VisibleBound, "SignalType:!Random&&!ECG")
    NT_NUMBER(double, GeneratorSecondFrequency, 2.0, 0.0, 100.0, 0.1)
    NT_INFO(GeneratorSecondFrequency, Category, "VirtualDevices")
    NT_INFO(GeneratorSecondFrequency, Suffix, " Hz")
    NT_INFO(GeneratorSecondFrequency, Precision, "1")
    NT_INFO(GeneratorSecondFrequency, VisibleBound, "SignalType:DoubleSine|ModulatedSine")
    NT_NUMBER(double, GeneratorAmplitude, 250.0, 1.0, 10000.0, 0.1)
    NT_INFO(GeneratorAmplitude, Category, "VirtualDevices")
    NT_INFO(GeneratorAmplitude, Suffix, " uV")
    NT_INFO(GeneratorAmplitude, Prefix, "!-±")
    NT_INFO(GeneratorAmplitude, Precision, "1")
    NT_NUMBER(double, GeneratorFrequencyIncrement, 0.0, 0.0, 100.0, 0.1)
    NT_INFO(GeneratorFrequencyIncrement, Category, "VirtualDevices")
    NT_INFO(GeneratorFrequencyIncrement, Suffix, " Hz")
    NT_INFO(GeneratorFrequencyIncrement, Precision, "1")
    NT_INFO(GeneratorFrequencyIncrement, VisibleBound, "SignalType:!Random&&!ECG")
    NT_NUMBER(double, WhiteNoiseAmplitude, 0.0, 0.0, 1000.0, 0.01)
    NT_INFO(WhiteNoiseAmplitude, Category, "VirtualDevices")
    NT_INFO(WhiteNoiseAmplitude, Suffix, " uV")
    NT_INFO(WhiteNoiseAmplitude, Precision, "2")
    NT_INFO(WhiteNoiseAmplitude, VisibleBound, "SignalType:!Random")
    NT_NUMBER(double, Amplitude50Hz, 0.0, 0.0, 1000.0, 0.01)
    NT_INFO(Amplitude50Hz, Category, "VirtualDevices")
    NT_INFO(Amplitude50Hz, Suffix, " uV")
    NT_INFO(Amplitude50Hz, Precision, "2")
    NT_SETTING(QString, GeneratorChannelNames, "O1,T3,Fp1,Fp2,T4,O2")
    NT_INFO(GeneratorChannelNames, Category, "VirtualDevices")
    NT_SETTING(QString, EDFPath, "")
    NT_INFO(EDFPath, Category, "VirtualDevices")
    NT_INFO(EDFPath, SpecialType, "PickFile:*.edf")

public:
    // A bare file name, used as the default path below. GeneratorReceiver's constructor spells the
    // same name as its own default, so the two have to change together.
    static constexpr const char* FileName = "GeneratorSettings.xml";

    // Another path keeps the values in another file, and GeneratorReceiver takes such a path as
    // well. Being explicit, the constructor does not let a plain string turn into a settings
    // object unnoticed.
    explicit VirtualDevicesSettings(QString path = QString::fromLatin1(FileName),
                                    QObject* parent = nullptr);
};
