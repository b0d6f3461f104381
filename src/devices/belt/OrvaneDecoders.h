#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// Gains and offsets of an EEG belt's wire channels, from its calibration block.
struct OrvaneCalibration
{
    QList<double> gains;
    QList<double> offsets;
    double reference = 1.0;
    // Wire channels whose block gave no usable gain and kept gain 1.
    QList<int> refusedGains;
};

// The decoders of the belt family's packets: each value is either absolute or a small
// difference to the previous value of its channel in the same packet. Results are
// channel-wise blocks in microvolts, mg (accelerometer) or mdps (gyroscope). A packet
// shorter than its layout needs gives its channels without samples.
class OrvaneDecoders
{
public:
    static constexpr double EcgResolution = 0.36561220782183507;
    static constexpr double EMGResolution = 0.11911881609679141;
    static constexpr double AccResolution = 0.061036087586785685;
    static constexpr double GyroResolution = 4.375;
    static constexpr double EEGResolution = 0.0242076659560245;
    // A gain beyond these bounds comes from a damaged block and would turn every sample
    // into inf or noise; the bounds leave a wide margin around any real correction.
    static constexpr double MinPlausibleGain = 1e-3;
    static constexpr double MaxPlausibleGain = 1e3;

    // EEG frames of `channels` wire channels (1 means the two channels of a
    // single-channel belt), referred to the first reference channel, which is
    // removed with the second; without a first reference two channels give their
    // difference. Missing or non-finite gains count 1, missing offsets 0.
    static QList<QList<float>> ParseData(const QByteArray& data, int channels,
                                         int firstReference, int secondReference,
                                         const QList<double>& gains,
                                         const QList<double>& offsets,
                                         unsigned short* counter = nullptr);
    static QList<QList<float>> ParseData16to1(const QByteArray& data,
                                              unsigned short* counter = nullptr);
    static QList<QList<float>> ParseSingleChannelData(const QByteArray& data, double scale,
                                                      unsigned short* counter = nullptr);
    static QList<QList<float>> ParseECGData(const QByteArray& data,
                                            unsigned short* counter = nullptr);
    static QList<QList<float>> ParseEMGData(const QByteArray& data,
                                            unsigned short* counter = nullptr);
    // The EMG envelope; negative values read as 0.
    static QList<QList<float>> ParseEEMGData(const QByteArray& data,
                                             unsigned short* counter = nullptr);
    // Envelope, accelerometer X, Y, Z and, with the gyroscope, gyroscope X, Y, Z.
    static QList<QList<float>> ParseEEMG_XYZData(const QByteArray& data, unsigned short* counter,
                                                 bool gyroscope, double accelerometerScale,
                                                 double gyroscopeScale);
    // The same frames as the envelope block and the motion block.
    static std::pair<QList<QList<float>>, QList<QList<float>>>
    ParseEEMG_XYZData_Separate(const QByteArray& data, unsigned short* counter, bool gyroscope,
                               double accelerometerScale, double gyroscopeScale);
    // Accelerometer X, Y, Z and, with the gyroscope, gyroscope X, Y, Z; channel i is
    // flagged by bit firstBit + i of each sample's mask byte.
    static QList<QList<float>> ParseXYZData(const QByteArray& data, unsigned short* counter,
                                            bool gyroscope, int firstBit,
                                            double accelerometerScale, double gyroscopeScale);
    // Signed big-endian 24-bit value at the position; 0 when it does not lie in data.
    static int read3BytesToInt(const QByteArray& data, int position);

    // Gains and offsets for a belt with that many named channels; false for a block
    // too short to hold them. A channel whose gain cannot be computed keeps gain 1.
    static bool ParseCalibration(const QByteArray& block, int namedChannels,
                                 OrvaneCalibration& calibration);
    // One impedance per wire channel; empty unless the block holds exactly four bytes
    // per wire channel.
    static QList<double> ParseImpedance(const QByteArray& block, int wireChannels,
                                        int namedChannels);
};
