#include "core/platform/ArrivalClock.h"
#include "devices/processing/DeviceProcessor.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EdfHandleLayer.h"
#include "support/ExgPageFixture.h"
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>

// The wall clock of this program, as a user or a time service would step it: every reader
// of CLOCK_REALTIME here (the standard library's, Qt's) sees it moved by wallStepUs, while
// the clocks that never go back run on. Defined in the program itself, so that it stands
// before the C library's for the shared libraries too.
namespace {
std::atomic<long long> wallStepUs {0};
}

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id,
                                                                    timespec* time) noexcept
{
    using Real = int (*)(clockid_t, timespec*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(id, time);
    const long long step = wallStepUs.load();
    if (result == 0 && step != 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        const long long ns = (long long)time->tv_sec * 1000000000LL + time->tv_nsec + step * 1000LL;
        time->tv_sec = ns / 1000000000LL;
        time->tv_nsec = ns % 1000000000LL;
    }
    return result;
}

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
        exg.close();
    }
    void cleanupTestCase() { exg.model.reset(); }

    void aSteppedWallClockMovesNoSampleNorMark_data()
    {
        QTest::addColumn<qint64>("stepUs");
        // The block before which the clock steps; -1: before the record starts.
        QTest::addColumn<int>("stepAt");
        QTest::newRow("no step") << qint64(0) << 60;
        QTest::newRow("back 1 h after 6 s") << qint64(-3600LL * 1000000) << 60;
        QTest::newRow("back 0.5 s after 6 s") << qint64(-500000) << 60;
        QTest::newRow("forward 1 h after 6 s") << qint64(3600LL * 1000000) << 60;
        QTest::newRow("back 1 h after 1 s") << qint64(-3600LL * 1000000) << 10;
        QTest::newRow("back 1 h before the start") << qint64(-3600LL * 1000000) << -1;
        QTest::newRow("forward 1 h before the start") << qint64(3600LL * 1000000) << -1;
    }
    void aSteppedWallClockMovesNoSampleNorMark()
    {
        QFETCH(qint64, stepUs);
        QFETCH(int, stepAt);
        MessageBoxCatcher boxes;
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        device->setSensors(true, false);

        // The step is seen where the program reads the wall clock; without it the rows
        // would test nothing.
        bool stepped = true;
        const auto stepWall = [&] {
            const qint64 before = wallMs();
            wallStepUs = stepUs;
            stepped = qAbs(wallMs() - before - stepUs / 1000) < 1000;
        };
        if (stepAt < 0)
            stepWall();
        QVERIFY(stepped);
        const qint64 startedWallMs = wallMs();
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();

        const auto push = [device] {
            device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
            device->pushMotion(QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
            deliver();
            QTest::qWait(BlockMs);
        };
        // Which block each mark was made before: its samples stood there.
        QList<QPair<QString, int>> made;
        // Shared: an answer may come after a failed row has returned.
        const auto answeredFalse = std::make_shared<int>(0);
        QStringList refusals;
        const auto mark = [&](const QString& text, int block) {
            QString refusal;
            const bool ok = page->addAnnotation(
                text, true, -1, -1, &refusal,
                [answeredFalse](bool written, const QString&) { *answeredFalse += written ? 0 : 1; });
            if (!ok)
                refusals << text + ": " + refusal;
            made.append({text, block});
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

        for (const auto& [name, perBlock] : {QPair<QString, int>(QStringLiteral("A.edf"), BlockSamples),
                                             QPair<QString, int>(QStringLiteral("A-acc.bdf"),
                                                                 MotionBlockSamples)}) {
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
};

TARVEX_TEST_MAIN(TestClockStep)
#include "tst_clockstep.moc"
