#include "core/console/GlobalConsole.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfHandleLayer.h"
#include "signal/channels/AmplifierChannel.h"
#include "signal/channels/Montage.h"
#include "support/PythonReference.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <memory>
#include <unistd.h>

namespace {
// Which writes in place fail with EIO, as a disk failing at the close makes them: none, the
// annotation lists and other writes in place, or the header's count of records.
enum class FailingWrites { None, InPlace, RecordCount };
std::atomic<FailingWrites> failingWrites{FailingWrites::None};
// Where the header keeps the count of data records.
constexpr off_t RecordCountField = 236;

bool failsAt(off_t at)
{
    const FailingWrites mode = failingWrites.load();
    return mode != FailingWrites::None
           && (mode == FailingWrites::RecordCount) == (at == RecordCountField);
}
} // namespace

// The file layer's writes in place go through here, so a test can make them fail.
extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at)
{
    using Real = ssize_t (*)(int, const void*, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
    if (failsAt(at)) {
        errno = EIO;
        return -1;
    }
    return real(fd, bytes, size, at);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t at)
{
    return pwrite(fd, bytes, size, at);
}

// The recording writer: records cut from blocks of any length, the flush on close, the
// header fields, annotations and their times, and a file read back by MNE.
class EdfWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void blocksFillRecords_data();
    void blocksFillRecords();
    void closeFlushesThePartialRecord_data();
    void closeFlushesThePartialRecord();
    void endCutsWrittenRecordsAndKeepsTheirMarks_data();
    void endCutsWrittenRecordsAndKeepsTheirMarks();
    void marksBeforeAnEndPastTheSamplesLieWithinThem_data();
    void marksBeforeAnEndPastTheSamplesLieWithinThem();
    void picksRecordsOfWholeSamples_data();
    void picksRecordsOfWholeSamples();
    void wrongBlocksAreDropped();
    void bdfByExtensionInAnyCase();
    void channelHeaderFields();
    void annotationsUseTheSampleClock();
    void annotationsBeyondTheRecordsAreKept();
    void longAnnotationTextsAreKeptWhole();
    void twoLongTextsOfOneTimeComeBackWhole_data();
    void twoLongTextsOfOneTimeComeBackWhole();
    void destroyingAnOpenWriterClosesTheFile();
    void deferredOpenWithSetters();
    void failedOpenIsReported();
    void patientInfoReachesTheHeader();
    void mneReadsRecordingWithPatientAndAnnotations();
    void retimedMarksThatNoLongerFitTheLastRecordGoBesideAndAreTold();
    void aFailedWriteAtTheCloseIsReported_data();
    void aFailedWriteAtTheCloseIsReported();
    void aKillAfterTheEndCutRecordsKeepsEveryMarkAnsweredTrue();
    void anAnnotationFileTheCloseCannotRewriteAnswersItsMarksNotWritten();

private:
    QString file(const QString& name) { return dir.filePath(name); }
    QTemporaryDir dir;
};

namespace {

// A header text of the layer without its blank padding.
QByteArray text(const char* field)
{
    return QByteArray(field).trimmed();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a whole file through the layer, and the annotations of the annotation file beside
// it after its own; samples per channel in file units.
struct ReadBack
{
    edf_hdr_struct header{};
    QList<QList<double>> channels;
    QList<edf_annotation_struct> annotations;
    bool ok = false;
};

std::unique_ptr<ReadBack> readBack(const QString& path)
{
    auto r = std::make_unique<ReadBack>();
    if (edfh_open_read(QFile::encodeName(path).constData(), &r->header, EDFH_ANNOTATIONS_ALL)
        != 0)
        return r;
    for (int s = 0; s < r->header.data_signals; ++s) {
        QList<double> values(r->header.signal_info[s].samples_in_file);
        edfh_read_physical(r->header.handle, s, int(values.size()), values.data());
        r->channels.append(values);
    }
    for (int a = 0; a < r->header.annotations_in_file; ++a) {
        edf_annotation_struct annotation{};
        edfh_get_annotation(r->header.handle, a, &annotation);
        r->annotations.append(annotation);
    }
    edfh_close(r->header.handle);
    const std::string aside = edfh_annotation_file(QFile::encodeName(path).toStdString());
    auto asideHeader = std::make_unique<edf_hdr_struct>();
    if (QFile::exists(QFile::decodeName(QByteArray::fromStdString(aside)))
        && edfh_open_read(aside.c_str(), asideHeader.get(), EDFH_ANNOTATIONS_ALL) == 0) {
        for (int a = 0; a < asideHeader->annotations_in_file; ++a) {
            edf_annotation_struct annotation{};
            edfh_get_annotation(asideHeader->handle, a, &annotation);
            r->annotations.append(annotation);
        }
        edfh_close(asideHeader->handle);
    }
    r->ok = true;
    return r;
}

// Channel c, sample i of a test stream.
float sampleValue(int c, int i)
{
    return float(100 * c + std::fmod(i * 0.37, 50.0) - 20);
}

QList<QList<float>> block(int channels, int from, int n)
{
    QList<QList<float>> b(channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b[c].append(sampleValue(c, from + i));
    return b;
}

QList<QString> labels(int n)
{
    QList<QString> names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("Ch%1").arg(i + 1);
    return names;
}

PatientInfo patient(int sex, const QDateTime& start, const QDate& birth, const QString& name,
                    const QString& code)
{
    PatientInfo info;
    info.sex = sex;
    info.startYear = start.date().year();
    info.startMonth = start.date().month();
    info.startDay = start.date().day();
    info.startHour = start.time().hour();
    info.startMinute = start.time().minute();
    info.startSecond = start.time().second();
    info.birthYear = birth.year();
    info.birthMonth = birth.month();
    info.birthDay = birth.day();
    info.patientName = name;
    info.patientCode = code;
    return info;
}

// Resolution of -2000..2000 in 16 bits, and the truncation toward zero of the layer.
constexpr double Step = 4000.0 / 65535.0;

} // namespace

void EdfWriterTest::blocksFillRecords_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<QList<int>>("durationSignals");   // block index (1-based) of each signal
    // 25 blocks of 10 complete the first record of 250.
    QTest::newRow("blocks of 10") << 10 << 26 << QList<int>{25};
    // 230 buffered, then 40: one record and 20 left over.
    QTest::newRow("uneven blocks") << 23 << 12 << QList<int>{11};
    // A stalled GUI thread: one block covers four records and more.
    QTest::newRow("block of four records") << 1030 << 1 << QList<int>{1, 1, 1, 1};
    QTest::newRow("blocks of 600") << 600 << 3 << QList<int>{1, 1, 2, 2, 3, 3, 3};
}

void EdfWriterTest::blocksFillRecords()
{
    QFETCH(int, blockSize);
    QFETCH(int, blocks);
    QFETCH(QList<int>, durationSignals);
    const QString path = file(QStringLiteral("blocks-%1.edf").arg(QTest::currentDataTag()));
    QList<int> signalBlocks;
    int total = 0;
    {
        EDFWriter writer(path, labels(3), 250, {}, {});
        QVERIFY(writer.isFileOpen());
        int current = 0;
        connect(&writer, &EDFWriter::recordDurationChanged, this,
                [&](int seconds) {
                    signalBlocks << current;
                    QCOMPARE(seconds, int(signalBlocks.size()));
                });
        for (int b = 0; b < blocks; ++b) {
            current = b + 1;
            writer.writeData(block(3, total, blockSize));
            total += blockSize;
        }
        QCOMPARE(writer.getDurationSeconds(), float(total / 250));
        QVERIFY(writer.close(false));
    }
    QCOMPARE(signalBlocks, durationSignals);
    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->header.records_in_file, qint64(total / 250));
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(r->channels[c].size(), (total / 250) * 250);
        for (int i = 0; i < r->channels[c].size(); ++i) {
            // Stored negated.
            if (std::abs(r->channels[c][i] + sampleValue(c, i)) > Step)
                QFAIL(qPrintable(QStringLiteral("channel %1 sample %2: %3").arg(c).arg(i)
                                     .arg(r->channels[c][i])));
        }
    }
}

