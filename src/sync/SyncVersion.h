#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// The lineage of one version of a file: per installation (by its id, or its name when it
// has none), how many changes it made to the file. A version follows another when it
// counts at least as many changes of every installation and more of one; two versions
// where each counts a change the other lacks were made apart, and both are kept.
struct SyncVersion
{
    enum Order { Same, Before, After, Concurrent };

    QMap<QString, qint64> counts;

    bool isEmpty() const { return counts.isEmpty(); }
    // Where this version stands to `other`.
    Order compare(const SyncVersion& other) const;
    // This version with one more change made by `installation`.
    SyncVersion bumped(const QString& installation) const;
    // Every change either version counts.
    SyncVersion merged(const SyncVersion& other) const;
    bool operator==(const SyncVersion& other) const { return counts == other.counts; }

    QJsonObject toJson() const;
    // Empty when the value is no version: a peer's word is taken only within bounds.
    static SyncVersion fromJson(const QJsonValue& value);
    static SyncVersion fromVariant(const QVariant& value);
};
