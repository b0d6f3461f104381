/*
 * Runs the file sync engine: a worker thread calls syncStep, which rebuilds the index of local
 * files when due and, in server mode, visits the enabled peers heard recently. The constructor
 * wires the parts together, and most queries pass straight through to one of them. The record of
 * copies must be loaded by prepare before anything is built, fetched or saved; if that fails, the
 * steps do no sync work. Separate locks guard the peer map, the state of one peer, the pending
 * emptying request and the load error, because callers may ask while the worker runs.
 */
#include "sync/NetworkSyncModel.h"

#include "core/threads/NBackgroundThread.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/PeerDiscovery.h"
#include "sync/RangeLink.h"
#include "sync/SyncCopyBook.h"
#include "sync/SyncDiskRoom.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncIdentity.h"
#include "sync/SyncLanding.h"
#include "sync/SyncLocalIndex.h"
#include "sync/SyncLog.h"
#include "sync/SyncPeerPass.h"
#include "sync/SyncPeerRecord.h"
#include "sync/SyncReplacedStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

qint64 NetworkSyncModel::Options::wallNowMs() const
{
    return wallClock ? wallClock() : QDateTime::currentMSecsSinceEpoch();
}

// Milliseconds of a monotonic clock: fit for measuring differences, not for comparing with file
// times or dates.
qint64 NetworkSyncModel::Options::steadyNowMs()
{
    return QDeadlineTimer::current().deadline();
}

NetworkSyncModel::NetworkSyncModel(QObject* parent) : NetworkSyncModel(Options(), parent) {}

// The parts are made in the order of their dependencies: the index takes the copies, the landing
// takes copies, replaced store and room, and the pass takes nearly all of them. The worker starts
// last, when everything a step uses exists.
NetworkSyncModel::NetworkSyncModel(Options engineOptions, QObject* parent)
    : QObject(parent),
      options(std::move(engineOptions)),
      projects(options.projects.isEmpty() ? NetworkSyncSettings::Projects() : options.projects)
{
    // A child of this object, so Qt deletes it after the destructor body, whose shutdown still
    // uses it.
    settingsObject = new NetworkSyncSettings(options.settingsFile, this);
    settingsObject->reload();
    // Settled before the copy record is made; the file of replaced versions is later placed in the
    // same folder as this one.
    if (options.originsFile.isEmpty())
        options.originsFile = QFileInfo(options.settingsFile).dir().filePath(
            QStringLiteral("NetworkSyncOrigins.json"));
    copies = std::make_unique<SyncCopyBook>(options.originsFile);
    // An answer counts as from a computer still running for as long as a peer is polled.
    identity = std::make_unique<SyncIdentity>(
        std::max(options.peerFreshMs, 4 * options.resyncAfterMs));
    SyncLocalIndex::Setup setup;
    setup.quietMs = options.quietMs;
    setup.unfinishedQuietMs = options.unfinishedQuietMs;
    setup.fullRehashAfterMs = options.fullRehashAfterMs;
    setup.beforeHash = options.beforeHash;
    index = std::make_unique<SyncLocalIndex>(projects, *copies, setup);
    replaced = std::make_unique<SyncReplacedStore>(
        projects,
        QFileInfo(options.originsFile).dir().filePath(QStringLiteral("NetworkSyncReplaced.json")),
        SyncReplacedStore::Limits{options.keepReplacedMs, options.maxReplacedBytes});
    room = std::make_unique<SyncDiskRoom>(options.keepFreeBytes, options.freeBytes);
    landing = std::make_unique<SyncLanding>(
        *copies, *replaced, *room, stopping,
        SyncLanding::Hooks{options.beforeReplace, options.afterJournal, options.wallClock});
    pass = std::make_unique<SyncPeerPass>(SyncPeerPass::Host{
        projects, *index, *landing, *copies, *settingsObject, options, stopping, *identity,
        [this](const QString& peer) { emit clientStateChanged(peer); },
        [this]() { renewId(); }});
    discoveryObject = new PeerDiscovery(settingsObject, options.probeIntervalMs, this);
    bodies = std::make_unique<RangeBodies>();

    if (options.startWorker)
        startWorker();
}

