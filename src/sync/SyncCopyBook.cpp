/*
 * Keeps, in memory and on disk, what is known of each project's files, as records found by project
 * and path. load reads the book file, replays the journal beside it and undoes landings whose copy
 * never arrived. After that, set, forget and landing append a journal line first and change memory
 * only if that succeeded. save writes the whole book anew and then removes the journal;
 * saveWhenDue decides when that is worth it. The look-ups places, kept and dismissedCopies are
 * derived from the records, so records come and go through put and drop, which keep both in step.
 * A failed load leaves its reason in failure, and save then refuses to write.
 */
#include "sync/SyncCopyBook.h"

#include "sync/SyncFileEntry.h"
#include "sync/SyncLog.h"
#include "sync/SyncProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {
// These names are the format of both the book and the journal. fromJson reads a missing key as an
// empty or default value, so renaming one silently loses that field from files already written.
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
const QString WriterKey = QStringLiteral("wn");
const QString WriterIdKey = QStringLiteral("wi");
const QString WrittenKey = QStringLiteral("t");
const QString DismissedKey = QStringLiteral("d");
// Beside the projects, whose names never begin with a dot: the computers that renewed
// their ids, by the old id and the name they went by.
const QString RenewalsKey = QStringLiteral(".renewed");
const QString RenewedIdKey = QStringLiteral("id");
const QString RenewedNameKey = QStringLiteral("name");
// A journal of fewer changes than this is read at the next start rather than written into
// the book at once.
constexpr qint64 JournalLinesBeforeSave = 2000;

// Leaves out whatever fromJson would fill in by itself, which keeps lines short. Size and
// modification time go only with a hash: a record without one reads back with size -1 and time 0.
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
    // A writer equal to the origin is not written, and fromJson does not fill it in: after a
    // reload such a record has an unknown writer.
    if (record.writer.isKnown() && !(record.writer == record.origin)) {
        if (!record.writer.name.isEmpty())
            object.insert(WriterKey, record.writer.name);
        if (!record.writer.id.isEmpty())
            object.insert(WriterIdKey, record.writer.id);
    }
    if (record.writtenMs > 0)
        object.insert(WrittenKey, record.writtenMs);
    if (record.dismissed)
        object.insert(DismissedKey, true);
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
    // Anything but a string or an object gives no record, null included; replay takes that as a
    // removal.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    record.origin.name = object.value(OriginKey).toString();
    record.origin.id = object.value(OriginIdKey).toString();
    record.hash = object.value(HashKey).toString();
    // -1 stands for a size that was never recorded, so it cannot be mistaken for an empty file's
    // 0.
    record.size = object.value(SizeKey).toInteger(-1);
    record.modifiedMs = object.value(ModifiedKey).toInteger();
    record.version = SyncVersion::fromJson(object.value(VersionKey));
    record.countedHash = object.value(CountedKey).toString();
    record.conflictOf = object.value(ConflictKey).toString();
    record.earlier = SyncFileEntry::earlierHashes(object.value(EarlierKey).toVariant());
    record.writer.name = object.value(WriterKey).toString();
    record.writer.id = object.value(WriterIdKey).toString();
    // Zero means not recorded, and toJson leaves it out; a negative time in the file is brought to
    // the same.
    record.writtenMs = std::max<qint64>(0, object.value(WrittenKey).toInteger());
    record.dismissed = object.value(DismissedKey).toBool();
    return record;
}

// Calls take for each line without its newline; the last line needs none. "a\n\nb" gives "a", an
// empty line and "b", and empty text gives no call. The line handed over points into text without
// a copy, so take must not keep it beyond the call.
template <typename Take>
void forEachLine(const QByteArray& text, Take take)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        take(QByteArray::fromRawData(text.constData() + start, end - start));
        start = end + 1;
    }
}

// One change as one line. Compact JSON escapes a newline inside a string, so a path holding one
// cannot split the line.
QByteArray changeLine(const QString& project, const QString& path, const QJsonValue& record)
{
    return QJsonDocument(QJsonObject{{ProjectKey, project}, {PathKey, path}, {RecordKey, record}})
               .toJson(QJsonDocument::Compact)
           + '\n';
}

