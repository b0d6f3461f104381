#include "core/platform/ArrivalClock.h"
#include "support/CountCommand.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"
#include "support/TimedSender.h"
#include "support/WallClockStep.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

// The command server reads its connections on the GUI thread, which a loaded machine may
// hold for seconds. What a script relies on: a command takes the time its request reached
// the computer, however late the thread got to reading it, so requests sent apart keep
// their times apart and in order.
namespace {

// Notes the arrival of every run.
class StampCommand : public CountCommand
{
public:
    using CountCommand::CountCommand;

    bool processCommand(Referrer referrer, QJsonObject& result,
                        QMap<QString, QString>& args) override
    {
        arrivals << arrivalMs();
        return CountCommand::processCommand(referrer, result, args);
    }

    QList<qint64> arrivals;
};

} // namespace

class TestArrivalClock : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void cleanup() { wallStepUs = 0; }

    // Requests sent while the GUI thread is held, as WebSocket messages on one connection
    // and as HTTP requests each on a connection of its own: each is stamped after it was
    // sent and before the next one was, though all of them are read after the hold. With
    // the wall clock stepped, the system's stamps of the packets are as far off as the step
    // (as for packets that came before a step and are read after it): they are still placed
    // by the wall clock's setting they were stamped by.
    void aRequestReadLateKeepsTheTimeItArrived_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<qint64>("stepUs");
        // Settings the wall clock is given one after another while the requests wait
        // unread, each seen by the program: a stamp made before both steps.
        QTest::addColumn<QList<qint64>>("laterUs");
        constexpr qint64 Hour = 3600LL * 1000000;
        QTest::newRow("WebSocket messages") << true << 400 << qint64(0) << QList<qint64>();
        QTest::newRow("HTTP requests") << false << 400 << qint64(0) << QList<qint64>();
        QTest::newRow("WebSocket messages, the wall clock set forward 1 h")
            << true << 400 << Hour << QList<qint64>();
        QTest::newRow("WebSocket messages, the wall clock set back 1 h")
            << true << 400 << -Hour << QList<qint64>();
        QTest::newRow("HTTP requests, the wall clock set forward 1 h")
            << false << 400 << Hour << QList<qint64>();
        QTest::newRow("WebSocket messages, the wall clock set forward 1 h and back as they wait")
            << true << 400 << qint64(0) << QList<qint64> {Hour, 0};
        QTest::newRow("HTTP requests, the wall clock set forward 1 h twice as they wait")
            << false << 400 << qint64(0) << QList<qint64> {Hour, 2 * Hour};
    }
    void aRequestReadLateKeepsTheTimeItArrived()
    {
        QFETCH(bool, webSocket);
        QFETCH(int, gapMs);
        QFETCH(qint64, stepUs);
        QFETCH(QList<qint64>, laterUs);
        constexpr int Requests = 4;
        StampCommand* command = nullptr;
        const auto server = startedServerWith(dir.path(), "arrivals", ServerLimits(), command);
        QVERIFY(server);
        const auto sender = webSocket ? TimedSender::webSocket(quint16(server->portWebSocket()))
                                      : TimedSender::http(quint16(server->portHTTP()));
        QTRY_VERIFY(sender->ready() || sender->failed());
        QVERIFY(!sender->failed());
        // The system's stamps stand by the wall clock as the program saw it before the step.
        ArrivalClock::wallUs(ArrivalClock::nowUs());
        wallStepUs = stepUs;
        QList<QByteArray> messages;
        for (int i = 0; i < Requests; ++i)
            messages << (webSocket ? "count?i=" : "/count?i=") + QByteArray::number(i);
        sender->send(messages, gapMs);
        // The GUI thread held: nothing is read until every request has been sent, and for
        // one gap more, as long as the last one is apart from the reading.
        while (!sender->done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const qint64 setting : laterUs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            wallStepUs = setting;
            ArrivalClock::wallUs(ArrivalClock::nowUs());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        const qint64 heldUntil = ArrivalClock::nowUs() / 1000;
        QVERIFY(!sender->failed());
        QTRY_COMPARE(command->runs, Requests);
        const QList<TimedSender::Sent> sent = sender->sent();
        QCOMPARE(sent.size(), Requests);
        for (int i = 0; i < Requests; ++i) {
            const qint64 arrival = command->arrivals[i];
            // Set twice while they waited, the clock leaves the setting they were stamped
            // by unknown: each is placed no later than the reading, never hours off.
            const qint64 next =
                i + 1 < Requests && laterUs.size() < 2 ? sent[i + 1].beforeMs : heldUntil;
            QVERIFY2(arrival >= sent[i].beforeMs && arrival <= next,
                     qPrintable(QStringLiteral("request %1 sent at %2-%3 ms, stamped %4 ms, "
                                               "the next sent at %5 ms")
                                    .arg(i).arg(sent[i].beforeMs).arg(sent[i].afterMs)
                                    .arg(arrival).arg(next)));
        }
    }
};

TARVEX_TEST_MAIN(TestArrivalClock)
#include "tst_arrivalclock.moc"
