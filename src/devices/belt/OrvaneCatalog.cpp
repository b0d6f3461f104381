/*
 * Derives what a belt or sensor can do from its advertised name: which variants it offers, which
 * channels it has and at what rate it samples. Names are matched by prefix or by a contained
 * marker, and for one sensor family also by the serial number at the end. The rates come from
 * nominal constants or from the adjustable process-wide defaults, so the same name can yield
 * different results after a settings change.
 */
#include "devices/belt/OrvaneCatalog.h"

namespace {

const QString SorvikaPrefix = QStringLiteral("OV2-EEG16-");

// The number after the last "-"; false when it is no decimal number.
bool serialNumberOf(const QString& name, int& serial)
{
    // Without a "-", lastIndexOf gives -1 and the whole name is parsed. "OV2-EEG16-0512" yields
    // 512, and "EMG-TROV" fails on "TROV".
    bool ok = false;
    serial = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).toInt(&ok, 10);
    return ok;
}

} // namespace

const QList<QString> OrvaneCatalog::OV_ChanNames1 = {"ECG"};
const QList<QString> OrvaneCatalog::OV_ChanNames16 = {"Fp1", "Fp2", "F3",  "F4", "C3", "C4",
                                                      "P3",  "P4",  "O1",  "O2", "T7", "T8",
                                                      "Fz",  "Cz",  "Pz",  "Aux"};
const QList<QString> OrvaneCatalog::OV_ChanNames21 = {
    "Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "F7",
    "F8",  "T3",  "T4", "T5", "T6", "A1", "A2", "Fz", "Cz", "Pz"};
// The list above without A1 and A2, leaving 19 channels; capabilityByDeviceName uses this one for
// EEG21 names.
const QList<QString> OrvaneCatalog::OV_ChanNames21Opt = {
    "Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2",
    "F7",  "F8",  "T3", "T4", "T5", "T6", "Fz", "Cz", "Pz"};
// Differs from OV_ChanNames21 in order and in naming P7 and P8 where that list has T5 and T6.
const QList<QString> OrvaneCatalog::OV_ChanNames21Mini = {
    "C4", "A2", "F8",  "P8", "F4", "P4", "Fp2", "O2", "Cz", "Pz", "Fz",
    "O1", "Fp1", "P3", "F3", "P7", "F7", "A1",  "C3", "T3", "T4"};
const QList<QString> OrvaneCatalog::OV_ChanNames21MiniOpt = {
    "C4", "F8",  "P8", "F4", "P4", "Fp2", "O2", "Cz", "Pz", "Fz",
    "O1", "Fp1", "P3", "F3", "P7", "F7",  "C3", "T3", "T4"};
const QList<QString> OrvaneCatalog::OV_SorvikaNames = {
    "OV2-EEG16-0512", "OV2-EEG16-0517", "OV2-EEG16-0523", "OV2-EEG16-0531", "OV2-EEG16-0538",
    "OV2-EEG16-0544", "OV2-EEG16-0549", "OV2-EEG16-0556", "OV2-EEG16-0562", "OV2-EEG16-0570",
    "OV2-EEG16-0575", "OV2-EEG16-0581", "OV2-EEG16-0588", "OV2-EEG16-0593", "OV2-EEG16-0601",
    "OV2-EEG16-0607", "OV2-EEG16-0614", "OV2-EEG16-0620", "OV2-EEG16-0628"};

// These strings must stay above the variant lists: statics in one source file are initialised in
// order of definition, and the lists are built from them.
const QString OrvaneCatalog::EnvelopeEMG = QStringLiteral("eEMG");
const QString OrvaneCatalog::MotionXYZ = QStringLiteral("XYZ");
const QString OrvaneCatalog::MotionXYZg = QStringLiteral("XYZg");
const QList<QString> OrvaneCatalog::EmgTrovVariants = {
    EnvelopeEMG, "EMG", "ECG", EnvelopeEMG + MotionXYZ, QStringLiteral("EMG") + MotionXYZ};
const QList<QString> OrvaneCatalog::EmgTrovGyroVariants = {
    EnvelopeEMG, "EMG", "ECG", EnvelopeEMG + MotionXYZg, QStringLiteral("EMG") + MotionXYZg};