void EdfWriterTest::closeFlushesThePartialRecord_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("records");
    QTest::newRow("two records and 100 buffered") << 600 << 3;
    // No buffered sample: no record of zeros is invented after the data.
    QTest::newRow("exactly two records") << 500 << 2;
    // A file keeps at least one record.
    QTest::newRow("nothing written") << 0 << 1;
    QTest::newRow("less than a record") << 40 << 1;
}

void EdfWriterTest::closeFlushesThePartialRecord()
{
    QFETCH(int, samples);
    QFETCH(int, records);
    const QString path = file(QStringLiteral("flush-%1.edf").arg(records * 1000 + samples));
    EDFWriter writer(path, labels(2), 250, {}, {});
    if (samples > 0)
        writer.writeData(block(2, 0, samples));
    QSignalSpy stopped(&writer, &EDFWriter::recordStopped);
    QVERIFY(writer.close(true));
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.at(0).at(0).toString(), path);
    QVERIFY(!writer.isFileOpen());
    QCOMPARE(writer.getDurationSeconds(), float(samples / 250));

    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->header.records_in_file, qint64(records));
    for (int i = 0; i < records * 250; ++i) {
        const double expected = i < samples ? -sampleValue(1, i) : 0.0;
        QVERIFY(std::abs(r->channels[1][i] - expected) <= Step);
    }
}

// A stop handled after later records were written cuts them off the file; their marks are
// read back from the records before they go and kept, and nothing is reported as lost: at
// the last sample (it came before the stop: past the end, readers would drop it), or where
// it lies when it was made after the stop.
void EdfWriterTest::endCutsWrittenRecordsAndKeepsTheirMarks_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("lateAfterTheStop");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("inside the second record") << 15 << 2 << false << 3500;
    QTest::newRow("at the end of a record") << 20 << 2 << false << 3500;
    QTest::newRow("inside the first record") << 5 << 1 << false << 3500;
    QTest::newRow("inside the first record, made after the stop") << 5 << 1 << true << 3500;
    // Answered written before the stop was handled, in the part of the record kept that
    // lies past the last sample (its padding once cut): it stays, at the last sample.
    QTest::newRow("answered, in the padding of the record kept") << 15 << 2 << false << 1800;
    QTest::newRow("answered, in the padding of the first record") << 5 << 1 << false << 700;
}

// The late mark's record was written before the end came: answered written then; when it
// was made after the stop it is taken back with the record cut (the caller takes back only
// what it has not answered), else it lies at the last sample.
void EdfWriterTest::endCutsWrittenRecordsAndKeepsTheirMarks()
{
    QFETCH(int, end);
    QFETCH(int, records);
    QFETCH(bool, lateAfterTheStop);
    QFETCH(int, lateMs);
    const QString path =
        file(QStringLiteral("cut-%1-%2-%3.edf").arg(end).arg(lateAfterTheStop).arg(lateMs));
    GlobalConsole::ClearText();
    EDFWriter writer(path, labels(1), 10, {}, {});
    QList<std::pair<QString, bool>> done;
    const auto note = [&done](const QString& name) {
        return [&done, name](bool written, const QString&) { done.append({name, written}); };
    };
    QVERIFY(writer.addMark(QStringLiteral("kept"), 300, note(QStringLiteral("kept"))));
    QVERIFY(writer.addMark(QStringLiteral("late"), lateMs, note(QStringLiteral("late"))));
    writer.writeData(block(1, 0, 40));
    QCOMPARE(done.size(), 2);
    writer.endAt(end, lateAfterTheStop ? QList<QPair<qint64, QString>>{{lateMs, "late"}}
                                       : QList<QPair<qint64, QString>>{});
    QVERIFY2(writer.close(true), qPrintable(writer.errorString()));
    QVERIFY2(!GlobalConsole::currentText().contains(QStringLiteral("Not every data record")),
             qPrintable(GlobalConsole::currentText()));
    QCOMPARE(done.size(), 2);
    QVERIFY(done[0].second && done[1].second);

    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->header.records_in_file, qint64(records));
    for (int i = 0; i < records * 10; ++i) {
        const double expected = i < end ? -sampleValue(0, i) : 0.0;
        QVERIFY2(std::abs(r->channels[0][i] - expected) <= Step, qPrintable(QString::number(i)));
    }
    QCOMPARE(r->annotations.size(), lateAfterTheStop ? 1 : 2);
    QCOMPARE(text(r->annotations[0].text), QByteArray("kept"));
    QCOMPARE(r->annotations[0].onset, qint64(3000000));
    if (lateAfterTheStop)
        return;
    QCOMPARE(text(r->annotations[1].text), QByteArray("late"));
    QCOMPARE(r->annotations[1].onset, qint64(end - 1) * 1000000);
}

