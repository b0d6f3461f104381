#include "core/language/LanguageContext.h"
#include "core/server/HTWSServer.h"
#include "core/settings/SettingsNotices.h"
#include "devices/processing/DeviceProcessor.h"
#include "files/edf/EDFReader.h"
#include "frame/studio/AbstractStudioServer.h"
#include "live/commands/ExchangeFolder.h"
#include "support/ExgPageFixture.h"
#include "support/LanAddress.h"
#include "support/NamedGenerator.h"
#include "support/PeakMemory.h"
#include "support/RawHttp.h"
#include "support/ServerProbe.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/WebSocketFlood.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

using namespace ExgPageFixture;

namespace {

constexpr int Rate = 250;
const QStringList Channels = {"O1", "O2", "T3", "T4"};
constexpr int PollMs = 100;
// A value of the EDF is within half its step (16 bits over the physical range) of the
// filtered sample, and a grabbed one within a hundredth.
constexpr double Tolerance = 0.3;

// curl, in a process of its own: the server answers from this thread's event loop
// while the test waits for curl to finish.
QByteArray curlBytes(quint16 port, const QString& target, const QStringList& options = {})
{
    QProcess curl;
    QSignalSpy finished(&curl, &QProcess::finished);
    const QString url = QString("http://127.0.0.1:%1/%2").arg(port).arg(target);
    curl.start("curl", QStringList{"-s", "-S", "--max-time", "100"} << options << url);
    if (!waitWhile([&]() { return !finished.isEmpty(); }, {curl}))
        return QByteArray("<no reply>");
    return curl.readAllStandardOutput();
}

QJsonObject curl(quint16 port, const QString& target, const QStringList& options = {})
{
    return QJsonDocument::fromJson(curlBytes(port, target, options)).object();
}

// A WebSocket client that sends one message and waits for its answer.
struct SocketClient
{
    QWebSocket socket;

    bool open(quint16 port)
    {
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        return bool(waitWhile([&]() { return !connected.isEmpty(); }, {socket}));
    }
    QJsonObject ask(const QString& message)
    {
        QSignalSpy replies(&socket, &QWebSocket::textMessageReceived);
        socket.sendTextMessage(message);
        if (!waitWhile([&]() { return !replies.isEmpty(); }, {socket}))
            return {};
        return QJsonDocument::fromJson(replies.first().first().toString().toUtf8()).object();
    }
};

// Samples of one device, channel-wise, as the grabs handed them out one after another.
using Stream = QList<QList<double>>;

void append(Stream& stream, const QJsonArray& grab)
{
    if (stream.isEmpty())
        stream = Stream(grab.size());
    for (int c = 0; c < grab.size() && c < stream.size(); ++c) {
        for (const QJsonValue& value : grab[c].toArray())
            stream[c].append(value.toDouble());
    }
}

// Grabs one device's samples every PollMs, each request after the previous answer, until
// stopped; `ask` sends the request and hands the answer to `take`.
struct Poller
{
    using Ask = std::function<void(std::function<void(QJsonObject)> take)>;

    explicit Poller(Ask asking) : ask(std::move(asking)) {}

    Ask ask;
    Stream stream;
    // The pause before the next request goes with the poller.
    QObject context;
    bool running = false;
    bool busy = false;
    int failures = 0;

    void start()
    {
        running = true;
        next();
    }
    void next()
    {
        if (!running)
            return;
        busy = true;
        ask([this](QJsonObject reply) {
            busy = false;
            if (!reply.value("result").toBool())
                ++failures;
            append(stream, reply.value("data").toArray());
            QTimer::singleShot(PollMs, &context, [this] { next(); });
        });
    }
    int samples() const { return stream.isEmpty() ? 0 : int(stream.first().size()); }
    // A poller whose request failed asks no more that a wait for its samples could see.
    EventSource answering() const
    {
        return EventSource([this]() {
            return failures == 0 ? QString() : QStringLiteral("%1 grabs failed").arg(failures);
        });
    }
};

// The grabs of a curl that runs without blocking the test's event loop.
Poller::Ask curlAsk(quint16 port, const QString& target)
{
    return [port, target](std::function<void(QJsonObject)> take) {
        auto* process = new QProcess();
        QObject::connect(process, &QProcess::finished, process, [process, take] {
            take(QJsonDocument::fromJson(process->readAllStandardOutput()).object());
            process->deleteLater();
        });
        process->start("curl", {"-s", QString("http://127.0.0.1:%1/%2").arg(port).arg(target)});
    };
}

Poller::Ask socketAsk(QWebSocket* socket, const QString& message)
{
    return [socket, message](std::function<void(QJsonObject)> take) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                       [connection, take](const QString& text) {
                                           QObject::disconnect(*connection);
                                           take(QJsonDocument::fromJson(text.toUtf8()).object());
                                       });
        socket->sendTextMessage(message);
    };
}

