/*
 * Lists a project's records with their companions, hashes them, and compares such a list with a
 * peer's to find what is not held here. buildProjectIndex first pairs annotation files with their
 * recordings, then builds each entry through entryWithCompanions and entryForFile, makes its paths
 * relative and sets the origins. With rules, this computer's own files that are still being
 * written are left out, and settlesAtMs tells when the first of those changed too recently is due.
 * compareProjectFiles takes two finished lists and marks the peer's entries.
 */
#include "sync/SyncFileIndex.h"

#include "core/files/FileUtilities.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EdfFileShape.h"
#include "sync/SyncHashCache.h"
#include "sync/SyncMd5.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
// Files are read in blocks of 1 MiB, which bounds the memory used and lets a cancel take effect
// between blocks.
constexpr qint64 HashBlock = 1 << 20;

qint64 createdMsOf(const QFileInfo& info)
{
    // Where the file system keeps no birth time, the modification time stands in.
    const QDateTime birth = info.birthTime();
    return (birth.isValid() ? birth : info.lastModified()).toMSecsSinceEpoch();
}

SyncEntryPtr entryForFile(const QString& path, const std::atomic<bool>* cancel,
                          SyncFileIndex::Rules* rules)
{
    auto entry = std::make_shared<SyncFileEntry>();
    const QFileInfo info(path);
    entry->path = path;
    SyncHashCache* hashes = rules ? rules->hashes : nullptr;
    // Taken before the content is read, so that a hash is kept under the state the file had before
    // the read and not under a later one.
    const SyncHashCache::Stamp stamp = SyncHashCache::Stamp::Of(info);
    if (hashes)
        entry->hash = hashes->hashOf(path, stamp);
    if (entry->hash.isEmpty()) {
        // Called only for a file whose content has to be read, not for one the cache answers.
        if (rules && rules->beforeHash)
            rules->beforeHash(path);
        // A file that cannot be read, or a cancelled read, leaves the hash empty and still gives
        // an entry.
        entry->hash =
            SyncFileIndex::fileHash(path, &entry->size, QCryptographicHash::Md5, cancel);
        // What changed while it was read is read again next time.
        if (hashes && !(cancel && *cancel) && entry->size == stamp.size)
            hashes->keep(path, stamp, entry->hash);
    } else {
        entry->size = stamp.size;
    }
    entry->createdMs = createdMsOf(info);
    entry->modifiedMs = info.lastModified().toMSecsSinceEpoch();
    entry->extension = info.suffix();
    return entry;
}

bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a file has to be refused separately.
    return info.isFile() && !info.isSymLink();
}

// Changed within `spanMs` of now, either way: a clock set back does not hide a file
// for long, and a time far ahead is none a writer gives now.
bool changedWithin(qint64 modifiedMs, qint64 nowMs, qint64 spanMs)
{
    // With now at 10000 and a span of 3000, the times 7001 to 12999 count. A span of 0 turns the
    // check off.
    return spanMs > 0 && modifiedMs > nowMs - spanMs && modifiedMs < nowMs + spanMs;
}

bool isStillWritten(const QString& path, SyncFileIndex::Rules& rules)
{
    const qint64 modified = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    if (changedWithin(modified, rules.nowMs, rules.quietMs)) {
        // Keeps the earliest end of a quiet time, 0 meaning none yet: files changed at 5000 and
        // 4000 with a quiet time of 3000 leave 7000. Files held back by the checks below set no
        // time.
        const qint64 settles = modified + rules.quietMs;
        if (rules.settlesAtMs == 0 || settles < rules.settlesAtMs)
            rules.settlesAtMs = settles;
        return true;
    }
    // An open file waits however long ago it changed. An unfinished recording waits only within
    // its own span, so that one broken off is offered in the end; its content is asked about last,
    // and only for files changed in that span.
    return rules.openFiles.contains(path)
           || (changedWithin(modified, rules.nowMs, rules.unfinishedQuietMs)
               && SyncFileIndex::isUnfinishedRecording(path));
}

