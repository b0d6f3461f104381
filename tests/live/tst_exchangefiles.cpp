#include "core/server/HTWSCommand.h"
#include "core/server/HTWSServer.h"
#include "live/commands/ExchangeFolder.h"
#include "support/ExgPageFixture.h"
#include "support/LanAddress.h"
#include "support/PauseWatch.h"
#include "support/RawWebSocket.h"
#include "support/SanitizerBuild.h"
#include "support/ServerProbe.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace ExgPageFixture;

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path below a folder, hidden ones included, sorted.
QStringList tree(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next().mid(folder.size());
    paths.sort();
    return paths;
}

QStringList sorted(const QJsonArray& array)
{
    QStringList texts;
    for (const QJsonValue& value : array)
        texts << value.toString();
    texts.sort();
    return texts;
}

const QByteArray AllBytes = [] {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}();

// Holds every worker of the global pool at a gate until it is opened (at the latest when
// it goes), so that work given to the pool meanwhile waits.
class WorkerGate
{
public:
    WorkerGate() : held(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < held; ++i)
            QThreadPool::globalInstance()->start([this]() { gate.acquire(); });
    }
    ~WorkerGate()
    {
        open();
        QThreadPool::globalInstance()->waitForDone();
    }
    void open() { gate.release(std::exchange(held, 0)); }

private:
    QSemaphore gate;
    int held;
};

// What the calling thread has taken so far: its CPU time in user mode, where a listing's
// answer is made, and its minor page faults, whose cost (the kernel's, and a loaded
// machine's reclaim among it) is system time.
struct ThreadUse
{
    qint64 userUs = 0;
    qint64 faults = 0;

    static ThreadUse now()
    {
        rusage use{};
        getrusage(RUSAGE_THREAD, &use);
        return {qint64(use.ru_utime.tv_sec) * 1000000 + use.ru_utime.tv_usec, use.ru_minflt};
    }
    ThreadUse operator-(const ThreadUse& before) const
    {
        return {userUs - before.userUs, faults - before.faults};
    }
};

} // namespace

// The exchange folder of the live page's "existingfiles" command: listings, folders and
// files made and removed, and every name that would lead outside refused without
// touching anything.
class TestExchangeFiles : public QObject
{
    Q_OBJECT

    Session exg;
    QTemporaryDir outside;
    // A folder of many entries, moved into the exchange folder where a case needs it.
    QTemporaryDir many;

    HTWSServer* server() const { return exg.model->server(); }
    QString exchange() const { return server()->webFolder() + ExchangeFolder::FolderName + "/"; }
    QJsonObject ask(const QString& message, const QByteArray& body = QByteArray())
    {
        return server()->processAnyMessage(message, body);
    }

