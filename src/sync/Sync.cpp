#include "sync/Sync.h"

#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/SyncFileEntry.h"
#include "sync/SyncLocalIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace {
const QString ErrorKey = HTWSCommand::ErrorKey;
const QString ActionKey = QStringLiteral("action");
const QString ProjectKey = QStringLiteral("project");
const QString HashKey = QStringLiteral("hash");
const QString FromKey = QStringLiteral("from");
const QString ToKey = QStringLiteral("to");
// A peer that can take a range's bytes as they are asks for them so; an older peer asks
// without it and gets them as Base64 in JSON, as before.
const QString RawKey = QStringLiteral("raw");
// A peer that can take a file list in pages asks for the most records a page may hold,
// and after the first page, where the one before ended, as that page's "next" said; an
// older peer asks without them and gets the whole list in one answer, as before.
const QString CountKey = QStringLiteral("count");
const QString AfterKey = QStringLiteral("after");
const QString NextKey = QStringLiteral("next");

// The asking computer's installation id and run, sent by peers that have them, and what a
// third computer tells: the run said to go by this computer's id, and that id.
const QString AskerIdKey = QStringLiteral("id");
// A peer that takes the versions kept beside copies asks with it; an older one would take
// them for copies of files of their own.
const QString KeptKey = QStringLiteral("kept");
const QString AskerRunKey = QStringLiteral("run");
const QString TwinRunKey = QStringLiteral("twin");
const QString TwinIdKey = QStringLiteral("twinid");

qint64 rangeArgument(const QMap<QString, QString>& args, const QString& key)
{
    // Absent counts as -1, a value that is no number as 0.
    return args.contains(key) ? args.value(key).toLongLong() : -1;
}

// Standard Base64 with padding, two characters per table look-up and eight per store,
// into the array the reply is made around: the answers to file ranges are most of what
// this command does.
QByteArray toBase64(const QByteArray& bytes)
{
    // Each pair as a number whose low byte is the first character.
    static const std::array<quint16, 4096> pairs = [] {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<quint16, 4096> table{};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = quint16(quint8(alphabet[i >> 6]) | quint8(alphabet[i & 63]) << 8);
        return table;
    }();
    const qsizetype n = bytes.size();
    QByteArray text = HTWSCommand::preparedBuffer((n + 2) / 3 * 4);
    text.resize((n + 2) / 3 * 4);
    const char* in = bytes.constData();
    char* out = text.data();
    qsizetype i = 0;
    // Six bytes of an eight-byte read become eight characters.
    for (; i + 8 <= n; i += 6, out += 8) {
        const quint64 v = qFromBigEndian<quint64>(in + i);
        const quint64 chars = quint64(pairs[v >> 52]) | quint64(pairs[(v >> 40) & 0xfff]) << 16
                              | quint64(pairs[(v >> 28) & 0xfff]) << 32
                              | quint64(pairs[(v >> 16) & 0xfff]) << 48;
        qToLittleEndian(chars, out);
    }
    for (; i + 3 <= n; i += 3, out += 4) {
        const quint32 v = quint32(quint8(in[i])) << 16 | quint32(quint8(in[i + 1])) << 8
                          | quint8(in[i + 2]);
        qToLittleEndian(quint16(pairs[v >> 12]), out);
        qToLittleEndian(quint16(pairs[v & 0xfff]), out + 2);
    }
    if (i < n) {
        const QByteArray tail = bytes.sliced(i).toBase64();
        std::memcpy(out, tail.constData(), 4);
    }
    return text;
}

// The file of a project, unless a link or a renamed folder has taken it out of it.
bool liesInFolder(const QString& path, const QString& folder)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink())
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && file.canonicalFilePath().startsWith(root + QLatin1Char('/'));
}
}

Sync::Sync(NetworkSyncModel* syncModel, QObject* parent) : HTWSCommand(parent), model(syncModel)
{
    describe(QStringLiteral("Network sync for the computers that pull records from this one, "
                            "while sync is on and the asking computer is enabled"),
             {{ActionKey, QStringLiteral("projects: the project names; files: the files of "
                                         "\"project\"; file: the content of the file "
                                         "\"hash\" (Base64, at most 1 MiB); state: "
                                         "\"building\" or \"ready\"; clients: the computers "
                                         "found")},
              {ProjectKey, QStringLiteral("With files: the project's name")},
              {CountKey, QStringLiteral("With files, optional: answers the list in pages of "
                                        "at most this many records, the next page's place "
                                        "under \"next\" while more follow")},
              {AfterKey, QStringLiteral("With files and count: where the page starts, as "
                                        "the page before gave it under \"next\"")},
              {KeptKey, QStringLiteral("With files, optional: 1 lists also the versions kept "
                                       "beside copies, each naming the copy under \"kf\"")},
              {HashKey, QStringLiteral("With file: the file's hash, as its file list gives it")},
              {FromKey, QStringLiteral("With file, optional: the first byte to send")},
              {ToKey, QStringLiteral("With file, optional: the byte after the last to send")},
              {RawKey, QStringLiteral("With file, optional: 1 answers an HTTP request with the "
                                      "bytes as they are (application/octet-stream) instead of "
                                      "Base64 under \"content\"")}});
}

bool Sync::processCommand(Referrer referrer, QJsonObject& result, QMap<QString, QString>& args)
{
    QByteArray body;
    return processCommandWithBody(referrer, result, args, body);
}

