#pragma once

#include "sync/SyncComputer.h"
#include "sync/SyncVersion.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// What this computer knows of a copy below a project's "Shared" folder, or of one of its
// own files (whose lineage alone it keeps).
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
    SyncVersion version;
    // The content whose change here was counted last in `version`; empty: `hash`.
    QString countedHash;
    // A conflict copy: the path of the copy whose other version it keeps.
    QString conflictOf;
    // This computer's own file: the contents it had before, latest first, so that a copy
    // of one of them elsewhere is known as untouched.
    QStringList earlier;

    const QString& counted() const { return countedHash.isEmpty() ? hash : countedHash; }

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

// The records of the copies below every project's "Shared" folder, by project and by
// path inside the project folder ("Shared/..."): so a newer version replaces a copy only
// when it comes from the computer the copy came from and only while the copy is as it
// came, and a copy is never offered back to its origin. Kept in a small JSON file of its
// own and a journal of what changed since the file was last written whole; a copy's
// record is in the journal before the copy takes its place, so that a kill right after
// loses nothing. Used by the sync worker alone.
class SyncCopyBook
{
public:
    // The content of a copy as it lies now, by project and path; empty when there is none.
    using ContentOf = std::function<QString(const QString& project, const QString& path)>;

    explicit SyncCopyBook(QString fileName);

    // Reads the file and the journal. A landing the journal tells of is checked with
    // `contentOf`: one that did not happen leaves the record that was there before.
    void load(const ContentOf& contentOf);
    // Writes the file whole and ends the journal when something changed since.
    bool save();
    bool isDirty() const { return dirty; }

    std::optional<SyncCopyRecord> record(const QString& project, const QString& path) const;
    QMap<QString, SyncCopyRecord> project(const QString& project) const
    {
        return records.value(project);
    }
    // Journaled at once; false when the journal cannot be written.
    bool set(const QString& project, const QString& path, const SyncCopyRecord& record);
    // Before a copy takes its place: journaled at once with the record it replaces.
    bool landing(const QString& project, const QString& path, const SyncCopyRecord& record);
    // Forgets the copies of a project that are no longer in its folder.
    void forgetMissing(const QString& project, const QString& folder);
    // A computer heard of with its id: copies known by its name alone learn the id,
    // copies known by the id learn its name as it is now.
    void knowComputer(const SyncComputer& computer);
    // This computer took a new id: its own files and versions go by it.
    void renewId(const QString& oldId, const QString& newId);

private:
    bool journal(const QString& project, const QString& path, const SyncCopyRecord* record,
                 const std::optional<SyncCopyRecord>* before);
    void replay(const QByteArray& line, QHash<QPair<QString, QString>,
                                              std::optional<SyncCopyRecord>>& unconfirmed);

    QString fileName;
    QString journalName;
    // Project -> path -> record.
    QMap<QString, QMap<QString, SyncCopyRecord>> records;
    bool dirty = false;
};
