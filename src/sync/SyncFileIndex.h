#pragma once

#include "sync/SyncFileEntry.h"
#include "sync/SyncProject.h"

#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <atomic>

// Builds and compares file indexes: one list of record entries (with their
// companions) per project, identified by the MD5 of their content.
namespace SyncFileIndex {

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
                         const std::atomic<bool>* cancel = nullptr);

// Every regular file of the project's type below its folder (symbolic links
// left out), paths made relative to the folder; of several files with one
// content only the first found is kept.
SyncEntryList buildProjectIndex(const SyncProject& project,
                                const std::atomic<bool>* cancel = nullptr);

// Each entry followed by its children.
SyncEntryList flattenEntries(const SyncEntryList& entries);

// Marks every remote entry synced or not by whether a local entry has its
// hash (one local file answers for one remote file at most) and returns the
// remote entries that stay unsynced.
SyncEntryList compareProjectFiles(SyncEntryList remote, SyncEntryList local, bool flatten);
// compareProjectFiles for every remote project the local index also holds.
void compareStructures(const SyncStructure& remote, const SyncStructure& local);

}
