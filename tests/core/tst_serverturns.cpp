#include "support/CountCommand.h"
#include "support/RawHttp.h"
#include "support/RawWebSocket.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The longest stretch of runs of one client's requests in the order they ran.
int longestStretch(const QStringList& order)
{
    int longest = 0;
    for (int i = 0, stretch = 0; i < order.size(); ++i) {
        stretch = i > 0 && order.at(i) == order.at(i - 1) ? stretch + 1 : 1;
        longest = std::max(longest, stretch);
    }
    return longest;
}

int switches(const QStringList& order)
{
    int count = 0;
    for (int i = 1; i < order.size(); ++i)
        count += order.at(i) != order.at(i - 1);
    return count;
}

} // namespace

// One client's many requests wait their turn with everybody else's: a connection's pipeline
// is answered a few requests per turn of the event loop, and the WebSocket queue runs the
// oldest message of the host served longest ago, so that no client holds up another.
class TestServerTurns : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

private slots:
    void initTestCase() { QVERIFY(root.isValid()); }

    // Two connections that pipeline 64 requests each, sent before the server reads either:
    // their runs alternate every few requests, whichever came first.
    void pipelinesOfTwoConnectionsTakeTurns()
    {
        HTWSServer server(0, 0, root.path(), "Turns");
        QVERIFY(server.start());
        auto* count = new CountCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        constexpr int Requests = 64;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (const QByteArray name : {"a", "b"}) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, quint16(server.portHTTP()));
            QVERIFY(socket->waitForConnected(TestWaitGuardMs));
            clients.push_back(std::move(socket));
        }
        QTRY_COMPARE(server.openConnections(), 2);
        for (int k = 0; k < 2; ++k) {
            const QByteArray request =
                "GET /count?i=" + QByteArray(k == 0 ? "a" : "b")
                + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            clients[k]->write(request.repeated(Requests));
            clients[k]->flush();
        }
        for (const auto& client : clients)
            QCOMPARE(RawReply::read(*client, QList<bool>(Requests, false), TestWaitGuardMs).size(),
                     Requests);
        QCOMPARE(count->runs, 2 * Requests);
        qInfo("longest stretch of one connection's requests: %d", longestStretch(count->seen));
        // Neither runs a quarter of its pipeline before the other gets a turn; in the order
        // they came the stretch would be all 64 of one connection.
        QVERIFY2(longestStretch(count->seen) <= Requests / 4,
                 qPrintable(count->seen.join("")));
    }

    // Eight connections of one host fill the queue with 64 messages, a second host's one
    // connection with 8: the hosts take turns, the second one's messages run among the
    // first, whoever's came first.
    void webSocketHostsTakeTurns()
    {
        HTWSServer server(0, 0, root.path(), "Turns");
        QVERIFY(server.start());
        auto* count = new CountCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        constexpr int Each = HTWSServer::MaxWaitingPerClient;
        std::vector<std::unique_ptr<RawWebSocket>> clients;
        for (int i = 0; i <= 8; ++i) {
            clients.push_back(std::make_unique<RawWebSocket>());
            // The last connection comes from another host.
            if (i == 8)
                QVERIFY(clients.back()->socket.bind(QHostAddress("127.0.0.2"), 0));
            QCOMPARE(clients.back()->open(quint16(server.portWebSocket())), 101);
        }
        for (int i = 0; i <= 8; ++i) {
            for (int m = 0; m < Each; ++m)
                clients[i]->send(0x1, i == 8 ? "count?i=b" : "count?i=a");
            clients[i]->socket.flush();
        }
        for (const auto& client : clients) {
            for (int m = 0; m < Each; ++m)
                QVERIFY(client->read(TestWaitGuardMs).has_value());
        }
        QCOMPARE(count->runs, 9 * Each);
        qInfo("the hosts took turns %d times: %s", switches(count->seen),
              qPrintable(count->seen.join("")));
        // Strictly in turn the second host's 8 messages make 15 or 16 changes; in the order
        // they came, one.
        QVERIFY2(switches(count->seen) >= Each, qPrintable(count->seen.join("")));
    }
};

TARVEX_TEST_MAIN(TestServerTurns)
#include "tst_serverturns.moc"
