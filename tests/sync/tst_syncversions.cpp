#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncPageText.h"

#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>

#include <array>


namespace {
// (puller, source) pairs.
using Pulls = QList<QPair<int, int>>;

const QString Project = QStringLiteral("Rotarod");
const QString RecordName = QStringLiteral("experiment.json");
constexpr int FilesPerNode = 2;

const auto QuickPasses = [](NetworkSyncModel::Options& options) {
    options.resyncAfterMs = 50;
    options.reindexAfterMs = 600000;
};

QString nodeName(int node)
{
    return QStringLiteral("n%1").arg(node);
}

// The test's own account of every version written on any computer: its file (the
// computer it was first written on and its folder there) and its lineage, counted
// per computer as the computers count it.
class Ledger
{
public:
    using Version = QMap<int, int>;

    // The next version of a file, written over `previous` (empty: the first) by `node`.
    QByteArray next(const QString& file, const QByteArray& previous, int node)
    {
        QMutexLocker lock(&mutex);
        Version version = versions.value(previous);
        ++version[node];
        const QByteArray content = QStringLiteral("%1 #%2 by %3")
                                       .arg(file)
                                       .arg(++serial)
                                       .arg(nodeName(node))
                                       .toUtf8();
        versions.insert(content, version);
        files.insert(content, file);
        return content;
    }

    bool knows(const QByteArray& content) const
    {
        QMutexLocker lock(&mutex);
        return files.contains(content);
    }
    QString fileOf(const QByteArray& content) const
    {
        QMutexLocker lock(&mutex);
        return files.value(content);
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
};

// Every file below a computer's project folder, hidden ones (the store, parts) left
// out, by path inside the folder.
QMap<QString, QByteArray> held(const SyncSide& side)
{
    return contentsBelow(side.folder(Project));
}

// The path of a file at its origin, whatever computers passed it on.
QString originPath(QString path)
{
    while (path.startsWith(SyncProject::SharedFolderName + "/"))
        path.remove(0, SyncProject::SharedFolderName.size() + 1);
    return path;
}

// Several computers in one process, each pulling from the ones a topology names, driven
// through a generated sequence of edits at the sources and on the copies, restarts,
// renames and copies changed while their new version comes.
class Network
{
public:
    // Where a computer is killed: while it builds its index, while a new version of a
    // copy comes (its part cut short), once it has come, and once its record is in the
    // journal but before it takes the copy's place.
    enum Stage { Indexing, MidTransfer, Received, Journaled, StageCount };