bool Sync::processCommandWithBody(Referrer referrer, QJsonObject& result,
                                  QMap<QString, QString>& args, QByteArray&)
{
    if (!model || !model->isPeerAllowed(peerAddress())) {
        result.insert(ErrorKey, QStringLiteral("Network sync is not enabled for this computer"));
        return false;
    }
    const QString action = args.value(ActionKey);
    if (action == QLatin1String("files")) {
        if (!args.contains(ProjectKey))
            return false;
        // The list built last is served while the next is built; only before the first
        // is there none.
        if (!model->isIndexReady()) {
            result.insert(QStringLiteral("notready"), false);
            return false;
        }
        const bool paged = args.contains(CountKey);
        QString after;
        if (paged && !SyncLocalIndex::pathOfCursor(args.value(AfterKey), after)) {
            result.insert(ErrorKey, QStringLiteral("No such place in the file list"));
            return false;
        }
        bool more = false;
        const SyncEntryList entries =
            paged ? model->projectPage(args.value(ProjectKey), after,
                                       std::clamp(args.value(CountKey).toInt(), 1,
                                                  MaxListPageRecords),
                                       more)
                  : model->projectEntries(args.value(ProjectKey));
        QJsonArray files;
        // A peer is not offered its own files back, which an older peer would take for
        // new ones, nor copies whose origin is not known, nor the versions kept beside
        // copies unless it takes them as such (those kept by earlier versions of this
        // program name this computer as their origin, and go to no one).
        QList<SyncComputer> asking;
        for (const QString& name : model->enabledPeersAt(peerAddress()))
            asking.append(SyncComputer{args.value(AskerIdKey), name});
        const SyncComputer self = model->settings()->own();
        const bool takesKept = args.value(KeptKey) == QLatin1String("1");
        const auto offered = [&asking, &self, takesKept](const SyncFileEntry& file, bool copy) {
            if (!copy)
                return true;
            if (!file.origin.isKnown() || file.origin.isSame(self)
                || (!file.keptFrom.isEmpty() && !takesKept))
                return false;
            return std::none_of(asking.cbegin(), asking.cend(), [&file](const SyncComputer& peer) {
                return file.origin.isSame(peer);
            });
        };
        for (const SyncEntryPtr& entry : entries) {
            // A record's companions lie beside it, below "Shared" or not.
            const bool copy = SyncProject::isShared(entry->path);
            if (offered(*entry, copy))
                files.append(entry->toJson(SyncComputer(), [&](const SyncFileEntry& child) {
                    return offered(child, copy);
                }));
        }
        result.insert(QStringLiteral("files"), files);
        // The cursor is the last record looked at, offered or not.
        if (more)
            result.insert(NextKey, SyncLocalIndex::cursorOf(entries.last()->path));
        return true;
    }
    if (action == QLatin1String("clients")) {
        result.insert(QStringLiteral("clients"),
                      QJsonArray::fromStringList(model->settings()->foundClients().keys()));
        return true;
    }
    if (action == QLatin1String("projects")) {
        model->heardAsker(peerAddress(), args.value(AskerIdKey), args.value(AskerRunKey),
                          args.value(TwinRunKey), args.value(TwinIdKey));
        result.insert(QStringLiteral("projects"), QJsonArray::fromStringList(model->projectNames()));
        // Who answers: a renamed computer stays the same installation for its peers, a
        // computer that took a new id says which it went by, and the run tells this
        // computer from another that goes by its id.
        const SyncComputer self = model->settings()->own();
        result.insert(QStringLiteral("name"), self.name);
        result.insert(QStringLiteral("id"), self.id);
        result.insert(QStringLiteral("run"), model->run());
        const QStringList former = model->settings()->formerIds();
        if (!former.isEmpty())
            result.insert(QStringLiteral("was"), QJsonArray::fromStringList(former));
        return true;
    }
    if (action == QLatin1String("state")) {
        result.insert(QStringLiteral("state"), model->isBuilding() ? QStringLiteral("building")
                                                                   : QStringLiteral("ready"));
        return true;
    }
    if (action == QLatin1String("file") && args.contains(HashKey))
        return sendFile(result, args,
                        referrer == Referrer::Http && args.value(RawKey) == QLatin1String("1"));
    return false;
}

bool Sync::sendFile(QJsonObject& result, const QMap<QString, QString>& args, bool raw)
{
    const QString hash = args.value(HashKey);
    QString project;
    const SyncEntryPtr entry = SyncFileEntry::isValidHash(hash)
                                   ? model->findEntryByHash(hash.toLower(), QString(), &project)
                                   : nullptr;
    if (!entry || project.isEmpty()) {
        result.insert(ErrorKey, QStringLiteral("Cannot find hash: ") + hash);
        return false;
    }
    const qint64 from = rangeArgument(args, FromKey);
    const qint64 to = rangeArgument(args, ToKey);
    // Peers learn where a file lies inside its project, never this computer's folders.
    const QString relative = model->entryRelativePath(entry, project);
    const QString path = model->entryFullPath(entry, project);

    QFile file(path);
    if (!path.isEmpty() && liesInFolder(path, model->findProject(project)->folder)
        && file.open(QIODevice::ReadOnly)) {
        const qint64 size = file.size();
        qint64 start = from;
        qint64 length = to - from;
        if (from >= to || from < 0 || to < 1 || from >= size || to > size) {
            start = 0;
            length = size;
        }
        QByteArray bytes;
        if (file.seek(start))
            bytes = file.read(std::min(length, MaxContentBytes));
        file.close();
        if (!bytes.isEmpty()) {
            if (raw)
                setPreparedBytes(QStringLiteral("content"), std::move(bytes));
            else
                setPreparedString(QStringLiteral("content"), toBase64(bytes));
            if (from > 0)
                result.insert(FromKey, from);
            if (to > 0)
                result.insert(ToKey, to);
            return true;
        }
        result.insert(ErrorKey, QStringLiteral("no content"));
    } else {
        result.insert(ErrorKey, QStringLiteral("File does not exist: ") + relative);
    }
    result.insert(QStringLiteral("refProject"), project);
    return false;
}
