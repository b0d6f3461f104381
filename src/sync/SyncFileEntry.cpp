/*
 * Turns entries into the JSON objects computers exchange and back, and adds up files and sizes
 * over a record and its companions. toJson leaves out what the reader can restore: an origin equal
 * to the record's, a writer equal to the origin, and empty values. readEntry fills the origin in
 * again and lastWriter() the writer, so the two directions have to change together. Reading goes
 * one level deep, from a record to its companions.
 */
#include "sync/SyncFileEntry.h"

#include <QJsonArray>

#include <algorithm>

namespace {
const QString HashKey = QStringLiteral("h");
const QString PathKey = QStringLiteral("p");
const QString ExtensionKey = QStringLiteral("e");
const QString SizeKey = QStringLiteral("s");
const QString CreatedKey = QStringLiteral("c");
const QString ModifiedKey = QStringLiteral("m");
const QString ChildrenKey = QStringLiteral("i");
// Peers that do not know them pass over them: the origin's name, and its installation's id.
const QString OriginKey = QStringLiteral("o");
const QString OriginIdKey = QStringLiteral("oi");
// Also passed over by older peers, which are served as before: the version's lineage.
const QString VersionKey = QStringLiteral("v");
const QString EarlierKey = QStringLiteral("ph");
// And the computer whose change the content holds, where it is not the origin.
const QString WriterKey = QStringLiteral("wn");
const QString WriterIdKey = QStringLiteral("wi");
const QString WrittenKey = QStringLiteral("wt");
// A version kept beside a copy: the path of that copy. Sent only to peers that ask for them.
const QString KeptFromKey = QStringLiteral("kf");

SyncEntryPtr readEntry(const QVariantMap& map, bool synced, bool withChildren,
                       const SyncComputer& recordOrigin = SyncComputer())
{
    for (const QString& key : {CreatedKey, HashKey, ModifiedKey, SizeKey}) {
        if (!map.contains(key))
            return nullptr;
    }
    // A companion without a path is placed by its extension, so one of the two has to name the
    // file.
    if (!map.contains(PathKey) && !map.contains(ExtensionKey))
        return nullptr;
    // Hashes are compared as plain strings and those made here are lower-case, so a peer's
    // upper-case digits must not make a difference.
    const QString hash = map.value(HashKey).toString().toLower();
    const qint64 size = map.value(SizeKey).toLongLong();
    if (!SyncFileEntry::isValidHash(hash) || size < 0)
        return nullptr;

    auto entry = std::make_shared<SyncFileEntry>();
    entry->synced = synced;
    entry->createdMs = map.value(CreatedKey).toLongLong();
    // Sent as the difference from the creation time: created 1000 and modified 1500 travel as 1000
    // and 500. It is negative for a file created here after its content was last changed.
    entry->modifiedMs = entry->createdMs + map.value(ModifiedKey).toLongLong();
    entry->hash = hash;
    entry->size = size;
    if (map.contains(PathKey))
        entry->path = map.value(PathKey).toString();
    else
        entry->extension = map.value(ExtensionKey).toString();
    // An origin named without an id comes from a computer that sends none.
    if (map.contains(OriginKey) || map.contains(OriginIdKey)) {
        entry->origin.name = map.value(OriginKey).toString();
        entry->origin.id = map.value(OriginIdKey).toString();
    } else {
        // For a companion this is the origin of the record just read; a record that names none
        // stays of unknown origin.
        entry->origin = recordOrigin;
    }
    entry->version = SyncVersion::fromVariant(map.value(VersionKey));
    entry->earlier = SyncFileEntry::earlierHashes(map.value(EarlierKey));
    entry->writer.name = map.value(WriterKey).toString();
    entry->writer.id = map.value(WriterIdKey).toString();
    // A negative time becomes 0, which writtenAt() takes as not told.
    entry->writtenMs = std::max<qint64>(0, map.value(WrittenKey).toLongLong());
    entry->keptFrom = map.value(KeptFromKey).toString();
    if (withChildren) {
        const QVariantList children = map.value(ChildrenKey).toList();
        for (const QVariant& child : children) {
            // A companion that cannot be read is dropped while its record stays. Passing false for
            // its own children bounds the recursion, however deep the input is nested.
            if (SyncEntryPtr read = readEntry(child.toMap(), true, false, entry->origin))
                entry->children.append(read);
        }
    }
    return entry;
}
}