// The end asked for lies past the samples the file got (the device sent fewer before it
// closed): marks of before that end lie at the last sample, not past it nor in the
// padding; so does one placed past the end that came before the stop (a device whose
// samples fell behind the time after it was placed), which readers would drop past the
// file's end. A mark made after the stop is taken back, answered not written, and is in
// neither the file nor its annotation file; one of another text at its time stays.
void EdfWriterTest::marksBeforeAnEndPastTheSamplesLieWithinThem_data()
{
    QTest::addColumn<QStringList>("madeAfterTheStop");
    QTest::newRow("all made before the stop") << QStringList{};
    QTest::newRow("one made after the stop") << QStringList{"made after"};
    QTest::newRow("two made after the stop") << QStringList{"placed past the end", "made after"};
    QTest::newRow("made after the stop, in the last record's padding")
        << QStringList{"in the padding"};
    QTest::newRow("made after the stop, beside one of before at its time")
        << QStringList{"at the end too"};
}

void EdfWriterTest::marksBeforeAnEndPastTheSamplesLieWithinThem()
{
    QFETCH(QStringList, madeAfterTheStop);
    const QString path = file(QStringLiteral("short-%1.edf").arg(QTest::currentDataTag()));
    EDFWriter writer(path, labels(1), 10, {}, {});
    const QList<std::pair<QString, qint64>> marks = {
        {QStringLiteral("inside"), 1000},           {QStringLiteral("in the padding"), 2700},
        {QStringLiteral("before the end"), 3200},   {QStringLiteral("at the end"), 4000},
        {QStringLiteral("at the end too"), 4000},   {QStringLiteral("placed past the end"), 4500},
        {QStringLiteral("made after"), 5000}};
    QMap<QString, std::pair<bool, QString>> done;
    QList<QPair<qint64, QString>> withdrawn;
    for (const auto& [name, ms] : marks) {
        QVERIFY(writer.addMark(name, ms, [&done, name](bool written, const QString& why) {
            done.insert(name, {written, why});
        }));
        if (madeAfterTheStop.contains(name))
            withdrawn.append({ms, name});
    }
    writer.writeData(block(1, 0, 25));
    writer.endAt(40, withdrawn);
    // Answered at once, not at the close.
    for (const QString& name : madeAfterTheStop) {
        QVERIFY2(done.contains(name), qPrintable(name));
        QVERIFY(!done.value(name).first);
        QVERIFY2(done.value(name).second.contains(path), qPrintable(done.value(name).second));
    }
    QVERIFY2(writer.close(true), qPrintable(writer.errorString()));
    QCOMPARE(done.size(), marks.size());

    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->header.records_in_file, qint64(3));
    QVERIFY(!QFile::exists(EdfAnnotationFile::NameFor(path)));
    QMap<QByteArray, qint64> onsets;
    qint64 previous = 0;
    for (const auto& annotation : r->annotations) {
        onsets.insert(text(annotation.text), annotation.onset);
        // The file holds them in their onsets' order.
        QVERIFY2(annotation.onset >= previous, annotation.text);
        previous = annotation.onset;
    }
    QMap<QByteArray, qint64> expected;
    for (const auto& [name, ms] : marks) {
        if (madeAfterTheStop.contains(name))
            continue;
        QVERIFY2(done.value(name).first, qPrintable(name));
        expected.insert(name.toUtf8(), std::min<qint64>(ms, 2400) * 10000);
    }
    QCOMPARE(onsets, expected);
}

void EdfWriterTest::picksRecordsOfWholeSamples_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("samplesPerRecord");
    QTest::addColumn<int>("seconds");
    QTest::newRow("250 Hz") << 250.0 << 250 << 1;
    QTest::newRow("62.5 Hz") << 62.5 << 125 << 2;
    // As a device reports it: a float.
    QTest::newRow("1000/3 Hz as float") << double(float(1000.0 / 3)) << 1000 << 3;
    QTest::newRow("0.5 Hz") << 0.5 << 1 << 2;
    QTest::newRow("100 pi Hz") << 100 * M_PI << 0 << 0;
    QTest::newRow("0 Hz") << 0.0 << 0 << 0;
}

void EdfWriterTest::picksRecordsOfWholeSamples()
{
    QFETCH(double, rate);
    QFETCH(int, samplesPerRecord);
    QFETCH(int, seconds);
    const QString path = file(QStringLiteral("rate-%1.edf").arg(QTest::currentDataTag()));
    EDFWriter writer(path, labels(1), rate, {}, {});
    QCOMPARE(writer.isFileOpen(), samplesPerRecord > 0);
    if (samplesPerRecord == 0) {
        QVERIFY(writer.errorString().contains(QStringLiteral("sampling rate")));
        QVERIFY(!QFile::exists(path));
        return;
    }
    writer.writeData(block(1, 0, samplesPerRecord * 3));
    QCOMPARE(writer.getDurationSeconds(), float(3 * seconds));
    QVERIFY(writer.close(false));
    const auto r = readBack(path);
    QCOMPARE(r->header.signal_info[0].samples_per_record, samplesPerRecord);
    QCOMPARE(r->header.record_duration, seconds * EDFH_TICKS_PER_SECOND);
    QCOMPARE(r->header.records_in_file, qint64(3));
}

