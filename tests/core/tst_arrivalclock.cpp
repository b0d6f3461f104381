#include "support/CountCommand.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"
#include "support/TimedSender.h"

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

    // Requests sent while the GUI thread is held, as WebSocket messages on one connection
    // and as HTTP requests each on a connection of its own: each is stamped after it was
    // sent and before the next one was, though all of them are read after the hold.
    void aRequestReadLateKeepsTheTimeItArrived_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("WebSocket messages") << true << 400;
        QTest::newRow("HTTP requests") << false << 400;
    }
    void aRequestReadLateKeepsTheTimeItArrived()
    {
        QFETCH(bool, webSocket);
        QFETCH(int, gapMs);
        constexpr int Requests = 4;
        StampCommand* command = nullptr;
        const auto server = startedServerWith(dir.path(), "arrivals", ServerLimits(), command);
        QVERIFY(server);
        const auto sender = webSocket ? TimedSender::webSocket(quint16(server->portWebSocket()))
                                      : TimedSender::http(quint16(server->portHTTP()));
        QTRY_VERIFY(sender->ready() || sender->failed());
        QVERIFY(!sender->failed());
        QList<QByteArray> messages;
        for (int i = 0; i < Requests; ++i)
            messages << (webSocket ? "count?i=" : "/count?i=") + QByteArray::number(i);
        sender->send(messages, gapMs);
        // The GUI thread held: nothing is read until every request has been sent, and for
        // one gap more, as long as the last one is apart from the reading.
        while (!sender->done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        const qint64 heldUntil = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(!sender->failed());
        QTRY_COMPARE(command->runs, Requests);
        const QList<TimedSender::Sent> sent = sender->sent();
        QCOMPARE(sent.size(), Requests);
        for (int i = 0; i < Requests; ++i) {
            const qint64 arrival = command->arrivals[i];
            const qint64 next = i + 1 < Requests ? sent[i + 1].beforeMs : heldUntil;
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
