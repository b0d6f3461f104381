#include "sync/SyncPeerPass.h"

#include "files/edf/EdfAnnotationFile.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/SyncCopyBook.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncIdentity.h"
#include "sync/SyncLanding.h"
#include "sync/SyncLocalIndex.h"
#include "sync/SyncLog.h"
#include "sync/SyncPaths.h"
#include "sync/SyncPeerConnection.h"
#include "sync/SyncPeerRecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QMutexLocker>

namespace {
// How often a transfer under way is told to the page.
constexpr qint64 ProgressTellMs = 200;

qint64 steadyNowMs()
{
    return NetworkSyncModel::Options::steadyNowMs();
}

bool isValidComputer(const SyncComputer& computer)
{
    return (computer.name.isEmpty() || NetworkSyncSettings::isValidComputerName(computer.name))
           && (computer.id.isEmpty() || NetworkSyncSettings::isValidComputerName(computer.id));
}

QString nameOf(const SyncComputer& computer)
{
    return computer.name.isEmpty() ? computer.id : computer.name;
}

// What a text holds on the heap: its characters, Qt's header and the allocator's share.
qint64 textBytes(const QString& text)
{
    return text.isEmpty() ? 0 : 2 * qint64(text.capacity()) + 48;
}

// What an entry of a peer's list holds in memory, its companions included, as near as
// counting its parts tells.
qint64 heldBytes(const SyncFileEntry& entry)
{
    // The entry and its shared pointer's count are made as one.
    qint64 bytes = qint64(sizeof(SyncFileEntry)) + 64;
    for (const QString* text : {&entry.path, &entry.extension, &entry.hash, &entry.origin.id,
                                &entry.origin.name, &entry.writer.id, &entry.writer.name})
        bytes += textBytes(*text);
    for (const QString& hash : entry.earlier)
        bytes += qint64(sizeof(QString)) + textBytes(hash);
    // A node of the version's map per computer counted.
    for (auto it = entry.version.counts.cbegin(); it != entry.version.counts.cend(); ++it)
        bytes += 64 + textBytes(it.key());
    for (const SyncEntryPtr& child : entry.children)
        bytes += qint64(sizeof(SyncEntryPtr)) + heldBytes(*child);
    return bytes;
}
}

SyncPeerPass::SyncPeerPass(Host passHost) : host(std::move(passHost)) {}

SyncComputer SyncPeerPass::originOf(const QString& path, const SyncComputer& named,
                                    const SyncComputer& peer)
{
    if (!SyncProject::isShared(path))
        return peer;
    if (!named.isKnown() || !isValidComputer(named) || named.isSame(peer))
        return SyncComputer();
    return named;
}

void SyncPeerPass::current(SyncFileEntry& file, const QString& path,
                           const SyncComputer& peer) const
{
    file.origin = originOf(path, host.book.current(file.origin), peer);
    file.version = host.book.current(file.version, file.origin);
    file.writer = isValidComputer(file.writer) ? host.book.current(file.writer) : SyncComputer();
}

const SyncProject* SyncPeerPass::findProject(const QString& name) const
{
    for (const SyncProject& project : host.projects) {
        if (project.name == name)
            return &project;
    }
    return nullptr;
}

bool SyncPeerPass::step(SyncPeerConnection& peer, SyncPeerRecord& record, qint64 now)
{
    switch (record.state.state) {
    case NetworkSyncModel::Client_UnknownState:
        // A pass that failed for a list waits as one that ended does.
        if (record.listFaultSteadyMs >= 0
            && now - record.listFaultSteadyMs <= host.options.resyncAfterMs)
            break;
        askProjects(peer, record, now);
        break;
    case NetworkSyncModel::Client_AskedForProjects:
        askLists(peer, record, now);
        break;
    case NetworkSyncModel::Client_AskedForStructure:
        // One peer pulled to the end per step; the others wait for the next.
        return fetchFiles(peer, record);
    case NetworkSyncModel::Client_FetchingFiles:
        break;
    case NetworkSyncModel::Client_Synced:
        if (record.syncedSteadyMs >= 0 && now - record.syncedSteadyMs > host.options.resyncAfterMs) {
            qCDebug(lcSync) << "Resync!";
            setState(record, NetworkSyncModel::Client_UnknownState, false);
        }
        break;
    }
    return false;
}

