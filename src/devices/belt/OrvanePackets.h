#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

#include "devices/belt/OrvaneCatalog.h"

// Settings of the 16-channel and single-channel EEG belts, with the values the
// program sends.
struct OrvaneSettings
{
    quint8 mode = 0; // 0 acquisition, 1 impedance measurement
    quint8 secondByte = 0;
    quint8 rateCode = 0; // not sent: the packet carries the configured default rate
    quint8 fourthByte = 0;
    quint16 channelMask = 0xFFFF;
    quint8 byte7 = 0x00;
    quint8 byte8 = 0x02;
    quint8 byte9 = 25;
    qint32 longField = 30;
    quint16 word14 = 0;
    qint16 word16 = 2;
};

// Settings of the 21-channel belts.
struct OrvaneSettings21
{
    quint8 mode = 0;
    quint8 secondByte = 0;
    quint8 rateCode = 0;
    quint8 fourthByte = 0;
    quint32 channelMask = 0x1FFFFF;
    std::array<quint8, 6> bytes9to14 = {0x00, 0x02, 0x00, 0x00, 0x02, 0x00};
};

// The sensor records: the packets take the trailing words (bytes) from them.
struct EcgTroveSettings
{
    std::array<quint8, 8> bytes = {0x01, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x02, 0x00};
};

struct EmgTroveSettings
{
    std::array<quint8, 8> bytes = {0x00, 0x64, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00};
};

struct EmgTroveGyroSettings
{
    std::array<quint8, 10> bytes = {0x00, 0x64, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00};
};

// The packets written to a belt's control characteristic. Settings and stop
// messages are sent signed (message followed by its 32-byte signature); the light
// and lead-off packets go unsigned. The sensor packets read the configured
// defaults of BeltDefaults.
class OrvanePackets
{
public:
    static constexpr int SignatureBytes = 32;

    // AES-128-CBC (zero IV) of the message's SHA-256 under the key of the kind.
    static QByteArray signData(QByteArray message, OrvaneCatalog::OrvaneType type);
    static QByteArray signedMessageBytes(QByteArray message,
                                         OrvaneCatalog::OrvaneType type);
    static QByteArray ledBytes(quint8 r, quint8 g, quint8 b);

    static QByteArray stopMessage();
    // 18 bytes.
    static QByteArray settingsMessage(const OrvaneSettings& settings);
    // 15 bytes.
    static QByteArray settings21Message(const OrvaneSettings21& settings);
    // 9 bytes; the variant decides the channel mask.
    static QByteArray ecgSettingsMessage(const EcgTroveSettings& settings, const QString& variant);
    static QByteArray emgSettingsMessage(const EmgTroveSettings& settings, const QString& variant);
    // 10 bytes.
    static QByteArray emgGyroSettingsMessage(const EmgTroveGyroSettings& settings,
                                             const QString& variant);
    // 0x05 and the lead-off threshold, little-endian.
    static QByteArray leadOffPacket();

    // Rate byte of the EEG packets for a rate in Hz.
    static quint8 eegRateCode(int samplingRate);
    // Multiplier of accelerometer values for a range code: 2 to its power.
    static double accelerometerScale(int rangeCode);
};
