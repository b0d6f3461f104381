/*
 * Feeds packets built by FakeHeadset to a decoder and checks the samples, loss counts and console
 * messages that come out. The decoder carries state from one addData call to the next: the last
 * counter and the packets of an unfinished frame. The order of calls within a test therefore
 * matters, and the tests that stream packets start from a fresh decoder. Where messages are
 * checked, a ConsoleCapture is made before the first packet goes in.
 */
#include <QTest>

#include <array>
#include <bit>
#include <cstring>

#include "devices/headset/ZumeloDataGrabber.h"
#include "support/ConsoleCapture.h"
#include "support/TestMain.h"
#include "support/ble/FakeHeadset.h"

using Rows = std::array<std::array<qint32, 8>, 3>;

// The headset's packet decoder: sample conversion, the 6x3 packets, default frames of
// four packets and 80-byte notifications, with their counter checks.
class TestHeadsetDecoder : public QObject
{
    Q_OBJECT

private:
    // Row r, value j carries the step 100 * (8r + j + 1), so every value is told apart.
    static Rows numberedRows()
    {
        // The values run from 100 at row 0, value 0 to 2400 at row 2, value 7, so a swapped row or
        // column shows up as a wrong number.
        Rows rows{};
        for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 8; ++j)
                rows[r][j] = 100 * (8 * r + j + 1);
        }
        return rows;
    }

    static QByteArray packet20(quint8 counter)
    {
        // The first quarter of an 80-byte frame is the packet that carries the given counter. Its
        // payload is the same for every counter, so tests built on it check sizes and counters,
        // not values.
        return FakeHeadset::defaultFrame(counter, numberedRows()).left(20);
    }

