/*
 * Keeps file hashes from one rebuild to the next. Call begin first and end last; in between,
 * hashOf and keep mark the entries they touch with the current rebuild number, and end drops the
 * entries that carry an older one.
 */
#include "sync/SyncHashCache.h"

#include <QDateTime>
#include <QFileInfo>

SyncHashCache::Stamp SyncHashCache::Stamp::Of(const QFileInfo& info)
{
    Stamp stamp;
    stamp.size = info.size();
    stamp.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    // The status change time, which no program sets back, where the platform keeps one.
    stamp.changedMs = info.metadataChangeTime().toMSecsSinceEpoch();
    return stamp;
}

void SyncHashCache::begin(bool full)
{
    if (full)
        files.clear();
    ++rebuild;
}

QString SyncHashCache::hashOf(const QString& path, const Stamp& stamp)
{
    const auto it = files.find(path);
    if (it == files.end() || !(it->stamp == stamp))
        return QString();
    // Without this mark, end would forget an unchanged file.
    it->rebuild = rebuild;
    return it->hash;
}

void SyncHashCache::keep(const QString& path, const Stamp& stamp, const QString& hash)
{
    // An empty hash means the file could not be read, so any older hash goes too.
    if (hash.isEmpty())
        files.remove(path);
    else
        files.insert(path, Kept{stamp, hash, rebuild});
}

void SyncHashCache::end()
{
    for (auto it = files.begin(); it != files.end();) {
        if (it->rebuild == rebuild)
            ++it;
        else
            it = files.erase(it);
    }
}
