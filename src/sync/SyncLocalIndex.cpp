/*
 * Builds, when asked, a snapshot of all projects' files and serves it to other threads until the
 * next one replaces it. A rebuild reads the folders, settles each file's version against the copy
 * book and derives lookups by path and by hash, all in local variables. The finished set is then
 * swapped in under one lock, which the reading methods take too. Requests and progress travel
 * through atomics, so asking for a rebuild or its state takes no lock.
 */
#include "sync/SyncLocalIndex.h"

#include "sync/SyncCopyBook.h"
#include "sync/SyncFileIndex.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutexLocker>

// The project list and the copy book are held by reference: both must outlive this object, and
// each rebuild walks the list as it is then.
SyncLocalIndex::SyncLocalIndex(const QList<SyncProject>& syncProjects, SyncCopyBook& copyBook,
                               Setup indexSetup)
    : projects(syncProjects), book(copyBook), setup(std::move(indexSetup))
{
}

bool SyncLocalIndex::rebuild(const SyncComputer& self, qint64 nowMs,
                             const std::atomic<bool>& stopping)
{
    if (!requested)
        return false;
    // The request is taken before the folders are read, so that one made while they
    // are read is not cleared with it: files written meanwhile wait for the next.
    building = true;
    // Cleared only after `building` is set, so that isBuilding() has no moment between the two
    // where it answers false.
    requested = false;
    // By a clock no one sets: a clock set back would put off every full rehash.
    const qint64 steadyNow = QDeadlineTimer::current().deadline();
    // The first rebuild is full, as the mark starts at -1. With a last full one at 1000 and an
    // interval of 5000, a rebuild at 5999 is not full and one at 6000 is.
    const bool full =
        lastFullRehashSteadyMs < 0 || steadyNow - lastFullRehashSteadyMs >= setup.fullRehashAfterMs;
    hashes.begin(full);
    SyncFileIndex::Rules rules;
    rules.local = self;
    rules.nowMs = nowMs;
    rules.quietMs = setup.quietMs;
    rules.unfinishedQuietMs = setup.unfinishedQuietMs;
    rules.openFiles = OpenForWriting::Now();
    rules.hashes = &hashes;
    rules.beforeHash = setup.beforeHash;
    SyncStructure built;
    QHash<QString, QHash<QString, Located>> hashes;
    QStringList unknown;
    QList<NetworkSyncModel::ConflictCopy> kept;
    for (const SyncProject& project : projects) {
        book.forgetMissing(project.name, project.folder);
        // Set again for each project, as the lambda holds a reference to the loop's current one. A
        // path with no record gets an unknown origin, and is listed as such below.
        rules.sharedOrigin = [this, &project](const QString& path) {
            const std::optional<SyncCopyRecord> known = book.record(project.name, path);
            return known ? known->origin : SyncComputer();
        };
        for (const QPair<QString, QString>& copy : book.conflicts(project.name)) {
            const std::optional<SyncCopyRecord> known = book.record(project.name, copy.first);
            const SyncComputer writer = known ? known->lastWriter() : self;
            // An empty name stands for this computer, also where the book has no record of the
            // copy; a writer without a name is shown by its id.
            kept.append({project.name + QLatin1Char('/') + copy.first, copy.second,
                         writer.isSame(self) ? QString()
                         : writer.name.isEmpty() ? writer.id
                                                 : writer.name});
        }
        const SyncEntryList list =
            SyncFileIndex::buildProjectIndex(project, &stopping, &rules);
        QHash<QString, Located>& found = hashes[project.name];
        for (const SyncEntryPtr& record : list) {
            // Versions are counted before the entries are noted or published, so that readers get
            // entries already carrying them. The record is passed twice, being its own file here.
            countChanges(project, *record, *record, self);
            for (const SyncEntryPtr& child : std::as_const(record->children))
                countChanges(project, *record, *child, self);
            const auto note = [&](const SyncEntryPtr& file) {
                const QString path = SyncFileIndex::pathOf(project, *record, file.get());
                if (SyncProject::isShared(path) && !file->origin.isKnown())
                    unknown.append(project.name + QLatin1Char('/') + path);
                // Of files with equal content the first one listed wins. A file without a hash is
                // left out, so looking up an empty hash finds nothing.
                if (!file->hash.isEmpty() && !found.contains(file->hash))
                    found.insert(file->hash, Located{project.name, path, file});
            };
            note(record);
            for (const SyncEntryPtr& child : std::as_const(record->children))
                note(child);
        }
        built.insert(project.name, list);
    }
    // An index cut short by shutdown would offer empty hashes.
    if (stopping) {
        // The previous index stays in service and the full rehash stays due. Raised before
        // `building` drops, for the same reason as at the start.
        requested = true;
        building = false;
        return false;
    }
    hashes.end();
    if (full)
        lastFullRehashSteadyMs = steadyNow;
    // The lists are copied but the entries are shared, so sorting leaves the order of `built`
    // alone. page() searches by this same comparison and relies on it.
    SyncStructure sorted = built;
    for (SyncEntryList& list : sorted) {
        std::sort(list.begin(), list.end(), [](const SyncEntryPtr& a, const SyncEntryPtr& b) {
            return a->path < b->path;
        });
    }
    {
        // All five are replaced under one lock, so that no reader gets a path list of one build
        // with the hashes of another.
        QMutexLocker locked(&lock);
        index = built;
        byPath = std::move(sorted);
        byHash = hashes;
        unknownOrigins = unknown;
        conflicts = kept;
    }
    settlesAtMs = rules.settlesAtMs;
    // Set after the swap: isReady() reads it, and must not turn true before there is an index to
    // serve.
    lastRebuildMs = nowMs;
    lastRebuildSteadyMs = QDeadlineTimer::current().deadline();
    building = false;
    return true;
}

