/*
 * Keeps versions of shared files aside in time-named folders below each project's "Shared" folder,
 * and removes them by age, by total size, when a disk lacks room or on request. The map `kept` is
 * the working state: loadAges fills it from the ages file, scan matches it with the folders on
 * disk, and remove takes entries out. Ages are measured by the steady clock, so setting the wall
 * clock does not change them. Operations that change the store end with publish, which hands a
 * snapshot to held under a lock, and saveAges, which lets the ages outlive the run.
 */
#include "sync/SyncReplacedStore.h"

#include "sync/SyncDiskRoom.h"
#include "sync/SyncLog.h"
#include "sync/SyncPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStorageInfo>
#include <QSysInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {
// Folders of the store, one per replacement, named by the time it was made.
const QString FolderStamp = QStringLiteral("yyyy-MM-dd hh-mm-ss.zzz");
// The steady clock when the ages were written, and the start of the computer it counts
// from: after another start it tells nothing of the time in between.
const QString SeenKey = QStringLiteral("steady");
const QString BootKey = QStringLiteral("boot");
const QString AgesKey = QStringLiteral("ages");
// Far more than the ages of any store; a larger file is no file of ours.
constexpr qint64 MaxAgesBytes = qint64(16) << 20;

qint64 bytesBelow(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// The project is part of the key because two projects can each have a folder with the same time
// stamp.
QString keyOf(const QString& project, const QString& folder)
{
    return project + QLatin1Char('/') + folder;
}
}

SyncReplacedStore::SyncReplacedStore(const QList<SyncProject>& syncProjects, QString file,
                                     Limits storeLimits)
    : projects(syncProjects), agesFile(std::move(file)), limits(storeLimits)
{
}

qint64 SyncReplacedStore::steadyNowMs() const
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// Puts the file at `relativePath` aside and returns its path in the store, or an empty string when
// that failed. A caller that passes the same `folder` again gathers several files in one version,
// since the name chosen first is handed back through it. A name that `kept` no longer holds gets a
// new folder.
QString SyncReplacedStore::keep(const SyncProject& project, const QString& relativePath,
                                qint64 wallNowMs, QString* folder)
{
    loadAges();
    const QString target = project.sharedFolder() + relativePath;
    const QString store = project.sharedFolder() + SyncProject::ReplacedFolderName;
    QString name = folder ? *folder : QString();
    if (name.isEmpty() || !kept.contains(keyOf(project.name, name))) {
        // The name only tells people when; the version ages by the steady clock.
        const QString stamp = (wallNowMs < 0 ? QDateTime::currentDateTime()
                                             : QDateTime::fromMSecsSinceEpoch(wallNowMs))
                                  .toString(FolderStamp);
        // A clock set back may give a name already taken.
        name = stamp;
        for (int n = 2; QFileInfo::exists(store + QLatin1Char('/') + name); ++n)
            name = stamp + QLatin1Char(' ') + QString::number(n);
    }
    const QString inStore = SyncProject::ReplacedFolderName + QLatin1Char('/') + name
                            + QLatin1Char('/') + relativePath;
    const QString aside = project.sharedFolder() + inStore;
    // A file already kept in this version stays as it is, and returning here keeps its size from
    // being counted twice.
    if (QFileInfo::exists(aside))
        return aside;
    // Through no link: the store's cleaning removes what lies in it.
    if (!SyncPaths::makeRealFolders(project.sharedFolder(),
                                    inStore.left(inStore.lastIndexOf(QLatin1Char('/')))))
        return QString();
    // A hard link takes no room for a second copy of the content and leaves the target in place.
    // The copy below serves where a link cannot be made, for example on a file system without
    // them.
    std::error_code error;
    std::filesystem::create_hard_link(SyncPaths::systemPath(target),
                                      SyncPaths::systemPath(aside), error);
    if (error && !QFile::copy(target, aside))
        return QString();
    const QString key = keyOf(project.name, name);
    auto version = kept.find(key);
    if (version == kept.end()) {
        version = kept.insert(key, Kept());
        version->folder = store + QLatin1Char('/') + name;
        version->storeRoot = store;
        version->keptAtMs = steadyNowMs();
    }
    version->bytes = std::max<qint64>(0, version->bytes) + QFileInfo(aside).size();
    if (folder)
        *folder = name;
    publish();
    saveAges();
    return aside;
}

