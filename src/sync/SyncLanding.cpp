#include "sync/SyncLanding.h"

#include "files/edf/EdfFileShape.h"
#include "sync/RangeLink.h"
#include "sync/SyncDiskRoom.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncLog.h"
#include "sync/SyncMd5.h"
#include "sync/SyncPaths.h"
#include "sync/SyncPeerConnection.h"
#include "sync/SyncReplacedStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// How often the room left on the disk is looked at as a file grows.
constexpr qint64 RoomCheckBytes = qint64(8) << 20;

// Writes ranges on one thread and hashes them on another, in the order they are put, so
// the fetching thread goes on reading answers and asking for more meanwhile, and a large
// file takes about the time of the slowest of the three, not of their sum. Small ranges
// (an older peer's) go on gathered in pieces of a megabyte, so that the stages wake once
// per piece, not per range.
class RangeSink
{
public:
    // A small file is written and hashed on the calling thread: threads would cost more.
    // `room` tells, now and then as the file grows, whether the disk still has room for
    // the rest of it (the bytes written so far). `pieces` lends the buffers ranges are
    // gathered in.
    RangeSink(QFile& target, SyncMd5& digest, bool ownThreads,
              std::function<bool(qint64 written)> roomLeft, RangeBodies& pieces)
        : file(target), md5(digest), room(std::move(roomLeft)), buffers(pieces)
    {
        if (!ownThreads)
            return;
        writer.thread = std::thread([this]() {
            run(writer, [this](const QByteArray& bytes) { return write(bytes); });
        });
        hasher.thread = std::thread([this]() {
            run(hasher, [this](const QByteArray& bytes) {
                md5.addData(bytes);
                return true;
            });
        });
    }
    ~RangeSink() { finish(); }

    // Waits while many bytes are queued; false once a write has failed.
    bool put(const QByteArray& bytes)
    {
        if (!writer.thread.joinable()) {
            failed = failed || !write(bytes);
            if (!failed)
                md5.addData(bytes);
            return !failed;
        }
        if (failed)
            return false;
        if (gathered.isEmpty() && bytes.size() >= GatherBytes)
            return queue(bytes);
        if (gathered.isEmpty()) {
            gathered = buffers.take(GatherBytes);
            gathered.resize(0);
        }
        gathered.append(bytes);
        return gathered.size() < GatherBytes || queueGathered();
    }

    // Waits for every range put; false when one was not written whole.
    bool finish()
    {
        if (!gathered.isEmpty())
            queueGathered();
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        more.notify_all();
        for (Stage* stage : {&writer, &hasher}) {
            if (stage->thread.joinable())
                stage->thread.join();
        }
        return !failed;
    }

    // The disk ran short of room while the file was written.
    bool ranOutOfRoom() const { return noRoom; }

private:
    // Bytes waiting for the slower stage: two of the largest ranges a peer sends keep it
    // at work while the next come; more would only take more buffers, each a fresh one.
    static constexpr qint64 MaxQueuedBytes = qint64(2) << 20;
    static constexpr qsizetype GatherBytes = qsizetype(1) << 20;

    bool queueGathered()
    {
        const QByteArray piece = std::exchange(gathered, {});
        buffers.kept(piece);
        return queue(piece);
    }

    bool queue(const QByteArray& bytes)
    {
        std::unique_lock lock(mutex);
        roomQueued.wait(lock, [this]() {
            return std::max(writer.bytes, hasher.bytes) < MaxQueuedBytes || failed;
        });
        if (failed)
            return false;
        // Both stages share the one copy of the bytes.
        for (Stage* stage : {&writer, &hasher}) {
            stage->queue.push_back(bytes);
            stage->bytes += bytes.size();
        }
        more.notify_all();
        return true;
    }

    // On the writer only.
    bool write(const QByteArray& bytes)
    {
        if (file.write(bytes) != bytes.size())
            return false;
        written += bytes.size();
        if (room && written - roomChecked >= RoomCheckBytes) {
            roomChecked = written;
            if (!room(written)) {
                noRoom = true;
                return false;
            }
        }
        return true;
    }

    struct Stage
    {
        std::deque<QByteArray> queue;
        qint64 bytes = 0;
        std::thread thread;
    };

    template <typename Take>
    void run(Stage& stage, Take take)
    {
        for (;;) {
            QByteArray bytes;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [&]() { return !stage.queue.empty() || closing; });
                if (stage.queue.empty())
                    return;
                bytes = std::move(stage.queue.front());
                stage.queue.pop_front();
            }
            const bool ok = failed || take(bytes);
            std::lock_guard lock(mutex);
            stage.bytes -= bytes.size();
            failed = failed || !ok;
            roomQueued.notify_one();
        }
    }

    QFile& file;
    SyncMd5& md5;
    const std::function<bool(qint64)> room;
    RangeBodies& buffers;
    QByteArray gathered;
    qint64 written = 0;
    qint64 roomChecked = 0;
    std::atomic<bool> noRoom = false;
    std::mutex mutex;
    std::condition_variable more;
    std::condition_variable roomQueued;
    Stage writer;
    Stage hasher;
    bool closing = false;
    std::atomic<bool> failed = false;
};

// Partial files of fetches, hidden beside their targets.
const QString PartPattern = QStringLiteral(".sync-*.part");
constexpr qint64 CopyBlock = qint64(1) << 20;

// A file replaces another in one step, so a reader sees the old or the new one.
bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(SyncPaths::systemPath(from), SyncPaths::systemPath(to), error);
    return !error;
}

// Whether the file that came is cut short where the one here is not: shorter than its
// header declares, or than the one here while not yet a finished record.
bool isCutAgainst(const QString& arrived, const QString& here)
{
    const EdfFileShape incoming = EdfFileShape::Of(arrived);
    const EdfFileShape lying = EdfFileShape::Of(here);
    if (!incoming.isWhole() && lying.isWhole())
        return true;
    if (incoming.fileBytes >= lying.fileBytes || !lying.begun)
        return false;
    return incoming.saysItIsCut() || incoming.unfinished || !incoming.begun;
}

bool isEdfOrBdf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("edf") || suffix == QLatin1String("bdf");
}

// A computer's name as a part of a file name on any platform.
QString fileNamePart(const QString& name)
{
    QString part = name;
    for (QChar& c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('*')
            || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<')
            || c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    }
    return part;
}
}

SyncLanding::SyncLanding(SyncCopyBook& copyBook, SyncReplacedStore& replaced,
                         const SyncDiskRoom& diskRoom, const std::atomic<bool>& stopFlag,
                         Hooks landingHooks)
    : book(copyBook), store(replaced), room(diskRoom), stopping(stopFlag),
      hooks(std::move(landingHooks)), pieces(std::make_unique<RangeBodies>())
{
}