// Id and name joined by a newline, as in "A1\nDesk". The look-up of versions cuts the id off again
// at the first newline, so the order and the separator matter there too.
QString renewalKey(const QString& oldId, const QString& name)
{
    return oldId + QLatin1Char('\n') + name;
}

// The whole file; false, with the reason, when it is there and cannot be read. A missing
// file is an empty one.
bool readWhole(const QString& name, QByteArray& bytes, QString& error)
{
    QFile file(name);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    // A read that comes up short counts as a failure, or the missing end of the book would pass
    // for records that do not exist and be lost at the next save.
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        error = file.errorString();
        return false;
    }
    return true;
}
}

// The journal lies in the book's folder under its base name: "a.b.json" gets "a.b.journal". Its
// name is computed from the member fileName, which therefore has to be declared before
// journalName.
SyncCopyBook::SyncCopyBook(QString file)
    : fileName(std::move(file)),
      journalName(QFileInfo(fileName).dir().filePath(QFileInfo(fileName).completeBaseName()
                                                     + QStringLiteral(".journal")))
{
}

// Empties the records, the look-ups and the journal's state, but leaves failure alone: load calls
// this on its error paths as well and sets the reason itself.
void SyncCopyBook::clear()
{
    records.clear();
    places.clear();
    kept.clear();
    dismissedCopies.clear();
    renewals.clear();
    journalLines = 0;
    dirty = false;
    unjournaled = false;
}

// On false the book is empty and failure says why. The order matters: the journal's lines are
// changes to what the book file holds, and landings can be judged only once every later line has
// been seen.
bool SyncCopyBook::load(const ContentOf& contentOf)
{
    clear();
    failure.clear();
    QByteArray text;
    QString error;
    if (!readWhole(fileName, text, error)) {
        failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), error);
        return false;
    }
    // Landings whose copy may not have taken its place, with the record before them.
    QHash<QPair<QString, QString>, std::optional<SyncCopyRecord>> unconfirmed;
    // The first line, parsed alone, tells the two formats apart: a line of records has the path
    // key at its top level, while the older single document has project names there.
    const qsizetype firstLine = text.indexOf('\n');
    const bool byLines = QJsonDocument::fromJson(text.left(firstLine < 0 ? text.size() : firstLine))
                             .object()
                             .contains(PathKey);
    if (byLines) {
        // A record a line, as the journal tells them: read in one sweep however many. The
        // file is written whole at once, so a line it cannot read is damage, not a kill.
        qsizetype damaged = -1;
        // Lines count from 1 and blank ones are counted too, so the number told is the one a text
        // editor shows. Only the first damaged line is kept for the message.
        qsizetype number = 0;
        forEachLine(text, [&](const QByteArray& line) {
            ++number;
            if (!replay(line, unconfirmed) && !line.trimmed().isEmpty() && damaged < 0)
                damaged = number;
        });
        if (damaged >= 0) {
            clear();
            failure = QStringLiteral("%1: line %2 cannot be read")
                          .arg(QDir::toNativeSeparators(fileName))
                          .arg(damaged);
            return false;
        }
    } else if (!text.isEmpty()) {
        // The whole book as one document, as earlier versions wrote it.
        QJsonParseError parsed{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &parsed);
        if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
            failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName),
                                                   parsed.errorString());
            return false;
        }
        const QJsonObject projects = document.object();
        // In this form the top level maps a project to an object that maps each path to its
        // record. Values that are no record are passed over.
        for (auto project = projects.begin(); project != projects.end(); ++project) {
            const QJsonObject paths = project.value().toObject();
            for (auto path = paths.begin(); path != paths.end(); ++path) {
                if (const std::optional<SyncCopyRecord> record = fromJson(path.value()))
                    put(project.key(), path.key(), *record);
            }
        }
    }
    text.clear();

    QByteArray changes;
    if (!readWhole(journalName, changes, error)) {
        clear();
        failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(journalName), error);
        return false;
    }
    // Unlike in the book, a line that cannot be read does not fail the load, as an append may have
    // stopped midway. It still counts towards the journal's length.
    forEachLine(changes, [&](const QByteArray& line) {
        replay(line, unconfirmed);
        ++journalLines;
    });
    // A landing is told before the copy is in place, so the disk decides. If the record went from
    // hash A to hash B and the file's content is B, the new record stays; otherwise the one for A
    // returns, or the record goes if there was none. Without a contentOf no landing can be
    // confirmed and all those still open are undone.
    for (auto it = unconfirmed.cbegin(); it != unconfirmed.cend(); ++it) {
        const QString& project = it.key().first;
        const QString& path = it.key().second;
        const std::optional<SyncCopyRecord> landed = record(project, path);
        if (landed && contentOf && contentOf(project, path) == landed->hash)
            continue;
        if (it.value())
            put(project, path, *it.value());
        else
            drop(project, path);
    }
    // Memory is now ahead of the book file, so a later save has something to write.
    if (!changes.isEmpty())
        dirty = true;
    return true;
}

