#include "sync/NetworkSyncModel.h"

#include "core/threads/NBackgroundThread.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/PeerDiscovery.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>
#include <QStorageInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct NetworkSyncModel::ClientRecord
{
    explicit ClientRecord(QString computer) : name(std::move(computer)) {}

    const QString name;
    // Written by the worker under clientLock; the worker reads them without it.
    qint64 lastSyncedMs = 0;
    QStringList projects;
    ClientSyncState state = Client_UnknownState;
    SyncStructure structure;
};

namespace {
// Writes and hashes ranges on a thread of its own, in the order they are put, so the
// fetching thread goes on reading answers and asking for more meanwhile.
class RangeSink
{
public:
    // A small file is written on the calling thread: a thread would cost more.
    RangeSink(QFile& target, QCryptographicHash& digest, bool ownThread)
        : file(target), md5(digest)
    {
        if (ownThread)
            thread = std::thread([this]() { run(); });
    }
    ~RangeSink() { finish(); }

    // Waits while many ranges are queued; false once a write has failed.
    bool put(const QByteArray& bytes)
    {
        if (!thread.joinable()) {
            failed = failed || !write(bytes);
            return !failed;
        }
        std::unique_lock lock(mutex);
        room.wait(lock, [this]() { return queue.size() < MaxQueued || failed; });
        if (failed)
            return false;
        queue.push_back(bytes);
        more.notify_one();
        return true;
    }

    // Waits for every range put; false when one was not written whole.
    bool finish()
    {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        more.notify_one();
        if (thread.joinable())
            thread.join();
        return !failed;
    }

private:
    static constexpr std::size_t MaxQueued = 64;

    void run()
    {
        for (;;) {
            QByteArray bytes;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [this]() { return !queue.empty() || closing; });
                if (queue.empty())
                    return;
                bytes = std::move(queue.front());
                queue.pop_front();
            }
            room.notify_one();
            if (failed || write(bytes))
                continue;
            std::lock_guard lock(mutex);
            failed = true;
            room.notify_one();
        }
    }

    bool write(const QByteArray& bytes)
    {
        if (file.write(bytes) != bytes.size())
            return false;
        md5.addData(bytes);
        return true;
    }

    QFile& file;
    QCryptographicHash& md5;
    std::mutex mutex;
    std::condition_variable more;
    std::condition_variable room;
    std::deque<QByteArray> queue;
    bool closing = false;
    std::atomic<bool> failed = false;
    std::thread thread;
};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
}

NetworkSyncModel::NetworkSyncModel(QObject* parent) : NetworkSyncModel(Options(), parent) {}

NetworkSyncModel::NetworkSyncModel(Options engineOptions, QObject* parent)
    : QObject(parent),
      options(std::move(engineOptions)),
      projects(options.projects.isEmpty() ? NetworkSyncSettings::Projects() : options.projects)
{
    settingsObject = new NetworkSyncSettings(options.settingsFile, this);
    settingsObject->reload();
    discoveryObject = new PeerDiscovery(settingsObject, options.probeIntervalMs, this);

    if (options.startWorker)
        startWorker();
}

void NetworkSyncModel::startWorker()
{
    if (worker || stopping)
        return;
    worker = std::make_unique<NBackgroundThread>(options.stepPeriodMs, false);
    connect(worker.get(), &NBackgroundThread::doWork, this, &NetworkSyncModel::syncStep,
            Qt::DirectConnection);
    worker->startWorking();
}

NetworkSyncModel::~NetworkSyncModel()
{
    shutdown();
}

QString NetworkSyncModel::localHostName() const
{
    return discoveryObject->localHostName();
}

QString NetworkSyncModel::localIPv4() const
{
    return discoveryObject->localIPv4();
}

QMap<QString, qint64> NetworkSyncModel::lastSeen() const
{
    return discoveryObject->lastSeen();
}

void NetworkSyncModel::stopDiscovery()
{
    discoveryObject->stop();
}

void NetworkSyncModel::shutdown()
{
    stopDiscovery();
    stopping = true;
    if (worker) {
        worker->stopWorking();
        worker->wait();
    }
}

bool NetworkSyncModel::isWorking() const
{
    return worker && worker->isWorking();
}

const SyncProject* NetworkSyncModel::findProject(const QString& name) const
{
    for (const SyncProject& project : projects) {
        if (project.name == name)
            return &project;
    }
    return nullptr;
}

QStringList NetworkSyncModel::projectNames() const
{
    QStringList names;
    for (const SyncProject& project : projects)
        names.append(project.name);
    return names;
}

SyncEntryList NetworkSyncModel::projectEntries(const QString& project) const
{
    QMutexLocker lock(&indexLock);
    return localIndex.value(project);
}

SyncStructure NetworkSyncModel::localFiles() const
{
    QMutexLocker lock(&indexLock);
    return localIndex;
}

