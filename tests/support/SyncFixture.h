#pragma once

// Header-only: only tests that link the sync library include it.

#include "support/LoopbackHttpPeer.h"
#include "support/WaitGuard.h"

#include "core/server/HTWSServer.h"
#include "files/edf/EDFWriter.h"
#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/PeerDiscovery.h"
#include "sync/Sync.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest/QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// What a file holds, or "<missing>".
inline QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below a folder, hidden ones too, relative to it and sorted.
inline QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What every file below a folder holds, by its path relative to the folder; hidden
// files and folders left out.
inline QMap<QString, QByteArray> contentsBelow(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (!relative.startsWith(QLatin1Char('.')) && !relative.contains(QLatin1String("/.")))
            contents.insert(relative, fileContent(path));
    }
    return contents;
}

inline qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Waits while the events run; false when `done` still does not hold after a long while.
template <typename Done>
bool waitFor(Done done, int timeoutMs = TestWaitGuardMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// The plain EDF header of a record with one signal of `samples` samples per data record,
// counting `records` data records (-1 while it is being recorded).
inline QByteArray edfHeaderBytes(qint64 records, int samples)
{
    const auto field = [](const QByteArray& text, int width) {
        return text.leftJustified(width, ' ', true);
    };
    QByteArray header = field("0", 8) + field("X X X X", 80) + field("Startdate X X X X", 80)
                        + "06.05.24" + "10.11.12" + field("512", 8) + field("", 44)
                        + field(QByteArray::number(records), 8) + field("1", 8) + field("1", 4);
    header += field("belt", 16) + field("", 80) + field("uV", 8) + field("-100", 8)
              + field("100", 8) + field("-32768", 8) + field("32767", 8) + field("", 80)
              + field(QByteArray::number(samples), 8) + field("", 32);
    return header;
}

// One computer of network sync inside a test process: an engine over two
// projects below its own temporary folder ("Sorvika": ".edf" records with
// companions, "Rotarod": "experiment.json" records), its own settings file and
// name, short waits, and discovery (once enabled) on a free port of the
// loopback broadcast address. serve() adds a command server with the sync
// command on a free port.
class SyncSide
{
public:
    using Adjust = std::function<void(NetworkSyncModel::Options&)>;

    static QList<SyncProject> Projects(const QString& root)
    {
        return {
            {QStringLiteral("Sorvika"), root + QStringLiteral("/Sorvika/"), QStringLiteral(".edf"),
             {QStringLiteral(".edf.settings"), QStringLiteral(".raw.bdf"), QStringLiteral(".log")}},
            {QStringLiteral("Rotarod"), root + QStringLiteral("/Rotarod/"),
             QStringLiteral("experiment.json"), {QStringLiteral("status.log")}},
        };
    }

    static int FreeUdpPort()
    {
        QUdpSocket probe;
        return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
    }

    explicit SyncSide(const QString& computerName, const Adjust& adjust = Adjust())
        : name(computerName)
    {
        options.settingsFile = dir.path() + QStringLiteral("/NetworkSync.xml");
        options.projects = Projects(dir.path());
        options.stepPeriodMs = 20;
        options.probeIntervalMs = 100;
        options.requestTimeoutMs = 3000;
        // Files written by a test are whole at once; tests of files still being written
        // say how long a change keeps one back.
        options.quietMs = 0;
        if (adjust)
            adjust(options);
        model = std::make_unique<NetworkSyncModel>(options);
        NetworkSyncSettings* s = settings();
        s->setComputerName(name);
        s->setBroadcastAddress(QStringLiteral("127.255.255.255"));
        s->setDiscoveryPort(FreeUdpPort());
    }
    ~SyncSide()
    {
        // The worker may be asking this side's server; it must end first.
        model->shutdown();
        server.reset();
    }

    // The program started anew on the same folders and settings, as after a restart;
    // a server it had is gone.
    void restart()
    {
        model->shutdown();
        server.reset();
        model = std::make_unique<NetworkSyncModel>(options);
    }

    NetworkSyncSettings* settings() const { return model->settings(); }
    QString root() const { return dir.path(); }
    QString folder(const QString& project) const
    {
        return model->findProject(project)->folder;
    }
    QString shared(const QString& project) const
    {
        return model->findProject(project)->sharedFolder();
    }

    // Writes a file below a project folder and gives its full path.
    QString write(const QString& project, const QString& relative, const QByteArray& bytes) const
    {
        const QString path = folder(project) + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    int serve()
    {
        server = std::make_unique<HTWSServer>(0, 0, dir.path(), QStringLiteral("sync-test"));
        server->start();
        server->commands.append(new Sync(model.get(), server.get()));
        server->updateCommandReference();
        return server->portHTTP();
    }

    // Sync on, and the peer found at a loopback address and enabled.
    void trust(const QString& peer, int peerHttpPort = 0)
    {
        settings()->setEnabled(true);
        model->discovery()->recordAnnouncement(peer, QStringLiteral("127.0.0.1"),
                                               QHostAddress(QHostAddress::LocalHost));
        settings()->setClientEnabled(peer, true);
        if (peerHttpPort > 0)
            settings()->setPeerHttpPort(peerHttpPort);
    }
    // This side pulls from the peer's server.
    void pullFrom(const QString& peer, int peerHttpPort)
    {
        trust(peer, peerHttpPort);
        settings()->setServerMode(true);
    }

    QTemporaryDir dir;
    QString name;
    NetworkSyncModel::Options options;
    std::unique_ptr<NetworkSyncModel> model;
    std::unique_ptr<HTWSServer> server;
};

inline bool synced(const SyncSide& side, const QString& peer)
{
    return side.model->client(peer).state == NetworkSyncModel::Client_Synced;
}

// The end of the first rebuild of a side's index that ends after `afterMs`: a
// rebuild ending after another's end began after it. -1 when none came.
inline qint64 rebuildAfter(const SyncSide& side, qint64 afterMs)
{
    return waitFor([&]() { return side.model->lastRebuild() > afterMs; })
               ? side.model->lastRebuild()
               : -1;
}

// The end of the first pass of a side over a peer that ends after `afterMs`; -1 when
// none came, or `afterMs` is -1 itself, so that calls chain.
inline qint64 passAfter(const SyncSide& side, const QString& peer, qint64 afterMs)
{
    if (afterMs < 0)
        return -1;
    return waitFor([&]() { return side.model->client(peer).lastSyncedMs > afterMs; })
               ? side.model->client(peer).lastSyncedMs
               : -1;
}

// Asks the side for a rebuild of its index; returns a time that every rebuild ending
// after it follows, and that the rebuild asked for ends after. Rebuilds are stamped in
// milliseconds and a small index is rebuilt within one, so the request waits for the
// clock's next millisecond: a rebuild made at once then never shares the stamp of the
// time returned.
inline qint64 requestRebuild(const SyncSide& side)
{
    const qint64 before = nowMs();
    while (nowMs() == before)
        QThread::yieldCurrentThread();
    side.model->requestRebuild();
    return before;
}

// Two whole passes of the side over the peer after a rebuild of the peer's index that
// began after now: what the peer holds now has been dealt with. False when they did not
// come.
inline bool pulledSinceNow(const SyncSide& side, const QString& peerName, const SyncSide& peer)
{
    // A rebuild asked for while one runs follows it.
    const qint64 first = rebuildAfter(peer, requestRebuild(peer));
    const qint64 indexed = first > 0 ? rebuildAfter(peer, requestRebuild(peer)) : -1;
    return first > 0 && indexed > 0
           && passAfter(side, peerName, passAfter(side, peerName, indexed)) > 0;
}

// Three in a row: `middle` pulls from `first`, `last` from `middle`, and each has pulled
// what the one before it holds now. False when the passes did not come.
inline bool chainUp(SyncSide& first, SyncSide& middle, SyncSide& last)
{
    first.model->requestRebuild();
    const int firstPort = first.serve();
    first.trust(middle.name);
    const int middlePort = middle.serve();
    middle.pullFrom(first.name, firstPort);
    middle.trust(last.name);
    last.pullFrom(middle.name, middlePort);
    return pulledSinceNow(middle, first.name, first) && pulledSinceNow(last, middle.name, middle);
}

// Holds every thread that passes it while it is closed, until it opens (or a long
// while passed, so a test that fails never hangs).
class Gate
{
public:
    void close()
    {
        std::lock_guard lock(mutex);
        shut = true;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex);
            shut = false;
        }
        opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        opened.wait_for(lock, std::chrono::seconds(60), [this]() { return !shut; });
        --waiting;
    }
    int waiters() const { return waiting; }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool shut = false;
    std::atomic<int> waiting{0};
};

