#pragma once

#include <QList>
#include <QString>

#include "devices/belt/BeltDefaults.h"
#include "signal/values/DeviceCapability.h"

// What the belt family's advertising names tell without a connected device: which
// names belong to it, the variants offered for a name, the channels and rate of a
// name and variant, and the channel tables of the EEG belts.
class OrvaneCatalog : public BeltDefaults
{
public:
    // Selects characteristics, decoder, settings packet and signing key.
    enum OrvaneType { EEGBelt = 0, EMGSensor = 1, ECGSensor = 2 };

    static const QList<QString> OV_ChanNames1;
    static const QList<QString> OV_ChanNames16;
    // Channel order on the air of the 21-channel belts; the Opt lists are the named
    // channels once the two reference channels are removed.
    static const QList<QString> OV_ChanNames21;
    static const QList<QString> OV_ChanNames21Opt;
    static const QList<QString> OV_ChanNames21Mini;
    static const QList<QString> OV_ChanNames21MiniOpt;
    // 16-channel belts run as single-channel ECG devices; compared ignoring case.
    static const QList<QString> OV_SorvikaNames;

    // Parts of the sensor variants: the envelope, the accelerometer and the
    // accelerometer with gyroscope.
    static const QString EnvelopeEMG;
    static const QString MotionXYZ;
    static const QString MotionXYZg;
    static const QList<QString> EmgTrovVariants;
    static const QList<QString> EmgTrovGyroVariants;
    static const QList<QString> EcgTrovVariants;

    static QList<QString> ValidNames();
    // Starts with a valid name, ignoring case.
    static bool isOrvaneName(QString name);
    // The display name: Sorvika belts show "SVK-" in place of "OV2-EEG16-".
    static QString subName(QString name);
    static QList<QString> DeviceVariants(QString name);
    // With nominalRates the factory rates, otherwise the configured defaults.
    static DeviceCapability capabilityByDeviceName(QString name, QString variant = QString(),
                                                   bool nominalRates = false);
};
