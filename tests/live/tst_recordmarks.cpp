#include "core/server/HTWSServer.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfAnnotationFile.h"
#include "live/recording/AnnotationsWidget.h"
#include "support/ExgPageFixture.h"
#include "support/MneReader.h"
#include "support/TestMain.h"
#include "support/TimedSender.h"
#include "support/WaitGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace ExgPageFixture;

// The marks of a record as a lab sends them: through the command server and with the page's
// buttons, 2 to 100 a second, 16 to 400 bytes, beside one device and two. What a user relies
// on: every mark answered true is in every file of the record (each device's file and its
// motion file) once, at its time, as our reader and MNE read them, and in the event log;
// each file ends with its samples; a mark not taken says why, on the page too; and a start
// and marks whose messages a held GUI thread read late keep the times they arrived.
namespace {

constexpr int Rate = 250;
constexpr int MotionRate = 100;
// The test's sample clock: blocks of 0.1 s.
constexpr int BlockSamples = Rate / 10;
constexpr int MotionBlockSamples = MotionRate / 10;

struct Row
{
    bool page = false;
    int devices = 1;
    int perSecond = 2;
    int bytes = 16;
};

QString markText(int id, int bytes)
{
    QString text = QStringLiteral("m%1-").arg(id, 3, 10, QLatin1Char('0'));
    return text + QString(std::max(0, bytes - int(text.size())), QLatin1Char('x'));
}

// A mark as sent: its text and the onset its files must give it, at most lateMs early (a
// command waits a moment between its arrival and its handling).
struct Sent
{
    QString text;
    qint64 onsetMs = 0;
    qint64 lateMs = 0;
};

// One file of a record and what it must hold.
struct RecordFile
{
    QString path;
    qint64 samples = 0;
    int rate = Rate;
    QList<Sent> marks;
};

// Whether the marks read (onset in ms, text) are exactly those sent, each once.
QString compareMarks(QList<QPair<qint64, QString>> read, const QList<Sent>& sent)
{
    if (read.size() != sent.size())
        return QStringLiteral("%1 marks, %2 sent").arg(read.size()).arg(sent.size());
    // A button's text comes back once for every click.
    for (const Sent& mark : sent) {
        const auto found = std::find_if(read.begin(), read.end(), [&](const auto& r) {
            return r.second == mark.text && r.first <= mark.onsetMs
                   && r.first >= mark.onsetMs - mark.lateMs;
        });
        if (found == read.end())
            return QStringLiteral("%1 sent at %2 ms is missing").arg(mark.text.left(12))
                .arg(mark.onsetMs);
        read.erase(found);
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestRecordMarks : public QObject
{
    Q_OBJECT

    Session exg;
    std::unique_ptr<GridFixtureModel>& model = exg.model;
    std::unique_ptr<PageExG>& page = exg.page;
    // Every file of the table, for MNE to read in one run.
    QList<RecordFile> tableFiles;
    QTemporaryDir keptFiles;

    QString records() const { return model->recordsFolder(); }

    AnnotationsWidget* annotations() const
    {
        return qobject_cast<AnnotationsWidget*>(page->toolTabWidget()->widget(1));
    }

    static void writeAnnotationsFile(const QStringList& lines)
    {
        QFile file(AnnotationsWidget::FileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join("\r\n").toUtf8());
    }

    // A server that listens, so requests come over sockets.
    std::unique_ptr<HTWSServer> listeningServer()
    {
        auto server = std::make_unique<HTWSServer>(0, 0, records(), QStringLiteral("marks"));
        return server->start() ? std::move(server) : nullptr;
    }

private slots:
    void initTestCase()
    {
        exg.start();
        model->gridSettings()->setSyncAnnotation(false);
    }
    void init()
    {
        removePageFiles();
        QDir(records()).removeRecursively();
        QDir().mkpath(records());
    }
    void cleanup() { exg.close(); }
    void cleanupTestCase() { model.reset(); }

    // The mark-rate table. Marks go through the command server or the page's buttons
    // while the devices send blocks of 0.1 s; the record is 4 s and a part of a second.
    // Every mark is answered true, and is in every file of the record at its time; each
    // file ends with the record of its last sample; the event log holds the marks in the
    // order they came.
    void everyMarkAnsweredTrueIsInEveryFile_data()
    {
        QTest::addColumn<Row>("row");
        for (const bool viaPage : {false, true}) {
            for (const int devices : {1, 2}) {
                for (const int perSecond : {2, 10, 30, 100}) {
                    for (const int bytes : {16, 100, 400}) {
                        QTest::addRow("%s, %d device%s, %d/s of %d bytes",
                                      viaPage ? "page" : "server", devices,
                                      devices > 1 ? "s" : "", perSecond, bytes)
                            << Row{viaPage, devices, perSecond, bytes};
                    }
                }
            }
        }
    }
    void everyMarkAnsweredTrueIsInEveryFile()
    {
        QFETCH(Row, row);
        constexpr int Blocks = 43;
        QStringList buttonTexts;
        for (int i = 0; i < 20; ++i)
            buttonTexts << markText(i, row.bytes);
        if (row.page)
            writeAnnotationsFile(buttonTexts);
        exg.open();
        const QStringList names = row.devices == 1 ? QStringList{"A"} : QStringList{"A", "B"};
        FakeReceiver* receiver = exg.connectNames(names);
        QList<FakeDevice*> devices;
        for (AbstractDevice* device : receiver->devices()) {
            devices << static_cast<FakeDevice*>(device);
            devices.last()->setSensors(true, false);
        }
        QCOMPARE(devices.size(), row.devices);
        const ServedCommands served(model->server(), *page);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();

        QList<Sent> sent;
        QStringList taken;
        int offered = 0;
        for (int b = 1; b <= Blocks; ++b) {
            for (FakeDevice* device : std::as_const(devices)) {
                device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
                device->pushMotion(QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
            }
            deliver();
            const qint64 clockMs = qint64(b) * 100;
            while (offered * 10 < b * row.perSecond) {
                const int id = offered++;
                QElapsedTimer handling;
                handling.start();
                bool ok = false;
                QString text;
                if (row.page) {
                    QPushButton* button = annotations()->buttons().value(id % 20);
                    QVERIFY(button);
                    text = button->text();
                    button->click();
                    ok = logTexts(folder).size() == taken.size() + 1;
                    QVERIFY2(ok, qPrintable(annotations()->refusalLabel()->text()));
                } else {
                    text = markText(id, row.bytes);
                    const QJsonObject answer = served.answer("addedfannotation?text=" + text);
                    ok = answer.value("result").toBool();
                    QVERIFY2(ok, qPrintable(QJsonDocument(answer).toJson()));
                }
                taken << text;
                sent.append({text, clockMs, handling.elapsed() + 1});
            }
        }
        // A part of a second more: the last record is the writer's to fill.
        for (FakeDevice* device : std::as_const(devices)) {
            device->push(QList<QList<float>>(2, QList<float>(7, 20.0f)));
            device->pushMotion(QList<QList<float>>(3, QList<float>(3, 5.0f)));
        }
        deliver();
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        QCOMPARE(logTexts(folder), taken);
        const qint64 samples = qint64(Blocks) * BlockSamples + 7;
        const qint64 motionSamples = qint64(Blocks) * MotionBlockSamples + 3;
        for (const QString& name : names) {
            for (const RecordFile& file :
                 {RecordFile{folder + name + ".edf", samples, Rate, sent},
                  RecordFile{folder + name + "-acc.bdf", motionSamples, MotionRate, sent}}) {
                EDFReader reader(file.path);
                QVERIFY2(reader.open(), qPrintable(file.path));
                // The file ends with the record of its last sample.
                QCOMPARE(reader.lengthSamples(),
                         (file.samples + file.rate - 1) / file.rate * file.rate);
                QList<EdfAnnotation> list;
                reader.getAnnotationList(list);
                QList<QPair<qint64, QString>> read;
                for (const EdfAnnotation& a : std::as_const(list))
                    read.append({a.onset / 10000, a.text});
                const QString difference = compareMarks(read, file.marks);
                QVERIFY2(difference.isEmpty(), qPrintable(file.path + ": " + difference));
                // Kept, with its annotation file, past the next row's clearing of the records.
                RecordFile kept = file;
                kept.path = keptFiles.filePath(QStringLiteral("%1-%2")
                                                   .arg(tableFiles.size())
                                                   .arg(QFileInfo(file.path).fileName()));
                QVERIFY(QFile::copy(file.path, kept.path));
                const QString aside = EdfAnnotationFile::PathFor(file.path);
                QVERIFY(!QFile::exists(aside)
                        || QFile::copy(aside, EdfAnnotationFile::PathFor(kept.path)));
                tableFiles.append(kept);
            }
        }
    }

    // MNE reads every file of the table in one run of python: the same marks at the same
    // times, and the files as long as their samples.
    void mneReadsEveryFileOfTheTable()
    {
        if (tableFiles.isEmpty())
            QSKIP("the table did not run");
        QStringList paths;
        for (const RecordFile& file : std::as_const(tableFiles))
            paths << file.path;
        QList<MneRecording> mne;
        QString reason;
        if (!MneReader::readAll(paths, mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne.size(), paths.size());
        for (qsizetype f = 0; f < mne.size(); ++f) {
            const RecordFile& file = tableFiles[f];
            QCOMPARE(mne[f].microvolts.first().size(),
                     (file.samples + file.rate - 1) / file.rate * file.rate);
            QList<QPair<qint64, QString>> read;
            for (const auto& [onset, text] : std::as_const(mne[f].annotations))
                read.append({qRound64(onset * 1000), text});
            const QString difference = compareMarks(read, file.marks);
            QVERIFY2(difference.isEmpty(), qPrintable(file.path + ": " + difference));
        }
    }

    // A mark the files would not take (longer than they hold) is refused at once: the page
    // shows it with its reason under the buttons, and the server's answer names it; it is in
    // neither the files nor the event log. The next mark taken clears the page's notice.
    void aMarkNotTakenSaysWhyOnThePageAndToTheServer()
    {
        const QString tooLong = QString(EDFH_WRITE_ANNOTATION_LIMIT + 1, QLatin1Char('z'));
        writeAnnotationsFile({tooLong, QStringLiteral("Stimulus")});
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        device->push(QList<QList<float>>(2, QList<float>(Rate, 20.0f)));
        deliver();
        QLabel* notice = annotations()->refusalLabel();
        QVERIFY(notice->isHidden());
        annotations()->buttons().value(0)->click();
        QVERIFY(!notice->isHidden());
        QVERIFY2(notice->text().contains(QStringLiteral("longer than 4096 bytes")),
                 qPrintable(notice->text()));
        annotations()->buttons().value(1)->click();
        QVERIFY(notice->isHidden());

        const QJsonObject answer = ServedCommands(model->server(), *page)
                                       .answer("addedfannotation?text=" + tooLong);
        QVERIFY(!answer.value("result").toBool());
        QVERIFY2(answer.value("error").toString().contains(QStringLiteral("longer than 4096")),
                 qPrintable(QJsonDocument(answer).toJson()));

        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        QCOMPARE(reader.getAnnotations().values(), QStringList{"Stimulus"});
        QCOMPARE(logTexts(folder), QStringList{"Stimulus"});
    }

    // The GUI thread held while a script starts a record and sends marks half a second
    // apart, over a WebSocket or in HTTP requests; the device's blocks of that time wait in
    // the queue. The record starts when the start arrived (its header and samples), and each
    // mark lies at the time it arrived, apart from the others as they were sent.
    void aHeldGuiThreadKeepsTheTimesTheStartAndTheMarksArrived_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::newRow("WebSocket") << true;
        QTest::newRow("HTTP") << false;
    }
    void aHeldGuiThreadKeepsTheTimesTheStartAndTheMarksArrived()
    {
        QFETCH(bool, webSocket);
        constexpr int GapMs = 500;
        constexpr int Marks = 3;
        constexpr int StillBusyMs = GapMs / 5;
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        const auto push = [device](int samples) {
            for (int sent = 0; sent < samples; sent += BlockSamples)
                device->push(QList<QList<float>>(
                    2, QList<float>(std::min(BlockSamples, samples - sent), 20.0f)));
        };
        // A second before the start, which the record must not hold.
        push(Rate);
        deliver();
        const auto server = listeningServer();
        QVERIFY(server);
        const ServedCommands served(server.get(), *page);
        const auto sender = webSocket ? TimedSender::webSocket(quint16(server->portWebSocket()))
                                      : TimedSender::http(quint16(server->portHTTP()));
        QTRY_VERIFY(sender->ready() || sender->failed());
        QVERIFY(!sender->failed());
        QList<QByteArray> messages{webSocket ? "startrecord" : "/startrecord"};
        for (int i = 0; i < Marks; ++i)
            messages << (webSocket ? "addedfannotation?text=mark" : "/addedfannotation?text=mark")
                            + QByteArray::number(i);
        sender->send(messages, GapMs);
        // Held until everything was sent and a gap more.
        while (!sender->done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
        const QList<TimedSender::Sent> sent = sender->sent();
        QCOMPARE(sent.size(), Marks + 1);
        // The device's blocks of the hold, queued ahead of the requests. They are sent
        // here, after the hold, a little later than the moments they stand for: by as long
        // as sending them takes, which a mark placed by them may lie early.
        const qint64 pushedFromMs = QDateTime::currentMSecsSinceEpoch();
        const qint64 heldMs = pushedFromMs - sent.first().beforeMs;
        push(int(heldMs * Rate / 1000));
        const qint64 pushMs = QDateTime::currentMSecsSinceEpoch() - pushedFromMs;
        // The GUI thread stays busy a while after the device sent the last of them, as it
        // does with more work queued: a mark whose age were counted back from the moment it
        // is handled, not from when the samples the files hold were sent, would lie that
        // much early.
        std::this_thread::sleep_for(std::chrono::milliseconds(StillBusyMs));
        deliver();
        QTRY_VERIFY(page->isRecording());
        const QString folder = page->recordFolder();
        QTRY_COMPARE(logTexts(folder).size(), Marks);
        push(Rate);
        deliver();
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        const qint64 start = reader.startDate().toMSecsSinceEpoch();
        QVERIFY2(start >= sent[0].beforeMs && start <= sent[1].beforeMs,
                 qPrintable(QStringLiteral("the record starts at %1 ms, the start was sent at "
                                           "%2 ms").arg(start).arg(sent[0].beforeMs)));
        // The samples from the start on: those of the hold and the second after it.
        QVERIFY2(std::abs(reader.lengthSamples() - (heldMs * Rate / 1000 + Rate)) <= Rate,
                 qPrintable(QString::number(reader.lengthSamples())));
        const QMap<qint64, QString> marks = reader.getAnnotations();
        QCOMPARE(marks.size(), Marks);
        const QList<qint64> onsets = marks.keys();
        for (int i = 0; i < Marks; ++i) {
            QCOMPARE(marks.value(onsets[i]), QStringLiteral("mark%1").arg(i));
            // Sent between these moments after the start, however long the GUI thread took
            // to get to the mark after the blocks of the hold; early only by the sending of
            // those blocks and a sample's rounding.
            const qint64 earliest =
                sent[i + 1].beforeMs - sent[0].afterMs - pushMs - 1000 / Rate - 1;
            const qint64 latest = (i + 2 < sent.size() ? sent[i + 2].beforeMs
                                                       : sent.last().afterMs + GapMs)
                                  - sent[0].beforeMs;
            QVERIFY2(onsets[i] >= earliest && onsets[i] <= latest,
                     qPrintable(QStringLiteral("mark %1 at %2 ms, sent %3 ms after the start "
                                          "(the blocks of the hold took %4 ms to send)")
                                    .arg(i).arg(onsets[i])
                                    .arg(sent[i + 1].beforeMs - sent[0].beforeMs).arg(pushMs)));
            if (i > 0)
                QVERIFY2(onsets[i] - onsets[i - 1] >= GapMs / 2,
                         qPrintable(QStringLiteral("marks %1 and %2 at %3 and %4 ms")
                                        .arg(i - 1).arg(i).arg(onsets[i - 1]).arg(onsets[i])));
        }
    }
};

TARVEX_TEST_MAIN(TestRecordMarks)
#include "tst_recordmarks.moc"