void EdfWriterTest::wrongBlocksAreDropped()
{
    const QString path = file(QStringLiteral("wrong.edf"));
    EDFWriter writer(path, labels(8), 10, {}, {});
    QTest::ignoreMessage(QtDebugMsg,
                         "EDFWriter: Wrong number of channels provided - 7 , should be 8");
    writer.writeData(block(7, 0, 10));
    QList<QList<float>> uneven = block(8, 0, 10);
    uneven[3].removeLast();
    QTest::ignoreMessage(QtDebugMsg, "EDFWriter: non homogenous data on channel 3 , it has "
                                     "length 9 , should be 10");
    writer.writeData(uneven);
    QCOMPARE(writer.getDurationSeconds(), 0.0f);
    // Channel-major form: the same samples as one block.
    QList<float> flat;
    for (const QList<float>& channel : block(8, 0, 10))
        flat += channel;
    writer.writeData(flat);
    QCOMPARE(writer.getDurationSeconds(), 1.0f);
    writer.close(false);
    const auto r = readBack(path);
    QVERIFY(std::abs(r->channels[7][9] + sampleValue(7, 9)) <= Step);
}

void EdfWriterTest::bdfByExtensionInAnyCase()
{
    const QString path = file(QStringLiteral("motion.BDF"));
    QList<ChannelDim> channels;
    for (const char* label : {"X", "gX"}) {
        ChannelDim dim;
        dim.label = QString::fromLatin1(label);
        dim.physicalMinimum = -16384;
        dim.physicalMaximum = 16383;
        dim.unit = QStringLiteral("mg");
        channels << dim;
    }
    EDFWriter writer(path, channels, 100);
    writer.writeData(block(2, 0, 100));
    writer.close(true);
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.read(8), QByteArray("\xff" "BIOSEMI"));
    const auto r = readBack(path);
    QCOMPARE(r->header.filetype, int(EDFH_FILETYPE_BDFPLUS));
    QCOMPARE(r->header.signal_info[0].phys_min, -65536.0);
    QCOMPARE(r->header.signal_info[0].phys_max, 65535.0);
    QCOMPARE(r->header.signal_info[0].dig_min, -32768);
    QCOMPARE(r->header.signal_info[0].dig_max, 32767);
    QCOMPARE(text(r->header.signal_info[1].unit), QByteArray("mg"));
}

void EdfWriterTest::channelHeaderFields()
{
    const QString path = file(QStringLiteral("fields.edf"));
    QMap<QString, float> prefilter{{QStringLiteral("LP"), 70.0f}, {QStringLiteral("HP"), 0.5f}};
    EDFWriter writer(path, {QStringLiteral("Fp1"), QStringLiteral("AVeryLongChannelLabel")}, 50,
                     prefilter, {500.0});
    writer.writeData(block(2, 0, 50));
    writer.close(false);
    const auto r = readBack(path);
    QCOMPARE(text(r->header.signal_info[0].prefilter), QByteArray("HP:0.5Hz LP:70.0Hz"));
    QCOMPARE(text(r->header.signal_info[0].label), QByteArray("Fp1"));
    QCOMPARE(text(r->header.signal_info[1].label), QByteArray("AVeryLongChanne"));
    QCOMPARE(text(r->header.signal_info[0].unit), QByteArray("uV"));
    QCOMPARE(r->header.signal_info[0].phys_min, -500.0);
    QCOMPARE(r->header.signal_info[1].phys_max, 2000.0);
    QCOMPARE(r->header.signal_info[1].samples_per_record, 50);

    const QString plain = file(QStringLiteral("noprefilter.edf"));
    EDFWriter other(plain, {QStringLiteral("O1")}, 10, {}, {});
    other.close(true);
    QCOMPARE(text(readBack(plain)->header.signal_info[0].prefilter), QByteArray("0"));
}

void EdfWriterTest::annotationsUseTheSampleClock()
{
    const QString path = file(QStringLiteral("annotations.edf"));
    EDFWriter writer(path, labels(1), 100, {}, {});
    // Before the first sample the clock is at 0, whatever the wall clock says.
    writer.takeStartTime(QDateTime::currentMSecsSinceEpoch() - 2500);
    QCOMPARE(writer.addAnnotation(QStringLiteral("Start"), -1, -1), qint64(0));
    writer.writeData(block(1, 0, 250));
    QCOMPARE(writer.addAnnotation(QStringLiteral("Mid"), -1, -1), qint64(2500));
    QCOMPARE(writer.addAnnotation(QStringLiteral("Fixed"), 4000, 1500), qint64(4000));
    const auto [stored, at] = writer.addAnnotationR(QStringLiteral("Marker"));
    QVERIFY(stored);
    QCOMPARE(at, qint64(2500));

    // Paused, blocks still arrive: they are dropped and the clock stands still with them.
    writer.pauseRecord();
    writer.writeData(block(1, 250, 200));
    QCOMPARE(writer.addAnnotation(QStringLiteral("Paused"), -1, -1), qint64(2500));
    writer.continueRecord();
    writer.writeData(block(1, 450, 50));
    QCOMPARE(writer.addAnnotation(QStringLiteral("Resumed"), -1, -1), qint64(3000));

    writer.resetStartTime();
    const auto refused = writer.addAnnotationR(QStringLiteral("Nothing"));
    QCOMPARE(refused.first, false);
    QCOMPARE(refused.second, qint64(0));

    writer.writeData(block(1, 500, 200));
    QVERIFY(writer.close(true));
    const auto r = readBack(path);
    QCOMPARE(r->header.records_in_file, qint64(5));
    QVERIFY(std::abs(r->channels[0][249] + sampleValue(0, 249)) <= Step);
    QVERIFY(std::abs(r->channels[0][250] + sampleValue(0, 450)) <= Step);
    QMap<QByteArray, edf_annotation_struct> byText;
    for (const edf_annotation_struct& a : r->annotations)
        byText.insert(QByteArray(a.text), a);
    QCOMPARE(byText.keys(), QList<QByteArray>({"Fixed", "Marker", "Mid", "Paused", "Resumed",
                                               "Start"}));
    QCOMPARE(byText["Start"].onset, qint64(0));
    QCOMPARE(QByteArray(byText["Start"].duration_text), QByteArray("0"));
    QCOMPARE(byText["Mid"].onset, qint64(25000000));
    QCOMPARE(byText["Fixed"].onset, qint64(40000000));
    QCOMPARE(byText["Fixed"].duration, qint64(15000000));
    QCOMPARE(byText["Marker"].duration, qint64(1000));   // 0.0001 s
    QCOMPARE(byText["Paused"].onset, qint64(25000000));
    QCOMPARE(byText["Resumed"].onset, qint64(30000000));
}

