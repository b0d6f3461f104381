#include "sync/NetworkSyncModel.h"

#include "core/threads/NBackgroundThread.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/PeerDiscovery.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncOrigins.h"
#include "sync/SyncPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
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
#include <filesystem>
#include <mutex>
#include <system_error>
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
    QList<SyncProblem> problems;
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

// Partial files of fetches, hidden beside their targets.
const QString PartPattern = QStringLiteral(".sync-*.part");
constexpr qint64 OriginsSaveMs = 2000;

// The computer a peer's file came from: the peer itself for its own files; for its
// copies below "Shared" the origin it names, unless that is no name or the peer's own.
QString originOf(const QString& path, const QString& named, const QString& peer)
{
    if (!SyncProject::isShared(path))
        return peer;
    return NetworkSyncSettings::isValidComputerName(named) && named != peer ? named : QString();
}

std::filesystem::path systemPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// A file replaces another in one step, so a reader sees the old or the new one.
bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(systemPath(from), systemPath(to), error);
    return !error;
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
    if (options.originsFile.isEmpty())
        options.originsFile = QFileInfo(options.settingsFile).dir().filePath(
            QStringLiteral("NetworkSyncOrigins.json"));
    origins = std::make_unique<SyncOrigins>(options.originsFile);
    origins->load();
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
    // The request is taken before the folders are read, so that one made while they
    // are read is not cleared with it: files written meanwhile wait for the next.
    building = true;
    rebuildRequested = false;
    if (!partsRemoved) {
        removeParts();
        partsRemoved = true;
    }
    SyncFileIndex::Rules rules;
    rules.localName = settingsObject->ownName();
    rules.nowMs = nowMs();
    rules.quietMs = options.quietMs;
    rules.unfinishedQuietMs = options.unfinishedQuietMs;
    rules.openFiles = OpenForWriting::Now();
    SyncStructure index;
    for (const SyncProject& project : std::as_const(projects)) {
        origins->forgetMissing(project.name, project.folder);
        rules.sharedOrigins = origins->project(project.name);
        index.insert(project.name, SyncFileIndex::buildProjectIndex(project, &stopping, &rules));
    }
    // An index cut short by shutdown would offer empty hashes.
    if (stopping) {
        rebuildRequested = true;
        building = false;
        return;
    }
    saveOrigins(true);
    {
        QMutexLocker lock(&indexLock);
        localIndex = index;
    }
    settlesAtMs = rules.settlesAtMs;
    lastRebuildMs = nowMs();
    building = false;
    emit filesBuildingChanged(false);
}

void NetworkSyncModel::removeParts()
{
    for (const SyncProject& project : std::as_const(projects)) {
        QDirIterator it(project.sharedFolder(), {PartPattern},
                        QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString part = it.next();
            if (!QFile::remove(part))
                qDebug() << "Network sync: cannot remove" << part;
        }
    }
}

void NetworkSyncModel::saveOrigins(bool now)
{
    if (!origins->isDirty() || (!now && nowMs() - originsSavedMs < OriginsSaveMs))
        return;
    origins->save();
    originsSavedMs = nowMs();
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
    copy.problems = record.problems;
    return copy;
}

bool NetworkSyncModel::isPeerAllowed(const QHostAddress& address) const
{
    return settingsObject->isSyncEnabled() && !enabledPeersAt(address).isEmpty();
}

