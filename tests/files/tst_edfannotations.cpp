#include <QFile>
#include <QFileInfo>
#include <QMap>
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
#include "support/FailingWrites.h"
#include "support/MarkTexts.h"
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
    return SizedMarkText(QStringLiteral("m%1-").arg(id), bytes, multiByte);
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

// One row of the mark-rate table: marks of `bytes` bytes, `perSecond` a second (in a burst,
// all of `burstSeconds` seconds' at once), sent while the file takes blocks of 10 ms, from
// its first sample to just before its close; the sample clock is the test's, so no row
// waits.
struct MarkRate
{
    int perSecond = 2;
    int bytes = 16;
    bool multiByte = false;
    bool burst = false;
    int burstSeconds = 1;
    int seconds = 4;

    // What a user may send and find in the recording's own file, each mark with the
    // samples of its second: up to ten a second of texts up to the 512 bytes readers keep,
    // up to twenty of them at once.
    bool withinRates() const
    {
        return perSecond <= 10 && bytes <= 512 && (!burst || perSecond * burstSeconds <= 20);
    }
};

constexpr int Rate = 200;

// A patient's record that starts on 6 May 2024 at the hour, ms after it.
PatientInfo annOnMay6(int hour, int ms = 0)
{
    PatientInfo start;
    start.patientName = QStringLiteral("Ann Example");
    start.startYear = 2024;
    start.startMonth = 5;
    start.startDay = 6;
    start.startHour = hour;
    start.startSecond = ms / 1000;
    start.startMillisecond = ms % 1000;
    return start;
}
constexpr int StepSamples = Rate / 100;
// Samples past the last whole second, so the last record is filled up by the close.
constexpr int ExtraSamples = 37;
// The list entry of a mark beyond its text: "+" and an onset of up to two digits' seconds
// with six decimals, a duration of 0, the separators and the closing NUL.
constexpr int EntryBytes = 17;
// A record's room for marks: its annotation signal less the time-keeping list (the start's
// part of a second included) and the byte that ends the list.
constexpr int MarkRoom = EDFWriter::AnnotationRoomPerSecond - 16;
// A room of records smaller than the long marks of the companion-file cases, which then
// go beside the records.
constexpr int SmallRoom = 1024;

struct TakenMark
{
    qint64 onset = 0;
    QString text;
    // Bytes of the file when its outcome came; -1 when none came.
    qint64 fileBytesAtAnswer = -1;
    bool written = false;
};

struct MarkRateResult
{
    QString path;
    QList<TakenMark> marks;
    Marks taken;
    qint64 aside = 0;
    qint64 samples = 0;
    QString refused;
    // Every record could hold every mark of its second.
    bool fits = true;
    bool withinRates = false;
};

MarkRateResult writeMarkRate(const QString& path, const MarkRate& row)
{
    MarkRateResult result;
    result.path = path;
    result.withinRates = row.withinRates();
    EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
    const qint64 total = qint64(row.seconds) * Rate + ExtraSamples;
    result.marks.reserve(int(total * row.perSecond / Rate) + row.perSecond + 1);
    const int burstSamples = Rate * row.burstSeconds;
    const int perStep = row.burst ? row.perSecond * row.burstSeconds : 1;
    const auto give = [&](const QString& text) {
        const qint64 onset = writer.sampleClockMs();
        const qsizetype index = result.marks.size();
        result.marks.append({onset, text});
        const bool taken = writer.addMark(text, -1, [&result, path, index](bool written,
                                                                           const QString&) {
            result.marks[index].fileBytesAtAnswer = QFileInfo(path).size();
            result.marks[index].written = written;
        });
        if (!taken)
            result.refused = writer.markError();
    };
    int offered = 0;
    for (qint64 sent = 0; sent < total; sent += StepSamples) {
        // From the first sample on: a mark at 0 comes before any sample.
        const qint64 due = row.burst ? (sent / burstSamples + 1) * perStep
                                     : sent * row.perSecond / Rate + 1;
        if (!row.burst || sent % burstSamples == 0) {
            for (int k = 0; k < perStep && offered < due; ++k)
                give(markText(offered++, row.bytes, row.multiByte));
        }
        writer.writeData(sent + StepSamples <= total
                             ? QList<QList<float>>{QList<float>(StepSamples, 1.0f)}
                             : QList<QList<float>>{QList<float>(total - sent, 1.0f)});
        result.samples = std::min(total, sent + StepSamples);
    }
    // One more at the stop, after the last sample.
    give(markText(offered++, row.bytes, row.multiByte));
    result.aside = writer.annotationsAside();
    writer.close(true);
    result.aside = writer.annotationsAside();
    QMap<qint64, int> perRecord;
    for (const TakenMark& mark : std::as_const(result.marks)) {
        result.taken.append({mark.onset, mark.text});
        perRecord[std::min(mark.onset / 1000, result.samples / Rate)] +=
            int(mark.text.toUtf8().size()) + EntryBytes;
    }
    for (const int bytes : std::as_const(perRecord))
        result.fits = result.fits && bytes <= MarkRoom;
    std::sort(result.taken.begin(), result.taken.end());
    return result;
}

