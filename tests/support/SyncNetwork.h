#pragma once

// Header-only: only tests that link the sync library include it.

#include "support/SyncFixture.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <array>
#include <vector>

// Several installations of network sync in one process, each pulling from the ones a
// topology names, driven through generated sequences of what users and machines do: edits
// at the sources and on the copies, deletions and rewrites at one path, renames away and
// back, restarts, kills at every stage of a landing, clock jumps, renamed computers and
// clones that share an id or a name; and the invariants every computer must hold after
// quiet.

// (puller, source) pairs.
using SyncPulls = QList<QPair<int, int>>;

namespace SyncNet {

inline const QString Project = QStringLiteral("Rotarod");
inline const QString RecordName = QStringLiteral("experiment.json");
constexpr int FilesPerNode = 2;
constexpr int MaxNodes = 4;

inline QString nodeName(int node)
{
    return QStringLiteral("n%1").arg(node);
}

// Every file below a computer's project folder, hidden ones (the store, parts) left
// out, by path inside the folder.
inline QMap<QString, QByteArray> held(const SyncSide& side)
{
    return contentsBelow(side.folder(Project));
}

inline QString originPath(const QString& path)
{
    return SyncProject::originPath(path);
}

}

// The test's own account of every version written on any computer: the file it is a
// version of (its path at the source), the computer that wrote it, and its lineage,
// counted per computer as the computers count it. A path's lineage goes on through
// deletions and renames away, as the source's does.
class SyncLedger
{
public:
    using Version = QMap<int, int>;

    // The next version of a file, written over `previous` (empty: the first, or after
    // the last content the file had at its path at its source) by `node`; `atSource`: on
    // the computer the file is on, not on a copy.
    QByteArray next(const QString& file, const QByteArray& previous, int node, bool atSource)
    {
        QMutexLocker lock(&mutex);
        const QByteArray over = previous.isEmpty() ? lastAt.value(file) : previous;
        Version version = versions.value(over);
        ++version[node];
        const QByteArray content = QStringLiteral("%1 #%2 by %3")
                                       .arg(file)
                                       .arg(++serial)
                                       .arg(SyncNet::nodeName(node))
                                       .toUtf8();
        versions.insert(content, version);
        files.insert(content, file);
        writers.insert(content, node);
        if (atSource)
            lastAt.insert(file, content);
        return content;
    }

    // A file moved at its source: its content is now also the first version of the file
    // at `to`, or a new version of it when the file at `to` had another content last.
    void moved(const QByteArray& content, const QString& to, int node)
    {
        QMutexLocker lock(&mutex);
        const QByteArray before = lastAt.value(to);
        if (!before.isEmpty() && before != content) {
            Version version = versions.value(before);
            for (auto it = versions.value(content).cbegin();
                 it != versions.value(content).cend(); ++it)
                version[it.key()] = std::max(version.value(it.key()), it.value());
            ++version[node];
            versions.insert(content, version);
        }
        alsoAt[content].insert(to);
        lastAt.insert(to, content);
    }

    bool knows(const QByteArray& content) const
    {
        QMutexLocker lock(&mutex);
        return files.contains(content);
    }
    // Whether the content may lie at a path whose origin path is `path`.
    bool belongsAt(const QByteArray& content, const QString& path) const
    {
        QMutexLocker lock(&mutex);
        return files.value(content) == path || alsoAt.value(content).contains(path);
    }
    QString fileOf(const QByteArray& content) const
    {
        QMutexLocker lock(&mutex);
        return files.value(content);
    }
    int writerOf(const QByteArray& content) const
    {
        QMutexLocker lock(&mutex);
        return writers.value(content, -1);
    }

    // The versions of each file that no other version of it follows.
    QMap<QString, QList<QByteArray>> newest() const
    {
        QMutexLocker lock(&mutex);
        QMap<QString, QList<QByteArray>> found;
        for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
            bool followed = false;
            for (auto other = versions.cbegin(); other != versions.cend() && !followed;
                 ++other) {
                followed = files.value(other.key()) == files.value(it.key())
                           && follows(other.value(), it.value());
            }
            if (!followed)
                found[files.value(it.key())].append(it.key());
        }
        return found;
    }

