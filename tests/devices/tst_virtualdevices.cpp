/*
 * Tests a signal generator, an EDF file replay and the receiver that offers and connects both.
 * Timing tests give a device a clock they step by hand and call onDataTimer() themselves, so block
 * sizes follow from arithmetic and not from real time. Blocks are read back from the dataReady
 * signal, one list of floats per channel. The waveform tests skip the clock and pull samples
 * straight from nextBlock(), often in two calls, to show that the signal runs on across block
 * borders. The receiver tests go through its settings object, whose values are kept in an XML file
 * under the shared temporary folder.
 */
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

#include "core/language/LanguageContext.h"
#include "devices/virtual/EDFVirtualDevice.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "support/ConsoleCapture.h"
#include "support/EdfFixture.h"
#include "support/TestMain.h"
#include "widgets/properties/PropertyListControl.h"

// The signal generator, the EDF replay and the receiver that offers them.
class TestVirtualDevices : public QObject
{
    Q_OBJECT

private:
    // One folder serves all test methods, so each file needs its own name: recordings take a
    // number from fileNumber, and the receiver tests use separate subfolders to keep one test's
    // settings out of another's.
    QTemporaryDir dir;
    // Not reset between tests. A test may rely only on differences it adds itself, not on the
    // absolute value.
    qint64 clockMs = 1700000000000;
    int fileNumber = 0;

    // The lambda captures this and reads clockMs at each call, so changing the field moves the
    // time of a device already set up with it.
    std::function<qint64()> fakeClock()
    {
        return [this] { return clockMs; };
    }

    // One channel of 1000 samples at 250 Hz counting up from 0, stored negated as the
    // program stores its recordings.
    QString countingFile(int samples = 1000, int rate = 250)
    {
        // Integer division: 1000 samples at 250 Hz give 4 records of one second. A sample count
        // that is no multiple of the rate would leave samples that no record covers.
        EdfFixtureSpec spec;
        spec.records = samples / rate;
        for (const char* label : {"C3", "C4"}) {
            EdfFixtureSignal s;
            s.label = label;
            s.samplesPerRecord = rate;
            s.physMin = -32768;
            s.physMax = 32767;
            // C4 runs 5000 above C3 so that swapped channels show up: sample 3 is stored as -3 in
            // C3 and as -5003 in C4.
            for (int i = 0; i < samples; ++i)
                s.digital << -(i + (label[1] == '4' ? 5000 : 0));
            spec.channels << s;
        }
        const QString path = dir.filePath(QString("count%1.edf").arg(++fileNumber));
        // An empty path reports a failed write, which the callers notice when setPath() or a later
        // comparison fails.
        return EdfFixture::write(path, spec) ? path : QString();
    }

