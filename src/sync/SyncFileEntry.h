#pragma once

#include "sync/SyncComputer.h"
#include "sync/SyncVersion.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

struct SyncFileEntry;
using SyncEntryPtr = std::shared_ptr<SyncFileEntry>;
using SyncEntryList = QList<SyncEntryPtr>;
// Project name -> its entries.
using SyncStructure = QMap<QString, SyncEntryList>;

// One record file or companion file of a project, as indexed here or as a
// peer described it. Entries are shared: a reader in the GUI thread may hold
// a list while the worker replaces the index. Only `synced` changes after
// creation.
struct SyncFileEntry
{
    // Relative to the project folder, "/" separators; empty for a companion
    // named by its extension only.
    QString path;
    // A record's suffix, or the companion extension of a companion without path.
    QString extension;
    // MD5 of the content, 32 lower-case hex digits; empty when unreadable.
    QString hash;
    // The computer the file was first recorded on. Unknown: a file below "Shared"
    // from before origins were kept, or a peer's entry that names none.
    SyncComputer origin;
    // The lineage of this content; empty from a computer that keeps none.
    SyncVersion version;
    // At its origin: the contents the file had before, latest first.
    QStringList earlier;
    // The computer whose change this content holds, its version's last writer; unknown:
    // the origin (and a peer that tells none).
    SyncComputer writer;
    // When that change was made, by its writer's clock, and never before the change it was
    // made on: what every computer compares concurrent versions by. 0: not told (a peer
    // that keeps no such time), the modification time stands in.
    qint64 writtenMs = 0;
    // A version kept beside a copy, changed elsewhere too: the path of that copy, as the
    // computer that lists it names it. Empty for every other file.
    QString keptFrom;
    SyncEntryList children;
    qint64 createdMs = 0;
    qint64 modifiedMs = 0;
    qint64 size = 0;
    // Pulling side: whether this computer already holds the same content.
    std::atomic<bool> synced{true};

    // The origin goes out only where it differs from the record's, which a
    // companion without one of its own shares; the writer only where it is not the
    // origin. Children that `keepChild` refuses are left out.
    QJsonObject toJson(const SyncComputer& recordOrigin = SyncComputer(),
                       const std::function<bool(const SyncFileEntry&)>& keepChild = {}) const;
    // Null when a required key is missing or the hash is not 32 hex digits;
    // children of children are not read.
    static SyncEntryPtr fromJson(const QVariantMap& map, bool synced);
    static bool isValidHash(const QString& hash);
    // Earlier contents as a peer or the copy book tells them, within bounds.
    static QStringList earlierHashes(const QVariant& value);
    static constexpr int MaxEarlier = 8;

    const SyncComputer& lastWriter() const { return writer.isKnown() ? writer : origin; }
    qint64 writtenAt() const { return writtenMs > 0 ? writtenMs : modifiedMs; }

    int fileCount() const;
    qint64 totalSize() const;
    int unsyncedCount() const;
    qint64 unsyncedSize() const;
};
