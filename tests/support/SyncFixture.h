#pragma once

// Header-only: only tests that link the sync library include it.

#include "support/LoopbackHttpPeer.h"

#include "core/server/HTWSServer.h"
#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/PeerDiscovery.h"
#include "sync/Sync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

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
        NetworkSyncModel::Options options;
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
    std::unique_ptr<NetworkSyncModel> model;
    std::unique_ptr<HTWSServer> server;
};

// A record written as a recorder writes one: data appended while it records and,
// for an EDF record, a header that counts -1 data records until the stop writes the
// count. The file is held open throughout, or opened for each write.
class GrowingRecord
{
public:
    static constexpr int HeaderBytes = 256;
    static constexpr int RecordBytes = 1000;

    GrowingRecord(QString filePath, bool edfHeader, bool heldOpen)
        : path(std::move(filePath)), edf(edfHeader), held(heldOpen)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (edf) {
            QByteArray header(HeaderBytes, ' ');
            header.replace(0, 1, "0");
            header.replace(184, 3, QByteArray::number(HeaderBytes));
            header.replace(236, 2, "-1");
            header.replace(252, 1, "0");
            write(header, QIODevice::WriteOnly);
        } else {
            write(QByteArray(), QIODevice::WriteOnly);
        }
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

    SyncStubPeer()
    {
        http.setResponder([this](const LoopbackHttpPeer::Request& request) {
            const QUrlQuery query(QUrl(QString::fromLatin1(request.target())).query());
            asked << query;
            const QString action = query.queryItemValue("action");
            QJsonObject reply{{"result", true}};
            if (action == "projects") {
                reply.insert("projects", QJsonArray{"Sorvika"});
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

    int fileRequests(const QString& hash) const
    {
        int count = 0;
        for (const QUrlQuery& query : asked)
            count += query.queryItemValue("action") == "file"
                     && query.queryItemValue("hash") == hash;
        return count;
    }
};
