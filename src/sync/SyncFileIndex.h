#pragma once

#include "sync/OpenForWriting.h"
#include "sync/SyncFileEntry.h"
#include "sync/SyncProject.h"

#include <QCryptographicHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>

// Builds and compares file indexes: one list of record entries (with their
// companions) per project, identified by the MD5 of their content.
namespace SyncFileIndex {

// What a rebuild leaves out for now, and the origins it gives entries. Files
// below "Shared" land there whole, by a rename, so only a computer's own files
// can still be being written.
struct Rules
{
    // The origin of the files outside "Shared".
    QString localName;
    // Origins of files below "Shared", by path inside the project folder.
    QMap<QString, QString> sharedOrigins;
    qint64 nowMs = 0;
    // A file changed less than this long ago may still be being written.
    qint64 quietMs = 0;
    // An EDF or BDF file whose header still counts -1 records is being recorded,
    // unless it was left alone this long (its writer died).
    qint64 unfinishedQuietMs = 0;
    OpenForWriting openFiles;
    // Out: when the first file left out for a recent change will be quiet; 0: none.
    qint64 settlesAtMs = 0;
};

// Whether an EDF or BDF file's header still counts -1 data records, as a
// recorder leaves it until the record is closed.
bool isUnfinishedRecording(const QString& path);

// Lower-case hex digest of the whole file; empty when it cannot be opened or
// read to the end (or `cancel` became true). The size is stored once the
// file opened.
QString fileHash(const QString& path, qint64* size,
                 QCryptographicHash::Algorithm algorithm = QCryptographicHash::Md5,
                 const std::atomic<bool>* cancel = nullptr);

// An entry for a record at an absolute path, with a child for every companion
// that exists beside it. Companions of an extension-typed project carry only
// their extension.
SyncEntryPtr createEntry(const QString& path, const SyncProject& project,
                         const std::atomic<bool>* cancel = nullptr, Rules* rules = nullptr);

// Every regular file of the project's type below its folder (symbolic links
// left out), paths made relative to the folder; of several files with one
// content only the first found is kept. With rules, files still being written
// are left out and entries carry their origins.
SyncEntryList buildProjectIndex(const SyncProject& project,
                                const std::atomic<bool>* cancel = nullptr,
                                Rules* rules = nullptr);

// Each entry followed by its children.
SyncEntryList flattenEntries(const SyncEntryList& entries);

// Marks every remote entry synced or not by whether a local entry has its
// hash (one local file answers for one remote file at most) and returns the
// remote entries that stay unsynced.
SyncEntryList compareProjectFiles(SyncEntryList remote, SyncEntryList local, bool flatten);
// compareProjectFiles for every remote project the local index also holds.
void compareStructures(const SyncStructure& remote, const SyncStructure& local);

}
