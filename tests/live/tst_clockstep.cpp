#include "core/platform/ArrivalClock.h"
#include "core/server/HTWSServer.h"
#include "devices/DataCounter.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/TickPacer.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EdfHandleLayer.h"
#include "support/ExgPageFixture.h"
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/WallClockStep.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <memory>

using namespace ExgPageFixture;

namespace {

constexpr int Rate = 250;
constexpr int BlockSamples = Rate / 10;
constexpr int MotionBlockSamples = 10;
constexpr int BlockMs = 100;

struct Mark
{
    double onsetSeconds = 0;
    QString text;
};

qint64 wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QList<Mark> marksIn(const QString& path)
{
    QList<Mark> marks;
    const auto header = std::make_unique<edf_hdr_struct>();
    if (edfh_open_read(QFile::encodeName(path).constData(), header.get(), EDFH_ANNOTATIONS_ALL)
        != 0)
        return marks;
    edf_annotation_struct annotation;
    for (int i = 0; edfh_get_annotation(header->handle, i, &annotation) == 0; ++i) {
        const QString text = QString::fromUtf8(annotation.text);
        if (!text.isEmpty())
            marks.append({double(annotation.onset) / EDFH_TICKS_PER_SECOND, text});
    }
    edfh_close(header->handle);
    return marks;
}

} // namespace

// A record during which the wall clock steps keeps its samples and places its marks where
// the samples stood when they were made; one started after a step is dated by the stepped
// wall clock, as the user sees the time.
class TestClockStep : public QObject
{
    Q_OBJECT
    Session exg;
    std::unique_ptr<PageExG>& page = exg.page;

private slots:
    void initTestCase()
    {
        exg.start();
        exg.model->gridSettings()->setSyncAnnotation(false);
        DeviceProcessor::setFinishWait(200);
    }
    void init()
    {
        removePageFiles();
        QDir(exg.model->recordsFolder()).removeRecursively();
        QDir().mkpath(exg.model->recordsFolder());
    }
    void cleanup()
    {
        wallStepUs = 0;
        sleptUs = 0;
        exg.close();
    }
    void cleanupTestCase() { exg.model.reset(); }

