/*
 * Builds the byte packets sent to the belts and sensors, and the signature that follows a signed
 * message. The settings builders combine fields of a settings record with the configured defaults
 * of BeltDefaults, and for the sensors with a channel mask picked by variant name. Nothing here
 * keeps state: a packet depends on its arguments and those defaults, a signature also on the
 * signer's keys. Byte order is not uniform, since the 16-bit words of the 18-byte EEG packet go
 * high byte first and those of the other packets low byte first.
 */
#include "devices/belt/OrvanePackets.h"

#include <QCryptographicHash>

#include <cmath>

#include "devices/belt/OrvaneSigner.h"

namespace {

void appendBigEndian16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

quint16 littleEndian16At(const quint8* bytes)
{
    return quint16(bytes[0] | (bytes[1] << 8));
}

// Only an exact name with the motion suffix gets the motion bits: 0x1C on top of 0x02 or 0x01 in
// the 9-byte packet, 0xFC on top of them in the gyro packet. The bare envelope name gives 0x02,
// and a name that matches nothing falls through to 0x01.
quint8 emgMask(const QString& variant, const QString& motion, quint8 envelopeWithMotion,
               quint8 rawWithMotion)
{
    if (variant == OrvaneCatalog::EnvelopeEMG + motion)
        return envelopeWithMotion;
    if (variant == QStringLiteral("EMG") + motion)
        return rawWithMotion;
    if (variant == OrvaneCatalog::EnvelopeEMG)
        return 0x02;
    return 0x01;
}

// Bytes 0 to 4 of both EEG packets; the rate byte is the configured default's.
QByteArray eegHeader(quint8 mode, quint8 second, quint8 fourth)
{
    QByteArray out;
    out.append(char(0x01));
    out.append(char(mode));
    out.append(char(second));
    out.append(char(OrvanePackets::eegRateCode(BeltDefaults::DefaultOV2Frequency)));
    out.append(char(fourth));
    return out;
}

quint8 emgRateByte()
{
    return BeltDefaults::DefaultEmgTrovFrequency == BeltDefaults::EmgTrov_Frequency_2000Hz ? 1 : 0;
}

} // namespace

QByteArray OrvanePackets::signData(QByteArray message, OrvaneCatalog::OrvaneType type)
{
    // The digest is 32 bytes, two whole AES blocks, so the cipher adds no fill and the signature
    // comes out SignatureBytes long.
    const QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
    return OrvaneSigner::Instance().encrypt(digest, type);
}

QByteArray OrvanePackets::signedMessageBytes(QByteArray message,
                                             OrvaneCatalog::OrvaneType type)
{
    // The signer returns an empty array on failure; the result is then the message alone, so its
    // length tells whether a signature was added.
    return message + signData(message, type);
}

QByteArray OrvanePackets::ledBytes(quint8 r, quint8 g, quint8 b)
{
    QByteArray packet(4, '\0');
    packet[1] = char(r);
    packet[2] = char(g);
    packet[3] = char(b);
    return packet;
}

QByteArray OrvanePackets::stopMessage()
{
    return QByteArray(1, char(0x02));
}

quint8 OrvanePackets::eegRateCode(int samplingRate)
{
    switch (samplingRate) {
    case 125: return 0;
    case 500: return 2;
    case 1000: return 3;
    // 250 Hz has no case of its own: it shares code 1 with every rate not listed above.
    default: return 1;
    }
}

double OrvanePackets::accelerometerScale(int rangeCode)
{
    // Code 0 gives 1.0, code 3 gives 8.0.
    return std::ldexp(1.0, rangeCode);
}

