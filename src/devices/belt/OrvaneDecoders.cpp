/*
 * Turns the belt family's sample packets, calibration blocks and impedance blocks into numbers.
 * The sample decoders first read a whole packet into raw integers through PacketReader, rebuilding
 * each value from an absolute number or a difference, and scale the integers only when no read ran
 * past the end. ParseCalibration produces the gains and offsets that ParseData later applies to
 * each wire channel. Nothing is kept between calls, so each packet decodes by itself and a lost
 * packet does not disturb the next one.
 */
#include "devices/belt/OrvaneDecoders.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads the fields of one packet in order and remembers whether any field reached
// past its end; such a packet is refused as a whole.
class PacketReader
{
public:
    // Keeps a bare pointer into data, so the byte array must outlive the reader and stay unchanged
    // while it reads.
    explicit PacketReader(const QByteArray& data)
        : bytes(reinterpret_cast<const quint8*>(data.constData())), size(data.size())
    {
    }

    bool overrun() const { return past; }

    int int8() { return take(1) ? qint8(bytes[position - 1]) : 0; }
    int uint8() { return take(1) ? bytes[position - 1] : 0; }
    int int16() { return take(2) ? qFromLittleEndian<qint16>(bytes + position - 2) : 0; }
    int int24()
    {
        if (!take(3))
            return 0;
        const quint8* b = bytes + position - 3;
        // The three bytes, highest first, fill the top of a 32-bit word, and the signed shift down
        // by 8 extends the sign: FF FF FE becomes FFFFFE00 and then -2.
        return qint32((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8)) >> 8;
    }
    quint64 mask(int byteCount)
    {
        if (!take(byteCount))
            return 0;
        // The lowest byte comes first on the air, so the loop runs from the last byte back: 01 02
        // 00 00 gives 0x0201.
        quint64 value = 0;
        for (int i = byteCount - 1; i >= 0; --i)
            value = (value << 8) | bytes[position - byteCount + i];
        return value;
    }
    void skip(int byteCount) { take(byteCount); }
    // Moves without a check; the next take notices a position past the end. An earlier overrun
    // stays remembered, and a negative position would go unnoticed, so callers pass offsets from 0
    // up.
    void seek(qsizetype at) { position = at; }

private:
    // Advances first and checks afterwards, so the readers look back from position. Once a read
    // has run past the end, every later one fails too and touches no memory, which lets the
    // decoders loop on and test overrun once at the end.
    bool take(int byteCount)
    {
        position += byteCount;
        if (position > size)
            past = true;
        return !past;
    }

    const quint8* bytes;
    qsizetype size;
    qsizetype position = 0;
    bool past = false;
};

// The counter is the little-endian number in the first two bytes. A shorter packet leaves the
// caller's value as it was, and a null pointer means the caller does not want it.
void readCounter(const QByteArray& data, unsigned short* counter)
{
    if (counter && data.size() >= 2)
        *counter = qFromLittleEndian<quint16>(data.constData());
}

QList<QList<float>> emptyChannels(int count)
{
    return QList<QList<float>>(std::max(count, 0));
}

double valueOr(const QList<double>& values, int index, double fallback)
{
    if (index >= values.size() || !std::isfinite(values[index]))
        return fallback;
    return values[index];
}

// Eight samples of 1 + channels values, each led by a mask byte whose bit
// firstBit + i says whether value i is absolute (16 bits) or a delta (8 bits).
bool parseMaskedFrames(const QByteArray& data, int channels, int firstBit,
                       QList<QList<double>>& raw)
{
    constexpr int Samples = 8;
    PacketReader reader(data);
    reader.seek(2);
    raw = QList<QList<double>>(channels);
    // Each channel starts from 0 in every packet, so a difference in the first sample counts from
    // 0.
    QList<int> last(channels, 0);
    for (int s = 0; s < Samples; ++s) {
        const int mask = reader.uint8();
        for (int c = 0; c < channels; ++c) {
            // With firstBit 1, channel 0 is tested with 0x02 and channel 2 with 0x08. Absolute
            // values take two bytes and differences one, so three channels need between 34 and 58
            // bytes with the two counter bytes.
            if (mask & (1 << (firstBit + c)))
                last[c] = reader.int16();
            else
                last[c] += reader.int8();
            raw[c].append(last[c]);
        }
    }
    return !reader.overrun();
}

} // namespace