void SyncPeerPass::setState(SyncPeerRecord& record, NetworkSyncModel::ClientSyncState state,
                            bool notify)
{
    {
        QMutexLocker lock(&record.lock);
        record.state.state = state;
    }
    if (notify)
        host.changed(record.state.name);
}

void SyncPeerPass::askProjects(SyncPeerConnection& peer, SyncPeerRecord& record, qint64 now)
{
    const SyncComputer self = host.settings.own();
    // Who asks, so that a peer knows this computer from another that goes by its id; and
    // what a third computer tells.
    const SyncPeerConnection::Reply reply = peer.projects({
        {QStringLiteral("id"), self.id},
        {QStringLiteral("run"), host.identity.run()},
        {QStringLiteral("twin"), record.tellTwinRun},
        {QStringLiteral("twinid"), record.tellTwinId},
    });
    const QJsonValue list = reply.object.value(QStringLiteral("projects"));
    if (!reply.ok() || !list.isArray())
        return;
    record.tellTwinRun.clear();
    record.tellTwinId.clear();
    QStringList names;
    const QJsonArray array = list.toArray();
    for (const QJsonValue& value : array) {
        if (names.size() >= NetworkSyncModel::MaxPeerProjects)
            break;
        names.append(value.isString() ? value.toString() : QString());
    }
    // Who it is; a peer of an older version tells nothing, and goes by the name found.
    SyncComputer identity{reply.object.value(QStringLiteral("id")).toString(),
                          reply.object.value(QStringLiteral("name")).toString()};
    if (!isValidComputer(identity))
        identity = SyncComputer();
    if (identity.name.isEmpty())
        identity.name = record.state.name;
    if (!tellsApart(peer, record, reply.object, identity, now))
        return;
    // Copies learn a computer's id and name as it goes now: once, not at every pass.
    if (!(record.identity == identity))
        host.book.knowComputer(identity);
    record.identity = identity;
    record.awaited = names;
    record.awaitedSinceMs = steadyNowMs();
    {
        QMutexLocker lock(&record.lock);
        record.state.projects = names;
    }
    setState(record, NetworkSyncModel::Client_AskedForProjects, true);
}

bool SyncPeerPass::setSharedId(SyncPeerRecord& record, NetworkSyncModel::SharedId sharedId,
                               const QString& twinOf)
{
    {
        QMutexLocker lock(&record.lock);
        if (record.state.sharedId == sharedId && record.state.twinOf == twinOf)
            return false;
        record.state.sharedId = sharedId;
        record.state.twinOf = twinOf;
    }
    host.changed(record.state.name);
    return true;
}