private:
    static bool follows(const Version& later, const Version& earlier)
    {
        bool more = false;
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) {
            if (later.value(it.key()) < it.value())
                return false;
        }
        for (auto it = later.cbegin(); it != later.cend(); ++it)
            more = more || it.value() > earlier.value(it.key());
        return more;
    }

    mutable QMutex mutex;
    int serial = 0;
    QMap<QByteArray, Version> versions;
    QMap<QByteArray, QString> files;
    QMap<QByteArray, int> writers;
    QMap<QString, QByteArray> lastAt;
    QMap<QByteArray, QSet<QString>> alsoAt;
};

class SyncNetwork
{
public:
    // Where a computer is killed: while it builds its index, while a new version of a
    // copy comes (its part cut short), once it has come, and once its record is in the
    // journal but before it takes the copy's place.
    enum Stage { Indexing, MidTransfer, Received, Journaled, StageCount };

    // How an installation is set up before it first starts: its own folders written.
    using Seed = std::function<void(int node, NetworkSyncModel::Options& options)>;

    // How long one awaited pass, rebuild or death may take before the network is taken as
    // stuck. Only a guard: a computer with a large record of copies does more per rebuild,
    // and a loaded machine stretches that.
    int waitGuardMs = TestWaitGuardMs;

    SyncNetwork(int count, const SyncPulls& pullPairs, quint32 seed, const Seed& seedNode = {})
        : pulls(pullPairs), random(seed)
    {
        for (int n = 0; n < count; ++n) {
            names[n].insert(SyncNet::nodeName(n));
            nodes.push_back(std::make_unique<SyncSide>(
                SyncNet::nodeName(n), [this, n, seedNode](NetworkSyncModel::Options& options) {
                    options.resyncAfterMs = 50;
                    options.reindexAfterMs = 600000;
                    options.peerPortOf = [this](const QString& peer) {
                        QMutexLocker lock(&portLock);
                        return ports.value(peer);
                    };
                    options.wallClock = [this, n]() { return wallNow(n); };
                    options.beforeHash = [this, n](const QString&) { dieHere(n, Indexing); };
                    options.beforeReplace = [this, n](const QString& path) {
                        raced(n, path);
                        dieHere(n, Received);
                        dieHere(n, MidTransfer);
                    };
                    options.afterJournal = [this, n](const QString& path) {
                        dieHere(n, Journaled);
                        if (afterJournal)
                            afterJournal(n, path);
                    };
                    if (seedNode)
                        seedNode(n, options);
                }));
        }
    }
    ~SyncNetwork()
    {
        for (auto& death : deaths)
            death.gate.open();
        // A worker may be asking another computer's server: all stop before any goes.
        for (auto& node : nodes)
            node->model->shutdown();
    }

    // Every computer serves and pulls as the topology says; each keeps hearing its
    // sources' announcements, as real ones repeat theirs, however long the run.
    void startAll()
    {
        for (int n = 0; n < size(); ++n)
            start(n);
        announcing.setInterval(AnnounceEveryMs);
        QObject::connect(&announcing, &QTimer::timeout, [this]() { announceSources(); });
        announcing.start();
    }

    // Each puller hears from its sources now. A computer pulls only from one heard lately
    // (within NetworkSyncModel::Options::peerFreshMs): one heard only when it started
    // would stop being asked once a loaded run outlasts that, and its passes never come.
    void announceSources()
    {
        for (const QPair<int, int>& pair : std::as_const(pulls))
            node(pair.first).model->discovery()->recordAnnouncement(
                SyncNet::nodeName(pair.second), QStringLiteral("127.0.0.1"),
                QHostAddress(QHostAddress::LocalHost));
    }

    // The computer's wall clock, as its user or a time server set it.
    qint64 wallNow(int n) const { return QDateTime::currentMSecsSinceEpoch() + shifts[n]; }

    // The clock of the computer is set back to 2000, forward by years, or right again.
    void jumpClock(int n) { jumpClock(n, int(random.bounded(3u))); }
    // 0: to 2000, 1: forward by years, else right.
    void jumpClock(int n, int how)
    {
        static const qint64 y2000 =
            QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const qint64 year = qint64(365) * 24 * 3600 * 1000;
        switch (how) {
        case 0:
            shifts[n] = y2000 - QDateTime::currentMSecsSinceEpoch();
            break;
        case 1:
            shifts[n] = qint64(1 + random.bounded(20u)) * year;
            break;
        default:
            shifts[n] = 0;
            break;
        }
        ++jumps;
    }

