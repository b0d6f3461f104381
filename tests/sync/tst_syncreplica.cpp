#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncPageText.h"

#include "files/edf/EdfFileShape.h"
#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSignalSpy>

namespace {
const auto ShortPasses = [](NetworkSyncModel::Options& options) {
    options.resyncAfterMs = 50;
    options.reindexAfterMs = 600000;
};

// Files below a folder whose name holds `part`, relative to it.
QStringList namedLike(const QString& folder, const QString& part)
{
    QStringList found;
    for (const QString& path : filesBelow(folder)) {
        if (path.contains(part))
            found << path;
    }
    return found;
}

// The versions kept aside below a project's Shared folder, by their path inside it.
QMap<QString, QByteArray> keptAside(const SyncSide& side, const QString& project)
{
    QMap<QString, QByteArray> kept;
    const QString aside = side.shared(project) + SyncProject::ReplacedFolderName + "/";
    for (const QString& path : filesBelow(aside)) {
        // Below a folder of its own per replacement.
        kept.insert(path.section('/', 1), fileContent(aside + path));
    }
    return kept;
}

// Its second signal becomes an annotation signal that names a transducer, as other
// writers make them and as this program's header check refuses.
void writtenElsewhere(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const int signalCount = 2;
    QVERIFY(file.seek(256 + 16));
    file.write(QByteArray("EDF Annotations").leftJustified(16, ' '));
    QVERIFY(file.seek(256 + signalCount * 16 + 80));
    file.write(QByteArray("AgAgCl electrode").leftJustified(80, ' '));
    file.close();
    const EdfFileShape shape = EdfFileShape::Of(path);
    QVERIFY(!shape.readable);
    QVERIFY(!shape.saysItIsCut());
}

void writeOn(const SyncSide& side, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        side.write("Sorvika", it.key(), it.value());
    side.model->requestRebuild();
}

// Alpha serves, beta pulls from it and has taken what alpha holds.
void pairUp(SyncSide& alpha, SyncSide& beta)
{
    const int port = alpha.serve();
    alpha.trust("beta");
    beta.pullFrom("alpha", port);
    QVERIFY(pulledSinceNow(beta, "alpha", alpha));
}
}

// A replica never loses what either computer wrote: a correction made on the copy
// is kept, a damaged source never wipes the copy, renames and swaps at the source
// follow, a renamed computer stays itself and a busy source is waited for.
class TestSyncReplica : public QObject
{
    Q_OBJECT

private slots:
    void aCorrectionMadeOnTheReplicaIsKept()
    {
        SyncSide alpha("alpha", ShortPasses);
        SyncSide beta("beta", ShortPasses);
        writeOn(alpha, {{"r/belt-01.edf", "the record"},
                        {"r/belt-01.edf.settings", "<Experiment/>"}});
        pairUp(alpha, beta);
        const QString copy = beta.shared("Sorvika") + "r/belt-01.edf.settings";
        QCOMPARE(fileContent(copy), QByteArray("<Experiment/>"));

        // The ECG page on beta saves a comment into the side file of the copy.
        const QByteArray corrected = "<Experiment><PatientComment>checked</PatientComment>"
                                     "</Experiment>";
        beta.write("Sorvika", "Shared/r/belt-01.edf.settings", corrected);
        beta.model->requestRebuild();
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(copy), corrected);
        QVERIFY(pageSays(beta, "alpha",
                         "r/belt-01.edf.settings: changed on this computer since it came; kept"));