bool SyncPeerPass::tellsApart(SyncPeerConnection& peer, SyncPeerRecord& record,
                              const QJsonObject& answer, const SyncComputer& identity,
                              qint64 now)
{
    const SyncComputer self = host.settings.own();
    QString run = answer.value(QStringLiteral("run")).toString();
    if (!NetworkSyncSettings::isValidComputerName(run))
        run.clear();
    if (!identity.id.isEmpty() && identity.id == self.id) {
        if (!run.isEmpty() && run == host.identity.run()) {
            // This computer itself, found at that place: it is not asked again there.
            record.itselfAt = peer.endpoint();
            setSharedId(record, NetworkSyncModel::SharedId_Itself);
            return false;
        }
        // Another installation goes by this computer's id: nothing is taken from it while
        // it does. The one that asks takes a new id, unless both asked each other.
        // A peer of an older version tells no run: it is known by where it answers.
        const QString other = run.isEmpty() ? peer.endpoint() : run;
        const bool renew = host.identity.renewsAgainst(other, now);
        if (renew) {
            host.identity.renewedFor(other);
            host.renewId();
        }
        // Told once, not at every pass until the other takes a new id.
        if (setSharedId(record, renew ? NetworkSyncModel::SharedId_TookNew
                                      : NetworkSyncModel::SharedId_PeerTakesNew))
            tellSyncFailure(QCoreApplication::translate(
                                "NetworkSync", "Network sync: %1 goes by this computer's id")
                                .arg(identity.name));
        return false;
    }
    if (!identity.id.isEmpty() && !run.isEmpty()) {
        const SyncIdentity::Twin twin =
            host.identity.heard(identity.id, run, record.state.name, peer.endpoint(), now);
        if (!twin.peer.isEmpty()) {
            // Two computers answer with one id: whose files are whose is not known here
            // until one of them takes a new id, which the one from which no file was taken
            // is told to do.
            if (twin.tellThis) {
                record.tellTwinRun = twin.run;
                record.tellTwinId = identity.id;
            }
            if (setSharedId(record, NetworkSyncModel::SharedId_Twins, twin.peer))
                tellSyncFailure(QCoreApplication::translate("NetworkSync",
                                                            "Network sync: %1 and %2 go by one "
                                                            "installation id")
                                    .arg(record.state.name, twin.peer));
            return false;
        }
    }
    // A computer that took a new id tells the ones it went by: the copies of its files
    // follow it, unless files were taken under that id from another computer.
    const QJsonArray was = answer.value(QStringLiteral("was")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(was.size(), SyncFileEntry::MaxEarlier); ++i) {
        const QString oldId = was.at(i).toString();
        if (identity.id.isEmpty() || !NetworkSyncSettings::isValidComputerName(oldId)
            || oldId == identity.id || oldId == self.id)
            continue;
        const bool ours = host.identity.tookFrom(oldId) == run
                          || (host.identity.tookFrom(oldId).isEmpty()
                              && !host.identity.othersGoBy(oldId, run, now));
        if (ours)
            host.book.followRenewal(oldId, identity);
        host.identity.renewed(oldId, run);
    }
    host.identity.tookFrom(identity.id, run);
    {
        QMutexLocker lock(&record.lock);
        const NetworkSyncModel::SharedId told = record.state.sharedId;
        if (told == NetworkSyncModel::SharedId_Twins || told == NetworkSyncModel::SharedId_Itself) {
            record.state.sharedId = NetworkSyncModel::SharedId_None;
            record.state.twinOf.clear();
        }
    }
    record.itselfAt.clear();
    return true;
}