// Applies one line to memory and returns false if it tells no change. Lines with a before-record
// are noted in unconfirmed for load to settle.
bool SyncCopyBook::replay(const QByteArray& line,
                          QHash<QPair<QString, QString>, std::optional<SyncCopyRecord>>& unconfirmed)
{
    // A line cut by a kill is no change.
    const QJsonObject change = QJsonDocument::fromJson(line).object();
    const QString project = change.value(ProjectKey).toString();
    const QString path = change.value(PathKey).toString();
    // A record key holding null is a removal, while a missing key makes the line invalid; hence
    // the test for the key and not for its value.
    if (project.isEmpty() || path.isEmpty() || !change.contains(RecordKey))
        return false;
    // Only the table of renewals is filled here. Records still carrying the old id are not
    // rewritten; current() maps them when asked.
    if (project == RenewalsKey) {
        const QJsonObject renewed = change.value(RecordKey).toObject();
        renewals.insert(path, SyncComputer{renewed.value(RenewedIdKey).toString(),
                                           renewed.value(RenewedNameKey).toString()});
        return true;
    }
    const QPair<QString, QString> key(project, path);
    // Only the presence of the before key counts, even with null under it. The earlier record is
    // taken from what has been replayed so far, so this has to run before the put below replaces
    // it.
    if (change.contains(BeforeKey)) {
        // Of several landings in a row, each one that took place left the record the next
        // one found: the last one's record before it is what lies there when it did not.
        unconfirmed.insert(key, record(project, path));
    } else {
        // A plain change after a landing supersedes it, so there is nothing left to check against
        // the disk.
        unconfirmed.remove(key);
    }
    if (const std::optional<SyncCopyRecord> now = fromJson(change.value(RecordKey)))
        put(project, path, *now);
    else
        drop(project, path);
    return true;
}

// Returns true when there was nothing to write. QSaveFile replaces the old book only at commit, so
// a failure on the way leaves the book, the journal and dirty as they were, and a later call can
// try again.
bool SyncCopyBook::save()
{
    // What could not be read stays as it is for whoever mends it.
    if (!dirty || !failure.isEmpty())
        return failure.isEmpty();
    // A record a line, as the journal tells them, so that a book of any size is written and
    // read in one sweep.
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    QByteArray lines;
    const auto flush = [&]() {
        // Once a write has failed, written stays false and later flushes write nothing, which also
        // keeps the commit below from running.
        written = written && file.write(lines) == lines.size();
        lines.clear();
    };
    for (auto project = records.cbegin(); written && project != records.cend(); ++project) {
        for (auto path = project.value().cbegin(); path != project.value().cend(); ++path) {
            lines += changeLine(project.key(), path.key(), toJson(path.value()));
            // Writes about 1 MiB at a time, so a large book is not held in memory a second time as
            // text.
            if (lines.size() > (1 << 20))
                flush();
        }
    }
    for (auto it = renewals.cbegin(); it != renewals.cend(); ++it)
        lines += changeLine(RenewalsKey, it.key(),
                            QJsonObject{{RenewedIdKey, it.value().id},
                                        {RenewedNameKey, it.value().name}});
    flush();
    if (!written || !file.commit()) {
        tellWriteFailure(
            QCoreApplication::translate("NetworkSync", "Network sync cannot write %1: %2")
                .arg(fileName, file.errorString()));
        return false;
    }
    // The journal may go only after the commit: removed earlier, its changes would be in neither
    // file if the program were killed in between.
    wrote();
    // What the journal told is in the file now.
    if (QFileInfo::exists(journalName) && !QFile::remove(journalName))
        tellWriteFailure(QCoreApplication::translate("NetworkSync", "Network sync cannot remove %1")
                             .arg(journalName));
    journalLines = 0;
    dirty = false;
    unjournaled = false;
    return true;
}

