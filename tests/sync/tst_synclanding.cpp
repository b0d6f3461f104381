#include "support/TestMain.h"

#include "support/SyncFixture.h"

#include "sync/SyncCopyBook.h"
#include "sync/SyncDiskRoom.h"
#include "sync/SyncLanding.h"
#include "sync/SyncReplacedStore.h"
#include "sync/SyncPeerConnection.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace {

// The computers of the cases, each with the machine it is: a renamed computer keeps its
// id, and a computer that takes another's name is still another machine.
struct Machine
{
    const char* label;
    char who;
    SyncComputer computer;
};

const Machine Alpha{"alpha", 'A', {"id-alpha", "alpha"}};
const Machine AlphaRenamed{"alpha renamed", 'A', {"id-alpha", "alpha2"}};
const Machine Gamma{"gamma", 'G', {"id-gamma", "gamma"}};
const Machine Impostor{"another named alpha", 'M', {"id-mallory", "alpha"}};
const QList<Machine> Machines{Alpha, AlphaRenamed, Gamma, Impostor};
const SyncComputer Self{"id-beta", "beta"};

// The copy's place below Shared; its record is kept by its path inside the project.
const QString Relative = "r/dev.log";
const QString Kept = SyncProject::SharedFolderName + "/" + Relative;

// One project folder with a copy below Shared and the content of the arriving version held
// here under another name, so a landing copies it without asking the peer.
struct LandingSite
{
    QTemporaryDir dir;
    SyncProject project;
    std::unique_ptr<SyncCopyBook> book;
    std::atomic<bool> stopping{false};
    QList<SyncProject> projects;
    std::unique_ptr<SyncReplacedStore> store;
    SyncDiskRoom room{0};
    std::unique_ptr<SyncLanding> landing;
    // No peer listens here: the content comes from the file held here.
    SyncPeerConnection peer{"127.0.0.1", 9, 1000, &stopping};

    LandingSite()
        : project("Sorvika", dir.path() + "/Sorvika/", ".edf", {".log"}),
          book(std::make_unique<SyncCopyBook>(dir.filePath("NetworkSyncOrigins.json")))
    {
        book->load({});
        projects = {project};
        const qint64 unbounded = qint64(1) << 40;
        store = std::make_unique<SyncReplacedStore>(
            projects, QString(), SyncReplacedStore::Limits{unbounded, unbounded});
        landing = std::make_unique<SyncLanding>(*book, *store, room, stopping);
    }

    QString target() const { return project.sharedFolder() + Relative; }
    QString journal() const { return dir.filePath("NetworkSyncOrigins.journal"); }

    bool write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The arriving content lies in the project's own folder, where the index found it.
    bool holdHere(const QByteArray& bytes)
    {
        if (!write(project.folder + "r/held.log", bytes))
            return false;
        auto held = std::make_shared<SyncFileEntry>();
        held->path = "r/held.log";
        held->hash = SyncStubPeer::md5(bytes);
        held->size = bytes.size();
        SyncStructure local;
        local.insert(project.name, {held});
        landing->useLocalContents({project}, local);
        return true;
    }

    SyncLanding::Result bring(const SyncComputer& from, const SyncComputer& origin,
                              const QByteArray& bytes)
    {
        SyncFileEntry file;
        file.path = Relative;
        file.hash = SyncStubPeer::md5(bytes);
        file.size = bytes.size();
        file.modifiedMs = 1000;
        file.origin = origin;
        file.synced = false;
        return landing->bring(peer, project, from, Self, file, Relative);
    }
};

SyncCopyRecord recordOf(const SyncComputer& origin, const QByteArray& bytes)
{
    return SyncCopyRecord{origin, SyncStubPeer::md5(bytes), bytes.size(), 1000};
}

}

// The last step of a pass, where a peer's file takes its place below Shared: only the
// computer a copy came from replaces it, and only once the copy's record is safe.
class TestSyncLanding : public QObject
{
    Q_OBJECT

private slots:
    // Every pairing of the copy's recorded origin, the origin the arriving version names
    // and the computer sending it: the copy is replaced only when all three are the same
    // machine, which a renamed computer still is and one that took its name is not.
    void onlyTheComputerACopyCameFromReplacesIt_data()
    {
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<int>("problem");
        // The machine the copy's record names; -1: a record that does not say where the copy
        // came from; -2: no record.
        for (int recorded = -1; recorded < int(Machines.size()); ++recorded) {
            for (int o = 0; o < int(Machines.size()); ++o) {
                for (int f = 0; f < int(Machines.size()); ++f) {
                    const Machine& origin = Machines[o];
                    const Machine& from = Machines[f];
                    const bool known = recorded >= 0;
                    const char who = known ? Machines[recorded].who : 0;
                    const bool replaced = known && who == origin.who && origin.who == from.who;
                    int problem = -1;
                    if (!known)
                        problem = NetworkSyncModel::Problem_UnknownHere;
                    else if (!replaced)
                        problem = NetworkSyncModel::Problem_InTheWay;
                    QTest::addRow("record %s, names %s, sent by %s",
                                  known ? Machines[recorded].label : "without origin",
                                  origin.label, from.label)
                        << recorded << o << f << replaced << problem;
                }
            }
        }
        for (int m = 0; m < int(Machines.size()); ++m) {
            QTest::addRow("no record, names %s, sent by it", Machines[m].label)
                << -2 << m << m << false << int(NetworkSyncModel::Problem_UnknownHere);
        }
    }