    // Joins one channel over all recorded blocks, which hides the block borders. A block without
    // channel c adds nothing, since value() returns an empty list for an index out of range.
    static QList<float> channel(const QSignalSpy& spy, int c)
    {
        QList<float> all;
        for (const QList<QVariant>& call : spy)
            all += call.first().value<QList<QList<float>>>().value(c);
        return all;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void deliversTheSamplesTheElapsedTimeHolds()
    {
        GeneratorVirtualDevice generator;
        generator.setClock(fakeClock());
        // In the order used here: sampling rate, signal frequency, frequency step from channel to
        // channel, amplitude, channel names and signal type. The last two numbers are the
        // amplitudes of the white noise and of the mains hum, as the noise test below shows.
        generator.setSettings(125, 10, 0, 250, {"O1"}, GeneratorVirtualDevice::Sine, 0, 0, 0);
        QSignalSpy blocks(&generator, &AbstractDevice::dataReady);
        // The first tick only fixes the moment from which time is counted, so it delivers no
        // block.
        generator.onDataTimer();
        QCOMPARE(blocks.count(), 0);
        QList<int> sizes;
        for (int t = 0; t < 8; ++t) {
            clockMs += 50;
            generator.onDataTimer();
            sizes << int(blocks.last().first().value<QList<QList<float>>>().first().size());
        }
        // At 125 Hz, 50 ms hold 6.25 samples. The running total 6.25, 12.5, 18.75, 25 is cut to 6,
        // 12, 18, 25, so every fourth block has 7 samples and the fraction is not lost. Rounding
        // each tick on its own would drop one sample in 25.
        QCOMPARE(sizes, QList<int>({6, 6, 6, 7, 6, 6, 6, 7}));

        // A restart does not deliver the pause as one block.
        generator.stop();
        clockMs += 60000;
        generator.start(0);
        generator.onDataTimer();
        clockMs += 50;
        generator.onDataTimer();
        QCOMPARE(blocks.last().first().value<QList<QList<float>>>().first().size(), 6);

        // What falls due after a start is delivered even when the first tick comes late,
        // as it does after the start of a record that held the GUI thread for a second.
        generator.stop();
        clockMs += 60000;
        generator.start(0);
        clockMs += 1000;
        generator.onDataTimer();
        QCOMPARE(blocks.last().first().value<QList<QList<float>>>().first().size(), 125);

        // A wall clock set back delivers nothing, and the timing goes on from there.
        const int count = int(blocks.count());
        // The tick at the earlier time has to move the reference back as well. The next 400 ms
        // then give 0.4 * 125 = 50 samples; with the old reference the device would stay silent
        // until the clock had caught up the whole 3 s.
        clockMs -= 3000;
        generator.onDataTimer();
        QCOMPARE(blocks.count(), count);
        clockMs += 400;
        generator.onDataTimer();
        QCOMPARE(blocks.last().first().value<QList<QList<float>>>().first().size(), 50);
    }

    void synthesisesTheSineFamily_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("Sine") << int(GeneratorVirtualDevice::Sine);
        QTest::newRow("DoubleSine") << int(GeneratorVirtualDevice::DoubleSine);
        QTest::newRow("ModulatedSine") << int(GeneratorVirtualDevice::ModulatedSine);
    }
    void synthesisesTheSineFamily()
    {
        QFETCH(int, type);
        GeneratorVirtualDevice generator;
        const QStringList names = {"O1", "T3", "Fp1", "Fp2", "T4", "O2"};
        generator.setSettings(125, 10, 1, 250, names, type, 2, 0, 0);
        // Uneven blocks of 7 and 30 samples put the border in the middle of a period. Joined, they
        // must match one unbroken cosine, so a phase restarted at the second call would fail from
        // sample 7 on.
        const QList<QList<float>> first = generator.nextBlock(7);
        const QList<QList<float>> second = generator.nextBlock(30);
        for (int k = 0; k < 6; ++k) {
            const QList<float> samples = first[k] + second[k];
            for (int i = 0; i < samples.size(); ++i) {
                // With t as the angle of a 1 Hz wave at sample i, channel k runs at 10 + k Hz, as
                // the step is 1. DoubleSine adds a wave of 2 + k Hz, while the envelope of
                // ModulatedSine stays at 2 Hz for all channels.
                const double t = 2 * M_PI / 125 * i;
                double v = std::cos((10 + k) * t);
                if (type == GeneratorVirtualDevice::DoubleSine)
                    v += std::cos((k + 2) * t);
                if (type == GeneratorVirtualDevice::ModulatedSine)
                    v *= std::fabs(std::cos(2 * t));
                QVERIFY2(qAbs(samples[i] - 250 * v) < 1e-3,
                         qPrintable(QString("channel %1 sample %2").arg(k).arg(i)));
            }
        }
    }

