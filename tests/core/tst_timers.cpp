#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/threads/NBackgroundThread.h"
#include "core/threads/NTThread.h"
#include "core/threads/NTimer.h"
#include "core/threads/UpdateTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <atomic>

namespace {
QStringList debugLines;

void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg)
        debugLines << message;
}

// Calls start() on `timer` every `spacing` ms, `count` times, and notes when
// the last request went out.
struct RequestDriver
{
    RequestDriver(UpdateTimer& timer, int spacing, int count)
    {
        ticker.setInterval(spacing);
        QObject::connect(&ticker, &QTimer::timeout, [this, &timer, count]() {
            timer.start();
            if (++sent == count) {
                ticker.stop();
                lastRequest = clock.elapsed();
            }
        });
        clock.start();
        ticker.start();
    }
    QTimer ticker;
    QElapsedTimer clock;
    int sent = 0;
    qint64 lastRequest = -1;
};
}

class CountingThread : public NTThread
{
public:
    std::atomic<int> processed{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};

protected:
    void startwork() override { ++started; }
    void process() override { ++processed; }
    void endwork() override { ++ended; }
};

class TestTimers : public QObject
{
    Q_OBJECT
private slots:
    void init() { debugLines.clear(); }

    void ntimerReportsNamedStopAndDestruction()
    {
        const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
        {
            NTimer named;
            named.setObjectName("replay");
            named.start(1000);
            named.stop();
            QVERIFY(!named.isActive());
            NTimer nameless;
            nameless.start(1000);
            nameless.stop();
            QVERIFY(!nameless.isActive());
        }
        qInstallMessageHandler(previous);
        QCOMPARE(debugLines,
                 QStringList({"\"replay\" stopped", "Destroy ntimer", "Destroy ntimer"}));
    }

    void updateTimerCoalescesBurstIntoOneUpdate()
    {
        UpdateTimer timer(20, 4);
        QSignalSpy updates(&timer, &UpdateTimer::update);
        for (int i = 0; i < 10; ++i)
            timer.start();
        QVERIFY(updates.wait(TestWaitGuardMs));
        QVERIFY(!updates.wait(200));
        QCOMPARE(updates.count(), 1);

        // After an update the next request starts a fresh wait.
        timer.start();
        QVERIFY(updates.wait(TestWaitGuardMs));
        QCOMPARE(updates.count(), 2);
    }

    // With few allowed postponements a steady stream of requests still gets an
    // update before it ends; with many, the update waits for the stream to stop.
    void updateTimerBoundsPostponement_data()
    {
        QTest::addColumn<int>("maxUpdates");
        QTest::addColumn<bool>("beforeStreamEnds");
        QTest::newRow("bounded") << 3 << true;
        QTest::newRow("unbounded") << 200 << false;
    }
    void updateTimerBoundsPostponement()
    {
        QFETCH(int, maxUpdates);
        QFETCH(bool, beforeStreamEnds);
        UpdateTimer timer(150, uint8_t(maxUpdates));
        RequestDriver driver(timer, 15, 40);
        QSignalSpy updates(&timer, &UpdateTimer::update);
        QVERIFY(updates.wait(TestWaitGuardMs));
        QCOMPARE(driver.lastRequest < 0, beforeStreamEnds);
    }

    void updateTimerCancelSuppressesPendingUpdate()
    {
        UpdateTimer timer(30, 2);
        QSignalSpy updates(&timer, &UpdateTimer::update);
        timer.start();
        timer.start();
        timer.cancel();
        QVERIFY(!updates.wait(300));

        // The count kept by the cancel is at the limit; a new request must still
        // lead to an update.
        timer.start();
        QVERIFY(updates.wait(TestWaitGuardMs));
        QCOMPARE(updates.count(), 1);
    }

    void backgroundThreadLoopsOnWorkerUntilStopped()
    {
        NBackgroundThread thread(0, false);
        QVERIFY(!thread.isWorking());
        std::atomic<int> cycles{0};
        std::atomic<bool> onWorker{true};
        QThread* mainThread = QThread::currentThread();
        connect(&thread, &NBackgroundThread::doWork, &thread, [&]() {
            if (QThread::currentThread() == mainThread)
                onWorker = false;
            ++cycles;
        }, Qt::DirectConnection);
        QSignalSpy finished(&thread, &QThread::finished);

        thread.startWorking();
        QTRY_VERIFY(cycles >= 100);
        QVERIFY(thread.isRunning());
        thread.stopWorking();
        // A thread that ended before the wait began has already said so.
        QVERIFY(!finished.isEmpty() || finished.wait(TestWaitGuardMs));
        QVERIFY(!thread.isRunning());
        QVERIFY(!thread.isCurrentlyProcessing());
        QVERIFY(onWorker);

        const int atStop = cycles;
        thread.startWorking();
        QTRY_VERIFY(cycles > atStop);
    }