QJsonObject SyncFileEntry::toJson(const SyncComputer& recordOrigin,
                                  const std::function<bool(const SyncFileEntry&)>& keepChild) const
{
    QJsonObject object;
    object.insert(HashKey, hash);
    // Only one of the two goes out, so a record's suffix is not sent beside its path.
    if (!path.isEmpty())
        object.insert(PathKey, path);
    else
        object.insert(ExtensionKey, extension);
    object.insert(SizeKey, size);
    object.insert(CreatedKey, createdMs);
    object.insert(ModifiedKey, modifiedMs - createdMs);
    if (origin.isKnown() && !(origin == recordOrigin)) {
        if (!origin.name.isEmpty())
            object.insert(OriginKey, origin.name);
        if (!origin.id.isEmpty())
            object.insert(OriginIdKey, origin.id);
    }
    if (!version.isEmpty())
        object.insert(VersionKey, version.toJson());
    if (!earlier.isEmpty())
        object.insert(EarlierKey, QJsonArray::fromStringList(earlier));
    if (writer.isKnown() && !(writer == origin)) {
        if (!writer.name.isEmpty())
            object.insert(WriterKey, writer.name);
        if (!writer.id.isEmpty())
            object.insert(WriterIdKey, writer.id);
    }
    if (writtenMs > 0)
        object.insert(WrittenKey, writtenMs);
    if (!keptFrom.isEmpty())
        object.insert(KeptFromKey, keptFrom);
    QJsonArray list;
    for (const SyncEntryPtr& child : children) {
        // Written against this entry's origin, the same one readEntry hands down. The inner call
        // gets no filter, so `keepChild` is asked about direct children only.
        if (!keepChild || keepChild(*child))
            list.append(child->toJson(origin));
    }
    if (!list.isEmpty())
        object.insert(ChildrenKey, list);
    return object;
}

SyncEntryPtr SyncFileEntry::fromJson(const QVariantMap& map, bool synced)
{
    return readEntry(map, synced, true);
}

bool SyncFileEntry::isValidHash(const QString& hash)
{
    // An MD5 has 16 bytes of two hex digits each. The empty hash of an unreadable file fails here
    // too, so an entry sent with one is refused by the reader.
    if (hash.size() != 32)
        return false;
    for (const QChar c : hash) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

int SyncFileEntry::fileCount() const
{
    // The record itself counts, so an entry without companions gives 1.
    return 1 + int(children.size());
}

qint64 SyncFileEntry::totalSize() const
{
    qint64 total = size;
    for (const SyncEntryPtr& child : children)
        total += child->size;
    return total;
}

int SyncFileEntry::unsyncedCount() const
{
    // Record and companions count apart: a held record with one of its two companions missing
    // gives 1.
    int count = synced ? 0 : 1;
    for (const SyncEntryPtr& child : children)
        count += child->synced ? 0 : 1;
    return count;
}

qint64 SyncFileEntry::unsyncedSize() const
{
    qint64 total = synced ? 0 : size;
    for (const SyncEntryPtr& child : children)
        total += child->synced ? 0 : child->size;
    return total;
}

QStringList SyncFileEntry::earlierHashes(const QVariant& value)
{
    QStringList hashes;
    const QVariantList list = value.toList();
    for (const QVariant& item : list) {
        // Malformed values are passed over and do not use up the bound. As the latest come first,
        // the cut loses the oldest.
        if (hashes.size() == MaxEarlier)
            break;
        const QString hash = item.toString().toLower();
        if (isValidHash(hash))
            hashes.append(hash);
    }
    return hashes;
}
