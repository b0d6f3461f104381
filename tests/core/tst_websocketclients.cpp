#include "support/CountCommand.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Client
{
    QString program;
    // Followed by the port and the quiet time.
    QStringList arguments;
    // Succeed when the client library is there.
    QStringList check;
    QString missing;
};

Client clientFor(const QString& name)
{
    const QString data = QStringLiteral(TARVEX_TEST_SOURCE_DIR "/data/");
    if (name == QLatin1String("python3-websockets"))
        return {QStringLiteral("/usr/bin/python3"), {data + "quiet_client.py"},
                {QStringLiteral("-c"), QStringLiteral("import websockets")},
                QStringLiteral("python3-websockets is not installed")};
    return {QStandardPaths::findExecutable(QStringLiteral("node")), {data + "quiet_client.js"},
            {QStringLiteral("-e"), QStringLiteral("require('ws')")},
            QStringLiteral("node with the ws module (node-ws) is not installed")};
}

// Debian keeps node's modules here, where node from elsewhere does not look.
QProcessEnvironment clientEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString modules = QStringLiteral("/usr/share/nodejs");
    const QString path = environment.value(QStringLiteral("NODE_PATH"));
    environment.insert(QStringLiteral("NODE_PATH"),
                       path.isEmpty() ? modules : path + QLatin1Char(':') + modules);
    return environment;
}

bool runs(const Client& client)
{
    if (client.program.isEmpty())
        return false;
    QProcess probe;
    probe.setProcessEnvironment(clientEnvironment());
    QSignalSpy finished(&probe, &QProcess::finished);
    probe.start(client.program, client.check);
    return finished.wait(30000) && probe.exitStatus() == QProcess::NormalExit
           && probe.exitCode() == 0;
}

} // namespace

// WebSocket client libraries as scripts use them, against the real server: a client
// that only listens for a while, answering the server's pings as every library does,
// is still connected when it next speaks.
class TestWebSocketClients : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

private slots:
    void initTestCase() { QVERIFY(root.isValid()); }

    void quietClientsAreStillAnswered_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("python3-websockets") << "python3-websockets";
        QTest::newRow("npm ws") << "npm ws";
    }
    void quietClientsAreStillAnswered()
    {
        QFETCH(QString, client);
        const Client tool = clientFor(client);
        if (!runs(tool))
            QSKIP(qPrintable(tool.missing));
        ServerLimits limits;
        // The idle time, scaled down: the client stays quiet for three of them and the
        // time a pong may take.
        limits.idleTimeoutMs = 1000;
        limits.requestTimeoutMs = 1000;
        CountCommand* count = nullptr;
        const auto server = startedServerWith(root.path(), "Clients", limits, count);
        QVERIFY(server);
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(tool.program, QStringList(tool.arguments)
                                        << QString::number(server->portWebSocket()) << "3.5");
        QVERIFY(finished.wait(60000));
        const QByteArray output = process.readAllStandardOutput();
        QCOMPARE(count->seen, (QStringList{"first", "second"}));
        QVERIFY2(output.count("\"result\":true") == 2, output.constData());
        QTRY_COMPARE(server->openConnections(), 0);
    }
};

TARVEX_TEST_MAIN(TestWebSocketClients)
#include "tst_websocketclients.moc"