int OrvaneDecoders::read3BytesToInt(const QByteArray& data, int position)
{
    // The position is widened before the addition, so a value close to the largest int cannot
    // overflow the check.
    if (position < 0 || qsizetype(position) + 3 > data.size())
        return 0;
    PacketReader reader(data);
    reader.seek(position);
    return reader.int24();
}

QList<QList<float>> OrvaneDecoders::ParseData(const QByteArray& data, int channels,
                                              int firstReference, int secondReference,
                                              const QList<double>& gains,
                                              const QList<double>& offsets,
                                              unsigned short* counter)
{
    constexpr int MaxWire = 32; // two mask bits per channel in at most 64 bits
    constexpr int MaxSamples = 4;
    const int wire = channels == 1 ? 2 : channels;
    if (wire < 1 || wire > MaxWire)
        return {};
    const bool firstValid = firstReference >= 0 && firstReference < wire;
    // A second reference equal to the first does not count, so a belt with one reference loses one
    // channel and not two.
    const bool secondValid =
        secondReference >= 0 && secondReference < wire && secondReference != firstReference;
    // 16 wire channels with one reference leave 15 outputs, 21 with two leave 19, and a pair
    // without a reference leaves 1. A refused packet returns this many empty channels too.
    const int outputs = firstValid ? wire - (secondValid ? 2 : 1) : (wire == 2 ? 1 : wire);

    // Up to 16 channels fit their two-bit codes into a 4-byte mask and send four samples; more
    // channels need 8 bytes and send three.
    const int samples = wire <= 16 ? 4 : 3;
    const int maskBytes = wire <= 16 ? 4 : 8;
    PacketReader reader(data);
    int raw[MaxWire][MaxSamples];
    // The first sample is absolute for every channel and has no mask; the later samples build on
    // it.
    for (int c = 0; c < wire; ++c)
        raw[c][0] = reader.int24();
    for (int s = 1; s < samples; ++s) {
        const quint64 mask = reader.mask(maskBytes);
        for (int c = 0; c < wire; ++c) {
            int& value = raw[c][s];
            // Channel c owns bits 2c and 2c + 1. A lowest mask byte of 0x24 means an 8-bit
            // difference for channel 0, a 16-bit difference for channel 1 and an absolute value
            // for channel 2.
            switch ((mask >> (2 * c)) & 3) {
            case 0: value = raw[c][s - 1] + reader.int8(); break;
            case 1: value = raw[c][s - 1] + reader.int16(); break;
            case 2: value = reader.int24(); break;
            default:
                value = 0;
                // The four bytes must still be passed over, or every following channel would be
                // read from the wrong place.
                reader.skip(4);
                break;
            }
        }
    }
    if (reader.overrun())
        return emptyChannels(outputs);

    float physical[MaxWire][MaxSamples];
    // All channels are scaled before any is referred, because the reference has its own gain and
    // offset and may come last on the wire.
    for (int c = 0; c < wire; ++c) {
        const double gain = valueOr(gains, c, 1.0);
        const double offset = valueOr(offsets, c, 0.0);
        for (int s = 0; s < samples; ++s)
            physical[c][s] = float((raw[c][s] - offset) * EEGResolution * gain);
    }

    QList<QList<float>> block;
    block.reserve(outputs);
    const auto appendChannel = [&](int c, const float* reference) {
        QList<float> channel(samples);
        for (int s = 0; s < samples; ++s)
            channel[s] = reference ? physical[c][s] - reference[s] : physical[c][s];
        block.append(std::move(channel));
    };
    if (firstValid) {
        for (int c = 0; c < wire; ++c) {
            // Only the first reference is subtracted; the second is just left out of the block.
            if (c != firstReference && !(secondValid && c == secondReference))
                appendChannel(c, physical[firstReference]);
        }
    } else if (wire == 2) {
        appendChannel(0, physical[1]);
    } else {
        for (int c = 0; c < wire; ++c)
            appendChannel(c, nullptr);
    }
    return block;
}