    Network(int count, const QList<QPair<int, int>>& pullPairs, quint32 seed)
        : pulls(pullPairs), random(seed)
    {
        for (int n = 0; n < count; ++n) {
            const QString name = nodeName(n);
            nodes.push_back(std::make_unique<SyncSide>(name, [this, n](auto& options) {
                QuickPasses(options);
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
                options.afterJournal = [this, n](const QString&) { dieHere(n, Journaled); };
            }));
        }
        for (int n = 0; n < count; ++n)
            start(n);
    }
    ~Network()
    {
        for (auto& death : deaths)
            death.gate.open();
        // A worker may be asking another computer's server: all stop before any goes.
        for (auto& node : nodes)
            node->model->shutdown();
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

    // The computer's own file `k`, by its path in its project folder.
    static QString ownFile(int n, int k)
    {
        return QStringLiteral("%1-e%2/").arg(nodeName(n)).arg(k) + RecordName;
    }

    void writeAtSource(int n, int k)
    {
        onDisk(n, [&]() {
            const QString path = ownFile(n, k);
            const QByteArray previous = held(node(n)).value(path);
            QDir().mkpath(QFileInfo(node(n).folder(Project) + path).absolutePath());
            writeWhole(node(n).folder(Project) + path, ledger.next(path, previous, n), wallNow(n));
        });
        node(n).model->requestRebuild();
    }

    // Changes one of the copies the computer holds, if it holds one.
    void editACopy(int n)
    {
        onDisk(n, [&]() {
            QStringList copies;
            const QMap<QString, QByteArray> files = held(node(n));
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (SyncProject::isShared(it.key()) && it.key().endsWith("/" + RecordName))
                    copies.append(it.key());
            }
            if (copies.isEmpty())
                return;
            const QString path = copies.at(int(random.bounded(quint32(copies.size()))));
            edit(n, node(n).folder(Project) + path);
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
        node(n).settings()->setComputerName(nodeName(n) + "-" + QString::number(++renames));
    }

    // One step of the generated sequence.
    void randomStep()
    {
        settleDeaths();
        const int n = int(random.bounded(quint32(size())));
        switch (random.bounded(14u)) {
        case 10: case 11:
            // Killed at some stage of what comes next; a new version of one of its
            // sources' files is on its way.
            killAt(n, Stage(random.bounded(quint32(StageCount))));
            for (const QPair<int, int>& pair : std::as_const(pulls)) {
                if (pair.first == n) {
                    writeAtSource(pair.second, int(random.bounded(quint32(FilesPerNode))));
                    break;
                }
            }
            break;
        case 12: case 13:
            jumpClock(n);
            break;
        case 0: case 1: case 2: case 3:
            writeAtSource(n, int(random.bounded(quint32(FilesPerNode))));
            break;
        case 4: case 5:
            editACopy(n);
            break;
        case 6: case 7:
            raceTheNextReplace(n);
            writeAtSource(pulls.at(int(random.bounded(quint32(pulls.size())))).second,
                          int(random.bounded(quint32(FilesPerNode))));
            break;
        case 8:
            restart(n);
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
        const int k = int(random.bounded(quint32(FilesPerNode)));
        writeAtSource(pair.second, k);
        const QByteArray version = held(node(pair.second)).value(ownFile(pair.second, k));
        return rebuildsEnded(pair.second, 2) && passesEnded(pair.first, pair.second, 2)
               && held(node(pair.first)).values().contains(version);
    }

    // A computer that pulls is killed at `stage` while a new version of one of its
    // sources' files comes; whether it was.
    bool killWhileAVersionComes(Stage stage)
    {
        const QPair<int, int> pair = pulls.at(int(random.bounded(quint32(pulls.size()))));
        const int before = kills[stage];
        killAt(pair.first, stage);
        writeAtSource(pair.second, int(random.bounded(quint32(FilesPerNode))));
        // The death comes once the new version has been indexed at the source and reached
        // the puller, which on a loaded machine takes more of its passes: the wait is for
        // the death itself, then for passes of the computer started again.
        return waitFor([&]() {
                   settleDeaths();
                   return kills[stage] > before;
               })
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
                now.append(held(node(n)));
            if (now == before)
                return true;
            before = now;
        }
        return false;
    }

    // The store of replaced versions of every computer, sampled: the steady time of each
    // sample and the folders it found, by computer.
    void sampleStores()
    {
        settleDeaths();
        const qint64 at = NetworkSyncModel::Options::steadyNowMs();
        for (int n = 0; n < size(); ++n) {
            const QString store = node(n).shared(Project) + SyncProject::ReplacedFolderName;
            for (const QString& folder : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString key = nodeName(n) + "/" + folder;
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

    Ledger ledger;
    int jumps = 0;
    int kills[StageCount] = {};
    QList<qint64> samples;
    QMap<QString, Seen> firstSeen;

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
            });
            if (!ended)
                return false;
        }
        return true;
    }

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
                return node(puller).model->client(nodeName(source)).lastSyncedMs;
            },
            false);
    }

    void start(int n)
    {
        SyncSide& side = node(n);
        const int port = side.serve();
        {
            QMutexLocker lock(&portLock);
            ports.insert(nodeName(n), port);
        }
        bool pulling = false;
        for (const QPair<int, int>& pair : std::as_const(pulls)) {
            // A source serves only the computers it knows.
            if (pair.second == n)
                side.trust(nodeName(pair.first));
            if (pair.first == n) {
                side.trust(nodeName(pair.second));
                pulling = true;
            }
        }
        side.settings()->setServerMode(pulling);
    }

    void edit(int n, const QString& path)
    {
        const QByteArray previous = fileContent(path);
        if (!ledger.knows(previous))
            return;
        writeWhole(path, ledger.next(ledger.fileOf(previous), previous, n), wallNow(n));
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

    const QList<QPair<int, int>> pulls;
    QRandomGenerator random;
    std::vector<std::unique_ptr<SyncSide>> nodes;
    QMutex portLock;
    QMap<QString, int> ports;
    QMutex raceLock;
    QSet<int> racing;
    int renames = 0;
    std::array<std::atomic<qint64>, 4> shifts{};
    std::array<Death, 4> deaths;
};
}

