#include "video/image/ImageThread.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <QMutex>
#include <QSemaphore>

#include <atomic>

namespace {

QImage numbered(int number)
{
    QImage image(4, 4, QImage::Format_Grayscale8);
    image.fill(uint(number));
    return image;
}

// Records the number of every image it processes; with a gate, each step waits
// until the test opens it.
class RecordingThread : public NCV::ImageThread
{
public:
    explicit RecordingThread(bool gated) : gated(gated)
    {
        // Counted on the worker thread, where the signal is emitted.
        connect(this, &NCV::ImageThread::onProcessImage, this, [this] { ++steps; },
                Qt::DirectConnection);
    }
    ~RecordingThread() override { finishThread(); }

    QList<int> processed() const
    {
        QMutexLocker lock(&mutex);
        return numbers;
    }

    QSemaphore entered;
    QSemaphore gate;
    std::atomic<int> steps{0};

protected:
    void processFrame() override
    {
        entered.release();
        if (gated)
            gate.acquire();
        QMutexLocker lock(&mutex);
        numbers << int(image.constScanLine(0)[0]);
    }

private:
    bool gated;
    mutable QMutex mutex;
    QList<int> numbers;
};

}

class TestImageThread : public QObject
{
    Q_OBJECT
private slots:
    void imagesPostedWhileBusyAreDropped();
    void theNewestPendingImageWins();
    void stopDuringAStepFinishesIt();
    void periodZeroPollsWithoutPause();
    void takenImageSharesNothingWithTheCaller();
};

void TestImageThread::imagesPostedWhileBusyAreDropped()
{
    RecordingThread thread(true);
    thread.startWorking(1);
    thread.setImage(numbered(1));
    QVERIFY(thread.entered.tryAcquire(1, 5000));
    for (int i = 0; i < 10; ++i)
        thread.setImage(numbered(10 + i));
    thread.gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(thread.steps.load(), 1, TestWaitGuardMs);
    thread.gate.release();
    thread.setImage(numbered(30));
    QTRY_COMPARE_WITH_TIMEOUT(thread.steps.load(), 2, TestWaitGuardMs);
    QCOMPARE(thread.processed(), QList<int>({1, 30}));
}

void TestImageThread::theNewestPendingImageWins()
{
    RecordingThread thread(false);
    // Posted while the worker is idle and before it first looks.
    thread.setImage(numbered(1));
    thread.setImage(numbered(2));
    thread.startWorking(1);
    QTRY_COMPARE_WITH_TIMEOUT(thread.steps.load(), 1, TestWaitGuardMs);
    thread.stopWorking();
    QVERIFY(thread.wait(TestWaitGuardMs));
    QCOMPARE(thread.processed(), QList<int>({2}));
}

void TestImageThread::stopDuringAStepFinishesIt()
{
    RecordingThread thread(true);
    thread.startWorking(1);
    QVERIFY(thread.isWorking());
    thread.setImage(numbered(5));
    QVERIFY(thread.entered.tryAcquire(1, 5000));
    thread.stopWorking();
    QVERIFY(!thread.isWorking());
    thread.gate.release();
    QVERIFY(thread.wait(TestWaitGuardMs));
    QCOMPARE(thread.steps.load(), 1);
    QVERIFY(thread.isFinished());
    QCOMPARE(thread.processed(), QList<int>({5}));
}

void TestImageThread::periodZeroPollsWithoutPause()
{
    RecordingThread thread(false);
    thread.startWorking(0);
    QCOMPARE(thread.period(), 0);
    for (int i = 0; i < 3; ++i) {
        thread.setImage(numbered(i + 1));
        QTRY_COMPARE_WITH_TIMEOUT(thread.steps.load(), i + 1, TestWaitGuardMs);
    }
    QCOMPARE(thread.processed(), QList<int>({1, 2, 3}));
}

void TestImageThread::takenImageSharesNothingWithTheCaller()
{
    // A frame wrapping a buffer the caller reuses, as a mapped video frame does.
    uchar buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), uchar(7));
    RecordingThread thread(false);
    thread.setImage(QImage(buffer, 4, 4, 4, QImage::Format_Grayscale8));
    std::fill(std::begin(buffer), std::end(buffer), uchar(9));
    thread.startWorking(1);
    QTRY_COMPARE_WITH_TIMEOUT(thread.steps.load(), 1, TestWaitGuardMs);
    QCOMPARE(thread.processed(), QList<int>({7}));
}

TARVEX_TEST_MAIN(TestImageThread)
#include "tst_imagethread.moc"
