#pragma once

#include "sync/SyncComputer.h"
#include "sync/SyncVersion.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What this computer knows of a copy below a project's "Shared" folder, or of one of its
// own files (whose lineage alone it keeps, also once the file is gone, so that a file
// written again at the same path goes on from the version it had).
struct SyncCopyRecord
{
    // The computer the file was first recorded on.
    SyncComputer origin;
    // The content the copy had when it came; empty when not known (a copy from before
    // contents were kept).
    QString hash;
    qint64 size = -1;
    qint64 modifiedMs = 0;
    // The file's lineage as it lies here, this computer's own changes counted.
    SyncVersion version {};
    // The content whose change here was counted last in `version`; empty: `hash`.
    QString countedHash {};
    // A conflict copy: the path of the copy whose other version it keeps.
    QString conflictOf {};
    // The contents the file had before, latest first, so that a copy of one of them
    // elsewhere is known as untouched and an older one is never taken for a new one.
    QStringList earlier {};
    // The computer whose change the content holds, its version's last writer; unknown:
    // the origin.
    SyncComputer writer {};
    // When that change was made, by its writer's clock and never before the change it was
    // made on; 0: not known (a record from before such times were kept).
    qint64 writtenMs = 0;
    // A conflict copy the user removed: its version is not taken again from the computers
    // that still hold one.
    bool dismissed = false;

    const QString& counted() const { return countedHash.isEmpty() ? hash : countedHash; }
    const SyncComputer& lastWriter() const { return writer.isKnown() ? writer : origin; }
    qint64 writtenAt() const { return writtenMs > 0 ? writtenMs : modifiedMs; }

    static SyncCopyRecord Of(const SyncComputer& origin, const QString& hash, qint64 size,
                             qint64 modifiedMs, const SyncVersion& version = SyncVersion())
    {
        SyncCopyRecord record;
        record.origin = origin;
        record.hash = hash;
        record.size = size;
        record.modifiedMs = modifiedMs;
        record.version = version;
        return record;
    }
};

// The records of the copies below every project's "Shared" folder and of this computer's
// own files, by project and by path inside the project folder ("Shared/..." for copies):
// so a newer version replaces a copy only when it is a version of the same file and only
// while the copy is as it came, and a copy is never offered back to its origin. Kept in a
// JSON file of its own and a journal of what changed since the file was last written
// whole; a copy's record is in the journal before the copy takes its place, so that a kill
// right after loses nothing. The file is read whole however large it grew; one that
// cannot be read is left as it is and nothing is taken for it. Used by the sync worker
// alone.
class SyncCopyBook
{
public:
    // The content of a copy as it lies now, by project and path; empty when there is none.
    using ContentOf = std::function<QString(const QString& project, const QString& path)>;

    explicit SyncCopyBook(QString fileName);

    // Reads the file and the journal. A landing the journal tells of is checked with
    // `contentOf`: one that did not happen leaves the record that was there before. False
    // when the file or the journal is there and cannot be read: `error()` says why, no
    // record is known, and nothing is written over them.
    bool load(const ContentOf& contentOf);
    QString error() const { return failure; }
    // Writes the file whole and ends the journal when something changed since.
    bool save();
    // save() once the journal holds many changes against the records, or a change it does
    // not tell; until then the journal alone keeps them, so that a large book is not
    // written whole at every step nor at every start.
    bool saveWhenDue();
    bool isDirty() const { return dirty; }

    std::optional<SyncCopyRecord> record(const QString& project, const QString& path) const;
    int size() const;
    // Journaled at once; false when the journal cannot be written.
    bool set(const QString& project, const QString& path, const SyncCopyRecord& record);
    // The record of a file that did not come after all; journaled at once.
    bool forget(const QString& project, const QString& path);
    // Before a copy takes its place: journaled at once with the record it replaces.
    bool landing(const QString& project, const QString& path, const SyncCopyRecord& record);
    // Forgets the copies of a project that are no longer in its folder; the lineages of
    // this computer's own files stay, so that a file deleted or renamed away and written
    // again at its path goes on from the version it had.
    void forgetMissing(const QString& project, const QString& folder);

    // The copies below "Shared" (conflict copies aside) of a file that lies at
    // `originPath` at its origin, at whatever depth: its place here, wherever it came from.
    QStringList copiesOf(const QString& project, const QString& originPath) const;
    // The conflict copies kept beside the copy at `path`; with `dismissed`, also those the
    // user removed since, whose records stay.
    QStringList conflictsOf(const QString& project, const QString& path,
                            bool dismissed = false) const;
    // Every conflict copy of a project: its path and the path of the copy it was kept from.
    QList<QPair<QString, QString>> conflicts(const QString& project) const;

    // A computer heard of with its id: copies known by its name alone learn the id,
    // copies known by the id learn its name as it is now.
    void knowComputer(const SyncComputer& computer);
    // This computer took a new id: its own files and versions go by it.
    void renewId(const QString& oldId, const QString& newId);
    // Another computer went by `oldId` and took the id it now has: the copies of its files
    // and their lineages follow it, as they follow a renamed computer. Kept, so that what
    // other computers still pass on under the old id follows too.
    void followRenewal(const QString& oldId, const SyncComputer& renewed);
    // The computer as it goes now, where it renewed its id since it was named so.
    SyncComputer current(const SyncComputer& computer) const;
    // A lineage with the changes of a computer that renewed its id counted under its new id.
    SyncVersion current(const SyncVersion& version, const SyncComputer& origin) const;

private:
    using Records = QMap<QString, SyncCopyRecord>;

    bool journal(const QString& project, const QString& path, const SyncCopyRecord* record,
                 const std::optional<SyncCopyRecord>* before);
    // False when the line tells no change.
    bool replay(const QByteArray& line, QHash<QPair<QString, QString>,
                                              std::optional<SyncCopyRecord>>& unconfirmed);
    // Every change of the records goes through these two, which keep the look-ups.
    void put(const QString& project, const QString& path, const SyncCopyRecord& record);
    void drop(const QString& project, const QString& path);
    void index(const QString& project, const QString& path, const SyncCopyRecord& record,
               bool add);
    void clear();
    // A write that fails tells the console once, until a write succeeds again: a disk
    // that refuses every write would otherwise add a line for each file of every pass.
    void tellWriteFailure(const QString& text);
    void wrote() { writeFailureTold = false; }

    QString fileName;
    QString journalName;
    QString failure;
    // Project -> path -> record.
    QMap<QString, Records> records;
    // Project -> path at the origin -> copies below "Shared".
    QHash<QString, QHash<QString, QStringList>> places;
    // Project -> copy -> its conflict copies.
    QHash<QString, QHash<QString, QStringList>> kept;
    // Project -> copy -> the conflict copies the user removed.
    QHash<QString, QHash<QString, QStringList>> dismissedCopies;
    // Old id and the name it went by -> the computer as it goes now.
    QMap<QString, SyncComputer> renewals;
    qint64 journalLines = 0;
    bool dirty = false;
    // Changed where no journal line tells it (copies forgotten, ids learnt).
    bool unjournaled = false;
    bool writeFailureTold = false;
};