SyncLanding::~SyncLanding() = default;

qint64 SyncLanding::wallNowMs() const
{
    return hooks.wallClock ? hooks.wallClock() : QDateTime::currentMSecsSinceEpoch();
}

void SyncLanding::useLocalContents(const QList<SyncProject>& projects, const SyncStructure& local)
{
    localContents.clear();
    for (const SyncProject& project : projects) {
        for (const SyncEntryPtr& record : local.value(project.name)) {
            localContents[record->hash].append(project.folder + record->path);
            for (const SyncEntryPtr& child : std::as_const(record->children)) {
                localContents[child->hash].append(
                    project.folder + SyncFileIndex::pathOf(project, *record, child.get()));
            }
        }
    }
}

SyncLanding::Result SyncLanding::bring(SyncPeerConnection& peer, const SyncProject& project,
                                       const SyncComputer& from, const SyncComputer& self,
                                       SyncFileEntry& file, const QString& relativePath,
                                       const std::function<void(qint64)>& progress,
                                       Group* group, const QString& besideOf)
{
    Result result;
    const auto refuse = [&result](Reason reason) {
        result.problem = reason;
        return result;
    };
    if (!SyncFileEntry::isValidHash(file.hash) || file.size < 0) {
        qCDebug(lcSync) << "Network sync: refused" << relativePath << "from" << from.name;
        return refuse(NetworkSyncModel::Problem_PathRefused);
    }
    if (!besideOf.isEmpty())
        return keepBeside(peer, project, self, file, besideOf, group, progress);
    Landing landing;
    landing.relative = SyncPaths::safeRelativePath(relativePath);
    const QString& relative = landing.relative;
    // The store of replaced versions is this computer's alone: its cleaning removes what
    // lies there.
    const bool intoStore = relative.startsWith(SyncProject::ReplacedFolderName + QLatin1Char('/'));
    if (relative.isEmpty() || intoStore) {
        qCDebug(lcSync) << "Network sync: refused" << relativePath << "from" << from.name;
        return refuse(NetworkSyncModel::Problem_PathRefused);
    }
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative.left(slash);
    landing.target = project.sharedFolder() + relative;
    const QString& target = landing.target;
    // Where the copy's record is kept: its path inside the project folder.
    landing.kept = SyncProject::SharedFolderName + QLatin1Char('/') + relative;
    const QString& kept = landing.kept;
    result.placedAt = relative;
    if (!SyncPaths::makeRealFolders(project.sharedFolder(), folder)) {
        qCWarning(lcSync) << "Failed to write" << target;
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }

    const QFileInfo existing(target);
    landing.record = book.record(project.name, kept);
    const std::optional<SyncCopyRecord>& record = landing.record;
    SyncCopyRecord& arriving = landing.arriving;
    arriving = SyncCopyRecord::Of(file.origin, file.hash, file.size, file.modifiedMs, file.version);
    if (!(file.writer == file.origin))
        arriving.writer = file.writer;
    arriving.writtenMs = file.writtenAt();
    arriving.earlier = file.earlier;
    // A peer that keeps lineages says which version of the file this is, however many
    // computers passed it on; one that keeps none is dealt with as before.
    const bool versioned = !file.version.isEmpty();
    const bool companion = group && group->companionOf;
    Move& move = landing.move;
    QString& current = landing.current;
    SyncVersion& here = landing.here;
    landing.hereWriter = self;
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isFile() || existing.isSymLink()) {
            qCDebug(lcSync) << "Network sync: not replacing" << target;
            return refuse(NetworkSyncModel::Problem_InTheWay);
        }
        // An earlier content of a file whose lineage here already holds a later change
        // needs no look at the copy: whatever became of it here, it stays.
        if (versioned && record && record->origin.isKnown() && !record->hash.isEmpty()
            && record->origin.isSame(file.origin) && record->hash != file.hash
            && file.version.compare(record->version) == SyncVersion::Before) {
            file.synced = true;
            return result;
        }
        current = SyncFileIndex::fileHash(target, nullptr, QCryptographicHash::Md5, &stopping);
        if (stopping) {
            result.outcome = NetworkSyncModel::FetchUnreachable;
            return result;
        }
        // The same content counts as synced; its record learns what is known now, but
        // only the computer the file came from names its origin.
        if (current == file.hash) {
            const bool fromItsOrigin = !record && file.origin.isSame(from);
            const bool asItsOrigin = record && record->origin.isSame(file.origin)
                                     && !(record->origin == file.origin
                                          && record->hash == file.hash
                                          && record->version == file.version);
            if (fromItsOrigin || asItsOrigin) {
                if (record && record->hash == file.hash) {
                    arriving.version = record->version.merged(file.version);
                    arriving.writtenMs = std::max(arriving.writtenMs, record->writtenAt());
                }
                book.set(project.name, kept, arriving);
            }
            file.synced = true;
            return result;
        }
        if (!record || !record->origin.isKnown())
            return refuse(NetworkSyncModel::Problem_UnknownHere);
        // A copy whose content as it came is not known (an earlier version of this program
        // kept none) is untouched when it holds one of the source's earlier contents.
        const bool untouched = record->hash.isEmpty() ? file.earlier.contains(current)
                                                      : current == record->counted();
        here = record->version;
        if (untouched) {
            landing.hereWriter = record->lastWriter();
            landing.hereWrittenMs = record->writtenAt();
        } else {
            here = here.bumped(self.key());
            landing.hereWrittenMs = std::max(existing.lastModified().toMSecsSinceEpoch(),
                                             record->writtenAt() + 1);
        }
        const QString keptWithRecord =
            companion && group->ownKept
                ? project.sharedFolder() + group->companionOf(group->keptPlace)
                : QString();
        if (!keptWithRecord.isEmpty() && record->origin.isSame(file.origin)
            && SyncFileIndex::fileHash(keptWithRecord, nullptr, QCryptographicHash::Md5)
                   == current) {
            // This computer's version of the record went beside it with its companions:
            // the peer's companions take their places.
            move = ReplaceKept;
        } else if (versioned) {
            // A version of the same file, from whichever computer passed it on.
            if (!record->origin.isSame(file.origin)) {
                qCDebug(lcSync) << "Network sync: not replacing" << target;
                return refuse(NetworkSyncModel::Problem_InTheWay);
            }
            const SyncVersion::Order order = file.version.compare(here);
            if (order == SyncVersion::Same && untouched && !record->hash.isEmpty()) {
                // Another content at the same count: its lineage was begun again at its
                // origin, and an untouched copy follows its source.
                move = Replace;
            } else if (order == SyncVersion::Same || order == SyncVersion::Before) {
                file.synced = true;
                // What this computer holds follows: told only when it was changed here.
                if (record->hash == file.hash && current != record->hash)
                    return refuse(NetworkSyncModel::Problem_ChangedHere);
                return result;
            } else if (order == SyncVersion::Concurrent
                       && keptAsConflict(project.name, kept, file)) {
                file.synced = true;
                return result;
            } else if (order == SyncVersion::After) {
                move = Replace;
            } else if (takesPlace({file.version, file.writtenAt(), file.lastWriter(), file.hash},
                                  {here, landing.hereWrittenMs, landing.hereWriter, current},
                                  record->origin)) {
                move = Conflict;
            } else {
                // The version here keeps the place, as on every other computer: the peer's
                // goes beside it.
                Result beside = keepBeside(peer, project, self, file, kept, group, progress);
                if (beside.problem == NetworkSyncModel::Problem_Conflict)
                    beside.takenBy = landing.hereWriter;
                return beside;
            }
        } else {
            // Another file is replaced only by the computer it came from, with a file of
            // its own: a peer cannot overwrite what came from elsewhere, nor pass on
            // another computer's new version without saying which it is.
            if (!record->origin.isSame(file.origin) || !file.origin.isSame(from)) {
                qCDebug(lcSync) << "Network sync: not replacing" << target;
                return refuse(NetworkSyncModel::Problem_InTheWay);
            }
            // Changed here since it came, while the source's is still as it came.
            if (record->hash == file.hash) {
                file.synced = true;
                return refuse(NetworkSyncModel::Problem_ChangedHere);
            }
            const bool asItCame = record->hash.isEmpty() ? untouched : current == record->hash;
            move = asItCame ? Replace : Conflict;
        }
        if (cutShort.contains(file.hash))
            return refuse(NetworkSyncModel::Problem_CutShort);
    }
    return land(peer, project, self, file, landing, group, progress);
}