// A record written as a recorder writes one: data appended while it records and,
// for an EDF record, a header that counts -1 data records until the stop writes the
// count. The file is held open throughout, or opened for each write.
class GrowingRecord
{
public:
    static constexpr int HeaderBytes = 512;
    static constexpr int RecordBytes = 1000;

    GrowingRecord(QString filePath, bool edfHeader, bool heldOpen)
        : path(std::move(filePath)), edf(edfHeader), held(heldOpen)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (edf)
            write(edfHeaderBytes(-1, RecordBytes / 2), QIODevice::WriteOnly);
        else
            write(QByteArray(), QIODevice::WriteOnly);
    }
    ~GrowingRecord() { file.close(); }

    // One more data record.
    void append()
    {
        QByteArray bytes(RecordBytes, char('a' + records % 26));
        bytes.replace(0, 8, QByteArray::number(records).rightJustified(8, '0'));
        write(bytes, QIODevice::Append);
        ++records;
    }
    // The stop: the count in the header, the file closed.
    void stop()
    {
        if (!file.isOpen())
            file.open(QIODevice::ReadWrite);
        if (edf) {
            file.seek(236);
            file.write(QByteArray::number(records).leftJustified(8, ' '));
        }
        file.close();
    }
    const QString path;

private:
    void write(const QByteArray& bytes, QIODevice::OpenMode mode)
    {
        if (!file.isOpen())
            file.open(mode);
        file.write(bytes);
        // A recorder's data reach the file as each record is done.
        file.flush();
        if (!held)
            file.close();
    }

    const bool edf;
    const bool held;
    QFile file{path};
    int records = 0;
};