void NetworkSyncModel::rebuildIndex()
{
    if (!rebuildRequested)
        return;
    SyncStructure index;
    for (const SyncProject& project : std::as_const(projects))
        index.insert(project.name, SyncFileIndex::buildProjectIndex(project, &stopping));
    // An index cut short by shutdown would offer empty hashes.
    if (stopping)
        return;
    {
        QMutexLocker lock(&indexLock);
        localIndex = index;
    }
    rebuildRequested = false;
    lastRebuildMs = nowMs();
    emit filesBuildingChanged(false);
}

SyncEntryPtr NetworkSyncModel::findEntryByHash(const QString& hash, const QString& project,
                                               QString* foundProject) const
{
    const SyncStructure index = localFiles();
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        if (!project.isEmpty() && it.key() != project)
            continue;
        for (const SyncEntryPtr& entry : it.value()) {
            SyncEntryPtr hit;
            if (entry->hash == hash) {
                hit = entry;
            } else {
                for (const SyncEntryPtr& child : std::as_const(entry->children)) {
                    if (child->hash == hash) {
                        hit = child;
                        break;
                    }
                }
            }
            if (hit) {
                if (foundProject)
                    *foundProject = it.key();
                return hit;
            }
        }
    }
    return nullptr;
}

QString NetworkSyncModel::entryRelativePath(const SyncEntryPtr& entry,
                                            const QString& project) const
{
    const SyncProject* owner = findProject(project);
    if (!entry || !owner)
        return QString();
    if (!entry->path.isEmpty())
        return entry->path;
    qDebug() << "Path empty";
    const SyncEntryList records = projectEntries(project);
    for (const SyncEntryPtr& record : records) {
        if (!record->children.contains(entry))
            continue;
        const QString path = owner->companionPath(record->path, entry->extension);
        qDebug() << "P" << path << owner->mainExtension << entry->extension;
        return path;
    }
    return QString();
}

QString NetworkSyncModel::entryFullPath(const SyncEntryPtr& entry, const QString& project) const
{
    const QString relative = entryRelativePath(entry, project);
    const SyncProject* owner = findProject(project);
    return relative.isEmpty() || !owner ? QString() : owner->folder + relative;
}

NetworkSyncModel::SyncClient NetworkSyncModel::client(const QString& name) const
{
    QMutexLocker lock(&clientLock);
    SyncClient copy;
    const auto it = clients.constFind(name);
    if (it == clients.cend())
        return copy;
    const ClientRecord& record = *it.value();
    copy.name = record.name;
    copy.lastSyncedMs = record.lastSyncedMs;
    copy.projects = record.projects;
    copy.state = record.state;
    copy.structure = record.structure;
    return copy;
}

bool NetworkSyncModel::isPeerAllowed(const QHostAddress& address) const
{
    bool isIPv4 = false;
    const quint32 peer = address.toIPv4Address(&isIPv4);
    if (!settingsObject->isSyncEnabled() || !isIPv4)
        return false;
    const QMap<QString, QString> found = settingsObject->foundClients();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QHostAddress known(it.value());
        if (known.protocol() == QAbstractSocket::IPv4Protocol && known.toIPv4Address() == peer
            && settingsObject->isClientEnabled(it.key()))
            return true;
    }
    return false;
}

void NetworkSyncModel::setState(ClientRecord& client, ClientSyncState state, bool notify)
{
    {
        QMutexLocker lock(&clientLock);
        client.state = state;
    }
    if (notify)
        emit clientStateChanged(client.name);
}

void NetworkSyncModel::syncStep()
{
    step();
    emit stepFinished();
}

void NetworkSyncModel::step()
{
    rebuildIndex();
    if (stopping || !settingsObject->isSyncEnabled())
        return;
    if (!settingsObject->isServerMode()) {
        if (nowMs() - lastRebuildMs > options.reindexAfterMs)
            rebuildRequested = true;
        return;
    }

    const QMap<QString, QString> found = settingsObject->foundClients();
    QList<std::shared_ptr<ClientRecord>> records;
    {
        QMutexLocker lock(&clientLock);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            auto& record = clients[it.key()];
            if (!record)
                record = std::make_shared<ClientRecord>(it.key());
            records.append(record);
        }
    }

    const int port = settingsObject->peerPort();
    for (const std::shared_ptr<ClientRecord>& record : std::as_const(records)) {
        if (stopping)
            return;
        ClientRecord& client = *record;
        if (!settingsObject->isClientEnabled(client.name))
            continue;
        qint64 seenMs = 0;
        if (!discoveryObject->lastSeenOf(client.name, &seenMs)
            || nowMs() - seenMs > options.peerFreshMs)
            continue;
        const QString address = found.value(client.name);
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol)
            continue;

        SyncPeerConnection peer(address, port, options.requestTimeoutMs, &stopping);
        switch (client.state) {
        case Client_UnknownState:
            askProjects(peer, client);
            break;
        case Client_AskedForProjects:
            askStructure(peer, client);
            break;
        case Client_AskedForStructure:
            // One peer pulled to the end per step; the others wait for the next.
            if (fetchFiles(peer, client))
                return;
            break;
        case Client_FetchingFiles:
            break;
        case Client_Synced:
            if (client.lastSyncedMs > 0 && nowMs() - client.lastSyncedMs > options.resyncAfterMs) {
                qDebug() << "Resync!";
                setState(client, Client_UnknownState, false);
            }
            break;
        }
    }
}