void SyncCopyBook::tellWriteFailure(const QString& text)
{
    // save and journal share this flag, so a full disk that fails change after change is told
    // once.
    if (writeFailureTold)
        return;
    writeFailureTold = true;
    tellSyncFailure(text);
}

// Folds the journal into the book when it has 2000 lines or more than an eighth as many lines as
// the book has records, whichever comes first. With 800 records that is 101 lines; with 100000 the
// limit is 2000. True also means that nothing was due.
bool SyncCopyBook::saveWhenDue()
{
    // Changes the journal does not tell are written at once.
    if (!dirty || (!unjournaled && journalLines < JournalLinesBeforeSave
                   && journalLines < qint64(size()) / 8 + 1))
        return true;
    return save();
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

int SyncCopyBook::size() const
{
    int count = 0;
    for (const Records& list : records)
        count += int(list.size());
    return count;
}

// A path below "Shared" stands in exactly one look-up: places under its origin path, or, for a
// conflict copy, kept or dismissedCopies under the path it conflicts with. conflictOf and
// dismissed choose the list, so a removal must be given the record as it was when added, or it
// searches the wrong list.
void SyncCopyBook::index(const QString& project, const QString& path,
                         const SyncCopyRecord& record, bool add)
{
    if (!SyncProject::isShared(path))
        return;
    QStringList& list = record.conflictOf.isEmpty() ? places[project][SyncProject::originPath(path)]
                        : record.dismissed          ? dismissedCopies[project][record.conflictOf]
                                                    : kept[project][record.conflictOf];
    if (add)
        list.append(path);
    else
        list.removeOne(path);
}

void SyncCopyBook::put(const QString& project, const QString& path, const SyncCopyRecord& record)
{
    Records& list = records[project];
    const auto it = list.find(path);
    if (it != list.end()) {
        // The old record is taken out of its look-up before it is overwritten, since it alone
        // tells which list holds the path.
        index(project, path, it.value(), false);
        it.value() = record;
    } else {
        list.insert(path, record);
    }
    index(project, path, record, true);
}

void SyncCopyBook::drop(const QString& project, const QString& path)
{
    const auto list = records.find(project);
    if (list == records.end())
        return;
    const auto it = list.value().find(path);
    if (it == list.value().end())
        return;
    // Has to come before the erase, as it still reads the record.
    index(project, path, it.value(), false);
    list.value().erase(it);
}

// Appends one change and leaves the records alone. A null now is a removal. A null before makes a
// plain change, while a before pointing to an empty optional is a landing where nothing was
// recorded, written as null under the before key.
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
        tellWriteFailure(
            QCoreApplication::translate("NetworkSync", "Network sync cannot write %1: %2")
                .arg(journalName, file.errorString()));
        return false;
    }
    wrote();
    ++journalLines;
    dirty = true;
    return true;
}

// The journal comes first: if the line cannot be written, memory stays as it was and the caller
// gets false, so the two never tell different things.
bool SyncCopyBook::set(const QString& project, const QString& path, const SyncCopyRecord& record)
{
    if (!journal(project, path, &record, nullptr))
        return false;
    put(project, path, record);
    return true;
}

bool SyncCopyBook::forget(const QString& project, const QString& path)
{
    if (!journal(project, path, nullptr, nullptr))
        return false;
    drop(project, path);
    return true;
}

// For a copy about to take its place: the line carries the record before it, so that the next load
// can go back to it if the file does not have the new content. A later plain change of the path,
// or a save, ends that check.
bool SyncCopyBook::landing(const QString& project, const QString& path,
                           const SyncCopyRecord& record)
{
    const std::optional<SyncCopyRecord> before = this->record(project, path);
    if (!journal(project, path, &record, &before))
        return false;
    put(project, path, record);
    return true;
}