QList<QList<float>> OrvaneDecoders::ParseData16to1(const QByteArray& data, unsigned short* counter)
{
    return ParseData(data, 1, -1, -1, {}, {}, counter);
}

QList<QList<float>> OrvaneDecoders::ParseSingleChannelData(const QByteArray& data, double scale,
                                                           unsigned short* counter)
{
    constexpr int Samples = 32;
    readCounter(data, counter);
    QList<QList<float>> block(1);
    PacketReader reader(data);
    reader.seek(2);
    // One bit per sample, lowest first, says whether the value is absolute. The values start at
    // byte 6, so a packet needs 38 to 70 bytes.
    const quint64 mask = reader.mask(4);
    QList<int> raw;
    raw.reserve(Samples);
    int last = 0;
    for (int i = 0; i < Samples; ++i) {
        if (mask & (quint64(1) << i))
            last = reader.int16();
        else
            last += reader.int8();
        // The device marks a missing value with 0x7FFF.
        if (last == 0x7FFF)
            last = 0;
        raw.append(last);
    }
    if (reader.overrun())
        return block;
    block[0].reserve(Samples);
    for (int value : std::as_const(raw))
        block[0].append(float(value * scale));
    return block;
}

QList<QList<float>> OrvaneDecoders::ParseECGData(const QByteArray& data, unsigned short* counter)
{
    return ParseSingleChannelData(data, EcgResolution, counter);
}

QList<QList<float>> OrvaneDecoders::ParseEMGData(const QByteArray& data, unsigned short* counter)
{
    return ParseSingleChannelData(data, EMGResolution, counter);
}

QList<QList<float>> OrvaneDecoders::ParseEEMGData(const QByteArray& data, unsigned short* counter)
{
    constexpr int Samples = 8;
    readCounter(data, counter);
    QList<QList<float>> block(1);
    PacketReader reader(data);
    reader.seek(2);
    QList<int> raw;
    int last = 0;
    for (int i = 0; i < Samples; ++i) {
        // Here each sample has a whole flag byte: 1 announces a 16-bit value, anything else an
        // 8-bit difference.
        if (reader.uint8() == 1)
            last = reader.int16();
        else
            last += reader.int8();
        raw.append(last);
    }
    if (reader.overrun())
        return block;
    // Negative values are cut only in the output. The running value keeps its sign, since cutting
    // it earlier would shift every difference after it.
    for (int value : std::as_const(raw))
        block[0].append(float(std::max(0.0, value * EMGResolution)));
    return block;
}

QList<QList<float>> OrvaneDecoders::ParseEEMG_XYZData(const QByteArray& data,
                                                      unsigned short* counter, bool gyroscope,
                                                      double accelerometerScale,
                                                      double gyroscopeScale)
{
    const int channels = gyroscope ? 7 : 4;
    readCounter(data, counter);
    QList<QList<double>> raw;
    if (!parseMaskedFrames(data, channels, 0, raw))
        return emptyChannels(channels);
    QList<QList<float>> block(channels);
    for (int c = 0; c < channels; ++c) {
        for (double v : std::as_const(raw[c])) {
            if (c == 0)
                block[c].append(float(std::max(0.0, v * EMGResolution)));
            else if (c <= 3)
                block[c].append(float(v * accelerometerScale * AccResolution));
            else
                block[c].append(float(v * gyroscopeScale * GyroResolution));
        }
    }
    return block;
}

std::pair<QList<QList<float>>, QList<QList<float>>>
OrvaneDecoders::ParseEEMG_XYZData_Separate(const QByteArray& data, unsigned short* counter,
                                           bool gyroscope, double accelerometerScale,
                                           double gyroscopeScale)
{
    QList<QList<float>> all =
        ParseEEMG_XYZData(data, counter, gyroscope, accelerometerScale, gyroscopeScale);
    if (all.size() <= 3)
        return {};
    // Taking the envelope out leaves the motion channels in all. A short packet still yields both
    // blocks, with channels that hold no samples.
    QList<QList<float>> envelope = {all.takeFirst()};
    return {envelope, all};
}