// The EDF's samples stand in the grabbed stream one after another, from the first to the
// last one recorded; only the zeros that fill the file's last data record follow.
void checkContiguous(const QString& path, const Stream& stream)
{
    EDFReader reader(path);
    QVERIFY2(reader.open(), qPrintable(path));
    const qint64 length = reader.lengthSamples();
    const qint64 records = reader.edfHeader().records_in_file;
    QVERIFY(length > Rate && records > 0);
    const qint64 perRecord = length / records;
    Stream recorded;
    for (int c = 0; c < reader.channelAmount(); ++c)
        recorded.append(reader.getChannelData(unsigned(c), 0, length));
    QCOMPARE(recorded.size(), stream.size());

    auto matches = [&](qint64 offset, qint64 i) {
        for (int c = 0; c < recorded.size(); ++c) {
            if (std::abs(stream[c][offset + i] - recorded[c][i]) > Tolerance)
                return false;
        }
        return true;
    };
    const QList<double>& first = stream.first();
    qint64 offset = -1;
    for (qint64 k = 0; k + 40 <= first.size() && offset < 0; ++k) {
        bool all = true;
        for (qint64 i = 0; i < 40 && all; ++i)
            all = matches(k, i);
        if (all)
            offset = k;
    }
    QVERIFY2(offset >= 0, "the record's first samples were never grabbed");
    qint64 matched = 0;
    while (matched < length && offset + matched < first.size() && matches(offset, matched))
        ++matched;
    QVERIFY2(matched >= length - perRecord,
             qPrintable(QString("%1 of %2 samples in a row").arg(matched).arg(length)));
    for (int c = 0; c < recorded.size(); ++c) {
        for (qint64 i = matched; i < length; ++i)
            QVERIFY2(std::abs(recorded[c][i]) <= Tolerance,
                     qPrintable(QString("sample %1 of %2 is %3").arg(i).arg(length)
                                    .arg(recorded[c][i])));
    }
}

} // namespace

// Other programs drive the live page over the network while it runs: curl over HTTP and
// a WebSocket client list the devices, record, annotate, grab every filtered sample
// without loss while the record is written, read the spectrum, change settings and
// exchange files, with the server answering on the GUI thread between the devices' ticks.
class TestLiveServer : public QObject
{
    Q_OBJECT

    Session exg;

    HTWSServer* server() const { return exg.model->server(); }
    quint16 http() const { return quint16(server()->portHTTP()); }

private slots:
    void initTestCase()
    {
        exg.start();
        exg.model->gridSettings()->setSyncAnnotation(false);
        removePageFiles();
        exg.open();
        server()->commands.append(exg.page->commands());
        server()->updateCommandReference();
        // The exchange folder measures itself off the GUI thread before it takes a write.
        QTRY_VERIFY(ExchangeFolder(server()->webFolder()).isMeasured());
    }
    void cleanupTestCase()
    {
        exg.close();
        exg.model.reset();
    }

