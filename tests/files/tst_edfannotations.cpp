#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfHandleLayer.h"
#include "support/EdfFixture.h"
#include "support/MneReader.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <algorithm>
#include <memory>

// Marks as a live record takes them, from a few a second to a flood, and annotations as other
// writers lay them out. What a user relies on: every mark the writer said it took is in the
// recording (its file or the annotation file beside it) exactly once, whole and at its time,
// for this program's reader and for MNE; the file ends with the record that holds its last
// sample, however many marks came; and every annotation of a list reads apart from the next
// as the list's separators say, whoever wrote it.
namespace {

using Marks = QList<QPair<qint64, QString>>;

// A text of `bytes` UTF-8 bytes that names its mark, so a mark out of place shows.
QString markText(int id, int bytes, bool multiByte)
{
    QString text = QStringLiteral("m%1-").arg(id);
    const QChar fill = multiByte ? QChar(0x0436) : QLatin1Char('x');
    while (text.toUtf8().size() + (multiByte ? 2 : 1) <= bytes)
        text += fill;
    while (text.toUtf8().size() < bytes)
        text += QLatin1Char('y');
    return text;
}

// Every annotation our reader gives for the recording (its file and its annotation file).
Marks readMarks(const QString& path, qint64* records = nullptr)
{
    EDFReader reader(path);
    if (!reader.open())
        return {{-1, QStringLiteral("cannot open %1").arg(path)}};
    if (records)
        *records = reader.edfHeader().records_in_file;
    QList<EdfAnnotation> list;
    reader.getAnnotationList(list);
    Marks marks;
    for (const EdfAnnotation& a : std::as_const(list))
        marks.append({a.onset / 10000, a.text});
    std::sort(marks.begin(), marks.end());
    return marks;
}

Marks mneMarks(const MneRecording& mne)
{
    Marks marks;
    for (const auto& [onset, text] : mne.annotations)
        marks.append({qRound64(onset * 1000), text});
    std::sort(marks.begin(), marks.end());
    return marks;
}

// One row of the mark-rate table: marks of `bytes` bytes, `perSecond` a second, sent while
// the file takes blocks of 10 ms; the sample clock is the test's, so no row waits.
struct MarkRate
{
    int perSecond = 2;
    int bytes = 16;
    bool multiByte = false;
    int seconds = 12;
};

constexpr int Rate = 200;
constexpr int StepSamples = Rate / 100;
// Samples past the last whole second, so the last record is filled up by the close.
constexpr int ExtraSamples = 37;

struct MarkRateResult
{
    QString path;
    Marks taken;
    // Taken before the first record was complete (nowhere in the file to go yet).
    int beforeFirstRecord = 0;
    qint64 aside = 0;
    qint64 samples = 0;
    QString refused;
};

MarkRateResult writeMarkRate(const QString& path, const MarkRate& row)
{
    MarkRateResult result;
    result.path = path;
    EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
    const QList<QList<float>> step{QList<float>(StepSamples, 1.0f)};
    const qint64 total = qint64(row.seconds) * Rate + ExtraSamples;
    int offered = 0;
    for (qint64 sent = 0; sent < total; sent += StepSamples) {
        writer.writeData(sent + StepSamples <= total
                             ? step
                             : QList<QList<float>>{QList<float>(total - sent, 1.0f)});
        result.samples = std::min(total, sent + StepSamples);
        if (result.samples * row.perSecond / Rate < offered)
            continue;
        const QString text = markText(offered++, row.bytes, row.multiByte);
        const qint64 onset = writer.sampleClockMs();
        if (!writer.addMark(text, -1)) {
            result.refused = writer.markError();
            continue;
        }
        result.taken.append({onset, text});
        if (result.samples < Rate)
            ++result.beforeFirstRecord;
    }
    result.aside = writer.annotationsAside();
    writer.close(true);
    std::sort(result.taken.begin(), result.taken.end());
    return result;
}

QList<std::pair<QByteArray, MarkRate>> markRateRows()
{
    QList<std::pair<QByteArray, MarkRate>> rows;
    for (const int perSecond : {2, 5, 10, 30, 100}) {
        for (const int bytes : {16, 60, 100, 200, 400}) {
            MarkRate row;
            row.perSecond = perSecond;
            row.bytes = bytes;
            rows.append({QByteArray::number(perSecond) + "/s of " + QByteArray::number(bytes)
                             + " bytes",
                         row});
        }
    }
    MarkRate cyrillic;
    cyrillic.perSecond = 10;
    cyrillic.bytes = 60;
    cyrillic.multiByte = true;
    rows.append({"10/s of 60 bytes, two-byte letters", cyrillic});
    MarkRate longest;
    longest.perSecond = 5;
    longest.bytes = EDFH_WRITE_ANNOTATION_LIMIT;
    rows.append({"5/s of the longest text", longest});
    return rows;
}

// Bytes in use of one annotation signal of record r of a file the writer made with one
// channel at Rate: up to the end of its last TAL.
QList<int> slotUse(const QByteArray& file, qint64 records)
{
    const int ns = file.mid(252, 4).trimmed().toInt();
    const int headerBytes = (ns + 1) * 256;
    const int annotationSignals = ns - 1;
    const int recordBytes = Rate * 2 + annotationSignals * EDFH_ANNOTATION_BYTES;
    QList<int> use;
    for (qint64 r = 0; r < records; ++r) {
        for (int k = 0; k < annotationSignals; ++k) {
            const QByteArray slot = file.mid(headerBytes + r * recordBytes + Rate * 2
                                                 + k * EDFH_ANNOTATION_BYTES,
                                             EDFH_ANNOTATION_BYTES);
            use.append(int(slot.lastIndexOf(QByteArrayLiteral("\x14\x00"))) + 2);
        }
    }
    return use;
}

} // namespace