    // What measures time since a moment (a virtual device's pace, a device's silence and
    // data rate) measures it across a step as the time that went by: a step forward made a
    // virtual device send the hour at one tick and a streaming device look silent for an
    // hour (its connection ended); one back made its data rate 0 for an hour.
    void aSteppedWallClockChangesNoPaceNorSilence_data()
    {
        QTest::addColumn<qint64>("stepUs");
        QTest::newRow("back 1 h") << qint64(-3600LL * 1000000);
        QTest::newRow("back 0.5 s") << qint64(-500000);
        QTest::newRow("forward 1 h") << qint64(3600LL * 1000000);
    }
    void aSteppedWallClockChangesNoPaceNorSilence()
    {
        QFETCH(qint64, stepUs);
        using Steady = std::chrono::steady_clock;
        const auto elapsedMs = [](Steady::time_point since) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since)
                       .count()
                   + 1;
        };
        TickPacer<double> pacer;
        DataCounter counter;
        counter.start(3000);
        const Steady::time_point begun = Steady::now();
        pacer.restart();
        counter.addFrame(10);
        QTest::qWait(20);
        const qint64 before = wallMs();
        wallStepUs = stepUs;
        QVERIFY(qAbs(wallMs() - before - stepUs / 1000) < 1000);
        counter.addFrame(10);
        // One sample a millisecond: the samples due are the milliseconds gone by.
        const int due = pacer.next(1.0);
        const qint64 gone = elapsedMs(begun);
        QVERIFY2(due >= 20 && due <= gone,
                 qPrintable(QStringLiteral("%1 samples due after %2 ms").arg(due).arg(gone)));
        QVERIFY2(qAbs(DataCounter::now() - counter.lastDataTimestamp()) <= gone,
                 qPrintable(QStringLiteral("silent for %1 ms after %2 ms")
                                .arg(DataCounter::now() - counter.lastDataTimestamp())
                                .arg(gone)));
        QVERIFY2(counter.dataRate() > 0, "no data rate after the step");
    }

    // A machine asleep for a night: a virtual device at a high rate sent the whole sleep at
    // one tick (57,600,000 samples a channel for an hour at 16 kHz, gigabytes in one
    // block); it sends nothing for the sleep, as a real device, and paces on after it.
    void aSleepOwesNoSamples()
    {
        TickPacer<double> pacer;
        const auto begun = std::chrono::steady_clock::now();
        pacer.restart();
        QTest::qWait(20);
        sleptUs = 3600LL * 1000000;
        const int due = pacer.next(16.0);
        const qint64 gone = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - begun)
                                .count()
                            + 1;
        QVERIFY2(due >= 20 * 16 && due <= gone * 16,
                 qPrintable(QStringLiteral("%1 samples due after %2 ms").arg(due).arg(gone)));
    }

    void aSteppedWallClockMovesNoSampleNorMark_data()
    {
        QTest::addColumn<qint64>("stepUs");
        // The block before which the clock steps; -1: before the record starts.
        QTest::addColumn<int>("stepAt");
        QTest::addColumn<int>("devices");
        // Marks sent to the server (stamped by the system as their packets came, here by the
        // wall clock before the step: as packets read after a step they came before) or
        // made on the page.
        QTest::addColumn<bool>("byServer");
        // The machine sleeps for the step: the wall clock and the one that counts the sleep
        // move together, the devices send nothing meanwhile.
        QTest::addColumn<bool>("sleep");
        const qint64 hour = 3600LL * 1000000;
        QTest::newRow("no step") << qint64(0) << 60 << 1 << false << false;
        QTest::newRow("back 1 h after 6 s") << -hour << 60 << 1 << false << false;
        QTest::newRow("back 0.5 s after 6 s") << qint64(-500000) << 60 << 1 << false << false;
        QTest::newRow("forward 1 h after 6 s") << hour << 60 << 1 << false << false;
        QTest::newRow("back 1 h after 1 s") << -hour << 10 << 1 << false << false;
        QTest::newRow("back 1 h before the start") << -hour << -1 << 1 << false << false;
        QTest::newRow("forward 1 h before the start") << hour << -1 << 1 << false << false;
        QTest::newRow("two devices, back 1 h after 6 s") << -hour << 60 << 2 << false << false;
        QTest::newRow("server, forward 1 h after 6 s") << hour << 60 << 1 << true << false;
        QTest::newRow("server, back 1 h after 6 s") << -hour << 60 << 1 << true << false;
        QTest::newRow("server, two devices, forward 1 h after 1 s") << hour << 10 << 2 << true << false;
        QTest::newRow("server, two devices, back 1 h before the start")
            << -hour << -1 << 2 << true << false;
        QTest::newRow("asleep 1 h after 6 s") << hour << 60 << 1 << false << true;
        QTest::newRow("two devices, asleep 1 h after 1 s") << hour << 10 << 2 << false << true;
    }
    void aSteppedWallClockMovesNoSampleNorMark()
    {
        QFETCH(qint64, stepUs);
        QFETCH(int, stepAt);
        QFETCH(int, devices);
        QFETCH(bool, byServer);
        QFETCH(bool, sleep);
        MessageBoxCatcher boxes;
        exg.open();
        const QStringList names = QStringList{QStringLiteral("A"), QStringLiteral("B")}.mid(0, devices);
        FakeReceiver* receiver = exg.connectNames(names);
        QList<FakeDevice*> fakes;
        for (AbstractDevice* device : receiver->devices()) {
            fakes << static_cast<FakeDevice*>(device);
            fakes.last()->setSensors(true, false);
        }
        QCOMPARE(fakes.size(), devices);
        auto server = std::make_unique<HTWSServer>(0, 0, exg.model->recordsFolder(),
                                                   QStringLiteral("marks"));
        QVERIFY(server->start());
        const ServedCommands served(server.get(), *page);
        QWebSocket client;
        QSignalSpy answers(&client, &QWebSocket::textMessageReceived);
        if (byServer) {
            QSignalSpy connected(&client, &QWebSocket::connected);
            client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server->portWebSocket())));
            QVERIFY(connected.wait(TestWaitGuardMs));
        }

        // The step is seen where the program reads the wall clock; without it the rows
        // would test nothing.
        bool stepped = true;
        const auto stepWall = [&] {
            // The program saw the wall clock as it stood before (a packet's stamp is read by
            // that setting).
            ArrivalClock::wallUs(ArrivalClock::nowUs());
            const qint64 before = wallMs();
            (sleep ? sleptUs : wallStepUs) = stepUs;
            stepped = qAbs(wallMs() - before - stepUs / 1000) < 1000;
        };
        if (stepAt < 0)
            stepWall();
        QVERIFY(stepped);
        const qint64 startedWallMs = wallMs();
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        DeviceProcessor* processor = page->processorList().first();
        QSignalSpy taken(processor, &DeviceProcessor::onAddAnnotation);

        const auto push = [&fakes] {
            for (FakeDevice* device : std::as_const(fakes)) {
                device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
                device->pushMotion(QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
            }
            deliver();
            QTest::qWait(BlockMs);
        };
        // Which block each mark was made before: its samples stood there.
        QList<QPair<QString, int>> made;
        // Shared: an answer may come after a failed row has returned.
        const auto answeredFalse = std::make_shared<int>(0);
        QStringList refusals;
        const auto mark = [&](const QString& text, int block) {
            made.append({text, block});
            if (byServer) {
                client.sendTextMessage(QJsonDocument(QJsonObject{{"command", "addedfannotation"},
                                                                {"text", text}})
                                           .toJson(QJsonDocument::Compact));
                // Taken before the next block, as a mark made on the page is.
                QTRY_COMPARE_WITH_TIMEOUT(taken.count(), made.size(), TestWaitGuardMs);
                return;
            }
            QString refusal;
            const bool ok = page->addAnnotation(
                text, true, -1, -1, &refusal,
                [answeredFalse](bool written, const QString&) { *answeredFalse += written ? 0 : 1; });
            if (!ok)
                refusals << text + ": " + refusal;
        };
        const int stepBlock = stepAt < 0 ? 30 : stepAt;
        const int total = stepBlock + 20;
        for (int b = 0; b < total; ++b) {
            if (b == stepBlock / 2)
                mark(QStringLiteral("early"), b);
            if (b == stepBlock) {
                mark(QStringLiteral("before"), b);
                if (stepAt >= 0)
                    stepWall();
                mark(QStringLiteral("after"), b);
            }
            if (b == stepBlock + 10)
                mark(QStringLiteral("late"), b);
            push();
        }
        QVERIFY(stepped);
        QVERIFY(page->stopRecord());
        for (int i = 0; i < 100 && page->isRecording(); ++i)
            push();
        QVERIFY(!page->isRecording());
        QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(QStringLiteral("; "))));
        QCOMPARE(*answeredFalse, 0);
        if (byServer) {
            QTRY_COMPARE_WITH_TIMEOUT(answers.count(), made.size(), TestWaitGuardMs);
            for (const QList<QVariant>& answer : std::as_const(answers)) {
                const QJsonObject reply =
                    QJsonDocument::fromJson(answer.first().toString().toUtf8()).object();
                QVERIFY2(reply.value("result").toBool(), qPrintable(answer.first().toString()));
            }
        }

        for (const QString& device : names) {
            for (const auto& [name, perBlock] :
                 {QPair<QString, int>(device + QStringLiteral(".edf"), BlockSamples),
                  QPair<QString, int>(device + QStringLiteral("-acc.bdf"), MotionBlockSamples)}) {
                EDFReader reader(folder + name);
                QVERIFY2(reader.open(), qPrintable(name));
                const qint64 samples = reader.lengthSamples();
                const double rate = reader.samplingRate();
                // Dated as the user's clock showed the start: a label, not a moment.
                const qint64 headerMs = reader.startDate().toMSecsSinceEpoch();
                reader.close();
                // Within a block of those sent before the stop, in whole data records of a
                // second: the last one is filled up.
                const qint64 sent = qint64(total) * perBlock;
                const qint64 record = qint64(rate);
                QVERIFY2(samples >= sent - perBlock
                             && samples <= (sent + perBlock + record - 1) / record * record,
                         qPrintable(QStringLiteral("%1 holds %2 samples of the %3 sent before the stop")
                                        .arg(name).arg(samples).arg(sent)));
                QVERIFY2(qAbs(headerMs - startedWallMs) < 3000,
                         qPrintable(QStringLiteral("%1 starts at %2, the wall clock showed %3")
                                        .arg(name, QDateTime::fromMSecsSinceEpoch(headerMs).toString(Qt::ISODate),
                                             QDateTime::fromMSecsSinceEpoch(startedWallMs).toString(Qt::ISODate))));
                const QList<Mark> marks = marksIn(folder + name);
                for (const auto& [text, block] : std::as_const(made)) {
                    const auto found = std::find_if(marks.begin(), marks.end(),
                                                    [&text](const Mark& m) { return m.text == text; });
                    QVERIFY2(found != marks.end(), qPrintable(name + ": no mark " + text));
                    const double at = found->onsetSeconds * rate;
                    QVERIFY2(qAbs(at - double(block) * perBlock) <= perBlock + 0.5,
                             qPrintable(QStringLiteral("%1: %2 at sample %3, made at sample %4")
                                            .arg(name, text).arg(at).arg(block * perBlock)));
                }
            }
        }
    }
};

TARVEX_TEST_MAIN(TestClockStep)
#include "tst_clockstep.moc"