void SyncReplacedStore::loadAges()
{
    if (agesLoaded)
        return;
    // Set before reading, so a missing or unreadable file is not tried again in this run; its
    // versions are then aged by their folder names in scan.
    agesLoaded = true;
    const qint64 now = steadyNowMs();
    QFile file(agesFile);
    if (!agesFile.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() <= MaxAgesBytes) {
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        // The time the program did not run, by the steady clock since the computer
        // started; a computer started since tells nothing, and that time is not counted.
        const bool sameStart =
            saved.value(BootKey).toString() == QString::fromLatin1(QSysInfo::bootUniqueId());
        const qint64 away =
            sameStart ? std::max<qint64>(0, now - saved.value(SeenKey).toInteger()) : 0;
        const QJsonObject ages = saved.value(AgesKey).toObject();
        for (auto it = ages.begin(); it != ages.end(); ++it) {
            if (kept.contains(it.key()))
                continue;
            Kept version;
            // Moves the saved age onto the present clock. Saved at 100000 with age 5000 and read
            // at 160000, `away` is 60000 and the result 95000, the moment it was first kept. After
            // a restart of the computer, read at 2000, `away` is 0 and the result -3000; a
            // negative value is fine, as only differences are used.
            version.keptAtMs = now - std::max<qint64>(0, it.value().toInteger()) - away;
            // Marks the size as not measured; scan fills it in, along with the folder, which is
            // empty until then.
            version.bytes = -1;
            kept.insert(it.key(), version);
        }
    }
}

// Rebuilds `kept` from the folders on disk: known versions keep their age and measured size, and
// those whose folder is gone drop out.
void SyncReplacedStore::scan(qint64 wallNowMs)
{
    loadAges();
    const qint64 now = steadyNowMs();
    QMap<QString, Kept> found;
    for (const SyncProject& project : projects) {
        const QString store = project.sharedFolder() + SyncProject::ReplacedFolderName;
        // A store that is a link leads to folders this computer did not fill.
        if (QFileInfo(store).isSymLink())
            continue;
        const QFileInfoList folders =
            QDir(store).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& folder : folders) {
            const QString key = keyOf(project.name, folder.fileName());
            Kept version = kept.value(key);
            if (!kept.contains(key)) {
                // Only the folders of replacements: one an earlier version of the program
                // made is aged by the time in its name.
                const QDateTime when = QDateTime::fromString(folder.fileName().left(
                                                                 FolderStamp.size()),
                                                             FolderStamp);
                if (!when.isValid())
                    continue;
                // A name that lies in the future, as after the clock was set back, counts as age 0
                // rather than a negative age.
                version.keptAtMs = now - std::max<qint64>(0, wallNowMs - when.toMSecsSinceEpoch());
                version.bytes = -1;
            }
            version.folder = folder.absoluteFilePath();
            version.storeRoot = store;
            // Walking a folder is slow, so a size already known is not measured again.
            if (version.bytes < 0)
                version.bytes = bytesBelow(version.folder);
            found.insert(key, version);
        }
    }
    kept = found;
}

// The entry leaves `kept` even when the folder cannot be removed, which is what lets the loops of
// the callers end; a later scan finds the folder again. Call it only after scan: an entry fresh
// from loadAges has an empty folder, and QDir takes an empty path as the current directory.
bool SyncReplacedStore::remove(const QString& key)
{
    const Kept version = kept.take(key);
    if (QDir(version.folder).removeRecursively()) {
        toldStuck.remove(version.folder);
        return true;
    }
    // A folder that stays stuck is reported once, and again only if it was removed in between.
    if (!toldStuck.contains(version.folder)) {
        toldStuck.insert(version.folder);
        tellSyncFailure(QCoreApplication::translate("NetworkSync", "Network sync cannot remove %1")
                            .arg(version.folder));
    }
    return false;
}