    void otherProgramsRecordAndGrabWithoutLoss()
    {
        exg.connectNames({"GenA", "GenB"}, [](const QString& name) {
            auto* generator = new NamedGenerator(name, Rate, Channels);
            generator->open();
            return generator;
        });
        QCOMPARE(exg.page->processorList().size(), 2);
        SocketClient client;
        QVERIFY(client.open(quint16(server()->portWebSocket())));

        QJsonObject reply = curl(http(), "listDevices");
        QVERIFY(reply.value("result").toBool());
        QStringList names;
        for (const QJsonValue& device : reply.value("devices").toArray())
            names << device.toObject().value("name").toString();
        QCOMPARE(names, (QStringList{"GenA", "GenB"}));
        QCOMPARE(reply.value("command").toString(), QString("listdevices"));
        reply = client.ask(R"({"command":"controlOptions"})");
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(reply.value("controls").toArray().size(), 4);

        // GenA is grabbed over HTTP, GenB over the WebSocket, both all the time.
        SocketClient grabber;
        QVERIFY(grabber.open(quint16(server()->portWebSocket())));
        Poller overHttp(curlAsk(http(), "grabfiltereddata?node=0"));
        Poller overSocket(socketAsk(&grabber.socket, "grabfiltereddata?node=1"));
        overHttp.start();
        overSocket.start();
        QTRY_VERIFY_WHILE(overHttp.samples() > Rate / 2 && overSocket.samples() > Rate / 2,
                          overHttp.answering(), overSocket.answering(), grabber.socket);

        reply = client.ask("startRecord");
        QVERIFY(reply.value("result").toBool());
        QVERIFY(reply.contains("preparationMs"));
        QVERIFY(exg.page->isRecording());
        const QString folder = exg.page->recordFolder();
        reply = curl(http(), "addlogitem?text=Lever%20%26%20light");
        QVERIFY(reply.value("result").toBool());
        QVERIFY(client.ask(R"({"command":"addEDFAnnotation","text":"Mark"})")
                    .value("result")
                    .toBool());
        const int recorded = overHttp.samples();
        QTRY_VERIFY_WHILE(overHttp.samples() > recorded + 2 * Rate, overHttp.answering());
        QTRY_VERIFY_WITH_TIMEOUT(
            !curl(http(), "lastspectrum?node=0").value("spectrum").toArray().isEmpty(),
            TestWaitGuardMs);
        reply = client.ask("bci?node=1");
        QVERIFY(reply.value("result").toBool());
        QVERIFY(reply.contains("meditation"));

        QVERIFY(curl(http(), "stopRecord").value("result").toBool());
        QVERIFY(!exg.page->isRecording());
        const int stopped = overSocket.samples();
        QTRY_VERIFY_WHILE(overSocket.samples() > stopped + Rate / 2, overSocket.answering(),
                          grabber.socket);
        overHttp.running = false;
        overSocket.running = false;
        QTRY_VERIFY_WITH_TIMEOUT(!overHttp.busy && !overSocket.busy, TestWaitGuardMs);
        QCOMPARE(overHttp.failures, 0);
        QCOMPARE(overSocket.failures, 0);

        checkContiguous(folder + "GenA.edf", overHttp.stream);
        checkContiguous(folder + "GenB.edf", overSocket.stream);
        QFile log(folder + "Experiment.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains("\tLever & light\r\n") && text.contains("\tMark\r\n"),
                 qPrintable(text));
    }

    void otherProgramsChangeSettings()
    {
        SocketClient client;
        QVERIFY(client.open(quint16(server()->portWebSocket())));
        AbstractGridStudioSettings* settings = exg.model->gridSettings();
        settings->setVisualXSeconds(30);
        QVERIFY(curl(http(), "setsettings?key=VisualXSeconds&value=50").value("result").toBool());
        QCOMPARE(settings->getVisualXSeconds(), 50.0);
        QCOMPARE(client.ask("getsettings?key=VisualXSeconds").value("value").toDouble(), 50.0);
        QVERIFY(curl(http(), "setsettings?key=VisualXSeconds", {"--data-binary", "25"})
                    .value("result")
                    .toBool());
        QCOMPARE(settings->getVisualXSeconds(), 25.0);
        // Out of range: stored clamped, and the answer says what was stored.
        const QJsonObject clamped = curl(http(), "setsettings?key=VisualXSeconds&value=99999");
        QVERIFY(clamped.value("result").toBool());
        QCOMPARE(clamped.value("value").toDouble(), 1000.0);
        QCOMPARE(settings->getVisualXSeconds(), 1000.0);
        QVERIFY(!client.ask(R"({"command":"setSettings","key":"Tabs","value":"PageAbout"})")
                     .value("result")
                     .toBool());
        QVERIFY(settings->getTabs().isEmpty());
        QVERIFY(!curl(http(), "getsettings?key=NoSuchKey").value("result").toBool());
        // A refusal says why; nothing is stored.
        const QList<QPair<QString, QString>> refusals{
            {"setsettings?key=Tabs&value=PageAbout", "hidden"},
            {"setsettings?key=VisualXSeconds&value=nan", "takes a number"},
            {"setsettings?key=VisualXSeconds&value=inf", "takes a number"},
            {"setsettings?key=VisualXSeconds&value=ten", "takes a number"},
        };
        for (const auto& [request, reason] : refusals) {
            const QJsonObject refused = curl(http(), request);
            QVERIFY2(!refused.value("result").toBool(), qPrintable(request));
            QVERIFY2(refused.value("error").toString().contains(reason),
                     qPrintable(refused.value("error").toString()));
        }
        QCOMPARE(settings->getVisualXSeconds(), 1000.0);
    }