QList<std::pair<QByteArray, MarkRate>> markRateRows()
{
    QList<std::pair<QByteArray, MarkRate>> rows;
    const auto add = [&rows](int perSecond, int bytes, bool multiByte, bool burst,
                             int burstSeconds = 1) {
        MarkRate row;
        row.perSecond = perSecond;
        row.bytes = bytes;
        row.multiByte = multiByte;
        row.burst = burst;
        row.burstSeconds = burstSeconds;
        rows.append({QByteArray::number(perSecond) + "/s of " + QByteArray::number(bytes)
                         + " bytes" + (multiByte ? ", two-byte letters" : "")
                         + (burst ? ", " + QByteArray::number(perSecond * burstSeconds)
                                        + " at once" : ""),
                     row});
    };
    for (const int perSecond : {1, 10, 50, 200}) {
        for (const int bytes : {16, 64, 128, 512})
            add(perSecond, bytes, false, false);
    }
    add(20, 16, false, true);
    add(20, 32, false, true);
    add(10, 64, true, false);
    add(1, 512, true, false);
    add(10, 512, true, false);
    // Ten a second, twenty at once every other second, the last burst a second before the
    // stop, or in the last second with one more at the stop: every record holds the marks
    // of its second, also the last, which has no record after it.
    add(10, 512, false, true, 2);
    add(10, 512, true, true, 2);
    for (qsizetype i = rows.size() - 2; i < rows.size(); ++i)
        rows[i].second.seconds = 5;
    for (const bool multiByte : {false, true}) {
        add(10, 512, multiByte, true, 2);
        rows.last().first += ", the last in the last second";
    }
    MarkRate twentyFromTheStart;
    twentyFromTheStart.perSecond = 10;
    twentyFromTheStart.bytes = 512;
    twentyFromTheStart.burst = true;
    twentyFromTheStart.burstSeconds = 2;
    twentyFromTheStart.seconds = 0;
    rows.append({"20 of 512 bytes at once at the start of a record shorter than a second",
                 twentyFromTheStart});
    MarkRate tenFromTheStart;
    tenFromTheStart.perSecond = 10;
    tenFromTheStart.bytes = 512;
    tenFromTheStart.burst = true;
    tenFromTheStart.seconds = 1;
    rows.append({"10/s of 512 bytes, 10 at once at the start, a one-second record",
                 tenFromTheStart});
    MarkRate longest;
    longest.perSecond = 2;
    longest.bytes = EDFH_WRITE_ANNOTATION_LIMIT;
    rows.append({"2/s of the longest text", longest});
    return rows;
}

// The marks a file holds in its own lists, in file order, read through the layer without
// the annotation file; and the bytes each record's list uses.
Marks ownMarks(const QString& path, QList<int>* used = nullptr)
{
    const auto h = std::make_unique<edf_hdr_struct>();
    if (edfh_open_read(QFile::encodeName(path).constData(), h.get(), EDFH_ANNOTATIONS_ALL) != 0)
        return {{-1, QStringLiteral("cannot open %1").arg(path)}};
    Marks marks;
    edf_annotation_struct a;
    for (int i = 0; edfh_get_annotation(h->handle, i, &a) == 0; ++i)
        marks.append({a.onset / 10000, QString::fromUtf8(a.text)});
    const qint64 records = h->records_in_file;
    edfh_close(h->handle);
    if (used) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return marks;
        const QByteArray bytes = file.readAll();
        const int headerBytes = bytes.mid(184, 8).trimmed().toInt();
        const qint64 recordBytes = (bytes.size() - headerBytes) / std::max<qint64>(records, 1);
        const int room = EDFWriter::AnnotationRoomPerSecond;
        for (qint64 r = 0; r < records; ++r) {
            const QByteArray list =
                bytes.mid(headerBytes + (r + 1) * recordBytes - room, room);
            used->append(int(list.lastIndexOf(QByteArrayLiteral("\x14\x00"))) + 2);
        }
    }
    return marks;
}

