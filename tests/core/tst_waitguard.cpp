#include "support/TestMain.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

// The suite's waits: one whose event cannot come any more ends at once and says why, one
// whose event comes ends with it, and one that fails costs its own time only.
class TestWaitGuard : public QObject
{
    Q_OBJECT

    // Far below the guard, so that a wait that ran to it shows in the reason, not as a hang.
    static constexpr int ShortGuardMs = 30000;

private slots:
    void aWaitEndsWhenItsSourceIsGone_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("program ends") << "exit 3" << "sh ended with exit code 3";
        QTest::newRow("program killed") << "kill -9 $$" << "sh was ended by signal 9";
    }
    void aWaitEndsWhenItsSourceIsGone()
    {
        QFETCH(QString, script);
        QFETCH(QString, reason);
        QProcess program;
        program.start("sh", {"-c", script});
        QVERIFY(program.waitForStarted(TestWaitGuardMs));
        const WaitOutcome outcome = waitWhile([]() { return false; }, {program}, ShortGuardMs);
        QVERIFY(!outcome);
        QCOMPARE(outcome.why, reason);
    }

    void aProgramThatCannotStartIsGone()
    {
        QProcess program;
        program.start("/nonexistent/program");
        const WaitOutcome outcome = waitWhile([]() { return false; }, {program}, ShortGuardMs);
        QVERIFY(!outcome);
        QVERIFY2(outcome.why.startsWith("program did not start: "), qPrintable(outcome.why));
    }

    // What a program said just before it ended still counts.
    void theLastWordsOfAProgramAreSeen()
    {
        QProcess program;
        program.start("sh", {"-c", "echo ready; exit 1"});
        const WaitOutcome outcome =
            waitWhile([&]() { return program.canReadLine(); }, {program}, ShortGuardMs);
        QVERIFY2(outcome, qPrintable(outcome.why));
        QCOMPARE(program.readLine(), QByteArray("ready\n"));
    }

    void aWaitEndsWhenThePeerClosesTheConnection()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this,
                [&server]() { server.nextPendingConnection()->disconnectFromHost(); });
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        const WaitOutcome outcome =
            waitWhile([&]() { return socket.bytesAvailable() > 0; }, {socket}, ShortGuardMs);
        QVERIFY(!outcome);
        QVERIFY2(outcome.why.startsWith("the connection was closed"), qPrintable(outcome.why));
    }

    void aWaitWithoutAnEndRunsToItsGuard()
    {
        QProcess program;
        program.start("sleep", {"60"});
        QVERIFY(program.waitForStarted(TestWaitGuardMs));
        int looks = 0;
        const WaitOutcome outcome = waitWhile([&]() { return ++looks < 0; }, {program}, 350);
        QVERIFY(!outcome);
        QCOMPARE(outcome.why, QString("not within the guard's 350 ms"));
        program.kill();
        QVERIFY(program.waitForFinished(TestWaitGuardMs));
    }

    // A failed wait of Qt's kind ends where its time ends: it looks once a step for that
    // time, not three times as long.
    void aFailedWaitLooksOnlyForItsTime()
    {
        int looks = 0;
        QEXPECT_FAIL("", "the condition never holds", Continue);
        QTRY_VERIFY_WITH_TIMEOUT(++looks < 0, 350);
        // 350 ms in steps of 50, a look before the first and after the last.
        QVERIFY2(looks <= 350 / 50 + 3, qPrintable(QString::number(looks)));
    }
};

TARVEX_TEST_MAIN(TestWaitGuard)
#include "tst_waitguard.moc"