void SyncCopyBook::forgetMissing(const QString& project, const QString& folder)
{
    // Only copies below "Shared" are forgotten (this computer's own file keeps its lineage
    // when it goes), and the look-ups list every one of them: the lineages of a large
    // archive of this computer's own cost nothing here, at every rebuild.
    QStringList gone;
    // Dismissed copies are not looked at: they are expected to be missing. The folder must end
    // with a slash, as the path is simply appended to it.
    for (const auto* lookUp : {&places, &kept}) {
        const auto lists = lookUp->constFind(project);
        if (lists == lookUp->cend())
            continue;
        for (const QStringList& paths : lists.value()) {
            for (const QString& path : paths) {
                if (!QFileInfo::exists(folder + path))
                    gone.append(path);
            }
        }
    }
    // The paths were gathered first because put and drop change the very lists walked above.
    for (const QString& path : std::as_const(gone)) {
        // A conflict copy removed by the user stays removed, though other computers still
        // offer the version it held: its record stays, marked so.
        std::optional<SyncCopyRecord> left = record(project, path);
        const bool conflict = left && !left->conflictOf.isEmpty();
        if (conflict)
            left->dismissed = true;
        // Told by a line of the journal, so the whole book is not written again for it.
        if (!journal(project, path, conflict ? &*left : nullptr, nullptr))
            unjournaled = true;
        // With dismissed now set, put moves the path from kept to dismissedCopies, so the next
        // call does not find it missing again.
        if (conflict)
            put(project, path, *left);
        else
            drop(project, path);
        // Needed when the journal line failed: memory has changed all the same, and saveWhenDue
        // writes nothing unless dirty is set.
        dirty = true;
    }
}

// Conflict copies are not among these, as index lists them elsewhere.
QStringList SyncCopyBook::copiesOf(const QString& project, const QString& originPath) const
{
    return places.value(project).value(originPath);
}

// With dismissed set, the copies the user removed follow those still in place.
QStringList SyncCopyBook::conflictsOf(const QString& project, const QString& path,
                                      bool dismissed) const
{
    QStringList copies = kept.value(project).value(path);
    if (dismissed)
        copies += dismissedCopies.value(project).value(path);
    return copies;
}

