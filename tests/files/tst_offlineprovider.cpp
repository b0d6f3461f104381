/*
 * Drives EDFDataProvider against generated EDF recordings and checks what it reads, what its
 * filtered copy holds and what saving does to the files on disk. The tests write a recording, let
 * a provider open it through the EDFReaderDepo singleton, and compare the results with samples
 * read straight from the recording, in the filter tests after an independent run of the same kind
 * of filters. applyFilters() puts its output in a file beside the recording, named with .temp.edf
 * appended, and saveChanges() needs that copy. The singleton outlives each test, so it is emptied
 * after every one.
 */
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/offline/EDFDataProvider.h"
#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/NotchFilter.h"
#include "support/EdfFixture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// Offline data providers: reads by samples and seconds, markers, the filtered copy made
// in one pass over the recording, and making that copy permanent without losing anything.
class TestOfflineProvider : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Gives each recording a new name, rec1.edf, rec2.edf and so on, so a temp copy or backup left
    // by one test cannot be found by the next.
    int fileNumber = 0;

    static constexpr int Rate = 250;
    // The writer stores 16-bit values over -2000..2000.
    static constexpr double Quantum = 4000.0 / 65535;

    // 10.5 s at 250 Hz in records of 0.5 s: two channels of slow wave, 10 Hz rhythm and
    // 50 Hz hum, the second with a motion-like range.
    static EdfFixtureSpec recordingSpec(double amplitude = 0.2)
    {
        // 21 records of 125 samples give 2625 samples per channel. The odd half second makes
        // rounding visible: the provider reports 10 s, while its filtered copy is 11 s long.
        EdfFixtureSpec spec;
        spec.records = 21;
        spec.recordDuration = "0.5";
        spec.patient = "P-7 F 02-AUG-1951 Rat_7";
        for (int c = 0; c < 2; ++c) {
            EdfFixtureSignal s;
            s.label = c == 0 ? "ECG" : "AccX";
            s.samplesPerRecord = Rate / 2;
            // A range of its own shows whether a copy keeps each channel's scale. One digital step
            // here is 32767 / 65535, about 0.5 mg.
            if (c == 1) {
                s.physMin = -16384;
                s.physMax = 16383;
                s.unit = "mg";
            }
            for (int i = 0; i < spec.records * s.samplesPerRecord; ++i) {
                const double t = double(i) / Rate;
                // The weights add up to 1, so the digital peak stays within 32767 * amplitude * (c
                // + 1), about 6553 and 13107 for the default 0.2. The phase c shifts only the slow
                // wave, which keeps the channels from being scaled copies of each other.
                const double shape = 0.5 * std::sin(2 * M_PI * 0.3 * t + c)
                                     + 0.3 * std::sin(2 * M_PI * 10 * t)
                                     + 0.2 * std::sin(2 * M_PI * 50 * t);
                s.digital.append(int(std::lround(shape * 32767 * amplitude * (c + 1))));
            }
            spec.channels.append(s);
        }
        spec.annotations = {{1.5, -1, "Start"}, {4.25, 0.5, "Stimulus A"}};
        return spec;
    }

    // Returns the path of the new file, or an empty string if writing failed.
    QString makeRecording(const EdfFixtureSpec& spec = recordingSpec())
    {
        const QString path = dir.filePath(QStringLiteral("rec%1.edf").arg(++fileNumber));
        if (!EdfFixture::write(path, spec))
            return QString();
        return path;
    }

    // The file layer opens a path once: while a provider holds it, the cache's reader serves.
    static QList<float> readerSamples(const QString& path, int channel)
    {
        // Declared outside the branch below because reader may point at it until the samples are
        // returned. It stays unopened when the cache already serves the path.
        EDFReader own(path);
        EDFReader* reader = EDFReaderDepo::Instance()->openedReader(path);
        if (!reader) {
            if (!own.open())
                return {};
            reader = &own;
        }
        return reader->getChannelDataFloat(unsigned(channel), 0, reader->lengthSamples());
    }

    // The channel as one continuous signal through the provider's chain.
    static QList<float> filteredReference(QList<float> samples, double highPass, double lowPass,
                                          double notch, double gain, double limit)
    {
        // A cut-off of 0 leaves its filter out. The others run as high-pass, low-pass, notch, each
        // over the whole list in a single Process() call, so a provider that restarted its filters
        // between blocks would differ from this.
        std::vector<std::unique_ptr<AbstractFilter>> chain;
        if (highPass > 0)
            chain.push_back(std::make_unique<ButterworthFilter>(
                AbstractFilter::HighPass, 4, float(Rate), float(highPass), float(highPass)));
        if (lowPass > 0)
            chain.push_back(std::make_unique<ButterworthFilter>(
                AbstractFilter::LowPass, 4, float(Rate), float(lowPass), float(lowPass)));
        if (notch > 0)
            chain.push_back(std::make_unique<NotchFilter>(float(Rate), float(notch), 1.0f));
        // Gain comes first and the clamp last: a value that gain pushes past the range can still
        // be brought back by a filter, and only what remains beyond the limit is cut.
        for (float& value : samples)
            value = float(double(value) * gain);
        for (const auto& filter : chain)
            filter->Process(samples.data(), int(samples.size()));
        for (float& value : samples)
            value = float(std::clamp(double(value), -limit, limit));
        return samples;
    }

    // Lists of different length give INFINITY, which fails the callers' comparison with a quantum,
    // so a shortened read cannot pass as a close match.
    static double largestDifference(const QList<float>& a, const QList<float>& b)
    {
        if (a.size() != b.size())
            return INFINITY;
        double largest = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::abs(double(a[i]) - double(b[i])));
        return largest;
    }

    // Finds files beside path whose name is the recording's own, a dot, some text and .bak. The
    // names come without their folder, so callers have to join it.
    static QStringList backups(const QString& path)
    {
        const QFileInfo info(path);
        return info.dir().entryList({info.fileName() + QStringLiteral(".*.bak")}, QDir::Files);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Runs after a failed test too. A key still registered would otherwise keep its file in the
    // cache for the next test.
    void cleanup() { EDFReaderDepo::Instance()->closeAll(); }

    // Without a recording, the getters called here must give empty or zero results, and filtering
    // and saving must return false.
    void missingFileGivesAnInvalidProvider()
    {
        EDFDataProvider provider(dir.filePath(QStringLiteral("missing.edf")));
        QVERIFY(!provider.isValid());
        QCOMPARE(provider.getChannelCount(), 0);
        QCOMPARE(provider.getSamplingRate(), 0.0f);
        QVERIFY(provider.getChannelNames().isEmpty());
        QVERIFY(provider.getChannelTypes().isEmpty());
        QVERIFY(provider.getMarkers().isEmpty());
        QVERIFY(provider.getSingleChannelDataSamples(0, 0, -1).isEmpty());
        QVERIFY(!provider.applyFilters(1, 0, 0, 1));
        QVERIFY(!provider.saveChanges(QString()));
        QVERIFY(EDFReaderDepo::Instance()->openedFiles().isEmpty());
    }

    void describesTheRecording()
    {
        const QString path = makeRecording();
        EDFDataProvider provider(path);
        QVERIFY(provider.isValid());
        QCOMPARE(provider.path(), path);
        QCOMPARE(provider.getSamplingRate(), 250.0f);
        QCOMPARE(provider.getDurationSamples(), 2625);
        // The duration in seconds is cut from 10.5 to whole seconds, while the sample count above
        // keeps the last 125 samples.
        QCOMPARE(provider.getDurationSeconds(), 10.0f);
        QCOMPARE(provider.getChannelCount(), 2);
        // The labels as stored, blank padding included.
        QCOMPARE(provider.getChannelNames(),
                 QStringList({QStringLiteral("ECG").leftJustified(16),
                              QStringLiteral("AccX").leftJustified(16)}));
        QCOMPARE(provider.getChannelTypes(), QStringList({"EEG", "EEG"}));
        QVERIFY(!provider.isFiltered());
    }

    // first and count name the expected slice of the channel. The end is exclusive and capped at
    // 2625 samples: 2600 to 9999 gives 25, and an end of -1 from 100 gives 2525. Seconds are
    // multiplied by the rate, so 1 to 2 means samples 250 to 499.
    void readsRangesBySamplesAndSeconds_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("end before start") << 100.0 << 50.0 << false << 0 << 0;
        QTest::newRow("to the end") << 100.0 << -1.0 << false << 100 << 2525;
        QTest::newRow("end past the recording") << 2600.0 << 9999.0 << false << 2600 << 25;
        QTest::newRow("start at the end") << 2625.0 << -1.0 << false << 0 << 0;
        QTest::newRow("seconds backwards") << 2.0 << 1.0 << true << 0 << 0;
        QTest::newRow("second one") << 1.0 << 2.0 << true << 250 << 250;
        // In seconds, 0 to 0 asks for everything and not for an empty range.
        QTest::newRow("whole channel") << 0.0 << 0.0 << true << 0 << 2625;
        // A negative start gives nothing; it is not moved to 0. Only the seconds form is tried, as
        // the test passes the sample start as unsigned.
        QTest::newRow("start before the recording") << -1.0 << 2.0 << true << 0 << 0;
    }

    void readsRangesBySamplesAndSeconds()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, seconds);
        QFETCH(int, first);
        QFETCH(int, count);
        const QString path = makeRecording();
        // Read before the provider exists, so the samples come from a reader that is gone again
        // when the provider opens the path.
        const QList<float> all = readerSamples(path, 1);
        EDFDataProvider provider(path);
        const QList<float> read =
            seconds ? provider.getSingleChannelDataSeconds(1, from, to)
                    : provider.getSingleChannelDataSamples(1, unsigned(from), int(to));
        QCOMPARE(read, all.mid(first, count));
        const QList<QList<float>> both =
            seconds ? provider.getDataSeconds(from, to)
                    : provider.getDataSamples(unsigned(from), int(to));
        // An empty range still gives a list for both channels, not an empty outer list.
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[1], read);
    }

    // Markers are a map from onset in seconds to text, so the two annotations at 1.5 s share one
    // entry. The later text wins and is stored without its surrounding blanks; durations are not
    // part of the result.
    void markersKeepTheLaterTextOfOneOnset()
    {
        EdfFixtureSpec spec = recordingSpec();
        spec.annotations = {{1.5, -1, "first"}, {1.5, -1, " second "}, {3.25, 1, "third"}};
        EDFDataProvider provider(makeRecording(spec));
        const QMap<double, QString> expected{{1.5, "second"}, {3.25, "third"}};
        QCOMPARE(provider.getMarkers(), expected);
    }

    // prefilterField is the text expected in the copy's header for both signals. It names the 50
    // Hz notch first although filteredReference() runs it last, so it should not be read as the
    // order of processing.
    void filteredCopyIsTheContinuouslyFilteredRecording_data()
    {
        QTest::addColumn<double>("highPass");
        QTest::addColumn<double>("lowPass");
        QTest::addColumn<double>("notch");
        QTest::addColumn<QByteArray>("prefilterField");
        QTest::newRow("high-pass") << 1.0 << 0.0 << 0.0 << QByteArray("HP2:1.0Hz");
        QTest::newRow("all three") << 0.5 << 30.0 << 50.0
                                   << QByteArray("BS2:50.0Hz HP2:0.5Hz LP2:30.0Hz");
    }

    void filteredCopyIsTheContinuouslyFilteredRecording()
    {
        QFETCH(double, highPass);
        QFETCH(double, lowPass);
        QFETCH(double, notch);
        QFETCH(QByteArray, prefilterField);
        const QString path = makeRecording();
        EDFDataProvider provider(path);
        QVERIFY(provider.applyFilters(highPass, lowPass, notch, 1));
        QVERIFY(provider.isFiltered());

        const QString copy = path + QStringLiteral(".temp.edf");
        QVERIFY(QFile::exists(copy));
        // openedReader() gives null for a path that is not open, so this check has to come before
        // the dereference below.
        QVERIFY(EDFReaderDepo::Instance()->openedReader(copy));
        EDFReader& copyReader = *EDFReaderDepo::Instance()->openedReader(copy);
        // 10.5 s rounded up to whole seconds; the last half second is filtered zeros.
        QCOMPARE(copyReader.lengthSamples(), 2750);
        for (int c = 0; c < 2; ++c)
            QCOMPARE(QByteArray(copyReader.edfHeader().signal_info[c].prefilter).trimmed(),
                     prefilterField);
        // Samples 2625 to 2749 are the padding. The filters still ring there after the signal
        // ends, so the values are compared with the reference and not with 0.
        QList<float> tail = copyReader.getChannelDataFloat(0, 2625, 125);

        for (int c = 0; c < 2; ++c) {
            // The cache now has a reader for the recording and one for the copy; the recording's
            // path gives the unfiltered samples. The reference is padded with the same 125 zeros
            // as the copy, so that the tail can be compared as well.
            QList<float> source = readerSamples(path, c);
            source.resize(2750, 0.0f);
            const double limit = c == 0 ? 2000 : 16384;
            QList<float> expected =
                filteredReference(source, highPass, lowPass, notch, 1, limit);
            if (c == 0)
                QVERIFY(largestDifference(tail, expected.mid(2625)) < Quantum);
            expected.resize(2625);
            // Reads span the recording, not the padding of the copy.
            const QList<float> read = provider.getSingleChannelDataSamples(unsigned(c), 0, -1);
            // One step of the channel's own 16-bit scale: 4000 / 65535, about 0.061, for the first
            // channel, and about 0.5 plus a slack of 1e-3 for the second.
            const double quantum = c == 0 ? Quantum : 32767.0 / 65535 + 1e-3;
            QVERIFY2(largestDifference(read, expected) < quantum,
                     qPrintable(QString::number(largestDifference(read, expected))));
        }
        // Everything but the samples still comes from the recording.
        QCOMPARE(provider.getDurationSamples(), 2625);
        QCOMPARE(provider.getPrefilters(),
                 EDFReaderDepo::Instance()->openedReader(path)->getFilters());
    }

    // With gain 2 and a range of -2000 to 2000, a source value of 600 has to come back as 1200 and
    // one of 1500 as 2000, not 3000.
    void gainDoublesAndClipsAtTheChannelRange()
    {
        const QString path = makeRecording(recordingSpec(0.9));
        EDFDataProvider provider(path);
        // All cut-offs are 0: a gain other than 1 is enough to make a copy.
        QVERIFY(provider.applyFilters(0, 0, 0, 2));
        const QList<float> source = readerSamples(path, 0);
        const QList<float> read = provider.getSingleChannelDataSamples(0, 0, -1);
        QCOMPARE(read.size(), source.size());
        bool clipped = false;
        for (qsizetype i = 0; i < source.size(); ++i) {
            const double expected = std::clamp(2.0 * double(source[i]), -2000.0, 2000.0);
            clipped = clipped || std::abs(2.0 * double(source[i])) > 2000;
            QVERIFY2(std::abs(double(read[i]) - expected) < Quantum, qPrintable(QString::number(i)));
        }
        // Guards the test itself: if no source sample went beyond 1000, the clamp would not act
        // and the loop would prove nothing about clipping.
        QVERIFY(clipped);
        // Gain is no filter: the copy names none.
        EDFReader* copy = EDFReaderDepo::Instance()->openedReader(path + QStringLiteral(".temp.edf"));
        QVERIFY(copy);
        QCOMPARE(QByteArray(copy->edfHeader().signal_info[0].prefilter).trimmed(), QByteArray("0"));
    }

    void unfilteringDropsTheCopy()
    {
        const QString path = makeRecording();
        EDFDataProvider provider(path);
        QVERIFY(provider.applyFilters(1, 0, 0, 1));
        QVERIFY(QFile::exists(path + ".temp.edf"));
        // No cut-offs and a gain of 1 ask for no change. That counts as success and removes the
        // copy, whereas a refused request returns false.
        QVERIFY(provider.applyFilters(0, 0, 0, 1));
        QVERIFY(!provider.isFiltered());
        QVERIFY(!QFile::exists(path + ".temp.edf"));
        QCOMPARE(provider.getSingleChannelDataSamples(0, 0, -1), readerSamples(path, 0));
        QVERIFY(!provider.saveChanges(QString()));
    }

    void refusesWhatItCannotFilter_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("rate below 1 Hz") << 0;
        QTest::newRow("signals of different rates") << 1;
        QTest::newRow("gain not a number") << 2;
    }

    // kind 0 makes 2 samples per record of 4 s, that is 0.5 Hz; kind 1 takes a fixture whose
    // signals differ in rate; kind 2 keeps the recording and passes NaN as gain. The file opens in
    // all three cases, so only the filtering is refused.
    void refusesWhatItCannotFilter()
    {
        QFETCH(int, kind);
        EdfFixtureSpec spec = recordingSpec();
        if (kind == 0) {
            spec.recordDuration = "4";
            for (EdfFixtureSignal& s : spec.channels)
                s.samplesPerRecord = 2;
        } else if (kind == 1) {
            spec = EdfFixture::standard(false);
        }
        const QString path = makeRecording(spec);
        EDFDataProvider provider(path);
        QVERIFY(provider.isValid());
        QVERIFY(!provider.applyFilters(1, 0, 0, kind == 2 ? std::nan("") : 1.0));
        // The provider still reports itself as filtered after a refusal although there is no copy,
        // so isFiltered() alone does not tell that filtered samples are being served.
        QVERIFY(provider.isFiltered());
        QVERIFY(!QFile::exists(path + ".temp.edf"));
        // Reads fall back to the recording.
        QCOMPARE(provider.getSingleChannelDataSamples(0, 0, -1), readerSamples(path, 0));
        QVERIFY(!provider.saveChanges(QString()));
    }

    // Called with a default QString(), saveChanges() writes over the recording: the old bytes
    // survive under a .bak name, the filtered copy takes their place, and the provider carries on
    // with the same path.
    void savingReplacesTheRecordingAndKeepsItsBackup()
    {
        const QString path = makeRecording();
        const QByteArray original = TestFiles::read(path);
        EDFReader before(path);
        QVERIFY(before.open());
        const PatientInfo patient = before.patientInfo();
        const QDateTime start = before.startDate();
        const QMap<qint64, QString> annotations = before.getAnnotations();
        QCOMPARE(annotations.size(), 2);
        // This reader has to let go of the path before the provider opens it. What is compared
        // later has been copied out above.
        before.close();
        EDFDataProvider provider(path);
        QVERIFY(provider.applyFilters(0, 40, 0, 1));
        // Taken while reads still come from the temp copy; these lists are the yardstick for the
        // saved file.
        const QList<float> filtered0 = provider.getSingleChannelDataSamples(0, 0, -1);
        const QList<float> filtered1 = provider.getSingleChannelDataSamples(1, 0, -1);

        QVERIFY(provider.saveChanges(QString()));
        QCOMPARE(provider.path(), path);
        QVERIFY(!provider.isFiltered());
        QVERIFY(provider.isValid());
        QVERIFY(!QFile::exists(path + ".temp.edf"));
        QCOMPARE(backups(path).size(), 1);
        QCOMPARE(provider.backupPath(), QFileInfo(path).dir().filePath(backups(path).first()));
        QCOMPARE(TestFiles::read(provider.backupPath()), original);

        // The provider serves the saved file, and the saved file is the filtered copy in
        // whole seconds.
        QCOMPARE(provider.getDurationSamples(), 2750);
        // The read stops at 2625 because the saved file is 125 samples longer than filtered0. The
        // comparison is exact, so saving may not round the samples a second time.
        QCOMPARE(provider.getSingleChannelDataSamples(0, 0, 2625), filtered0);
        EDFReader& saved = *EDFReaderDepo::Instance()->openedReader(path);
        QCOMPARE(saved.getChannelDataFloat(1, 0, 2625), filtered1);
        // Patient, start, ranges and annotations are those of the recording.
        QCOMPARE(saved.patientInfo().patientName, patient.patientName);
        // From the patient field: F is reported as 0, and 02-AUG-1951 gives the year 1951.
        QCOMPARE(saved.patientInfo().sex, 0);
        QCOMPARE(saved.patientInfo().birthYear, 1951);
        QCOMPARE(saved.startDate(), start);
        const edf_hdr_struct header = saved.edfHeader();
        QCOMPARE(header.signal_info[1].phys_min, -16384.0);
        QCOMPARE(header.signal_info[1].phys_max, 16383.0);
        QCOMPARE(QByteArray(header.signal_info[1].unit).trimmed(), QByteArray("mg"));
        QCOMPARE(saved.getAnnotations(), annotations);
        QCOMPARE(saved.getFilters().value("LP"), 40.0f);
    }

    // A different target replaces nothing, so there is no backup to report. The provider moves
    // over to the new file, which is then the one open in the cache.
    void savingToAnotherFileLeavesTheRecording()
    {
        const QString path = makeRecording();
        const QByteArray original = TestFiles::read(path);
        const QString target = dir.filePath(QStringLiteral("saved-elsewhere.edf"));
        EDFDataProvider provider(path);
        QVERIFY(provider.applyFilters(2, 0, 0, 1));
        QVERIFY(provider.saveChanges(target));
        QCOMPARE(provider.path(), target);
        QVERIFY(provider.backupPath().isEmpty());
        QCOMPARE(TestFiles::read(path), original);
        QVERIFY(backups(path).isEmpty());
        QVERIFY(EDFReaderDepo::Instance()->openedReader(target));
    }

    void failedSaveKeepsRecordingAndCopy()
    {
        const QString path = makeRecording();
        const QByteArray original = TestFiles::read(path);
        EDFDataProvider provider(path);
        QVERIFY(provider.applyFilters(2, 0, 0, 1));
        const QList<float> filtered = provider.getSingleChannelDataSamples(0, 0, -1);
        // The folder does not exist, so the save fails. It must do so before the recording is
        // touched or the temp copy is given up.
        QVERIFY(!provider.saveChanges(dir.filePath(QStringLiteral("no/such/folder/x.edf"))));
        QCOMPARE(TestFiles::read(path), original);
        QVERIFY(backups(path).isEmpty());
        QVERIFY(provider.isFiltered());
        QCOMPARE(provider.getSingleChannelDataSamples(0, 0, -1), filtered);
        // The copy is still there to be saved.
        QVERIFY(provider.saveChanges(QString()));
    }

    // While filtered, the provider has two cache entries, one for the recording and one for the
    // copy. Leaving the inner scope must release both and delete the temp file without an explicit
    // call.
    void destructionRemovesTheCopyAndItsKeys()
    {
        const QString path = makeRecording();
        {
            EDFDataProvider provider(path);
            QVERIFY(provider.applyFilters(1, 0, 0, 1));
            QCOMPARE(EDFReaderDepo::Instance()->openedFiles().size(), 2);
        }
        QVERIFY(!QFile::exists(path + ".temp.edf"));
        QVERIFY(EDFReaderDepo::Instance()->openedFiles().isEmpty());
    }
};

// The Q_OBJECT class is declared in a .cpp, so moc's output has to be included after it.
TARVEX_TEST_MAIN(TestOfflineProvider)
#include "tst_offlineprovider.moc"