void NetworkSyncModel::startWorker()
{
    // A second call changes nothing, and no worker starts once stopping is set.
    if (worker || stopping)
        return;
    worker = std::make_unique<NBackgroundThread>(options.stepPeriodMs, false);
    // The direct connection runs syncStep in the thread that emits doWork; a queued one would move
    // the hashing and network work to the thread that owns this object.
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

// The destructor calls this too, so after an explicit call it runs twice and each step has to bear
// that.
void NetworkSyncModel::shutdown()
{
    stopDiscovery();
    // Set before the wait, so that a step under way sees it and ends early instead of visiting the
    // remaining peers.
    stopping = true;
    if (worker) {
        worker->stopWorking();
        worker->wait();
    }
    // After the wait no step can be changing the copies any more.
    saveCopies();
    // An id taken in the last moments is in the file before the engine goes.
    if (QThread::currentThread() == settingsObject->thread())
        settingsObject->storeIds();
}

bool NetworkSyncModel::isWorking() const
{
    return worker && worker->isWorking();
}

// The pointer leads into the project list itself and is null for an unknown name, which callers
// have to check.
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
    return index->entries(project);
}

SyncEntryList NetworkSyncModel::projectPage(const QString& project, const QString& after,
                                            int count, bool& more) const
{
    return index->page(project, after, count, more);
}

SyncStructure NetworkSyncModel::localFiles() const
{
    return index->files();
}

bool NetworkSyncModel::isBuilding() const
{
    return index->isBuilding();
}

bool NetworkSyncModel::isIndexReady() const
{
    return index->isReady();
}

qint64 NetworkSyncModel::lastRebuild() const
{
    return index->lastRebuild();
}

void NetworkSyncModel::requestRebuild()
{
    index->request();
}

QStringList NetworkSyncModel::copiesOfUnknownOrigin() const
{
    return index->copiesOfUnknownOrigin();
}

int NetworkSyncModel::replacedVersions() const
{
    return replaced->versions();
}

qint64 NetworkSyncModel::replacedBytes() const
{
    return replaced->bytes();
}

QList<SyncReplacedStore::Held> NetworkSyncModel::replacedHeld() const
{
    return replaced->held();
}

// Leaves the request for the next step, which does the deleting on its own thread. Calls made
// before that step are joined into one list. The optional tells a request with an empty list from
// no request at all.
void NetworkSyncModel::emptyReplaced(const QList<SyncReplacedStore::Held>& counted)
{
    QMutexLocker lock(&emptyingLock);
    if (!emptying)
        emptying.emplace();
    emptying->append(counted);
}

QList<NetworkSyncModel::ConflictCopy> NetworkSyncModel::conflictCopies() const
{
    return index->conflictCopies();
}

// Loads the record of copies once per engine. The flag is set before the read, so a failed read is
// not repeated by later calls: the stored error then keeps step and rebuildIndex from going on.
void NetworkSyncModel::prepare()
{
    if (prepared)
        return;
    prepared = true;
    // A copy whose landing a kill cut short is checked against what lies there, which
    // may mean hashing large files: on the worker, not on the thread that made the engine.
    const bool read = copies->load([this](const QString& project, const QString& path) {
        // A project that is no longer configured gives an empty hash, as there is no folder to
        // look in.
        const SyncProject* owner = findProject(project);
        return owner ? SyncFileIndex::fileHash(owner->folder + path, nullptr) : QString();
    });
    if (!read) {
        // Taken for empty, it would begin every lineage again, and the next correction of
        // a file would never reach its copies: nothing is synced until it can be read.
        tellSyncFailure(
            QCoreApplication::translate("NetworkSync",
                                        "Network sync cannot read its record of where the copies "
                                        "came from, and syncs nothing until it can: %1")
                .arg(copies->error()));
        QMutexLocker lock(&bookErrorLock);
        bookError = copies->error();
        return;
    }
    SyncLanding::removeParts(projects);
}

QString NetworkSyncModel::copyBookError() const
{
    QMutexLocker lock(&bookErrorLock);
    return bookError;
}

QString NetworkSyncModel::run() const
{
    return identity->run();
}

void NetworkSyncModel::renewId()
{
    // Read before the renewal, since the copies recorded under the old id have to be moved to the
    // new one.
    const QString old = settingsObject->own().id;
    copies->renewId(old, settingsObject->renewInstallationId());
    // Its own files are offered under the new id once the index is built again.
    index->request();
}

// The two locks are taken one after the other, never nested, and the signal goes out with neither
// held, so a directly connected slot may call client() without a deadlock.
void NetworkSyncModel::markSharedId(const QString& peer, SharedId sharedId)
{
    std::shared_ptr<SyncPeerRecord> record;
    {
        QMutexLocker lock(&clientLock);
        // The lookup inserts a null pointer for a peer not met before, which is filled at once,
        // still under the lock.
        auto& known = clients[peer];
        if (!known)
            known = std::make_shared<SyncPeerRecord>(peer);
        record = known;
    }
    {
        QMutexLocker lock(&record->lock);
        record->state.sharedId = sharedId;
    }
    emit clientStateChanged(peer);
}