void SyncPeerPass::askLists(SyncPeerConnection& peer, SyncPeerRecord& record, qint64 now)
{
    const SyncComputer self = host.settings.own();
    SyncStructure structure = record.state.structure;
    QStringList building;
    // What the peer's lists took of this pass so far.
    qint64 listBytes = 0;
    for (const QString& project : std::as_const(record.awaited)) {
        if (host.stopping)
            return;
        SyncEntryList list;
        // Each page becomes entries as it comes: only the entries stay. What every entry
        // read takes in memory is told, kept or not.
        const auto takePage = [&](const QJsonArray& files) {
            qint64 held = 0;
            for (const QJsonValue& value : files) {
                const QJsonObject object = value.toObject();
                if (object.isEmpty())
                    continue;
                SyncEntryPtr entry = SyncFileEntry::fromJson(object.toVariantMap(), false);
                if (!entry)
                    continue;
                held += qint64(sizeof(SyncEntryPtr)) + heldBytes(*entry);
                // This computer's own files never come back to it, whatever became of them
                // here.
                current(*entry, entry->path, record.identity);
                if (entry->origin.isSame(self))
                    continue;
                for (qsizetype i = entry->children.size() - 1; i >= 0; --i) {
                    SyncFileEntry& child = *entry->children.at(i);
                    current(child, child.path.isEmpty() ? entry->path : child.path,
                            record.identity);
                    if (child.origin.isSame(self))
                        entry->children.removeAt(i);
                }
                list.append(entry);
            }
            return held;
        };
        const ListOutcome outcome = askList(peer, project, self.id, listBytes, takePage);
        // Its index is being built: the list it gave last stands, and it is asked again.
        if (outcome == ListOutcome::NotReady) {
            building.append(project);
            continue;
        }
        // No list came (out of reach, refused, cut off or too slow): that is no empty
        // project. Nothing is compared or taken as synced; the lists are asked again at
        // the next step.
        if (outcome == ListOutcome::NoList) {
            // The page shows the peer as building meanwhile: whoever reads the console
            // learns that it gives no list, once, not at every step.
            if (!record.noListTold)
                tellSyncFailure(QCoreApplication::translate(
                                    "NetworkSync", "Network sync: %2 gives no file list of %1; "
                                                   "none of its files are taken until it does")
                                    .arg(project, record.state.name));
            record.noListTold = true;
            host.changed(record.state.name);
            return;
        }
        // A list that cannot be taken is the peer's doing, and would be again at once.
        if (outcome == ListOutcome::TooLong || outcome == ListOutcome::Stuck) {
            failLists(record, project,
                      outcome == ListOutcome::TooLong ? NetworkSyncModel::ListFault_TooLong
                                                      : NetworkSyncModel::ListFault_Stuck,
                      now);
            return;
        }
        structure.insert(project, list);
    }
    record.awaited = building;
    const bool waiting = !building.isEmpty()
                         && now - record.awaitedSinceMs < host.options.peerBuildingWaitMs;
    SyncFileIndex::compareStructures(host.projects, structure, host.index.files());
    {
        QMutexLocker lock(&record.lock);
        record.state.structure = structure;
        record.state.peerBuilding = !building.isEmpty();
        record.state.listFault = NetworkSyncModel::ListFault_None;
        record.state.listFaultProject.clear();
    }
    record.listFaultSteadyMs = -1;
    record.noListTold = false;
    if (waiting) {
        host.changed(record.state.name);
        return;
    }
    // Waited long enough: what the lists that came name is brought meanwhile; the projects
    // still being built stay awaited, and the pass ends only once they are listed too.
    setState(record, NetworkSyncModel::Client_AskedForStructure, true);
}

void SyncPeerPass::failLists(SyncPeerRecord& record, const QString& project,
                             NetworkSyncModel::ListFault fault, qint64 now)
{
    bool told = false;
    {
        QMutexLocker lock(&record.lock);
        told = record.state.listFault == fault && record.state.listFaultProject == project;
        record.state.listFault = fault;
        record.state.listFaultProject = project;
    }
    // Told once, not at every pass while the peer's list stays as it is: the page shows it
    // meanwhile, and a peer that never mends it would fill the console and its log.
    if (!told)
        tellSyncFailure(fault == NetworkSyncModel::ListFault_TooLong
                            ? QCoreApplication::translate(
                                  "NetworkSync", "Network sync: the file list of %1 from %2 is "
                                                 "longer than a pass takes")
                                  .arg(project, record.state.name)
                            : QCoreApplication::translate(
                                  "NetworkSync", "Network sync: the file list of %1 from %2 does "
                                                 "not go on from one page to the next")
                                  .arg(project, record.state.name));
    record.listFaultSteadyMs = now;
    record.awaited.clear();
    setState(record, NetworkSyncModel::Client_UnknownState, true);
}