SyncStructure SyncLocalIndex::files() const
{
    QMutexLocker locked(&lock);
    return index;
}

SyncEntryList SyncLocalIndex::entries(const QString& project) const
{
    QMutexLocker locked(&lock);
    return index.value(project);
}

SyncEntryList SyncLocalIndex::page(const QString& project, const QString& after, int count,
                                   bool& more) const
{
    QMutexLocker locked(&lock);
    const auto found = byPath.constFind(project);
    more = false;
    if (found == byPath.cend())
        return {};
    const SyncEntryList& list = found.value();
    // Finds the first path after `after`, which need not exist any more. With a, b, c, d, after
    // "b" and a count of 1, this gives c and sets `more`. A count below 1 is taken as 1, so that a
    // page always moves on while records remain.
    const auto first = std::upper_bound(list.cbegin(), list.cend(), after,
                                         [](const QString& path, const SyncEntryPtr& entry) {
                                             return path < entry->path;
                                         });
    const qsizetype taken = std::min<qsizetype>(std::max(count, 1), list.cend() - first);
    more = list.cend() - first > taken;
    return SyncEntryList(first, first + taken);
}

QString SyncLocalIndex::cursorOf(const QString& path)
{
    return QString::fromLatin1(
        path.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool SyncLocalIndex::pathOfCursor(const QString& cursor, QString& path)
{
    // Strict decoding: a character outside the alphabet fails and leaves `path` untouched. An
    // empty cursor decodes to an empty path, the start of the list. "YS9i" gives "a/b".
    const auto decoded = QByteArray::fromBase64Encoding(
        cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    path = QString::fromUtf8(*decoded);
    return true;
}

SyncLocalIndex::Located SyncLocalIndex::locate(const QString& hash, const QString& project) const
{
    QMutexLocker locked(&lock);
    if (!project.isEmpty())
        return byHash.value(project).value(hash);
    // Projects by name, as the index lists them.
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const auto found = byHash.value(it.key()).constFind(hash);
        if (found != byHash.value(it.key()).cend())
            return found.value();
    }
    return Located();
}

QStringList SyncLocalIndex::copiesOfUnknownOrigin() const
{
    QMutexLocker locked(&lock);
    return unknownOrigins;
}

// Compares the file's hash with the one last counted in the book, so a change is counted once
// however often the index is rebuilt. A record without a hash counts no change, but still hands
// its version to the entry.
void SyncLocalIndex::countChanges(const SyncProject& project, const SyncFileEntry& record,
                                  SyncFileEntry& file, const SyncComputer& self)
{
    if (file.hash.isEmpty())
        return;
    const QString path = SyncFileIndex::pathOf(project, record, &file);
    const bool shared = SyncProject::isShared(path);
    std::optional<SyncCopyRecord> known = book.record(project.name, path);
    if (!known) {
        // A copy learns its lineage from its source; a file of this computer's own
        // begins one.
        if (shared)
            return;
        known = SyncCopyRecord::Of(self, file.hash, file.size, file.modifiedMs,
                                   SyncVersion().bumped(self.key()));
        known->writtenMs = file.modifiedMs;
        book.set(project.name, path, *known);
    } else if (known->counted() != file.hash && !known->hash.isEmpty()) {
        // A change made here, also to a file deleted or renamed away and written again at
        // its path: its lineage goes on, and the content it replaced is one of its earlier
        // ones, so that a copy elsewhere still holding that content is known as untouched.
        known->version = known->version.bumped(self.key());
        // With a last change at 5000 and a file stamped 4200, the new time is 5001.
        known->writer = self;
        // Never before the change it was made on, whatever this computer's clock says.
        known->writtenMs = std::max(file.modifiedMs, known->writtenAt() + 1);
        // The current content must not be among its own earlier ones. With earlier B, A and
        // counted C, a file changed back to B ends with C, A. The newest stands first, so the cap
        // drops the oldest.
        known->earlier.removeAll(file.hash);
        known->earlier.removeAll(known->counted());
        known->earlier.prepend(known->counted());
        known->earlier = known->earlier.mid(0, SyncFileEntry::MaxEarlier);
        if (shared) {
            // What came stays known, so that a copy changed here is told apart.
            known->countedHash = file.hash;
        } else {
            known->hash = file.hash;
            known->size = file.size;
            known->modifiedMs = file.modifiedMs;
        }
        book.set(project.name, path, *known);
    }
    file.version = known->version;
    file.writer = known->lastWriter();
    file.writtenMs = known->writtenAt();
    file.earlier = known->earlier;
    file.keptFrom = known->conflictOf;
}

QList<NetworkSyncModel::ConflictCopy> SyncLocalIndex::conflictCopies() const
{
    QMutexLocker locked(&lock);
    return conflicts;
}
