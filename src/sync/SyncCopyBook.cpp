#include "sync/SyncCopyBook.h"

#include "sync/SyncFileEntry.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
// Far more than the records of any lab; a larger file is no file of ours.
constexpr qint64 MaxFileBytes = qint64(64) << 20;

const QString OriginKey = QStringLiteral("o");
const QString OriginIdKey = QStringLiteral("oi");
const QString HashKey = QStringLiteral("h");
const QString SizeKey = QStringLiteral("s");
const QString ModifiedKey = QStringLiteral("m");
const QString ProjectKey = QStringLiteral("p");
const QString PathKey = QStringLiteral("f");
const QString RecordKey = QStringLiteral("r");
const QString BeforeKey = QStringLiteral("w");
const QString VersionKey = QStringLiteral("v");
const QString CountedKey = QStringLiteral("k");
const QString ConflictKey = QStringLiteral("x");
const QString EarlierKey = QStringLiteral("e");

QJsonObject toJson(const SyncCopyRecord& record)
{
    QJsonObject object;
    if (!record.origin.name.isEmpty())
        object.insert(OriginKey, record.origin.name);
    if (!record.origin.id.isEmpty())
        object.insert(OriginIdKey, record.origin.id);
    if (!record.hash.isEmpty()) {
        object.insert(HashKey, record.hash);
        object.insert(SizeKey, record.size);
        object.insert(ModifiedKey, record.modifiedMs);
    }
    if (!record.version.isEmpty())
        object.insert(VersionKey, record.version.toJson());
    if (!record.countedHash.isEmpty())
        object.insert(CountedKey, record.countedHash);
    if (!record.conflictOf.isEmpty())
        object.insert(ConflictKey, record.conflictOf);
    if (!record.earlier.isEmpty())
        object.insert(EarlierKey, QJsonArray::fromStringList(record.earlier));
    return object;
}

// The file of earlier versions kept only the origin's name.
std::optional<SyncCopyRecord> fromJson(const QJsonValue& value)
{
    SyncCopyRecord record;
    if (value.isString()) {
        record.origin.name = value.toString();
        return record;
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    record.origin.name = object.value(OriginKey).toString();
    record.origin.id = object.value(OriginIdKey).toString();
    record.hash = object.value(HashKey).toString();
    record.size = object.value(SizeKey).toInteger(-1);
    record.modifiedMs = object.value(ModifiedKey).toInteger();
    record.version = SyncVersion::fromJson(object.value(VersionKey));
    record.countedHash = object.value(CountedKey).toString();
    record.conflictOf = object.value(ConflictKey).toString();
    record.earlier = SyncFileEntry::earlierHashes(object.value(EarlierKey).toVariant());
    return record;
}

QByteArray readCapped(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes)
        return QByteArray();
    return file.readAll();
}
}

SyncCopyBook::SyncCopyBook(QString file)
    : fileName(std::move(file)),
      journalName(QFileInfo(fileName).dir().filePath(QFileInfo(fileName).completeBaseName()
                                                     + QStringLiteral(".journal")))
{
}

void SyncCopyBook::load(const ContentOf& contentOf)
{
    records.clear();
    dirty = false;
    const QJsonObject projects = QJsonDocument::fromJson(readCapped(fileName)).object();
    for (auto project = projects.begin(); project != projects.end(); ++project) {
        const QJsonObject paths = project.value().toObject();
        QMap<QString, SyncCopyRecord>& list = records[project.key()];
        for (auto path = paths.begin(); path != paths.end(); ++path) {
            if (const std::optional<SyncCopyRecord> record = fromJson(path.value()))
                list.insert(path.key(), *record);
        }
    }

    // Landings whose copy may not have taken its place, with the record before them.
    QHash<QPair<QString, QString>, std::optional<SyncCopyRecord>> unconfirmed;
    const QList<QByteArray> lines = readCapped(journalName).split('\n');
    for (const QByteArray& line : lines)
        replay(line, unconfirmed);
    for (auto it = unconfirmed.cbegin(); it != unconfirmed.cend(); ++it) {
        const QString& project = it.key().first;
        const QString& path = it.key().second;
        const std::optional<SyncCopyRecord> landed = record(project, path);
        if (landed && contentOf && contentOf(project, path) == landed->hash)
            continue;
        if (it.value())
            records[project].insert(path, *it.value());
        else
            records[project].remove(path);
    }
    if (!lines.isEmpty() && !lines.first().isEmpty())
        dirty = true;
}