SyncPeerPass::ListOutcome SyncPeerPass::askList(SyncPeerConnection& peer, const QString& project,
                                                const QString& selfId, qint64& listBytes,
                                                const std::function<qint64(const QJsonArray&)>& take)
{
    const int pageRecords = std::max(host.options.listPageRecords, 1);
    // Where the page before ended, as the peer gave it and as the path it stands for.
    QString after;
    QString afterPath;
    // Pages that hold few records or none take next to no memory, but each holds the pass,
    // and every other peer's with it: no more pages than a list of the most records a list
    // may hold takes.
    const qint64 maxPages = SyncPeerConnection::MaxListRecords / pageRecords + 1;
    qint64 pages = 0;
    for (bool first = true; !host.stopping; first = false) {
        if (++pages > maxPages)
            return ListOutcome::TooLong;
        const SyncPeerConnection::Reply reply = peer.files(project, selfId, pageRecords, after);
        if (first && reply.object.contains(QStringLiteral("notready")))
            return ListOutcome::NotReady;
        const QJsonValue list = reply.object.value(QStringLiteral("files"));
        if (!reply.ok() || !list.isArray())
            return ListOutcome::NoList;
        const QJsonArray entries = list.toArray();
        const QJsonValue next = reply.object.value(QStringLiteral("next"));
        // An older peer gives the whole list at once, and no place to go on from.
        const bool last = next.isUndefined();
        if (!last && (!next.isString() || entries.size() > pageRecords))
            return ListOutcome::NoList;
        // Each page goes on from where the one before ended and ends further on, with its
        // records between: a list the peer gives again, in part or whole, would be asked
        // for ever.
        QString nextPath;
        if (!last && (!SyncLocalIndex::pathOfCursor(next.toString(), nextPath)
                      || nextPath <= afterPath))
            return ListOutcome::Stuck;
        for (const QJsonValue& entry : entries) {
            const QJsonValue path = entry.toObject().value(QStringLiteral("p"));
            if (!path.isString())
                continue;
            const QString text = path.toString();
            if ((!first && text <= afterPath) || (!last && text > nextPath))
                return ListOutcome::Stuck;
        }
        // Counted as each page comes, at least its text, so that a list however long, and
        // whatever of it is kept, takes no more than a pass holds.
        listBytes += std::max(reply.bytes, take(entries));
        if (listBytes > host.options.maxListBytes)
            return ListOutcome::TooLong;
        if (last)
            return ListOutcome::Listed;
        after = next.toString();
        afterPath = nextPath;
    }
    return ListOutcome::NoList;
}

bool SyncPeerPass::fetchFiles(SyncPeerConnection& peer, SyncPeerRecord& record)
{
    record.passProblems.clear();
    // Files pulled from another peer since the lists came may answer for some.
    const SyncStructure local = host.index.files();
    SyncFileIndex::compareStructures(host.projects, record.state.structure, local);
    learnRecords(record);
    host.landing.useLocalContents(host.projects, local);
    int files = 0;
    qint64 bytes = 0;
    for (const SyncEntryList& list : std::as_const(record.state.structure)) {
        for (const SyncEntryPtr& entry : list) {
            files += entry->unsyncedCount();
            bytes += entry->unsyncedSize();
        }
    }
    tellTransfer(record, [files, bytes](NetworkSyncModel::SyncTransfer& transfer) {
        // A peer that stopped in the middle is told so until it sends again.
        if (!transfer.stalled)
            transfer = NetworkSyncModel::SyncTransfer();
        transfer.files = files;
        transfer.bytes = bytes;
        transfer.filesDone = 0;
        transfer.bytesDone = 0;
    }, true);
    for (const QString& projectName : std::as_const(record.state.projects)) {
        const SyncProject* project = findProject(projectName);
        const auto list = record.state.structure.constFind(projectName);
        if (!project || list == record.state.structure.cend())
            continue;
        for (const SyncEntryPtr& entry : list.value()) {
            const int unsynced = entry->unsyncedCount();
            if (unsynced == 0)
                continue;
            setState(record, NetworkSyncModel::Client_FetchingFiles, false);
            qCDebug(lcSync) << "THERE ARE" << unsynced;
            if (host.stopping
                || fetchEntry(peer, *project, record, entry)
                       == NetworkSyncModel::FetchUnreachable) {
                // The rest waits for a later step, from where this one stopped.
                tellProblems(record);
                setState(record, NetworkSyncModel::Client_AskedForStructure, false);
                host.changed(record.state.name);
                return false;
            }
        }
    }

    tellProblems(record);
    if (!record.awaited.isEmpty()) {
        // A peer still building some lists gave nothing to compare those projects by: the
        // pass is not over, and the page goes on showing it as building.
        qCDebug(lcSync) << "Network sync: still waiting for the lists of" << record.awaited
                        << "from" << record.state.name;
        record.awaitedSinceMs = steadyNowMs();
        {
            QMutexLocker lock(&record.lock);
            record.state.transfer = NetworkSyncModel::SyncTransfer();
        }
        setState(record, NetworkSyncModel::Client_AskedForProjects, true);
        host.index.request();
        return true;
    }
    setState(record, NetworkSyncModel::Client_Synced, false);
    qCDebug(lcSync) << "All synced";
    {
        QMutexLocker lock(&record.lock);
        record.state.lastSyncedMs = host.options.wallNowMs();
        record.state.transfer = NetworkSyncModel::SyncTransfer();
    }
    record.syncedSteadyMs = steadyNowMs();
    host.changed(record.state.name);
    host.index.request();
    return true;
}

