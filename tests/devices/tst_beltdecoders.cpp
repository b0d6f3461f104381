/*
 * Feeds OrvaneDecoders with packets built by PacketWriter and compares the results with values
 * tracked while the packet was written. The writer side keeps raw integers for each channel,
 * adding deltas as it goes, and only the expected values are scaled with the decoder's own
 * resolution constants. Blocks are lists of channels, each a list of samples. Frames that are too
 * short must give the usual number of channels with no samples in them. Calibration is tested both
 * alone and by running its gains through the EEG decoder.
 */
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

#include "devices/belt/OrvaneCatalog.h"
#include "devices/belt/OrvaneDecoders.h"
#include "support/BeltPacketWriter.h"
#include "support/TestMain.h"

using Block = QList<QList<float>>;

namespace {

// An EEG frame whose first sample is absolute and whose further samples are 8-bit
// deltas, with the raw values it carries.
QByteArray deltaFrame(int channels, QList<QList<int>>& raw)
{
    const int samples = channels <= 16 ? 4 : 3;
    PacketWriter w;
    raw = QList<QList<int>>(channels);
    for (int c = 0; c < channels; ++c) {
        // Runs from -8000 for channel 0 through 0 for channel 8 to 12000 for channel 20, so both
        // signs occur and no two channels are alike.
        const int value = 1000 * (c + 1) - 9000;
        w.int24(value);
        raw[c].append(value);
    }
    for (int s = 1; s < samples; ++s) {
        // The mask has two bits per channel: 16 channels fill 32 bits, while 21 need 42 and so
        // take the 64-bit form. Zero means 8-bit deltas throughout.
        if (channels <= 16)
            w.uint32(0);
        else
            w.uint64(0);
        for (int c = 0; c < channels; ++c) {
            // Grows with the sample number, so swapped samples show. The extremes are -24 and 24,
            // well inside a signed byte.
            const int delta = (c - 8) * s;
            w.int8(delta);
            raw[c].append(raw[c].last() + delta);
        }
    }
    return w.bytes;
}

// Scales first and rounds to float last. Whole blocks are compared exactly, so expected values
// must round at the same points as the decoder.
float eeg(int raw)
{
    return float(raw * OrvaneDecoders::EEGResolution);
}

// The wire channels but the references, each referred to the first reference.
Block referred(const QList<QList<int>>& raw, int first, int second)
{
    Block block;
    for (int c = 0; c < raw.size(); ++c) {
        if (c == first || c == second)
            continue;
        QList<float> channel;
        // Each operand is rounded to float before the subtraction; subtracting the integers first
        // could differ in the last bit.
        for (int i = 0; i < raw[c].size(); ++i)
            channel.append(eeg(raw[c][i]) - eeg(raw[first][i]));
        block.append(channel);
    }
    return block;
}

} // namespace