    void synthesisesSawAndMeander()
    {
        GeneratorVirtualDevice generator;
        generator.setSettings(125, 10, 0, 250, {"A", "B"}, GeneratorVirtualDevice::Meander, 2, 0,
                              0);
        // The expected level changes every 12 samples, 125 / 10 cut to a whole number: 0 for
        // samples 0 to 11, 250 for 12 to 23. The second call starts at sample 30, inside the third
        // stretch, so the position must be kept between calls.
        QList<float> meander = generator.nextBlock(30).first();
        meander += generator.nextBlock(20).first();
        for (int i = 0; i < 50; ++i)
            QCOMPARE(meander[i], (i / 12) % 2 ? 250.0f : 0.0f);

        generator.setSettings(125, 10, 0, 120, {"A"}, GeneratorVirtualDevice::Saw, 0, 0, 0);
        // The ramp rises by 120 / 12 = 10 per sample, from 0 to 110, then falls back to 0. Sample
        // 22 is step 10 of the second ramp, so the next settings arrive while a ramp is
        // unfinished.
        const QList<float> saw = generator.nextBlock(23).first();
        for (int i = 0; i < 23; ++i)
            QCOMPARE(saw[i], float(120.0 * (i % 12) / 12));

        // A zero frequency gives the shortest period instead of a division by zero; the
        // counter left beyond it starts the new period afresh.
        generator.setSettings(125, 0, 0, 100, {"A"}, GeneratorVirtualDevice::Saw, 0, 0, 0);
        // A period of 2 samples gives the steps 0 and 100 / 2 = 50.
        QCOMPARE(generator.nextBlock(4).first(), QList<float>({0, 50, 0, 50}));
    }

    void repeatsTheRandomSequenceAndIgnoresNoiseForIt()
    {
        GeneratorVirtualDevice a;
        GeneratorVirtualDevice b;
        // Only the last two arguments differ between a and b. Equal blocks show that the sequence
        // is the same for each new generator; noise or hum of 500 would also break the limit of 80
        // checked below.
        a.setSettings(100, 10, 0, 80, {"X", "Y"}, GeneratorVirtualDevice::Random, 0, 500, 500);
        b.setSettings(100, 10, 0, 80, {"X", "Y"}, GeneratorVirtualDevice::Random, 0, 0, 0);
        const QList<QList<float>> first = a.nextBlock(200);
        QCOMPARE(first, b.nextBlock(200));
        for (const QList<float>& channel : first) {
            for (float v : channel)
                QVERIFY(v >= -80 && v < 80);
        }
        // Both channels draw from one repeatable sequence, yet must not be copies of each other.
        QVERIFY(first[0] != first[1]);
    }

    void addsNoiseAndMainsToTheOtherTypes()
    {
        GeneratorVirtualDevice generator;
        // At 1000 Hz the 10 Hz meander holds its first level, 0, for 100 samples. The 40 samples
        // read here therefore contain nothing but the hum: 50 Hz with amplitude 30, which is 20
        // samples per period, in the same phase on both channels.
        generator.setSettings(1000, 10, 0, 1, {"A", "B"}, GeneratorVirtualDevice::Meander, 0, 0,
                              30);
        const QList<QList<float>> block = generator.nextBlock(40);
        for (int i = 0; i < 40; ++i)
            QVERIFY(qAbs(block[1][i] - float(30 * std::cos(100 * M_PI * i / 1000))) < 1e-4);
        QCOMPARE(block[0], block[1]);
        const float next = generator.nextBlock(1)[0][0];
        QVERIFY(qAbs(next - float(30 * std::cos(100 * M_PI * 40 / 1000))) < 1e-4);

        // Noise of 5 lies on a meander that switches between 0 and 1, so values range from -5 to
        // 6. A maximum above 5 can only come from noise added to the upper level, and 500 samples
        // cover two such stretches.
        generator.setSettings(1000, 10, 0, 1, {"A"}, GeneratorVirtualDevice::Meander, 0, 5, 0);
        const QList<float> noisy = generator.nextBlock(500).first();
        float low = 0, high = 0;
        for (float v : noisy) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        QVERIFY(low >= -5 && low < -4);
        QVERIFY(high <= 6 && high > 5);
    }