SyncLanding::Result SyncLanding::keepBeside(SyncPeerConnection& peer, const SyncProject& project,
                                            const SyncComputer& self, SyncFileEntry& file,
                                            const QString& besideOf, Group* group,
                                            const std::function<void(qint64)>& progress)
{
    Result result;
    const auto refuse = [&result](Reason reason) {
        result.problem = reason;
        return result;
    };
    const QString of = SyncPaths::safeRelativePath(besideOf);
    if (!SyncProject::isShared(of)) {
        qCDebug(lcSync) << "Network sync: refused a version kept beside" << besideOf;
        return refuse(NetworkSyncModel::Problem_PathRefused);
    }
    const QString ofRelative = of.mid(SyncProject::SharedFolderName.size() + 1);
    const bool companion = group && group->companionOf;
    const SyncComputer writer = file.lastWriter();
    const QString writerName = writer.name.isEmpty() ? writer.id : writer.name;
    const std::optional<SyncCopyRecord> lying = book.record(project.name, of);
    result.keptBy = writer;
    result.takenBy = lying ? lying->lastWriter() : SyncComputer();
    const auto arrivingBeside = [&]() {
        SyncCopyRecord arriving =
            SyncCopyRecord::Of(file.origin, file.hash, file.size, file.modifiedMs, file.version);
        arriving.writer = writer;
        arriving.writtenMs = file.writtenAt();
        arriving.conflictOf = of;
        return arriving;
    };
    // The peer's version went beside the copy in this pass with a copy of this computer's
    // companion at its name, standing in until the peer's own came: the peer's takes it.
    const QString standIn = companion && group->peerKept
                                ? group->companionOf(group->keptPlace)
                                : QString();
    if (!standIn.isEmpty() && group->filled.removeAll(standIn) > 0) {
        Landing landing;
        landing.relative = standIn;
        landing.target = project.sharedFolder() + standIn;
        landing.kept = SyncProject::SharedFolderName + QLatin1Char('/') + standIn;
        landing.record = book.record(project.name, landing.kept);
        landing.current =
            SyncFileIndex::fileHash(landing.target, nullptr, QCryptographicHash::Md5, &stopping);
        if (landing.current == file.hash) {
            file.synced = true;
            result.placedAt = standIn;
            return result;
        }
        landing.move = landing.current.isEmpty() ? Fresh : ReplaceKept;
        landing.arriving = arrivingBeside();
        result = land(peer, project, self, file, landing, group, progress);
        if (result.outcome == NetworkSyncModel::FetchDone && !result.problem)
            result.placedAt = standIn;
        return result;
    }
    // Kept here already, or removed here by the user: nothing comes, unless the version
    // comes back whole.
    const std::optional<QString> held = heldBeside(project.name, of, file);
    const bool comesBack = held && group && group->whole
                           && !QFileInfo::exists(project.folder + *held);
    if (held && !comesBack) {
        file.synced = true;
        result.placedAt = held->mid(SyncProject::SharedFolderName.size() + 1);
        if (!companion && group) {
            group->keptPlace = result.placedAt;
            group->peerKept = true;
        }
        return result;
    }
    // A version kept beside that its user changed in turn follows the one it was made on:
    // it takes that one's place beside the copy, under its name, as a new version of any
    // copy does; one that a version kept here follows already is here.
    const QString peerName =
        !file.path.isEmpty()           ? file.path
        : companion && group->peerKept ? group->companionOf(group->keptPlace)
                                       : QString();
    bool givesWay = false;
    const std::optional<Landing> follows = keptVersionFollowed(
        project, self, of, peerName, file, group && group->whole, givesWay);
    if (follows && !follows->record) {
        file.synced = true;
        result.placedAt = follows->relative;
        if (!companion && group) {
            group->keptPlace = result.placedAt;
            group->peerKept = true;
        }
        return result;
    }
    if (follows) {
        Landing landing = *follows;
        result = land(peer, project, self, file, landing, group, progress);
        if (result.outcome == NetworkSyncModel::FetchDone && !result.problem && group) {
            if (!companion) {
                group->keptPlace = landing.relative;
                group->peerKept = true;
            }
            // A file of a version its user removed here came back, or one of its files was
            // changed elsewhere while its user removed another here: the version is one
            // record with its companions, and what was removed of it comes back with the
            // change, as a copy removed while edited does.
            if (follows->move == Fresh || follows->move == Replace)
                group->whole = true;
        }
        return result;
    }
    // The name every computer gives it: after the record's version kept beside, whose
    // companion it is, or else after its writer. One that gave way to a version of the same
    // name made apart is a version of its own, kept with a copy of its record. A name taken
    // by another version is numbered, a companion's with its record's.
    const bool withPeerRecord = companion && group->peerKept && !givesWay;
    QString recordKept;
    const auto keepRecord = [&]() {
        if (!companion || (withPeerRecord && recordKept == group->keptPlace))
            return;
        const QString recordHere = group->peerKept ? group->keptPlace : group->place;
        keepGroupBeside(project, self, recordHere, recordKept, group->companionOf(recordHere),
                        writer, file.writtenAt(), &group->filled);
    };
    // The peer's companions that follow go to its version kept beside, with this one.
    const auto joinRecord = [&]() {
        if (!group)
            return;
        group->keptPlace = companion ? recordKept : result.placedAt;
        group->peerKept = true;
    };
    Landing landing;
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? writerName : writerName + QLatin1Char(' ') + QString::number(n);
        if (companion)
            recordKept = n == 1 && withPeerRecord
                             ? group->keptPlace
                             : conflictPath(project, group->place, name, file.writtenAt());
        landing.relative = SyncPaths::safeRelativePath(
            companion ? group->companionOf(recordKept)
                      : conflictPath(project, ofRelative, name, file.writtenAt()));
        if (landing.relative.isEmpty() || n > 64)
            return refuse(NetworkSyncModel::Problem_InTheWay);
        landing.target = project.sharedFolder() + landing.relative;
        const QFileInfo existing(landing.target);
        if (!existing.exists() && !existing.isSymLink())
            break;
        if (!existing.isFile() || existing.isSymLink())
            continue;
        // The same version kept under that name by an earlier pass, or made by this
        // computer's own landing; the same content of another writer or time is another
        // version, as a record kept with its changed companion under a second name.
        const std::optional<SyncCopyRecord> there = book.record(
            project.name, SyncProject::SharedFolderName + QLatin1Char('/') + landing.relative);
        if ((!there
             || (there->lastWriter().isSame(writer) && there->writtenAt() == file.writtenAt()))
            && SyncFileIndex::fileHash(landing.target, nullptr, QCryptographicHash::Md5,
                                       &stopping)
                   == file.hash) {
            file.synced = true;
            result.placedAt = landing.relative;
            keepRecord();
            joinRecord();
            return result;
        }
        if (stopping) {
            result.outcome = NetworkSyncModel::FetchUnreachable;
            return result;
        }
    }
    keepRecord();
    landing.kept = SyncProject::SharedFolderName + QLatin1Char('/') + landing.relative;
    const qsizetype slash = landing.relative.lastIndexOf(QLatin1Char('/'));
    if (!SyncPaths::makeRealFolders(project.sharedFolder(),
                                    slash < 0 ? QString() : landing.relative.left(slash))) {
        qCWarning(lcSync) << "Failed to write" << landing.target;
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }
    landing.arriving = arrivingBeside();
    result = land(peer, project, self, file, landing, group, progress);
    if (result.outcome != NetworkSyncModel::FetchDone || result.problem)
        return result;
    result.placedAt = landing.relative;
    result.keptAs = landing.kept;
    result.keptBy = writer;
    result.takenBy = lying ? lying->lastWriter() : SyncComputer();
    result.problem = NetworkSyncModel::Problem_Conflict;
    joinRecord();
    return result;
}