Q_DECLARE_METATYPE(MarkRate)

class TestEdfAnnotations : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The files of the late marks and what they must hold, for MNE to read in one run.
    QList<QPair<QString, Marks>> lateMarks;

    QString pathOf(QByteArray tag) const
    {
        return dir.filePath(QString::fromLatin1(tag.replace(' ', '_').replace('/', '-')
                                                    .replace(',', '_')) + ".edf");
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The writer takes every mark of the table, whatever its rate and length; the file ends
    // with the record of its last sample, every mark is in the recording once at its time,
    // and the annotation file holds only what the records had no room for: marks that fit go
    // into the records, and where some went beside them the records are full.
    void everyMarkTakenIsInTheRecording_data()
    {
        QTest::addColumn<MarkRate>("row");
        for (const auto& [name, row] : markRateRows())
            QTest::newRow(name.constData()) << row;
    }
    void everyMarkTakenIsInTheRecording()
    {
        QFETCH(MarkRate, row);
        const MarkRateResult r = writeMarkRate(pathOf(QTest::currentDataTag()), row);
        QVERIFY2(r.refused.isEmpty(), qPrintable(r.refused));

        qint64 records = 0;
        QCOMPARE(readMarks(r.path, &records), r.taken);
        // The file ends where its samples end: not one record more, whatever the marks.
        QCOMPARE(records, (r.samples + Rate - 1) / Rate);

        const QString aside = EdfAnnotationFile::PathFor(r.path);
        QCOMPARE(QFile::exists(aside), r.aside > 0);
        // The longest list entry of a mark: onset of up to two digits' seconds with six
        // decimals, a duration of 0, the separators and the closing NUL.
        const int talBytes = row.bytes + 16;
        // A record's two annotation signals, the first beside the record's time.
        const int perRecord = (EDFH_ANNOTATION_BYTES - 7) / talBytes
                              + (EDFH_ANNOTATION_BYTES - 1) / talBytes;
        if (row.perSecond <= perRecord) {
            // Room to spare: only marks from before the first record went beside it.
            QCOMPARE(r.aside, qint64(r.beforeFirstRecord));
        }
        if (r.aside > r.beforeFirstRecord && talBytes < EDFH_ANNOTATION_BYTES) {
            // Marks went beside the records after the first: the records before the last
            // two (written after the last mark) have no room left for one.
            QFile file(r.path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QList<int> use = slotUse(file.readAll(), records);
            const int signalsPerRecord = int(use.size()) / int(records);
            for (int s = 0; s < (records - 2) * signalsPerRecord; ++s)
                QVERIFY2(EDFH_ANNOTATION_BYTES - 1 - use[s] < talBytes,
                         qPrintable(QStringLiteral("slot %1 has %2 bytes free")
                                        .arg(s).arg(EDFH_ANNOTATION_BYTES - 1 - use[s])));
        }
    }

    // MNE, which shares no code with the program, reads every row of the table in one run
    // of python: the samples as recorded and the same marks at the same times.
    void mneReadsEveryMarkRateRow()
    {
        QStringList paths;
        QList<MarkRateResult> written;
        for (const auto& [name, row] : markRateRows()) {
            written.append(writeMarkRate(pathOf("mne " + name), row));
            paths.append(written.last().path);
        }
        QList<MneRecording> files;
        QString reason;
        if (!MneReader::readAll(paths, files, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(files.size(), written.size());
        for (qsizetype f = 0; f < files.size(); ++f) {
            const MarkRateResult& r = written[f];
            QVERIFY2(mneMarks(files[f]) == r.taken, qPrintable(r.path));
            const QList<double>& samples = files[f].microvolts.first();
            QCOMPARE(samples.size(), (r.samples + Rate - 1) / Rate * Rate);
            for (qint64 i = 0; i < samples.size(); ++i)
                QCOMPARE(qRound(samples[i]), i < r.samples ? -1 : 0);
        }
    }

    // Lists of other writers, where two annotations of one onset follow each other (in two
    // TALs, or as two texts of one TAL), the first text of every length around the room a
    // part of a spilled text had in this program's files of earlier versions, ASCII or
    // ending in two-byte letters, the second ASCII or beginning with a two-byte letter: our
    // reader keeps every text apart, in order, as MNE does.
    void otherWritersAnnotationsReadApart()
    {
        struct Layout
        {
            bool oneTal = false;
            bool duration = false;
            bool multiByteFirst = false;
            QByteArray second;
            int annotationBytes = 240;
            int shortest = 70;
            int longest = 100;
        };
        QList<Layout> layouts;
        for (const bool oneTal : {false, true}) {
            for (const bool duration : {false, true}) {
                for (const bool multiByteFirst : {false, true}) {
                    for (const QByteArray& second : {QByteArray("Stimulus"),
                                                     QByteArray("\xc3\xa9" "clair")}) {
                        layouts.append({oneTal, duration, multiByteFirst, second, 240, 70, 100});
                        // Around two parts' room, in wider annotation signals.
                        layouts.append({oneTal, duration, multiByteFirst, second, 480, 150, 200});
                    }
                }
            }
        }
        QStringList paths;
        QList<QList<QPair<double, QByteArray>>> expected;
        for (qsizetype l = 0; l < layouts.size(); ++l) {
            const Layout& layout = layouts[l];
            EdfFixtureSpec spec = EdfFixture::standard();
            spec.annotationBytes = layout.annotationBytes;
            spec.annotations.clear();
            QList<QPair<double, QByteArray>> texts;
            for (int length = layout.shortest; length <= layout.longest; ++length) {
                const double onset = 1.5 + (length - layout.shortest);
                QByteArray first = QByteArray::number(length) + '-';
                const QByteArray fill = layout.multiByteFirst ? "\xd0\xb6" : "a";
                while (first.size() + fill.size() <= length)
                    first += fill;
                first += QByteArray(length - first.size(), 'b');
                const double duration = layout.duration ? 0.25 : -1;
                if (layout.oneTal) {
                    spec.annotations.append({onset, duration, first + '\x14' + layout.second});
                } else {
                    spec.annotations.append({onset, duration, first});
                    spec.annotations.append({onset, duration, layout.second});
                }
                texts.append({onset, first});
                texts.append({onset, layout.second});
            }
            spec.records = int(texts.size()) + 2;
            for (EdfFixtureSignal& signal : spec.channels)
                signal.digital.clear();
            const QString path = dir.filePath(QStringLiteral("other-%1.edf").arg(l));
            QVERIFY(EdfFixture::write(path, spec));

            EDFReader reader(path);
            QVERIFY(reader.open());
            QList<EdfAnnotation> read;
            reader.getAnnotationList(read);
            QList<QPair<double, QByteArray>> ours;
            for (const EdfAnnotation& a : std::as_const(read))
                ours.append({a.onset / 1e7, a.text.toUtf8()});
            QVERIFY2(ours == texts,
                     qPrintable(QStringLiteral("layout %1: %2 annotations, %3 written")
                                    .arg(l).arg(ours.size()).arg(texts.size())));
            paths.append(path);
            expected.append(texts);
        }
        QList<MneRecording> mne;
        QString reason;
        if (!MneReader::readAll(paths, mne, reason))
            QSKIP(qPrintable(reason));
        for (qsizetype f = 0; f < paths.size(); ++f) {
            QList<QPair<double, QByteArray>> theirs;
            for (const auto& [onset, text] : std::as_const(mne[f].annotations))
                theirs.append({onset, text.toUtf8()});
            QCOMPARE(theirs, expected[f]);
        }
    }

    // Two marks of one onset stay two and in order whatever the first one's length: in the
    // records, or both beside them when the first found no room there.
    void twoMarksOfOneOnsetStayTwo()
    {
        const QList<int> onsets{1500, 2000, 2345};
        const QStringList seconds{QStringLiteral("Stimulus"), QStringLiteral("\u00e9clair")};
        QStringList paths;
        QList<QStringList> written;
        QList<int> writtenOnsets;
        for (const int onset : onsets) {
            for (const int base : {81, 162}) {
                for (int length = base - 8; length <= base + 8; ++length) {
                    for (const QString& second : seconds) {
                        const QString path = dir.filePath(
                            QStringLiteral("pair-%1-%2-%3.edf").arg(onset).arg(length)
                                .arg(paths.size()));
                        const QStringList texts{markText(length, length, false), second};
                        {
                            EDFWriter writer(path, QList<QString>{"Fp1"}, 50, {}, {});
                            for (int s = 0; s < 4; ++s) {
                                if (s == onset / 1000) {
                                    for (const QString& text : texts)
                                        QVERIFY(writer.addMark(text, onset));
                                }
                                writer.writeData(QList<QList<float>>{QList<float>(50, 1.0f)});
                            }
                            QVERIFY(writer.close(true));
                        }
                        EDFReader reader(path);
                        QVERIFY(reader.open());
                        QList<EdfAnnotation> read;
                        reader.getAnnotationList(read);
                        QStringList back;
                        for (const EdfAnnotation& a : std::as_const(read)) {
                            QCOMPARE(a.onset, qint64(onset) * 10000);
                            back << a.text;
                        }
                        QCOMPARE(back, texts);
                        paths << path;
                        written << texts;
                        writtenOnsets << onset;
                    }
                }
            }
        }
        QList<MneRecording> mne;
        QString reason;
        if (!MneReader::readAll(paths, mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QStringList texts;
            for (const auto& [onset, text] : std::as_const(mne[i].annotations)) {
                QCOMPARE(qRound64(onset * 1000), qint64(writtenOnsets[i]));
                texts << text;
            }
            QCOMPARE(texts, written[i]);
        }
    }

    // A short mark just before the close, after a long text: both are in the recording
    // whole; a text longer than the file takes is refused at once with the reason, and the
    // short mark after it is taken all the same.
    void aShortMarkJustBeforeTheCloseAfterALongOne_data()
    {
        QTest::addColumn<int>("longBytes");
        QTest::addColumn<int>("seconds");
        for (const int longBytes : {300, 600, 2000, EDFH_WRITE_ANNOTATION_LIMIT,
                                    EDFH_WRITE_ANNOTATION_LIMIT + 1}) {
            for (const int seconds : {1, 20})
                QTest::addRow("%d bytes, %d s", longBytes, seconds) << longBytes << seconds;
        }
    }
    void aShortMarkJustBeforeTheCloseAfterALongOne()
    {
        QFETCH(int, longBytes);
        QFETCH(int, seconds);
        const QString path = dir.filePath(QStringLiteral("late-%1-%2.edf").arg(longBytes)
                                              .arg(seconds));
        EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
        // 10 ms before the close the long text, 5 ms later (one sample) the short one.
        writer.writeData(QList<QList<float>>{QList<float>(Rate * seconds - 2, 1.0f)});
        const QString longText = markText(1, longBytes, false);
        const qint64 longOnset = writer.sampleClockMs();
        const bool longTaken = writer.addMark(longText, -1);
        QCOMPARE(longTaken, longBytes <= EDFH_WRITE_ANNOTATION_LIMIT);
        if (!longTaken)
            QVERIFY2(writer.markError().contains(QStringLiteral("longer than 4096 bytes")),
                     qPrintable(writer.markError()));
        writer.writeData(QList<QList<float>>{QList<float>(1, 1.0f)});
        QVERIFY(writer.addMark(QStringLiteral("Stop"), -1));
        const qint64 shortOnset = writer.sampleClockMs();
        QVERIFY(writer.close(true));

        Marks expected{{shortOnset, QStringLiteral("Stop")}};
        if (longTaken)
            expected.append({longOnset, longText});
        std::sort(expected.begin(), expected.end());
        qint64 records = 0;
        QCOMPARE(readMarks(path, &records), expected);
        QCOMPARE(records, qint64(seconds));
        lateMarks.append({path, expected});
    }

    // MNE reads the files of the late marks in one run: the same marks at the same times.
    void mneReadsTheLateMarks()
    {
        if (lateMarks.isEmpty())
            QSKIP("the late marks were not written");
        QStringList paths;
        for (const auto& [path, marks] : std::as_const(lateMarks))
            paths << path;
        QList<MneRecording> mne;
        QString reason;
        if (!MneReader::readAll(paths, mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne.size(), lateMarks.size());
        for (qsizetype f = 0; f < mne.size(); ++f)
            QVERIFY2(mneMarks(mne[f]) == lateMarks[f].second, qPrintable(paths[f]));
    }

    // libbiosig's converter reads record by record and lists the events in time order: it
    // finds in the file what our reader finds there (the marks its records took).
    void recordByRecordReaderSeesTheSameTexts()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("save2gdf"));
        if (tool.isEmpty())
            QSKIP("save2gdf is not installed");
        MarkRate row;
        row.perSecond = 10;
        row.bytes = 40;
        const MarkRateResult r = writeMarkRate(pathOf("save2gdf"), row);
        QVERIFY(r.aside > 0);
        QProcess process;
        process.start(tool, {QStringLiteral("-JSON"), r.path});
        QVERIFY(process.waitForFinished(TestWaitGuardMs));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        const QJsonObject header = QJsonDocument::fromJson(out.mid(out.indexOf('{'))).object();
        QStringList events;
        for (const QJsonValue& event : header.value("EVENT").toArray())
            events += event.toObject().value("Description").toString();

        // The file's own lists, read through the layer without the annotation file.
        const auto h = std::make_unique<edf_hdr_struct>();
        QCOMPARE(edfh_open_read(QFile::encodeName(r.path).constData(), h.get(),
                                EDFH_ANNOTATIONS_ALL),
                 0);
        Marks inFile;
        edf_annotation_struct a;
        for (int i = 0; edfh_get_annotation(h->handle, i, &a) == 0; ++i)
            inFile.append({a.onset, QString::fromUtf8(a.text)});
        edfh_close(h->handle);
        std::stable_sort(inFile.begin(), inFile.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        QStringList texts;
        for (const auto& mark : std::as_const(inFile))
            texts << mark.second;
        QVERIFY(!texts.isEmpty());
        QCOMPARE(events, texts);
    }
};

TARVEX_TEST_MAIN(TestEdfAnnotations)
#include "tst_edfannotations.moc"
