#include "sync/SyncFileIndex.h"

#include "core/files/FileUtilities.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {
constexpr qint64 HashBlock = 1 << 20;

qint64 createdMsOf(const QFileInfo& info)
{
    // Where the file system keeps no birth time, the modification time stands in.
    const QDateTime birth = info.birthTime();
    return (birth.isValid() ? birth : info.lastModified()).toMSecsSinceEpoch();
}

SyncEntryPtr entryForFile(const QString& path, const std::atomic<bool>* cancel)
{
    auto entry = std::make_shared<SyncFileEntry>();
    const QFileInfo info(path);
    entry->path = path;
    entry->hash = SyncFileIndex::fileHash(path, &entry->size, QCryptographicHash::Md5, cancel);
    entry->createdMs = createdMsOf(info);
    entry->modifiedMs = info.lastModified().toMSecsSinceEpoch();
    entry->extension = info.suffix();
    return entry;
}

bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// Changed within `spanMs` of now, either way: a clock set back does not hide a file
// for long, and a time far ahead is none a writer gives now.
bool changedWithin(qint64 modifiedMs, qint64 nowMs, qint64 spanMs)
{
    return spanMs > 0 && modifiedMs > nowMs - spanMs && modifiedMs < nowMs + spanMs;
}

bool isStillWritten(const QString& path, SyncFileIndex::Rules& rules)
{
    const qint64 modified = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    if (changedWithin(modified, rules.nowMs, rules.quietMs)) {
        const qint64 settles = modified + rules.quietMs;
        if (rules.settlesAtMs == 0 || settles < rules.settlesAtMs)
            rules.settlesAtMs = settles;
        return true;
    }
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
        return !SyncProject::isShared(relativePath) && open.contains(project.folder + relativePath);
    };
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        SyncFileEntry& entry = *list.at(i);
        if (opened(entry.path)) {
            list.removeAt(i);
            continue;
        }
        for (qsizetype c = entry.children.size() - 1; c >= 0; --c) {
            const SyncFileEntry& child = *entry.children.at(c);
            if (opened(child.path.isEmpty() ? project.companionPath(entry.path, child.extension)
                                            : child.path))
                entry.children.removeAt(c);
        }
    }
}
}

namespace SyncFileIndex {

bool isUnfinishedRecording(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("edf") && suffix != QLatin1String("bdf"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The version field, then the count of data records at byte 236; a header not
    // yet whole that begins as one is one the recorder is still writing.
    const QByteArray head = file.read(256);
    const QByteArray edfVersion = "0       ";
    const QByteArray bdfVersion = "\xff" "BIOSEMI";
    if (head.size() < 256) {
        const QByteArray start = head.left(8);
        return edfVersion.startsWith(start) || bdfVersion.startsWith(start);
    }
    const bool edf = head.startsWith(edfVersion);
    const bool bdf = head.startsWith(bdfVersion);
    return (edf || bdf) && head.mid(236, 8).trimmed() == "-1";
}

QString fileHash(const QString& path, qint64* size, QCryptographicHash::Algorithm algorithm,
                 const std::atomic<bool>* cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (size)
        *size = file.size();
    QCryptographicHash hash(algorithm);
    QByteArray block(HashBlock, Qt::Uninitialized);
    for (;;) {
        if (cancel && *cancel)
            return QString();
        const qint64 read = file.read(block.data(), HashBlock);
        if (read < 0)
            return QString();
        if (read == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

SyncEntryPtr createEntry(const QString& path, const SyncProject& project,
                         const std::atomic<bool>* cancel, Rules* rules)
{
    SyncEntryPtr entry = entryForFile(path, cancel);
    for (const QString& extension : project.companionExtensions) {
        const QString companion = project.companionPath(path, extension);
        if (companion.isEmpty() || companion == path || !isPlainFile(companion))
            continue;
        // Offered with its record once it is written.
        if (rules && !SyncProject::isShared(companion.mid(project.folder.size()))
            && isStillWritten(companion, *rules))
            continue;
        SyncEntryPtr child = entryForFile(companion, cancel);
        if (!project.mainIsFileName) {
            child->path.clear();
            child->extension = extension;
        }
        entry->children.append(child);
    }
    return entry;
}

SyncEntryList buildProjectIndex(const SyncProject& project, const std::atomic<bool>* cancel,
                                Rules* rules)
{
    SyncEntryList list;
    QSet<QString> hashes;
    const QList<QString> paths =
        FileUtilities::getFilesOfType(project.folder, project.fileType(), true, true);
    for (const QString& path : paths) {
        if (cancel && *cancel)
            break;
        if (project.mainIsFileName && !project.isRecordPath(path))
            continue;
        // A folder named like a record is no record, and a link may lead out of the folder.
        if (!isPlainFile(path))
            continue;
        const bool shared = path.startsWith(project.folder)
                            && SyncProject::isShared(path.mid(project.folder.size()));
        if (rules && !shared && isStillWritten(path, *rules))
            continue;
        SyncEntryPtr entry = createEntry(path, project, cancel, rules);
        if (hashes.contains(entry->hash))
            continue;
        hashes.insert(entry->hash);
        const auto relative = [&project](QString& text) {
            if (text.startsWith(project.folder))
                text.remove(0, project.folder.size());
        };
        relative(entry->path);
        for (const SyncEntryPtr& child : std::as_const(entry->children)) {
            if (!child->path.isEmpty())
                relative(child->path);
        }
        if (rules) {
            const auto originOf = [rules](const QString& relativePath) {
                return SyncProject::isShared(relativePath)
                           ? rules->sharedOrigins.value(relativePath)
                           : rules->localName;
            };
            entry->origin = originOf(entry->path);
            for (const SyncEntryPtr& child : std::as_const(entry->children)) {
                const QString childPath =
                    child->path.isEmpty() ? project.companionPath(entry->path, child->extension)
                                          : child->path;
                child->origin = originOf(childPath);
            }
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
    for (const SyncEntryPtr& entry : entries) {
        flat.append(entry);
        flat.append(entry->children);
    }
    return flat;
}

SyncEntryList compareProjectFiles(SyncEntryList remote, SyncEntryList local, bool flatten)
{
    if (flatten) {
        remote = flattenEntries(remote);
        local = flattenEntries(local);
    }
    for (const SyncEntryPtr& entry : std::as_const(remote))
        entry->synced = false;

    SyncEntryList missing;
    for (qsizetype r = remote.size() - 1; r >= 0; --r) {
        const SyncEntryPtr& entry = remote.at(r);
        bool matched = false;
        for (qsizetype l = local.size() - 1; l >= 0; --l) {
            if (local.at(l)->hash == entry->hash) {
                entry->synced = true;
                local.removeAt(l);
                matched = true;
                break;
            }
        }
        if (!matched)
            missing.append(entry);
    }
    return missing;
}

void compareStructures(const SyncStructure& remote, const SyncStructure& local)
{
    for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
        const auto found = local.constFind(it.key());
        if (found != local.cend())
            compareProjectFiles(it.value(), found.value(), true);
    }
}

}