void EdfWriterTest::annotationsBeyondTheRecordsAreKept()
{
    // More annotations than the two slots of a short recording's records.
    const QString path = file(QStringLiteral("crowded.edf"));
    EDFWriter writer(path, labels(1), 10, {}, {});
    for (int i = 0; i < 5; ++i)
        writer.addAnnotation(QStringLiteral("a%1").arg(i), i * 100, -1);
    writer.writeData(block(1, 0, 10));
    writer.close(true);
    const auto r = readBack(path);
    QCOMPARE(r->annotations.size(), 5);
    QCOMPARE(text(r->annotations[4].text), QByteArray("a4"));
    QCOMPARE(r->annotations[4].onset, qint64(4000000));
}

void EdfWriterTest::longAnnotationTextsAreKeptWhole()
{
    // A text of the reader's 512 bytes goes whole into the record of its onset, and waits in
    // the annotation file the header names until that record is written; one longer than a
    // record's room stays there, named, and the writer tells it at the close.
    const QString path = file(QStringLiteral("long-text.edf"));
    const QString sentence = QStringLiteral("Stimulus block 3: tone at 1 kHz, both ears, eyes "
                                            "closed, subject reports drowsiness. ")
                                 .repeated(7)
                                 .left(512);
    const QString essay = QString(QStringLiteral("x")).repeated(4000);
    EDFWriter writer(path, labels(1), 10, {}, {});
    // Records with room for the sentence and not for the essay.
    writer.setAnnotationRoom(1024);
    writer.writeData(block(1, 0, 10));
    writer.addAnnotation(sentence, 1000, -1);
    QCOMPARE(EdfAnnotationFile::PathFor(path), EdfAnnotationFile::NameFor(path));
    QVERIFY(readFile(EdfAnnotationFile::NameFor(path)).contains(sentence.toUtf8()));
    writer.addAnnotation(essay, 2000, -1);
    for (int i = 1; i < 3; ++i)
        writer.writeData(block(1, i * 10, 10));
    QVERIFY(readFile(path).contains(sentence.toUtf8()));
    QVERIFY(writer.close(true));
    QCOMPARE(writer.annotationsAside(), qint64(1));
    QCOMPARE(EdfAnnotationFile::PathFor(path), EdfAnnotationFile::NameFor(path));
    QVERIFY(!readFile(EdfAnnotationFile::NameFor(path)).contains(sentence.toUtf8()));
    QVERIFY2(writer.asideNotice().contains(EdfAnnotationFile::PathFor(path)),
             qPrintable(writer.asideNotice()));
    const auto r = readBack(path);
    QCOMPARE(r->annotations.size(), 2);
    QCOMPARE(r->annotations[0].onset, qint64(10000000));
    QCOMPARE(QByteArray(r->annotations[0].text), sentence.toUtf8());
    QCOMPARE(r->annotations[1].onset, qint64(20000000));
    QCOMPARE(QByteArray(r->annotations[1].text).size(), essay.size());
}

// Two long texts with one onset and duration come back whole and in their order, whether
// they came before the records or after: the second follows the first beside the records.
void EdfWriterTest::twoLongTextsOfOneTimeComeBackWhole_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("atClose");
    QTest::addColumn<int>("firstLength");
    QTest::addColumn<int>("secondLength");
    QTest::newRow("186 and 98 bytes, before the records") << 6 << false << 186 << 98;
    QTest::newRow("150 and 120 bytes, before the records") << 4 << false << 150 << 120;
    QTest::newRow("186 and 98 bytes, after them") << 6 << true << 186 << 98;
    QTest::newRow("300 and 200 bytes, after them") << 6 << true << 300 << 200;
    // The first fits a record, so the second of its time follows it there or beside.
    QTest::newRow("60 and 98 bytes, after them") << 6 << true << 60 << 98;
}

void EdfWriterTest::twoLongTextsOfOneTimeComeBackWhole()
{
    QFETCH(int, seconds);
    QFETCH(bool, atClose);
    QFETCH(int, firstLength);
    QFETCH(int, secondLength);
    const QString path = file(QString(QTest::currentDataTag()).replace(' ', '-') + ".edf");
    const QString first(firstLength, 'a');
    const QString second = QString(secondLength - 1, 'b') + 'B';
    {
        EDFWriter writer(path, labels(1), 10, {}, {});
        if (!atClose) {
            writer.addAnnotation(first, 1000, 2000);
            writer.addAnnotation(second, 1000, 2000);
        }
        for (int i = 0; i < seconds; ++i)
            writer.writeData(block(1, i * 10, 10));
        if (atClose) {
            writer.addAnnotation(first, 1000, 2000);
            writer.addAnnotation(second, 1000, 2000);
        }
        QVERIFY(writer.close(true));
    }
    EDFReader reader(path);
    QVERIFY(reader.open());
    QList<EdfAnnotation> list;
    reader.getAnnotationList(list);
    QStringList texts;
    for (const EdfAnnotation& annotation : std::as_const(list))
        texts << annotation.text;
    QCOMPARE(texts, (QStringList{first, second}));
}

void EdfWriterTest::destroyingAnOpenWriterClosesTheFile()
{
    const QString path = file(QStringLiteral("destroyed.edf"));
    {
        EDFWriter writer(path, labels(2), 100, {}, {});
        writer.writeData(block(2, 0, 150));
        writer.addAnnotation(QStringLiteral("kept"), 500, -1);
    }
    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->header.records_in_file, qint64(2));
    QVERIFY(std::abs(r->channels[0][149] + sampleValue(0, 149)) <= Step);
    QCOMPARE(r->annotations.size(), 1);
    QCOMPARE(QByteArray(r->annotations[0].text), QByteArray("kept"));
}