void SyncReplacedStore::clean(qint64 wallNowMs)
{
    scan(wallNowMs);
    const qint64 now = steadyNowMs();
    // A copy of the keys, because remove changes the map during the loop.
    const QStringList keys = kept.keys();
    for (const QString& key : keys) {
        if (now - kept.value(key).keptAtMs >= limits.keepMs)
            remove(key);
    }
    // Then the oldest, while the store holds more than its bound.
    qint64 total = 0;
    for (const Kept& version : std::as_const(kept))
        total += version.bytes;
    while (total > limits.maxBytes && !kept.isEmpty()) {
        const auto oldest = std::min_element(kept.cbegin(), kept.cend(),
                                             [](const Kept& a, const Kept& b) {
                                                 return a.keptAtMs < b.keptAtMs;
                                             });
        // Subtracted before remove, which makes the iterator invalid. With a bound of 100 and
        // versions of 60, 50 and 30 from oldest to newest, the total falls from 140 to 80 and the
        // newer two stay.
        total -= oldest->bytes;
        remove(oldest.key());
    }
    publish();
    saveAges();
}

// Removes the oldest versions one by one until `bytes` fit on the disk of `folder`, and returns
// whether they do. When they fit at once, the store is not even scanned.
bool SyncReplacedStore::makeRoom(const QString& folder, qint64 bytes, qint64 wallNowMs,
                                 const SyncDiskRoom& room)
{
    if (room.fits(folder, bytes))
        return true;
    scan(wallNowMs);
    const QString disk = QStorageInfo(folder).rootPath();
    for (;;) {
        if (room.fits(folder, bytes))
            break;
        QString oldest;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            // Removing a version on another disk would free nothing here, so those are passed
            // over.
            const bool sameDisk = QStorageInfo(it.value().folder).rootPath() == disk;
            if (sameDisk && (oldest.isEmpty() || it.value().keptAtMs < kept.value(oldest).keptAtMs))
                oldest = it.key();
        }
        if (oldest.isEmpty())
            break;
        // Copied first, since the entry is gone once remove returns and the message still needs
        // the path.
        const QString folderKept = kept.value(oldest).folder;
        if (remove(oldest))
            tellSyncFailure(QCoreApplication::translate(
                                "NetworkSync", "Network sync removes the versions kept aside in "
                                               "%1 to leave room on the disk")
                                .arg(folderKept));
    }
    publish();
    saveAges();
    return room.fits(folder, bytes);
}

// Removes the versions in `only`, a list as held gives it, if they are still as they were counted.
// One that has gained a file since then has another size and stays.
void SyncReplacedStore::empty(qint64 wallNowMs, const QList<Held>& only)
{
    scan(wallNowMs);
    for (const Held& counted : only) {
        const auto version = kept.constFind(counted.key);
        if (version != kept.cend() && version->keptAtMs == counted.keptAtMs
            && version->bytes == counted.bytes)
            remove(counted.key);
    }
    publish();
    saveAges();
}

void SyncReplacedStore::publish()
{
    qint64 bytes = 0;
    QList<Held> now;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        // Ages kept by an earlier run count once the folder is found.
        if (it->bytes < 0)
            continue;
        bytes += it->bytes;
        now.append({it.key(), it->keptAtMs, it->bytes});
    }
    {
        // The list is built before the lock is taken, so a caller of held waits only for the
        // assignment.
        QMutexLocker lock(&heldLock);
        heldNow = now;
    }
    totalBytes = bytes;
    totalVersions = int(now.size());
}

QList<SyncReplacedStore::Held> SyncReplacedStore::held() const
{
    QMutexLocker lock(&heldLock);
    return heldNow;
}

void SyncReplacedStore::saveAges()
{
    // A store that never kept anything leaves no file behind.
    if (agesFile.isEmpty() || (kept.isEmpty() && !QFileInfo::exists(agesFile)))
        return;
    // Each version's age now, with the time it is now.
    const qint64 now = steadyNowMs();
    // Ages are stored rather than clock readings, because the steady clock starts anew with the
    // computer and an old reading would then mean nothing.
    QJsonObject ages;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        ages.insert(it.key(), now - it.value().keptAtMs);
    const QJsonObject saved{{SeenKey, now},
                            {BootKey, QString::fromLatin1(QSysInfo::bootUniqueId())},
                            {AgesKey, ages}};
    // QSaveFile replaces the old file only on commit, so a failed write leaves the ages saved
    // before intact.
    QSaveFile file(agesFile);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(saved).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        if (!toldAgesFailure)
            tellSyncFailure(
                QCoreApplication::translate("NetworkSync", "Network sync cannot write %1: %2")
                    .arg(agesFile, file.errorString()));
        toldAgesFailure = true;
        return;
    }
    // A write that succeeds lets the next failure be reported again.
    toldAgesFailure = false;
}
