/*
 * Counts changes per installation, so that two versions of a file can be ordered without comparing
 * clocks. A change bumps one count, a merge takes the larger of each pair, and compare tells
 * whether one version follows the other or both were made apart. The two readers take counts from
 * outside and give an empty version as soon as one entry is out of bounds.
 */
#include "sync/SyncVersion.h"

#include "sync/NetworkSyncSettings.h"

#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>

namespace {
// Far more installations than change one file in a lab.
constexpr qsizetype MaxInstallations = 256;
// A count no installation reaches, so that adding one never overflows.
constexpr qint64 MaxCount = qint64(1) << 52;
}

SyncVersion::Order SyncVersion::compare(const SyncVersion& other) const
{
    // A missing installation counts as 0. {A:2} against {A:1, B:1} is more at A and less at B,
    // hence Concurrent.
    bool more = false;
    bool less = false;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const qint64 theirs = other.counts.value(it.key());
        more = more || it.value() > theirs;
        less = less || it.value() < theirs;
    }
    // The first loop sees only this version's keys; installations known to the other alone are
    // found here.
    for (auto it = other.counts.cbegin(); it != other.counts.cend(); ++it) {
        if (!counts.contains(it.key()))
            less = less || it.value() > 0;
    }
    if (more && less)
        return Concurrent;
    return more ? After : less ? Before : Same;
}

SyncVersion SyncVersion::bumped(const QString& installation) const
{
    SyncVersion next = *this;
    // A new installation is inserted at 0 and so starts at 1.
    qint64& count = next.counts[installation];
    count = std::min(count + 1, MaxCount);
    return next;
}

SyncVersion SyncVersion::merged(const SyncVersion& other) const
{
    SyncVersion both = *this;
    for (auto it = other.counts.cbegin(); it != other.counts.cend(); ++it) {
        // {A:2, B:1} with {A:1, B:3} gives {A:2, B:3}, which follows both.
        qint64& count = both.counts[it.key()];
        count = std::max(count, it.value());
    }
    return both;
}

QJsonObject SyncVersion::toJson() const
{
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

SyncVersion SyncVersion::fromJson(const QJsonValue& value)
{
    // Read as it stands: a large record of copies holds one per file.
    const QJsonObject object = value.toObject();
    SyncVersion version;
    if (object.size() > MaxInstallations)
        return version;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue count = it.value();
        const double number = count.toDouble(-1);
        // The range is tested before the cast, as converting a double beyond qint64 is undefined.
        // Up to 2^52 a double holds each whole number exactly. One bad entry empties the result,
        // since dropping it alone would make the version look older.
        if (!count.isDouble() || number < 1 || number > double(MaxCount)
            || number != double(qint64(number))
            || !NetworkSyncSettings::isValidComputerName(it.key()))
            return SyncVersion();
        version.counts.insert(it.key(), qint64(number));
    }
    return version;
}

SyncVersion SyncVersion::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    SyncVersion version;
    if (map.size() > MaxInstallations)
        return version;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool number = false;
        // Unlike fromJson, this also takes a string that reads as a number.
        const qint64 count = it.value().toLongLong(&number);
        if (!number || count < 1 || count > MaxCount
            || !NetworkSyncSettings::isValidComputerName(it.key()))
            return SyncVersion();
        version.counts.insert(it.key(), count);
    }
    return version;
}