// The data record whose annotation list holds each text, read from the file's bytes.
QMap<QString, qint64> recordOfEachText(const QString& path)
{
    QMap<QString, qint64> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    const int headerBytes = bytes.mid(184, 8).trimmed().toInt();
    const int signalCount = bytes.mid(252, 4).trimmed().toInt();
    qint64 recordBytes = 0;
    int room = 0;
    for (int i = 0; i < signalCount; ++i) {
        const int samples = bytes.mid(256 + 216 * signalCount + 8 * i, 8).trimmed().toInt();
        recordBytes += 2 * samples;
        if (bytes.mid(256 + 16 * i, 16) == "EDF Annotations ")
            room = 2 * samples;
    }
    if (recordBytes <= 0 || room <= 0)
        return records;
    for (qint64 r = 0; headerBytes + (r + 1) * recordBytes <= bytes.size(); ++r) {
        const QByteArray list = bytes.mid(headerBytes + (r + 1) * recordBytes - room, room);
        for (const QByteArray& tal : list.split('\0')) {
            const QList<QByteArray> parts = tal.split('\x14');
            for (qsizetype k = 1; k < parts.size(); ++k) {
                if (!parts[k].isEmpty())
                    records.insert(QString::fromUtf8(parts[k]), r);
            }
        }
    }
    return records;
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

    // The writer takes every mark of the table, whatever its rate and length, from the first
    // sample to the close, and says each is written once it and the samples of its record
    // are in the file, not before: at once for a record in the file, else with its record.
    // The file ends with the record of its last sample; every mark is in the recording once,
    // at its time. A record holds the marks of its second while it has room, in the order
    // they came; only what it has no room for goes into the annotation file, which the
    // header then names. Where every second's marks fit, the file alone holds them all.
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
        // One channel and one annotation signal.
        const qint64 headerBytes = 3 * 256;
        const qint64 recordBytes = Rate * 2 + EDFWriter::AnnotationRoomPerSecond;
        for (const TakenMark& mark : r.marks) {
            QVERIFY2(mark.written, qPrintable(mark.text.left(12) + " not answered written"));
            // Answered once its record (the last one for a mark past the last sample) was
            // in the file, and as soon as it was.
            const qint64 record = std::min(mark.onset / 1000, r.samples / Rate);
            QVERIFY2(mark.fileBytesAtAnswer == headerBytes + (record + 1) * recordBytes,
                     qPrintable(QStringLiteral("%1 at %2 ms answered with %3 bytes in the file")
                                    .arg(mark.text.left(12)).arg(mark.onset)
                                    .arg(mark.fileBytesAtAnswer)));
        }

        qint64 records = 0;
        QCOMPARE(readMarks(r.path, &records), r.taken);
        // The file ends where its samples end: not one record more, whatever the marks.
        QCOMPARE(records, (r.samples + Rate - 1) / Rate);

        QList<int> used;
        const Marks own = ownMarks(r.path, &used);
        QCOMPARE(qint64(own.size()) + r.aside, qint64(r.taken.size()));
        // In the order they came, which is the order of their onsets.
        for (qsizetype i = 1; i < own.size(); ++i)
            QVERIFY2(own[i - 1].first <= own[i].first, qPrintable(own[i].second.left(12)));
        QCOMPARE(EdfAnnotationFile::PathFor(r.path).isEmpty(), r.aside == 0);
        QCOMPARE(QFile::exists(EdfAnnotationFile::NameFor(r.path)), r.aside > 0);
        if (r.fits || r.withinRates)
            QCOMPARE(r.aside, qint64(0));
        // Within the rates a user may send, each mark is in its own record (the last one
        // for a mark past the last sample), so a kill loses it only with that record's
        // samples.
        if (r.withinRates) {
            const QMap<QString, qint64> recordOf = recordOfEachText(r.path);
            for (const auto& [onset, text] : std::as_const(r.taken)) {
                const qint64 own = std::min(onset / 1000, records - 1);
                const qint64 in = recordOf.value(text, -1);
                QVERIFY2(in == own,
                         qPrintable(QStringLiteral("%1 at %2 ms is in record %3")
                                        .arg(text.left(12)).arg(onset).arg(in)));
            }
        }
        // What went beside found no room in its record.
        Marks beside = r.taken;
        for (const auto& mark : own)
            beside.removeOne(mark);
        for (const auto& [onset, text] : std::as_const(beside)) {
            const qint64 record = std::min(onset / 1000, records - 1);
            const int free = EDFWriter::AnnotationRoomPerSecond - 1 - used.value(record);
            QVERIFY2(free < int(text.toUtf8().size()) + EntryBytes - 3,
                     qPrintable(QStringLiteral("%1 went beside record %2, which has %3 bytes "
                                               "free")
                                    .arg(text.left(12)).arg(record).arg(free)));
        }
    }

    // MNE, which shares no code with the program, reads every row of the table in one run
    // of python: the samples as recorded, in the file alone the marks our reader finds
    // there (all of them where they fit), and with the annotation file the header names
    // every mark, at its time.
    void mneReadsEveryMarkRateRow()
    {
        QStringList paths;
        QList<MarkRateResult> written;
        for (const auto& [name, row] : markRateRows()) {
            // Texts longer than other readers keep are left to ours.
            if (row.bytes > 512)
                continue;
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
            Marks own;
            for (const auto& [onset, text] : std::as_const(files[f].ownAnnotations))
                own.append({qRound64(onset * 1000), text});
            std::sort(own.begin(), own.end());
            Marks ours = ownMarks(r.path);
            std::sort(ours.begin(), ours.end());
            QVERIFY2(own == ours, qPrintable(r.path));
            if (r.fits || r.withinRates)
                QVERIFY2(own == r.taken, qPrintable(r.path));
            const QList<double>& samples = files[f].microvolts.first();
            QCOMPARE(samples.size(), (r.samples + Rate - 1) / Rate * Rate);
            for (qint64 i = 0; i < samples.size(); ++i)
                QCOMPARE(qRound(samples[i]), i < r.samples ? -1 : 0);
        }
    }

    // A mark is answered written only once it and the samples of its record are in the
    // file: when the disk fails before its record is written, it is answered not written,
    // with the reason, as is every mark that waits then; one given after that is refused.
    void aMarkIsAnsweredWrittenOnlyWithItsSamples()
    {
        const QString path = dir.filePath(QStringLiteral("failing.edf"));
        EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
        writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
        QList<std::pair<bool, QString>> outcomes;
        const auto note = [&outcomes](bool written, const QString& why) {
            outcomes.append({written, why});
        };
        // Its record is in the file: answered at once.
        QVERIFY(writer.addMark(QStringLiteral("early"), 500, note));
        QCOMPARE(outcomes.size(), 1);
        QVERIFY(outcomes.last().first);
        // Its record is not: answered once it is.
        QVERIFY(writer.addMark(QStringLiteral("waits"), 1500, note));
        QCOMPARE(outcomes.size(), 1);
        writer.writeData(QList<QList<float>>{QList<float>(Rate / 2, 1.0f)});
        QCOMPARE(outcomes.size(), 1);
        writer.writeData(QList<QList<float>>{QList<float>(Rate / 2, 1.0f)});
        QCOMPARE(outcomes.size(), 2);
        QVERIFY(outcomes.last().first);
        // The disk fails before the next record is written.
        QVERIFY(writer.addMark(QStringLiteral("lost"), 2500, note));
        QVERIFY(failWritesTo(path) > 0);
        writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
        QCOMPARE(outcomes.size(), 3);
        QVERIFY(!outcomes.last().first);
        QVERIFY2(outcomes.last().second.contains(path), qPrintable(outcomes.last().second));
        QVERIFY(!writer.addMark(QStringLiteral("after"), 3500, note));
        QVERIFY(!writer.markError().isEmpty());
        QCOMPARE(outcomes.size(), 3);
        writer.close(true);
    }

    // A file at the name of a recording's annotation file that the recording does not name
    // (a user's recording, a foreign annotation file) is never overwritten nor adopted: a
    // mark its record has no room for is refused at once, naming it, and nothing is lost
    // of either file. A recording written over one that named its annotation file takes
    // that one away with it.
    void aFileAtTheAnnotationFilesNameIsNeverTaken()
    {
        const QString path = dir.filePath(QStringLiteral("taken.edf"));
        const QString other = EdfAnnotationFile::NameFor(path);
        {
            EDFWriter user(other, QList<QString>{"Fp1"}, Rate, {}, {});
            user.writeData(QList<QList<float>>{QList<float>(Rate, 3.0f)});
            QVERIFY(user.addMark(QStringLiteral("user's own"), 100));
            QVERIFY(user.close(true));
        }
        QFile original(other);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray kept = original.readAll();
        original.close();

        EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
        writer.setAnnotationRoom(SmallRoom);
        writer.writeData(QList<QList<float>>{QList<float>(Rate / 2, 1.0f)});
        const QString tooLong = markText(1, 2 * SmallRoom, false);
        QVERIFY(writer.markRefusal(tooLong).contains(path));
        QVERIFY(!writer.addMark(tooLong, -1));
        QVERIFY2(writer.markError().contains(QStringLiteral("is not overwritten")),
                 qPrintable(writer.markError()));
        QVERIFY(writer.addMark(QStringLiteral("fits"), -1));
        writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
        QVERIFY(writer.close(true));
        QVERIFY(EdfAnnotationFile::PathFor(path).isEmpty());
        QCOMPARE(readMarks(path), (Marks{{500, QStringLiteral("fits")}}));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), kept);
        original.close();
        QCOMPARE(readMarks(other), (Marks{{100, QStringLiteral("user's own")}}));

        // A recording that named its annotation file is written over: the file goes with it.
        QVERIFY(QFile::remove(other));
        {
            EDFWriter first(path, QList<QString>{"Fp1"}, Rate, {}, {});
            first.setAnnotationRoom(SmallRoom);
            first.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
            QVERIFY(first.addMark(tooLong, 500));
            QVERIFY(first.close(true));
        }
        QCOMPARE(EdfAnnotationFile::CompanionOf(path), other);
        EDFWriter again(path, QList<QString>{"Fp1"}, Rate, {}, {});
        QVERIFY(again.isFileOpen());
        QVERIFY(!QFile::exists(other));
        again.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
        QVERIFY(again.close(true));
        QCOMPARE(readMarks(path), Marks());
    }

    // A recording renamed takes the annotation file it names along, under its new name,
    // never over a file that is there: then nothing moves. Removed, it takes the annotation
    // file it names and no other file of that name.
    void aRecordingMovesWithItsAnnotationFileAndNothingElse()
    {
        const auto record = [this](const QString& name, bool overflowing) {
            const QString path = dir.filePath(name);
            EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
            writer.setAnnotationRoom(SmallRoom);
            writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
            writer.addMark(overflowing ? QString(4000, QLatin1Char('o')) : QStringLiteral("s"),
                           500);
            writer.close(true);
            return path;
        };
        const QString from = record(QStringLiteral("move.edf"), true);
        const QString taken = record(QStringLiteral("moved-annotations.edf"), false);
        const QString to = dir.filePath(QStringLiteral("moved.edf"));
        QVERIFY(!EdfAnnotationFile::Rename(from, to));
        QVERIFY(QFile::exists(from) && !QFile::exists(to));
        QCOMPARE(EdfAnnotationFile::CompanionOf(from), EdfAnnotationFile::NameFor(from));
        QCOMPARE(readMarks(taken), (Marks{{500, QStringLiteral("s")}}));

        const QString free = dir.filePath(QStringLiteral("free.edf"));
        QVERIFY(EdfAnnotationFile::Rename(from, free));
        QVERIFY(!QFile::exists(from) && !QFile::exists(EdfAnnotationFile::NameFor(from)));
        QCOMPARE(readMarks(free).size(), 1);
        QCOMPARE(readMarks(free).first().second.size(), 4000);

        // A plain recording beside a user's file of its annotation file's name.
        const QString plain = record(QStringLiteral("moved.edf"), false);
        QVERIFY(EdfAnnotationFile::Remove(plain));
        QVERIFY(!QFile::exists(plain));
        QVERIFY(QFile::exists(taken));
        QVERIFY(EdfAnnotationFile::Remove(free));
        QVERIFY(!QFile::exists(EdfAnnotationFile::NameFor(free)));
    }

    // The annotation file a recording names is its own by its start, which tools that make a
    // recording anonymous keep while they rewrite the patient field: such a recording keeps
    // its marks and its file moves with it. Another record's annotation file copied to that
    // name is told, not read, and stays when the recording goes.
    void aNamedAnnotationFileIsTheRecordingsByItsStart()
    {
        const auto record = [this](const QString& name, int hour) {
            const QString path = dir.filePath(name);
            EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
            writer.setAnnotationRoom(SmallRoom);
            writer.setPatientInfo(annOnMay6(hour));
            writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
            // Longer than a record's room: it stays in the annotation file.
            writer.addMark(QString(4000, QLatin1Char('n')), 500);
            writer.close(true);
            return path;
        };
        const QString own = record(QStringLiteral("anonymised.edf"), 7);
        const QString other = record(QStringLiteral("other.edf"), 9);
        QFile file(own);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(8));
        QVERIFY(file.write(QByteArray("X X X X").leftJustified(80, ' ')) == 80);
        file.close();
        QCOMPARE(EdfAnnotationFile::CompanionOf(own), EdfAnnotationFile::NameFor(own));
        QCOMPARE(readMarks(own).size(), 1);
        const QString moved = dir.filePath(QStringLiteral("anonymous.edf"));
        QVERIFY(EdfAnnotationFile::Rename(own, moved));
        QCOMPARE(readMarks(moved).size(), 1);

        const QString copied = EdfAnnotationFile::NameFor(moved);
        QVERIFY(QFile::remove(copied));
        QVERIFY(QFile::copy(EdfAnnotationFile::NameFor(other), copied));
        QVERIFY(EdfAnnotationFile::CompanionOf(moved).isEmpty());
        {
            EDFReader reader(moved);
            QVERIFY(reader.open());
            QVERIFY2(reader.warning().contains(copied)
                         && reader.warning().contains(QStringLiteral("another time")),
                     qPrintable(reader.warning()));
        }
        QCOMPARE(readMarks(moved), Marks());
        QVERIFY(EdfAnnotationFile::Remove(moved));
        QVERIFY(QFile::exists(copied));
    }

    // A mark whose record is in the file already and has room goes into it at once, also
    // while a burst waits for later records: readers of the recording alone (and a kill
    // right after it was answered) must find it where its samples are.
    void aLateMarkGoesIntoItsWrittenRecordWhileABurstWaits()
    {
        const QString path = dir.filePath(QStringLiteral("late.edf"));
        EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
        const QList<QList<float>> second{QList<float>(Rate, 1.0f)};
        writer.writeData(second);
        writer.writeData(second);
        // More than the third record's room: the rest waits for the records to come.
        const int burst = 3 * EDFWriter::AnnotationRoomPerSecond / 100;
        for (int i = 0; i < burst; ++i)
            QVERIFY(writer.addMark(QStringLiteral("burst %1 ").arg(i).leftJustified(100, 'b'),
                                   2000 + i));
        writer.writeData(second);
        bool answered = false;
        QVERIFY(writer.addMark(QStringLiteral("late into the first record"), 500,
                               [&answered](bool written, const QString&) { answered = written; }));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!answered || bytes.contains("late into the first record"),
                 "answered written while it is in no record of the recording");
        QVERIFY(bytes.indexOf("late into the first record") < bytes.indexOf("burst 0 "));
        writer.close(true);
    }

    // The files the program writes beside a recording, its annotation file and its
    // unfiltered samples' file, say themselves whose they are (the recording of their name,
    // of their kind and start), so a tool that makes the recording anonymous by rewriting
    // its patient and recording fields, and with them the names, leaves them the
    // recording's: its marks are read, and its files move with it. The start matches to the
    // part of a second: the samples' file starts from the same samples, a moment later, maybe
    // past a second's boundary. A user's file of such a name that does not say so, and
    // another recording's that does, stay files of their own.
    void aToolThatRewritesTheRecordingsHeaderLeavesItsOwnFiles_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<int>("rawStartMs");
        QTest::addColumn<QString>("beside");
        QTest::addColumn<bool>("asideOwn");
        QTest::addColumn<bool>("rawOwn");
        // The recording starts at 07:00:00.998.
        QTest::newRow("as written") << false << 998 << "own" << true << true;
        QTest::newRow("fields rewritten") << true << 998 << "own" << true << true;
        QTest::newRow("samples' file past the second") << false << 1003 << "own" << true << true;
        QTest::newRow("fields rewritten, samples' file past the second")
            << true << 1003 << "own" << true << true;
        QTest::newRow("fields rewritten, a user's BDF of the name")
            << true << 998 << "user's" << true << false;
        QTest::newRow("samples' file a record later") << false << 2100 << "own" << true << false;
        QTest::newRow("fields rewritten, another recording's files")
            << true << 998 << "another's" << false << false;
    }

    void aToolThatRewritesTheRecordingsHeaderLeavesItsOwnFiles()
    {
        QFETCH(bool, rewritten);
        QFETCH(int, rawStartMs);
        QFETCH(QString, beside);
        QFETCH(bool, asideOwn);
        QFETCH(bool, rawOwn);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        const auto record = [](const QString& path, int hour, int ms, bool raw, bool marked) {
            EDFWriter writer;
            writer.setPath(path);
            ChannelDim channel;
            channel.label = QStringLiteral("Fp1");
            channel.physicalMinimum = -2000;
            channel.physicalMaximum = 2000;
            channel.unit = QStringLiteral("uV");
            writer.setChannels({channel});
            writer.setSamplingRate(Rate);
            writer.setPatientInfo(annOnMay6(hour, ms));
            writer.setNamesRawFile(!raw);
            writer.setRawFileOf(raw && marked);
            writer.setAnnotationRoom(SmallRoom);
            if (!writer.open())
                return false;
            writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
            // Longer than a record's room: it stays in the annotation file.
            if (!raw && !writer.addMark(QString(4000, QLatin1Char('n')), 500))
                return false;
            return writer.close(true);
        };
        const QString path = dir.filePath(row + QStringLiteral(".edf"));
        const QString raw = dir.filePath(row + QStringLiteral(".bdf"));
        const QString aside = EdfAnnotationFile::NameFor(path);
        if (beside == "another's") {
            const QString other = dir.filePath(row + QStringLiteral("-other.edf"));
            QVERIFY(record(path, 7, 998, false, true));
            QVERIFY(QFile::remove(aside));
            QVERIFY(record(other, 9, 998, false, true));
            QVERIFY(record(dir.filePath(row + QStringLiteral("-other.bdf")), 9, 998, true, true));
            QVERIFY(QFile::copy(EdfAnnotationFile::NameFor(other), aside));
            QVERIFY(QFile::copy(dir.filePath(row + QStringLiteral("-other.bdf")), raw));
        } else {
            QVERIFY(record(path, 7, 998, false, true));
            QVERIFY(record(raw, 7, rawStartMs, true, beside == "own"));
        }
        QVERIFY(QFile::exists(aside));
        if (rewritten) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(8));
            QVERIFY(file.write(QByteArray("X X X X").leftJustified(80, ' ')
                               + QByteArray("Startdate X X X X").leftJustified(80, ' '))
                    == 160);
        }
        QCOMPARE(EdfAnnotationFile::CompanionOf(path), asideOwn ? aside : QString());
        QCOMPARE(EdfAnnotationFile::RawFileOf(path), rawOwn ? raw : QString());
        const Marks marks = readMarks(path);
        QCOMPARE(marks.size(), asideOwn ? 1 : 0);
        {
            EDFReader reader(path);
            QVERIFY(reader.open());
            QVERIFY2(asideOwn == reader.warning().isEmpty(), qPrintable(reader.warning()));
        }
        const QString moved = dir.filePath(row + QStringLiteral("-moved.edf"));
        QVERIFY(EdfAnnotationFile::Rename(path, moved));
        QCOMPARE(QFile::exists(aside), !asideOwn);
        QCOMPARE(readMarks(moved), marks);
        QVERIFY(EdfAnnotationFile::Remove(moved));
        QVERIFY(!QFile::exists(EdfAnnotationFile::NameFor(moved)));
        QCOMPARE(QFile::exists(aside), !asideOwn);
    }

    // Records of earlier versions put the marks their data records had no room for into the
    // annotation file without naming it in the recording's header. Such a file, as that
    // writer made it (the writer of today with the name taken out of the header: both copy
    // the recording's start, patient and recording fields alike), is read with the recording,
    // and renamed and removed with it; copied beside a recording of another start it is not.
    void anUnnamedAnnotationFileOfAnEarlierVersionStaysTheRecordings()
    {
        const auto write = [this](const QString& name) {
            const QString path = dir.filePath(name);
            EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
            writer.setAnnotationRoom(SmallRoom);
            writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
            writer.addMark(QString(4000, QLatin1Char('o')), 500);
            writer.addMark(QStringLiteral("s"), 700);
            writer.writeData(QList<QList<float>>{QList<float>(Rate, 1.0f)});
            writer.close(true);
            return path;
        };
        // Rewrites a file's main header in place.
        const auto editHeader = [](const QString& path, const auto& edit) {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite))
                return false;
            QByteArray header = file.read(256);
            return edit(header) && file.seek(0) && file.write(header) == 256;
        };
        // Neither did the annotation file say whose it was.
        const auto unname = [&](const QString& path) {
            const auto unmark = [](const char* mark) {
                return [mark](QByteArray& header) {
                    const QByteArray field = header.mid(88, 80);
                    const qsizetype at = field.indexOf(QByteArray(" ") + mark);
                    header.replace(88, 80, field.left(at).leftJustified(80, ' '));
                    return at >= 0;
                };
            };
            return editHeader(path, unmark("+annotations"))
                   && editHeader(EdfAnnotationFile::NameFor(path), unmark("+annotationsof"));
        };
        const QString path = write(QStringLiteral("earlier.edf"));
        const QString aside = EdfAnnotationFile::NameFor(path);
        QVERIFY(QFile::exists(aside));
        const Marks marks = readMarks(path);
        QCOMPARE(marks.size(), 2);
        QVERIFY(unname(path));
        QVERIFY(EdfAnnotationFile::PathFor(path).isEmpty());
        QCOMPARE(readMarks(path), marks);
        {
            EDFReader reader(path);
            QVERIFY(reader.open());
            QVERIFY2(reader.warning().isEmpty(), qPrintable(reader.warning()));
        }
        QCOMPARE(EdfAnnotationFile::CompanionOf(path), aside);

        const QString moved = dir.filePath(QStringLiteral("earlier-moved.edf"));
        QVERIFY(EdfAnnotationFile::Rename(path, moved));
        QVERIFY(!QFile::exists(aside));
        QCOMPARE(readMarks(moved), marks);

        // The same file beside a recording of another start is not that recording's.
        const QString later = dir.filePath(QStringLiteral("later.edf"));
        QVERIFY(QFile::copy(moved, later));
        QVERIFY(editHeader(later, [](QByteArray& header) {
            header.replace(176, 2, header.mid(176, 2) == "23" ? "22" : "23");
            return true;
        }));
        QVERIFY(QFile::copy(EdfAnnotationFile::NameFor(moved), EdfAnnotationFile::NameFor(later)));
        QVERIFY(EdfAnnotationFile::CompanionOf(later).isEmpty());
        {
            EDFReader reader(later);
            QVERIFY(reader.open());
            QVERIFY2(reader.warning().contains(EdfAnnotationFile::NameFor(later))
                         && reader.warning().contains(QStringLiteral("another time")),
                     qPrintable(reader.warning()));
        }
        QCOMPARE(readMarks(later), (Marks{{700, QStringLiteral("s")}}));
        QVERIFY(EdfAnnotationFile::Remove(later));
        QVERIFY(QFile::exists(EdfAnnotationFile::NameFor(later)));

        QVERIFY(EdfAnnotationFile::Remove(moved));
        QVERIFY(!QFile::exists(EdfAnnotationFile::NameFor(moved)));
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
        // More than the records take, so some go beside them; fewer texts in the file than
        // the 256 the converter tells apart.
        row.perSecond = 200;
        row.bytes = 200;
        row.seconds = 1;
        const MarkRateResult r = writeMarkRate(pathOf("save2gdf"), row);
        QVERIFY(r.aside > 0);
        QProcess process;
        process.start(tool, {QStringLiteral("-JSON"), r.path});
        QVERIFY(process.waitForFinished(TestWaitGuardMs));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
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