// A record written by the program's own EDF writer, as the recording pages write
// one: the header counts -1 records until the stop, one second of samples at a time.
class WrittenRecord
{
public:
    explicit WrittenRecord(const QString& filePath, int samplingRate = 50)
        : path(filePath), rate(samplingRate)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writer = std::make_unique<EDFWriter>(path, QList<QString>{"belt", "breath"}, rate,
                                             QMap<QString, float>(), QList<double>());
    }
    // One second more.
    void append()
    {
        QList<float> samples(2 * rate);
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] = float((seconds * 37 + i) % 400 - 200);
        writer->writeData(samples);
        ++seconds;
    }
    bool stop() { return writer->close(true); }

    const QString path;

private:
    const int rate;
    std::unique_ptr<EDFWriter> writer;
    int seconds = 0;
};

// A sync peer written by the test on a free loopback port: it offers the
// Sorvika entries it is given and serves their contents by hash.
struct SyncStubPeer
{
    struct Served
    {
        QByteArray content;
        // Empty answers: a true result without content.
        bool withContent = true;
    };

    LoopbackHttpPeer http;
    QJsonArray sorvika;
    QMap<QString, Served> files;
    QList<QUrlQuery> asked;
    // Once more than this many ranges were asked, the peer falls silent until told;
    // -1: never.
    int rangesBeforeSilence = -1;
    // Answers file lists as a peer rebuilding its index does.
    bool notReady = false;

    SyncStubPeer()
    {
        http.setResponder([this](const LoopbackHttpPeer::Request& request) {
            const QUrlQuery query(QUrl(QString::fromLatin1(request.target())).query());
            asked << query;
            const QString action = query.queryItemValue("action");
            QJsonObject reply{{"result", true}};
            if (action == "projects") {
                reply.insert("projects", QJsonArray{"Sorvika"});
            } else if (action == "files" && notReady) {
                reply = QJsonObject{{"result", false}, {"notready", false}};
            } else if (action == "files") {
                reply.insert("files", query.queryItemValue("project") == "Sorvika" ? sorvika
                                                                                   : QJsonArray());
            } else if (action == "file") {
                if (rangesBeforeSilence >= 0 && --rangesBeforeSilence < 0)
                    http.setSilent(true);
                const auto it = files.constFind(query.queryItemValue("hash"));
                const qint64 from = query.queryItemValue("from").toLongLong();
                const qint64 to = query.queryItemValue("to").toLongLong();
                if (it == files.cend())
                    reply.insert("result", false);
                else if (it->withContent)
                    reply.insert("content",
                                 QString::fromLatin1(it->content.mid(from, to - from).toBase64()));
            }
            return QJsonDocument(reply).toJson(QJsonDocument::Compact);
        });
    }

    static QString md5(const QByteArray& bytes)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }

    // An entry as peers send it; the content is served under its hash.
    QJsonObject entry(const QString& key, const QString& value, const QByteArray& content,
                      const QString& hash = QString())
    {
        const QString h = hash.isEmpty() ? md5(content) : hash;
        files.insert(h, {content});
        return QJsonObject{{"h", h}, {key, value}, {"s", content.size()}, {"c", 1000}, {"m", 0}};
    }

    int listRequests() const
    {
        int count = 0;
        for (const QUrlQuery& query : asked)
            count += query.queryItemValue("action") == "files";
        return count;
    }

    int fileRequests(const QString& hash) const
    {
        int count = 0;
        for (const QUrlQuery& query : asked)
            count += query.queryItemValue("action") == "file"
                     && query.queryItemValue("hash") == hash;
        return count;
    }
};
