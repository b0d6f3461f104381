#include "support/CountCommand.h"
#include "support/RawHttp.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"

#include "core/platform/SocketShutdown.h"
#include "core/server/HTWSServer.h"
#include "core/server/HeldReply.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <memory>

namespace {

// "hold": answers once the test completes the reply it holds; what it wrote into the
// result at once stays in the reply.
class HoldCommand : public HTWSCommand
{
public:
    using HTWSCommand::HTWSCommand;

    QString name() const override { return QStringLiteral("hold"); }
    bool processCommand(Referrer, QJsonObject& result, QMap<QString, QString>&) override
    {
        const HeldReply reply = holdReply();
        if (reply.isValid())
            held.append(reply);
        result.insert("first", "at once");
        return true;
    }

    QList<HeldReply> held;
};

// "loop": lets the event loop run for a while before it answers, as a handler that waits
// for a device inside its run would.
class LoopCommand : public HTWSCommand
{
public:
    using HTWSCommand::HTWSCommand;

    QString name() const override { return QStringLiteral("loop"); }
    bool processCommand(Referrer, QJsonObject&, QMap<QString, QString>&) override
    {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        ++runs;
        return true;
    }

    int runs = 0;
};

QByteArray get(const QByteArray& target)
{
    return "GET /" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// One client of either kind, sending requests and collecting the JSON answers in the
// order they come.
class Client
{
public:
    Client(bool webSocket, const HTWSServer& server) : webSocket(webSocket)
    {
        if (webSocket) {
            QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws,
                             [this](const QString& text) {
                                 answers.append(QJsonDocument::fromJson(text.toUtf8()).object());
                             });
            QSignalSpy connected(&ws, &QWebSocket::connected);
            ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.portWebSocket())));
            opened = bool(waitWhile([&]() { return !connected.isEmpty(); }, {ws}));
        } else {
            QObject::connect(&tcp, &QTcpSocket::readyRead, &tcp, [this] {
                data += tcp.readAll();
                // One reply at a time, as many as have come whole.
                for (;;) {
                    const QList<RawReply> replies = RawReply::parse(data, {false});
                    if (replies.isEmpty())
                        break;
                    answers.append(replies.first().json());
                }
            });
            tcp.connectToHost(QHostAddress::LocalHost, quint16(server.portHTTP()));
            opened = tcp.waitForConnected(TestWaitGuardMs);
        }
    }

    void send(const QByteArray& command)
    {
        if (webSocket)
            ws.sendTextMessage(QString::fromUtf8(command));
        else
            tcp.write(get(command));
    }
    // An HTTP client shuts down its sending side only: it still takes what it is sent.
    bool endItsSide() { return SocketShutdown::shutdownWrite(tcp.socketDescriptor()); }

    void hangUp()
    {
        if (webSocket)
            ws.abort();
        else
            tcp.abort();
    }

    // Gone once the client's connection is closed.
    EventSource connection() const
    {
        return webSocket ? EventSource(ws) : EventSource(tcp);
    }

    // What came and is not a whole reply yet.
    const QByteArray& pending() const { return data; }

    bool webSocket;
    bool opened = false;
    QList<QJsonObject> answers;

private:
    QWebSocket ws;
    QTcpSocket tcp;
    QByteArray data;
};

void addClients()
{
    QTest::addColumn<bool>("webSocket");
    QTest::newRow("HTTP") << false;
    QTest::newRow("WebSocket") << true;
}

} // namespace

// A command whose work ends after it returns holds its reply: the server answers when the
// work is done, keeps serving every other client meanwhile, and a client that has gone by
// then just loses its answer.
class TestHeldReplies : public QObject
{
    Q_OBJECT

    QTemporaryDir web;
    std::unique_ptr<HTWSServer> server;
    CountCommand* count = nullptr;
    HoldCommand* hold = nullptr;
    LoopCommand* loop = nullptr;

    // Sends "hold" and waits until the server holds its reply.
    bool holdFor(Client& client)
    {
        const qsizetype before = hold->held.size();
        client.send("hold");
        return client.opened
               && waitWhile([&] { return hold->held.size() > before; }, {client.connection()});
    }

private slots:
    void init()
    {
        server = startedServerWith(web.path(), "held", ServerLimits(), count);
        QVERIFY(server);
        hold = new HoldCommand(server.get());
        loop = new LoopCommand(server.get());
        server->commands << hold << loop;
        server->updateCommandReference();
    }
    void cleanup() { server.reset(); }