    void swingsEcgBeatIntervalsOverSixtyBeats()
    {
        GeneratorVirtualDevice generator;
        generator.setSettings(125, 10, 0, 1000, {"ECG"}, GeneratorVirtualDevice::ECG, 0, 0, 0);
        generator.setHeartRate(60);
        generator.setHeartRateVariability(1.1);
        // Seventy seconds at 60 beats per minute leave a margin over the 60 peaks needed below, as
        // the variability only shortens beats.
        const QList<float> ecg = generator.nextBlock(125 * 70).first();
        QList<int> peaks;
        for (int i = 1; i + 1 < ecg.size(); ++i) {
            // A peak lies above half the amplitude. Comparing with >= on the left and > on the
            // right counts a flat top once, at its last sample.
            if (ecg[i] > 500 && ecg[i] >= ecg[i - 1] && ecg[i] > ecg[i + 1])
                peaks << i;
        }
        // Must come before the loop, which reads up to peaks[59].
        QVERIFY(peaks.size() >= 60);
        int shortest = INT_MAX, longest = 0;
        for (int p = 1; p < 60; ++p) {
            shortest = std::min(shortest, peaks[p] - peaks[p - 1]);
            longest = std::max(longest, peaks[p] - peaks[p - 1]);
        }
        // The longest interval is the set rate itself: 60 beats per minute at 125 Hz is 125
        // samples. The shortest is that divided by the variability, 125 / 1.1 = 113.6, and the
        // limits allow for rounding to whole samples.
        QCOMPARE(longest, 125);
        QVERIFY2(shortest >= 113 && shortest <= 115, qPrintable(QString::number(shortest)));
        // The R peak reaches the amplitude.
        float top = 0;
        for (float v : ecg)
            top = std::max(top, v);
        QVERIFY(qAbs(top - 1000) < 60);
    }

    void announcesANewChannelLayoutBeforeItsFirstBlock()
    {
        GeneratorVirtualDevice generator;
        generator.setClock(fakeClock());
        generator.setSettings(100, 10, 0, 10, {"A", "B"}, GeneratorVirtualDevice::Sine, 0, 0, 0);
        QStringList events;
        // Both handlers write to one list, so the order of the two signals can be compared.
        // channelCount() is read inside the handler and must already give the new count when the
        // change is announced.
        connect(&generator, &AbstractDevice::channelsChanged, this,
                [&] { events << QString("changed:%1").arg(generator.channelCount()); });
        connect(&generator, &AbstractDevice::dataReady, this,
                [&](QList<QList<float>> block) {
                    events << QString("block:%1").arg(block.size());
                });
        generator.onDataTimer();
        clockMs += 50;
        generator.onDataTimer();
        // Going from 10 to 12 keeps the names and the sampling rate, so no announcement is
        // expected; only the third name in the next call causes one.
        generator.setSettings(100, 12, 0, 10, {"A", "B"}, GeneratorVirtualDevice::Sine, 0, 0, 0);
        generator.setSettings(100, 12, 0, 10, {"A", "B", "C"}, GeneratorVirtualDevice::Sine, 0,
                              0, 0);
        // The clock has not moved since the last block, so this tick adds no event. The 50 ms that
        // follow give the first block of three channels.
        generator.onDataTimer();
        clockMs += 50;
        generator.onDataTimer();
        // Announced although the names stay the same: receivers of the signal must not take it to
        // mean a new set of channels only.
        generator.setFrequency(200);
        QCOMPARE(events, QStringList({"block:2", "changed:3", "block:3", "changed:3"}));
    }

