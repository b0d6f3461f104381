#pragma once

#include "sync/NetworkSyncModel.h"
#include "sync/SyncComputer.h"
#include "sync/SyncCopyBook.h"
#include "sync/SyncFileEntry.h"
#include "sync/SyncProject.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class RangeBodies;
class SyncDiskRoom;
class SyncPeerConnection;
class SyncReplacedStore;

// Brings one of a peer's files to its place below a project's "Shared" folder, the
// last stage of a pass: decides by the copy there and its record whether the file may
// come, takes its content from a file held here or else from the peer, checks it, and
// lets it take its place in one step with its record in the copy book. What it replaces
// is never lost: a version as it came is kept aside for a while, and of two versions
// made apart (neither holding the other's change) one takes the place and the other is
// kept beside it, under a name that says whose change it holds and when it was made.
// Which one takes the place is decided alike on every computer, whatever order they come
// in: the one holding more of its origin's own changes (a correction made at the source
// is never set aside for a change made on its older version), then the later change by
// its writer's clock, then the writer's id. A version kept beside travels to other
// computers as such, and one changed in turn replaces the one it follows under its name;
// one changed on two computers apart parts by the same rule as the copy's own versions,
// the other kept beside the copy (never beside the version kept, so names do not grow), so
// every computer ends with the same file at the place and the same versions beside it. A
// record's companions follow it: kept beside, or aside, with it.
// A whole EDF or BDF copy is never replaced by one shorter than its header says. Used by
// the sync worker alone.
class SyncLanding
{
public:
    using Outcome = NetworkSyncModel::FetchOutcome;
    using Reason = NetworkSyncModel::ProblemReason;

    struct Result
    {
        Outcome outcome = NetworkSyncModel::FetchDone;
        // Why the file stays as it was here, or what was kept.
        std::optional<Reason> problem;
        // A conflict: where the version that did not take the place went, inside the
        // project folder, the computer whose change it holds and the one whose change took
        // the place.
        QString keptAs;
        SyncComputer keptBy;
        SyncComputer takenBy;
        // Inside "Shared": where the file lies here now.
        QString placedAt;
        // No room: what the disk had free, and the room kept free there.
        qint64 freeBytes = -1;
        qint64 keptFreeBytes = 0;
    };

    // What the landing of a record decided for the companions that follow it.
    struct Group
    {
        // Inside "Shared": where the record lies here.
        QString place;
        // Set while a companion lands: its path beside any record's path.
        std::function<QString(const QString& recordPath)> companionOf;
        // The folder of the store the record's replaced version went to, with its
        // companions.
        QString storeFolder;
        // Inside "Shared": where a version of the record went beside it, and whose it
        // was: this computer's, with its companions, or the peer's, where the peer's
        // companions go too.
        QString keptPlace;
        bool ownKept = false;
        bool peerKept = false;
        // Inside "Shared": companions of the peer's version kept beside that hold, for now,
        // a copy of this computer's at the place: the peer's own take their names.
        QStringList filled;
        // A file of the peer's version kept beside came back where this computer's user
        // removed that version: every file of it comes back.
        bool whole = false;
    };

    using PathHook = std::function<void(const QString& path)>;

    struct Hooks
    {
        // Hears the copy's path before the choice is made again.
        PathHook beforeReplace;
        // Hears the copy's path once the new version's record is in the journal, before
        // the version takes its place.
        PathHook afterJournal;
        // The wall clock for the names of conflict copies and of the store's folders;
        // empty: the system's.
        std::function<qint64()> wallClock;
    };

    // `room`: what a copy must leave free on its disk.
    SyncLanding(SyncCopyBook& book, SyncReplacedStore& store, const SyncDiskRoom& room,
                const std::atomic<bool>& stopping, Hooks hooks = {});
    ~SyncLanding();

    // The files held here whose content a landing copies rather than fetches.
    void useLocalContents(const QList<SyncProject>& projects, const SyncStructure& local);

    // Where a version of a peer's file lands, inside "Shared": the place this computer
    // keeps the file in already, whichever computer passed it on (a change made anywhere
    // comes to the file's own place as a new version, never as a second copy one "Shared"
    // deeper), else where the peer keeps it. `peerPath` is inside the peer's project folder.
    QString placeOf(const SyncProject& project, const SyncComputer& origin,
                    const QString& peerPath) const;

    // `from` is the peer, `self` this computer; `progress` hears the bytes of the file
    // that came so far. `group`: the record's landing and its companions'. `besideOf`: the
    // file is a version kept beside the copy at that path inside the project folder, as a
    // peer lists it; it lands beside this computer's place of that copy.
    Result bring(SyncPeerConnection& peer, const SyncProject& project, const SyncComputer& from,
                 const SyncComputer& self, SyncFileEntry& file, const QString& relativePath,
                 const std::function<void(qint64 done)>& progress = {}, Group* group = nullptr,
                 const QString& besideOf = QString());

    // Of two versions of one file made apart, whether `a` takes the file's place before
    // `b`: the same answer on every computer.
    struct Candidate
    {
        SyncVersion version;
        qint64 writtenMs = 0;
        SyncComputer writer;
        QString hash;
    };
    static bool takesPlace(const Candidate& a, const Candidate& b, const SyncComputer& origin);