void NetworkSyncModel::heardAsker(const QHostAddress& address, const QString& id,
                                  const QString& run, const QString& twinRun,
                                  const QString& twinId)
{
    const SyncComputer self = settingsObject->own();
    const qint64 now = Options::steadyNowMs();
    // An empty id or run proves nothing, and a run equal to this engine's own is no second
    // computer. Only a different, well-formed run under the same id counts as a clash.
    if (!id.isEmpty() && id == self.id && !run.isEmpty() && run != identity->run()
        && NetworkSyncSettings::isValidComputerName(run)) {
        // The asker goes by this computer's id; it takes a new one, unless both asked.
        identity->askedBy(run, now);
        for (const QString& peer : enabledPeersAt(address))
            markSharedId(peer, SharedId_PeerTakesNew);
    }
    // The id is not renewed here: identity keeps the report until step collects it with takeTold.
    if (!twinRun.isEmpty() && twinId == self.id) {
        // A third computer heard another run answer with this computer's id.
        identity->toldOfTwin(twinId, twinRun);
        for (const QString& peer : enabledPeersAt(address))
            markSharedId(peer, SharedId_ToldTookNew);
    }
}

// Does nothing unless the index reports that it is building, so it can be called in every step.
void NetworkSyncModel::rebuildIndex()
{
    prepare();
    if (!copyBookError().isEmpty() || !index->isBuilding())
        return;
    const qint64 now = options.wallNowMs();
    replaced->clean(now);
    // A build that did not complete gets no end time, saves nothing and sends no signal.
    if (!index->rebuild(settingsObject->own(), now, stopping))
        return;
    // The clock is read again because the build may have taken long since now was set.
    index->setRebuildEnd(options.wallNowMs());
    saveCopies();
    emit filesBuildingChanged(false);
}

// Without a successful load the copies in memory are not the whole record, and saving them would
// overwrite the file with less than it held.
void NetworkSyncModel::saveCopies()
{
    if (prepared && copyBookError().isEmpty())
        copies->saveWhenDue();
}

// Writes foundProject only on a hit; otherwise the caller's string keeps its value.
SyncEntryPtr NetworkSyncModel::findEntryByHash(const QString& hash, const QString& project,
                                               QString* foundProject) const
{
    const SyncLocalIndex::Located found = index->locate(hash, project);
    if (found.entry && foundProject)
        *foundProject = found.project;
    return found.entry;
}

// Tries the entry's own path, then the index by hash, then the companions of the project's
// records. An empty result means that none of them knew it.
QString NetworkSyncModel::entryRelativePath(const SyncEntryPtr& entry,
                                            const QString& project) const
{
    const SyncProject* owner = findProject(project);
    if (!entry || !owner)
        return QString();
    if (!entry->path.isEmpty())
        return entry->path;
    qCDebug(lcSync) << "Path empty";
    QString path;
    const SyncLocalIndex::Located found = index->locate(entry->hash, project);
    // The entry itself must match, not just its hash: two files with equal content share a hash,
    // and the path of the other one would be wrong.
    if (found.entry == entry) {
        path = found.path;
    } else {
        // An entry of a list the index no longer holds.
        const SyncEntryList records = projectEntries(project);
        for (const SyncEntryPtr& record : records) {
            if (record->children.contains(entry)) {
                path = owner->companionPath(record->path, entry->extension);
                break;
            }
        }
    }
    if (!path.isEmpty())
        qCDebug(lcSync) << "P" << path << owner->mainExtension << entry->extension;
    return path;
}

QString NetworkSyncModel::entryFullPath(const SyncEntryPtr& entry, const QString& project) const
{
    const QString relative = entryRelativePath(entry, project);
    const SyncProject* owner = findProject(project);
    // An unknown path stays empty, as joining it would return the project folder itself.
    return relative.isEmpty() || !owner ? QString() : owner->folder + relative;
}

// Returns a copy taken under the record's lock, or a default state for an unknown peer. The map's
// lock is released first, so a busy record does not block access to the others.
NetworkSyncModel::SyncClient NetworkSyncModel::client(const QString& name) const
{
    std::shared_ptr<SyncPeerRecord> record;
    {
        QMutexLocker lock(&clientLock);
        record = clients.value(name);
    }
    if (!record)
        return SyncClient();
    QMutexLocker lock(&record->lock);
    return record->state;
}

bool NetworkSyncModel::isPeerAllowed(const QHostAddress& address) const
{
    return settingsObject->isSyncEnabled() && !enabledPeersAt(address).isEmpty();
}

// Returns all enabled names found at the address, since several may share one. An address that
// cannot be turned into IPv4 matches nobody.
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

