#include "support/TestMain.h"

#include "support/SyncFixture.h"

#include "sync/PageNetworkSync.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

}

// Pulling files from peers: what arrives, where, and what a peer can never do.
class TestSyncClient : public QObject
{
    Q_OBJECT

    static bool synced(SyncSide& side, const QString& peer)
    {
        return side.model->client(peer).state == NetworkSyncModel::Client_Synced;
    }

private slots:
    void replicatesRecordsWithTheirCompanions()
    {
        SyncSide alpha("alpha");
        SyncSide beta("beta");
        const int port = alpha.serve();
        const QByteArray edf(2 * NetworkSyncModel::ChunkSize + 1, 'e');
        const QString record = alpha.write("Sorvika", "2024.05.06-10.11.12/dev.edf", edf);
        alpha.write("Sorvika", "2024.05.06-10.11.12/dev.edf.settings", "<settings/>");
        alpha.write("Sorvika", "2024.05.06-10.11.12/dev.log", QByteArray());
        alpha.write("Rotarod", "run1/experiment.json", "{\"run\":1}");
        alpha.write("Rotarod", "run1/status.log", "done");
        QFile recordFile(record);
        QVERIFY(recordFile.open(QIODevice::ReadWrite));
        QVERIFY(recordFile.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000000),
                                       QFileDevice::FileModificationTime));
        recordFile.close();
        // Beta has one file already, elsewhere: it is not fetched again.
        beta.write("Rotarod", "mine/experiment.json", "{\"run\":1}");
        alpha.model->requestRebuild();
        beta.model->requestRebuild();
        QTRY_VERIFY(!alpha.model->isBuilding() && !beta.model->isBuilding());

        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), 20000);

        const QString shared = beta.shared("Sorvika") + "2024.05.06-10.11.12/";
        QCOMPARE(filesBelow(beta.shared("Sorvika")),
                 (QStringList{"2024.05.06-10.11.12/dev.edf", "2024.05.06-10.11.12/dev.edf.settings",
                              "2024.05.06-10.11.12/dev.log"}));
        QCOMPARE(fileContent(shared + "dev.edf"), edf);
        QCOMPARE(fileContent(shared + "dev.edf.settings"), QByteArray("<settings/>"));
        QCOMPARE(fileContent(shared + "dev.log"), QByteArray());
        QCOMPARE(QFileInfo(shared + "dev.edf").lastModified().toMSecsSinceEpoch(),
                 1700000000000);
        QCOMPARE(filesBelow(beta.shared("Rotarod")), QStringList{"run1/status.log"});

        // Pulled files count as present from the next index on.
        QTRY_VERIFY(!beta.model->isBuilding());
        QCOMPARE(beta.model->projectEntries("Sorvika").size(), 1);

        // The peer's entry on the page shows what it holds, nothing missing any more.
        PageNetworkSync page(beta.model.get());
        page.onClientStateChanged("alpha");
        SyncFilesVerboseWidget* entry = page.clientWidget("alpha");
        QVERIFY(entry);
        QCOMPARE(entry->state(), SyncFilesVerboseWidget::FileModel_Ready);
        const QString table = entry->tableHtml();
        QVERIFY(table.contains("<td width=\"100%\">Sorvika</td><td style=\"text-align: right\">3"));
        QVERIFY(table.contains("<td width=\"100%\">TOTAL</td><td style=\"text-align: right\">5"));
        QVERIFY(!table.contains("#C30"));
    }

    void fetchesAFileInChunksOfTheirSize()
    {
        SyncStubPeer stub;
        const QByteArray content(2 * NetworkSyncModel::ChunkSize + 1, 'c');
        stub.sorvika.append(stub.entry("p", "r/dev.edf", content));
        SyncSide beta("beta");
        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), 20000);

        QStringList ranges;
        for (const QUrlQuery& query : std::as_const(stub.asked)) {
            if (query.queryItemValue("action") == "file")
                ranges << query.queryItemValue("from") + "-" + query.queryItemValue("to");
        }
        // Asked for together, so they may come in any order.
        ranges.sort();
        QCOMPARE(ranges, (QStringList{"0-32768", "32768-65536", "65536-65537"}));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/dev.edf"), content);
    }

    void hostileEntriesWriteNothingOutsideShared()
    {
        SyncStubPeer stub;
        SyncSide beta("beta");
        const QString outside = beta.root() + "/outside";
        QDir().mkpath(outside);
        QDir().mkpath(beta.shared("Sorvika"));
        QVERIFY(QFile::link(outside, beta.shared("Sorvika") + "linked"));

        // The absolute path points into this test's own folder, so a fault writes nowhere else.
        for (const QString& path :
             {QString("../../../outside/evil1.edf"), outside + "/evil2.edf",
              QString("C:\\evil3.edf"), QString("a\\..\\..\\..\\outside\\evil4.edf"),
              QString("linked/evil5.edf"), QString("x") + QChar(1) + "evil6.edf",
              QString("../.. /evil7.edf"), QString("not-a-record.exe")})
            stub.sorvika.append(stub.entry("p", path, path.toUtf8()));
        // Companions may not name a place either.
        QJsonObject record = stub.entry("p", "ok/dev.edf", "good record");
        record.insert("i", QJsonArray{stub.entry("e", "/../../../outside/evil8", "companion 8"),
                                      stub.entry("e", ".exe", "companion 9"),
                                      stub.entry("p", "../evil10.log", "companion 10"),
                                      stub.entry("e", ".log", "good companion")});
        stub.sorvika.append(record);
        // A hash that is no MD5 is no entry.
        stub.sorvika.append(stub.entry("p", "ok/hash.edf", "x", "../../outside/evil11"));

        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), 20000);

        QCOMPARE(filesBelow(outside), QStringList());
        QCOMPARE(filesBelow(beta.root()),
                 (QStringList{"NetworkSync.xml", "Sorvika/Shared/ok/dev.edf",
                              "Sorvika/Shared/ok/dev.log"}));
    }

    void neverReplacesAFileAndKeepsWrongContentAway()
    {
        SyncStubPeer stub;
        SyncSide beta("beta");
        beta.write("Sorvika", "Shared/r/mine.edf", "my own record");
        stub.sorvika.append(stub.entry("p", "r/mine.edf", "the peer's record"));
        // Served content that does not match its hash.
        QJsonObject wrong = stub.entry("p", "r/wrong.edf", "promised");
        stub.files[wrong.value("h").toString()].content = "delivered";
        stub.sorvika.append(wrong);
        // Content that never comes: a true result without it.
        QJsonObject empty = stub.entry("p", "r/empty.edf", "never sent");
        stub.files[empty.value("h").toString()].withContent = false;
        stub.sorvika.append(empty);

        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), 20000);

        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/mine.edf"), QByteArray("my own record"));
        // Neither the wrong content nor a part of it is left anywhere.
        QCOMPARE(filesBelow(beta.shared("Sorvika")), QStringList{"r/mine.edf"});
        // The differing file was not even asked for; missing content was tried a few times.
        QCOMPARE(stub.fileRequests(SyncStubPeer::md5("the peer's record")), 0);
        QCOMPARE(stub.fileRequests(empty.value("h").toString()), 3);
        const NetworkSyncModel::SyncClient client = beta.model->client("stub");
        QCOMPARE(client.structure.value("Sorvika").size(), 3);
        for (const SyncEntryPtr& entry : client.structure.value("Sorvika"))
            QVERIFY(!entry->synced);
    }

    void pollsOnlyEnabledRecentlySeenPeersInServerMode()
    {
        SyncStubPeer stub;
        stub.sorvika.append(stub.entry("p", "r/dev.edf", "record"));
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.peerFreshMs = 60000;
        });
        QSignalSpy steps(beta.model.get(), &NetworkSyncModel::stepFinished);

        // Found and enabled, but pulling is off.
        beta.trust("stub", stub.http.port());
        steps.clear();
        QTRY_VERIFY(steps.size() >= 5);
        QVERIFY(stub.asked.isEmpty());
        // Pulling, but the peer is not enabled.
        beta.settings()->setClientEnabled("stub", false);
        beta.settings()->setServerMode(true);
        steps.clear();
        QTRY_VERIFY(steps.size() >= 5);
        QVERIFY(stub.asked.isEmpty());
        beta.settings()->setServerMode(false);
        // Enabled, found, but never heard in this run.
        beta.settings()->setClientEnabled("stub", true);
        SyncSide gamma("gamma");
        gamma.settings()->setFoundClient("stub", "127.0.0.1");
        gamma.settings()->setClientEnabled("stub", true);
        gamma.settings()->setPeerHttpPort(stub.http.port());
        gamma.settings()->setEnabled(true);
        gamma.settings()->setServerMode(true);
        QSignalSpy gammaSteps(gamma.model.get(), &NetworkSyncModel::stepFinished);
        QTRY_VERIFY(gammaSteps.size() >= 5);
        QCOMPARE(gamma.model->client("stub").state, NetworkSyncModel::Client_UnknownState);
        QVERIFY(stub.asked.isEmpty());

        // Everything in place: the peer is asked.
        beta.settings()->setServerMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), 20000);
    }

    void aSilentPeerTimesOutAndIsAskedAgain()
    {
        LoopbackHttpPeer silent;
        silent.setSilent(true);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 200;
        });
        beta.pullFrom("silent", silent.port());
        QTRY_VERIFY(silent.requests.size() >= 2);
        QCOMPARE(beta.model->client("silent").state, NetworkSyncModel::Client_UnknownState);
    }

    void shutdownEndsAPullAtOnce()
    {
        LoopbackHttpPeer silent;
        silent.setSilent(true);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 60000;
        });
        beta.pullFrom("silent", silent.port());
        QTRY_COMPARE(silent.requests.size(), 1);
        QElapsedTimer timer;
        timer.start();
        beta.model->shutdown();
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!beta.model->isWorking());
    }

    void reindexesOnItsOwnWhenNotPulling()
    {
        SyncSide alpha("alpha", [](NetworkSyncModel::Options& options) {
            options.reindexAfterMs = 50;
        });
        QTRY_VERIFY(!alpha.model->isBuilding());
        alpha.write("Sorvika", "late.edf", "written after the first index");
        QVERIFY(alpha.model->projectEntries("Sorvika").isEmpty());
        // Sync off: the index stays as it was built.
        QSignalSpy steps(alpha.model.get(), &NetworkSyncModel::stepFinished);
        QTRY_VERIFY(steps.size() >= 5);
        QVERIFY(alpha.model->projectEntries("Sorvika").isEmpty());
        alpha.settings()->setEnabled(true);
        QTRY_COMPARE(alpha.model->projectEntries("Sorvika").size(), 1);
    }
};

TARVEX_TEST_MAIN(TestSyncClient)
#include "tst_syncclient.moc"