void NetworkSyncModel::askProjects(SyncPeerConnection& peer, ClientRecord& client)
{
    const SyncPeerConnection::Reply reply = peer.projects();
    const QJsonValue list = reply.object.value(QStringLiteral("projects"));
    if (!reply.ok() || !list.isArray())
        return;
    QStringList names;
    const QJsonArray array = list.toArray();
    for (const QJsonValue& value : array) {
        if (names.size() >= MaxPeerProjects)
            break;
        names.append(value.isString() ? value.toString() : QString());
    }
    {
        QMutexLocker lock(&clientLock);
        client.projects = names;
    }
    setState(client, Client_AskedForProjects, true);
}

void NetworkSyncModel::askStructure(SyncPeerConnection& peer, ClientRecord& client)
{
    SyncStructure structure;
    for (const QString& project : std::as_const(client.projects)) {
        if (stopping)
            return;
        const SyncPeerConnection::Reply reply = peer.files(project);
        SyncEntryList list;
        const QJsonArray files = reply.object.value(QStringLiteral("files")).toArray();
        for (const QJsonValue& value : files) {
            const QJsonObject object = value.toObject();
            if (object.isEmpty())
                continue;
            if (SyncEntryPtr entry = SyncFileEntry::fromJson(object.toVariantMap(), false))
                list.append(entry);
        }
        structure.insert(project, list);
    }
    SyncFileIndex::compareStructures(structure, localFiles());
    {
        QMutexLocker lock(&clientLock);
        client.structure = structure;
    }
    setState(client, Client_AskedForStructure, true);
}

bool NetworkSyncModel::fetchFiles(SyncPeerConnection& peer, ClientRecord& client)
{
    // Files pulled from another peer since the lists came may answer for some.
    SyncFileIndex::compareStructures(client.structure, localFiles());
    for (const QString& projectName : std::as_const(client.projects)) {
        const SyncProject* project = findProject(projectName);
        const auto list = client.structure.constFind(projectName);
        if (!project || list == client.structure.cend())
            continue;
        for (const SyncEntryPtr& entry : list.value()) {
            const int unsynced = entry->unsyncedCount();
            if (unsynced == 0)
                continue;
            setState(client, Client_FetchingFiles, false);
            qDebug() << "THERE ARE" << unsynced;
            if (stopping
                || fetchEntry(peer, *project, client.name, entry) == FetchUnreachable) {
                // The rest waits for a later step, from where this one stopped.
                setState(client, Client_AskedForStructure, false);
                return false;
            }
        }
    }

    setState(client, Client_Synced, false);
    qDebug() << "All synced";
    logUnsynced(localFiles());
    qDebug() << "ON client:";
    logUnsynced(client.structure);
    {
        QMutexLocker lock(&clientLock);
        client.lastSyncedMs = nowMs();
    }
    emit clientStateChanged(client.name);
    rebuildRequested = true;
    return true;
}

NetworkSyncModel::FetchOutcome NetworkSyncModel::fetchEntry(SyncPeerConnection& peer,
                                                            const SyncProject& project,
                                                            const QString& computerName,
                                                            const SyncEntryPtr& entry)
{
    // Companions are named after the record, so a record that is no record of
    // this project takes them along when it is refused.
    const QString recordPath = SyncPaths::safeRelativePath(entry->path);
    if (recordPath.isEmpty() || !project.isRecordPath(recordPath)) {
        qDebug() << "Network sync: refused record" << entry->path << "from" << computerName;
        return FetchDone;
    }
    for (int attempt = 0; attempt < options.triesPerEntry; ++attempt) {
        if (!entry->synced) {
            const FetchOutcome outcome =
                downloadFile(peer, project, computerName, entry, recordPath);
            if (outcome == FetchUnreachable)
                return outcome;
            if (outcome == FetchFailed) {
                qDebug() << "FAILED TO SYNC FILE" << entry->path;
                continue;
            }
        }
        bool failed = false;
        for (const SyncEntryPtr& child : std::as_const(entry->children)) {
            if (child->synced) {
                qDebug() << "SUB Synced" << child->hash << child->extension << entry->path;
                continue;
            }
            QString target = child->path;
            // Only a companion extension this computer knows may name a file after the record.
            if (target.isEmpty() && project.companionExtensions.contains(child->extension))
                target = project.companionPath(recordPath, child->extension);
            if (target.isEmpty()) {
                qDebug() << "Network sync: refused companion" << child->extension << "from"
                         << computerName;
                continue;
            }
            qDebug() << "SUB sync" << target;
            const FetchOutcome outcome = downloadFile(peer, project, computerName, child, target);
            if (outcome == FetchUnreachable)
                return outcome;
            if (outcome == FetchFailed) {
                qDebug() << "FAILED TO SYNC SUB FILE" << entry->path << target;
                failed = true;
            }
        }
        if (!failed)
            return FetchDone;
    }
    return FetchFailed;
}