// Kept apart from step so that stepFinished follows each of its early returns too.
void NetworkSyncModel::syncStep()
{
    step();
    emit stepFinished();
}

void NetworkSyncModel::step()
{
    prepare();
    if (!copyBookError().isEmpty()) {
        emit filesBuildingChanged(isBuilding());
        return;
    }
    // A third computer told that another computer goes by this one's id.
    const QString told = identity->takeTold(Options::steadyNowMs());
    // The report may concern an id given up in the meantime; renewing again for it would be
    // needless.
    if (!told.isEmpty() && told == settingsObject->own().id)
        renewId();
    std::optional<QList<SyncReplacedStore::Held>> counted;
    {
        QMutexLocker lock(&emptyingLock);
        // The swap takes the request and leaves none behind, so the deleting below runs without
        // the lock and emptyReplaced need not wait for it.
        counted.swap(emptying);
    }
    if (counted) {
        replaced->empty(options.wallNowMs(), *counted);
        emit filesBuildingChanged(isBuilding());
    }
    // Whether it pulls or not, this computer offers what it records once it is
    // written; the index built last is offered while the next one is built.
    // Files settle by their modification times, on the wall clock; the index is built
    // again after a while by a clock that no one sets back.
    const qint64 settles = index->settlesAt();
    // With reindexAfterMs at 60000, an index 60000 ms old is kept and one 60001 ms old is built
    // again. A settling time of 0 sets no deadline.
    if (settingsObject->isSyncEnabled()
        && (Options::steadyNowMs() - index->lastRebuildSteady() > options.reindexAfterMs
            || (settles > 0 && options.wallNowMs() >= settles)))
        index->request();
    rebuildIndex();
    // Other computers stop here: they have refreshed what they offer but pull nothing themselves.
    if (stopping || !settingsObject->isSyncEnabled() || !settingsObject->isServerMode())
        return;

    const QMap<QString, QString> found = settingsObject->foundClients();
    QList<std::shared_ptr<SyncPeerRecord>> records;
    {
        // The records are gathered under the lock and visited without it, as a visit may wait on
        // the network. The shared pointers keep them alive meanwhile.
        QMutexLocker lock(&clientLock);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            auto& record = clients[it.key()];
            if (!record)
                record = std::make_shared<SyncPeerRecord>(it.key());
            records.append(record);
        }
    }

    const int port = settingsObject->peerPort();
    for (const std::shared_ptr<SyncPeerRecord>& record : std::as_const(records)) {
        if (stopping)
            break;
        const QString& name = record->state.name;
        if (!settingsObject->isClientEnabled(name))
            continue;
        // With peerFreshMs at 30000, a peer last heard 31 seconds ago is passed over in this
        // round.
        qint64 seenMs = 0;
        // Discovery stamps what it hears by the system's clock.
        if (!discoveryObject->lastSeenOf(name, &seenMs)
            || QDateTime::currentMSecsSinceEpoch() - seenMs > options.peerFreshMs)
            continue;
        const QString address = found.value(name);
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        SyncPeerConnection peer(address, options.peerPortOf ? options.peerPortOf(name) : port,
                                options.requestTimeoutMs, &stopping, bodies.get());
        // This computer itself, found at that place.
        if (!record->itselfAt.isEmpty() && record->itselfAt == peer.endpoint())
            continue;
        // A true result ends the round; the peers after this one wait for a later step.
        if (pass->step(peer, *record, Options::steadyNowMs()))
            break;
    }
    // Reached after a break as well, so copies recorded before it are still offered for saving.
    saveCopies();
}

// Fetches one file outside the regular round, through the same landing. It calls prepare itself
// because it may run before the first step has loaded the copies.
NetworkSyncModel::FetchOutcome NetworkSyncModel::downloadFile(SyncPeerConnection& peer,
                                                              const SyncProject& project,
                                                              const QString& computerName,
                                                              const SyncEntryPtr& entry,
                                                              const QString& relativePath,
                                                              ProblemReason* problem)
{
    prepare();
    std::shared_ptr<SyncPeerRecord> record;
    {
        QMutexLocker lock(&clientLock);
        record = clients.value(computerName);
    }
    // A peer without a record is described by its name alone, with an empty id.
    const SyncComputer from =
        record ? record->identity : SyncComputer{QString(), computerName};
    const SyncLanding::Result result =
        landing->bring(peer, project, from, settingsObject->own(), *entry, relativePath);
    // Left untouched when there was no problem, so the caller should set a starting value.
    if (problem && result.problem)
        *problem = *result.problem;
    if (result.outcome == FetchDone)
        emit clientStateChanged(computerName);
    return result.outcome;
}