// Leaves out the files of this computer opened for writing while the folder was
// read: the snapshot taken before it does not know them.
void leaveOutOpened(SyncEntryList& list, const SyncProject& project)
{
    const OpenForWriting open = OpenForWriting::Now();
    if (open.isEmpty())
        return;
    const auto opened = [&](const QString& relativePath) {
        // The entries are relative by now while the open files are looked up by full path, so the
        // folder goes in front again.
        return !SyncProject::isShared(relativePath) && open.contains(project.folder + relativePath);
    };
    // Runs from the end so that a removal does not shift the entries still to come. An open record
    // goes with all its companions, an open companion goes alone.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        SyncFileEntry& entry = *list.at(i);
        if (opened(entry.path)) {
            list.removeAt(i);
            continue;
        }
        for (qsizetype c = entry.children.size() - 1; c >= 0; --c) {
            if (opened(SyncFileIndex::pathOf(project, entry, entry.children.at(c).get())))
                entry.children.removeAt(c);
        }
    }
}
}

namespace SyncFileIndex {

bool isUnfinishedRecording(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Other types are never taken for unfinished; for them only the quiet time and the open files
    // count.
    if (suffix != QLatin1String("edf") && suffix != QLatin1String("bdf"))
        return false;
    return EdfFileShape::Of(path).unfinished;
}

QString fileHash(const QString& path, qint64* size, QCryptographicHash::Algorithm algorithm,
                 const std::atomic<bool>* cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Set before the content is read, so it is filled in even when the read then fails or is
    // cancelled. It stays untouched when the file cannot be opened.
    if (size)
        *size = file.size();
    // The index's MD5 by the crypto library's faster code: a rebuild reads every file whole.
    const bool md5 = algorithm == QCryptographicHash::Md5;
    SyncMd5 fast;
    QCryptographicHash hash(algorithm);
    QByteArray block(HashBlock, Qt::Uninitialized);
    for (;;) {
        // A cancel or a failed read gives an empty string, never the hash of the part read so far.
        if (cancel && *cancel)
            return QString();
        const qint64 read = file.read(block.data(), HashBlock);
        if (read < 0)
            return QString();
        if (read == 0)
            break;
        const QByteArrayView bytes(block.constData(), read);
        if (md5)
            fast.addData(bytes);
        else
            hash.addData(bytes);
    }
    // An empty file gets the hash of no bytes, which differs from the empty string that stands for
    // unreadable.
    return md5 ? fast.hex() : QString::fromLatin1(hash.result().toHex());
}

QString Companion::pathFor(const SyncProject& project, const QString& recordPath) const
{
    // An ending goes straight onto the stem: "a/rec.edf" with the ending "-n.edf" gives
    // "a/rec-n.edf". Without one, the project places the companion by its extension.
    if (!ending.isEmpty())
        return recordStem(recordPath) + ending;
    return project.companionPath(recordPath, extension);
}

QString recordStem(const QString& recordPath)
{
    const qsizetype slash = recordPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = recordPath.lastIndexOf(QLatin1Char('.'));
    // The dot must lie past the first character of the name: "a.b/rec.edf" gives "a.b/rec", while
    // "a.b/rec" and "a/.edf" stay whole. Without a slash the index is -1 and the same rule holds.
    return dot > slash + 1 ? recordPath.left(dot) : recordPath;
}

QString annotationFileOf(const SyncProject& project, const QString& recordPath, bool lying)
{
    const QString type = project.fileType().toLower();
    if (project.mainIsFileName || (type != QLatin1String("edf") && type != QLatin1String("bdf")))
        return QString();
    // The file the recording names, else one an earlier version left beside it unnamed.
    QString aside = EdfAnnotationFile::PathFor(recordPath);
    if (aside.isEmpty())
        aside = EdfAnnotationFile::CompanionOf(recordPath);
    const QString stem = recordStem(recordPath);
    // Whatever file was found counts only if it is the record's stem plus an accepted ending,
    // which lets companionsOf store the ending alone and pathFor join it again. With `lying` the
    // file must also be there; without it the path is just a place where one may come.
    if (aside.isEmpty() || aside == recordPath || !aside.startsWith(stem)
        || !EdfAnnotationFile::IsCompanionSuffix(aside.mid(stem.size()))
        || (lying && !isPlainFile(aside)))
        return QString();
    return aside;
}

QList<Companion> companionsOf(const SyncProject& project, const QString& recordPath)
{
    QList<Companion> found;
    for (const QString& extension : project.companionExtensions)
        found.append({extension, QString()});
    // Asked without `lying`, so that this list tells the possible companions, whether or not their
    // files are there.
    const QString annotations = annotationFileOf(project, recordPath, false);
    if (!annotations.isEmpty())
        found.append({QString(), annotations.mid(recordStem(recordPath).size())});
    return found;
}

namespace {
SyncEntryPtr entryWithCompanions(const QString& path, const QString& annotations,
                                 const SyncProject& project, const std::atomic<bool>* cancel,
                                 Rules* rules)
{
    SyncEntryPtr entry = entryForFile(path, cancel, rules);
    // Offered with its record once it is written.
    const auto stillWritten = [&](const QString& companion) {
        // The path is still absolute, so the folder is cut off before the test for "Shared".
        // Copies there are taken as they lie, and without rules nothing is held back.
        return rules && !SyncProject::isShared(companion.mid(project.folder.size()))
               && isStillWritten(companion, *rules);
    };
    for (const QString& extension : project.companionExtensions) {
        const QString companion = project.companionPath(path, extension);
        // A companion path equal to the record's would list the record as its own companion.
        if (companion.isEmpty() || companion == path || !isPlainFile(companion)
            || stillWritten(companion))
            continue;
        SyncEntryPtr child = entryForFile(companion, cancel, rules);
        // Named by extension only, so that each side works out the place from its own record path,
        // as pathOf does. The project's extension replaces the suffix entryForFile took, since
        // companionPath needs it to find the file.
        if (!project.mainIsFileName) {
            child->path.clear();
            child->extension = extension;
        }
        entry->children.append(child);
    }
    // Named by its path, which every peer takes beside the record: peers that know no
    // such companion land it as before, under its own name.
    if (!annotations.isEmpty() && !stillWritten(annotations))
        entry->children.append(entryForFile(annotations, cancel, rules));
    return entry;
}
}

SyncEntryPtr createEntry(const QString& path, const SyncProject& project,
                         const std::atomic<bool>* cancel, Rules* rules)
{
    // Unlike buildProjectIndex, this leaves the paths as given and the origins unset.
    return entryWithCompanions(path, annotationFileOf(project, path), project, cancel, rules);
}

SyncEntryList buildProjectIndex(const SyncProject& project, const std::atomic<bool>* cancel,
                                Rules* rules)
{
    SyncEntryList list;
    const QList<QString> paths =
        FileUtilities::getFilesOfType(project.folder, project.fileType(), true, true);
    // A recording's annotation file travels with it, not as a record of its own.
    QHash<QString, QString> annotationsOf;
    QSet<QString> companions;
    // A pass of its own, because an annotation file may be listed ahead of its recording and must
    // be known as a companion by then. It also stays out as a record while its recording is held
    // back.
    for (const QString& path : paths) {
        const QString annotations = annotationFileOf(project, path);
        if (annotations.isEmpty())
            continue;
        annotationsOf.insert(path, annotations);
        companions.insert(annotations);
    }
    for (const QString& path : paths) {
        // After a cancel the list holds only the entries made so far, the last perhaps without a
        // hash, so it does not stand for the whole project.
        if (cancel && *cancel)
            break;
        if (project.mainIsFileName && !project.isRecordPath(path))
            continue;
        // A folder named like a record is no record, and a link may lead out of the folder.
        if (!isPlainFile(path) || companions.contains(path))
            continue;
        const bool shared = path.startsWith(project.folder)
                            && SyncProject::isShared(path.mid(project.folder.size()));
        // Checked before hashing, as a file still growing would be read whole for a hash that soon
        // no longer fits. Its companions wait with it.
        if (rules && !shared && isStillWritten(path, *rules))
            continue;
        SyncEntryPtr entry =
            entryWithCompanions(path, annotationsOf.value(path), project, cancel, rules);
        const auto relative = [&project](QString& text) {
            if (text.startsWith(project.folder))
                text.remove(0, project.folder.size());
        };
        // Has to come before the origins and leaveOutOpened, which both expect paths inside the
        // project folder.
        relative(entry->path);
        for (const SyncEntryPtr& child : std::as_const(entry->children)) {
            if (!child->path.isEmpty())
                relative(child->path);
        }
        if (rules) {
            const auto originOf = [rules](const QString& relativePath) {
                if (!SyncProject::isShared(relativePath))
                    return rules->local;
                return rules->sharedOrigin ? rules->sharedOrigin(relativePath) : SyncComputer();
            };
            entry->origin = originOf(entry->path);
            // Companions are asked about one by one, as a copy's companion may have another origin
            // than its record.
            for (const SyncEntryPtr& child : std::as_const(entry->children))
                child->origin = originOf(pathOf(project, *entry, child.get()));
        }
        list.append(entry);
    }
    if (rules)
        leaveOutOpened(list, project);
    return list;
}

SyncEntryList flattenEntries(const SyncEntryList& entries)
{
    SyncEntryList flat;
    // The entries are shared, not copied, so a change of `synced` shows in both lists. A companion
    // without a path can no longer be placed from the flat list alone.
    for (const SyncEntryPtr& entry : entries) {
        flat.append(entry);
        flat.append(entry->children);
    }
    return flat;
}

QString pathOf(const SyncProject& project, const SyncFileEntry& record, const SyncFileEntry* file)
{
    // Compared by address, so `file` has to be the record object itself or one of its children,
    // not an equal copy.
    if (!file || file == &record)
        return record.path;
    return file->path.isEmpty() ? project.companionPath(record.path, file->extension)
                                : file->path;
}

SyncEntryList compareProjectFiles(const SyncProject& project, const SyncEntryList& remote,
                                  const SyncEntryList& local)
{
    // What is held here: the content by path, and the files each content is a copy of (its
    // origin and its path there). A copy passed on by any number of computers is held at
    // whatever depth of "Shared" it lies, but only as the same file: the same content
    // moved to another path at its origin is a file of its own, which comes to its place.
    QHash<QString, QString> heldAt;
    QHash<QString, QList<QPair<SyncComputer, QString>>> copiesOf;
    for (const SyncEntryPtr& record : local) {
        const auto hold = [&](const SyncFileEntry& file) {
            const QString path = pathOf(project, *record, &file);
            heldAt.insert(path, file.hash);
            // A copy of unknown origin can be matched by its path alone, as nothing tells whose
            // file it is.
            if (SyncProject::isShared(path) && file.origin.isKnown())
                copiesOf[file.hash].append({file.origin, SyncProject::originPath(path)});
        };
        hold(*record);
        for (const SyncEntryPtr& child : std::as_const(record->children))
            hold(*child);
    }
    const auto held = [&](const SyncFileEntry& file, const QString& path) {
        // A file that cannot be placed counts as missing.
        if (path.isEmpty())
            return false;
        // The usual place first: a peer's "a/rec.edf" is held when "Shared/a/rec.edf" here has the
        // same content.
        if (heldAt.value(SyncProject::SharedFolderName + QLatin1Char('/') + path) == file.hash)
            return true;
        // From here on only files the peer itself holds as copies matter; one of its own has no
        // other place here.
        if (!SyncProject::isShared(path))
            return false;
        const QString originPath = SyncProject::originPath(path);
        const QList<QPair<SyncComputer, QString>> copies = copiesOf.value(file.hash);
        return std::any_of(copies.cbegin(), copies.cend(),
                           [&file, &originPath](const QPair<SyncComputer, QString>& copy) {
                               return copy.first.isSame(file.origin) && copy.second == originPath;
                           });
    };

    SyncEntryList missing;
    for (const SyncEntryPtr& record : remote) {
        // The marks go into the peer's own entries, which readers in other threads may hold;
        // `synced` is atomic for that.
        record->synced = held(*record, record->path);
        bool whole = record->synced;
        for (const SyncEntryPtr& child : std::as_const(record->children)) {
            // Marked even when the record is already known to be missing, since unsyncedCount()
            // and unsyncedSize() read the mark of each companion.
            child->synced = held(*child, pathOf(project, *record, child.get()));
            whole = whole && child->synced;
        }
        // A held record with one missing companion is returned too, its own `synced` still true.
        if (!whole)
            missing.append(record);
    }
    return missing;
}

void compareStructures(const QList<SyncProject>& projects, const SyncStructure& remote,
                       const SyncStructure& local)
{
    for (const SyncProject& project : projects) {
        const auto theirs = remote.constFind(project.name);
        const auto ours = local.constFind(project.name);
        // The marks left in the remote entries are the result here, so the returned list is
        // dropped. A project that only one side has keeps its marks as they were.
        if (theirs != remote.cend() && ours != local.cend())
            compareProjectFiles(project, theirs.value(), ours.value());
    }
}

}