NetworkSyncModel::FetchOutcome SyncPeerPass::fetchEntry(SyncPeerConnection& peer,
                                                        const SyncProject& project,
                                                        SyncPeerRecord& record,
                                                        const SyncEntryPtr& entry)
{
    const QString& computerName = record.state.name;
    // Companions are named after the record, so a record that is no record of
    // this project takes them along when it is refused.
    const QString recordPath = SyncPaths::safeRelativePath(entry->path);
    if (recordPath.isEmpty() || !project.isRecordPath(recordPath)) {
        qCDebug(lcSync) << "Network sync: refused record" << entry->path << "from" << computerName;
        addProblem(record, {project.name, entry->path, NetworkSyncModel::Problem_PathRefused, {}});
        return NetworkSyncModel::FetchDone;
    }
    if (!entry->origin.isKnown()) {
        addProblem(record,
                   {project.name, entry->path, NetworkSyncModel::Problem_OriginUnknown, {}});
        return NetworkSyncModel::FetchDone;
    }
    // A version the peer keeps beside one of its copies lands beside this computer's
    // place of that copy, under the name every computer gives it.
    const QString keptFrom = SyncPaths::safeRelativePath(entry->keptFrom);
    const bool keptCopy = !entry->keptFrom.isEmpty();
    if (keptCopy && (keptFrom.isEmpty() || !project.isRecordPath(keptFrom))) {
        addProblem(record, {project.name, entry->path, NetworkSyncModel::Problem_PathRefused, {}});
        return NetworkSyncModel::FetchDone;
    }
    const SyncComputer self = host.settings.own();
    // A version of a file this computer keeps already comes to that place, whichever
    // computer passed it on; its companions lie beside it.
    const QString place =
        host.landing.placeOf(project, entry->origin, keptCopy ? keptFrom : recordPath);
    const QString shared = SyncProject::SharedFolderName + QLatin1Char('/');
    SyncLanding::Group group;
    group.place = place;
    // Each file's last word, told once the tries are over.
    QMap<QString, NetworkSyncModel::SyncProblem> problems;
    const auto fetch = [&](const SyncEntryPtr& file, const QString& target,
                           const QString& besideOf) {
        const qint64 bytesBefore = record.state.transfer.bytesDone;
        tellTransfer(record, [&](NetworkSyncModel::SyncTransfer& transfer) {
            // What came before the peer stopped is told until it sends again.
            if (!transfer.stalled || transfer.path != target)
                transfer.done = 0;
            transfer.project = project.name;
            transfer.path = target;
            transfer.size = file->size;
        }, true);
        const SyncLanding::Result result = host.landing.bring(
            peer, project, record.identity, self, *file, target,
            [&](qint64 done) {
                tellTransfer(record, [&](NetworkSyncModel::SyncTransfer& transfer) {
                    transfer.done = done;
                    transfer.bytesDone = bytesBefore + done;
                    transfer.stalled = false;
                }, false);
            },
            &group, besideOf);
        tellTransfer(record, [&](NetworkSyncModel::SyncTransfer& transfer) {
            if (result.outcome == NetworkSyncModel::FetchUnreachable) {
                transfer.stalled = true;
                return;
            }
            transfer.path.clear();
            if (result.outcome == NetworkSyncModel::FetchDone) {
                ++transfer.filesDone;
                transfer.bytesDone = bytesBefore + file->size;
            }
        }, true);
        if (result.outcome == NetworkSyncModel::FetchDone && result.problem)
            problems.insert(target, {project.name, target, *result.problem, result.keptAs,
                                     nameOf(result.keptBy), nameOf(result.takenBy),
                                     result.freeBytes, result.keptFreeBytes});
        else if (result.outcome == NetworkSyncModel::FetchFailed)
            problems.insert(target, {project.name, target, NetworkSyncModel::Problem_NotSent, {}});
        else
            problems.remove(target);
        return result.outcome;
    };
    const auto tell = [&]() {
        for (const NetworkSyncModel::SyncProblem& problem : std::as_const(problems))
            addProblem(record, problem);
    };
    for (int attempt = 0; attempt < host.options.triesPerEntry; ++attempt) {
        group.companionOf = nullptr;
        const bool wholeBefore = group.whole;
        // A version kept beside is brought whatever this computer holds at the place: the
        // landing knows whether it is here already.
        if (!entry->synced || keptCopy) {
            const NetworkSyncModel::FetchOutcome outcome =
                fetch(entry, place, keptCopy ? shared + place : QString());
            if (outcome == NetworkSyncModel::FetchUnreachable)
                return outcome;
            if (outcome == NetworkSyncModel::FetchFailed) {
                qCDebug(lcSync) << "FAILED TO SYNC FILE" << entry->path;
                continue;
            }
        }
        bool failed = false;
        for (const SyncEntryPtr& child : std::as_const(entry->children)) {
            // How the companion's name follows the record's; a companion extension this
            // computer knows, or an ending a recording's annotation file may have.
            SyncFileIndex::Companion kind;
            if (child->path.isEmpty()) {
                if (project.companionExtensions.contains(child->extension))
                    kind.extension = child->extension;
            } else if (project.mainIsFileName) {
                const QString childPath = SyncPaths::safeRelativePath(child->path);
                for (const QString& extension : project.companionExtensions) {
                    if (!childPath.isEmpty()
                        && project.companionPath(recordPath, extension) == childPath)
                        kind.extension = extension;
                }
            } else {
                const QString stem = SyncFileIndex::recordStem(recordPath);
                const QString childPath = SyncPaths::safeRelativePath(child->path);
                if (childPath.startsWith(stem)
                    && EdfAnnotationFile::IsCompanionSuffix(childPath.mid(stem.size())))
                    kind.ending = childPath.mid(stem.size());
            }
            const QString target = kind.extension.isEmpty() && kind.ending.isEmpty()
                                       ? QString()
                                       : kind.pathFor(project, place);
            if (target.isEmpty()) {
                qCDebug(lcSync) << "Network sync: refused companion" << child->extension
                                << child->path << "from" << computerName;
                const QString named = recordPath + QLatin1Char(' ')
                                      + (child->path.isEmpty() ? child->extension : child->path);
                problems.insert(named, {project.name, named,
                                        NetworkSyncModel::Problem_PathRefused, {}});
                continue;
            }
            // Beside the record's version kept beside, the companions of the peer's
            // version go too, whatever this computer holds at their places; without it
            // they have no place.
            const bool beside = keptCopy || group.peerKept;
            if (keptCopy && !group.peerKept)
                break;
            if (child->synced && !beside) {
                qCDebug(lcSync) << "SUB Synced" << child->hash << child->extension << entry->path;
                continue;
            }
            if (!child->origin.isKnown()) {
                problems.insert(target, {project.name, target,
                                         NetworkSyncModel::Problem_OriginUnknown, {}});
                continue;
            }
            group.companionOf = [project, kind](const QString& recordAt) {
                return kind.pathFor(project, recordAt);
            };
            qCDebug(lcSync) << "SUB sync" << target;
            const NetworkSyncModel::FetchOutcome outcome =
                fetch(child, target, beside ? shared + target : QString());
            if (outcome == NetworkSyncModel::FetchUnreachable)
                return outcome;
            if (outcome == NetworkSyncModel::FetchFailed) {
                qCDebug(lcSync) << "FAILED TO SYNC SUB FILE" << entry->path << target;
                failed = true;
            }
        }
        // A file of a version its user removed here came back after files of it that
        // stayed away: the round goes once more, and they come back with it.
        if (group.whole && !wholeBefore) {
            --attempt;
            continue;
        }
        if (!failed) {
            tell();
            return NetworkSyncModel::FetchDone;
        }
    }
    tell();
    return NetworkSyncModel::FetchFailed;
}