void EdfWriterTest::deferredOpenWithSetters()
{
    const QString path = file(QStringLiteral("deferred/sub/late.edf"));
    EDFWriter writer;
    QVERIFY(!writer.isFileOpen());
    QSignalSpy started(&writer, &EDFWriter::recordStarted);
    ChannelDim acc;
    acc.label = QStringLiteral("Z");
    acc.unit = QStringLiteral("mg");
    writer.setChannels({acc, acc});
    auto montage = QSharedPointer<Montage>::create();
    for (const char* name : {"Fz", "Cz"}) {
        auto* channel = new AmplifierChannel(0, 1.0f, ChannelType::EEG);
        channel->setChannelName(QString::fromLatin1(name));
        montage->push_back(channel);
    }
    writer.setChannelLabels(montage);
    writer.setChannelPhysicalDimensions(QList<std::pair<double, double>>{{-10, 30}});
    writer.setInternalBuffSize(20, 2);
    writer.setPath(path);
    QVERIFY(writer.open());
    QCOMPARE(started.size(), 2);   // once for the created file, once for the open layer
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("already open")));
    QVERIFY(!writer.open());       // a second open on an open file is refused
    writer.writeData(block(2, 0, 45));
    writer.clearShift();
    QCOMPARE(writer.getDurationSeconds(), 0.0f);
    writer.writeData(block(2, 0, 20));
    QCOMPARE(writer.getDurationSeconds(), 1.0f);
    writer.close(true);
    const auto r = readBack(path);
    QCOMPARE(r->header.records_in_file, qint64(4));   // 2 + flushed 5 samples + 1
    QCOMPARE(text(r->header.signal_info[1].label), QByteArray("Cz"));
    QCOMPARE(text(r->header.signal_info[1].unit), QByteArray("mg"));
    // Stored negated under the mirrored range.
    QCOMPARE(r->header.signal_info[0].phys_min, -30.0);
    QCOMPARE(r->header.signal_info[0].phys_max, 10.0);
    QCOMPARE(r->header.signal_info[1].phys_min, -2000.0);
}

void EdfWriterTest::failedOpenIsReported()
{
    QFile blocker(file(QStringLiteral("plainfile")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Cannot create the file")));
    EDFWriter writer(file(QStringLiteral("plainfile/inside.edf")), labels(1), 10, {}, {});
    QVERIFY(!writer.isFileOpen());
    QVERIFY(!writer.errorString().isEmpty());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("cannot write to")));
    writer.writeData(block(1, 0, 30));   // refused by the layer, reported once, no crash
    QCOMPARE(writer.addAnnotation(QStringLiteral("x"), 10, -1), qint64(10));
    QSignalSpy stopped(&writer, &EDFWriter::recordStopped);
    QVERIFY(!writer.close(true));
    QCOMPARE(stopped.size(), 0);   // nothing was started
}

void EdfWriterTest::patientInfoReachesTheHeader()
{
    const QString path = file(QStringLiteral("patient.edf"));
    EDFWriter writer(path, labels(1), 10, {}, {});
    PatientInfo info = patient(1, QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8)),
                               QDate(1990, 12, 31), QStringLiteral("Jane Roe"),
                               QStringLiteral("P-17"));
    info.patientAdditional = QStringLiteral("left handed");
    info.equipment = QStringLiteral("Headset 8");
    info.adminCode = QStringLiteral("A1");
    info.recordingAdditional = QStringLiteral("eyes closed");
    writer.setPatientInfo(info);
    QCOMPARE(writer.getPatientName(), QStringLiteral("Jane Roe"));
    writer.writeData(block(1, 0, 10));
    writer.close(true);
    const auto r = readBack(path);
    QCOMPARE(text(r->header.patient_name), QByteArray("Jane Roe"));
    QCOMPARE(text(r->header.patient_code), QByteArray("P-17"));
    QCOMPARE(text(r->header.patient_additional), QByteArray("left handed"));
    QCOMPARE(text(r->header.equipment), QByteArray("Headset 8"));
    QCOMPARE(text(r->header.admin_code), QByteArray("A1"));
    QCOMPARE(text(r->header.recording_additional), QByteArray("eyes closed"));
    QCOMPARE(text(r->header.sex), QByteArray("Male"));
    QCOMPARE(r->header.birth_year, 1990);
    QCOMPARE(r->header.start_year, 2023);
    QCOMPARE(r->header.start_hour, 6);
    QCOMPARE(r->header.start_second, 8);

    // A default record changes nothing: the clock gives the start date.
    const QString plain = file(QStringLiteral("default-patient.edf"));
    EDFWriter other(plain, labels(1), 10, {}, {});
    other.setPatientInfo(PatientInfo());
    other.writeData(block(1, 0, 10));
    other.close(true);
    const auto d = readBack(plain);
    QCOMPARE(d->header.start_year, QDate::currentDate().year());
    QCOMPARE(text(d->header.birthdate), QByteArray(""));
}