const QList<QString> OrvaneCatalog::EcgTrovVariants = {"ECG", QStringLiteral("ECG") + MotionXYZ};

QList<QString> OrvaneCatalog::ValidNames()
{
    static const QList<QString> names = {"OV2", "EMG-TROV", "ECG-TROV", "QV16"};
    return names;
}

// Matches the start of the name in any letter case, so "ov2-x" passes; an empty name does not.
bool OrvaneCatalog::isOrvaneName(QString name)
{
    for (const QString& prefix : ValidNames()) {
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Names outside the fixed list come back unchanged. "OV2-EEG16-0512" becomes "SVK-0512", a form
// DeviceVariants recognises.
QString OrvaneCatalog::subName(QString name)
{
    if (!OV_SorvikaNames.contains(name, Qt::CaseInsensitive))
        return name;
    return name.replace(SorvikaPrefix, QStringLiteral("SVK-"));
}

// The tests are case-sensitive and the first match wins. A name no test recognises gets the
// general ECG and EEG pair.
QList<QString> OrvaneCatalog::DeviceVariants(QString name)
{
    // Names shortened by subName no longer start with "OV2-EEG16", so they need a test of their
    // own.
    if (name.contains(QLatin1String("SVK")))
        return {"ECG"};
    if (name.startsWith(QLatin1String("OV2-EEG16")))
        return {"EEGx16", "ECGx1"};
    if (name.startsWith(QLatin1String("ECG-TROV")))
        return EcgTrovVariants;
    if (name.startsWith(QLatin1String("EMG-TROV"))) {
        // The serial number selects the list: 1085 still gets the XYZ variants, 1086 the XYZg
        // ones. Without a readable number no variant is offered.
        int serial = 0;
        if (!serialNumberOf(name, serial))
            return {};
        return serial > 1085 ? EmgTrovGyroVariants : EmgTrovVariants;
    }
    if (name.contains(QLatin1String("EEG21")))
        return {"Daltri", "Mini"};
    return {"ECG", "EEG"};
}

// Prefixes are compared in any letter case. With nominalRates the rates are fixed, whatever the
// current defaults are. A name with none of the three prefixes, such as one starting with "QV16",
// returns a default-constructed capability.
DeviceCapability OrvaneCatalog::capabilityByDeviceName(QString name, QString variant,
                                                       bool nominalRates)
{
    DeviceCapability capability;
    if (name.startsWith(QLatin1String("EMG-TROV"), Qt::CaseInsensitive)) {
        capability.channelNames = {"EMG"};
        capability.samplingRate = nominalRates ? 1000 : int(DefaultEmgTrovFrequency);
        // A prefix test, so "eEMGXYZ" and "eEMGXYZg" also get the envelope channel at 100 Hz,
        // which replaces the rate set above. "EMGXYZ" does not match and keeps the EMG channel and
        // that rate.
        if (variant.startsWith(EnvelopeEMG)) {
            capability.channelNames = {EnvelopeEMG};
            capability.samplingRate = 100;
        } else if (variant == QLatin1String("ECG")) {
            // Only the channel name changes; the sampling rate stays that of the EMG sensor.
            capability.channelNames = {"ECG"};
        }
        capability.deviceTypeName = QStringLiteral("EMG-TROV");
    } else if (name.startsWith(QLatin1String("ECG-TROV"), Qt::CaseInsensitive)) {
        capability.channelNames = {"ECG"};
        capability.samplingRate = nominalRates ? 1000 : int(DefaultEcgTrovFrequency);
        capability.deviceTypeName = QStringLiteral("ECG-TROV");
    } else if (name.startsWith(QLatin1String("OV2"), Qt::CaseInsensitive)) {
        // "EEG21" anywhere in the name selects the 19-channel list; other OV2 names get 16
        // channels.
        const bool twentyOne = name.contains(QLatin1String("EEG21"));
        capability.channelNames = twentyOne ? OV_ChanNames21Opt : OV_ChanNames16;
        capability.samplingRate = nominalRates ? 250 : int(DefaultOV2Frequency);
        capability.deviceTypeName =
            twentyOne ? QStringLiteral("Orvane") : QStringLiteral("Orvane16");
    }
    return capability;
}