SyncLanding::Result SyncLanding::land(SyncPeerConnection& peer, const SyncProject& project,
                                      const SyncComputer& self, SyncFileEntry& file,
                                      Landing& landing, Group* group,
                                      const std::function<void(qint64)>& progress)
{
    Result result;
    result.placedAt = landing.relative;
    const auto refuse = [&result](Reason reason) {
        result.problem = reason;
        return result;
    };
    const QString& relative = landing.relative;
    const QString& target = landing.target;
    const QString& kept = landing.kept;
    const std::optional<SyncCopyRecord>& record = landing.record;
    Move& move = landing.move;
    QString& current = landing.current;
    const bool companion = group && group->companionOf;
    const QString targetFolder = QFileInfo(target).absolutePath();
    const auto noRoom = [&]() {
        result.freeBytes = room.freeBytes(targetFolder);
        result.keptFreeBytes = room.keepFree();
        qCDebug(lcSync) << "Network sync: no room for" << target << file.size << "bytes beside the"
                        << room.keepFree() << "kept free;" << result.freeBytes << "free";
        return refuse(NetworkSyncModel::Problem_NoRoom);
    };
    // Versions replaced long ago give way before a new file is refused.
    if (!store.makeRoom(targetFolder, file.size, wallNowMs(), room))
        return noRoom();

    // The content goes to a file of its own and takes the target's name only once its
    // hash is right.
    QFile part(targetFolder + QStringLiteral("/.sync-")
               + QString::number(QRandomGenerator::global()->generate64(), 16)
               + QStringLiteral(".part"));
    if (!part.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        qCWarning(lcSync) << "Failed to write" << target << part.errorString();
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }
    auto dropPart = qScopeGuard([&part]() { part.remove(); });
    Reason problem = NetworkSyncModel::Problem_NotSent;
    result.outcome = receive(peer, file, part, progress, problem);
    if (result.outcome != NetworkSyncModel::FetchDone)
        return result;
    if (problem == NetworkSyncModel::Problem_NoRoom)
        return noRoom();
    if (problem != NetworkSyncModel::Problem_NotSent)
        return refuse(problem);
    // Buffered bytes written at close would renew the modification time.
    if (!part.flush()) {
        qCWarning(lcSync) << "Failed to write" << target << part.errorString();
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }
    // A crash or a full disk at the source leaves a record shorter than its header says,
    // or not even a whole header; the whole one here stays, whether or not the header
    // check of this program takes it.
    if (move != Fresh && isEdfOrBdf(relative) && isCutAgainst(part.fileName(), target)) {
        qCDebug(lcSync) << "Network sync: not replacing the whole" << target << "by a cut one";
        cutShort.insert(file.hash);
        return refuse(NetworkSyncModel::Problem_CutShort);
    }
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(file.modifiedMs),
                     QFileDevice::FileModificationTime);
    // Most platforms keep the birth time to themselves.
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(file.createdMs), QFileDevice::FileBirthTime);
    part.close();

    // The copy may have been changed while the new version came: the choice made before
    // is made again, so that a change made here meanwhile is kept as a conflict. It is made
    // nowhere else, so its version exists only beside the copy and no other computer
    // decides otherwise.
    if (move != Fresh) {
        if (hooks.beforeReplace)
            hooks.beforeReplace(target);
        const QString lying = SyncFileIndex::fileHash(target, nullptr, QCryptographicHash::Md5);
        if (lying != current) {
            qCDebug(lcSync) << "Network sync:" << target << "changed while its new version came";
            if (!QFileInfo::exists(target))
                return refuse(NetworkSyncModel::Problem_InTheWay);
            current = lying;
            landing.here = (record ? record->version : landing.here).bumped(self.key());
            landing.hereWriter = self;
            landing.hereWrittenMs =
                std::max(QFileInfo(target).lastModified().toMSecsSinceEpoch(),
                         (record ? record->writtenAt() : 0) + 1);
            move = Conflict;
        }
    }

    // A version kept beside the copy is named after the computer whose change it holds,
    // and when it made it; a companion's, after its record's. Of a version kept beside that
    // was changed apart, the other goes beside the same copy, never beside the version kept:
    // a name holds one mark however often versions part.
    const QString beside = keptFrom(project.name, kept);
    const QString besideRelative = beside.mid(SyncProject::SharedFolderName.size() + 1);
    QString conflict;
    const auto keepAsConflict = [&](const QString& content, const SyncComputer& writer,
                                    qint64 writtenMs, const SyncVersion& version,
                                    const std::function<bool(const QString&)>& put) {
        // A name taken by another version (of the same writer in the same second) is
        // numbered, a companion's with its record's, so that the version stays whole.
        const QString writerName = writer.name.isEmpty() ? writer.id : writer.name;
        QString recordKept;
        QString path;
        for (int n = 1; n == 1 || QFileInfo::exists(project.sharedFolder() + path); ++n) {
            const QString name =
                n == 1 ? writerName : writerName + QLatin1Char(' ') + QString::number(n);
            recordKept = companion ? conflictPath(project, group->place, name, writtenMs)
                                   : QString();
            path = companion ? group->companionOf(recordKept)
                             : conflictPath(project, besideRelative, name, writtenMs);
        }
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (!SyncPaths::makeRealFolders(project.sharedFolder(),
                                        slash < 0 ? QString() : path.left(slash))
            || !put(project.sharedFolder() + path))
            return false;
        // A version of the copy's file, offered on as one kept beside it.
        SyncCopyRecord mine = SyncCopyRecord::Of(record ? record->origin : self, content,
                                                 QFileInfo(project.sharedFolder() + path).size(),
                                                 QFileInfo(project.sharedFolder() + path)
                                                     .lastModified()
                                                     .toMSecsSinceEpoch(),
                                                 version);
        mine.conflictOf = beside;
        mine.writer = writer;
        mine.writtenMs = writtenMs;
        book.set(project.name, SyncProject::SharedFolderName + QLatin1Char('/') + path, mine);
        conflict = path;
        result.keptBy = writer;
        // The version beside is a whole record: its companions, or its record, with it.
        if (companion) {
            const QString recordHere = beside == kept ? group->place : group->keptPlace;
            keepGroupBeside(project, self, recordHere, recordKept,
                            group->companionOf(recordHere), writer, writtenMs);
        } else if (group) {
            keepGroupBeside(project, self, relative, path, relative, writer, writtenMs);
        }
        return true;
    };
    // This computer's version is beside the copy already, brought by another computer
    // (a companion's with its record's): the new one takes the place. One the user removed
    // from beside it goes aside.
    if (move == Conflict) {
        if (const std::optional<QString> held = keptAlready(project, beside, landing)) {
            const std::optional<SyncCopyRecord> heldRecord = book.record(project.name, *held);
            move = heldRecord && heldRecord->dismissed ? Replace : ReplaceKept;
            if (group && !companion && move == ReplaceKept && beside == kept) {
                group->keptPlace = held->mid(SyncProject::SharedFolderName.size() + 1);
                group->ownKept = true;
            }
        }
    }
    // What the new version replaces is kept before anything is replaced: a record and its
    // companions replaced with it, as one version in one folder of the store.
    const QString aside =
        move == Replace
            ? keepAside(project, relative, current, group ? &group->storeFolder : nullptr)
            : QString();
    if (move == Replace && aside.isEmpty()) {
        qCWarning(lcSync) << "Network sync: cannot keep aside" << target;
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }
    if (move == Conflict
        && !keepAsConflict(current, landing.hereWriter, landing.hereWrittenMs, landing.here,
                           [&target](const QString& at) { return QFile::rename(target, at); })) {
        qCWarning(lcSync) << "Network sync: cannot keep" << target << "beside its new version";
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }
    if (move == Conflict && group && !companion && beside == kept) {
        group->keptPlace = conflict;
        group->ownKept = true;
    }
    if (!book.landing(project.name, kept, landing.arriving)) {
        if (move == Conflict)
            QFile::rename(project.sharedFolder() + conflict, target);
        return refuse(NetworkSyncModel::Problem_NotWritten);
    }
    if (hooks.afterJournal)
        hooks.afterJournal(target);
    // A new file refuses to replace one that appeared meanwhile. A replaced copy is
    // swapped out where the system can, so that the very file replaced can be checked.
    const bool replacing = move == Replace || move == ReplaceKept;
    const bool swapped = replacing && SyncPaths::exchange(part.fileName(), target);
    const bool placed = swapped
                        || (replacing ? replaceFile(part.fileName(), target)
                                      : QFile::rename(part.fileName(), target));
    if (!placed) {
        qCDebug(lcSync) << "Network sync: not replacing" << target;
        if (record)
            book.set(project.name, kept, *record);
        else
            book.forget(project.name, kept);
        return refuse(NetworkSyncModel::Problem_InTheWay);
    }
    dropPart.dismiss();
    localContents[file.hash].append(target);
    file.synced = true;
    qCDebug(lcSync) << "Finished file" << file.path << target;
    // The file swapped out, or else the version kept aside, which shares the replaced
    // copy's content: a change written into the copy in the moment it was replaced is
    // there, and is kept beside the copy as well.
    const QString replaced = swapped ? part.fileName() : aside;
    const QString replacedHash =
        replaced.isEmpty() ? current
                           : SyncFileIndex::fileHash(replaced, nullptr, QCryptographicHash::Md5);
    // A change that could not be kept beside the copy stays where it lies.
    bool leftThere = false;
    if (replacing && !replacedHash.isEmpty() && replacedHash != current) {
        const SyncVersion changed = (record ? record->version : SyncVersion()).bumped(self.key());
        const qint64 changedMs = std::max(QFileInfo(replaced).lastModified().toMSecsSinceEpoch(),
                                          (record ? record->writtenAt() : 0) + 1);
        if (keepAsConflict(replacedHash, self, changedMs, changed, [&](const QString& at) {
                return swapped ? QFile::rename(replaced, at) : QFile::copy(replaced, at);
            })) {
            move = Conflict;
        } else {
            tellSyncFailure(QCoreApplication::translate(
                                "NetworkSync", "Network sync could not keep a change made to %1 "
                                               "while it was replaced: it lies only in %2")
                                .arg(target, replaced));
            leftThere = true;
        }
    }
    // The copy swapped out goes; a part an earlier run left went at the start.
    if (swapped && !leftThere && QFileInfo::exists(replaced))
        QFile::remove(replaced);
    if (move == Conflict) {
        result.keptAs = SyncProject::SharedFolderName + QLatin1Char('/') + conflict;
        result.problem = NetworkSyncModel::Problem_Conflict;
        result.takenBy = file.lastWriter();
    }
    return result;
}