// The belt decoders against hand-built packets: EEG frames with their mask codes and
// references, one-channel, envelope and motion frames, calibration and impedance.
class TestBeltDecoders : public QObject
{
    Q_OBJECT

private slots:
    // Values are big-endian and signed, so 7FFFFF is 2^23 - 1 and 800000 is -2^23. A position that
    // does not leave three whole bytes reads as 0, which cannot be told from a real zero.
    void readsTwentyFourBitValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("value");
        QTest::newRow("largest") << QByteArray::fromHex("7FFFFF") << 0 << 8388607;
        QTest::newRow("smallest") << QByteArray::fromHex("800000") << 0 << -8388608;
        // The leading 00 is skipped by position 1; reading from 0 would give 65535.
        QTest::newRow("minus one") << QByteArray::fromHex("00FFFFFF") << 1 << -1;
        QTest::newRow("negative position") << QByteArray::fromHex("010203") << -1 << 0;
        QTest::newRow("past the end") << QByteArray::fromHex("010203") << 1 << 0;
    }

    void readsTwentyFourBitValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, position);
        QFETCH(int, value);
        QCOMPARE(OrvaneDecoders::read3BytesToInt(data, position), value);
    }

    void decodesSixteenChannelFramesReferredToTheLastChannel()
    {
        QList<QList<int>> raw;
        const QByteArray frame = deltaFrame(16, raw);
        // 16 absolute values of 3 bytes make 48, and three samples of a 4-byte mask and 16 deltas
        // add 60, so 108 in all.
        QCOMPARE(frame.size(), 48 + 3 * (4 + 16));
        const Block bluetooth = OrvaneDecoders::ParseData(frame, 16, 15, 15, {}, {});
        // The reference would be zero after subtraction and is dropped, leaving 15 channels.
        QCOMPARE(bluetooth.size(), 15);
        QCOMPARE(bluetooth.first().size(), 4);
        QCOMPARE(bluetooth, referred(raw, 15, 15));
        // The dongle passes no second reference and gets the same channels.
        QCOMPARE(OrvaneDecoders::ParseData(frame, 16, 15, -1, {}, {}), bluetooth);
    }

    // Each channel has two mask bits, channel 0 the lowest: 0 is an 8-bit delta, 1 a 16-bit delta,
    // 2 a 24-bit absolute value and 3 a zero that still takes up 4 bytes.
    void decodesEveryMaskCode()
    {
        PacketWriter w;
        w.int24(5000).int24(-6000).int24(7000);
        // Sample 1: channel 0 a 16-bit delta, 1 an absolute value, 2 a zero.
        w.uint32(1 | (2 << 2) | (3 << 4)).int16(-300).int24(-70000).skip(4);
        // Sample 2: 8-bit deltas.
        w.uint32(0).int8(5).int8(5).int8(5);
        // Sample 3: a zero, a 16-bit delta, an absolute value.
        w.uint32(3 | (1 << 2) | (2 << 4)).skip(4).int16(1000).int24(123456);
        // References of -1 mean none: nothing is subtracted and all three channels come out.
        const Block block = OrvaneDecoders::ParseData(w.bytes, 3, -1, -1, {}, {});
        // A zero also resets the running value: channel 2 goes 7000, 0, then 5 from a delta of 5,
        // not 7005.
        const Block expected = {
            {eeg(5000), eeg(4700), eeg(4705), eeg(0)},
            {eeg(-6000), eeg(-70000), eeg(-69995), eeg(-68995)},
            {eeg(7000), eeg(0), eeg(5), eeg(123456)},
        };
        QCOMPARE(block, expected);
    }

    void refersTwentyOneChannelBeltsToA1AndDropsBothReferences_data()
    {
        QTest::addColumn<QStringList>("wire");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("Daltri") << OrvaneCatalog::OV_ChanNames21 << OrvaneCatalog::OV_ChanNames21Opt;
        QTest::newRow("Mini") << OrvaneCatalog::OV_ChanNames21Mini
                              << OrvaneCatalog::OV_ChanNames21MiniOpt;
    }

    void refersTwentyOneChannelBeltsToA1AndDropsBothReferences()
    {
        QFETCH(QStringList, wire);
        QFETCH(QStringList, named);
        QList<QList<int>> raw;
        const QByteArray frame = deltaFrame(21, raw);
        // 21 values of 3 bytes make 63, and two samples of an 8-byte mask and 21 deltas add 58, so
        // 121.
        QCOMPARE(frame.size(), 63 + 2 * (8 + 21));
        // The positions come from the wire list because they differ between the layouts, and in
        // Mini A2 comes before A1.
        const int a1 = int(wire.indexOf("A1"));
        const int a2 = int(wire.indexOf("A2"));
        const Block block = OrvaneDecoders::ParseData(frame, 21, a1, a2, {}, {});
        QCOMPARE(block.size(), named.size());
        QCOMPARE(block.first().size(), 3);
        QCOMPARE(block, referred(raw, a1, a2));
        // Channel k of the result is the named channel k.
        const int fp1 = int(wire.indexOf("Fp1"));
        // Ties a name to a position on both sides: the wire index picks the raw values, the named
        // index picks the output.
        QCOMPARE(block[named.indexOf("Fp1")][0], eeg(raw[fp1][0]) - eeg(raw[a1][0]));
    }

    // Such a belt sends two channels on the wire and yields one, the first minus the second.
    void subtractsTheTwoChannelsOfASingleChannelBelt()
    {
        QList<QList<int>> raw;
        const QByteArray frame = deltaFrame(2, raw);
        Block expected(1);
        for (int i = 0; i < 4; ++i)
            expected[0].append(eeg(raw[0][i]) - eeg(raw[1][i]));
        QCOMPARE(OrvaneDecoders::ParseData16to1(frame), expected);
        // The belt's own call names channel 15 as reference, which two channels lack.
        QCOMPARE(OrvaneDecoders::ParseData(frame, 1, 15, 15, {}, {}), expected);
    }

    void appliesGainsAndOffsets()
    {
        QList<QList<int>> raw;
        const QByteArray frame = deltaFrame(3, raw);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The lists may be shorter than the channel count. Channel 0 has both a gain and an
        // offset, channel 1 a NaN gain that counts as 1, and channel 2 neither, so it stays plain.
        const Block block = OrvaneDecoders::ParseData(frame, 3, -1, -1, {2.0, nan}, {100.0});
        for (int i = 0; i < 4; ++i) {
            // The offset is in raw units and comes off before scaling: the first value, -8000,
            // becomes -8100 and then doubles to -16200 steps.
            QCOMPARE(block[0][i], float((raw[0][i] - 100.0) * OrvaneDecoders::EEGResolution * 2.0));
            QCOMPARE(block[1][i], eeg(raw[1][i]));
            QCOMPARE(block[2][i], eeg(raw[2][i]));
        }
    }

    void refusesFramesShorterThanTheirLayout_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("outputs");
        QTest::newRow("16 channels, last delta missing") << 16 << 1 << 15;
        // Of 121 bytes 96 remain: 63 for the first sample, 29 for the second, and 4 of the 8 mask
        // bytes of the third.
        QTest::newRow("21 channels, 64-bit mask cut") << 21 << 21 + 4 << 19;
        QTest::newRow("21 channels, first sample only") << 21 << 2 * (8 + 21) << 19;
        // Two channels make 2 * 3 + 3 * (4 + 2) = 24 bytes, so cutting 24 leaves an empty frame.
        QTest::newRow("single channel, empty") << 1 << 24 << 1;
    }

    void refusesFramesShorterThanTheirLayout()
    {
        QFETCH(int, channels);
        QFETCH(int, cut);
        QFETCH(int, outputs);
        QList<QList<int>> raw;
        const int wire = channels == 1 ? 2 : channels;
        QByteArray frame = deltaFrame(wire, raw);
        frame.chop(cut);
        const int first = channels == 21 ? 16 : 15;
        const int second = channels == 21 ? 17 : 15;
        // Complete samples ahead of the cut are given up too; the result has all its output
        // channels, each empty.
        QCOMPARE(OrvaneDecoders::ParseData(frame, channels, first, second, {}, {}),
                 Block(outputs));
    }

    // The frame is a 16-bit counter, a 32-bit mask with one bit per sample, then 32 values of two
    // bytes where the bit is set and one byte of delta where it is not.
    void decodesOneChannelFrames()
    {
        PacketWriter w;
        w.int16(0x1234);
        // Samples 0, 10 and 20 are absolute; 10 carries the device's "no value".
        w.uint32((1u << 0) | (1u << 10) | (1u << 20));
        QList<int> raw;
        for (int i = 0; i < 32; ++i) {
            if (i == 0) {
                w.int16(-1000);
                raw.append(-1000);
            } else if (i == 10) {
                // 32767 is read as 0 and not as a large amplitude, and the deltas that follow
                // start from that 0.
                w.int16(32767);
                raw.append(0);
            } else if (i == 20) {
                w.int16(2500);
                raw.append(2500);
            } else {
                w.int8(i % 2 ? 3 : -1);
                raw.append(raw.last() + (i % 2 ? 3 : -1));
            }
        }
        // 6 bytes of header, one byte for each of 32 samples, and one more for each of the three
        // absolute ones: 41.
        QCOMPARE(w.bytes.size(), 6 + 32 + 3);
        QCOMPARE(raw[11], 3); // the delta after "no value" builds on 0
        unsigned short counter = 0;
        const Block ecg = OrvaneDecoders::ParseECGData(w.bytes, &counter);
        QCOMPARE(counter, quint16(0x1234));
        // ECG and EMG frames share one layout and differ only in the resolution applied.
        const Block emg = OrvaneDecoders::ParseEMGData(w.bytes);
        QCOMPARE(ecg.size(), 1);
        QCOMPARE(ecg[0].size(), 32);
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(ecg[0][i], float(raw[i] * OrvaneDecoders::EcgResolution));
            QCOMPARE(emg[0][i], float(raw[i] * OrvaneDecoders::EMGResolution));
        }
        QCOMPARE(OrvaneDecoders::ParseECGData(w.bytes.left(w.bytes.size() - 1)), Block(1));
        // Even with deltas alone a frame needs 6 + 32 = 38 bytes, so 30 are refused.
        QCOMPARE(OrvaneDecoders::ParseECGData(QByteArray(30, '\0')), Block(1));
    }

    void decodesEnvelopeFramesWithoutNegativeValues()
    {
        PacketWriter w;
        w.int16(7);
        // Each sample has its own flag byte. The clamp to 0 touches only the output: the running
        // value stays -3, so the next delta of 10 gives 7 and not 10.
        w.int8(1).int16(-3);  // absolute -3: no negative envelope
        w.int8(0).int8(10);   // delta: 7
        w.int8(1).int16(400);
        for (int i = 0; i < 5; ++i)
            w.int8(2).int8(-1); // any flag but 1 is a delta
        const Block block = OrvaneDecoders::ParseEEMGData(w.bytes);
        const QList<int> raw = {-3, 7, 400, 399, 398, 397, 396, 395};
        QCOMPARE(block.size(), 1);
        QCOMPARE(block[0].size(), 8);
        QCOMPARE(block[0][0], 0.0f);
        for (int i = 1; i < 8; ++i)
            QCOMPARE(block[0][i], float(raw[i] * OrvaneDecoders::EMGResolution));
        QCOMPARE(OrvaneDecoders::ParseEEMGData(w.bytes.left(w.bytes.size() - 1)), Block(1));
    }

    void decodesEnvelopeAndMotionFrames_data()
    {
        QTest::addColumn<bool>("gyroscope");
        QTest::newRow("accelerometer") << false;
        QTest::newRow("accelerometer and gyroscope") << true;
    }

    void decodesEnvelopeAndMotionFrames()
    {
        QFETCH(bool, gyroscope);
        // Channel 0 is the envelope, 1 to 3 are the accelerometer and 4 to 6, when present, the
        // gyroscope.
        const int channels = gyroscope ? 7 : 4;
        PacketWriter w;
        w.int16(1);
        QList<QList<int>> raw(channels);
        for (int s = 0; s < 8; ++s) {
            // Absolute values on even samples, deltas on odd ones.
            const bool absolute = s % 2 == 0;
            // One mask byte precedes each sample, here with all bits set for absolute values or
            // none for deltas.
            w.int8(absolute ? 0xFF : 0);
            for (int c = 0; c < channels; ++c) {
                // Channel 0 carries -200 in every sample, as its delta is 0, so its expected
                // envelope is 0 throughout.
                const int value = absolute ? (c - 2) * 100 : raw[c].last() + c;
                absolute ? w.int16(value) : w.int8(c);
                raw[c].append(value);
            }
        }
        const double acc = 2.0;
        const double gyro = 1.0;
        // The two factors scale the motion channels only; the envelope uses the EMG resolution.
        const Block block = OrvaneDecoders::ParseEEMG_XYZData(w.bytes, nullptr, gyroscope, acc, gyro);
        QCOMPARE(block.size(), channels);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < 8; ++i) {
                const int v = raw[c][i];
                const float expected =
                    c == 0   ? float(std::max(0.0, v * OrvaneDecoders::EMGResolution))
                    : c <= 3 ? float(v * acc * OrvaneDecoders::AccResolution)
                             : float(v * gyro * OrvaneDecoders::GyroResolution);
                QCOMPARE(block[c][i], expected);
            }
        }
        // The separate form must give the same numbers, split after channel 0.
        const auto [envelope, motion] =
            OrvaneDecoders::ParseEEMG_XYZData_Separate(w.bytes, nullptr, gyroscope, acc, gyro);
        QCOMPARE(envelope, Block({block[0]}));
        QCOMPARE(motion, block.mid(1));
        QCOMPARE(OrvaneDecoders::ParseEEMG_XYZData(w.bytes.left(10), nullptr, gyroscope, acc, gyro),
                 Block(channels));
    }

    void decodesMotionFrames_data()
    {
        QTest::addColumn<bool>("gyroscope");
        QTest::addColumn<int>("firstBit");
        QTest::newRow("ECG sensor accelerometer") << false << 0;
        QTest::newRow("EMG sensor accelerometer") << false << 1;
        QTest::newRow("EMG sensor with gyroscope") << true << 1;
    }

    // Motion channels take consecutive mask bits starting at firstBit. A set bit means a 16-bit
    // value, a clear one an 8-bit delta.
    void decodesMotionFrames()
    {
        QFETCH(bool, gyroscope);
        QFETCH(int, firstBit);
        const int channels = gyroscope ? 6 : 3;
        PacketWriter w;
        w.int16(9);
        QList<QList<int>> raw(channels);
        for (int s = 0; s < 8; ++s) {
            const bool absolute = s == 0;
            // Bits below firstBit belong to other channels and must be ignored.
            w.int8(absolute ? (0x3F << firstBit) | ((1 << firstBit) - 1) : ((1 << firstBit) - 1));
            for (int c = 0; c < channels; ++c) {
                const int value = absolute ? 1000 + c : raw[c].last() - 2;
                absolute ? w.int16(value) : w.int8(-2);
                raw[c].append(value);
            }
        }
        const Block block = OrvaneDecoders::ParseXYZData(w.bytes, nullptr, gyroscope, firstBit, 4.0, 1.0);
        QCOMPARE(block.size(), channels);
        for (int c = 0; c < channels; ++c) {
            // Only the first three channels use the accelerometer factor of 4; the gyroscope
            // factor is 1 here.
            const double scale = c < 3 ? 4.0 * OrvaneDecoders::AccResolution
                                       : OrvaneDecoders::GyroResolution;
            for (int i = 0; i < 8; ++i)
                QCOMPARE(block[c][i], float(raw[c][i] * scale));
        }
        // 20 bytes end inside the samples in both layouts, so every channel comes back empty.
        QCOMPARE(OrvaneDecoders::ParseXYZData(w.bytes.left(20), nullptr, gyroscope, firstBit, 1, 1),
                 Block(channels));
    }

    void repeatsALastMotionValueOfZero()
    {
        PacketWriter w;
        w.int16(0);
        // 0x3F makes all six channels absolute. Gyroscope Z starts at 8 and six deltas of 1 bring
        // it to 14 at sample 6.
        w.int8(0x3F).int16(1).int16(2).int16(3).int16(4).int16(5).int16(8);
        for (int s = 1; s < 7; ++s)
            w.int8(0).int8(0).int8(0).int8(0).int8(0).int8(0).int8(1);
        // The last gyroscope Z value comes to exactly 0.
        w.int8(0x20).int8(0).int8(0).int8(0).int8(0).int8(0).int16(0);
        const Block block = OrvaneDecoders::ParseXYZData(w.bytes, nullptr, true, 0, 1.0, 1.0);
        const QList<float>& z = block[5];
        QCOMPARE(z[6], float(14 * OrvaneDecoders::GyroResolution));
        QCOMPARE(z[7], z[6]);
    }

    void derivesGainsFromTheCalibrationBlock_data()
    {
        QTest::addColumn<int>("namedChannels");
        QTest::addColumn<int>("n");
        QTest::newRow("16-channel belt") << 15 << 16;
        QTest::newRow("21-channel belt") << 19 << 21;
    }

    // The block holds 4 bytes, a float reference, n 16-bit zeros and n 24-bit readings. The
    // argument is the count of named channels, from which the wire count follows: 15 means 16, and
    // 19 means 21.
    void derivesGainsFromTheCalibrationBlock()
    {
        QFETCH(int, namedChannels);
        QFETCH(int, n);
        PacketWriter w;
        w.uint32(0).float32(0.5f);
        for (int i = 0; i < n; ++i)
            w.int16(i - 5);
        for (int i = 0; i < n; ++i)
            w.int24(i == 3 ? (i - 5) * 4 : 100000 + 10 * i); // channel 3 reads its zero
        QByteArray block = w.bytes;
        // The useful part is 8 + 5 * n bytes, 88 or 113; the padding must be ignored.
        block.append(QByteArray(256 - block.size(), '\0'));

        OrvaneCalibration calibration;
        QVERIFY(OrvaneDecoders::ParseCalibration(block, namedChannels, calibration));
        QCOMPARE(calibration.reference, 0.5);
        QCOMPARE(calibration.gains.size(), n);
        for (int i = 0; i < n; ++i) {
            // Zeros are stored in units of four raw steps. For channel 0 the offset is -20, so the
            // reading of 100000 is 100020 above it and the gain comes to about 280.
            const double offset = (i - 5) * 4.0;
            QCOMPARE(calibration.offsets[i], offset);
            // Channel 3 stores -2, an offset of -8, and also reads -8. The difference of 0 would
            // be a divisor, so its gain stays 1 and its index is listed as refused.
            if (i == 3) // a reading at its zero gives no gain
                QCOMPARE(calibration.gains[i], 1.0);
            else
                QCOMPARE(calibration.gains[i],
                         0.5 / 1.7881394498431353e-08 / (100000 + 10 * i - offset));
        }

        QCOMPARE(calibration.refusedGains, QList<int>{3});

        OrvaneCalibration kept;
        kept.gains = {7.0};
        // One byte short of the useful part is refused, and the caller's earlier calibration must
        // survive untouched.
        QVERIFY(!OrvaneDecoders::ParseCalibration(w.bytes.left(8 + 5 * n - 1), namedChannels, kept));
        QCOMPARE(kept.gains, QList<double>({7.0}));
    }

    // A gain is the reference divided by the unit and the reading, so each reference is built as
    // unit * gain * reading. The magnitude is what counts: -2 is kept while -1e6 is refused.
    void keepsGainOneWhereTheBlockGivesNoPlausibleGain_data()
    {
        QTest::addColumn<float>("reference");
        QTest::addColumn<int>("reading");
        QTest::addColumn<bool>("kept");
        const float unit = float(1.7881394498431353e-08);
        QTest::newRow("infinite reference") << std::numeric_limits<float>::infinity() << 1000
                                            << false;
        QTest::newRow("NaN reference") << std::numeric_limits<float>::quiet_NaN() << 1000
                                       << false;
        QTest::newRow("damaged block, 1.7e46") << 3e38f << 1 << false;
        QTest::newRow("gain 1e-5") << unit << 100000 << false;
        QTest::newRow("gain 5000") << unit * 5000.0f * 10 << 10 << false;
        QTest::newRow("gain -1e6") << -unit * 1e6f << 1 << false;
        QTest::newRow("gain 90") << unit * 90.0f * 1000 << 1000 << true;
        QTest::newRow("gain 0.02") << unit * 0.02f * 100000 << 100000 << true;
        QTest::newRow("gain -2") << -unit * 2.0f * 4000 << 4000 << true;
    }

    void keepsGainOneWhereTheBlockGivesNoPlausibleGain()
    {
        QFETCH(float, reference);
        QFETCH(int, reading);
        QFETCH(bool, kept);
        PacketWriter w;
        w.uint32(0).float32(reference);
        for (int i = 0; i < 16; ++i)
            w.int16(0);
        // All zeros are 0, so the offsets are 0 and a reading is its own divisor. Channel 0 reads
        // 1000000 to get a different gain from the rest.
        for (int i = 0; i < 16; ++i)
            w.int24(i == 0 ? 1000000 : reading);
        OrvaneCalibration calibration;
        QVERIFY(OrvaneDecoders::ParseCalibration(w.bytes, 15, calibration));
        const double expected = double(reference) / 1.7881394498431353e-08 / reading;
        for (int i = 1; i < 16; ++i)
            QCOMPARE(calibration.gains[i], kept ? expected : 1.0);
        QList<int> refused;
        // Starts at 16 for a kept row, which leaves the list empty.
        for (int i = kept ? 16 : 1; i < 16; ++i)
            refused << i;
        // Channel 0 reads 1e6: refused along with the others only when its gain is too.
        const double first = double(reference) / 1.7881394498431353e-08 / 1000000;
        // In the row for gain 5000 channel 0 gets 50000 / 1000000 = 0.05 and is accepted while the
        // others are refused. The negated form also catches NaN, which fails both comparisons.
        if (!(std::abs(first) >= OrvaneDecoders::MinPlausibleGain
              && std::abs(first) <= OrvaneDecoders::MaxPlausibleGain))
            refused.prepend(0);
        QCOMPARE(calibration.refusedGains, refused);

        // Samples decoded with the gains stay finite.
        QList<QList<int>> raw;
        // A gain of 1.7e46 would overflow a float to infinity, and subtracting the reference could
        // turn that into NaN in every channel.
        const Block block = OrvaneDecoders::ParseData(deltaFrame(16, raw), 16, 15, 15,
                                                      calibration.gains, calibration.offsets);
        QCOMPARE(block.size(), 15);
        for (const QList<float>& channel : block)
            for (float v : channel)
                QVERIFY(std::isfinite(v));
    }

    void readsImpedances_data()
    {
        QTest::addColumn<int>("wire");
        QTest::addColumn<int>("named");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("read");
        // Four bytes per wire channel, and the length must match exactly: 64 passes, 63 and 65
        // give an empty list.
        QTest::newRow("16-channel belt") << 16 << 15 << 64 << true;
        QTest::newRow("one byte short") << 16 << 15 << 63 << false;
        QTest::newRow("one byte long") << 16 << 15 << 65 << false;
        QTest::newRow("21-channel belt") << 21 << 19 << 84 << true;
    }

    void readsImpedances()
    {
        QFETCH(int, wire);
        QFETCH(int, named);
        QFETCH(int, size);
        QFETCH(bool, read);
        QList<quint32> raw;
        PacketWriter w;
        for (int i = 0; i < wire; ++i) {
            // Channel 1 carries the value that stands for no reading and channel 2 the one just
            // below it, which must still be converted as a number.
            const quint32 u = i == 1 ? 4294967000u : i == 2 ? 4294966999u : 1200000u + 1000u * i;
            raw.append(u);
            w.uint32(u);
        }
        QByteArray block = w.bytes;
        block.resize(size);
        const QList<double> values = OrvaneDecoders::ParseImpedance(block, wire, named);
        if (!read) {
            QVERIFY(values.isEmpty());
            return;
        }
        // The list covers the wire channels, references included, not just the named ones.
        QCOMPARE(values.size(), wire);
        for (int i = 0; i < wire; ++i) {
            // The 21-channel belt passes raw values through, even 4294967000. The 16-channel belt
            // maps that to -1 and the others linearly: 1200000 gives about 846.25.
            if (named >= 19)
                QCOMPARE(values[i], double(raw[i]));
            else if (i == 1)
                QCOMPARE(values[i], -1.0);
            else
                QCOMPARE(values[i], raw[i] * 0.020457980851329924 - 23703.325309687512);
        }
    }
};

TARVEX_TEST_MAIN(TestBeltDecoders)
#include "tst_beltdecoders.moc"