QList<QList<float>> OrvaneDecoders::ParseXYZData(const QByteArray& data, unsigned short* counter,
                                                 bool gyroscope, int firstBit,
                                                 double accelerometerScale, double gyroscopeScale)
{
    const int channels = gyroscope ? 6 : 3;
    readCounter(data, counter);
    QList<QList<double>> raw;
    // The flags of all channels must fit into one mask byte: six channels allow firstBit 0 to 2,
    // three allow 0 to 5.
    if (firstBit < 0 || firstBit + channels > 8 || !parseMaskedFrames(data, channels, firstBit, raw))
        return emptyChannels(channels);
    QList<QList<float>> block(channels);
    for (int c = 0; c < channels; ++c) {
        const double scale = c < 3 ? accelerometerScale * AccResolution
                                   : gyroscopeScale * GyroResolution;
        for (double v : std::as_const(raw[c]))
            block[c].append(float(v * scale));
    }
    // The sensor sends a last value of exactly 0 when it has none yet.
    QList<float>& lastChannel = block.last();
    // Only the last channel is mended, by repeating the sample before: 12, 0 at the end becomes
    // 12, 12.
    if (lastChannel.size() > 2 && lastChannel.last() == 0.0f)
        lastChannel.last() = lastChannel[lastChannel.size() - 2];
    return block;
}

bool OrvaneDecoders::ParseCalibration(const QByteArray& block, int namedChannels,
                                      OrvaneCalibration& calibration)
{
    constexpr double ReferenceUnit = 1.7881394498431353e-08;
    const int n = namedChannels < 19 ? 16 : 21;
    // The block holds 8 leading bytes, then n offsets of two bytes and n values of three bytes: 88
    // bytes for 16 channels, 113 for 21. The reads below rely on this check.
    if (block.size() < 8 + 5 * n)
        return false;
    float reference = 0;
    const quint32 bits = qFromLittleEndian<quint32>(block.constData() + 4);
    // Copying the bits turns the integer, already in the machine's byte order, into the float it
    // encodes.
    std::memcpy(&reference, &bits, sizeof reference);
    PacketReader reader(block);
    OrvaneCalibration result;
    result.reference = reference;
    for (int i = 0; i < n; ++i) {
        reader.seek(8 + 2 * i);
        const double offset = reader.int16() * 4.0;
        reader.seek(8 + 2 * n + 3 * i);
        const double divisor = reader.int24() - offset;
        // With a reference of 0.001, a stored offset of 25 and a 24-bit value of 56024, the offset
        // is 100, the divisor 55924 and the gain about 1. A zero divisor gives infinity or NaN,
        // which the test below refuses.
        const double gain = reference / ReferenceUnit / divisor;
        result.offsets.append(offset);
        const bool plausible = divisor != 0 && std::isfinite(gain)
                               && std::abs(gain) >= MinPlausibleGain
                               && std::abs(gain) <= MaxPlausibleGain;
        result.gains.append(plausible ? gain : 1.0);
        // The channel keeps its offset even when its gain is replaced by 1.
        if (!plausible)
            result.refusedGains.append(i);
    }
    calibration = result;
    return true;
}

QList<double> OrvaneDecoders::ParseImpedance(const QByteArray& block, int wireChannels,
                                             int namedChannels)
{
    if (wireChannels < 1 || block.size() != 4 * qsizetype(wireChannels))
        return {};
    QList<double> values;
    values.reserve(wireChannels);
    for (int i = 0; i < wireChannels; ++i) {
        const quint32 u = qFromLittleEndian<quint32>(block.constData() + 4 * i);
        // The 21-channel belts' number is passed on as sent. For the others 2000000 becomes about
        // 17212.6, and numbers from 4294967000 up give -1 in place of a reading.
        if (namedChannels >= 19)
            values.append(double(u));
        else if (u < 4294967000u)
            values.append(u * 0.020457980851329924 - 23703.325309687512);
        else
            values.append(-1.0);
    }
    return values;
}