    // The computer is killed at the next time its worker reaches `stage`: what its folders
    // hold then is what it starts again from.
    void killAt(int n, Stage stage)
    {
        Death& death = deaths[n];
        QMutexLocker lock(&death.lock);
        if (death.frozen || death.armed >= 0)
            return;
        death.armed = stage;
        death.gate.close();
    }

    SyncSide& node(int n) { return *nodes.at(std::size_t(n)); }
    int size() const { return int(nodes.size()); }
    const SyncPulls& topology() const { return pulls; }
    bool isPuller(int n) const
    {
        return std::any_of(pulls.cbegin(), pulls.cend(), [n](auto pair) { return pair.first == n; });
    }

    // The computer's own file `k`, by its path in its project folder.
    static QString ownFile(int n, int k)
    {
        return QStringLiteral("%1-e%2/").arg(SyncNet::nodeName(n)).arg(k) + SyncNet::RecordName;
    }
    // Where the file goes when it is renamed away.
    static QString awayFile(int n, int k)
    {
        return QStringLiteral("%1-e%2 failed/").arg(SyncNet::nodeName(n)).arg(k)
               + SyncNet::RecordName;
    }

    void writeAtSource(int n, int k) { writeAtSource(n, ownFile(n, k)); }

    // A new version of the computer's own file at `path`, written over what it holds there.
    void writeAtSource(int n, const QString& path)
    {
        onDisk(n, [&]() {
            const QByteArray previous = SyncNet::held(node(n)).value(path);
            QDir().mkpath(QFileInfo(node(n).folder(SyncNet::Project) + path).absolutePath());
            writeWhole(node(n).folder(SyncNet::Project) + path,
                       ledger.next(path, previous, n, true), wallNow(n));
        });
        node(n).model->requestRebuild();
    }

    // The source deletes its file, its index sees it gone, and it is written again at the
    // same path (a correction saved from scratch, a file restored from a backup).
    bool deleteAndWriteAgain(int n, int k)
    {
        onDisk(n, [&]() { QFile::remove(node(n).folder(SyncNet::Project) + ownFile(n, k)); });
        if (!rebuildsEnded(n, 2))
            return false;
        writeAtSource(n, k);
        return true;
    }

    // The source renames its file's folder away (a record renamed "failed"), its index sees
    // it; then the file is recorded again at its path, or the folder renamed back.
    bool renameAwayAndBack(int n, int k, bool recordedAgain)
    {
        const QString folder = node(n).folder(SyncNet::Project);
        const QString from = ownFile(n, k);
        const QString to = awayFile(n, k);
        bool moved = false;
        onDisk(n, [&]() {
            const QByteArray content = SyncNet::held(node(n)).value(from);
            if (content.isEmpty() || QFileInfo::exists(folder + to))
                return;
            moved = QDir().rename(QFileInfo(folder + from).absolutePath(),
                                  QFileInfo(folder + to).absolutePath());
            if (moved)
                ledger.moved(content, to, n);
        });
        if (!moved)
            return true;
        node(n).model->requestRebuild();
        if (!rebuildsEnded(n, 2))
            return false;
        if (recordedAgain) {
            writeAtSource(n, k);
            return true;
        }
        onDisk(n, [&]() {
            const QByteArray content = SyncNet::held(node(n)).value(to);
            if (QDir().rename(QFileInfo(folder + to).absolutePath(),
                              QFileInfo(folder + from).absolutePath()))
                ledger.moved(content, from, n);
        });
        node(n).model->requestRebuild();
        return true;
    }