// However many computers pass a file on, and whatever happens meanwhile, every computer
// ends with the newest version of every file, and no version that no other follows is
// lost or passed off as another file's.
class TestSyncVersions : public QObject
{
    Q_OBJECT

private slots:
    void everyVersionSurvivesAnyRoute_data()
    {
        QTest::addColumn<int>("count");
        // (puller, source)
        QTest::addColumn<Pulls>("pulls");
        QTest::addColumn<quint32>("seed");
        const Pulls chain{{0, 1}, {1, 0}, {1, 2}, {2, 1}};
        // The first computer only serves: its files reach the last one through the middle.
        const Pulls relay{{1, 0}, {1, 2}, {2, 1}};
        const Pulls ring{{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 0}, {0, 3}};
        const Pulls star{{0, 1}, {1, 0}, {0, 2}, {2, 0}, {0, 3}, {3, 0}};
        for (quint32 seed : {1u, 2u}) {
            QTest::addRow("three in a chain, seed %u", seed) << 3 << chain << seed;
            QTest::addRow("three, one relaying, seed %u", seed) << 3 << relay << seed;
            QTest::addRow("four in a ring, seed %u", seed) << 4 << ring << seed;
            QTest::addRow("four in a star, seed %u", seed) << 4 << star << seed;
        }
    }

    void everyVersionSurvivesAnyRoute()
    {
        QFETCH(int, count);
        QFETCH(Pulls, pulls);
        QFETCH(quint32, seed);
        Network network(count, pulls, seed);
        for (int n = 0; n < count; ++n) {
            for (int k = 0; k < FilesPerNode; ++k)
                network.writeAtSource(n, k);
        }
        QVERIFY(network.somePass());
        network.sampleStores();
        // Each clock jump once, each way of dying once, then a generated sequence that
        // does either anywhere.
        for (int how : {0, 2, 1, 0, 2})
            QVERIFY2(network.jumpWhileAVersionComes(how), qPrintable(QString("jump %1").arg(how)));
        for (int stage = 0; stage < Network::StageCount; ++stage) {
            QVERIFY2(network.killWhileAVersionComes(Network::Stage(stage)),
                     qPrintable(QString("killed at stage %1").arg(stage)));
            network.sampleStores();
        }
        for (int step = 0; step < 24; ++step) {
            network.randomStep();
            QVERIFY2(network.somePass(), qPrintable(QString("step %1").arg(step)));
            network.sampleStores();
        }
        network.calm();
        qInfo() << "clock jumps" << network.jumps << "kills by stage" << network.kills[0]
                << network.kills[1] << network.kills[2] << network.kills[3];
        // Each source writes its files once more, so that each has one newest version
        // from its source.
        QMap<QString, QByteArray> last;
        for (int n = 0; n < count; ++n) {
            for (int k = 0; k < FilesPerNode; ++k) {
                network.writeAtSource(n, k);
                last.insert(Network::ownFile(n, k),
                            held(network.node(n)).value(Network::ownFile(n, k)));
            }
        }
        QVERIFY(network.quiet());

        QMap<QString, QMap<QString, QByteArray>> everywhere;
        for (int n = 0; n < count; ++n)
            everywhere.insert(nodeName(n), held(network.node(n)));
        QSet<QByteArray> existing;
        for (const QMap<QString, QByteArray>& files : std::as_const(everywhere)) {
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                existing.insert(it.value());
                // No content under another file's name: a copy of a file lies where
                // that file lies at its source, below one "Shared" per computer that
                // passed it on; conflict copies beside it.
                QVERIFY2(network.ledger.knows(it.value()),
                         qPrintable(it.key() + " holds \"" + it.value() + "\""));
                const QString file = network.ledger.fileOf(it.value());
                const QString at = originPath(it.key());
                QVERIFY2(at == file || (at.section('/', 0, 0) == file.section('/', 0, 0)
                                        && at.contains("(changed on ")),
                         qPrintable(it.key() + " holds " + it.value()));
            }
        }
        // Every computer that pulls holds each file's newest version from its source.
        for (auto file = last.cbegin(); file != last.cend(); ++file) {
            for (auto node = everywhere.cbegin(); node != everywhere.cend(); ++node) {
                const int n = node.key().mid(1).toInt();
                const bool pulling = std::any_of(pulls.cbegin(), pulls.cend(), [n](auto pair) {
                    return pair.first == n;
                });
                if (!pulling && !file.key().startsWith(node.key() + "-"))
                    continue;
                const QList<QByteArray> contents = node.value().values();
                QVERIFY2(contents.contains(file.value()),
                         qPrintable(node.key() + " lacks " + file.value()));
            }
        }
        // No version that another does not follow is lost.
        const QMap<QString, QList<QByteArray>> newest = network.ledger.newest();
        for (const QList<QByteArray>& versions : newest) {
            for (const QByteArray& version : versions)
                QVERIFY2(existing.contains(version), version.constData());
        }