void SyncLanding::keepGroupBeside(const SyncProject& project, const SyncComputer& self,
                                  const QString& recordPlace, const QString& keptPlace,
                                  const QString& except,
                                  const SyncComputer& writer, qint64 writtenMs,
                                  QStringList* companionsKept)
{
    const QString shared = SyncProject::SharedFolderName + QLatin1Char('/');
    const auto keepOne = [&](const QString& from, const QString& to) {
        if (from == except || to.isEmpty() || QFileInfo::exists(project.sharedFolder() + to))
            return;
        if (!keepAlso(project, self, from, to, shared + from, writer, writtenMs))
            tellSyncFailure(QCoreApplication::translate(
                                "NetworkSync", "Network sync cannot keep %1 beside its record's "
                                               "version as %2")
                                .arg(project.sharedFolder() + from, to));
        else if (companionsKept && from != recordPlace)
            companionsKept->append(to);
    };
    // The companions the record names, asked of it where it lies now.
    const QString named = QFileInfo::exists(project.sharedFolder() + recordPlace)
                              ? recordPlace
                              : keptPlace;
    keepOne(recordPlace, keptPlace);
    for (const SyncFileIndex::Companion& beside :
         SyncFileIndex::companionsOf(project, project.sharedFolder() + named)) {
        const QString from = beside.pathFor(project, recordPlace);
        if (QFileInfo(project.sharedFolder() + from).isFile())
            keepOne(from, beside.pathFor(project, keptPlace));
    }
}