void SyncCopyBook::replay(const QByteArray& line,
                          QHash<QPair<QString, QString>, std::optional<SyncCopyRecord>>& unconfirmed)
{
    // A line cut by a kill is no change.
    const QJsonObject change = QJsonDocument::fromJson(line).object();
    const QString project = change.value(ProjectKey).toString();
    const QString path = change.value(PathKey).toString();
    if (project.isEmpty() || path.isEmpty() || !change.contains(RecordKey))
        return;
    const QPair<QString, QString> key(project, path);
    if (change.contains(BeforeKey)) {
        // Of several landings in a row the first one's record before them counts.
        if (!unconfirmed.contains(key))
            unconfirmed.insert(key, record(project, path));
    } else {
        unconfirmed.remove(key);
    }
    if (const std::optional<SyncCopyRecord> now = fromJson(change.value(RecordKey)))
        records[project].insert(path, *now);
    else
        records[project].remove(path);
}

bool SyncCopyBook::save()
{
    if (!dirty)
        return true;
    QJsonObject projects;
    for (auto project = records.cbegin(); project != records.cend(); ++project) {
        QJsonObject paths;
        for (auto path = project.value().cbegin(); path != project.value().cend(); ++path)
            paths.insert(path.key(), toJson(path.value()));
        projects.insert(project.key(), paths);
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(projects).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        qWarning() << "Network sync: cannot write" << fileName << file.errorString();
        return false;
    }
    // What the journal told is in the file now.
    if (QFileInfo::exists(journalName) && !QFile::remove(journalName))
        qWarning() << "Network sync: cannot remove" << journalName;
    dirty = false;
    return true;
}

std::optional<SyncCopyRecord> SyncCopyBook::record(const QString& project,
                                                   const QString& path) const
{
    const auto list = records.constFind(project);
    if (list == records.cend())
        return std::nullopt;
    const auto it = list.value().constFind(path);
    return it == list.value().cend() ? std::nullopt : std::optional<SyncCopyRecord>(*it);
}

bool SyncCopyBook::journal(const QString& project, const QString& path,
                           const SyncCopyRecord* now, const std::optional<SyncCopyRecord>* before)
{
    QJsonObject change{{ProjectKey, project}, {PathKey, path}};
    change.insert(RecordKey, now ? QJsonValue(toJson(*now)) : QJsonValue());
    if (before)
        change.insert(BeforeKey, *before ? QJsonValue(toJson(**before)) : QJsonValue());
    QFile file(journalName);
    const QByteArray line = QJsonDocument(change).toJson(QJsonDocument::Compact) + '\n';
    // The line reaches the system at once: only the machine's own crash can lose it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size()
        || !file.flush()) {
        qWarning() << "Network sync: cannot write" << journalName << file.errorString();
        return false;
    }
    dirty = true;
    return true;
}

bool SyncCopyBook::set(const QString& project, const QString& path, const SyncCopyRecord& record)
{
    if (!journal(project, path, &record, nullptr))
        return false;
    records[project].insert(path, record);
    return true;
}

bool SyncCopyBook::landing(const QString& project, const QString& path,
                           const SyncCopyRecord& record)
{
    const std::optional<SyncCopyRecord> before = this->record(project, path);
    if (!journal(project, path, &record, &before))
        return false;
    records[project].insert(path, record);
    return true;
}

void SyncCopyBook::forgetMissing(const QString& project, const QString& folder)
{
    const auto list = records.find(project);
    if (list == records.end())
        return;
    for (auto it = list.value().begin(); it != list.value().end();) {
        if (QFileInfo::exists(folder + it.key())) {
            ++it;
        } else {
            it = list.value().erase(it);
            dirty = true;
        }
    }
}

void SyncCopyBook::knowComputer(const SyncComputer& computer)
{
    if (computer.id.isEmpty() || computer.name.isEmpty())
        return;
    for (auto list = records.begin(); list != records.end(); ++list) {
        for (SyncCopyRecord& record : list.value()) {
            SyncComputer& origin = record.origin;
            const bool byName = origin.id.isEmpty() && origin.name == computer.name;
            const bool renamed = origin.id == computer.id && origin.name != computer.name;
            if (!byName && !renamed)
                continue;
            origin = computer;
            dirty = true;
        }
    }
}

void SyncCopyBook::renewId(const QString& oldId, const QString& newId)
{
    if (oldId.isEmpty() || newId.isEmpty())
        return;
    for (auto list = records.begin(); list != records.end(); ++list) {
        for (SyncCopyRecord& record : list.value()) {
            // Only this computer's own files carry its id here: the other installation's
            // files were never taken.
            if (record.origin.id == oldId) {
                record.origin.id = newId;
                dirty = true;
            }
            // Changes counted under the id are this computer's where it changed the file.
            const bool changedHere = record.origin.id == newId || !record.countedHash.isEmpty();
            const auto counted = record.version.counts.constFind(oldId);
            if (changedHere && counted != record.version.counts.cend()) {
                const qint64 count = counted.value();
                record.version.counts.remove(oldId);
                record.version.counts.insert(newId, count);
                dirty = true;
            }
        }
    }
}