void EdfWriterTest::mneReadsRecordingWithPatientAndAnnotations()
{
    const QString path = file(QStringLiteral("mne/record.edf"));
    const int rate = 250;
    {
        EDFWriter writer(path, {QStringLiteral("Fp1"), QStringLiteral("Fp2"), QStringLiteral("O1")},
                         rate, {{QStringLiteral("HP"), 0.5f}, {QStringLiteral("LP"), 70.0f}}, {});
        writer.setPatientInfo(patient(0, QDateTime(QDate(2022, 11, 3), QTime(14, 15, 16)),
                                      QDate(1985, 2, 14), QStringLiteral("Test Subject"),
                                      QStringLiteral("S01")));
        for (int b = 0; b < 10; ++b)
            writer.writeData(block(3, b * 137, 137));
        writer.addAnnotation(QStringLiteral("Eyes open"), 1500, -1);
        writer.addAnnotation(QStringLiteral("Task"), 3250, 2000);
        writer.close(true);
    }
    const QString script = QStringLiteral(R"PY(
import json, sys
import mne
from mne.io.edf import edf
path = json.load(sys.stdin)['path']
raw = mne.io.read_raw_edf(path, preload=True, verbose='ERROR')
# This MNE keeps the patient subfields in the header it parses, not in raw.info.
header, _ = edf._read_edf_header(path, [], False)
si = header.get('subject_info') or {}
b = si.get('birthday')
print(json.dumps({
    'ch_names': raw.ch_names, 'sfreq': raw.info['sfreq'], 'n_times': int(raw.n_times),
    'meas_date': raw.info['meas_date'].strftime('%Y-%m-%d %H:%M:%S'),
    'highpass': raw.info['highpass'], 'lowpass': raw.info['lowpass'],
    'id': si.get('id', ''), 'sex': si.get('sex', ''), 'name': si.get('name', ''),
    'birthday': b.strftime('%Y-%m-%d') if hasattr(b, 'strftime') else '',
    'annotations': [[float(a['onset']), float(a['duration']), a['description']]
                    for a in raw.annotations],
    'data': (raw.get_data() * 1e6).tolist()}))
)PY");
    QJsonValue out;
    QString reason;
    if (!PythonReference::run(script, QJsonObject{{"path", path}}, out, reason))
        QSKIP(qPrintable(reason));
    const QJsonObject o = out.toObject();
    QCOMPARE(o["ch_names"].toArray(), (QJsonArray{"Fp1", "Fp2", "O1"}));
    QCOMPARE(o["sfreq"].toDouble(), 250.0);
    QCOMPARE(o["n_times"].toInt(), 6 * rate);   // 1370 samples, last record padded
    QCOMPARE(o["meas_date"].toString(), QStringLiteral("2022-11-03 14:15:16"));
    QCOMPARE(o["highpass"].toDouble(), 0.5);
    QCOMPARE(o["lowpass"].toDouble(), 70.0);
    QCOMPARE(o["id"].toString(), QStringLiteral("S01"));
    QCOMPARE(o["sex"].toString(), QStringLiteral("F"));
    QCOMPARE(o["name"].toString(), QStringLiteral("Test_Subject"));
    QCOMPARE(o["birthday"].toString(), QStringLiteral("1985-02-14"));
    const QJsonArray annotations = o["annotations"].toArray();
    QCOMPARE(annotations.size(), 2);
    QCOMPARE(annotations[0].toArray()[0].toDouble(), 1.5);
    QCOMPARE(annotations[0].toArray()[2].toString(), QStringLiteral("Eyes open"));
    QCOMPARE(annotations[1].toArray()[0].toDouble(), 3.25);
    QCOMPARE(annotations[1].toArray()[1].toDouble(), 2.0);
    QCOMPARE(annotations[1].toArray()[2].toString(), QStringLiteral("Task"));
    const QJsonArray data = o["data"].toArray();
    for (int c = 0; c < 3; ++c) {
        const QJsonArray channel = data[c].toArray();
        for (int i = 0; i < 1370; ++i)
            QVERIFY(std::abs(channel[i].toDouble() + sampleValue(c, i)) <= Step + 1e-9);
        QVERIFY(std::abs(channel[1400].toDouble()) <= Step);   // padding of the last record
    }
}

// A record whose time starts half a second into a second writes a mark at 4.5 s as "+5":
// brought to the last sample its onset is seven bytes longer, and a full list no longer
// holds all of them. Those it cannot hold go to the annotation file the recording names,
// at the last sample, and the user is told; none stays past the samples.
void EdfWriterTest::retimedMarksThatNoLongerFitTheLastRecordGoBesideAndAreTold()
{
    const QString path = file(QStringLiteral("retimed-full.edf"));
    EDFWriter writer(path, labels(1), 10, {}, {});
    writer.setAnnotationRoom(240);
    PatientInfo start = patient(1, QDateTime(QDate(2024, 5, 6), QTime(9, 0)), QDate(1980, 1, 1),
                                QStringLiteral("Ann"), QStringLiteral("A1"));
    start.startMillisecond = 500;
    writer.setPatientInfo(start);
    writer.writeData(block(1, 0, 50));
    // Each entry "+5", its duration, 20 bytes of text: 27 bytes; eight fill 228 of the 239
    // the list has beside the record's time.
    int answered = 0;
    for (int i = 0; i < 8; ++i) {
        QVERIFY(writer.addMark(QStringLiteral("answered %1").arg(i).leftJustified(20, '.'), 4500,
                               [&answered](bool written, const QString&) {
                                   answered += written ? 1 : 0;
                               }));
    }
    QCOMPARE(answered, 8);
    writer.endAt(43);
    QVERIFY2(writer.close(true), qPrintable(writer.errorString()));
    QVERIFY(writer.annotationsAside() > 0);
    QVERIFY2(writer.asideNotice().contains(EdfAnnotationFile::NameFor(path)),
             qPrintable(writer.asideNotice()));

    // Every one at the last sample, 4.2 s, in the file or beside it, and only once.
    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->header.records_in_file, qint64(5));
    QCOMPARE(r->annotations.size(), 8);
    QSet<QByteArray> texts;
    for (const auto& annotation : r->annotations) {
        QVERIFY2(annotation.onset == 42000000,
                 qPrintable(QStringLiteral("%1 at %2").arg(annotation.text).arg(annotation.onset)));
        texts.insert(text(annotation.text));
    }
    QCOMPARE(texts.size(), 8);
    QCOMPARE(qint64(r->header.annotations_in_file) + writer.annotationsAside(), qint64(8));
}

// A write at the close that fails (the disk gives EIO) is said: the close returns false with
// the reason, and a mark whose place needed that write is answered not written, never
// written.
void EdfWriterTest::aFailedWriteAtTheCloseIsReported_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("markMs");
    QTest::addColumn<bool>("markWaits");
    // The mark waits for the last record, which the close writes; it lies past the end and
    // is placed at the last sample once that record is in the file.
    QTest::newRow("a waiting mark brought to the last sample")
        << int(FailingWrites::InPlace) << 45 << 4450 << true;
    // The mark was answered with its record; the end cut the file short of it, and its list
    // is written anew with the mark at the last sample.
    QTest::newRow("a written mark retimed in its list")
        << int(FailingWrites::InPlace) << 50 << 4800 << false;
    QTest::newRow("the count of records") << int(FailingWrites::RecordCount) << 45 << 4450
                                          << true;
}