void SyncPeerPass::addProblem(SyncPeerRecord& record, const NetworkSyncModel::SyncProblem& problem)
{
    if (problem.reason == NetworkSyncModel::Problem_Conflict) {
        // Told for the rest of the run: the user has to know where the version went.
        QMutexLocker lock(&record.lock);
        QList<NetworkSyncModel::SyncProblem>& conflicts = record.state.conflicts;
        if (conflicts.size() == NetworkSyncModel::MaxProblems)
            conflicts.removeFirst();
        conflicts.append(problem);
        return;
    }
    if (record.passProblems.size() < NetworkSyncModel::MaxProblems)
        record.passProblems.append(problem);
}

void SyncPeerPass::tellProblems(SyncPeerRecord& record)
{
    QMutexLocker lock(&record.lock);
    record.state.problems = record.passProblems;
}

void SyncPeerPass::tellTransfer(SyncPeerRecord& record,
                                const std::function<void(NetworkSyncModel::SyncTransfer&)>& change,
                                bool now)
{
    {
        QMutexLocker lock(&record.lock);
        change(record.state.transfer);
    }
    const qint64 at = steadyNowMs();
    if (!now && at - record.toldProgressMs < ProgressTellMs)
        return;
    record.toldProgressMs = at;
    host.changed(record.state.name);
}