bool SyncLanding::keepAlso(const SyncProject& project, const SyncComputer& self,
                           const QString& from, const QString& to,
                           const QString& of, const SyncComputer& writer, qint64 writtenMs)
{
    const QString source = project.sharedFolder() + from;
    const std::optional<SyncCopyRecord> known = book.record(project.name, of);
    const QString content = SyncFileIndex::fileHash(source, nullptr, QCryptographicHash::Md5);
    if (!known || !known->origin.isKnown() || content.isEmpty())
        return false;
    const qsizetype slash = to.lastIndexOf(QLatin1Char('/'));
    // A copy, not a second name: the two may be changed apart from now on. It takes room on
    // the disk like any copy, so it leaves the room kept for recordings.
    if (!SyncPaths::makeRealFolders(project.sharedFolder(), slash < 0 ? QString() : to.left(slash)))
        return false;
    if (!room.fits(QFileInfo(project.sharedFolder() + to).absolutePath(), QFileInfo(source).size())) {
        qCDebug(lcSync) << "Network sync: no room to keep" << source << "beside as" << to;
        return false;
    }
    if (!QFile::copy(source, project.sharedFolder() + to))
        return false;
    const QFileInfo info(project.sharedFolder() + to);
    // A change made to it here and not counted yet is counted as the index will count it,
    // so that the copy is the very version lying at its place.
    const SyncVersion version =
        content == known->counted() ? known->version : known->version.bumped(self.key());
    SyncCopyRecord beside = SyncCopyRecord::Of(known->origin, content, info.size(),
                                               info.lastModified().toMSecsSinceEpoch(),
                                               version);
    beside.conflictOf = keptFrom(project.name, of);
    beside.writer = writer;
    beside.writtenMs = writtenMs;
    book.set(project.name, SyncProject::SharedFolderName + QLatin1Char('/') + to, beside);
    localContents[content].append(project.sharedFolder() + to);
    return true;
}

QString SyncLanding::keptFrom(const QString& project, const QString& path) const
{
    const std::optional<SyncCopyRecord> record = book.record(project, path);
    return record && !record->conflictOf.isEmpty() ? record->conflictOf : path;
}

bool SyncLanding::takesPlace(const Candidate& a, const Candidate& b, const SyncComputer& origin)
{
    // More of the origin's own changes: the source's correction is never set aside for a
    // change made on its older version. Its changes may be counted under its name alone.
    const auto ofOrigin = [&origin](const SyncVersion& version) {
        return std::max(version.counts.value(origin.id), version.counts.value(origin.name));
    };
    const qint64 aOrigin = ofOrigin(a.version);
    const qint64 bOrigin = ofOrigin(b.version);
    if (aOrigin != bOrigin)
        return aOrigin > bOrigin;
    // Then the later change by its writer's clock, which a change never precedes the
    // change it was made on by, so a later version always wins over an earlier one.
    if (a.writtenMs != b.writtenMs)
        return a.writtenMs > b.writtenMs;
    if (a.writer.key() != b.writer.key())
        return a.writer.key() > b.writer.key();
    return a.hash > b.hash;
}