    // Changes one of the copies the computer holds, if it holds one.
    void editACopy(int n)
    {
        onDisk(n, [&]() {
            QStringList copies;
            const QMap<QString, QByteArray> files = SyncNet::held(node(n));
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (SyncProject::isShared(it.key()) && it.key().endsWith("/" + SyncNet::RecordName)
                    && !it.key().contains("(changed on "))
                    copies.append(it.key());
            }
            if (copies.isEmpty())
                return;
            const QString path = copies.at(int(random.bounded(quint32(copies.size()))));
            edit(n, node(n).folder(SyncNet::Project) + path);
        });
        node(n).model->requestRebuild();
    }

    // The next copy whose new version comes to the computer is changed meanwhile.
    void raceTheNextReplace(int n)
    {
        QMutexLocker lock(&raceLock);
        racing.insert(n);
    }

    // The program stops and starts again on the same folders, its server on a new port.
    void restart(int n)
    {
        node(n).restart();
        start(n);
    }

    void rename(int n)
    {
        const QString name = SyncNet::nodeName(n) + "-" + QString::number(++renames);
        names[n].insert(name);
        node(n).settings()->setComputerName(name);
    }

    // The computer goes by the name and id of another, as a cloned computer does.
    void cloneOf(int n, int of, bool sameId, bool sameName)
    {
        if (sameId)
            node(n).settings()->setInstallationId(node(of).settings()->getInstallationId());
        if (sameName) {
            const QString name = node(of).settings()->ownName();
            names[n].insert(name);
            node(n).settings()->setComputerName(name);
        }
    }

    // One step of the generated sequence.
    void randomStep(bool withLineage = false)
    {
        settleDeaths();
        const int n = int(random.bounded(quint32(size())));
        const int k = int(random.bounded(quint32(SyncNet::FilesPerNode)));
        switch (random.bounded(withLineage ? 17u : 14u)) {
        case 10: case 11:
            // Killed at some stage of what comes next; a new version of one of its
            // sources' files is on its way.
            killAt(n, Stage(random.bounded(quint32(StageCount))));
            for (const QPair<int, int>& pair : std::as_const(pulls)) {
                if (pair.first == n) {
                    writeAtSource(pair.second, k);
                    break;
                }
            }
            break;
        case 12: case 13:
            jumpClock(n);
            break;
        case 0: case 1: case 2: case 3:
            writeAtSource(n, k);
            break;
        case 4: case 5:
            editACopy(n);
            break;
        case 6: case 7:
            raceTheNextReplace(n);
            writeAtSource(pulls.at(int(random.bounded(quint32(pulls.size())))).second, k);
            break;
        case 8:
            restart(n);
            break;
        case 14:
            deleteAndWriteAgain(n, k);
            break;
        case 15: case 16:
            renameAwayAndBack(n, k, random.bounded(2u) == 0);
            break;
        default:
            rename(n);
            break;
        }
    }

    // No copy is changed any more while its new version comes, and no computer dies.
    void calm()
    {
        {
            QMutexLocker lock(&raceLock);
            racing.clear();
        }
        for (Death& death : deaths) {
            QMutexLocker lock(&death.lock);
            death.armed = -1;
        }
        settleDeaths();
    }

    // The clock of a computer that pulls jumps (see jumpClock), and a new version of one of
    // its sources' files comes to it: whether it did.
    bool jumpWhileAVersionComes(int how)
    {
        const QPair<int, int> pair = pulls.at(int(random.bounded(quint32(pulls.size()))));
        jumpClock(pair.first, how);
        const int k = int(random.bounded(quint32(SyncNet::FilesPerNode)));
        writeAtSource(pair.second, k);
        const QByteArray version = SyncNet::held(node(pair.second)).value(ownFile(pair.second, k));
        return rebuildsEnded(pair.second, 2) && passesEnded(pair.first, pair.second, 2)
               && SyncNet::held(node(pair.first)).values().contains(version);
    }

    // A computer that pulls is killed at `stage` while a new version of one of its
    // sources' files comes; whether it was.
    bool killWhileAVersionComes(Stage stage)
    {
        const QPair<int, int> pair = pulls.at(int(random.bounded(quint32(pulls.size()))));
        const int before = kills[stage];
        killAt(pair.first, stage);
        writeAtSource(pair.second, int(random.bounded(quint32(SyncNet::FilesPerNode))));
        // The death comes once the new version has been indexed at the source and reached
        // the puller, which on a loaded machine takes more of its passes: the wait is for
        // the death itself, then for passes of the computer started again.
        return waitFor([&]() {
                   settleDeaths();
                   return kills[stage] > before;
               },
                       waitGuardMs)
               && passesEnded(pair.first, pair.second, 2);
    }

    // A pass of some computer over one of its sources that began after now.
    bool somePass()
    {
        const QPair<int, int> pair = pulls.at(int(random.bounded(quint32(pulls.size()))));
        return passesEnded(pair.first, pair.second, 2);
    }

    // Every computer pulled from each of its sources after the sources' last changes,
    // until a whole round changes nothing.
    bool quiet()
    {
        QList<QMap<QString, QByteArray>> before;
        for (int round = 0; round < 12; ++round) {
            for (const QPair<int, int>& pair : std::as_const(pulls)) {
                // A rebuild asked for while one runs follows it; two passes after it.
                if (!rebuildsEnded(pair.second, 2) || !passesEnded(pair.first, pair.second, 2))
                    return false;
            }
            QList<QMap<QString, QByteArray>> now;
            for (int n = 0; n < size(); ++n)
                now.append(SyncNet::held(node(n)));
            if (now == before)
                return true;
            before = now;
        }
        return false;
    }

    // Each source writes each of its files once more, those renamed away included, so
    // that each has one newest version, at its source; the files each source holds of its
    // own, by path, with their content.
    QMap<QString, QByteArray> writeLastVersions()
    {
        for (int n = 0; n < size(); ++n) {
            for (int k = 0; k < SyncNet::FilesPerNode; ++k)
                writeAtSource(n, k);
            const QMap<QString, QByteArray> files = SyncNet::held(node(n));
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (!SyncProject::isShared(it.key()) && it.key().contains(" failed/"))
                    writeAtSource(n, it.key());
            }
        }
        QMap<QString, QByteArray> last;
        for (int n = 0; n < size(); ++n) {
            const QMap<QString, QByteArray> files = SyncNet::held(node(n));
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (!SyncProject::isShared(it.key()))
                    last.insert(it.key(), it.value());
            }
        }
        return last;
    }

    // What every computer must hold after quiet; empty when it does, else what it lacks.
    // `last`: the files at their sources (writeLastVersions).
    QString broken(const QMap<QString, QByteArray>& last) const
    {
        QMap<int, QMap<QString, QByteArray>> everywhere;
        for (int n = 0; n < size(); ++n)
            everywhere.insert(n, SyncNet::held(*nodes.at(std::size_t(n))));
        QSet<QByteArray> existing;
        static const QRegularExpression conflictMark(
            QStringLiteral(R"( \(changed on (.+) \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\))"));
        for (auto node = everywhere.cbegin(); node != everywhere.cend(); ++node) {
            for (auto it = node.value().cbegin(); it != node.value().cend(); ++it) {
                existing.insert(it.value());
                const QString where = SyncNet::nodeName(node.key()) + ":" + it.key();
                // No content under another file's name: a copy of a file lies where that
                // file lies at its source, below "Shared" folders; a conflict copy beside it,
                // named after the computer whose change it holds.
                if (!ledger.knows(it.value()))
                    return where + " holds \"" + it.value() + "\"";
                const QString at = SyncNet::originPath(it.key());
                const QRegularExpressionMatch mark = conflictMark.match(at);
                if (!mark.hasMatch()) {
                    if (!ledger.belongsAt(it.value(), at))
                        return where + " holds " + it.value();
                    continue;
                }
                QString unmarked = at;
                unmarked.remove(mark.capturedStart(), mark.capturedLength());
                if (!ledger.belongsAt(it.value(), unmarked))
                    return where + " holds " + it.value();
                const int writer = ledger.writerOf(it.value());
                QString named = mark.captured(1);
                if (!names[writer].contains(named))
                    named.remove(QRegularExpression(QStringLiteral(" \\d+$")));
                if (!names[writer].contains(named))
                    return where + " is named after " + named + ", but holds " + it.value();
            }
        }
        // Every computer that pulls holds each file's newest version from its source.
        for (auto file = last.cbegin(); file != last.cend(); ++file) {
            for (auto node = everywhere.cbegin(); node != everywhere.cend(); ++node) {
                if (!isPuller(node.key())
                    && !file.key().startsWith(SyncNet::nodeName(node.key()) + "-"))
                    continue;
                if (!node.value().values().contains(file.value()))
                    return SyncNet::nodeName(node.key()) + " lacks " + file.value();
            }
        }
        // No version that another does not follow is lost.
        const QMap<QString, QList<QByteArray>> newest = ledger.newest();
        for (const QList<QByteArray>& versions : newest) {
            for (const QByteArray& version : versions) {
                if (!existing.contains(version))
                    return "lost " + version;
            }
        }
        // No computer took a new id more than once.
        for (int n = 0; n < size(); ++n) {
            if (idChanges[n] > 1)
                return SyncNet::nodeName(n) + " changed its id " + QString::number(idChanges[n])
                       + " times";
        }
        return QString();
    }

    // Every source's files written, then once each way: deleted and written again, renamed
    // away and recorded again, renamed away and back, each source started again; then
    // `steps` generated steps of anything anywhere, these among the rest; after quiet,
    // what is broken (empty: nothing), or the step that did not come to an end.
    QString exerciseLineages(int steps)
    {
        for (int n = 0; n < size(); ++n) {
            for (int k = 0; k < SyncNet::FilesPerNode; ++k)
                writeAtSource(n, k);
        }
        if (!quiet())
            return QStringLiteral("no quiet after the first files");
        for (int n = 0; n < size(); ++n) {
            if (!deleteAndWriteAgain(n, 0) || !renameAwayAndBack(n, 1, true) || !somePass())
                return QStringLiteral("%1 deleted and renamed away").arg(SyncNet::nodeName(n));
            restart(n);
            if (!renameAwayAndBack(n, 0, false) || !somePass())
                return QStringLiteral("%1 renamed away and back").arg(SyncNet::nodeName(n));
        }
        QMap<QString, QByteArray> last = writeLastVersions();
        if (!quiet())
            return QStringLiteral("no quiet after deletions and renames");
        const QString broken = this->broken(last);
        if (!broken.isEmpty())
            return broken;
        for (int step = 0; step < steps; ++step) {
            randomStep(true);
            if (!somePass())
                return QStringLiteral("step %1").arg(step);
        }
        calm();
        last = writeLastVersions();
        if (!quiet())
            return QStringLiteral("no quiet at the end");
        return this->broken(last);
    }

    // The store of replaced versions of every computer, sampled: the steady time of each
    // sample and the folders it found, by computer.
    void sampleStores()
    {
        settleDeaths();
        const qint64 at = NetworkSyncModel::Options::steadyNowMs();
        for (int n = 0; n < size(); ++n) {
            const QString store =
                node(n).shared(SyncNet::Project) + SyncProject::ReplacedFolderName;
            for (const QString& folder : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString key = SyncNet::nodeName(n) + "/" + folder;
                if (!firstSeen.contains(key))
                    firstSeen.insert(key, {samples.size(), store + "/" + folder});
            }
        }
        samples.append(at);
    }

    struct Seen
    {
        // The first sample that found it.
        qsizetype sample = 0;
        QString folder;
    };

    // Waits for `count` ends of the computer's index builds, each asked for after the last.
    bool rebuildsEnded(int n, int count)
    {
        return stampsChanged(n, count, [this, n]() { return node(n).model->lastRebuild(); },
                             true);
    }

    bool passesEnded(int puller, int source, int count)
    {
        return stampsChanged(
            puller, count,
            [this, puller, source]() {
                return node(puller).model->client(SyncNet::nodeName(source)).lastSyncedMs;
            },
            false);
    }

    SyncLedger ledger;
    int jumps = 0;
    int kills[StageCount] = {};
    QList<qint64> samples;
    QMap<QString, Seen> firstSeen;
    // The names each computer went by.
    std::array<QSet<QString>, SyncNet::MaxNodes> names;
    // How many times each computer took a new installation id.
    std::array<int, SyncNet::MaxNodes> idChanges{};
    // Called on the worker of a computer once a new version's record is in its journal.
    std::function<void(int node, const QString& path)> afterJournal;