    void pagesOfOtherSitesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("headers");
        // What a browser sends for an image, a script or a form of another page.
        QTest::newRow("another site")
            << QByteArray("127.0.0.1") << QByteArray("Referer: http://evil.example/p.html\r\n"
                                                     "Sec-Fetch-Site: cross-site\r\n");
        QTest::newRow("another local origin")
            << QByteArray("127.0.0.1") << QByteArray("Referer: http://127.0.0.1:8080/\r\n"
                                                     "Sec-Fetch-Site: same-site\r\n");
        QTest::newRow("no referrer") << QByteArray("127.0.0.1")
                                     << QByteArray("Sec-Fetch-Site: cross-site\r\n");
        // A site whose name was made to point at this computer.
        QTest::newRow("rebound name") << QByteArray("evil.example")
                                      << QByteArray("Origin: http://evil.example\r\n");
        QTest::newRow("rebound name, no origin") << QByteArray("evil.example") << QByteArray();
    }
    void pagesOfOtherSitesChangeNothing()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, headers);
        AbstractGridStudioSettings* settings = exg.model->gridSettings();
        settings->setAntialiasing(false);
        settings->setShowLostPackets(false);
        const QString exchange = server()->webFolder() + "files/";
        const QStringList before = QDir(exchange).entryList(QDir::AllEntries);
        for (const QByteArray target :
             {"/setsettings?key=Antialiasing&value=true", "/setsettings?key=ShowLostPackets&value=1",
              "/existingfiles?writeFile=1&filename=csrf.html&filebody=PGgxPmNzcmY8L2gxPg==",
              "/existingfiles?createFolder=made", "/startrecord", "/getsettings?key=Antialiasing",
              "/listdevices"}) {
            const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ":"
                                       + QByteArray::number(http()) + "\r\n" + headers + "\r\n";
            const RawReply reply = RawReply::exchange(http(), request, {false}).value(0);
            QCOMPARE(reply.status, 403);
            QVERIFY(!reply.json().contains("value") && !reply.json().contains("devices"));
        }
        QCOMPARE(settings->getAntialiasing(), false);
        QCOMPARE(settings->getShowLostPackets(), false);
        QCOMPARE(QDir(exchange).entryList(QDir::AllEntries), before);
        QVERIFY(!exg.page->isRecording());
    }

    // A page of any site makes a browser send requests that tell no origin to this
    // computer addressed by its name or a LAN address, and prefetches of the loopback
    // address: they may read, never change.
    void browsersThatTellNoOriginOnlyRead()
    {
        // Every command of the page, and whether a run of it changes anything; a grab
        // hands its samples out once, so a page of another site must not take them.
        const QList<std::pair<QByteArray, bool>> targets{
            {"startrecord", true},
            {"stoprecord", true},
            {"addlogitem?text=x", true},
            {"addedfannotation?text=x", true},
            {"controloptions", false},
            {"bcis", false},
            {"bci", false},
            {"lastspectrum", false},
            {"lastspectrums", false},
            {"grabfiltereddata", true},
            {"graballfiltereddata", true},
            {"currentdeviceinfo", false},
            {"currentdevicesinfo", false},
            {"listdevices", false},
            {"getsettings?key=Antialiasing", false},
            {"setsettings?key=Antialiasing&value=true", true},
            {"existingfiles", false},
            {"existingfiles?folder=kept&ext=txt", false},
            {"existingfiles?createFolder=made", true},
            {"existingfiles?cleanFolder=kept", true},
            {"existingfiles?writeFile=1&filename=page.html&filebody=PGgxPg==", true},
            {"existingfiles?removeFile=kept/a.txt", true},
            {"help", false},
        };
        QStringList judged;
        for (const auto& [target, changes] : targets)
            judged << QString::fromLatin1(target).section('?', 0, 0);
        for (HTWSCommand* command : exg.page->commands())
            QVERIFY2(judged.contains(command->name()), qPrintable(command->name()));

        AbstractGridStudioSettings* settings = exg.model->gridSettings();
        settings->setAntialiasing(false);
        const QString exchange = server()->webFolder() + "files/";
        QVERIFY(QDir().mkpath(exchange + "kept"));
        QFile kept(exchange + "kept/a.txt");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        const QStringList before = QDir(exchange).entryList(QDir::AllEntries);
        const QByteArray port = QByteArray::number(http());
        const QByteArray agent = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                                 "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36\r\n";
        // An image of a page that names this computer, and a prefetch that a page's
        // speculation rules make of the loopback address, which says it comes from no page.
        const QList<QByteArray> heads{
            "Host: " + QHostInfo::localHostName().toUtf8() + ":" + port + "\r\n" + agent
                + "Accept: image/avif,image/webp,*/*\r\n",
            "Host: 127.0.0.1:" + port + "\r\nUpgrade-Insecure-Requests: 1\r\n" + agent
                + "Accept: text/html,*/*;q=0.8\r\nSec-Purpose: prefetch\r\n"
                  "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                  "Sec-Fetch-Dest: document\r\n",
        };
        for (const QByteArray& head : heads) {
            for (const auto& [target, changes] : targets) {
                const QByteArray request = "GET /" + target + " HTTP/1.1\r\n" + head + "\r\n";
                const RawReply reply = RawReply::exchange(http(), request, {false}).value(0);
                QVERIFY2(reply.status == (changes ? 403 : 200), target.constData());
                if (changes)
                    QVERIFY(reply.json().value("error").toString().contains("only read"));
            }
        }
        QCOMPARE(settings->getAntialiasing(), false);
        QCOMPARE(QDir(exchange).entryList(QDir::AllEntries), before);
        QVERIFY(kept.exists());
        QVERIFY(!exg.page->isRecording());
        QVERIFY(QDir(exchange + "kept").removeRecursively());
    }

    // A script sent to "help" by an unknown command finds the names of every command,
    // over HTTP and WebSocket alike.
    void helpListsTheCommands()
    {
        const QJsonObject unknown = curl(http(), "nosuchcommand");
        QVERIFY(unknown.value("error").toString().contains("'help'"));
        SocketClient client;
        QVERIFY(client.open(quint16(server()->portWebSocket())));
        for (const QJsonObject& reply : {curl(http(), "help"), client.ask("help"),
                                         client.ask(R"({"command":"Help"})")}) {
            QVERIFY(reply.value("result").toBool());
            QStringList names;
            for (const QJsonValue& entry : reply.value("commands").toArray())
                names << entry.toObject().value("name").toString();
            QCOMPARE(names.first(), QString("help"));
            for (HTWSCommand* command : exg.page->commands())
                QVERIFY2(names.contains(command->name()), qPrintable(command->name()));
            QCOMPARE(names.size(), exg.page->commands().size() + 1);
            // Every command says what it does, and those that read arguments name them.
            for (const QJsonValue& value : reply.value("commands").toArray()) {
                const QJsonObject entry = value.toObject();
                const QString name = entry.value("name").toString();
                QVERIFY2(!entry.value("description").toString().isEmpty(), qPrintable(name));
                const bool forOneDevice = name == "bci" || name == "lastspectrum"
                                          || name == "grabfiltereddata"
                                          || name == "currentdeviceinfo";
                QCOMPARE(entry.value("arguments").toObject().contains("node"), forOneDevice);
            }
            const auto argumentsOf = [&reply](const QString& command) {
                for (const QJsonValue& value : reply.value("commands").toArray()) {
                    if (value.toObject().value("name").toString() == command)
                        return value.toObject().value("arguments").toObject().keys();
                }
                return QStringList();
            };
            QCOMPARE(argumentsOf("setsettings"), (QStringList{"key", "value"}));
            QCOMPARE(argumentsOf("addedfannotation"), QStringList{"text"});
            // The keys the handlers read.
            QCOMPARE(argumentsOf("existingfiles"),
                     (QStringList{"cleanFolder", "createFolder", "ext", "filebody", "filename",
                                  "folder", "nonrecursive", "removeFile", "writeFile"}));
        }
    }

    // Without its port the application runs on without commands there, and the
    // operator is told once which port it was.
    void aTakenPortIsToldOnce()
    {
        SettingsNotices::Instance()->takePending();
        QSignalSpy told(SettingsNotices::Instance(), &SettingsNotices::reported);
        for (int attempt = 0; attempt < 2; ++attempt) {
            AbstractStudioServer second(0, http(), QDir::tempPath());
            second.setListenRetry(10, 50);
            second.start();
            QSignalSpy failed(&second, &HTWSServer::listenFailed);
            QVERIFY(failed.wait(TestWaitGuardMs));
            QVERIFY(!second.isHttpListening());
        }
        QCOMPARE(told.size(), 1);
        const QString message = told.first().first().toString();
        QVERIFY2(message.contains(QString("HTTP port %1").arg(http())), qPrintable(message));
        QCOMPARE(SettingsNotices::Instance()->takePending(), QStringList{message});
        // The first server still answers.
        QVERIFY(curl(http(), "help").value("result").toBool());
    }

    // Clients of another computer that ask for echoes and listings and never read what
    // comes back hold no more than the budget, and the operator's client on this
    // machine is served throughout from the room kept for it.
    void clientsThatNeverReadStayWithinTheBudget()
    {
        const QHostAddress lan = lanAddress();
        if (lan.isNull())
            QSKIP("this computer has no address but loopback to act as another computer from");
        // A listing of megabytes: files at the end of a chain of long folder names, each
        // listed with the whole chain.
        const QString exchange = server()->webFolder() + "files/";
        QString chain = "long";
        for (int i = 0; i < 12; ++i)
            chain += '/' + QString(250, QChar('a' + i));
        QVERIFY(QDir().mkpath(exchange + chain));
        for (int i = 0; i < 3000; ++i) {
            QFile file(exchange + chain + "/" + QString::number(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        constexpr qint64 EchoSize = 30 * ServerLimits::MiB;
        const qint64 budget = server()->limits().maxBufferedBytes;
        const qint64 before = peakMemoryBase();
        ServerProbe probe(http(), "/listdevices");
        // Each asks for many listings at once and reads none of them.
        std::vector<std::unique_ptr<QTcpSocket>> listers;
        for (int i = 0; i < 10; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(4096);
            socket->connectToHost(lan, http());
            QVERIFY(socket->waitForConnected(TestWaitGuardMs));
            socket->write(QByteArray("GET /existingfiles?folder=long HTTP/1.1\r\nHost: x\r\n\r\n")
                              .replace("x", lan.toString().toLatin1())
                              .repeated(20));
            listers.push_back(std::move(socket));
        }
        // The echo clients send from a thread of their own, so that the operator's client
        // waits on the server alone.
        std::vector<std::unique_ptr<WebSocketFlood>> floods;
        for (int i = 0; i < 60; ++i)
            floods.push_back(std::make_unique<WebSocketFlood>(
                quint16(server()->portWebSocket()), EchoSize, lan));
        std::atomic<bool> sent = false;
        std::thread sender([&floods, &sent]() {
            std::vector<WebSocketFlood*> sending;
            for (const auto& flood : floods)
                sending.push_back(flood.get());
            QElapsedTimer clock;
            clock.start();
            while (!sending.empty() && clock.elapsed() < 120000) {
                bool whole = false;
                std::erase_if(sending, [&whole](WebSocketFlood* flood) {
                    return !flood->pump(whole);
                });
                std::this_thread::yield();
            }
            sent = true;
        });
        qint64 mostHeld = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
                [&]() { mostHeld = std::max(mostHeld, server()->bufferedBytes()); });
        watch.start(5);
        const bool allSent = QTest::qWaitFor([&]() { return sent.load(); }, 150000);
        sender.join();
        watch.stop();
        QVERIFY(allSent);
        probe.timer.stop();
        QTRY_VERIFY(!probe.waiting);
        const qint64 growth = peakMemoryBytes() - before;
        qInfo("never-reading clients of another computer: peak memory grew by %lld MiB with a "
              "budget of %lld MiB, at most %lld MiB held; the operator's %d polls answered, "
              "the slowest in %lld ms",
              growth / ServerLimits::MiB, budget / ServerLimits::MiB,
              mostHeld / ServerLimits::MiB, probe.answered, probe.slowest);
        QVERIFY2(mostHeld <= budget, qPrintable(QString::number(mostHeld)));
        if (PeakMemoryTells)
            QVERIFY2(growth < budget + EchoSize + 32 * ServerLimits::MiB,
                     qPrintable(QString::number(growth)));
        // Every poll answered, none refused for want of room; how fast is printed above,
        // as a loaded machine moves it.
        QVERIFY(probe.asked > 0);
        QCOMPARE(probe.answered, probe.asked);
        listers.clear();
        floods.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server()->bufferedBytes(), 0, TestWaitGuardMs);
        QVERIFY(QDir(exchange + "long").removeRecursively());
    }

    void otherProgramsExchangeFiles()
    {
        SocketClient client;
        QVERIFY(client.open(quint16(server()->portWebSocket())));
        QTemporaryDir scratch;
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(char(i * 7));
        QFile upload(scratch.filePath("upload.bin"));
        QVERIFY(upload.open(QIODevice::WriteOnly) && upload.write(bytes) == bytes.size());
        upload.close();

        QVERIFY(curl(http(), "existingfiles",
                     {"-G", "--data-urlencode", "writeFile=1", "--data-urlencode",
                      "filename=report\\a.bin", "--data-urlencode",
                      "filebody=" + QString::fromLatin1(bytes.toBase64())})
                    .value("result")
                    .toBool());
        QVERIFY(curl(http(), "existingfiles?writeFile&filename=report/b.bin",
                     {"--data-binary", "@" + upload.fileName()})
                    .value("result")
                    .toBool());
        // An empty body writes an empty file, as an empty "filebody" does.
        for (const QStringList& post : {QStringList{"--data-binary", ""},
                                        QStringList{"-X", "POST"}}) {
            QFile::remove(server()->webFolder() + "files/report/empty.bin");
            const QJsonObject written =
                curl(http(), "existingfiles?writeFile=1&filename=report/empty.bin", post);
            QVERIFY2(written.value("result").toBool(), qPrintable(post.join(' ')));
            QVERIFY(!written.contains("files"));
            QFileInfo empty(server()->webFolder() + "files/report/empty.bin");
            QVERIFY(empty.isFile());
            QCOMPARE(empty.size(), 0);
        }
        QVERIFY(QFile::remove(server()->webFolder() + "files/report/empty.bin"));
        // The server hands the files out as they were written.
        QCOMPARE(curlBytes(http(), "files/report/a.bin"), bytes);
        QCOMPARE(curlBytes(http(), "files/report/b.bin"), bytes);
        QJsonObject reply = client.ask(R"({"command":"existingFiles","folder":"report"})");
        QVERIFY(reply.value("result").toBool());
        QStringList files;
        for (const QJsonValue& file : reply.value("files").toArray())
            files << file.toString();
        files.sort();
        QCOMPARE(files, (QStringList{"a.bin", "b.bin"}));

        // Names that lead outside are refused and leave the server's folder as it was.
        QFile keep(exg.model->dataPath() + "keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const QStringList before = QDir(server()->webFolder()).entryList(QDir::AllEntries);
        QVERIFY(!curl(http(), "existingfiles?createFolder=../x").value("result").toBool());
        QVERIFY(!client.ask("existingfiles?writeFile&filename=../../evil.txt&filebody=AA")
                     .value("result")
                     .toBool());
        QVERIFY(!curl(http(), "existingfiles?writeFile&filename=../evil.txt",
                      {"--data-binary", "x"})
                     .value("result")
                     .toBool());
        QVERIFY(!curl(http(), "existingfiles?removeFile=../../keep.txt")
                     .value("result")
                     .toBool());
        QCOMPARE(QDir(server()->webFolder()).entryList(QDir::AllEntries), before);
        QVERIFY(keep.exists());
        QVERIFY(!QFile::exists(exg.model->dataPath() + "evil.txt"));

        QVERIFY(client.ask("existingfiles?removeFile=report/a.bin").value("result").toBool());
        QVERIFY(curl(http(), "existingfiles?cleanFolder=report").value("result").toBool());
        QVERIFY(!QFile::exists(server()->webFolder() + "files/report"));
    }

    // A browser's navigation to a changing command gets a page that says what this run will
    // do, to what folder, file or setting, and what the command does, in the user's language.
    void theConfirmationPageSaysWhatTheRunDoes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("said");
        const QList<std::tuple<QByteArray, QString, QString>> runs{
            {"existingfiles?cleanFolder=recordings",
             "The folder \"recordings\" of the exchange folder and everything in it will be "
             "deleted.",
             "Папка «recordings» папки обмена и всё её содержимое будут удалены."},
            {"existingfiles?removeFile=kept/a.txt",
             "The file \"kept/a.txt\" of the exchange folder will be deleted.",
             "Файл «kept/a.txt» папки обмена будет удалён."},
            {"existingfiles?createFolder=made", "The folder \"made\" is made in the exchange folder.",
             "В папке обмена будет создана папка «made»."},
            {"existingfiles?writeFile=1&filename=page.html&filebody=PGgxPg==",
             "The file \"page.html\" of the exchange folder is written; a file of that name is "
             "replaced.",
             "Будет записан файл «page.html» папки обмена; файл с таким именем будет заменён."},
            {"setsettings?key=Antialiasing&value=true",
             "The setting \"Antialiasing\" is changed to \"true\".",
             "Настройка «Antialiasing» получит значение «true»."},
            {"startrecord",
             "A record of every connected device starts now, with the camera's video when the "
             "camera records.",
             "Сейчас начнётся запись всех подключённых устройств, с видео камеры, если камера "
             "записывает."},
            {"stoprecord", "The running record stops and its files are finished.",
             "Идущая запись остановится, и её файлы будут завершены."},
            {"addlogitem?text=Lever", "The line \"Lever\" is added to the running record's event log.",
             "Строка «Lever» будет добавлена в журнал событий идущей записи."},
            {"addedfannotation?text=Mark",
             "The annotation \"Mark\" is put into the running record's files and its event log.",
             "Аннотация «Mark» будет поставлена в файлы идущей записи и в её журнал событий."},
            {"grabfiltereddata?node=1",
             "The samples device 1 gave since the last grab are handed out here; a program that "
             "grabs them next will not get them.",
             "Отсчёты устройства 1, полученные после прошлого забора, будут выданы здесь; "
             "программа, которая заберёт их следующей, их не получит."},
            {"graballfiltereddata",
             "The samples every device gave since the last grab are handed out here; a program "
             "that grabs them next will not get them.",
             "Отсчёты всех устройств, полученные после прошлого забора, будут выданы здесь; "
             "программа, которая заберёт их следующей, их не получит."},
        };
        // English first: a language once loaded stays under the next one for the texts the
        // next one leaves out, so Russian comes last, in the last test of this class.
        for (const auto& [target, english, russian] : runs)
            QTest::addRow("%s, English", target.constData()) << "en-US" << target << english;
        for (const auto& [target, english, russian] : runs)
            QTest::addRow("%s, Russian", target.constData()) << "ru-RU" << target << russian;
    }
    void theConfirmationPageSaysWhatTheRunDoes()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, target);
        QFETCH(QString, said);
        QCOMPARE(LanguageContext::setLanguage(language), language);
        const QByteArray request =
            "GET /" + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(http())
            + "\r\nUpgrade-Insecure-Requests: 1\r\nAccept: text/html\r\nSec-Fetch-Site: none\r\n"
              "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n";
        const RawReply page = RawReply::exchange(http(), request, {false}).value(0);
        QCOMPARE(page.status, 200);
        const QString html = QString::fromUtf8(page.body);
        QVERIFY2(html.contains("<p class=\"what\">" + said.toHtmlEscaped() + "</p>"),
                 qPrintable(html));
        // What the command does, too, in that language.
        const QString name = QString::fromLatin1(target).section('?', 0, 0);
        for (HTWSCommand* command : exg.page->commands()) {
            if (command->name() != name)
                continue;
            QVERIFY(html.contains("<p>" + command->userDescription().toHtmlEscaped() + "</p>"));
            QCOMPARE(command->userDescription() == command->getDescription(), language == "en-US");
        }
        QVERIFY(!exg.page->isRecording());
    }
};

TARVEX_TEST_MAIN(TestLiveServer)
#include "tst_liveserver.moc"