void SyncPeerPass::learnRecords(const SyncPeerRecord& record)
{
    const SyncStructure local = host.index.files();
    for (auto list = record.state.structure.cbegin(); list != record.state.structure.cend();
         ++list) {
        const SyncProject* project = findProject(list.key());
        if (!project)
            continue;
        // Copies here whose record lacks their origin or content, by path.
        QHash<QString, QString> unknown;
        for (const SyncEntryPtr& entry : local.value(list.key())) {
            const auto note = [&](const SyncFileEntry& file) {
                const QString path = SyncFileIndex::pathOf(*project, *entry, &file);
                if (!SyncProject::isShared(path))
                    return;
                const std::optional<SyncCopyRecord> known = host.book.record(project->name, path);
                if (!known || !known->origin.isKnown() || known->hash.isEmpty())
                    unknown.insert(path, file.hash);
            };
            note(*entry);
            for (const SyncEntryPtr& child : std::as_const(entry->children))
                note(*child);
        }
        if (unknown.isEmpty())
            continue;
        for (const SyncEntryPtr& entry : list.value()) {
            const auto learn = [&](const SyncFileEntry& file) {
                const QString path =
                    SyncPaths::safeRelativePath(SyncFileIndex::pathOf(*project, *entry, &file));
                if (path.isEmpty() || !file.origin.isSame(record.identity))
                    return;
                const QString here = SyncProject::SharedFolderName + QLatin1Char('/') + path;
                if (unknown.value(here) != file.hash)
                    return;
                const std::optional<SyncCopyRecord> known = host.book.record(project->name, here);
                if (!known || !known->origin.isKnown() || known->origin.isSame(file.origin)) {
                    host.book.set(project->name, here,
                                  SyncCopyRecord::Of(file.origin, file.hash, file.size,
                                                     file.modifiedMs, file.version));
                }
            };
            learn(*entry);
            for (const SyncEntryPtr& child : std::as_const(entry->children))
                learn(*child);
        }
    }
}
