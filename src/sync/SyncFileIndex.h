#pragma once

#include "sync/OpenForWriting.h"
#include "sync/SyncComputer.h"
#include "sync/SyncFileEntry.h"
#include "sync/SyncProject.h"

#include <QCryptographicHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class SyncHashCache;

// Builds and compares file indexes: one list of record entries (with their
// companions) per project, identified by the MD5 of their content.
namespace SyncFileIndex {

// What a rebuild leaves out for now, and the origins it gives entries. Files
// below "Shared" land there whole, by a rename, so only a computer's own files
// can still be being written.
struct Rules
{
    // The origin of the files outside "Shared": this computer.
    SyncComputer local;
    // The origin of a file below "Shared", by its path inside the project folder; empty:
    // none known.
    std::function<SyncComputer(const QString& relativePath)> sharedOrigin;
    qint64 nowMs = 0;
    // A file changed less than this long ago may still be being written.
    qint64 quietMs = 0;
    // An EDF or BDF file whose header still counts -1 records is being recorded,
    // unless it was left alone this long (its writer died).
    qint64 unfinishedQuietMs = 0;
    OpenForWriting openFiles;
    // Out: when the first file left out for a recent change will be quiet; 0: none.
    qint64 settlesAtMs = 0;
    // Hashes of files unchanged since they were read; null: every file is hashed.
    SyncHashCache* hashes = nullptr;
    // Called before a file is hashed.
    std::function<void(const QString& path)> beforeHash;
};

// Whether an EDF or BDF file is still being recorded: its header counts -1 data
// records, as a recorder leaves it until the record is closed, or is not yet whole.
bool isUnfinishedRecording(const QString& path);

// Lower-case hex digest of the whole file; empty when it cannot be opened or
// read to the end (or `cancel` became true). The size is stored once the
// file opened.
QString fileHash(const QString& path, qint64* size,
                 QCryptographicHash::Algorithm algorithm = QCryptographicHash::Md5,
                 const std::atomic<bool>* cancel = nullptr);

// How a companion's name follows its record's: a companion extension of the project
// (which replaces the record's extension), or, for a recording's annotation file, the
// ending that follows the record's name without its suffix ("-annotations.edf").
struct Companion
{
    QString extension;
    QString ending;

    // The companion's path beside a record's path; empty when it has none there.
    QString pathFor(const SyncProject& project, const QString& recordPath) const;
};

// A record's path without its suffix: "r/X" for "r/X.edf".
QString recordStem(const QString& recordPath);
// The annotation file of the recording at an absolute path, when the recording names one
// (and, with `lying`, it lies there as a plain file); empty otherwise.
QString annotationFileOf(const SyncProject& project, const QString& recordPath,
                         bool lying = true);
// Every companion the record at an absolute path may have, whether it lies there or not:
// the project's companion extensions, then the annotation file a recording names.
QList<Companion> companionsOf(const SyncProject& project, const QString& recordPath);

// An entry for a record at an absolute path, with a child for every companion
// that exists beside it. Companions of an extension-typed project carry only
// their extension; a recording's annotation file carries its path.
SyncEntryPtr createEntry(const QString& path, const SyncProject& project,
                         const std::atomic<bool>* cancel = nullptr, Rules* rules = nullptr);

// Every regular file of the project's type below its folder (symbolic links and
// hidden entries left out), paths made relative to the folder, each under every
// name it has; a recording's annotation file is its companion, no record of its own.
// With rules, files still being written are left out and entries carry their origins.
SyncEntryList buildProjectIndex(const SyncProject& project,
                                const std::atomic<bool>* cancel = nullptr,
                                Rules* rules = nullptr);

// Each entry followed by its children.
SyncEntryList flattenEntries(const SyncEntryList& entries);

// The path inside the project folder of a record's or a companion's file; a
// companion named by its extension takes its record's path. Empty when none.
QString pathOf(const SyncProject& project, const SyncFileEntry& record, const SyncFileEntry* file);

// Marks every file of a peer's project (records and companions) synced when this
// computer holds its content where the peer's copy lands here: below "Shared" under
// the path the peer gives it. A copy the peer took from a third computer also counts
// as held when a copy of it from that computer is here under any name. Returns the
// remote records that still lack a file.
SyncEntryList compareProjectFiles(const SyncProject& project, const SyncEntryList& remote,
                                  const SyncEntryList& local);
// compareProjectFiles for every remote project the local index also holds.
void compareStructures(const QList<SyncProject>& projects, const SyncStructure& remote,
                       const SyncStructure& local);

}