QStringList NetworkSyncModel::enabledPeersAt(const QHostAddress& address) const
{
    QStringList names;
    bool isIPv4 = false;
    const quint32 peer = address.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return names;
    const QMap<QString, QString> found = settingsObject->foundClients();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QHostAddress known(it.value());
        if (known.protocol() == QAbstractSocket::IPv4Protocol && known.toIPv4Address() == peer
            && settingsObject->isClientEnabled(it.key()))
            names.append(it.key());
    }
    return names;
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
    // Whether it pulls or not, this computer offers what it records once it is
    // written; asked for here, the rebuild follows at once, so peers are seldom
    // answered that the lists are not ready.
    const qint64 now = nowMs();
    if (settingsObject->isSyncEnabled()
        && (now - lastRebuildMs > options.reindexAfterMs
            || (settlesAtMs > 0 && now >= settlesAtMs)))
        rebuildRequested = true;
    rebuildIndex();
    if (stopping || !settingsObject->isSyncEnabled() || !settingsObject->isServerMode())
        return;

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
    const QString self = settingsObject->ownName();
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
            SyncEntryPtr entry = SyncFileEntry::fromJson(object.toVariantMap(), false);
            if (!entry)
                continue;
            // This computer's own files never come back to it, whatever became of them here.
            entry->origin = originOf(entry->path, entry->origin, client.name);
            if (entry->origin == self)
                continue;
            for (qsizetype i = entry->children.size() - 1; i >= 0; --i) {
                SyncFileEntry& child = *entry->children.at(i);
                child.origin = originOf(child.path.isEmpty() ? entry->path : child.path,
                                        child.origin, client.name);
                if (child.origin == self)
                    entry->children.removeAt(i);
            }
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
    {
        QMutexLocker lock(&clientLock);
        client.problems.clear();
    }
    // Files pulled from another peer since the lists came may answer for some.
    SyncFileIndex::compareStructures(client.structure, localFiles());
    learnOrigins(client);
    const auto saveOnLeaving = qScopeGuard([this]() { saveOrigins(true); });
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
            if (stopping || fetchEntry(peer, *project, client, entry) == FetchUnreachable) {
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
                                                            ClientRecord& client,
                                                            const SyncEntryPtr& entry)
{
    const QString& computerName = client.name;
    // Companions are named after the record, so a record that is no record of
    // this project takes them along when it is refused.
    const QString recordPath = SyncPaths::safeRelativePath(entry->path);
    if (recordPath.isEmpty() || !project.isRecordPath(recordPath)) {
        qDebug() << "Network sync: refused record" << entry->path << "from" << computerName;
        addProblem(client, project.name, entry->path, Problem_PathRefused);
        return FetchDone;
    }
    if (entry->origin.isEmpty()) {
        addProblem(client, project.name, entry->path, Problem_OriginUnknown);
        return FetchDone;
    }
    // Each file's last problem, told once the tries are over.
    QMap<QString, ProblemReason> problems;
    const auto fetch = [&](const SyncEntryPtr& file, const QString& target) {
        ProblemReason problem = Problem_NotSent;
        const FetchOutcome outcome =
            downloadFile(peer, project, computerName, file, target, &problem);
        if (outcome == FetchDone && !file->synced)
            problems.insert(target, problem);
        else if (outcome == FetchFailed)
            problems.insert(target, Problem_NotSent);
        else
            problems.remove(target);
        return outcome;
    };
    const auto tell = [&]() {
        for (auto it = problems.cbegin(); it != problems.cend(); ++it)
            addProblem(client, project.name, it.key(), it.value());
    };
    for (int attempt = 0; attempt < options.triesPerEntry; ++attempt) {
        if (!entry->synced) {
            const FetchOutcome outcome = fetch(entry, recordPath);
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
                problems.insert(recordPath + QLatin1Char(' ') + child->extension,
                                Problem_PathRefused);
                continue;
            }
            if (child->origin.isEmpty()) {
                problems.insert(target, Problem_OriginUnknown);
                continue;
            }
            qDebug() << "SUB sync" << target;
            const FetchOutcome outcome = fetch(child, target);
            if (outcome == FetchUnreachable)
                return outcome;
            if (outcome == FetchFailed) {
                qDebug() << "FAILED TO SYNC SUB FILE" << entry->path << target;
                failed = true;
            }
        }
        if (!failed) {
            tell();
            return FetchDone;
        }
    }
    tell();
    return FetchFailed;
}

void NetworkSyncModel::addProblem(ClientRecord& client, const QString& project,
                                  const QString& path, ProblemReason reason)
{
    QMutexLocker lock(&clientLock);
    if (client.problems.size() < MaxProblems)
        client.problems.append({project, path, reason});
}

void NetworkSyncModel::learnOrigins(const ClientRecord& client)
{
    const SyncStructure local = localFiles();
    for (auto list = client.structure.cbegin(); list != client.structure.cend(); ++list) {
        const SyncProject* project = findProject(list.key());
        if (!project)
            continue;
        // Copies here whose origin is not known, by path.
        QHash<QString, QString> unknown;
        for (const SyncEntryPtr& entry : local.value(list.key())) {
            if (entry->origin.isEmpty() && SyncProject::isShared(entry->path))
                unknown.insert(entry->path, entry->hash);
            for (const SyncEntryPtr& child : std::as_const(entry->children)) {
                const QString path = child->path.isEmpty()
                                         ? project->companionPath(entry->path, child->extension)
                                         : child->path;
                if (child->origin.isEmpty() && SyncProject::isShared(path))
                    unknown.insert(path, child->hash);
            }
        }
        if (unknown.isEmpty())
            continue;
        for (const SyncEntryPtr& entry : list.value()) {
            const QString recordPath = SyncPaths::safeRelativePath(entry->path);
            if (recordPath.isEmpty())
                continue;
            const auto learn = [&](const SyncFileEntry& file, const QString& path) {
                const QString here = SyncProject::SharedFolderName + QLatin1Char('/') + path;
                if (file.synced && file.origin == client.name && unknown.value(here) == file.hash)
                    origins->set(project->name, here, client.name);
            };
            learn(*entry, recordPath);
            for (const SyncEntryPtr& child : std::as_const(entry->children)) {
                const QString path = child->path.isEmpty()
                                         ? project->companionPath(recordPath, child->extension)
                                         : SyncPaths::safeRelativePath(child->path);
                if (!path.isEmpty())
                    learn(*child, path);
            }
        }
    }
    saveOrigins(true);
}