        // No clock set back or forward emptied a store of replaced versions.
        network.sampleStores();
        for (const Network::Seen& seen : std::as_const(network.firstSeen))
            QVERIFY2(QFileInfo::exists(seen.folder), qPrintable(seen.folder));
        // Each version kept ages by the time since it was kept, whatever the clocks say:
        // started again to keep versions for as long as since the middle sample, each
        // computer removes those kept before it and keeps those kept after.
        const qsizetype middle = network.samples.size() / 2;
        const qint64 asked = NetworkSyncModel::Options::steadyNowMs();
        for (int n = 0; n < count; ++n) {
            network.jumpClock(n, n % 2);
            network.node(n).options.keepReplacedMs = asked - network.samples.at(middle);
            network.restart(n);
        }
        for (int n = 0; n < count; ++n)
            QVERIFY(waitFor([&]() { return network.node(n).model->lastRebuild() > 0; }));
        // How late the cleaning may have come after the time it was given.
        const qint64 late = NetworkSyncModel::Options::steadyNowMs() - asked;
        int removed = 0;
        int stayed = 0;
        for (const Network::Seen& seen : std::as_const(network.firstSeen)) {
            if (seen.sample <= middle) {
                QVERIFY2(!QFileInfo::exists(seen.folder), qPrintable(seen.folder));
                ++removed;
            } else if (network.samples.at(seen.sample - 1) >= network.samples.at(middle) + late) {
                QVERIFY2(QFileInfo::exists(seen.folder), qPrintable(seen.folder));
                ++stayed;
            }
        }
        qInfo() << "versions kept aside" << network.firstSeen.size() << "removed" << removed
                << "kept" << stayed;
    }

    // Two installations that go by one id (a copied settings folder, a cloned computer)
    // say so on the page, one of them takes a new id, and both then replicate.
    void installationsSharingAnIdPartWays_data()
    {
        QTest::addColumn<bool>("bothPull");
        QTest::newRow("the copy pulls") << false;
        QTest::newRow("both pull") << true;
    }

    void installationsSharingAnIdPartWays()
    {
        QFETCH(bool, bothPull);
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        const QString shared = alpha.settings()->getInstallationId();
        beta.settings()->setInstallationId(shared);
        alpha.write("Sorvika", "r/a.edf", "alpha's record");
        beta.write("Sorvika", "r/b.edf", "beta's record");
        alpha.model->requestRebuild();
        beta.model->requestRebuild();
        const int alphaPort = alpha.serve();
        const int betaPort = beta.serve();
        beta.pullFrom("alpha", alphaPort);
        if (bothPull)
            alpha.pullFrom("beta", betaPort);
        else
            alpha.trust("beta");

        QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/a.edf"),
                                  QByteArray("alpha's record"), TestWaitGuardMs);
        if (bothPull)
            QTRY_COMPARE_WITH_TIMEOUT(fileContent(alpha.shared("Sorvika") + "r/b.edf"),
                                      QByteArray("beta's record"), TestWaitGuardMs);
        // The one whose name sorts after the other's took a new id, and keeps it.
        QCOMPARE(alpha.settings()->getInstallationId(), shared);
        QTRY_VERIFY_WITH_TIMEOUT(beta.settings()->getInstallationId() != shared, TestWaitGuardMs);
        QVERIFY(!beta.settings()->getInstallationId().isEmpty());
        QVERIFY(pageSays(beta, "alpha", "went by this computer's installation id"));
        QVERIFY(pageSays(beta, "alpha", "this computer took a new one"));
        // The other one may have heard of it only once the ids differed.
        if (bothPull)
            QVERIFY(!pageText(alpha, "beta").contains("this computer took a new one"));
        beta.restart();
        QCOMPARE(beta.settings()->getInstallationId(), beta.model->settings()->own().id);
        QVERIFY(beta.settings()->getInstallationId() != shared);
    }

    // A copy changed here and at its source is kept under a name that says so, and the
    // page of this computer names it, also after the program started again.
    void aConflictCopyStaysNamedAfterARestart()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        alpha.write("Sorvika", "r/c.edf.settings", "first");
        alpha.write("Sorvika", "r/c.edf", "record");
        alpha.model->requestRebuild();
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        beta.write("Sorvika", "Shared/r/c.edf.settings", "changed on beta");
        beta.model->requestRebuild();
        alpha.write("Sorvika", "r/c.edf.settings", "changed on alpha");
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/c.edf.settings"),
                 QByteArray("changed on alpha"));
        QStringList kept;
        for (const QString& path : filesBelow(beta.shared("Sorvika"))) {
            if (path.contains("(changed on beta"))
                kept << path;
        }
        QCOMPARE(kept.size(), 1);
        QCOMPARE(fileContent(beta.shared("Sorvika") + kept.first()),
                 QByteArray("changed on beta"));

        beta.restart();
        beta.trust("alpha", port);
        QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
        PageNetworkSync page(beta.model.get());
        page.refreshThisComputer();
        const QString notes = page.thisComputerWidget()->notesText();
        QVERIFY2(notes.contains("Shared/" + kept.first())
                     && notes.contains("Shared/r/c.edf.settings"),
                 qPrintable(notes));
    }

    // The versions replaced by newer ones are counted on the page, and its button
    // empties the store without waiting on the page.
    void theStoreIsShownOnThePageAndEmptiedFromIt()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        alpha.write("Sorvika", "r/d.edf", "first version");
        alpha.model->requestRebuild();
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        alpha.write("Sorvika", "r/d.edf", "second version, longer");
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/d.edf"),
                 QByteArray("second version, longer"));
        QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
        QCOMPARE(beta.model->replacedVersions(), 1);
        QCOMPARE(beta.model->replacedBytes(), qint64(13));

        PageNetworkSync page(beta.model.get());
        page.refreshThisComputer();
        QVERIFY2(page.replacedText().contains("kept aside: 1 (0.0 Mb)"),
                 qPrintable(page.replacedText()));
        QVERIFY(page.emptyReplacedControl()->isEnabled());
        page.emptyReplacedControl()->click();
        QTRY_COMPARE_WITH_TIMEOUT(beta.model->replacedVersions(), 0, TestWaitGuardMs);
        QCOMPARE(filesBelow(beta.shared("Sorvika") + SyncProject::ReplacedFolderName),
                 QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(page.replacedText().contains("kept aside: 0"), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/d.edf"),
                 QByteArray("second version, longer"));
    }

    // A copy an earlier version of the program brought, whose content as it came it did
    // not keep, is replaced when its source changes, not set aside as changed here.
    void aCopyFromAnEarlierVersionIsReplacedWhenUntouched()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        alpha.write("Sorvika", "r/old.edf", "first version");
        alpha.model->requestRebuild();
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/old.edf"), QByteArray("first version"));

        // The copy book as the earlier version wrote it: the origin's name alone.
        beta.model->shutdown();
        const QString book = beta.root() + "/NetworkSyncOrigins.json";
        QFile::remove(beta.root() + "/NetworkSyncOrigins.journal");
        {
            QFile file(book);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(R"({"Sorvika":{"Shared/r/old.edf":"alpha"}})");
        }
        beta.restart();
        beta.trust("alpha", port);

        alpha.write("Sorvika", "r/old.edf", "second version");
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(contentsBelow(beta.shared("Sorvika")),
                 (QMap<QString, QByteArray>{{"r/old.edf", "second version"}}));
        QVERIFY(!pageText(beta, "alpha").contains("changed"));
    }
};

TARVEX_TEST_MAIN(TestSyncVersions)
#include "tst_syncversions.moc"