NetworkSyncModel::FetchOutcome NetworkSyncModel::downloadFile(SyncPeerConnection& peer,
                                                              const SyncProject& project,
                                                              const QString& computerName,
                                                              const SyncEntryPtr& entry,
                                                              const QString& relativePath)
{
    const QString relative = SyncPaths::safeRelativePath(relativePath);
    if (relative.isEmpty() || !SyncFileEntry::isValidHash(entry->hash) || entry->size < 0) {
        qDebug() << "Network sync: refused" << relativePath << "from" << computerName;
        return FetchDone;
    }
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative.left(slash);
    const QString target = project.sharedFolder() + relative;
    if (!SyncPaths::makeRealFolders(project.sharedFolder(), folder)) {
        qDebug() << "Failed to write" << target;
        return FetchDone;
    }

    // A file already there is never replaced: the same content counts as synced.
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink()) {
        if (existing.isFile() && !existing.isSymLink()
            && SyncFileIndex::fileHash(target, nullptr, QCryptographicHash::Md5, &stopping)
                   == entry->hash) {
            entry->synced = true;
            emit clientStateChanged(computerName);
        } else {
            qDebug() << "Network sync: not replacing" << target;
        }
        return FetchDone;
    }
    const QString targetFolder = existing.absolutePath();
    if (QStorageInfo(targetFolder).bytesAvailable() < entry->size) {
        qDebug() << "Network sync: no room for" << target << entry->size << "bytes";
        return FetchDone;
    }

    // The content goes to a file of its own and takes the target's name only
    // once its hash is right.
    QFile part(targetFolder + QStringLiteral("/.sync-")
               + QString::number(QRandomGenerator::global()->generate64(), 16)
               + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "Failed to write" << target << part.errorString();
        return FetchDone;
    }
    auto dropPart = qScopeGuard([&part]() { part.remove(); });
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Several ranges in flight keep the peer busy while this thread decodes, hashes
    // and writes the ones that came.
    RangeSink sink(part, md5, entry->size > 4 * ChunkSize);
    const SyncPeerConnection::RangesOutcome fetched = peer.fetchRanges(
        entry->hash, entry->size, ChunkSize, RangesInFlight,
        [&sink](const QByteArray& bytes) { return sink.put(bytes); });
    const bool writeFailed = !sink.finish();
    if (fetched == SyncPeerConnection::RangesUnreachable)
        return FetchUnreachable;
    if (fetched == SyncPeerConnection::RangesFailed)
        return FetchFailed;
    if (writeFailed || fetched != SyncPeerConnection::RangesDone) {
        qDebug() << "Failed to write" << target << part.errorString();
        return FetchDone;
    }

    if (QString::fromLatin1(md5.result().toHex()) != entry->hash) {
        qDebug() << "Network sync: content of" << relative << "does not match its hash";
        return FetchDone;
    }
    // Buffered bytes written at close would renew the modification time.
    if (!part.flush()) {
        qDebug() << "Failed to write" << target << part.errorString();
        return FetchDone;
    }
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(entry->modifiedMs),
                     QFileDevice::FileModificationTime);
    // Most platforms keep the birth time to themselves.
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(entry->createdMs), QFileDevice::FileBirthTime);
    part.close();
    // Refuses to replace a file that appeared meanwhile.
    if (!QFile::rename(part.fileName(), target)) {
        qDebug() << "Network sync: not replacing" << target;
        return FetchDone;
    }
    dropPart.dismiss();
    entry->synced = true;
    qDebug() << "Finished file" << entry->path << target;
    emit clientStateChanged(computerName);
    return FetchDone;
}

void NetworkSyncModel::logUnsynced(const SyncStructure& structure) const
{
    for (auto it = structure.cbegin(); it != structure.cend(); ++it) {
        for (const SyncEntryPtr& entry : it.value()) {
            for (const SyncEntryPtr& child : std::as_const(entry->children)) {
                if (!child->synced)
                    qDebug() << it.key() << "I NOT SYNCED" << entry->path << child->path
                             << child->extension;
            }
        }
    }
}
