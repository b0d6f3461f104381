#include "support/CountCommand.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/server/HTWSServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

struct Client
{
    QString program;
    // Followed by the port, the quiet time and the label of its commands.
    QStringList arguments;
    QString label;
    // Succeed when the client library is there.
    QStringList check;
    QString missing;
};

Client clientFor(const QString& name)
{
    const QString data = QStringLiteral(TARVEX_TEST_SOURCE_DIR "/data/");
    if (name == QLatin1String("python3-websockets"))
        return {QStringLiteral("/usr/bin/python3"), {data + "quiet_client.py"},
                QStringLiteral("python"),
                {QStringLiteral("-c"), QStringLiteral("import websockets")},
                QStringLiteral("python3-websockets is not installed")};
    return {QStandardPaths::findExecutable(QStringLiteral("node")), {data + "quiet_client.js"},
            QStringLiteral("node"),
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
    return finished.wait(TestWaitGuardMs) && probe.exitStatus() == QProcess::NormalExit
           && probe.exitCode() == 0;
}

} // namespace

// WebSocket client libraries as scripts use them, against the real server: a client that
// only listens for three idle times, answering the server's pings as every library does, is
// still connected when it next speaks. The clients wait together, so the test takes the quiet
// time once.
class TestWebSocketClients : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

private slots:
    void initTestCase() { QVERIFY(root.isValid()); }

    void quietClientsAreStillAnswered()
    {
        // The application's limits but a shorter idle time, so that three of them pass in
        // less than half a minute; the quiet still outlasts the 20 s between the pings the
        // Python library sends of its own, which the server must answer too.
        constexpr int QuietSeconds = 25;
        ServerLimits limits;
        limits.idleTimeoutMs = 8000;
        CountCommand* count = nullptr;
        const auto server = startedServerWith(root.path(), "Clients", limits, count);
        QVERIFY(server);
        QVERIFY(3 * limits.idleTimeoutMs <= QuietSeconds * 1000);
        struct Run
        {
            QString name;
            std::unique_ptr<QProcess> process;
        };
        std::vector<Run> clients;
        QStringList expected;
        for (const QString& name : {QStringLiteral("python3-websockets"),
                                    QStringLiteral("npm ws")}) {
            const Client tool = clientFor(name);
            if (!runs(tool)) {
                qWarning("%s: %s; its case is left out", qPrintable(name),
                         qPrintable(tool.missing));
                continue;
            }
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(clientEnvironment());
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(tool.program,
                           QStringList(tool.arguments)
                               << QString::number(server->portWebSocket())
                               << QString::number(QuietSeconds) << tool.label);
            expected << tool.label + "-first" << tool.label + "-second";
            clients.push_back({name, std::move(process)});
        }
        if (clients.empty())
            QSKIP("neither python3-websockets nor node with the ws module is installed");
        for (Run& run : clients) {
            QSignalSpy finished(run.process.get(), &QProcess::finished);
            QVERIFY(run.process->state() == QProcess::NotRunning
                    || finished.wait(QuietSeconds * 1000 + TestWaitGuardMs));
            const QByteArray output = run.process->readAllStandardOutput();
            QVERIFY2(output.count("\"result\":true") == 2,
                     qPrintable(run.name + ": " + QString::fromUtf8(output)));
        }
        QStringList seen = count->seen;
        seen.sort();
        expected.sort();
        QCOMPARE(seen, expected);
        QTRY_COMPARE(server->openConnections(), 0);
    }
};

TARVEX_TEST_MAIN(TestWebSocketClients)
#include "tst_websocketclients.moc"