    void onlyTheComputerACopyCameFromReplacesIt()
    {
        QFETCH(int, recorded);
        QFETCH(int, origin);
        QFETCH(int, from);
        QFETCH(bool, replaced);
        QFETCH(int, problem);
        LandingSite site;
        QVERIFY(site.dir.isValid());
        QVERIFY(site.write(site.target(), "as it came"));
        if (recorded >= -1) {
            const SyncComputer recordedOrigin =
                recorded >= 0 ? Machines[recorded].computer : SyncComputer();
            QVERIFY(site.book->set(site.project.name, Kept, recordOf(recordedOrigin,
                                                                      "as it came")));
        }
        QVERIFY(site.holdHere("a newer version"));

        const SyncComputer& named = Machines[origin].computer;
        const SyncLanding::Result result =
            site.bring(Machines[from].computer, named, "a newer version");
        QCOMPARE(fileContent(site.target()), replaced ? QByteArray("a newer version")
                                                      : QByteArray("as it came"));
        QCOMPARE(result.problem ? int(*result.problem) : -1, problem);
        const std::optional<SyncCopyRecord> record = site.book->record(site.project.name, Kept);
        if (replaced) {
            QVERIFY(record);
            QCOMPARE(record->hash, SyncStubPeer::md5("a newer version"));
            QCOMPARE(record->origin, named);
        } else if (record) {
            QCOMPARE(record->hash, SyncStubPeer::md5("as it came"));
        }
    }

    // A copy takes its place only after its record has reached the journal: a record that
    // cannot be written leaves the place as it was, whether the copy is new there, replaces
    // the version that came, or meets a version changed here.
    void aCopyWhoseRecordCannotBeWrittenDoesNotLand_data()
    {
        QTest::addColumn<QByteArray>("lying");
        QTest::addColumn<QByteArray>("recorded");
        QTest::newRow("new there") << QByteArray() << QByteArray();
        QTest::newRow("replacing the version that came") << QByteArray("as it came")
                                                         << QByteArray("as it came");
        QTest::newRow("meeting a version changed here") << QByteArray("changed here")
                                                        << QByteArray("as it came");
    }

    void aCopyWhoseRecordCannotBeWrittenDoesNotLand()
    {
        QFETCH(QByteArray, lying);
        QFETCH(QByteArray, recorded);
        LandingSite site;
        QVERIFY(site.dir.isValid());
        if (!lying.isNull())
            QVERIFY(site.write(site.target(), lying));
        if (!recorded.isNull())
            QVERIFY(site.book->set(site.project.name, Kept, recordOf(Alpha.computer, recorded)));
        QVERIFY(site.holdHere("a newer version"));
        const QStringList before = filesBelow(site.project.sharedFolder());

        // A folder in the journal's place: no line reaches it, as on a full disk.
        QVERIFY(!QFileInfo::exists(site.journal()) || QFile::remove(site.journal()));
        QVERIFY(QDir().mkpath(site.journal()));
        const SyncLanding::Result refused = site.bring(Alpha.computer, Alpha.computer,
                                                       "a newer version");
        QVERIFY(refused.problem);
        QCOMPARE(int(*refused.problem), int(NetworkSyncModel::Problem_NotWritten));
        QCOMPARE(fileContent(site.target()), lying.isNull() ? QByteArray("<missing>") : lying);
        QCOMPARE(filesBelow(site.project.sharedFolder()).filter(".part"), QStringList());
        QCOMPARE(filesBelow(site.project.sharedFolder()).filter(QRegularExpression("^r/")),
                 before.filter(QRegularExpression("^r/")));
        const std::optional<SyncCopyRecord> record = site.book->record(site.project.name, Kept);
        QCOMPARE(record ? record->hash : QString(),
                 recorded.isNull() ? QString() : SyncStubPeer::md5(recorded));

        // With its journal back, the same copy lands.
        QVERIFY(QDir(site.journal()).removeRecursively());
        const SyncLanding::Result landed = site.bring(Alpha.computer, Alpha.computer,
                                                      "a newer version");
        QCOMPARE(fileContent(site.target()), QByteArray("a newer version"));
        QCOMPARE(site.book->record(site.project.name, Kept)->hash,
                 SyncStubPeer::md5("a newer version"));
        QCOMPARE(landed.problem.has_value(), lying == "changed here");
    }
};

TARVEX_TEST_MAIN(TestSyncLanding)
#include "tst_synclanding.moc"
