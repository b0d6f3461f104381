#include "support/TestMain.h"

#include "support/ChildProgram.h"
#include "support/SyncFixture.h"
#include "support/SyncPrograms.h"

#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

#include <csignal>

namespace {
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A peer in the test announcing itself the way every computer does.
class Announcer
{
public:
    Announcer(const QString& name, int udpPort)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, name, udpPort]() {
            socket.writeDatagram(
                PeerDiscovery::encodeDatagram(PeerDiscovery::Announcement, name + "@127.0.0.1"),
                QHostAddress("127.255.255.255"), quint16(udpPort));
        });
        timer.start(200);
    }

private:
    QUdpSocket socket;
    QTimer timer;
};

}

// Two copies of the program on loopback, each with its own home and ports,
// replicate a record folder; a hostile peer writes nothing outside "Shared".
class TestReplication : public QObject
{
    Q_OBJECT

private slots:
    void aRecordFolderAppearsOnTheOtherComputer()
    {
        ProgramPair pair;
        ChildProgram& alpha = pair.alpha;
        ChildProgram& beta = pair.beta;

        const QMap<QString, QByteArray> files{
            {"belt-07.edf", randomBytes(300000)},
            {"belt-07.edf.settings", "<Experiment/>"},
            {"belt-07.raw.bdf", randomBytes(70001)},
            {"belt-07.log", "10:11:12 start\n"},
        };
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeOld(alpha.homePath() + "/" + Records + Record + it.key(), it.value());

        QProcess alphaProgram;
        QProcess betaProgram;
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QVERIFY(beta.start(betaProgram, TARVEX_EXECUTABLE));

        const QString pulled = beta.homePath() + "/" + Records + "Shared/" + Record;
        const auto allArrived = [&]() {
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (fileContent(pulled + it.key()) != it.value())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WHILE(allArrived(), alphaProgram, betaProgram);
        QCOMPARE(QDir(pulled).entryList(QDir::Files | QDir::Hidden).size(), files.size());
        // Alpha offers only what it has; nothing came back to it.
        QVERIFY(!QFileInfo::exists(alpha.homePath() + "/" + Records + "Shared"));

        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        QVERIFY(ChildProgram::stop(betaProgram, SIGTERM));
    }

    // The copy lands while the pass goes on with a large file; the receiver is killed at
    // once, and the source corrects the copy's record before both start again.
    void aCopyKilledRightAfterItLandsKeepsWhereItCameFrom()
    {
        ProgramPair pair;
        ChildProgram& alpha = pair.alpha;
        ChildProgram& beta = pair.beta;
        const QString source = alpha.homePath() + "/" + Records;
        writeOld(source + "a/first.edf", "the first record");
        writeOld(source + "b/second.edf", "the second record");
        writeOld(source + "c/large.edf", randomBytes(64 << 20));

        QProcess alphaProgram;
        QProcess betaProgram;
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QVERIFY(beta.start(betaProgram, TARVEX_EXECUTABLE));
        const QString copy = beta.homePath() + "/" + Records + "Shared/b/second.edf";
        QTRY_VERIFY_WHILE(QFileInfo::exists(copy), alphaProgram, betaProgram);
        ::kill(betaProgram.processId(), SIGKILL);
        QVERIFY(betaProgram.waitForFinished(TestWaitGuardMs));
        QCOMPARE(fileContent(copy), QByteArray("the second record"));

        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        writeOld(source + "b/second.edf", "the second record, corrected");
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QVERIFY(beta.start(betaProgram, TARVEX_EXECUTABLE));
        QTRY_COMPARE_WHILE(fileContent(copy), QByteArray("the second record, corrected"),
                           alphaProgram, betaProgram);
        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        QVERIFY(ChildProgram::stop(betaProgram, SIGTERM));
    }

    // The source's new version of a copy is on its way when the copy is saved over on the
    // receiving computer: both versions are there once it came, the receiver's beside the
    // copy under a name that says so.
    void aCopyChangedWhileItsNewVersionComesIsKeptBesideIt()
    {
        ProgramPair pair;
        ChildProgram& alpha = pair.alpha;
        ChildProgram& beta = pair.beta;
        const QString source = alpha.homePath() + "/" + Records + "r/race.edf";
        writeOld(source, "the first version");
        QProcess alphaProgram;
        QProcess betaProgram;
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QVERIFY(beta.start(betaProgram, TARVEX_EXECUTABLE));
        const QString folder = beta.homePath() + "/" + Records + "Shared/r/";
        QTRY_COMPARE_WHILE(fileContent(folder + "race.edf"), QByteArray("the first version"),
                           alphaProgram, betaProgram);

        // Large enough to take a while; put in place whole, as an editor saves.
        const QByteArray second = randomBytes(96 << 20);
        writeOld(source + ".new", second);
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::rename(source + ".new", source));
        // A loaded source takes long to see and hash the new file before it offers it.
        QTRY_VERIFY_WHILE(!filesNamedLike(folder, ".part").isEmpty(), alphaProgram, betaProgram);
        const QByteArray mine = "changed on beta while the new version came";
        {
            QSaveFile edit(folder + "race.edf");
            QVERIFY(edit.open(QIODevice::WriteOnly));
            edit.write(mine);
            QVERIFY(edit.commit());
        }

        const auto kept = [&]() {
            const QStringList found = filesNamedLike(folder, "race (changed on beta");
            return found.size() == 1 && fileContent(found.first()) == mine;
        };
        QVERIFY(waitWhile(
            [&]() { return QFileInfo(folder + "race.edf").size() == second.size() && kept(); },
            {alphaProgram, betaProgram}, 2 * TestWaitGuardMs));
        QCOMPARE(fileContent(folder + "race.edf"), second);
        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        QVERIFY(ChildProgram::stop(betaProgram, SIGTERM));
        // Nothing of it went back to the source.
        QCOMPARE(fileContent(source), second);
        QVERIFY(!QFileInfo::exists(alpha.homePath() + "/" + Records + "Shared"));
    }