        // Then the source changes it too: its version is taken, this computer's kept
        // beside it under a name that says so, with the record it belongs to, and the
        // page names both.
        writeOn(alpha, {{"r/belt-01.edf.settings", "<Experiment><RRData>812.5</RRData>"
                                                   "</Experiment>"}});
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(copy),
                 QByteArray("<Experiment><RRData>812.5</RRData></Experiment>"));
        const QStringList kept = namedLike(beta.shared("Sorvika"), "changed on beta");
        QCOMPARE(kept.size(), 2);
        const QString keptSide = kept.filter(".edf.settings").value(0);
        QVERIFY2(keptSide.startsWith("r/belt-01 (changed on beta ")
                     && keptSide.endsWith(").edf.settings"),
                 qPrintable(kept.join(", ")));
        QCOMPARE(fileContent(beta.shared("Sorvika") + keptSide), corrected);
        QCOMPARE(fileContent(beta.shared("Sorvika") + keptSide.chopped(9)),
                 QByteArray("the record"));
        QVERIFY(pageSays(beta, "alpha",
                         "r/belt-01.edf.settings: changed here and on alpha; alpha's version "
                         "taken, this computer's kept as " + keptSide.section('/', -1)));
        // Nothing went back to the source.
        QCOMPARE(fileContent(alpha.folder("Sorvika") + "r/belt-01.edf.settings"),
                 QByteArray("<Experiment><RRData>812.5</RRData></Experiment>"));
    }

    void aCutSourceNeverReplacesTheWholeCopy_data()
    {
        QTest::addColumn<int>("size");
        // The record as other writers make it, with a header this program's check refuses.
        QTest::addColumn<bool>("foreign");
        // As a crash or a full disk leaves it; its header still says 60 data records.
        for (bool foreign : {false, true}) {
            const char* by = foreign ? ", written elsewhere" : "";
            QTest::addRow("its first 64 KiB%s", by) << 65536 << foreign;
            QTest::addRow("cut inside its header%s", by) << 100 << foreign;
            QTest::addRow("emptied%s", by) << 0 << foreign;
        }
    }

    void aCutSourceNeverReplacesTheWholeCopy()
    {
        QFETCH(int, size);
        QFETCH(bool, foreign);
        // A record its writer left unfinished is offered at once.
        SyncSide alpha("alpha", [](NetworkSyncModel::Options& options) {
            ShortPasses(options);
            options.unfinishedQuietMs = 0;
        });
        SyncSide beta("beta", ShortPasses);
        const QString source = alpha.folder("Sorvika") + "r/belt.edf";
        WrittenRecord record(source, 500);
        for (int second = 0; second < 60; ++second)
            record.append();
        QVERIFY(record.stop());
        if (foreign)
            writtenElsewhere(source);
        const QByteArray whole = fileContent(source);
        QVERIFY(whole.size() > 100000);
        alpha.model->requestRebuild();
        pairUp(alpha, beta);
        const QString copy = beta.shared("Sorvika") + "r/belt.edf";
        QCOMPARE(fileContent(copy), whole);

        QFile cut(source);
        QVERIFY(cut.resize(size));
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(copy), whole);
        QVERIFY(pageSays(beta, "alpha",
                         "r/belt.edf: shorter than its header says; the whole copy here is kept"));

        // A whole new version is taken, and the one it replaces is kept aside.
        WrittenRecord longer(source, 500);
        for (int second = 0; second < 61; ++second)
            longer.append();
        QVERIFY(longer.stop());
        if (foreign)
            writtenElsewhere(source);
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(copy), fileContent(source));
        const QMap<QString, QByteArray> aside{{"r/belt.edf", whole}};
        QCOMPARE(keptAside(beta, "Sorvika"), aside);
    }

    void replacedVersionsAreKeptForAWhile_data()
    {
        QTest::addColumn<qint64>("keepMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept for days") << qint64(7) * 24 * 3600 * 1000 << true;
        QTest::newRow("past their time") << qint64(0) << false;
    }

    void replacedVersionsAreKeptForAWhile()
    {
        QFETCH(qint64, keepMs);
        QFETCH(bool, kept);
        SyncSide alpha("alpha", ShortPasses);
        SyncSide beta("beta", [keepMs](NetworkSyncModel::Options& options) {
            ShortPasses(options);
            options.keepReplacedMs = keepMs;
        });
        writeOn(alpha, {{"r/dev.edf", "first version"}});
        pairUp(alpha, beta);
        writeOn(alpha, {{"r/dev.edf", "second version"}});
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/dev.edf"), QByteArray("second version"));
        // The next index of the replica cleans what is past its time.
        QVERIFY(rebuildAfter(beta, rebuildAfter(beta, nowMs())) > 0);
        QMap<QString, QByteArray> expected;
        if (kept)
            expected.insert("r/dev.edf", "first version");
        QCOMPARE(keptAside(beta, "Sorvika"), expected);
        // The copy that replaced it stays, and a copy untouched here is no conflict.
        QCOMPARE(contentsBelow(beta.shared("Sorvika")),
                 (QMap<QString, QByteArray>{{"r/dev.edf", "second version"}}));
        QVERIFY(!pageText(beta, "alpha").contains(":"));
    }

    void renamesSwapsAndCopiesAtTheSourceFollow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a record folder renamed") << "rename";
        QTest::newRow("two records' labels swapped, companions and all") << "swap";
        QTest::newRow("a record folder copied") << "copy";
        QTest::newRow("one content recorded under a second name") << "twin";
    }

    void renamesSwapsAndCopiesAtTheSourceFollow()
    {
        QFETCH(QString, change);
        SyncSide alpha("alpha", ShortPasses);
        SyncSide beta("beta", ShortPasses);
        writeOn(alpha, {{"day/mouse L.edf", "left record"},
                        {"day/mouse L.edf.settings", "left settings"},
                        {"day/mouse L.log", "left log"},
                        {"day/mouse R.edf", "right record"},
                        {"day/mouse R.edf.settings", "right settings"},
                        {"day/mouse R.log", "right log"}});
        pairUp(alpha, beta);
        const QMap<QString, QByteArray> before = contentsBelow(alpha.folder("Sorvika"));
        QCOMPARE(contentsBelow(beta.shared("Sorvika")), before);

        QDir folder(alpha.folder("Sorvika"));
        if (change == "rename") {
            QVERIFY(folder.rename("day", "day 2"));
        } else if (change == "swap") {
            for (const QString suffix : {".edf", ".edf.settings", ".log"}) {
                QVERIFY(folder.rename("day/mouse L" + suffix, "day/swap" + suffix));
                QVERIFY(folder.rename("day/mouse R" + suffix, "day/mouse L" + suffix));
                QVERIFY(folder.rename("day/swap" + suffix, "day/mouse R" + suffix));
            }
        } else if (change == "copy") {
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                alpha.write("Sorvika", QString(it.key()).replace("day/", "copy/"), it.value());
        } else {
            alpha.write("Sorvika", "day/mouse M.edf", "left record");
        }
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));

        // Every file of the source is on the replica under its name, with its content; the
        // replica keeps what it had under names the source gave up.
        const QMap<QString, QByteArray> now = contentsBelow(alpha.folder("Sorvika"));
        const QMap<QString, QByteArray> replica = contentsBelow(beta.shared("Sorvika"));
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            QCOMPARE(replica.value(it.key(), "<missing>"), it.value());
        if (change == "rename")
            QCOMPARE(replica.size(), 2 * before.size());
        // The page shows it all synced.
        QVERIFY(!pageText(beta, "alpha").contains(":"));
    }

    void contentHeldUnderAnotherNameIsCopiedHere()
    {
        SyncStubPeer stub;
        SyncSide beta("beta", ShortPasses);
        stub.sorvika = {stub.entry("p", "day/rec.edf", "the record")};
        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);
        const QString hash = SyncStubPeer::md5("the record");
        const int asked = stub.fileRequests(hash);
        QVERIFY(asked > 0);

        // The folder renamed at the source: the copy is made from the one here.
        stub.sorvika = {stub.entry("p", "day 2/rec.edf", "the record")};
        const qint64 renamed = nowMs();
        QVERIFY(passAfter(beta, "stub", passAfter(beta, "stub", renamed)) > 0);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "day 2/rec.edf"), QByteArray("the record"));
        QCOMPARE(stub.fileRequests(hash), asked);
    }

    // Both computers pull from each other; the first is renamed, as a lab PC renamed or
    // reinstalled is, and the user enables it under its new name.
    void aRenamedComputerStaysItself()
    {
        SyncSide alpha("alpha", ShortPasses);
        SyncSide beta("beta", ShortPasses);
        writeOn(alpha, {{"r/kept.edf", "kept"},
                        {"r/corrected.edf", "first version"},
                        {"r/deleted.edf", "deleted later"}});
        const int alphaPort = alpha.serve();
        const int betaPort = beta.serve();
        alpha.pullFrom("beta", betaPort);
        beta.pullFrom("alpha", alphaPort);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(contentsBelow(beta.shared("Sorvika")).size(), 3);

        QVERIFY(QFile::remove(alpha.folder("Sorvika") + "r/deleted.edf"));
        writeOn(alpha, {{"r/corrected.edf", "second version"}});
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/corrected.edf"),
                 QByteArray("second version"));

        alpha.settings()->setComputerName("alpha2");
        beta.settings()->setClientEnabled("alpha", false);
        beta.trust("alpha2");
        QVERIFY(pulledSinceNow(alpha, "beta", beta));
        QVERIFY(pulledSinceNow(alpha, "beta", beta));
        // Nothing it wrote or deleted comes back to it.
        QCOMPARE(filesBelow(alpha.shared("Sorvika")), QStringList());

        // Its corrections still reach the copies it made.
        writeOn(alpha, {{"r/corrected.edf", "third version"}});
        QVERIFY(pulledSinceNow(beta, "alpha2", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/corrected.edf"),
                 QByteArray("third version"));
        QCOMPARE(filesBelow(alpha.shared("Sorvika")), QStringList());
    }

    // Copies pulled before origins were kept, or whose record a kill took.
    void aCopyOfUnknownOriginLearnsItFromItsSource()
    {
        SyncSide alpha("alpha", ShortPasses);
        SyncSide beta("beta", ShortPasses);
        writeOn(alpha, {{"r/old.edf", "pulled long ago"}, {"r/other.edf", "changed since"}});
        writeOn(beta, {{"Shared/r/old.edf", "pulled long ago"},
                       {"Shared/r/other.edf", "as it was then"}});
        const auto thisComputer = [&beta]() {
            PageNetworkSync page(beta.model.get());
            return page.thisComputerWidget()->notesText();
        };
        // Offered to no one, and the page says so.
        QVERIFY2(waitFor([&]() {
                     return thisComputer().contains("Sorvika/Shared/r/old.edf: where it came "
                                                    "from is not known here; offered to no "
                                                    "other computer");
                 }),
                 qPrintable(thisComputer()));

        pairUp(alpha, beta);
        // The same content at the same path: it came from there.
        QVERIFY(waitFor([&]() { return !thisComputer().contains("r/old.edf"); }));
        QVERIFY2(thisComputer().contains("Sorvika/Shared/r/other.edf"),
                 qPrintable(thisComputer()));
        // Another content: kept, and why it stays is said as it is.
        QVERIFY(pageSays(beta, "alpha", "r/other.edf: this computer does not know where its "
                                        "copy came from; the copy is kept"));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/other.edf"), QByteArray("as it was then"));

        // A third computer now gets the copy that learned its origin, from alpha.
        SyncSide gamma("gamma", ShortPasses);
        const int port = beta.serve();
        beta.trust("gamma");
        gamma.pullFrom("beta", port);
        QVERIFY(pulledSinceNow(gamma, "beta", beta));
        QCOMPARE(contentsBelow(gamma.shared("Sorvika")),
                 (QMap<QString, QByteArray>{{"Shared/r/old.edf", "pulled long ago"}}));
    }

    void aBusySourceServesItsLastList()
    {
        Gate gate;
        SyncSide alpha("alpha", [&gate](NetworkSyncModel::Options& options) {
            ShortPasses(options);
            options.beforeHash = [&gate](const QString&) { gate.pass(); };
        });
        SyncSide beta("beta", ShortPasses);
        // A failing test never leaves the worker waiting.
        const auto opener = qScopeGuard([&gate]() { gate.open(); });
        writeOn(alpha, {{"r/first.edf", "the first record"}});
        pairUp(alpha, beta);

        // A large folder being hashed: the rebuild waits at the new file.
        gate.close();
        writeOn(alpha, {{"r/second.edf", "the second record"}});
        QVERIFY(waitFor([&]() { return gate.waiters() > 0; }));
        QVERIFY(alpha.model->isBuilding());
        const qint64 busy = nowMs();
        QVERIFY(passAfter(beta, "alpha", passAfter(beta, "alpha", busy)) > 0);
        // Its list came: the one it built last, not a word that it is building one.
        const NetworkSyncModel::SyncClient seen = beta.model->client("alpha");
        QVERIFY(!seen.peerBuilding);
        QCOMPARE(seen.structure.value("Sorvika").size(), 1);
        QVERIFY(seen.structure.value("Sorvika").first()->synced);

        // Once the list is whole, the new record follows within a few passes.
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/second.edf"),
                                  QByteArray("the second record"), TestWaitGuardMs);
    }

    void aPeerStillBuildingItsListKeepsTheLastOne()
    {
        SyncStubPeer stub;
        stub.sorvika = {stub.entry("p", "r/first.edf", "the first record")};
        SyncSide beta("beta", ShortPasses);
        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);

        // The peer is rebuilding its index, as an older computer answers then.
        stub.notReady = true;
        stub.sorvika.append(stub.entry("p", "r/second.edf", "the second record"));
        const int asked = stub.listRequests();
        QTRY_VERIFY_WITH_TIMEOUT(stub.listRequests() >= asked + 3, TestWaitGuardMs);
        const NetworkSyncModel::SyncClient client = beta.model->client("stub");
        QCOMPARE(client.structure.value("Sorvika").size(), 1);
        QVERIFY(client.peerBuilding);
        {
            PageNetworkSync page(beta.model.get());
            page.onClientStateChanged("stub");
            QCOMPARE(page.clientWidget("stub")->state(), SyncFilesVerboseWidget::FileModel_Building);
        }
        stub.notReady = false;
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/second.edf"),
                                  QByteArray("the second record"), TestWaitGuardMs);
        QVERIFY(!beta.model->client("stub").peerBuilding);
    }

    // A peer that answers only that its lists are being built, however long: the pass
    // that gave up waiting brings what other lists name, but is no finished pass, and the
    // page goes on showing the peer as building until its lists come.
    void aPassWithoutTheListsOfABuildingPeerIsNoSyncedPass()
    {
        SyncStubPeer stub;
        stub.notReady = true;
        stub.sorvika = {stub.entry("p", "r/first.edf", "the first record")};
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            ShortPasses(options);
            options.peerBuildingWaitMs = 100;
        });
        beta.pullFrom("stub", stub.http.port());
        // Steps come at least 20 ms apart: ten lists asked span twice the wait.
        QTRY_VERIFY(stub.listRequests() >= 10);
        const int asked = stub.listRequests();
        QTRY_VERIFY(stub.listRequests() >= asked + 10);
        NetworkSyncModel::SyncClient client = beta.model->client("stub");
        QCOMPARE(client.lastSyncedMs, qint64(0));
        QVERIFY(client.state != NetworkSyncModel::Client_Synced);
        QVERIFY(client.peerBuilding);
        {
            PageNetworkSync page(beta.model.get());
            page.onClientStateChanged("stub");
            QCOMPARE(page.clientWidget("stub")->state(), SyncFilesVerboseWidget::FileModel_Building);
        }
        stub.notReady = false;
        QTRY_VERIFY(synced(beta, "stub"));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/first.edf"), QByteArray("the first record"));
        client = beta.model->client("stub");
        QVERIFY(client.lastSyncedMs > 0);
        QVERIFY(!client.peerBuilding);
    }

    void thePageShowsATransferAndAPeerThatStoppedInIt()
    {
        SyncStubPeer stub;
        const QByteArray big(48 * NetworkSyncModel::ChunkSize, 'b');
        stub.sorvika = {stub.entry("p", "r/big.edf", big)};
        stub.rangesBeforeSilence = 6;
        // The peer's silence is told after this wait; a loaded machine (or a sanitizer
        // build) can hold an answer that is coming for a second, which the pass would also
        // take as silence and so never finish the file once the peer speaks again.
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 5000;
        });
        QSignalSpy changes(beta.model.get(), &NetworkSyncModel::clientStateChanged);
        beta.pullFrom("stub", stub.http.port());
        // Under way: what comes, of how much.
        QTRY_VERIFY_WITH_TIMEOUT(pageText(beta, "stub").contains("Fetching Sorvika/r/big.edf: "),
                                 TestWaitGuardMs);
        QVERIFY(pageSays(beta, "stub", " of 1.5 Mb"));
        // The peer stops answering in the middle: the page says so.
        QTRY_VERIFY_WITH_TIMEOUT(pageText(beta, "stub").contains(
                                     "Stopped answering while sending Sorvika/r/big.edf"),
                                 TestWaitGuardMs);
        stub.rangesBeforeSilence = -1;
        stub.http.setSilent(false);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/big.edf"), big);
        QVERIFY(!pageText(beta, "stub").contains("Stopped"));
    }
};

TARVEX_TEST_MAIN(TestSyncReplica)
#include "tst_syncreplica.moc"