    void aHeldReplyComesWhenCompletedAndTheClientsNextWaitsForIt_data() { addClients(); }
    void aHeldReplyComesWhenCompletedAndTheClientsNextWaitsForIt()
    {
        QFETCH(bool, webSocket);
        Client waiting(webSocket, *server);
        QVERIFY(holdFor(waiting));
        waiting.send("count?i=later");

        // Another client is served while the first waits, and the first one's next
        // request has not run.
        Client other(webSocket, *server);
        QVERIFY(other.opened);
        other.send("count?i=other");
        QTRY_COMPARE(other.answers.size(), 1);
        QCOMPARE(other.answers.first().value("i").toString(), QString("other"));
        QCOMPARE(count->seen, QStringList{"other"});
        QVERIFY(waiting.answers.isEmpty());

        hold->held.first().complete({{"done", 7}}, false);
        QTRY_COMPARE(waiting.answers.size(), 2);
        const QJsonObject held = waiting.answers.first();
        QCOMPARE(held.value("command").toString(), QString("hold"));
        QCOMPARE(held.value("first").toString(), QString("at once"));
        QCOMPARE(held.value("done").toInt(), 7);
        QCOMPARE(held.value("result"), QJsonValue(false));
        QVERIFY(held.value("time").isString());
        QCOMPARE(waiting.answers.last().value("i").toString(), QString("later"));
        QCOMPARE(count->seen, (QStringList{"other", "later"}));

        // A second completion changes nothing.
        hold->held.first().complete({{"done", 8}}, true);
        waiting.send("count?i=again");
        QTRY_COMPARE(waiting.answers.size(), 3);
        QCOMPARE(waiting.answers.last().value("i").toString(), QString("again"));
    }

    // A client that goes while its reply is held costs nothing more: its connection goes at
    // once, the command runs on, and its answer is sent nowhere. An HTTP client's end of
    // input is all the server sees of a client that hung up, and of one that only ended its
    // side: a reply not yet begun is not sent to either, while one it was given before goes
    // out whole.
    void aClientGoneBeforeItsHeldReplyLosesOnlyThat_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<bool>("endsItsSide");
        // A reply of that many bytes asked for before, which the client takes.
        QTest::addColumn<qint64>("before");
        QTest::newRow("HTTP, hangs up") << false << false << qint64(0);
        QTest::newRow("HTTP, ends its side") << false << true << qint64(0);
        QTest::newRow("HTTP, ends its side behind a file") << false << true << qint64(8 << 20);
        QTest::newRow("WebSocket, hangs up") << true << false << qint64(0);
    }
    void aClientGoneBeforeItsHeldReplyLosesOnlyThat()
    {
        QFETCH(bool, webSocket);
        QFETCH(bool, endsItsSide);
        QFETCH(qint64, before);
        if (before > 0) {
            QFile file(web.filePath("before.bin"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(before, 'b')), before);
        }
        {
            Client gone(webSocket, *server);
            if (before > 0)
                gone.send("before.bin");
            QVERIFY(holdFor(gone));
            if (endsItsSide) {
                QVERIFY(gone.endItsSide());
                // Closed by the server, with the file whole and nothing after it.
                QVERIFY(waitWhile([&]() { return !gone.connection().gone().isEmpty(); }));
                QCOMPARE(gone.answers.size(), before > 0 ? 1 : 0);
                QVERIFY(gone.pending().isEmpty());
            } else {
                gone.hangUp();
            }
            QTRY_COMPARE(server->openConnections(), 0);
        }
        QCOMPARE(hold->held.size(), 1);
        hold->held.first().complete({{"done", 1}}, true);
        Client next(webSocket, *server);
        QVERIFY(next.opened);
        next.send("count?i=next");
        QTRY_COMPARE(next.answers.size(), 1);
        QCOMPARE(next.answers.first().value("i").toString(), QString("next"));
        QTRY_COMPARE(server->openConnections(), 1);
    }

    void aHeldReplyLeftUncompletedIsAnsweredAsFailed_data() { addClients(); }
    void aHeldReplyLeftUncompletedIsAnsweredAsFailed()
    {
        QFETCH(bool, webSocket);
        Client client(webSocket, *server);
        QVERIFY(holdFor(client));
        hold->held.clear();
        QTRY_COMPARE(client.answers.size(), 1);
        QCOMPARE(client.answers.first().value("result"), QJsonValue(false));
        QCOMPARE(client.answers.first().value("error").toString(), HeldReply::DroppedError);
    }

    // Nobody waits for a message typed into the server: the command answers at once.
    void aMessageTypedInIsAnsweredAtOnce()
    {
        const QJsonObject reply =
            QJsonDocument::fromJson(server->processManualMessage("hold").toUtf8()).object();
        QCOMPARE(reply.value("result"), QJsonValue(true));
        QCOMPARE(reply.value("first").toString(), QString("at once"));
        QVERIFY(hold->held.isEmpty());
    }

    // A client that hangs up while a handler lets the event loop run leaves no connection
    // behind that the server keeps turning over, and the server goes on answering.
    void aClientHangingUpDuringARunLeavesTheServerAnswering()
    {
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
            QVERIFY(socket.waitForConnected(TestWaitGuardMs));
            socket.write(get("loop"));
            QVERIFY(socket.waitForBytesWritten(TestWaitGuardMs));
            socket.disconnectFromHost();
        }
        QTRY_COMPARE_WITH_TIMEOUT(loop->runs, 1, TestWaitGuardMs);
        const RawReply reply = RawReply::get(quint16(server->portHTTP()), "/count?i=after");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value("i").toString(), QString("after"));
        QCOMPARE(loop->runs, 1);
    }
};

TARVEX_TEST_MAIN(TestHeldReplies)
#include "tst_heldreplies.moc"