    void aHostilePeerWritesNothingOutsideShared()
    {
        SyncStubPeer stub;
        ChildProgram beta;
        // Every path points into this test's own folder (five levels up from Shared is the
        // home), so a fault writes nowhere else.
        for (const QString& path :
             {QString("../../evil-parent.edf"), QString("../../../../../evil-home.edf"),
              beta.homePath() + "/evil-absolute.edf", QString("C:\\evil-drive.edf"),
              QString("a\\..\\..\\..\\evil-backslash.edf"), QString("evil-not-a-record.sh")})
            stub.sorvika.append(stub.entry("p", path, path.toUtf8()));
        QJsonObject good = stub.entry("p", "good/dev.edf", "a record");
        good.insert("i", QJsonArray{stub.entry("e", "/../../../evil-companion", "companion")});
        stub.sorvika.append(good);

        const int udp = SyncSide::FreeUdpPort();
        writeSyncSettings(beta, "beta", "stub", udp, stub.http.port());
        QProcess program;
        QVERIFY(beta.start(program, TARVEX_EXECUTABLE));

        const Announcer announcer("stub", udp);

        const QString shared = beta.homePath() + "/" + Records + "Shared/";
        // The good record comes last, so every hostile entry has been dealt with by then.
        QTRY_COMPARE_WHILE(fileContent(shared + "good/dev.edf"), QByteArray("a record"), program);
        QVERIFY(ChildProgram::stop(program, SIGTERM));

        QCOMPARE(filesNamedLike(beta.homePath(), "evil"), QStringList());
        QVERIFY(stub.fileRequests(SyncStubPeer::md5("a record")) > 0);
    }

    void aReceiverKilledMidTransferLeavesNoPartialFile_data()
    {
        QTest::addColumn<bool>("offeredAgain");
        QTest::newRow("the record offered again") << true;
        // Deleted at the source meanwhile: no fetch of it cleans up after the killed one.
        QTest::newRow("the record no longer offered") << false;
    }

    void aReceiverKilledMidTransferLeavesNoPartialFile()
    {
        QFETCH(bool, offeredAgain);
        SyncStubPeer stub;
        const QByteArray record = randomBytes(40 * int(NetworkSyncModel::ChunkSize));
        stub.sorvika.append(stub.entry("p", "big/dev.edf", record));
        stub.rangesBeforeSilence = 3;
        ChildProgram beta;
        const int udp = SyncSide::FreeUdpPort();
        writeSyncSettings(beta, "beta", "stub", udp, stub.http.port());
        const Announcer announcer("stub", udp);
        QProcess program;
        QVERIFY(beta.start(program, TARVEX_EXECUTABLE));

        // Killed while the file is coming.
        const QString shared = beta.homePath() + "/" + Records + "Shared/";
        QTRY_VERIFY_WHILE(!filesNamedLike(shared, ".part").isEmpty(), program);
        ::kill(program.processId(), SIGKILL);
        QVERIFY(program.waitForFinished(TestWaitGuardMs));
        QVERIFY(!filesNamedLike(shared, ".part").isEmpty());

        const QByteArray other = "another record";
        if (!offeredAgain)
            stub.sorvika = {stub.entry("p", "other/dev.edf", other)};
        stub.rangesBeforeSilence = -1;
        stub.http.setSilent(false);
        QProcess restarted;
        QVERIFY(beta.start(restarted, TARVEX_EXECUTABLE));
        if (offeredAgain) {
            QTRY_COMPARE_WHILE(fileContent(shared + "big/dev.edf"), record, restarted);
        } else {
            QTRY_COMPARE_WHILE(fileContent(shared + "other/dev.edf"), other, restarted);
            QVERIFY(!QFileInfo::exists(shared + "big/dev.edf"));
        }
        QVERIFY(ChildProgram::stop(restarted, SIGTERM));
        QCOMPARE(filesNamedLike(shared, ".part"), QStringList());
    }
};

TARVEX_TEST_MAIN(TestReplication)
#include "tst_replication.moc"