NetworkSyncModel::FetchOutcome NetworkSyncModel::downloadFile(SyncPeerConnection& peer,
                                                              const SyncProject& project,
                                                              const QString& computerName,
                                                              const SyncEntryPtr& entry,
                                                              const QString& relativePath,
                                                              ProblemReason* problem)
{
    const auto fail = [problem](ProblemReason reason) {
        if (problem)
            *problem = reason;
        return FetchDone;
    };
    const QString relative = SyncPaths::safeRelativePath(relativePath);
    if (relative.isEmpty() || !SyncFileEntry::isValidHash(entry->hash) || entry->size < 0) {
        qDebug() << "Network sync: refused" << relativePath << "from" << computerName;
        return fail(Problem_PathRefused);
    }
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative.left(slash);
    const QString target = project.sharedFolder() + relative;
    // Where the origin of the file is kept: its path inside the project folder.
    const QString kept = SyncProject::SharedFolderName + QLatin1Char('/') + relative;
    if (!SyncPaths::makeRealFolders(project.sharedFolder(), folder)) {
        qDebug() << "Failed to write" << target;
        return fail(Problem_NotWritten);
    }

    // The same content counts as synced. Another file is replaced only by the
    // computer it came from, with a file of its own: a peer cannot overwrite
    // what came from elsewhere, nor pass on another computer's new version.
    const QFileInfo existing(target);
    bool replacing = false;
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isFile() || existing.isSymLink()) {
            qDebug() << "Network sync: not replacing" << target;
            return fail(Problem_InTheWay);
        }
        if (SyncFileIndex::fileHash(target, nullptr, QCryptographicHash::Md5, &stopping)
            == entry->hash) {
            if (entry->origin == computerName && origins->origin(project.name, kept).isEmpty())
                origins->set(project.name, kept, computerName);
            entry->synced = true;
            emit clientStateChanged(computerName);
            return FetchDone;
        }
        if (entry->origin != computerName || origins->origin(project.name, kept) != computerName) {
            qDebug() << "Network sync: not replacing" << target;
            return fail(Problem_InTheWay);
        }
        replacing = true;
    }
    const QString targetFolder = existing.absolutePath();
    if (QStorageInfo(targetFolder).bytesAvailable() < entry->size) {
        qDebug() << "Network sync: no room for" << target << entry->size << "bytes";
        return fail(Problem_NoRoom);
    }

    // The content goes to a file of its own and takes the target's name only
    // once its hash is right.
    QFile part(targetFolder + QStringLiteral("/.sync-")
               + QString::number(QRandomGenerator::global()->generate64(), 16)
               + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "Failed to write" << target << part.errorString();
        return fail(Problem_NotWritten);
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
        return fail(Problem_NotWritten);
    }

    if (QString::fromLatin1(md5.result().toHex()) != entry->hash) {
        qDebug() << "Network sync: content of" << relative << "does not match its hash";
        return fail(Problem_WrongContent);
    }
    // Buffered bytes written at close would renew the modification time.
    if (!part.flush()) {
        qDebug() << "Failed to write" << target << part.errorString();
        return fail(Problem_NotWritten);
    }
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(entry->modifiedMs),
                     QFileDevice::FileModificationTime);
    // Most platforms keep the birth time to themselves.
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(entry->createdMs), QFileDevice::FileBirthTime);
    part.close();
    // A new file refuses to replace one that appeared meanwhile.
    if (replacing ? !replaceFile(part.fileName(), target)
                  : !QFile::rename(part.fileName(), target)) {
        qDebug() << "Network sync: not replacing" << target;
        return fail(Problem_InTheWay);
    }
    dropPart.dismiss();
    origins->set(project.name, kept, entry->origin);
    saveOrigins(false);
    // Parts an earlier run left beside it.
    const QStringList stale =
        QDir(targetFolder).entryList({PartPattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale)
        QFile::remove(targetFolder + QLatin1Char('/') + name);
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