// Each pair is the conflict copy's path and then the path it conflicts with. The hash has no fixed
// order, so sorting gives the same list each time.
QList<QPair<QString, QString>> SyncCopyBook::conflicts(const QString& project) const
{
    QList<QPair<QString, QString>> found;
    const QHash<QString, QStringList> copies = kept.value(project);
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        for (const QString& path : it.value())
            found.append({path, it.key()});
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Completes what the records say of a computer once both its id and name are known. For id "A1"
// and name "Desk", a record with only the name "Desk" gains the id, and one with "A1" under
// another name gets the new name; a "Desk" with a different id is left alone. The look-ups do not
// depend on origin or writer, so the records can be changed in place.
void SyncCopyBook::knowComputer(const SyncComputer& computer)
{
    if (computer.id.isEmpty() || computer.name.isEmpty())
        return;
    for (auto list = records.begin(); list != records.end(); ++list) {
        for (SyncCopyRecord& record : list.value()) {
            for (SyncComputer* known : {&record.origin, &record.writer}) {
                const bool byName = known->id.isEmpty() && known->name == computer.name;
                const bool renamed = known->id == computer.id && known->name != computer.name;
                if (!byName && !renamed)
                    continue;
                *known = computer;
                dirty = true;
                unjournaled = true;
            }
        }
    }
}

void SyncCopyBook::renewId(const QString& oldId, const QString& newId)
{
    if (oldId.isEmpty() || newId.isEmpty())
        return;
    // The changes below are made in memory without journal lines, so the book must be written
    // whole. By itself the flag causes no write: saveWhenDue returns first while dirty is false.
    unjournaled = true;
    for (auto list = records.begin(); list != records.end(); ++list) {
        for (SyncCopyRecord& record : list.value()) {
            // Only this computer's own files carry its id here: the other installation's
            // files were never taken.
            if (record.origin.id == oldId) {
                // Comes before the test of changedHere below, which looks for the new id.
                record.origin.id = newId;
                dirty = true;
            }
            if (record.writer.id == oldId) {
                record.writer.id = newId;
                dirty = true;
            }
            // Changes counted under the id are this computer's where it changed the file.
            const bool changedHere = record.origin.id == newId || !record.countedHash.isEmpty();
            // Counts {old: 3, B: 1} become {new: 3, B: 1}. A record of another origin with no
            // counted hash keeps the count under the old id.
            const auto counted = record.version.counts.constFind(oldId);
            if (changedHere && counted != record.version.counts.cend()) {
                // Copied out first, as removing the entry ends the iterator's validity.
                const qint64 count = counted.value();
                record.version.counts.remove(oldId);
                record.version.counts.insert(newId, count);
                dirty = true;
            }
        }
    }
}

// Notes that another computer now goes by a new id and brings its records up to date. The name is
// required because it is part of the key: of two computers sharing the old id, only the one with
// this name is followed.
void SyncCopyBook::followRenewal(const QString& oldId, const SyncComputer& renewed)
{
    if (oldId.isEmpty() || renewed.id.isEmpty() || oldId == renewed.id || renewed.name.isEmpty())
        return;
    const QString key = renewalKey(oldId, renewed.name);
    // A renewal already noted ends here, so hearing it again adds no journal line and walks no
    // records.
    if (renewals.value(key) == renewed)
        return;
    QFile file(journalName);
    const QByteArray line =
        changeLine(RenewalsKey, key,
                   QJsonObject{{RenewedIdKey, renewed.id}, {RenewedNameKey, renewed.name}});
    // Unlike in set, a failed append does not stop the change: the renewal is kept in memory, and
    // the flags below have the whole book written, renewals included.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size()
        && file.flush())
        ++journalLines;
    // Has to precede the loop, where current() reads this table to move the counts.
    renewals.insert(key, renewed);
    dirty = true;
    unjournaled = true;
    const SyncComputer old{oldId, renewed.name};
    for (auto list = records.begin(); list != records.end(); ++list) {
        for (SyncCopyRecord& record : list.value()) {
            if (!(record.origin == old))
                continue;
            record.origin = renewed;
            record.version = current(record.version, renewed);
            if (record.writer == old)
                record.writer = renewed;
        }
    }
}

// Follows renewals under the same name to the latest id: with "A1" renewed to "B2" and that to
// "C3", "A1" gives "C3". A computer with the same id but another name comes back unchanged.
SyncComputer SyncCopyBook::current(const SyncComputer& computer) const
{
    if (computer.id.isEmpty() || renewals.isEmpty())
        return computer;
    SyncComputer now = computer;
    // A computer may have renewed its id more than once; a loop in what peers said ends.
    for (int step = 0; step < 8; ++step) {
        const auto it = renewals.constFind(renewalKey(now.id, now.name));
        if (it == renewals.cend())
            break;
        now = it.value();
    }
    return now;
}

// Gathers the counts of all the origin's former ids under its present one and leaves other
// computers' counts alone. With A1 renewed to B2, {A1: 5, B2: 3, C: 1} becomes {B2: 5, C: 1}.
SyncVersion SyncCopyBook::current(const SyncVersion& version, const SyncComputer& origin) const
{
    if (renewals.isEmpty())
        return version;
    // The changes counted under every id the origin went by are its changes.
    const SyncComputer now = current(origin);
    SyncVersion mapped = version;
    for (auto it = renewals.cbegin(); it != renewals.cend(); ++it) {
        // Skips renewals that lead to some other computer.
        if (!(current(it.value()) == now))
            continue;
        const auto counted = mapped.counts.constFind(it.key().section(QLatin1Char('\n'), 0, 0));
        if (counted == mapped.counts.cend())
            continue;
        const qint64 count = counted.value();
        mapped.counts.erase(counted);
        // The larger count wins and they are not added up, since both may count the same changes.
        mapped.counts[now.id] = std::max(mapped.counts.value(now.id), count);
    }
    return mapped;
}