    // Removes the partial files an earlier run left below "Shared".
    static void removeParts(const QList<SyncProject>& projects);
    // Removes the versions kept aside longer than `keepMs`.
    static void cleanReplaced(const QList<SyncProject>& projects, qint64 keepMs, qint64 nowMs);
    // The name under which a version of the copy at `relativePath`, changed on
    // `computer` at `whenMs` by its clock, is kept beside it: the mark goes before the
    // record's or companion's extension, or for a record named by its file name, after its
    // folder's name. The time is written in UTC, so that every computer gives it one name.
    static QString conflictPath(const SyncProject& project, const QString& relativePath,
                                const QString& computer, qint64 whenMs);

private:
    enum Move { Fresh, Replace, Conflict, ReplaceKept };

    // One file on its way to its place.
    struct Landing
    {
        // Inside "Shared", the absolute path, and the path inside the project folder.
        QString relative;
        QString target;
        QString kept;
        std::optional<SyncCopyRecord> record;
        SyncCopyRecord arriving;
        Move move = Fresh;
        // The content lying at the target, and its version, writer and time as it lies
        // here, a change made here and not yet counted included.
        QString current;
        SyncVersion here;
        SyncComputer hereWriter;
        qint64 hereWrittenMs = 0;
    };

    Result land(SyncPeerConnection& peer, const SyncProject& project, const SyncComputer& self,
                SyncFileEntry& file, Landing& landing, Group* group,
                const std::function<void(qint64)>& progress);
    // A version kept beside the copy at `besideOf` (inside the project folder).
    Result keepBeside(SyncPeerConnection& peer, const SyncProject& project,
                      const SyncComputer& self, SyncFileEntry& file, const QString& besideOf,
                      Group* group, const std::function<void(qint64)>& progress);
    // Keeps the record at `recordPlace` and its companions that lie beside it (but the one
    // at `except`) as one version beside it at `keptPlace`, where they are not yet; paths
    // inside "Shared". Their records say whose version it is; `companionsKept` hears where
    // the companions went.
    void keepGroupBeside(const SyncProject& project, const SyncComputer& self,
                         const QString& recordPlace, const QString& keptPlace,
                         const QString& except,
                         const SyncComputer& writer, qint64 writtenMs,
                         QStringList* companionsKept = nullptr);
    // A copy of a file lying here, recorded as a version kept beside the copy at `of`
    // (inside the project folder); whether it lies there now.
    bool keepAlso(const SyncProject& project, const SyncComputer& self, const QString& from,
                  const QString& to, const QString& of, const SyncComputer& writer,
                  qint64 writtenMs);

    // Fills the part with the file's content: from a file held here, else from the peer.
    Outcome receive(SyncPeerConnection& peer, SyncFileEntry& file, QFile& part,
                    const std::function<void(qint64)>& progress, Reason& problem);
    enum CopyOutcome { Copied, CopyFailed, CopyOutOfRoom };
    // `roomLeft` tells whether the disk has room for the rest (the bytes copied so far).
    CopyOutcome copyHere(const QString& source, const SyncFileEntry& file, QFile& part,
                         const std::function<void(qint64)>& progress,
                         const std::function<bool(qint64)>& roomLeft);
    // Keeps the file, which holds `hash`, in the store of replaced versions (in `folder` of
    // the store where one is named); where it was kept, empty when it could not be.
    QString keepAside(const SyncProject& project, const QString& relativePath,
                      const QString& hash, QString* folder = nullptr);

    // A conflict copy of `kept` (one the user removed included) already holds this
    // version, or one that follows it.
    bool keptAsConflict(const QString& project, const QString& kept,
                        const SyncFileEntry& file) const;
    // The version kept beside the copy at `of` (inside the project folder) under the name
    // `name` has on the peer that `file`, a version kept beside it there, follows by its
    // lineage: the same version kept beside, changed in turn, ready to replace it here
    // (move Replace), or to come back at its name where the user removed it here (move
    // Fresh). Where the one here is `file` or follows it already, its place with no record.
    // Where the two were changed apart (here too since it came), they part as two versions of
    // a copy do: the one that takes a copy's place on every computer takes the name (move
    // Conflict: the one here goes beside the copy under its writer's name), and where the one
    // here does, none, with `givesWay` set. None also when no version kept here goes by that
    // name. `restore`: one the user removed here comes back as the peer holds it (move
    // Fresh), the version it belongs to coming back whole.
    std::optional<Landing> keptVersionFollowed(const SyncProject& project,
                                               const SyncComputer& self, const QString& of,
                                               const QString& name, const SyncFileEntry& file,
                                               bool restore, bool& givesWay);
    // `version`, as it came (its content, writer and time), was kept beside `kept` already,
    // or removed by the user since: where, inside the project folder.
    std::optional<QString> heldBeside(const QString& project, const QString& kept,
                                      const SyncFileEntry& version) const;
    // A version kept beside `beside` (inside the project folder) that is the very version
    // lying at the landing's place, or was until its user removed it: where.
    std::optional<QString> keptAlready(const SyncProject& project, const QString& beside,
                                       const Landing& landing) const;
    // The copy a version kept beside was kept from; any other file: itself (paths inside
    // the project folder).
    QString keptFrom(const QString& project, const QString& path) const;

    SyncCopyBook& book;
    SyncReplacedStore& store;
    const SyncDiskRoom& room;
    const std::atomic<bool>& stopping;
    qint64 wallNowMs() const;

    const Hooks hooks;
    // Content held here by hash: absolute paths.
    QHash<QString, QStringList> localContents;
    // The buffers small ranges are gathered in on their way to the disk, kept from one
    // file to the next.
    std::unique_ptr<RangeBodies> pieces;
    // Content refused for being cut short, so it is not fetched again in this run.
    QSet<QString> cutShort;
};