SyncLanding::Outcome SyncLanding::receive(SyncPeerConnection& peer, SyncFileEntry& file,
                                          QFile& part, const std::function<void(qint64)>& progress,
                                          Reason& problem)
{
    // Whether the disk still has room for the rest of the file, the room kept free beside.
    const QString folder = QFileInfo(part.fileName()).absolutePath();
    const auto roomLeft = [this, &folder, &file](qint64 written) {
        return room.fits(folder, file.size - written);
    };
    // Content held here under another name is copied, not fetched.
    const QStringList sources = localContents.value(file.hash);
    for (const QString& source : sources) {
        const CopyOutcome copied = copyHere(source, file, part, progress, roomLeft);
        if (copied == Copied)
            return NetworkSyncModel::FetchDone;
        if (copied == CopyOutOfRoom) {
            problem = NetworkSyncModel::Problem_NoRoom;
            return NetworkSyncModel::FetchDone;
        }
    }
    if (stopping)
        return NetworkSyncModel::FetchUnreachable;

    SyncMd5 md5;
    qint64 taken = 0;
    SyncPeerConnection::RangesOutcome fetched = SyncPeerConnection::RangesDone;
    bool writeFailed = false;
    bool outOfRoom = false;
    {
        // Several ranges in flight keep the peer busy while this thread decodes, hashes
        // and writes the ones that came.
        RangeSink sink(part, md5, file.size > 4 * NetworkSyncModel::ChunkSize, roomLeft,
                       *pieces);
        fetched = peer.fetchRanges(file.hash, file.size, NetworkSyncModel::ChunkSize,
                                   NetworkSyncModel::RangesInFlight,
                                   [&sink, &taken, &progress](const QByteArray& bytes) {
                                       taken += bytes.size();
                                       if (progress)
                                           progress(taken);
                                       return sink.put(bytes);
                                   });
        writeFailed = !sink.finish();
        outOfRoom = sink.ranOutOfRoom();
    }
    if (fetched == SyncPeerConnection::RangesUnreachable)
        return NetworkSyncModel::FetchUnreachable;
    if (outOfRoom) {
        problem = NetworkSyncModel::Problem_NoRoom;
        return NetworkSyncModel::FetchDone;
    }
    if (fetched == SyncPeerConnection::RangesFailed)
        return NetworkSyncModel::FetchFailed;
    if (writeFailed || fetched != SyncPeerConnection::RangesDone) {
        qCWarning(lcSync) << "Failed to write" << part.fileName() << part.errorString();
        problem = NetworkSyncModel::Problem_NotWritten;
    } else if (md5.hex() != file.hash) {
        qCDebug(lcSync) << "Network sync: content of" << file.path << "does not match its hash";
        problem = NetworkSyncModel::Problem_WrongContent;
    }
    return NetworkSyncModel::FetchDone;
}

SyncLanding::CopyOutcome SyncLanding::copyHere(const QString& source, const SyncFileEntry& file,
                                               QFile& part,
                                               const std::function<void(qint64)>& progress,
                                               const std::function<bool(qint64)>& roomLeft)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly) || from.size() != file.size)
        return CopyFailed;
    SyncMd5 md5;
    QByteArray block(CopyBlock, Qt::Uninitialized);
    qint64 copied = 0;
    qint64 roomChecked = -RoomCheckBytes;
    CopyOutcome outcome = CopyFailed;
    for (;;) {
        if (stopping)
            break;
        if (copied - roomChecked >= RoomCheckBytes) {
            roomChecked = copied;
            if (!roomLeft(copied)) {
                outcome = CopyOutOfRoom;
                break;
            }
        }
        const qint64 read = from.read(block.data(), CopyBlock);
        if (read <= 0) {
            if (read == 0 && copied == file.size && md5.hex() == file.hash)
                return Copied;
            break;
        }
        if (part.write(block.constData(), read) != read)
            break;
        md5.addData(QByteArrayView(block.constData(), read));
        copied += read;
        if (progress)
            progress(copied);
    }
    // Changed since it was indexed: the peer sends it.
    part.resize(0);
    part.seek(0);
    return outcome;
}

QString SyncLanding::keepAside(const SyncProject& project, const QString& relativePath,
                               const QString& hash, QString* folder)
{
    const QString aside = store.keep(project, relativePath, wallNowMs(), folder);
    // A swap at the source finds the content it needs here.
    if (!aside.isEmpty() && !hash.isEmpty())
        localContents[hash].append(aside);
    return aside;
}

void SyncLanding::removeParts(const QList<SyncProject>& projects)
{
    for (const SyncProject& project : projects) {
        QDirIterator it(project.sharedFolder(), {PartPattern},
                        QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString part = it.next();
            if (!QFile::remove(part))
                tellSyncFailure(
                    QCoreApplication::translate("NetworkSync", "Network sync cannot remove %1")
                        .arg(part));
        }
    }
}

void SyncLanding::cleanReplaced(const QList<SyncProject>& projects, qint64 keepMs, qint64 nowMs)
{
    SyncReplacedStore store(projects, QString(),
                            {keepMs, std::numeric_limits<qint64>::max()});
    store.clean(nowMs);
}