void EdfWriterTest::aFailedWriteAtTheCloseIsReported()
{
    QFETCH(int, failing);
    QFETCH(int, samples);
    QFETCH(int, markMs);
    QFETCH(bool, markWaits);
    const QString path = file(QStringLiteral("failing-%1.edf").arg(QTest::currentDataTag()));
    EDFWriter writer(path, labels(1), 10, {}, {});
    writer.writeData(block(1, 0, samples));
    QList<bool> answers;
    QVERIFY(writer.addMark(QStringLiteral("late"), markMs,
                           [&answers](bool written, const QString&) { answers.append(written); }));
    QCOMPARE(answers.size(), markWaits ? 0 : 1);
    writer.endAt(44);
    failingWrites = FailingWrites(failing);
    const bool closed = writer.close(true);
    failingWrites = FailingWrites::None;
    QVERIFY(!closed);
    QVERIFY2(writer.errorString().contains(path), qPrintable(writer.errorString()));
    QCOMPARE(answers.size(), 1);
    if (markWaits)
        QVERIFY(!answers.first());
}

// Records of several devices stop one after another: a kill after one file was cut at its
// end and before its close finds every mark answered true in it, at its last sample (the
// files are as a kill leaves them: every write goes straight to the file). Marks of the
// records cut are in the annotation file the recording names before those records go.
void EdfWriterTest::aKillAfterTheEndCutRecordsKeepsEveryMarkAnsweredTrue()
{
    const QString path = file(QStringLiteral("killed-after-cut.edf"));
    EDFWriter writer(path, labels(1), 10, {}, {});
    writer.writeData(block(1, 0, 50));
    int answered = 0;
    for (const auto& [text, ms] : {std::pair{QStringLiteral("early"), 1000},
                                   std::pair{QStringLiteral("in a record cut"), 4200},
                                   std::pair{QStringLiteral("later in it"), 4800}}) {
        QVERIFY(writer.addMark(text, ms, [&answered](bool written, const QString&) {
            answered += written ? 1 : 0;
        }));
    }
    QCOMPARE(answered, 3);
    writer.endAt(35);

    QTemporaryDir killed;
    QVERIFY(killed.isValid());
    const QString copy = killed.filePath(QStringLiteral("killed-after-cut.edf"));
    QVERIFY(QFile::copy(path, copy));
    if (QFile::exists(EdfAnnotationFile::NameFor(path)))
        QVERIFY(QFile::copy(EdfAnnotationFile::NameFor(path), EdfAnnotationFile::NameFor(copy)));
    EDFReader reader(copy);
    QVERIFY2(reader.open(), qPrintable(copy));
    QList<EdfAnnotation> list;
    reader.getAnnotationList(list);
    QMap<QString, qint64> onsets;
    for (const EdfAnnotation& a : std::as_const(list))
        onsets.insert(a.text, a.onset);
    const QMap<QString, qint64> expected = {{QStringLiteral("early"), 10000000},
                                            {QStringLiteral("in a record cut"), 34000000},
                                            {QStringLiteral("later in it"), 34000000}};
    QCOMPARE(onsets, expected);
    QCOMPARE(list.size(), 3);

    // The close puts them into the last record and needs the annotation file no more.
    QVERIFY2(writer.close(true), qPrintable(writer.errorString()));
    QVERIFY(!QFile::exists(EdfAnnotationFile::NameFor(path)));
    const auto r = readBack(path);
    QVERIFY(r->ok);
    QCOMPARE(r->annotations.size(), 3);
}

// The close writes the annotation file anew with what the last record has no room for, at
// the last sample. When the new one cannot be made (the disk is full, its passing name is
// taken), the earlier one stays as a file never closed, which holds the mark made at the
// stop where it came, past the samples, where readers drop it: the close says so and that
// mark is answered not written. Every mark answered written is read back.
void EdfWriterTest::anAnnotationFileTheCloseCannotRewriteAnswersItsMarksNotWritten()
{
    const QString path = file(QStringLiteral("aside-not-rewritten.edf"));
    EDFWriter writer(path, labels(1), 10, {}, {});
    writer.setAnnotationRoom(240);
    writer.writeData(block(1, 0, 50));
    QMap<QString, bool> answers;
    const auto mark = [&](const QString& text, qint64 ms) {
        return writer.addMark(text, ms, [&answers, text](bool written, const QString&) {
            answers.insert(text, written);
        });
    };
    // Eight fill the last record's list; the ninth waits beside it, and so does the one
    // made at the stop, where the next sample would have been.
    for (int i = 0; i < 9; ++i)
        QVERIFY(mark(QStringLiteral("full %1").arg(i).leftJustified(20, '.'), 4500));
    QVERIFY(mark(QStringLiteral("at the stop"), 5000));
    QVERIFY(QFile::exists(EdfAnnotationFile::NameFor(path)));
    QVERIFY(QDir().mkpath(EdfAnnotationFile::NameFor(path) + QStringLiteral(".part")));
    writer.endAt(50);
    const bool closed = writer.close(true);
    QVERIFY(QDir().rmdir(EdfAnnotationFile::NameFor(path) + QStringLiteral(".part")));
    QCOMPARE(answers.size(), 10);

    EDFReader reader(path);
    QVERIFY2(reader.open(), qPrintable(path));
    QList<EdfAnnotation> list;
    reader.getAnnotationList(list);
    QSet<QString> read;
    for (const EdfAnnotation& a : std::as_const(list))
        read.insert(a.text);
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (it.value())
            QVERIFY2(read.contains(it.key()), qPrintable(it.key() + " answered written, not read"));
    }
    QVERIFY(!answers.value(QStringLiteral("at the stop")));
    QVERIFY(!closed);
    QVERIFY2(writer.errorString().contains(path), qPrintable(writer.errorString()));
}

TARVEX_TEST_MAIN(EdfWriterTest)
#include "tst_edfwriter.moc"