    // While the generator records, a new channel layout or rate waits for the record's
    // end (its file cannot take another shape), and the console says so once; a change
    // that keeps the shape costs no samples.
    void aRecordingGeneratorKeepsItsShapeUntilTheRecordEnds()
    {
        GeneratorVirtualDevice generator;
        generator.setClock(fakeClock());
        generator.setSettings(100, 10, 0, 10, {"A", "B"}, GeneratorVirtualDevice::Sine, 0, 0, 0);
        QSignalSpy changed(&generator, &AbstractDevice::channelsChanged);
        QSignalSpy blocks(&generator, &AbstractDevice::dataReady);
        generator.onDataTimer();
        generator.informRecordStarted("x.edf");
        ConsoleCapture console;
        // Three changes but two messages: the first call asks for a new layout, the second for a
        // new rate, and the third only changes the amplitude of a shape that already waits.
        generator.setSettings(100, 10, 0, 10, {"A", "B", "C"}, GeneratorVirtualDevice::Sine, 0,
                              0, 0);
        generator.setSettings(200, 10, 0, 20, {"A", "B", "C"}, GeneratorVirtualDevice::Sine, 0,
                              0, 0);
        generator.setSettings(200, 10, 0, 30, {"A", "B", "C"}, GeneratorVirtualDevice::Sine, 0,
                              0, 0);
        QCOMPARE(console.count("apply once the record has ended"), 2);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(generator.channelNames(), QStringList({"A", "B"}));
        QCOMPARE(generator.samplingRate(), 100.0f);
        QCOMPARE(generator.waitingChannelNames(), QStringList({"A", "B", "C"}));
        // The amplitude changed at once, and the tick after the changes holds its 50 ms.
        QCOMPARE(generator.amplitude(), 30.0);
        clockMs += 50;
        generator.onDataTimer();
        QCOMPARE(blocks.count(), 1);
        const auto block = blocks.last().first().value<QList<QList<float>>>();
        QCOMPARE(block.size(), 2);
        // 50 ms at the old 100 Hz are 5 samples, in the old two channels. If the refused changes
        // had restarted the timing, this tick would have delivered nothing.
        QCOMPARE(block.first().size(), 5);

        generator.informRecordFinished();
        // The waiting names and rate take effect together, with a single announcement.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(generator.channelNames(), QStringList({"A", "B", "C"}));
        QCOMPARE(generator.samplingRate(), 200.0f);
        QVERIFY(generator.waitingChannelNames().isEmpty());

        // Back to the old shape before the end: nothing waits, nothing changes.
        generator.informRecordStarted("y.edf");
        generator.setSettings(100, 10, 0, 10, {"A"}, GeneratorVirtualDevice::Sine, 0, 0, 0);
        // Asking for the shape being recorded cancels the waiting one, so the end of this record
        // leaves the count at 1.
        generator.setSettings(200, 10, 0, 10, {"A", "B", "C"}, GeneratorVirtualDevice::Sine, 0,
                              0, 0);
        generator.informRecordFinished();
        QCOMPARE(changed.count(), 1);
    }

    void replaysAFileInRealTimeAndLoops()
    {
        const QString path = countingFile();
        EDFVirtualDevice replay;
        replay.setClock(fakeClock());
        QSignalSpy changed(&replay, &AbstractDevice::channelsChanged);
        // Opening the file is enough to announce its channels and reach CONNECTED; start() is not
        // needed.
        QVERIFY(replay.setPath(path));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(replay.channelNames(), QStringList({"C3", "C4"}));
        QCOMPARE(replay.samplingRate(), 250.0f);
        QCOMPARE(replay.name(), QString("EDFVirtualDevice"));
        QCOMPARE(replay.connectionState(), AbstractDevice::CONNECTED);
        QSignalSpy blocks(&replay, &AbstractDevice::dataReady);
        replay.onDataTimer();
        QList<int> sizes;
        // One tick more than the file holds: 100 ticks of 10 samples use up its 1000, and the
        // 101st must bring samples 0 to 9 again. The values count upwards because the replay
        // undoes the stored negation.
        while (sizes.size() < 101) {
            clockMs += 40;
            replay.onDataTimer();
            sizes << int(blocks.last().first().value<QList<QList<float>>>().first().size());
        }
        // Ten samples per 40 ms; the file of 4 s loops after 100 ticks.
        QCOMPARE(channel(blocks, 0).mid(0, 1000).first(), 0.0f);
        const QList<float> all = channel(blocks, 0);
        QCOMPARE(all.size(), 1010);
        for (int i = 0; i < 1010; ++i)
            QCOMPARE(all[i], float(i % 1000));
        QCOMPARE(channel(blocks, 1).at(3), 5003.0f);

        // Ticks that do not divide the file: the last block before the loop is shorter.
        const QString odd = countingFile(1000, 250);
        EDFVirtualDevice slow;
        slow.setClock(fakeClock());
        QVERIFY(slow.setPath(odd));
        QSignalSpy slowBlocks(&slow, &AbstractDevice::dataReady);
        slow.onDataTimer();
        for (int t = 0; t < 10; ++t) {
            // 440 ms at 250 Hz are 110 samples. Nine blocks make 990, so the tenth holds the last
            // 10. Only the first ten blocks are compared; whether the same tick also starts the
            // next pass is left open.
            clockMs += 440;
            slow.onDataTimer();
        }
        QList<int> lengths;
        for (const QList<QVariant>& call : slowBlocks)
            lengths << int(call.first().value<QList<QList<float>>>().first().size());
        QCOMPARE(lengths.mid(0, 10), QList<int>({110, 110, 110, 110, 110, 110, 110, 110, 110, 10}));
    }