private slots:
    void scaleIsOneUlpBelowTheNominalStep()
    {
        // The bit pattern is compared because QCOMPARE on doubles is fuzzy and would also accept
        // the nominal value, 0x3F286A0000000000.
        QCOMPARE(std::bit_cast<quint64>(ZumeloDataGrabber::Scale), 0x3F2869FFFFFFFFFFull);
        QVERIFY(ZumeloDataGrabber::Scale < 800000.0 / 4294967296.0);
    }

    void convertsTwentyFourBitSamples_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<float>("microvolts");
        // 8388607 steps of 800000 / 2^24 are about 399999.9523; floats of this size lie 0.03125
        // apart, and the nearest is 399999.9375.
        QTest::newRow("largest") << QByteArray::fromHex("7FFFFF") << 399999.9375f;
        QTest::newRow("smallest") << QByteArray::fromHex("800000") << -400000.0f;
        QTest::newRow("one step") << QByteArray::fromHex("000001") << 0.0476837158203125f;
        QTest::newRow("minus one step") << QByteArray::fromHex("FFFFFF") << -0.0476837158203125f;
        QTest::newRow("zero") << QByteArray::fromHex("000000") << 0.0f;
        // Two bytes cannot hold a sample, so the result is 0 and not a value made from a partial
        // read.
        QTest::newRow("past the end") << QByteArray::fromHex("7FFF") << 0.0f;
    }

    void convertsTwentyFourBitSamples()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(float, microvolts);
        QCOMPARE(ZumeloDataGrabber::sampleAt(bytes, 0), microvolts);
    }

    void firstSixByThreePacketOnlyLearnsTheCounter()
    {
        // With no earlier counter there is nothing to measure a gap against. The result still has
        // one list per channel, so callers can index it.
        ZumeloDataGrabber decoder(6, ZumeloFrame6x3);
        const auto block = decoder.addData(FakeHeadset::packet6x3(6, {1, 2, 3, 4, 5, 6}));
        QCOMPARE(block.size(), 6);
        for (const QList<float>& channel : block)
            QVERIFY(channel.isEmpty());
    }

    void decodesSixByThreePacketsAndReportsGaps()
    {
        ConsoleCapture console;
        ZumeloDataGrabber decoder(6, ZumeloFrame6x3);
        decoder.setName("Zumelo-6G");
        decoder.addData(FakeHeadset::packet6x3(6, {}));
        int lost = 0;
        // Two packets joined in one call give two samples per channel, indexed as
        // block[channel][sample]: -20 is channel 1 of packet 7, and 6 is channel 5 of packet 8.
        auto block = decoder.addData(FakeHeadset::packet6x3(7, {10, -20, 30, -40, 50, -60})
                                         + FakeHeadset::packet6x3(8, {1, 2, 3, 4, 5, 6}),
                                     &lost);
        QCOMPARE(block.size(), 6);
        for (int k = 0; k < 6; ++k)
            QCOMPARE(block[k].size(), 2);
        QCOMPARE(block[1][0], float(FakeHeadset::microvolts(-20)));
        QCOMPARE(block[5][1], float(FakeHeadset::microvolts(6)));
        QCOMPARE(lost, 0);
        QCOMPARE(console.count("Lost packet"), 0);

        block = decoder.addData(FakeHeadset::packet6x3(9, {}) + FakeHeadset::packet6x3(11, {}),
                                &lost);
        // Samples are never invented for the missing packet; both arrived ones count.
        QCOMPARE(block[0].size(), 2);
        QCOMPARE(lost, 1);
        QCOMPARE(decoder.lostPackets(), 1);
        // The message gives the new counter (n) before the old one (o).
        QCOMPARE(console.messages(""), QStringList({"Lost packet [6 ch] Zumelo-6G n11 o9"}));

        // The counter wraps from 255 to 0 without a gap; a short tail is ignored.
        decoder.addData(FakeHeadset::packet6x3(255, {}));
        block = decoder.addData(FakeHeadset::packet6x3(0, {}) + QByteArray(7, '\x01'));
        QCOMPARE(block[0].size(), 1);
        // A gap adds one however many numbers it skips: 12 to 254 are missing here, yet the count
        // goes from 1 to 2.
        QCOMPARE(decoder.lostPackets(), 2); // 11 -> 255 was a gap
    }

    void distributesDefaultFrameRowsByChannelCount_data()
    {
        QTest::addColumn<int>("channels");
        // The row value (0..7) each channel takes, in order of appearance in a row.
        QTest::addColumn<QList<QList<int>>>("valuesPerChannel");
        // A single channel takes all eight values of a row as consecutive samples, 24 per frame;
        // with four or more channels a row gives each one sample.
        QTest::newRow("1") << 1 << QList<QList<int>>{{0, 1, 2, 3, 4, 5, 6, 7}};
        QTest::newRow("2") << 2 << QList<QList<int>>{{0, 2, 4, 6}, {1, 3, 5, 7}};
        QTest::newRow("4") << 4 << QList<QList<int>>{{0}, {3}, {4}, {7}};
        QTest::newRow("6") << 6 << QList<QList<int>>{{0}, {2}, {3}, {4}, {5}, {7}};
        QTest::newRow("8") << 8
                           << QList<QList<int>>{{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
        // A count without a layout still yields one list per channel, each empty.
        QTest::newRow("3 has no layout") << 3 << QList<QList<int>>{{}, {}, {}};
    }

    void distributesDefaultFrameRowsByChannelCount()
    {
        QFETCH(int, channels);
        QFETCH(QList<QList<int>>, valuesPerChannel);
        const Rows rows = numberedRows();
        QList<QList<float>> expected;
        // Samples follow row by row: with two channels, channel 0 expects steps 100, 300, 500, 700
        // from row 0, then 900 from row 1.
        for (const QList<int>& values : valuesPerChannel) {
            QList<float> channel;
            for (int r = 0; r < 3; ++r) {
                for (int j : values)
                    channel.append(float(FakeHeadset::microvolts(rows[r][j])));
            }
            expected.append(channel);
        }
        // Counter 4 is a multiple of 4, which a group of four packets must start with to be taken
        // as a frame.
        const QByteArray frame = FakeHeadset::defaultFrame(4, rows);

        ZumeloDataGrabber packets(channels, ZumeloFrameDefault);
        QList<QList<float>> block;
        for (int p = 0; p < 4; ++p) {
            // Checked before each packet goes in, so the first three must return nothing and the
            // samples come with the fourth.
            QVERIFY(block.isEmpty());
            block = packets.addData(frame.mid(20 * p, 20));
        }
        QCOMPARE(block, expected);

        // A second decoder keeps the two paths apart: the whole frame in one notification must
        // decode like its four quarters.
        ZumeloDataGrabber whole(channels, ZumeloFrameDefault);
        QCOMPARE(whole.addData(frame), expected);
    }

    void dropsMisalignedPacketsOneAtATime()
    {
        ConsoleCapture console;
        ZumeloDataGrabber decoder(8, ZumeloFrameDefault);
        decoder.setName("QV8");
        for (quint8 c : {5, 6, 7})
            QVERIFY(decoder.addData(packet20(c)).isEmpty());
        // The fourth packet completes the group 5, 6, 7, 8, which starts off a multiple of 4. Only
        // the oldest is dropped, so the decoder finds the frame boundary again within a few
        // packets.
        QVERIFY(decoder.addData(packet20(8)).isEmpty());
        QCOMPARE(console.messages(""), QStringList({"Lost packet [8] QV8 1:5 2:6 3:7 4:8"}));
        // 6, 7, 8, 9: 6 is no multiple of 4, dropped again; so is 7 with 10.
        QVERIFY(decoder.addData(packet20(9)).isEmpty());
        QCOMPARE(decoder.lostPackets(), 2);
        QVERIFY(decoder.addData(packet20(10)).isEmpty());
        QCOMPARE(decoder.lostPackets(), 3);
        // 8, 9, 10, 11 form a frame.
        const auto block = decoder.addData(packet20(11));
        QCOMPARE(block.size(), 8);
        QCOMPARE(block.first().size(), 3);
        QCOMPARE(console.count("Lost packet"), 3);
    }

    void reportsGapsBetweenEightyByteFrames_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("steady") << QList<int>{4, 8} << QStringList();
        // The bracketed number is the difference between the two counters, 16 - 4 = 12.
        QTest::newRow("three frames missing")
            << QList<int>{4, 16} << QStringList({"Packets (80 bytes) lost [12] H before:4 now:16"});
        // The previous number starts at 0, so a first frame of 248 is itself reported as a gap,
        // while the step from 252 to 0 is not.
        QTest::newRow("wrap") << QList<int>{248, 252, 0} << QStringList(
            {"Packets (80 bytes) lost [248] H before:0 now:248"});
        QTest::newRow("first frame zero") << QList<int>{0, 4} << QStringList();
        QTest::newRow("repeated number") << QList<int>{4, 4} << QStringList();
    }

    void reportsGapsBetweenEightyByteFrames()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QStringList, lines);
        ConsoleCapture console;
        ZumeloDataGrabber decoder(8, ZumeloFrameDefault);
        decoder.setName("H");
        for (int number : numbers) {
            const auto block = decoder.addData(FakeHeadset::defaultFrame(quint8(number),
                                                                         numberedRows()));
            // A gap is only reported; the frame that reveals it is still decoded in full.
            QCOMPARE(block.first().size(), 3);
        }
        QCOMPARE(console.messages(""), lines);
        // Gaps between 80-byte frames go to the console and leave this count alone.
        QCOMPARE(decoder.lostPackets(), 0);
    }

    void ignoresNotificationsOfOtherLengths()
    {
        ZumeloDataGrabber decoder(8, ZumeloFrameDefault);
        QVERIFY(decoder.addData(QByteArray(19, '\0')).isEmpty());
        // Forty bytes would be two whole packets, but a notification is not split into them.
        QVERIFY(decoder.addData(QByteArray(40, '\0')).isEmpty());
        QVERIFY(decoder.addData(QByteArray()).isEmpty());
    }

    void makesZeroBlocksForLostPackets()
    {
        ZumeloDataGrabber decoder(4, ZumeloFrameDefault);
        // The argument sets the length of each channel's run of zeros: 3 gives four channels of
        // three samples. Zero gives a list without channels.
        QCOMPARE(decoder.addLostPackets(3), QList<QList<float>>(4, QList<float>(3, 0.0f)));
        QVERIFY(decoder.addLostPackets(0).isEmpty());
    }
};

// The class is declared in a source file, so moc's output has to be included after it for the
// Q_OBJECT code to be built.
TARVEX_TEST_MAIN(TestHeadsetDecoder)
#include "tst_headsetdecoder.moc"
