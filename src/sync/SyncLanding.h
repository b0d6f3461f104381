#pragma once

#include "sync/NetworkSyncModel.h"
#include "sync/SyncComputer.h"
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
class SyncCopyBook;
class SyncDiskRoom;
class RangeBodies;
class SyncPeerConnection;
class SyncReplacedStore;

// Brings one of a peer's files to its place below a project's "Shared" folder, the
// last stage of a pass: decides by the copy there and its record whether the file may
// come, takes its content from a file held here or else from the peer, checks it, and
// lets it take its place in one step with its record in the copy book. What it replaces
// is never lost: a version as it came is kept aside for a while, a version another holds
// no change of is kept beside the copy under a name that says whose change it holds, and a
// whole EDF or BDF copy is never replaced by one shorter than its header says. Used by the
// sync worker alone.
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
        // A conflict: where this computer's version went, inside the project folder, the
        // computer whose change it holds and the one whose change was taken.
        QString keptAs;
        SyncComputer keptBy;
        SyncComputer takenBy;
        // No room: what the disk had free, and the room kept free there.
        qint64 freeBytes = -1;
        qint64 keptFreeBytes = 0;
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
    // that came so far.
    Result bring(SyncPeerConnection& peer, const SyncProject& project, const SyncComputer& from,
                 const SyncComputer& self, SyncFileEntry& file, const QString& relativePath,
                 const std::function<void(qint64 done)>& progress = {});

    // Removes the partial files an earlier run left below "Shared".
    static void removeParts(const QList<SyncProject>& projects);
    // Removes the versions kept aside longer than `keepMs`.
    static void cleanReplaced(const QList<SyncProject>& projects, qint64 keepMs, qint64 nowMs);
    // The name under which a copy changed on `computer` is kept beside its place: the mark
    // goes before the record's or companion's extension.
    static QString conflictPath(const SyncProject& project, const QString& relativePath,
                                const QString& computer, qint64 whenMs);

private:
    enum Move { Fresh, Replace, Conflict };

    // Fills the part with the file's content: from a file held here, else from the peer.
    Outcome receive(SyncPeerConnection& peer, SyncFileEntry& file, QFile& part,
                    const std::function<void(qint64)>& progress, Reason& problem);
    enum CopyOutcome { Copied, CopyFailed, CopyOutOfRoom };
    // `roomLeft` tells whether the disk has room for the rest (the bytes copied so far).
    CopyOutcome copyHere(const QString& source, const SyncFileEntry& file, QFile& part,
                         const std::function<void(qint64)>& progress,
                         const std::function<bool(qint64)>& roomLeft);
    // Keeps the file, which holds `hash`, in the store of replaced versions; where it was
    // kept, empty when it could not be.
    QString keepAside(const SyncProject& project, const QString& relativePath,
                      const QString& hash);

    // A conflict copy of `kept` already holds this version, or one that follows it.
    bool keptAsConflict(const QString& project, const QString& kept,
                        const SyncFileEntry& file) const;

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