    // Connections to `to` (from `from`, unless null) that each ask `request`, a listing,
    // in `sockets`, once every one of them has taken its room in the budget.
    void waitingListings(std::vector<std::unique_ptr<QTcpSocket>>& sockets,
                         const QByteArray& request, int count, qint64 heldBefore,
                         const QHostAddress& to, const QHostAddress& from = {})
    {
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            if (!from.isNull())
                QVERIFY(sockets.back()->bind(from, 0));
            sockets.back()->connectToHost(to, quint16(server()->portHTTP()));
            sockets.back()->write(request);
        }
        QTRY_VERIFY_WITH_TIMEOUT(server()->bufferedBytes()
                                     >= heldBefore + count * ExchangeFolder::FirstListingReplyBytes,
                                 TestWaitGuardMs);
    }

    // CPU time this thread takes to write each of `bodies`, behind a reply's head, to a
    // loopback client of its own that reads nothing yet, till every client has begun to
    // receive; -1 when the clients could not connect. `use`: what of it was user time, and
    // the page faults meanwhile.
    static qint64 sendingUs(const QList<QByteArray>& bodies, ThreadUse* use = nullptr)
    {
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost))
            return -1;
        // One at a time, so that none waits on the listening queue's length.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        std::vector<QTcpSocket*> served;
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->setReadBufferSize(16);
            clients.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
            QTcpSocket* socket = nullptr;
            const bool accepted = QTest::qWaitFor(
                [&]() { return (socket = listener.nextPendingConnection()) != nullptr; },
                TestWaitGuardMs);
            if (!accepted)
                return -1;
            // As the server's own connections are.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            served.push_back(socket);
        }
        const qint64 before = threadCpuUs();
        const ThreadUse useBefore = ThreadUse::now();
        for (size_t i = 0; i < served.size(); ++i) {
            const QByteArray& body = bodies.at(qsizetype(i));
            served[i]->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\n\r\n");
            served[i]->write(body);
            served[i]->flush();
        }
        // The waiting is part of the time measured, so it looks as often as Qt's wait does;
        // a client whose connection closed never begins to receive.
        const auto all = [&](auto holds) {
            return std::all_of(clients.begin(), clients.end(), holds);
        };
        const auto receiving = [](const auto& client) { return client->bytesAvailable() > 0; };
        const auto open = [](const auto& client) {
            return client->state() != QAbstractSocket::UnconnectedState;
        };
        const bool begun =
            QTest::qWaitFor([&]() { return all(receiving) || !all(open); }, TestWaitGuardMs)
            && all(receiving);
        if (use)
            *use = ThreadUse::now() - useBefore;
        return begun ? threadCpuUs() - before : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(outside.isValid());
        QVERIFY(many.isValid());
        exg.start();
        exg.open();
        server()->commands.append(exg.page->commands());
        server()->updateCommandReference();
        // The folder measures itself off the GUI thread before it takes a write.
        QTRY_VERIFY(ExchangeFolder(server()->webFolder()).isMeasured());
    }
    void init()
    {
        QDir(exchange()).removeRecursively();
        QDir(outside.path()).removeRecursively();
        QDir().mkpath(outside.path());
        for (const char* file : {"a.edf", "b.TXT", "c.bdf", "noext", "sub/d.edf",
                                 "sub/deeper/e.txt", ".hidden", ".secret/f.edf"})
            QVERIFY(writeBytes(exchange() + file, file));
        QVERIFY(writeBytes(outside.filePath("kept.txt"), "kept"));
    }
    void cleanupTestCase()
    {
        exg.close();
        exg.model.reset();
    }

    void theFolderLiesInTheServerFolder()
    {
        QCOMPARE(ExchangeFolder("/srv/http\\").path(), QString("/srv/http/files/"));
        QCOMPARE(ExchangeFolder(QString()).resolve("x"), QString());
    }

    void listings_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("everything") << "existingfiles"
                                    << QStringList{"a.edf", "b.TXT", "c.bdf", "noext", "sub",
                                                   "sub/d.edf", "sub/deeper", "sub/deeper/e.txt"};
        QTest::newRow("suffixes") << "existingfiles?ext=EDF;txt"
                                  << QStringList{"a.edf", "b.TXT", "sub/d.edf",
                                                 "sub/deeper/e.txt"};
        QTest::newRow("no suffix") << "existingfiles?ext="
                                   << QStringList{"noext", "sub", "sub/deeper"};
        QTest::newRow("either") << "existingfiles?ext=bdf;"
                                << QStringList{"c.bdf", "noext", "sub", "sub/deeper"};
        QTest::newRow("root only") << "existingfiles?nonrecursive"
                                   << QStringList{"a.edf", "b.TXT", "c.bdf", "noext", "sub"};
        QTest::newRow("a folder") << "existingfiles?folder=sub"
                                  << QStringList{"d.edf", "deeper", "deeper/e.txt"};
        QTest::newRow("backslashes") << "existingfiles?folder=sub\\deeper\\"
                                     << QStringList{"e.txt"};
        QTest::newRow("missing folder") << "existingfiles?folder=none" << QStringList{};
        QTest::newRow("write without body")
            << "existingfiles?writeFile=1&filename=x.txt&nonrecursive"
            << QStringList{"a.edf", "b.TXT", "c.bdf", "noext", "sub"};
    }
    void listings()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, files);
        const QJsonObject reply = ask(message);
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(sorted(reply.value("files").toArray()), files);
        QVERIFY(!QFile::exists(exchange() + "x.txt"));
    }

    void refusedListings_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("parent") << "..";
        QTest::newRow("parent inside") << "sub/../..";
        QTest::newRow("absolute") << "/etc";
        QTest::newRow("drive") << "C:\\Windows";
        QTest::newRow("link out") << "out";
    }
    void refusedListings()
    {
        QFETCH(QString, folder);
        QVERIFY(QFile::link(outside.path(), exchange() + "out"));
        const QJsonObject reply = ask("existingfiles?folder=" + folder);
        QVERIFY(!reply.value("result").toBool());
        QVERIFY(!reply.contains("files"));
        QVERIFY(!reply.value("error").toString().isEmpty());
    }

    void actions_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        const QString base64 = QString::fromLatin1(AllBytes.toBase64());
        QTest::newRow("create") << "existingfiles?createFolder=x/y" << QByteArray() << true
                                << QStringList{"x", "x/y"} << QStringList{};
        QTest::newRow("create, keys lower-cased")
            << "{\"command\":\"existingFiles\",\"createFolder\":\"x\"}" << QByteArray() << true
            << QStringList{"x"} << QStringList{};
        QTest::newRow("write, keys lower-cased")
            << "{\"command\":\"existingFiles\",\"writeFile\":\"\",\"filename\":\"w.bin\","
               "\"filebody\":\""
                   + base64 + "\"}"
            << QByteArray() << true << QStringList{"w.bin"} << QStringList{};
        QTest::newRow("create existing") << "existingfiles?createFolder=sub" << QByteArray()
                                         << true << QStringList{} << QStringList{};
        QTest::newRow("create with dots") << "existingfiles?createFolder=x/../y" << QByteArray()
                                          << false << QStringList{} << QStringList{};
        QTest::newRow("create over a file") << "existingfiles?createFolder=a.edf/z"
                                            << QByteArray() << false << QStringList{}
                                            << QStringList{};
        QTest::newRow("create absolute") << "existingfiles?createFolder=/tmp/x" << QByteArray()
                                         << false << QStringList{} << QStringList{};
        QTest::newRow("write") << "existingfiles?writeFile&filename=n\\m.bin&filebody=" + base64
                               << QByteArray() << true << QStringList{"n", "n/m.bin"}
                               << QStringList{};
        QTest::newRow("write over")
            << "existingfiles?writeFile=ignored&filename=a.edf&filebody=" + base64
            << QByteArray() << true << QStringList{} << QStringList{};
        QTest::newRow("write up") << "existingfiles?writeFile&filename=../up.bin&filebody=AA=="
                                  << QByteArray() << false << QStringList{} << QStringList{};
        QTest::newRow("write a folder") << "existingfiles?writeFile&filename=sub&filebody=AA=="
                                        << QByteArray() << false << QStringList{}
                                        << QStringList{};
        QTest::newRow("body") << "existingfiles?writeFile&filename=b/c.bin" << AllBytes << true
                              << QStringList{"b", "b/c.bin"} << QStringList{};
        QTest::newRow("body up") << "existingfiles?writeFile&filename=sub/../../up.bin"
                                 << AllBytes << false << QStringList{} << QStringList{};
        QTest::newRow("body without write") << "existingfiles?removeFile=a.edf" << AllBytes
                                            << false << QStringList{} << QStringList{};
        QTest::newRow("remove") << "existingfiles?removeFile=sub/d.edf" << QByteArray() << true
                                << QStringList{} << QStringList{"sub/d.edf"};
        QTest::newRow("remove missing") << "existingfiles?removeFile=zz" << QByteArray() << false
                                        << QStringList{} << QStringList{};
        QTest::newRow("remove a folder") << "existingfiles?removeFile=sub" << QByteArray()
                                         << false << QStringList{} << QStringList{};
        QTest::newRow("remove with dots") << "existingfiles?removeFile=sub/../a.edf"
                                          << QByteArray() << false << QStringList{}
                                          << QStringList{};
        QTest::newRow("clean") << "existingfiles?cleanFolder=sub" << QByteArray() << true
                               << QStringList{}
                               << QStringList{"sub", "sub/d.edf", "sub/deeper",
                                              "sub/deeper/e.txt"};
        QTest::newRow("clean missing") << "existingfiles?cleanFolder=none" << QByteArray()
                                       << true << QStringList{} << QStringList{};
        QTest::newRow("clean the folder") << "existingfiles?cleanFolder=" << QByteArray()
                                          << false << QStringList{} << QStringList{};
        QTest::newRow("clean up") << "existingfiles?cleanFolder=.." << QByteArray() << false
                                  << QStringList{} << QStringList{};
    }
    void actions()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        const QString server = this->server()->webFolder();
        QStringList expected = tree(exchange());
        for (const QString& path : added)
            expected << path;
        for (const QString& path : removed)
            expected.removeAll(path);
        expected.sort();
        const QStringList aroundBefore = tree(server);

        const QJsonObject reply = ask(message, body);
        QCOMPARE(reply.value("result").toBool(), result);
        // Every refusal tells the client why.
        QCOMPARE(reply.value("error").toString().isEmpty(), result);
        // A folder cleaned is removed off the GUI thread.
        QTRY_COMPARE(tree(exchange()), expected);
        // Nothing outside the exchange folder changes.
        QStringList around = tree(server);
        QStringList aroundExpected = aroundBefore;
        for (const QString& path : added)
            aroundExpected << "files/" + path;
        for (const QString& path : removed)
            aroundExpected.removeAll("files/" + path);
        aroundExpected.sort();
        QCOMPARE(around, aroundExpected);
        for (const QString& path : added) {
            if (path.endsWith(".bin"))
                QCOMPARE(readBytes(exchange() + path), AllBytes);
        }
        if (message.contains("filename=a.edf"))
            QCOMPARE(readBytes(exchange() + "a.edf"), AllBytes);
    }

    void linksLeadingOutAreRefused_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("write through") << "existingfiles?writeFile&filename=out/x.txt&filebody=AA=="
                                       << QByteArray();
        QTest::newRow("write body through") << "existingfiles?writeFile&filename=out/x.txt"
                                            << QByteArray("x");
        QTest::newRow("write dangling") << "existingfiles?writeFile&filename=dangle&filebody=AA=="
                                        << QByteArray();
        QTest::newRow("overwrite outside")
            << "existingfiles?writeFile&filename=outfile&filebody=AA==" << QByteArray();
        QTest::newRow("create through") << "existingfiles?createFolder=out/new" << QByteArray();
        QTest::newRow("clean through") << "existingfiles?cleanFolder=out" << QByteArray();
        QTest::newRow("remove through") << "existingfiles?removeFile=out/kept.txt"
                                        << QByteArray();
    }
    void linksLeadingOutAreRefused()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QVERIFY(QFile::link(outside.path(), exchange() + "out"));
        QVERIFY(QFile::link(outside.filePath("kept.txt"), exchange() + "outfile"));
        QVERIFY(QFile::link(outside.filePath("made.txt"), exchange() + "dangle"));
        const QStringList inside = tree(exchange());

        QVERIFY(!ask(message, body).value("result").toBool());
        QCOMPARE(tree(outside.path() + "/"), QStringList{"kept.txt"});
        QCOMPARE(readBytes(outside.filePath("kept.txt")), QByteArray("kept"));
        QCOMPARE(tree(exchange()), inside);
    }

    void namesThatHideWhatTheyAreAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fit");
        QTest::newRow("plain") << "report/a b.txt" << true;
        QTest::newRow("not Latin") << QString::fromUtf8("отчёт/данные.txt") << true;
        QTest::newRow("hidden") << ".note" << true;
        QTest::newRow("line feed") << "a\nb.txt" << false;
        QTest::newRow("carriage return") << "a\rb.txt" << false;
        QTest::newRow("tab") << "a\tb.txt" << false;
        QTest::newRow("right-to-left override") << QString("evil%1txt.exe").arg(QChar(0x202E))
                                                << false;
        QTest::newRow("direction isolate") << QString("a%1b.txt").arg(QChar(0x2066)) << false;
        QTest::newRow("zero-width joiner") << QString("a%1b.txt").arg(QChar(0x200D)) << false;
        QTest::newRow("line separator") << QString("a%1b.txt").arg(QChar(0x2028)) << false;
        QTest::newRow("trailing dot") << "a.txt." << false;
        QTest::newRow("trailing space") << "a.txt " << false;
        QTest::newRow("folder with a trailing dot") << "sub./a.txt" << false;
        QTest::newRow("folder with a trailing space") << "sub \\a.txt" << false;
    }
    // The name a listing or a log shows is the name the file has.
    void namesThatHideWhatTheyAreAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, fit);
        const QStringList before = tree(exchange());
        const auto send = [&](QJsonObject message, const QByteArray& body = QByteArray()) {
            message.insert("command", "existingFiles");
            return ask(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)),
                       body);
        };
        const QList<QJsonObject> replies{
            send({{"writeFile", ""}, {"filename", name}, {"filebody", "QQ=="}}),
            send({{"writeFile", ""}, {"filename", name}}, "A"),
            send({{"createFolder", "d/" + name}}),
        };
        for (const QJsonObject& reply : replies) {
            QCOMPARE(reply.value("result").toBool(), fit);
            QCOMPARE(reply.value("error").toString().isEmpty(), fit);
        }
        if (!fit)
            QCOMPARE(tree(exchange()), before);
    }

    // Moves the folder of many entries into the exchange folder as "many"; made once, as
    // files: this disk takes minutes to remove as many folders.
    bool moveManyIn()
    {
        constexpr int Entries = 50000;
        if (!QFileInfo::exists(many.filePath(QString::number(Entries - 1)))) {
            for (int i = 0; i < Entries; ++i) {
                QFile file(many.filePath(QString::number(i)));
                if (!file.open(QIODevice::WriteOnly))
                    return false;
            }
        }
        return QDir().rename(many.path(), exchange() + "many");
    }
    void moveManyOut() { QDir().rename(exchange() + "many", many.path()); }
    // The folder of many entries listed here, as a client asks for it.
    QStringList listMany(const QStringList* suffixes) const
    {
        QStringList entries;
        ExchangeFolder(server()->webFolder()).list("many", true, suffixes, entries);
        return entries;
    }
    // What a listing of the folder of many entries would take the GUI thread walked there:
    // the fewest milliseconds of three walks, less what the thread waited meanwhile for a
    // CPU while it could run, as the watch counts its pauses.
    qint64 walkManyMs(const QStringList* suffixes) const
    {
        qint64 fewest = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            const qint64 delayed = threadRunDelayUs();
            QElapsedTimer walk;
            walk.start();
            listMany(suffixes);
            const qint64 queued = (threadRunDelayUs() - delayed) / 1000;
            fewest = std::min(fewest, std::max<qint64>(0, walk.elapsed() - queued));
        }
        return fewest;
    }

    // What the folder takes, once it has measured itself off the GUI thread as it is
    // now; -1 when it does not.
    qint64 measured()
    {
        const ExchangeFolder folder(server()->webFolder());
        folder.measure();
        const qint64 used = folder.usedBytes();
        const bool counted =
            QTest::qWaitFor([&]() { return folder.countedBytes() == used; }, TestWaitGuardMs);
        return counted ? used : -1;
    }

    // Every file and folder takes whole blocks, a block at least; files in sub-folders and
    // the sub-folders themselves count.
    void everyEntryTakesItsBlocks()
    {
        // Eight small files and three folders (sub, sub/deeper, .secret).
        QCOMPARE(measured(), 11 * ExchangeFolder::Block);
        QVERIFY(ask("existingfiles?createFolder=x/y/z").value("result").toBool());
        QVERIFY(ask("existingfiles?writeFile&filename=sub/deeper/big.bin",
                    QByteArray(ExchangeFolder::Block + 1, 'b'))
                    .value("result")
                    .toBool());
        QVERIFY(ask("existingfiles?removeFile=sub/d.edf").value("result").toBool());
        const qint64 expected = (11 + 3 + 2 - 1) * ExchangeFolder::Block;
        QCOMPARE(ExchangeFolder(server()->webFolder()).countedBytes(), expected);
        QCOMPARE(ExchangeFolder(server()->webFolder()).usedBytes(), expected);
        // A folder cleaned gives its room back once it is removed: sub, sub/deeper and
        // its two files, one of two blocks.
        QVERIFY(ask("existingfiles?cleanFolder=sub").value("result").toBool());
        QTRY_COMPARE(ExchangeFolder(server()->webFolder()).countedBytes(),
                     expected - 5 * ExchangeFolder::Block);
        QCOMPARE(ExchangeFolder(server()->webFolder()).usedBytes(),
                 expected - 5 * ExchangeFolder::Block);
    }

    void writesPastTheQuotaAreRefused()
    {
        const ServerLimits kept = server()->limits();
        ServerLimits limits = kept;
        constexpr qint64 Block = ExchangeFolder::Block;
        const qint64 used = measured();
        QVERIFY(used > 0);
        limits.maxExchangeFolderBytes = used + 2 * Block;
        server()->setLimits(limits);
        const auto write = [&](const QString& name, qsizetype size) {
            return ask("existingfiles?writeFile&filename=" + name, QByteArray(size, 'q'));
        };

        QVERIFY(write("sixty.bin", Block + 1).value("result").toBool());
        for (const char* name : {"fifty.bin", "sub/fifty.bin", "new/fifty.bin"}) {
            const QJsonObject refused = write(name, 1);
            QVERIFY(!refused.value("result").toBool());
            QVERIFY2(refused.value("error").toString().contains("limit"),
                     qPrintable(refused.value("error").toString()));
            QVERIFY(!QFile::exists(exchange() + name));
        }
        QVERIFY(!QFile::exists(exchange() + "new"));
        // A folder takes its room as a file does.
        QVERIFY(!ask("existingfiles?createFolder=empty").value("result").toBool());
        QVERIFY(!QFile::exists(exchange() + "empty"));
        // The same through the query form, Base64 in the arguments.
        QVERIFY(!ask("existingfiles?writeFile&filename=fifty.bin&filebody="
                     + QString::fromLatin1(QByteArray(50, 'q').toBase64()))
                     .value("result")
                     .toBool());
        QVERIFY(!QFile::exists(exchange() + "fifty.bin"));
        // A file replaced gives its room back.
        QVERIFY(write("sixty.bin", 2 * Block).value("result").toBool());
        QCOMPARE(readBytes(exchange() + "sixty.bin").size(), 2 * Block);
        QVERIFY(!write("sixty.bin", 2 * Block + 1).value("result").toBool());
        QCOMPARE(readBytes(exchange() + "sixty.bin").size(), 2 * Block);
        QVERIFY(ask("existingfiles?removeFile=sixty.bin").value("result").toBool());
        QVERIFY(write("fifty.bin", 50).value("result").toBool());
        server()->setLimits(kept);
    }

    // Folders take room like files: a client that makes them by the ten thousand meets
    // the quota, and a client beside it is answered promptly all the while.
    void foldersByTheThousandMeetTheQuota()
    {
        constexpr int Room = 2000;
        constexpr int Folders = 50000;
        const ServerLimits kept = server()->limits();
        ServerLimits limits = kept;
        const qint64 used = measured();
        QVERIFY(used > 0);
        limits.maxExchangeFolderBytes = used + Room * ExchangeFolder::Block;
        server()->setLimits(limits);
        // The cases after this one write again, whatever fails here.
        const auto restore = qScopeGuard([&] { server()->setLimits(kept); });
        ServerProbe probe(quint16(server()->portHTTP()), "/listdevices");
        PauseWatch watch;
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server()->portWebSocket())), 101);
        QByteArray frames;
        for (int i = 0; i < Folders; ++i)
            frames += RawWebSocket::frame(
                0x1, "existingfiles?less&createFolder=many/" + QByteArray::number(i));
        client.socket.write(frames);
        int made = 0;
        int refused = 0;
        QString reason;
        QElapsedTimer clock;
        clock.start();
        // Bounded by the server going quiet, not by a total: under the sanitizers on a loaded
        // machine the answers come a few dozen a second, and all of them still come.
        while (made + refused < Folders) {
            const std::optional<RawWebSocket::Frame> frame = client.read(10000);
            if (!frame)
                break;
            const QJsonObject reply = QJsonDocument::fromJson(frame->payload).object();
            if (reply.value("result").toBool()) {
                ++made;
            } else {
                ++refused;
                reason = reply.value("error").toString();
            }
        }
        const qint64 flood = clock.elapsed();
        probe.timer.stop();
        QTRY_VERIFY(!probe.waiting);
        watch.stop();
        qInfo("%d folders made, %d refused in %lld ms; the slowest of %d answers to a client "
              "beside took %lld ms, an idle thread's longest pause %lld ms",
              made, refused, flood, probe.answered, probe.slowest, watch.idleLongest());
        QCOMPARE(made + refused, Folders);
        QVERIFY2(made < Room, qPrintable(QString::number(made)));
        QVERIFY2(reason.contains("limit"), qPrintable(reason));
        QVERIFY(QDir(exchange() + "many").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()
                < Room);
        const ExchangeFolder folder(server()->webFolder());
        QVERIFY(folder.usedBytes() <= limits.maxExchangeFolderBytes);
        QVERIFY(folder.countedBytes() <= limits.maxExchangeFolderBytes);
        QCOMPARE(probe.answered, probe.asked);
        // Starved, the client beside would wait until the flood was let go: it waits no more
        // than a part of it beyond what this machine's load holds any thread up.
        QVERIFY2(probe.slowest < flood / 4 + 2 * watch.idleLongest() + ServerProbe::Period,
                 qPrintable(QString::number(probe.slowest)));
        server()->setLimits(kept);
        // Thousands of folders are removed off the GUI thread.
        QVERIFY(ask("existingfiles?cleanFolder=many").value("result").toBool());
        QVERIFY(!QFile::exists(exchange() + "many"));
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(exchange()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter("removing"),
            QStringList(), TestWaitGuardMs);
    }

    // A listing is walked on a worker thread: while clients list a folder of 50 000
    // entries and the workers are held, the listings wait, the GUI thread keeps its
    // timers and a client beside is answered promptly. Each listing has taken the room of
    // a short answer, which comes back whole once it is answered; a client that hangs
    // up before its answer costs nothing more and is sent nothing.
    void listingsLeaveTheGuiThreadFree_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("http") << false << false;
        QTest::newRow("http, clients hang up") << false << true;
        QTest::newRow("websocket") << true << false;
        QTest::newRow("websocket, clients hang up") << true << true;
    }
    void listingsLeaveTheGuiThreadFree()
    {
        QFETCH(bool, webSocket);
        QFETCH(bool, hangUp);
        QVERIFY(moveManyIn());
        const auto moveOut = qScopeGuard([&] { moveManyOut(); });
        constexpr int Clients = 48;
        const QByteArray target = "existingfiles?folder=many&ext=none";

        // The pool's workers wait at a gate till the test opens it.
        WorkerGate gate;

        // Connections of the cases before have gone.
        QTRY_COMPARE(server()->openConnections(), 0);
        const qint64 heldBefore = server()->bufferedBytes();
        std::vector<std::unique_ptr<QTcpSocket>> http;
        std::vector<std::unique_ptr<RawWebSocket>> sockets;
        for (int i = 0; i < Clients; ++i) {
            if (webSocket) {
                sockets.push_back(std::make_unique<RawWebSocket>());
                QCOMPARE(sockets.back()->open(quint16(server()->portWebSocket())), 101);
            } else {
                http.push_back(std::make_unique<QTcpSocket>());
                http.back()->connectToHost(QHostAddress::LocalHost,
                                           quint16(server()->portHTTP()));
            }
        }
        QTRY_COMPARE(server()->openConnections(), Clients);
        for (const auto& socket : http)
            QTRY_COMPARE(socket->state(), QAbstractSocket::ConnectedState);

        ServerProbe probe(quint16(server()->portHTTP()), "/listdevices");
        PauseWatch watch;
        const qint64 cpuBefore = threadCpuUs();
        for (const auto& socket : sockets) {
            socket->send(0x1, target);
            socket->socket.flush();
        }
        for (const auto& socket : http) {
            socket->write("GET /" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            socket->flush();
        }
        // Every listing has taken the room of its answer, and none is answered while the
        // workers wait, though the client beside is.
        QTRY_VERIFY_WITH_TIMEOUT(server()->bufferedBytes()
                                     >= heldBefore + Clients * ExchangeFolder::FirstListingReplyBytes,
                                 TestWaitGuardMs);
        const int probed = probe.answered;
        QTRY_VERIFY(probe.answered >= probed + 3);
        int early = 0;
        for (const auto& socket : http)
            early += socket->bytesAvailable() > 0;
        for (const auto& socket : sockets)
            early += bool(socket->poll());
        QCOMPARE(early, 0);

        if (hangUp) {
            for (const auto& socket : http)
                socket->abort();
            for (const auto& socket : sockets)
                socket->socket.abort();
            QTRY_COMPARE(server()->openConnections(), 1);
        }
        gate.open();
        int answered = 0;
        if (!hangUp) {
            for (const auto& socket : http) {
                const QList<RawReply> replies = RawReply::read(*socket, {false}, TestWaitGuardMs);
                QCOMPARE(replies.size(), 1);
                QCOMPARE(replies.first().status, 200);
                const QJsonObject reply = replies.first().json();
                QVERIFY(reply.value("result").toBool());
                QVERIFY(reply.value("truncated").toBool());
                answered += reply.value("files").toArray().isEmpty();
            }
            for (const auto& socket : sockets) {
                const std::optional<RawWebSocket::Frame> frame = socket->read(TestWaitGuardMs);
                QVERIFY(frame);
                const QJsonObject reply = QJsonDocument::fromJson(frame->payload).object();
                QVERIFY(reply.value("result").toBool());
                QVERIFY(reply.value("truncated").toBool());
                answered += reply.value("files").toArray().isEmpty();
            }
            QCOMPARE(answered, Clients);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server()->bufferedBytes(), heldBefore, TestWaitGuardMs);
        // The walks of clients that hung up end on the workers meanwhile; waited for with
        // the events running, so the watch sees the server's pauses and not the test's own.
        QTRY_COMPARE_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount(), 0,
                                  TestWaitGuardMs);
        probe.timer.stop();
        QTRY_VERIFY(!probe.waiting);
        watch.stop();
        const qint64 cpuUs = threadCpuUs() - cpuBefore;
        // The controls, in the same run: what one listing costs the GUI thread walked there,
        // in CPU time and in wall time.
        const QStringList none{"none"};
        const qint64 walkCpuBefore = threadCpuUs();
        listMany(&none);
        const qint64 walkCpuUs = threadCpuUs() - walkCpuBefore;
        const qint64 walkMs = walkManyMs(&none);
        qInfo("%d clients; the GUI thread took %lld us of CPU time, its longest pause %lld ms, "
              "%lld ms of it not waiting for a CPU (an idle thread's %lld ms, %lld ms), the "
              "slowest of %d answers to a client beside %lld ms; one listing walked here takes "
              "%lld us of CPU time, %lld ms not waiting for a CPU",
              Clients, cpuUs, watch.longest(), watch.ownLongest(), watch.idleLongest(),
              watch.idleOwnLongest(), probe.answered, probe.slowest, walkCpuUs, walkMs);
        QCOMPARE(probe.answered, probe.asked);
        // Walked there, the listings would take the GUI thread forty-eight walks' time.
        QVERIFY2(cpuUs < Clients * walkCpuUs / 2, qPrintable(QString::number(cpuUs)));
        // The GUI thread pauses no longer than an idle thread does on this machine now, and
        // a part of what walking the listings there would hold it. Both count what the
        // threads did and waited for, not what they waited in a loaded machine's queue for
        // a CPU: the GUI thread's own short work there (taking the requests) stretches by
        // the length of that queue, an idle thread's does not. A wait for a lock, a file or
        // a blocking call counts whole.
        const qint64 free = 2 * watch.idleOwnLongest() + Clients * walkMs / 4;
        QVERIFY2(watch.ownLongest() < free, qPrintable(QString::number(watch.ownLongest())));
        // The client beside is answered by that GUI thread, queue and all.
        const qint64 freeWall = 2 * watch.idleLongest() + (watch.longest() - watch.ownLongest())
                                + free;
        QVERIFY2(probe.slowest < freeWall + ServerProbe::Period,
                 qPrintable(QString::number(probe.slowest)));
        // The server still answers.
        QCOMPARE(RawReply::get(quint16(server()->portHTTP()), "/listdevices").status, 200);
    }

    // A listing takes the room of a short answer before it is walked: with less left, it
    // is refused as busy; the room comes back once it is answered.
    void listingsPastTheBudgetAreRefusedBeforeTheyAreWalked_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::newRow("http") << false;
        QTest::newRow("websocket") << true;
    }
    void listingsPastTheBudgetAreRefusedBeforeTheyAreWalked()
    {
        QFETCH(bool, webSocket);
        const ServerLimits kept = server()->limits();
        const auto restore = qScopeGuard([&] { server()->setLimits(kept); });
        const qint64 heldBefore = server()->bufferedBytes();
        ServerLimits limits = kept;
        limits.loopbackReserveBytes = 0;
        limits.maxBufferedBytes = heldBefore + ExchangeFolder::FirstListingReplyBytes - 1;
        server()->setLimits(limits);
        const auto ask = [&](const QByteArray& target) -> QPair<int, QJsonObject> {
            if (!webSocket) {
                const RawReply reply = RawReply::get(quint16(server()->portHTTP()), "/" + target);
                return {reply.status, reply.json()};
            }
            RawWebSocket client;
            if (client.open(quint16(server()->portWebSocket())) != 101)
                return {};
            client.send(0x1, target);
            const std::optional<RawWebSocket::Frame> frame = client.read();
            if (!frame)
                return {};
            if (frame->opcode == 0x8)
                return {frame->closeCode(), {}};
            return {101, QJsonDocument::fromJson(frame->payload).object()};
        };
        const int answeredStatus = webSocket ? 101 : 200;

        const QPair<int, QJsonObject> refused = ask("existingfiles?nonrecursive");
        QCOMPARE(refused.first, webSocket ? 1013 : 503);
        if (!webSocket)
            QVERIFY2(refused.second.value("error").toString().contains("busy"),
                     qPrintable(refused.second.value("error").toString()));
        server()->setLimits(kept);
        const QPair<int, QJsonObject> made = ask("existingfiles?createFolder=made");
        QCOMPARE(made.first, answeredStatus);
        QVERIFY(made.second.value("result").toBool());
        QVERIFY(QFileInfo(exchange() + "made").isDir());
        const QPair<int, QJsonObject> listed = ask("existingfiles?nonrecursive");
        QCOMPARE(listed.first, answeredStatus);
        QCOMPARE(sorted(listed.second.value("files").toArray()),
                 (QStringList{"a.edf", "b.TXT", "c.bdf", "made", "noext", "sub"}));
        QTRY_COMPARE(server()->bufferedBytes(), heldBefore);
    }

    // The answers of listings that come back at once are made off the GUI thread: all
    // walked while the GUI thread waits, their answers of ten thousand names each take
    // it little time to send.
    void listingAnswersAreMadeOffTheGuiThread_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<bool>("pretty");
        QTest::newRow("http") << false << false;
        QTest::newRow("http, pretty") << false << true;
        QTest::newRow("websocket") << true << false;
    }
    void listingAnswersAreMadeOffTheGuiThread()
    {
        QFETCH(bool, webSocket);
        QFETCH(bool, pretty);
        QVERIFY(moveManyIn());
        const auto moveOut = qScopeGuard([&] { moveManyOut(); });
        // A sanitizer build walks a listing several times slower: fewer clients keep the walks
        // within the wait's guard on a loaded machine. The bound below counts by clients.
        constexpr int Clients = SanitizerBuild ? 32 : 128;
        const QByteArray target =
            QByteArray("existingfiles?folder=many") + (pretty ? "&pretty" : "");

        WorkerGate gate;
        QTRY_COMPARE(server()->openConnections(), 0);
        const qint64 heldBefore = server()->bufferedBytes();
        std::vector<std::unique_ptr<QTcpSocket>> http;
        std::vector<std::unique_ptr<RawWebSocket>> sockets;
        for (int i = 0; i < Clients; ++i) {
            if (webSocket) {
                sockets.push_back(std::make_unique<RawWebSocket>());
                QCOMPARE(sockets.back()->open(quint16(server()->portWebSocket())), 101);
                sockets.back()->send(0x1, target);
            } else {
                http.push_back(std::make_unique<QTcpSocket>());
                http.back()->connectToHost(QHostAddress::LocalHost,
                                           quint16(server()->portHTTP()));
                http.back()->write("GET /" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            }
        }
        // The clients take their answers only once the server has made them all, so that
        // the watch sees the server's work alone.
        const auto reading = [&](qint64 bytes) {
            for (const auto& socket : http)
                socket->setReadBufferSize(bytes);
            for (const auto& socket : sockets)
                socket->socket.setReadBufferSize(bytes);
        };
        reading(16);
        QTRY_VERIFY_WITH_TIMEOUT(server()->bufferedBytes()
                                     >= heldBefore + Clients * ExchangeFolder::FirstListingReplyBytes,
                                 TestWaitGuardMs);
        // Every listing is walked while the GUI thread waits: their answers all come at once.
        gate.open();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(TestWaitGuardMs));
        PauseWatch watch;
        const qint64 cpuBefore = threadCpuUs();
        const ThreadUse useBefore = ThreadUse::now();
        // Every answer made: each has begun to reach its client.
        const auto begun = [&]() {
            int count = 0;
            for (const auto& socket : http)
                count += socket->bytesAvailable() > 0;
            for (const auto& socket : sockets)
                count += socket->socket.bytesAvailable() > 0;
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(begun(), Clients, TestWaitGuardMs);
        const ThreadUse use = ThreadUse::now() - useBefore;
        const qint64 cpuUs = threadCpuUs() - cpuBefore;
        watch.stop();
        reading(0);
        QList<QByteArray> answers;
        for (const auto& socket : http) {
            const QList<RawReply> replies = RawReply::read(*socket, {false}, TestWaitGuardMs);
            QCOMPARE(replies.size(), 1);
            answers << replies.first().body;
        }
        for (const auto& socket : sockets) {
            const std::optional<RawWebSocket::Frame> frame = socket->read(TestWaitGuardMs);
            QVERIFY(frame);
            answers << frame->payload;
        }
        // The control, in the same run: what writing out one answer takes the GUI thread in
        // user time, the least of the work that making it there would add (the entries
        // already in the answer's form), the fewest of three rounds of several answers each
        // (user time is counted by the scheduler's ticks, too coarse for one answer alone).
        const QJsonArray entries = QJsonArray::fromStringList(listMany(nullptr));
        constexpr int Made = 32;
        qint64 makeUs = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 3; ++round) {
            const ThreadUse before = ThreadUse::now();
            for (int i = 0; i < Made; ++i)
                HTWSCommand::prepareJson("files", entries, pretty);
            makeUs = std::min(makeUs, (ThreadUse::now() - before).userUs / Made);
        }
        // The second control: what sending the same answers takes it, each to a client of
        // its own that takes nothing yet.
        ThreadUse send;
        const qint64 sendUs = sendingUs(answers, &send);
        QVERIFY(sendUs >= 0);
        qInfo("%d listings answered at once: the GUI thread took %lld us of CPU time, %lld us "
              "of it in user mode, with %lld page faults; its longest pause %lld ms (an idle "
              "thread's %lld ms); writing out one answer takes it %lld us in user mode, sending them "
              "all %lld us (%lld us in user mode, %lld page faults)",
              Clients, cpuUs, use.userUs, use.faults, watch.longest(), watch.idleLongest(),
              makeUs, sendUs, send.userUs, send.faults);
        for (const QByteArray& answer : std::as_const(answers)) {
            const QJsonObject reply = QJsonDocument::fromJson(answer).object();
            const QJsonArray files = reply.value("files").toArray();
            QCOMPARE(files.size(), ExchangeFolder::MaxListedEntries);
            QVERIFY(reply.value("truncated").toBool());
            QCOMPARE(answer.contains("[\n        \""), pretty);
        }
        // What is left to the GUI thread is sending the answers: made there, they would
        // add the time of making each. Making an answer is work in user mode; the kernel's
        // share of sending (copies, and page faults that a loaded machine's reclaim may make
        // many times dearer) is system time, which varies with the machine, not with where
        // the answers are made, so user time is compared.
        QVERIFY2(use.userUs < send.userUs + Clients * makeUs / 2,
                 qPrintable(QString::number(use.userUs)));
        QTRY_COMPARE_WITH_TIMEOUT(server()->bufferedBytes(), heldBefore, TestWaitGuardMs);
    }

    // A listing waiting its turn holds the room of a short answer, not of the longest: the
    // many listings of one host, waiting while the workers are busy, leave room in a small
    // budget for another host's, and every one is answered, none as busy.
    void oneHostsWaitingListingsLeaveRoomForAnother()
    {
        constexpr int Listings = 192;
        const ServerLimits kept = server()->limits();
        const auto restore = qScopeGuard([&] { server()->setLimits(kept); });
        QTRY_COMPARE(server()->openConnections(), 0);
        const qint64 heldBefore = server()->bufferedBytes();
        ServerLimits limits = kept;
        limits.loopbackReserveBytes = 0;
        limits.maxBufferedBytes = heldBefore + 32 * ServerLimits::MiB;
        server()->setLimits(limits);
        const QByteArray request = "GET /existingfiles?nonrecursive HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        WorkerGate gate;
        std::vector<std::unique_ptr<QTcpSocket>> others;
        waitingListings(others, request, Listings, heldBefore, QHostAddress::LocalHost,
                        QHostAddress("127.0.0.2"));
        if (QTest::currentTestFailed())
            return;
        QTcpSocket own;
        own.connectToHost(QHostAddress::LocalHost, quint16(server()->portHTTP()));
        own.write(request);
        gate.open();
        const QList<RawReply> replies = RawReply::read(own, {false}, TestWaitGuardMs);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().status, 200);
        QVERIFY(replies.first().json().value("result").toBool());
        for (const auto& socket : others) {
            const QList<RawReply> theirs = RawReply::read(*socket, {false}, TestWaitGuardMs);
            QCOMPARE(theirs.size(), 1);
            QCOMPARE(theirs.first().status, 200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server()->bufferedBytes(), heldBefore, TestWaitGuardMs);
    }

    // A host with many listings waiting holds up no other host's: a listing of this
    // machine asked after ninety-six of a LAN host is walked among the next few.
    void oneHostsListingsHoldUpNoOther()
    {
        const QHostAddress lan = lanAddress();
        if (lan.isNull())
            QSKIP("This computer has no LAN address");
        QVERIFY(moveManyIn());
        const auto moveOut = qScopeGuard([&] { moveManyOut(); });
        // Taken in turns, this machine's listing comes in the first round of the workers;
        // a loaded machine may finish it a few rounds late, still far below the half of
        // the other host's listings it would wait for if each host were not given its turn.
        constexpr int Listings = 96;
        const QByteArray request =
            "GET /existingfiles?folder=many&ext=none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        WorkerGate gate;
        QTRY_COMPARE(server()->openConnections(), 0);
        const qint64 heldBefore = server()->bufferedBytes();
        std::vector<std::unique_ptr<QTcpSocket>> others;
        waitingListings(others, request, Listings, heldBefore, lan);
        if (QTest::currentTestFailed())
            return;
        QTcpSocket own;
        own.connectToHost(QHostAddress::LocalHost, quint16(server()->portHTTP()));
        own.write(request);
        QTRY_VERIFY_WITH_TIMEOUT(
            server()->bufferedBytes()
                >= heldBefore + (Listings + 1) * ExchangeFolder::FirstListingReplyBytes,
                                 TestWaitGuardMs);
        gate.open();
        const QList<RawReply> replies = RawReply::read(own, {false}, TestWaitGuardMs);
        QCOMPARE(replies.size(), 1);
        QVERIFY(replies.first().json().value("result").toBool());
        int before = 0;
        for (const auto& socket : others)
            before += socket->bytesAvailable() > 0;
        qInfo("%d of the other host's %d listings were answered before this machine's",
              before, Listings);
        QVERIFY2(before < Listings / 2, qPrintable(QString::number(before)));
        for (const auto& socket : others)
            QCOMPARE(RawReply::read(*socket, {false}, TestWaitGuardMs).size(), 1);
    }

    // A folder that is not made (below a file) takes no room, however often it is asked
    // for, so the writes after it are taken; an empty file takes a block as any other.
    void onlyWhatIsMadeTakesRoom()
    {
        const ServerLimits kept = server()->limits();
        const auto restore = qScopeGuard([&] { server()->setLimits(kept); });
        constexpr qint64 Block = ExchangeFolder::Block;
        const qint64 used = measured();
        QVERIFY(used > 0);
        ServerLimits limits = kept;
        limits.maxExchangeFolderBytes = used + 3 * Block;
        server()->setLimits(limits);
        const ExchangeFolder folder(server()->webFolder());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!ask("existingfiles?createFolder=a.edf/x/y").value("result").toBool());
            QVERIFY(!ask("existingfiles?writeFile&filename=a.edf/z/w.bin&filebody=eg==")
                         .value("result")
                         .toBool());
            QCOMPARE(folder.countedBytes(), used);
        }
        for (int i = 0; i < 3; ++i) {
            const QJsonObject written =
                ask(QString("existingfiles?writeFile&filename=empty%1&filebody=").arg(i));
            QVERIFY2(written.value("result").toBool(),
                     qPrintable(written.value("error").toString()));
            QCOMPARE(readBytes(exchange() + QString("empty%1").arg(i)), QByteArray());
        }
        const QJsonObject refused = ask("existingfiles?writeFile&filename=empty3&filebody=");
        QVERIFY(!refused.value("result").toBool());
        QVERIFY2(refused.value("error").toString().contains("limit"),
                 qPrintable(refused.value("error").toString()));
        QVERIFY(!QFile::exists(exchange() + "empty3"));
        QCOMPARE(folder.countedBytes(), used + 3 * Block);
        QCOMPARE(folder.usedBytes(), used + 3 * Block);
    }

    // A listing holds its names to a bound in characters, and its answer, escapes and
    // indentation included, to the room it took before it ran: names of control
    // characters, which a user can leave in the folder, escape into six bytes each.
    void aListingsAnswerStaysWithinItsRoom_data()
    {
        QTest::addColumn<bool>("pretty");
        QTest::newRow("compact") << false;
        QTest::newRow("pretty") << true;
    }
    void aListingsAnswerStaysWithinItsRoom()
    {
        QFETCH(bool, pretty);
        const QString name = QString(200, QChar(1));
        const int count = int(ExchangeFolder::MaxListedBytes / name.size()) + 10;
        for (int i = 0; i < count; ++i)
            QVERIFY(writeBytes(exchange() + "odd/" + name + QString::number(i), ""));
        const RawReply reply =
            RawReply::get(quint16(server()->portHTTP()),
                          QByteArray("/existingfiles?folder=odd") + (pretty ? "&pretty" : ""));
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.body.size() <= ExchangeFolder::MaxListingReplyBytes,
                 qPrintable(QString::number(reply.body.size())));
        const QJsonObject json = reply.json();
        QVERIFY(json.value("truncated").toBool());
        const QJsonArray files = json.value("files").toArray();
        qint64 characters = 0;
        for (const QJsonValue& file : files) {
            QVERIFY(file.toString().startsWith(name));
            characters += file.toString().size();
        }
        QVERIFY(characters <= ExchangeFolder::MaxListedBytes);
        QVERIFY(characters > ExchangeFolder::MaxListedBytes - name.size() - 8);
    }

    // Folders a run left out of sight for removal when it ended (a crash, a kill) are
    // removed when the folder first measures itself, off the GUI thread, and are never
    // listed; a removal of this run is left to it.
    void removalsLeftByAnEarlierRunAreFinished()
    {
        QTemporaryDir serverFolder;
        QVERIFY(serverFolder.isValid());
        const ExchangeFolder folder(serverFolder.path());
        const QString ours = ".removing-" + QString::number(QCoreApplication::applicationPid())
                             + "-99999";
        for (const QString& file : {QString(".removing-1-1/deep/x.edf"),
                                    QString(".removing-77-3/y.txt"), ours + "/z.edf",
                                    QString("kept.edf")})
            QVERIFY(writeBytes(folder.path() + file, "x"));
        QVERIFY(QFile::link(outside.path(), folder.path() + ".removing-5-5"));
        QStringList listed;
        QVERIFY(folder.list("", true, nullptr, listed));
        QCOMPARE(listed, QStringList{"kept.edf"});

        folder.measure();
        QTRY_VERIFY(folder.isMeasured());
        QCOMPARE(tree(folder.path()),
                 (QStringList{ours, ours + "/z.edf", "kept.edf"}));
        // A link goes as a link.
        QVERIFY(QFile::exists(outside.filePath("kept.txt")));
        QCOMPARE(folder.countedBytes(), ExchangeFolder::Block);
        QVERIFY(QDir(folder.path() + ours).removeRecursively());
    }

    void linksInsideStayUsable()
    {
        QVERIFY(QFile::link(exchange() + "sub", exchange() + "alias"));
        QVERIFY(ask("existingfiles?writeFile&filename=alias/z.txt&filebody=eg==")
                    .value("result")
                    .toBool());
        QCOMPARE(readBytes(exchange() + "sub/z.txt"), QByteArray("z"));
        // A linked folder is listed, not walked.
        const QJsonObject reply = ask("existingfiles?ext=txt");
        QVERIFY(!sorted(reply.value("files").toArray()).contains("alias/z.txt"));
        // Cleaning it removes the link and keeps what it points to.
        QVERIFY(ask("existingfiles?cleanFolder=alias").value("result").toBool());
        QVERIFY(!QFileInfo(exchange() + "alias").isSymLink());
        QVERIFY(QFile::exists(exchange() + "sub/z.txt"));
    }
};

TARVEX_TEST_MAIN(TestExchangeFiles)
#include "tst_exchangefiles.moc"