private:
    struct Death
    {
        QMutex lock;
        int armed = -1;
        bool frozen = false;
        Stage stage = Indexing;
        std::unique_ptr<QTemporaryDir> snapshot;
        Gate gate;
        int generation = 0;
    };

    // On the worker of computer `n`: when it is to die here, its folders are taken as they
    // are and it does nothing more until the test kills it.
    void dieHere(int n, Stage stage)
    {
        Death& death = deaths[n];
        {
            QMutexLocker lock(&death.lock);
            if (death.armed != stage)
                return;
            death.armed = -1;
            death.stage = stage;
            death.snapshot = std::make_unique<QTemporaryDir>();
            copyTree(node(n).root(), death.snapshot->path());
            death.frozen = true;
        }
        death.gate.pass();
    }

    // Computers whose workers wait to die are killed and started again from their folders
    // as they were then.
    void settleDeaths()
    {
        for (int n = 0; n < size(); ++n) {
            Death& death = deaths[n];
            {
                QMutexLocker lock(&death.lock);
                if (!death.frozen)
                    continue;
            }
            death.gate.open();
            SyncSide& side = node(n);
            side.model->shutdown();
            side.server.reset();
            QDir(side.root()).removeRecursively();
            copyTree(death.snapshot->path(), side.root());
            if (death.stage == MidTransfer)
                cutParts(side.root());
            side.model = std::make_unique<NetworkSyncModel>(side.options);
            ++kills[death.stage];
            {
                QMutexLocker lock(&death.lock);
                death.frozen = false;
                death.snapshot.reset();
                ++death.generation;
            }
            start(n);
        }
    }

    // Writes to the folders of a computer, which its death does not undo: a computer that
    // waits to die is killed first.
    template <typename Write>
    void onDisk(int n, Write write)
    {
        for (;;) {
            {
                QMutexLocker lock(&deaths[n].lock);
                if (!deaths[n].frozen) {
                    write();
                    return;
                }
            }
            settleDeaths();
        }
    }

    static void copyTree(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = to + "/" + QDir(from).relativeFilePath(path);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(path, target);
        }
    }

    // Parts of files on their way, as a kill in the middle of the transfer leaves them.
    static void cutParts(const QString& root)
    {
        QDirIterator it(root, {".sync-*.part"}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile part(it.next());
            if (part.open(QIODevice::ReadWrite))
                part.resize(part.size() / 2);
        }
    }

    // Waits for `count` ends of something the computer stamps by its wall clock, told
    // apart by their stamps changing, whatever its clock does meanwhile; computers that
    // wait to die meanwhile are killed.
    template <typename Stamp>
    bool stampsChanged(int n, int count, Stamp stamp, bool ask)
    {
        for (int i = 0; i < count; ++i) {
            int generation = deaths[n].generation;
            qint64 last = stamp();
            // A stamp in the same millisecond as the last would not tell.
            while (wallNow(n) == last)
                QThread::yieldCurrentThread();
            if (ask)
                node(n).model->requestRebuild();
            const bool ended = waitFor([&]() {
                settleDeaths();
                if (deaths[n].generation != generation) {
                    // Started again: the stamps start anew.
                    generation = deaths[n].generation;
                    last = 0;
                    if (ask)
                        node(n).model->requestRebuild();
                }
                return stamp() != last;
            }, waitGuardMs);
            if (!ended)
                return false;
        }
        return true;
    }

    void start(int n)
    {
        SyncSide& side = node(n);
        QObject::connect(side.settings(), &NetworkSyncSettings::changedInstallationId,
                         [this, n]() { ++idChanges[n]; });
        const int port = side.serve();
        {
            QMutexLocker lock(&portLock);
            ports.insert(SyncNet::nodeName(n), port);
        }
        bool pulling = false;
        for (const QPair<int, int>& pair : std::as_const(pulls)) {
            // A source serves only the computers it knows.
            if (pair.second == n)
                side.trust(SyncNet::nodeName(pair.first));
            if (pair.first == n) {
                side.trust(SyncNet::nodeName(pair.second));
                pulling = true;
            }
        }
        side.settings()->setServerMode(pulling);
    }

    // A version of the file the copy at `path` is a copy of, at its path at the source.
    void edit(int n, const QString& path)
    {
        const QByteArray previous = fileContent(path);
        if (!ledger.knows(previous))
            return;
        const QString file =
            SyncNet::originPath(QDir(node(n).folder(SyncNet::Project)).relativeFilePath(path));
        writeWhole(path, ledger.next(file, previous, n, false), wallNow(n));
    }

    // Each version is written whole, as an editor that saves through a file of its own
    // does: what the sequence counts as a version is never seen half written. It bears the
    // time of the computer's clock.
    static void writeWhole(const QString& path, const QByteArray& bytes, qint64 wallNowMs)
    {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
            && file.setFileTime(QDateTime::fromMSecsSinceEpoch(wallNowMs),
                                QFileDevice::FileModificationTime))
            file.commit();
    }

    // On the worker of computer `n`, right before it checks the copy once more.
    void raced(int n, const QString& path)
    {
        {
            QMutexLocker lock(&raceLock);
            if (!racing.remove(n))
                return;
        }
        edit(n, path);
    }

    // Well within the time a source counts as heard lately.
    static constexpr int AnnounceEveryMs = 1000;

    const SyncPulls pulls;
    QTimer announcing;
    QRandomGenerator random;
    std::vector<std::unique_ptr<SyncSide>> nodes;
    QMutex portLock;
    QMap<QString, int> ports;
    QMutex raceLock;
    QSet<int> racing;
    int renames = 0;
    std::array<std::atomic<qint64>, SyncNet::MaxNodes> shifts{};
    std::array<Death, SyncNet::MaxNodes> deaths;
};