QString SyncLanding::conflictPath(const SyncProject& project, const QString& relativePath,
                                  const QString& computer, qint64 whenMs)
{
    const QString mark = QStringLiteral(" (changed on ") + fileNamePart(computer)
                         + QLatin1Char(' ')
                         + QDateTime::fromMSecsSinceEpoch(whenMs, Qt::UTC)
                               .toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"))
                         + QLatin1Char(')');
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = relativePath.left(slash + 1);
    const QString name = relativePath.mid(slash + 1);
    // A record known by its file name is known by its folder too: the folder's name is
    // marked, so the version kept beside is a record of the project, with its companions.
    if (project.mainIsFileName && slash > 0 && project.isRecordPath(relativePath)
        && name.compare(project.mainExtension, Qt::CaseInsensitive) == 0)
        return relativePath.left(slash) + mark + QLatin1Char('/') + name;
    if (project.mainIsFileName && slash > 0) {
        const QString record = folder + project.mainExtension;
        for (const QString& extension : project.companionExtensions) {
            if (project.companionPath(record, extension) == relativePath)
                return relativePath.left(slash) + mark + QLatin1Char('/') + name;
        }
    }
    // The longest extension of the project that the name ends in, else its suffix.
    QStringList extensions = project.companionExtensions;
    extensions.append(project.mainExtension);
    std::sort(extensions.begin(), extensions.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString extension;
    for (const QString& candidate : std::as_const(extensions)) {
        if (!candidate.isEmpty() && name.size() > candidate.size()
            && name.endsWith(candidate, Qt::CaseInsensitive)) {
            extension = name.right(candidate.size());
            break;
        }
    }
    if (extension.isEmpty() && !QFileInfo(name).suffix().isEmpty())
        extension = QLatin1Char('.') + QFileInfo(name).suffix();
    const QString stem = name.left(name.size() - extension.size());
    return folder + stem + mark + extension;
}

bool SyncLanding::keptAsConflict(const QString& project, const QString& kept,
                                 const SyncFileEntry& file) const
{
    const QStringList copies = book.conflictsOf(project, kept, true);
    return std::any_of(copies.cbegin(), copies.cend(), [&](const QString& path) {
        const std::optional<SyncCopyRecord> record = book.record(project, path);
        if (!record)
            return false;
        const SyncVersion::Order order = record->version.compare(file.version);
        return order == SyncVersion::Same || order == SyncVersion::After;
    });
}

std::optional<SyncLanding::Landing> SyncLanding::keptVersionFollowed(const SyncProject& project,
                                                                     const SyncComputer& self,
                                                                     const QString& of,
                                                                     const QString& name,
                                                                     const SyncFileEntry& file,
                                                                     bool restore,
                                                                     bool& givesWay)
{
    givesWay = false;
    if (file.version.isEmpty() || name.isEmpty())
        return std::nullopt;
    // The same version kept beside goes by the same name on every computer: one of another
    // name is another version, whatever its lineage.
    const QString named = SyncProject::originPath(name);
    for (const QString& path : book.conflictsOf(project.name, of, true)) {
        if (SyncProject::originPath(path) != named)
            continue;
        const std::optional<SyncCopyRecord> record = book.record(project.name, path);
        if (!record || record->version.isEmpty() || !record->origin.isKnown()
            || !record->origin.isSame(file.origin))
            continue;
        const SyncVersion::Order order = file.version.compare(record->version);
        Landing landing;
        landing.kept = path;
        landing.relative = path.mid(SyncProject::SharedFolderName.size() + 1);
        landing.target = project.sharedFolder() + landing.relative;
        // Removed here by its user while changed elsewhere: the change comes back under the
        // name it has everywhere, as a copy removed while edited does, and so does the rest
        // of a version that comes back whole.
        const bool removed = record->dismissed && !QFileInfo::exists(landing.target);
        const bool comesBack = removed && (order == SyncVersion::After || restore);
        // The version kept here is this one, or follows it already: by its lineage, not by
        // its content as it came, which a change made here to the version kept (coming back
        // from a computer that took it) no longer holds.
        if ((order == SyncVersion::Same || order == SyncVersion::Before) && !comesBack)
            return landing;
        if (!removed)
            landing.current = SyncFileIndex::fileHash(landing.target, nullptr,
                                                      QCryptographicHash::Md5, &stopping);
        if (landing.current.isEmpty() && !comesBack)
            return std::nullopt;
        landing.record = record;
        landing.here = record->version;
        landing.hereWriter = record->lastWriter();
        landing.hereWrittenMs = record->writtenAt();
        // Changed here and not yet counted: counted as the index will count it.
        const bool changedHere = !removed && landing.current != record->counted();
        if (changedHere) {
            landing.here = landing.here.bumped(self.key());
            landing.hereWriter = self;
            const QFileInfo lying(landing.target);
            landing.hereWrittenMs = std::max(lying.lastModified().toMSecsSinceEpoch(),
                                             record->writtenAt() + 1);
        }
        landing.arriving = SyncCopyRecord::Of(file.origin, file.hash, file.size, file.modifiedMs,
                                              file.version);
        landing.arriving.writer = file.lastWriter();
        landing.arriving.writtenMs = file.writtenAt();
        landing.arriving.earlier = file.earlier;
        landing.arriving.conflictOf = of;
        if (removed) {
            landing.move = Fresh;
        } else if (order == SyncVersion::After && !changedHere) {
            landing.move = Replace;
        } else if (takesPlace({file.version, file.writtenAt(), file.lastWriter(), file.hash},
                              {landing.here, landing.hereWrittenMs, landing.hereWriter,
                               landing.current},
                              record->origin)) {
            // Changed on two computers apart: the version that takes a copy's place on every
            // computer takes this name, and the other is kept beside the same copy under its
            // writer's name, as two versions of the copy itself are.
            landing.move = Conflict;
        } else {
            givesWay = true;
            return std::nullopt;
        }
        return landing;
    }
    return std::nullopt;
}

std::optional<QString> SyncLanding::heldBeside(const QString& project, const QString& kept,
                                               const SyncFileEntry& version) const
{
    for (const QString& path : book.conflictsOf(project, kept, true)) {
        const std::optional<SyncCopyRecord> record = book.record(project, path);
        // Of versions kept beside with one content (a record kept with a companion that
        // changed, under several names), the one of that writer and time.
        if (record && record->hash == version.hash
            && record->lastWriter().isSame(version.lastWriter())
            && record->writtenAt() == version.writtenAt())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> SyncLanding::keptAlready(const SyncProject& project,
                                                const QString& beside,
                                                const Landing& landing) const
{
    for (const QString& path : book.conflictsOf(project.name, beside, true)) {
        if (path == landing.kept)
            continue;
        // The same version by its lineage, its content as counted here: a version kept
        // beside that was changed here since it came is another version now, and the same
        // content lying at the place on a later lineage is a version of its own.
        const std::optional<SyncCopyRecord> record = book.record(project.name, path);
        if (!record || !(record->version == landing.here) || record->counted() != landing.current)
            continue;
        // Its content as it lies, where a change to it is not counted yet.
        if (record->dismissed
            || SyncFileIndex::fileHash(project.folder + path, nullptr, QCryptographicHash::Md5)
                   == landing.current)
            return path;
    }
    return std::nullopt;
}

QString SyncLanding::placeOf(const SyncProject& project, const SyncComputer& origin,
                             const QString& peerPath) const
{
    const QString offered = SyncProject::SharedFolderName + QLatin1Char('/') + peerPath;
    const QStringList copies = book.copiesOf(project.name, SyncProject::originPath(peerPath));
    QString place;
    for (const QString& path : copies) {
        const std::optional<SyncCopyRecord> record = book.record(project.name, path);
        if (!record || !record->origin.isKnown() || !record->origin.isSame(origin))
            continue;
        if (path == offered)
            return peerPath;
        // The copy nearest its origin, where an earlier version of this program may have
        // kept two.
        const int depth = SyncProject::sharedDepth(path);
        const int placeDepth = SyncProject::sharedDepth(place);
        if (place.isEmpty() || depth < placeDepth || (depth == placeDepth && path < place))
            place = path;
    }
    // The copy its user removed here still has its place where versions of it are kept
    // beside that place: the file comes back there, beside them, whichever computer passes
    // it on, not one "Shared" deeper as a second copy with a second set of versions beside.
    const QString originPath = SyncProject::originPath(peerPath);
    const int offeredDepth = SyncProject::sharedDepth(offered);
    QString nested = originPath;
    for (int depth = 1; place.isEmpty() && depth <= offeredDepth; ++depth) {
        nested = SyncProject::SharedFolderName + QLatin1Char('/') + nested;
        for (const QString& keptPath : book.conflictsOf(project.name, nested, true)) {
            const std::optional<SyncCopyRecord> record = book.record(project.name, keptPath);
            if (record && record->origin.isKnown() && record->origin.isSame(origin)) {
                place = nested;
                break;
            }
        }
    }
    return place.isEmpty() ? peerPath : place.mid(SyncProject::SharedFolderName.size() + 1);
}