QByteArray OrvanePackets::settingsMessage(const OrvaneSettings& s)
{
    QByteArray out = eegHeader(s.mode, s.secondByte, s.fourthByte);
    appendBigEndian16(out, s.channelMask);
    out.append(char(s.byte7));
    out.append(char(s.byte8));
    out.append(char(s.byte9));
    // The 32-bit field leaves as two words, upper half first: 30 becomes 00 00 00 1E. The unsigned
    // cast keeps a negative value from dragging its sign through the shift.
    appendBigEndian16(out, quint16(quint32(s.longField) >> 16));
    appendBigEndian16(out, quint16(quint32(s.longField) & 0xFFFF));
    appendBigEndian16(out, s.word14);
    appendBigEndian16(out, quint16(s.word16));
    return out;
}

QByteArray OrvanePackets::settings21Message(const OrvaneSettings21& s)
{
    QByteArray out = eegHeader(s.mode, s.secondByte, s.fourthByte);
    // Low half and low byte first, unlike the 16-channel mask: 0x1FFFFF leaves as FF FF 1F 00.
    appendLittleEndian16(out, quint16(s.channelMask & 0xFFFF));
    appendLittleEndian16(out, quint16(s.channelMask >> 16));
    for (quint8 b : s.bytes9to14)
        out.append(char(b));
    return out;
}

QByteArray OrvanePackets::ecgSettingsMessage(const EcgTroveSettings& s, const QString& variant)
{
    quint8 rate = 1;
    if (BeltDefaults::DefaultEcgTrovFrequency == BeltDefaults::EcgTrov_Frequency_500Hz)
        rate = 0;
    else if (BeltDefaults::DefaultEcgTrovFrequency == BeltDefaults::EcgTrov_Frequency_2000Hz)
        rate = 2;
    QByteArray out;
    out.reserve(9);
    out.append(char(0x01));
    out.append(char(rate));
    // Of the record only byte 1 and bytes 4 to 7 are sent. Changing bytes 0, 2 or 3 has no effect
    // on the packet.
    out.append(char(s.bytes[1]));
    out.append(char(BeltDefaults::EcgTrov_AccelerometerRange));
    out.append(char(variant.contains(OrvaneCatalog::MotionXYZ) ? 0x0F : 0x01));
    appendLittleEndian16(out, littleEndian16At(&s.bytes[4]));
    appendLittleEndian16(out, littleEndian16At(&s.bytes[6]));
    return out;
}

QByteArray OrvanePackets::emgSettingsMessage(const EmgTroveSettings& s, const QString& variant)
{
    QByteArray out;
    out.reserve(9);
    out.append(char(0x01));
    out.append(char(emgRateByte()));
    out.append(char(BeltDefaults::EmgTrov_AveragingWindowEMG));
    out.append(char(BeltDefaults::EmgTrov_AccelerometerRange));
    out.append(char(emgMask(variant, OrvaneCatalog::MotionXYZ, 0x1E, 0x1D)));
    // Reading and writing both go low byte first, so bytes 4 to 7 pass through unchanged on any
    // host: the defaults leave as 00 00 02 00.
    appendLittleEndian16(out, littleEndian16At(&s.bytes[4]));
    appendLittleEndian16(out, littleEndian16At(&s.bytes[6]));
    return out;
}

QByteArray OrvanePackets::emgGyroSettingsMessage(const EmgTroveGyroSettings& s,
                                                 const QString& variant)
{
    QByteArray out;
    out.reserve(10);
    out.append(char(0x01));
    out.append(char(emgRateByte()));
    out.append(char(BeltDefaults::EmgTrov_AveragingWindowEMG));
    out.append(char(BeltDefaults::EmgTrov_AccelerometerRange));
    out.append(char(BeltDefaults::EmgTrov_GyroRange));
    out.append(char(emgMask(variant, OrvaneCatalog::MotionXYZg, 0xFE, 0xFD)));
    // The gyro range makes the part built above six bytes long, so the record's own bytes are
    // taken from index 6 on.
    for (int i = 6; i < 10; ++i)
        out.append(char(s.bytes[i]));
    return out;
}

QByteArray OrvanePackets::leadOffPacket()
{
    QByteArray out;
    out.append(char(0x05));
    appendLittleEndian16(out, BeltDefaults::EcgTrov_LeadOffLevel_mV);
    return out;
}
