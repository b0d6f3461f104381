#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncPageText.h"

#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>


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
                options.beforeReplace = [this, n](const QString& path) { raced(n, path); };
            }));
        }
        for (int n = 0; n < count; ++n)
            start(n);
    }
    ~Network()
    {
        // A worker may be asking another computer's server: all stop before any goes.
        for (auto& node : nodes)
            node->model->shutdown();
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
        const QString path = ownFile(n, k);
        const QByteArray previous = held(node(n)).value(path);
        QDir().mkpath(QFileInfo(node(n).folder(Project) + path).absolutePath());
        writeWhole(node(n).folder(Project) + path, ledger.next(path, previous, n));
        node(n).model->requestRebuild();
    }

    // Changes one of the copies the computer holds, if it holds one.
    void editACopy(int n)
    {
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
        const int n = int(random.bounded(quint32(size())));
        switch (random.bounded(10u)) {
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

    // No copy is changed any more while its new version comes.
    void calm()
    {
        QMutexLocker lock(&raceLock);
        racing.clear();
    }

    // A pass of some computer over one of its sources that began after now.
    bool somePass()
    {
        const QPair<int, int> pair = pulls.at(int(random.bounded(quint32(pulls.size()))));
        return passAfter(node(pair.first), nodeName(pair.second), nowMs()) > 0;
    }

    // Every computer pulled from each of its sources after the sources' last changes,
    // until a whole round changes nothing.
    bool quiet()
    {
        QList<QMap<QString, QByteArray>> before;
        for (int round = 0; round < 12; ++round) {
            for (const QPair<int, int>& pair : std::as_const(pulls)) {
                if (!pulledSinceNow(node(pair.first), nodeName(pair.second), node(pair.second)))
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

    Ledger ledger;

private:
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
        writeWhole(path, ledger.next(ledger.fileOf(previous), previous, n));
    }

    // Each version is written whole, as an editor that saves through a file of its own
    // does: what the sequence counts as a version is never seen half written.
    static void writeWhole(const QString& path, const QByteArray& bytes)
    {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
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
        for (int step = 0; step < 16; ++step) {
            network.randomStep();
            QVERIFY2(network.somePass(), qPrintable(QString("step %1").arg(step)));
        }
        network.calm();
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