    // A file of another writer holds its signals in volts, millivolts or nanovolts, each
    // spelled its own way; the chain gets microvolts from every one. The second channel
    // stays in microvolts, so the conversion is per signal. A dimension that is no voltage
    // is replayed as it stands, and the console says so.
    void replaysEachSignalInMicrovoltsWhateverItsUnit_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<double>("microvolts");
        // The factor turns the unit into microvolts, and 0 marks a unit that is no voltage. Case
        // does not matter, so "MV" counts as millivolts, while "kV" is not recognised.
        const QList<std::pair<QByteArray, double>> units{
            {"uV", 1},       {"UV", 1},       {"uv", 1},         {"mcV", 1},
            {"microV", 1},   {"mV", 1e3},     {"MV", 1e3},       {"mv", 1e3},
            {"mVolt", 1e3},  {"V", 1e6},      {"v", 1e6},        {"Volts", 1e6},
            {"nV", 1e-3},    {"mmHg", 0},     {"", 0},           {"kV", 0},
            {"degC", 0}};
        for (const auto& [unit, factor] : units) {
            QTest::addRow("\"%s\"", unit.constData()) << unit << factor;
            // An empty unit has nothing to pad, so it gets a single row.
            if (!unit.isEmpty())
                QTest::addRow("\" %s \" padded", unit.constData())
                    << QByteArray(" " + unit) << factor;
        }
    }
    void replaysEachSignalInMicrovoltsWhateverItsUnit()
    {
        QFETCH(QByteArray, unit);
        QFETCH(double, microvolts);
        // Both channels store the same numbers over -2000..2000 uV, each in its own unit
        // (the tested one over -2000..2000 of itself where it is no voltage).
        EdfFixtureSpec spec;
        spec.records = 2;
        for (const bool tested : {true, false}) {
            EdfFixtureSignal s;
            s.label = tested ? "ECG" : "C4";
            s.unit = tested ? unit : QByteArray("uV");
            s.samplesPerRecord = 250;
            // The range is scaled so that each unit describes the same voltages: ±0.002 for V, ±2
            // for mV, ±2000000 for nV. The test for a positive factor also prevents a division by
            // 0.
            const double range = tested && microvolts > 0 ? 2000 / microvolts : 2000;
            s.physMin = -range;
            s.physMax = range;
            // The steps of 37 wrap at 4001, scattering the stored numbers over -2000 to 2000
            // without repeating within the 500 samples. A shifted or reordered sample is therefore
            // noticed.
            for (int i = 0; i < 500; ++i)
                s.digital << -(i * 37 % 4001 - 2000);
            spec.channels << s;
        }
        const QString path = dir.filePath(QString("unit%1.edf").arg(++fileNumber));
        QVERIFY(EdfFixture::write(path, spec));

        ConsoleCapture console;
        EDFVirtualDevice replay;
        replay.setClock(fakeClock());
        QVERIFY(replay.setPath(path));
        QSignalSpy blocks(&replay, &AbstractDevice::dataReady);
        replay.onDataTimer();
        // 50 ticks of 40 ms are 2 s, exactly the file's two records, so the replay does not loop
        // and 500 samples arrive.
        for (int t = 0; t < 50; ++t) {
            clockMs += 40;
            replay.onDataTimer();
        }
        const QList<float> converted = channel(blocks, 0);
        const QList<float> plain = channel(blocks, 1);
        QCOMPARE(converted.size(), 500);
        for (int i = 0; i < 500; ++i) {
            // Stored negated, read back negated again.
            const double stored = -(i * 37 % 4001 - 2000);
            // The usual EDF scaling from -32768..32767 to -2000..2000, with the sign turned back.
            // For i = 0 the stored 2000 becomes -2000 + 34768 * 4000 / 65535 = 122.1, so -122.1 is
            // expected.
            QCOMPARE(plain[i], float(-(-2000 + (stored + 32768) * 4000 / 65535)));
            QCOMPARE(converted[i], plain[i]);
        }
        // One message for the whole file: C4 is in microvolts and gives no cause for one. The
        // message quotes the unit without its padding.
        QCOMPARE(console.count("no unit of voltage"), microvolts > 0 ? 0 : 1);
        if (microvolts <= 0)
            QVERIFY(console.messages().join('\n').contains(
                QString("ECG \"%1\"").arg(QString::fromLatin1(unit.trimmed()))));
    }

    void replaysAFileAViewerHoldsOpen()
    {
        const QString path = countingFile();
        EDFReader* viewer = EDFReaderDepo::Instance()->reader(path, "prompt");
        QVERIFY(viewer->open());
        EDFVirtualDevice replay;
        QVERIFY(replay.setPath(path));
        QCOMPARE(replay.lengthSamples(), 1000);
        // The viewer's reader is still open for the viewer.
        QCOMPARE(EDFReaderDepo::Instance()->openedReader(path), viewer);
        EDFReaderDepo::Instance()->close(path, "prompt");

        EDFVirtualDevice missing;
        // Has to be registered before the call that logs the message; the test also fails if the
        // message does not appear.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error opening file"));
        QVERIFY(!missing.setPath(dir.filePath("none.edf")));
        // The replay object still exists here, so the empty list shows that it holds no reader in
        // the shared depot, and that the failed open left none behind.
        QVERIFY(EDFReaderDepo::Instance()->openedFiles().isEmpty());
    }

    void offersTheGeneratorAndTheFile()
    {
        const QString path = countingFile();
        GeneratorReceiver receiver(nullptr, dir.filePath("offers/GeneratorSettings.xml"));
        QCOMPARE(receiver.receiverType(), QString("Virtual"));
        QCOMPARE(receiver.capacity(), 10);
        receiver.settings()->setEDFPath(path);
        QSignalSpy found(&receiver, &AbstractReceiver::deviceFound);
        receiver.startSearch(false);
        QCOMPARE(found.count(), 2);
        const auto file = found[0].first().value<AbstractDeviceInfo>();
        const QString base = QFileInfo(path).completeBaseName();
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments. 2 and 250 are the channel count and rate read from the file.
        QCOMPARE(file, (AbstractDeviceInfo{base, "edf", "File", 0, 2, 250, {}}));
        const auto generator = found[1].first().value<AbstractDeviceInfo>();
        QCOMPARE(generator, (AbstractDeviceInfo{"GeneratorDevice", "GeneratorDevice",
                                                "GeneratorDevice", 0, 6, 1000, {}}));
        // A search only describes devices: none is created, and the file read for its description
        // is closed again.
        QVERIFY(receiver.devices().isEmpty());
        QVERIFY(EDFReaderDepo::Instance()->openedFiles().isEmpty());

        // Blank names are dropped, which leaves the generator without channels, so only the file
        // is offered.
        receiver.settings()->setGeneratorChannelNames(" , ");
        found.clear();
        receiver.startSearch(false);
        QCOMPARE(found.count(), 1);
    }

    void connectsListedDevicesAndFollowsSettings()
    {
        const QString path = countingFile();
        auto receiver = std::make_unique<GeneratorReceiver>(
            nullptr, dir.filePath("connect/GeneratorSettings.xml"));
        receiver->settings()->setEDFPath(path);
        const QString base = QFileInfo(path).completeBaseName();
        QSignalSpy added(receiver.get(), &AbstractReceiver::deviceAdded);
        // The "[v1]" suffix does not stop the entry from matching the file's device. The file is
        // added first although the list names the generator first.
        receiver->setAutoConnectableDevices({"GeneratorDevice", base + "[v1]"}, true);
        QCOMPARE(added.count(), 2);
        QCOMPARE(added[0].first().toString(), base);
        QCOMPARE(added[1].first().toString(), QString("GeneratorDevice"));

        // QPointer turns null when its object is destroyed, which lets the checks below see when
        // each device goes.
        QPointer<AbstractDevice> replay = receiver->findDevice(base);
        QPointer<AbstractDevice> generator = receiver->findDevice("GeneratorDevice");
        QVERIFY(replay && generator);
        QCOMPARE(replay->channelCount(), 2);
        QCOMPARE(generator->channelCount(), 6);
        QCOMPARE(replay->deviceType(), QString("EDFVirtualDevice"));
        QCOMPARE(replay->deviceVersion(), QString("1"));
        QCOMPARE(generator->deviceType(), QString("GeneratorDevice"));
        QCOMPARE(generator->deviceVersion(), QString("1"));
        QSignalSpy changed(generator.data(), &AbstractDevice::channelsChanged);
        receiver->settings()->setGeneratorChannelNames("ECG");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(generator->channelNames(), QStringList({"ECG"}));
        receiver->settings()->setGeneratorSamplingRate(250);
        QCOMPARE(generator->samplingRate(), 250.0f);

        // Removing a device stops it and deletes it later; the settings let go of it.
        receiver->removeDevice(generator);
        QVERIFY(generator);
        // Deferred deletions wait for an event loop, and none runs inside this test, so they are
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!generator);
        // The generator is gone by now; a settings object that still passed changes on to it would
        // reach a destroyed device.
        receiver->settings()->setGeneratorChannelNames("O1");
        // Whatever the receiver still holds goes with it.
        receiver.reset();
        QVERIFY(!replay);
    }

    void keepsItsSettingsInTheirFile()
    {
        const QString path = dir.filePath("settings/GeneratorSettings.xml");
        {
            GeneratorReceiver receiver(nullptr, path);
            receiver.settings()->setSignalType(GeneratorVirtualDevice::ECG);
            receiver.settings()->setGeneratorECGbpm(5000);
            receiver.settings()->setGeneratorSamplingRate(1);
        }
        GeneratorReceiver again(nullptr, path);
        QCOMPARE(again.settings()->getSignalType(), GeneratorVirtualDevice::ECG);
        // Values out of range are limited, not refused: 5000 beats per minute comes back as 800,
        // and a rate of 1 as 10.
        QCOMPARE(again.settings()->getGeneratorECGbpm(), 800.0);
        QCOMPARE(again.settings()->getGeneratorSamplingRate(), 10);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The type is stored by name, so the file does not depend on the order of the enum.
        QVERIFY(file.readAll().contains("<SignalType>ECG</SignalType>"));

        // The dialog belongs to the caller. Declared after the receiver, it is destroyed before
        // the settings it shows.
        std::unique_ptr<QDialog> dialog(again.settingsDialog());
        QVERIFY(dialog->findChild<PropertyListControl*>());
        QVERIFY(!again.icon().isNull());
    }

    void settingsDialogSpeaksTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        // Labels that must be among those shown; the dialog may have others.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("title");
        QTest::newRow("ru") << "ru-RU"
                            << QStringList({"Тип сигнала", "Амплитуда белого шума",
                                            "ЭКГ: частота сердечных сокращений"})
                            << QString::fromUtf8("Виртуальные");
        QTest::newRow("en") << "en-US"
                            << QStringList({"Signal type", "White noise amplitude",
                                            "ECG: heart rate"})
                            << "Virtual";
    }
    void settingsDialogSpeaksTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, shown);
        QFETCH(QString, title);
        // Set before the receiver and its dialog are built, so this covers opening in a language,
        // not switching while the dialog is open.
        QCOMPARE(LanguageContext::setLanguage(language), language);
        GeneratorReceiver receiver(nullptr, dir.filePath("dialog/GeneratorSettings.xml"));
        // The panel's caption speaks the language; the kind saved in settings does not.
        QCOMPARE(receiver.title(), title);
        QCOMPARE(receiver.receiverType(), QString("Virtual"));
        std::unique_ptr<QDialog> dialog(receiver.settingsDialog());
        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        for (const QString& text : shown)
            QVERIFY2(labels.contains(text), qPrintable(labels.join(" | ")));
        // No row shows the name the setting has in the file.
        for (const QString& name : receiver.settings()->getPropertiesNames())
            QVERIFY2(!labels.contains(name), qPrintable(name));
    }
};

// The moc file has to be included after this because the Q_OBJECT class is declared in a source
// file and not in a header.
TARVEX_TEST_MAIN(TestVirtualDevices)
#include "tst_virtualdevices.moc"