    void backgroundThreadPausesBetweenCycles()
    {
        NBackgroundThread thread(200, false);
        std::atomic<int> cycles{0};
        connect(&thread, &NBackgroundThread::doWork, &thread, [&]() { ++cycles; },
                Qt::DirectConnection);
        QSignalSpy started(&thread, &QThread::started);
        QElapsedTimer clock;
        clock.start();
        thread.startWorking();
        QTRY_VERIFY_WITH_TIMEOUT(cycles >= 3, TestWaitGuardMs);
        // Three cycles need at least two pauses.
        QVERIFY(clock.elapsed() >= 380);
        // A second start while running only sets the flag.
        thread.startWorking();
        QTRY_COMPARE(started.count(), 1);
        QVERIFY(thread.isRunning());
    }

    // A stop ends the pause it finds: closing the program does not wait out a sync step.
    void backgroundThreadStopsInItsPause()
    {
        // Far longer than any load makes a stop.
        constexpr unsigned PauseMs = 60000;
        NBackgroundThread thread(PauseMs, false);
        std::atomic<int> cycles{0};
        connect(&thread, &NBackgroundThread::doWork, &thread, [&]() { ++cycles; },
                Qt::DirectConnection);
        QSignalSpy finished(&thread, &QThread::finished);
        thread.startWorking();
        QTRY_VERIFY(cycles == 1 && !thread.isCurrentlyProcessing());
        QElapsedTimer clock;
        clock.start();
        thread.stopWorking();
        // A thread that ended before the wait began has already said so.
        QVERIFY(!finished.isEmpty() || finished.wait(TestWaitGuardMs));
        QVERIFY2(clock.elapsed() < PauseMs / 2, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(int(cycles), 1);
        QVERIFY(!thread.isRunning());
    }

    // Stopping and restarting at once must never leave the flag set with no loop.
    void backgroundThreadSurvivesStopStartRace()
    {
        NBackgroundThread thread(0, true);
        std::atomic<int> cycles{0};
        connect(&thread, &NBackgroundThread::doWork, &thread, [&]() { ++cycles; },
                Qt::DirectConnection);
        for (int i = 0; i < 200; ++i) {
            thread.stopWorking();
            thread.startWorking();
        }
        const int before = cycles;
        QTRY_VERIFY(cycles > before + 10);
        QVERIFY(thread.isWorking() && thread.isRunning());
    }

    void processingThreadSwitchesBetweenProcessingAndIdle()
    {
        CountingThread thread;
        std::atomic<int> idles{0};
        connect(&thread, &NTThread::idle, &thread, [&]() { ++idles; }, Qt::DirectConnection);
        thread.init();
        QTRY_VERIFY(idles > 0);
        QCOMPARE(int(thread.processed), 0);

        thread.startProcessing();
        QTRY_VERIFY(thread.processed >= 3);
        thread.stopProcessing();
        QSignalSpy finished(&thread, &QThread::finished);
        thread.finish();
        // A thread that ended before the wait began has already said so.
        QVERIFY(!finished.isEmpty() || finished.wait(TestWaitGuardMs));
        QCOMPARE(int(thread.started), 1);
        QCOMPARE(int(thread.ended), 1);
        QVERIFY(!thread.isWorking());
    }

    void backgroundThreadStopsWhenDestroyedWhileWorking()
    {
        auto thread = std::make_unique<NBackgroundThread>(5, true);
        std::atomic<int> cycles{0};
        connect(thread.get(), &NBackgroundThread::doWork, thread.get(), [&]() { ++cycles; },
                Qt::DirectConnection);
        QTRY_VERIFY(cycles > 0);
        // Destroying a running QThread would abort the process.
        thread.reset();
    }
};

TARVEX_TEST_MAIN(TestTimers)
#include "tst_timers.moc"
