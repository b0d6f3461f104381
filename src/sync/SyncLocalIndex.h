#pragma once

#include "sync/NetworkSyncModel.h"
#include "sync/SyncComputer.h"
#include "sync/SyncFileEntry.h"
#include "sync/SyncHashCache.h"
#include "sync/SyncProject.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>

class SyncCopyBook;

// The index of this computer's project files, the first stage of every sync step:
// built anew by the worker when asked for or due, hashing again only the files whose
// size or times changed (and every file now and then), while the index built last is
// the one served. Each copy below "Shared" carries the origin its record names.
class SyncLocalIndex
{
public:
    struct Setup
    {
        qint64 quietMs = 0;
        qint64 unfinishedQuietMs = 0;
        qint64 fullRehashAfterMs = 0;
        std::function<void(const QString& path)> beforeHash;
    };

    SyncLocalIndex(const QList<SyncProject>& projects, SyncCopyBook& book, Setup setup);

    // A request made while a rebuild runs asks for the next one.
    void request() { requested = true; }
    // Asked for or being built.
    bool isBuilding() const { return requested || building; }
    // An index has been built: one is served from then on, also while the next is built.
    bool isReady() const { return lastRebuildMs > 0; }
    // By the wall clock, as the page shows it: when the last one ended, so that a request
    // made while it ran (whose files it may have read) comes before it.
    qint64 lastRebuild() const { return lastRebuildMs; }
    void setRebuildEnd(qint64 wallMs) { lastRebuildMs = std::max<qint64>(wallMs, 1); }
    // By the steady clock, for the wait before the next one.
    qint64 lastRebuildSteady() const { return lastRebuildSteadyMs; }
    // When a file left out for a recent change will be quiet; 0: none.
    qint64 settlesAt() const { return settlesAtMs; }

    // Builds the index anew when asked for; false when nothing was built (not asked for,
    // or stopped, which asks again). Worker only.
    // `nowMs` is the wall clock, which files are stamped by.
    bool rebuild(const SyncComputer& self, qint64 nowMs, const std::atomic<bool>& stopping);

    SyncStructure files() const;
    SyncEntryList entries(const QString& project) const;
    // The records of a project whose paths sort after `after` (all when it is empty), in
    // the order of their paths, at most `count`; `more` tells whether others follow. A
    // list asked in such pages lists each record that stays in the index while it is
    // asked exactly once, whatever is rebuilt between the pages.
    SyncEntryList page(const QString& project, const QString& after, int count,
                       bool& more) const;
    // Where a page ends, as peers give it back to ask for the next: the path of the last
    // record looked at, in characters that need no escaping in a query. Pages move on as
    // these paths do.
    static QString cursorOf(const QString& path);
    // False when the text is no such place.
    static bool pathOfCursor(const QString& cursor, QString& path);

    // A file of the index found by its content: its project, its path inside the project
    // folder and its entry.
    struct Located
    {
        QString project;
        QString path;
        SyncEntryPtr entry;
    };
    // The first file with that hash in the project, or in any project by name order when
    // `project` is empty; none: a null entry. Looked up, not searched, so that serving a
    // file costs the same whatever the number of files.
    Located locate(const QString& hash, const QString& project = QString()) const;
    // Copies below "Shared" whose origin is not known, as "project/path".
    QStringList copiesOfUnknownOrigin() const;
    // The versions of copies kept beside them when the copy changed here, or on another
    // computer, and elsewhere too.
    QList<NetworkSyncModel::ConflictCopy> conflictCopies() const;

private:
    // A change of the file since its version was last counted is counted for this
    // computer, and the file carries its version.
    void countChanges(const SyncProject& project, const SyncFileEntry& record,
                      SyncFileEntry& file, const SyncComputer& self);

    const QList<SyncProject>& projects;
    SyncCopyBook& book;
    const Setup setup;
    // The worker's alone.
    SyncHashCache hashes;
    // -1: none yet.
    qint64 lastFullRehashSteadyMs = -1;

    mutable QMutex lock;
    SyncStructure index;
    // The same records, by path, for the lists asked in pages.
    SyncStructure byPath;
    // Project -> hash -> the first file with it.
    QHash<QString, QHash<QString, Located>> byHash;
    QStringList unknownOrigins;
    QList<NetworkSyncModel::ConflictCopy> conflicts;
    std::atomic<bool> requested{true};
    std::atomic<bool> building{false};
    std::atomic<qint64> lastRebuildMs{0};
    std::atomic<qint64> lastRebuildSteadyMs{0};
    std::atomic<qint64> settlesAtMs{0};
};
