#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncNetwork.h"
#include "support/SyncPageText.h"

#include <QDateTime>
#include <QSaveFile>

#include <atomic>

namespace {
const auto QuickPasses = [](NetworkSyncModel::Options& options) {
    options.resyncAfterMs = 50;
    options.reindexAfterMs = 600000;
};

// A source, a relay that pulls from it and from a third computer, and the third, which
// pulls from the relay only.
const SyncPulls Relayed{{1, 0}, {1, 2}, {2, 1}};
const QString File = SyncNetwork::ownFile(0, 0);

// The files below a computer's "Shared" folder, by their path there.
QMap<QString, QByteArray> copiesOn(SyncNetwork& network, int n)
{
    QMap<QString, QByteArray> copies;
    const QMap<QString, QByteArray> files = SyncNet::held(network.node(n));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (SyncProject::isShared(it.key()))
            copies.insert(it.key(), it.value());
    }
    return copies;
}

QStringList conflictCopies(const QMap<QString, QByteArray>& files)
{
    QStringList found;
    for (const QString& path : files.keys()) {
        if (path.contains("(changed on "))
            found << path;
    }
    return found;
}

// The computer pulls from its source until it has dealt with what the source holds now.
bool pulledNow(SyncNetwork& network, int puller, int source)
{
    return network.rebuildsEnded(source, 2) && network.passesEnded(puller, source, 2);
}
}

// Each rule of a landing holds through the passes the program makes: what a replaced copy
// held in the moment it was replaced is kept, a version kept aside as a conflict copy
// is not taken again, an older version a relay still holds never comes back, a change
// made on any computer reaches the file's own place, a kill between the journal and the
// landing leaves no change that was not made, only the computer a file came from names
// it, and a source whose clock went back still offers its changes.
class TestSyncRules : public QObject
{
    Q_OBJECT

private slots:
    // An edit saved into the copy in the moment it is replaced, after it was checked a
    // last time: the swap hands back what was replaced, and the edit is kept beside the
    // new version, named after this computer.
    void anEditSavedWhileACopyIsReplacedIsKept_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("saved over the file") << true;
        QTest::newRow("saved through a file of its own") << false;
    }

    void anEditSavedWhileACopyIsReplacedIsKept()
    {
        QFETCH(bool, inPlace);
        const QByteArray edit = "changed on beta in that moment";
        std::atomic<bool> armed{false};
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", [&](NetworkSyncModel::Options& options) {
            QuickPasses(options);
            options.afterJournal = [&](const QString& path) {
                if (!armed.exchange(false))
                    return;
                if (inPlace) {
                    QFile file(path);
                    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        file.write(edit);
                } else {
                    QSaveFile file(path);
                    if (file.open(QIODevice::WriteOnly) && file.write(edit) == edit.size())
                        file.commit();
                }
            };
        });
        alpha.write("Sorvika", "r/race.edf", "the first version");
        alpha.model->requestRebuild();
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        const QString copy = beta.shared("Sorvika") + "r/race.edf";
        QCOMPARE(fileContent(copy), QByteArray("the first version"));

        armed = true;
        alpha.write("Sorvika", "r/race.edf", "the second version");
        alpha.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QVERIFY(!armed);
        QCOMPARE(fileContent(copy), QByteArray("the second version"));
        const QStringList kept = conflictCopies(contentsBelow(beta.shared("Sorvika")));
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().startsWith("r/race (changed on beta "), qPrintable(kept.first()));
        QCOMPARE(fileContent(beta.shared("Sorvika") + kept.first()), edit);
        QCOMPARE(filesBelow(beta.shared("Sorvika")).filter(".part"), QStringList());
    }

    // The relay's copy changed there, and the source's file changed meanwhile: the relay
    // keeps its version as a conflict copy. The third computer, which took the relay's
    // version, offers it back; it is kept already, and no pass makes another copy of it.
    void aVersionKeptAsAConflictCopyIsNotTakenAgain()
    {
        SyncNetwork network(3, Relayed, 1);
        network.startAll();
        network.writeAtSource(0, 0);
        QVERIFY(network.quiet());
        network.editACopy(1);
        QVERIFY(pulledNow(network, 2, 1));
        const QByteArray relays = SyncNet::held(network.node(1)).value("Shared/" + File);
        QCOMPARE(SyncNet::held(network.node(2)).value("Shared/Shared/" + File), relays);

        network.node(2).settings()->setServerMode(false);
        network.writeAtSource(0, 0);
        const QByteArray newest = SyncNet::held(network.node(0)).value(File);
        QVERIFY(pulledNow(network, 1, 0));
        for (int pass = 0; pass < 3; ++pass) {
            QVERIFY(pulledNow(network, 1, 2));
            QVERIFY(pulledNow(network, 1, 0));
        }
        const QMap<QString, QByteArray> copies = copiesOn(network, 1);
        QCOMPARE(copies.value("Shared/" + File), newest);
        const QStringList kept = conflictCopies(copies);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(copies.value(kept.first()), relays);
        QVERIFY2(kept.first().contains("(changed on n1 "), qPrintable(kept.first()));
    }

    // A version kept beside a copy travels to the computers that pull it; one the user
    // removes stays removed on that computer, though the others still offer theirs.
    void aVersionKeptBesideThatTheUserRemovedStaysRemoved()
    {
        SyncNetwork network(3, Relayed, 5);
        network.startAll();
        network.writeAtSource(0, 0);
        QVERIFY(network.quiet());
        network.editACopy(2);
        QVERIFY(pulledNow(network, 1, 2));
        network.writeAtSource(0, 0);
        QVERIFY(network.quiet());
        const QByteArray newest = SyncNet::held(network.node(0)).value(File);
        QStringList kept = conflictCopies(copiesOn(network, 1));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(copiesOn(network, 1).value("Shared/" + File), newest);
        QCOMPARE(conflictCopies(copiesOn(network, 2)).size(), 1);

        QVERIFY(QFile::remove(network.node(1).folder(SyncNet::Project) + kept.first()));
        network.node(1).model->requestRebuild();
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(pulledNow(network, 1, 2));
            QVERIFY(pulledNow(network, 2, 1));
        }
        QCOMPARE(conflictCopies(copiesOn(network, 1)), QStringList());
        QCOMPARE(conflictCopies(copiesOn(network, 2)).size(), 1);
        QCOMPARE(copiesOn(network, 1).value("Shared/" + File), newest);
    }

    // The relay took the source's new version; the third computer still holds the version
    // it replaced and offers it: the relay takes nothing of it, nor keeps it one "Shared"
    // deeper.
    void aRelayNeverTakesBackTheVersionItReplaced()
    {
        SyncNetwork network(3, Relayed, 2);
        network.startAll();
        network.writeAtSource(0, 0);
        QVERIFY(network.quiet());
        const QByteArray first = SyncNet::held(network.node(0)).value(File);
        QCOMPARE(SyncNet::held(network.node(2)).value("Shared/Shared/" + File), first);

        network.node(2).settings()->setServerMode(false);
        network.writeAtSource(0, 0);
        const QByteArray second = SyncNet::held(network.node(0)).value(File);
        QVERIFY(pulledNow(network, 1, 0));
        QVERIFY(pulledNow(network, 1, 2));
        QVERIFY(pulledNow(network, 1, 0));
        QCOMPARE(copiesOn(network, 1), (QMap<QString, QByteArray>{{"Shared/" + File, second}}));
        QCOMPARE(SyncNet::held(network.node(2)).value("Shared/Shared/" + File), first);
    }

    // A correction made on the third computer reaches the relay at the place the relay
    // keeps the file, as a new version; when the source changes the file too, each keeps
    // the other's version beside the newest, named after the computer that made it, and
    // the page names that computer.
    void aChangeMadeAnywhereTravelsAtTheFilesOwnPath()
    {
        SyncNetwork network(3, Relayed, 3);
        network.startAll();
        network.writeAtSource(0, 0);
        QVERIFY(network.quiet());
        network.editACopy(2);
        const QByteArray corrected = SyncNet::held(network.node(2)).value("Shared/Shared/" + File);
        QVERIFY(pulledNow(network, 1, 2));
        QCOMPARE(copiesOn(network, 1), (QMap<QString, QByteArray>{{"Shared/" + File, corrected}}));

        network.writeAtSource(0, 0);
        const QByteArray newest = SyncNet::held(network.node(0)).value(File);
        QVERIFY(pulledNow(network, 1, 0));
        QMap<QString, QByteArray> relay = copiesOn(network, 1);
        QCOMPARE(relay.value("Shared/" + File), newest);
        QStringList kept = conflictCopies(relay);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().contains("(changed on n2 "), qPrintable(kept.first()));
        QCOMPARE(relay.value(kept.first()), corrected);
        QVERIFY(pageSays(network.node(1), "n0",
                         File + ": changed on n2 and on n0; n0's version taken, n2's kept as "
                             + kept.first().section('/', -1)));

        QVERIFY(network.quiet());
        const QMap<QString, QByteArray> third = copiesOn(network, 2);
        QCOMPARE(third.value("Shared/Shared/" + File), newest);
        kept = conflictCopies(third);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().contains("(changed on n2 "), qPrintable(kept.first()));
        QCOMPARE(third.value(kept.first()), corrected);
        const QMap<QString, QByteArray> last = network.writeLastVersions();
        QVERIFY(network.quiet());
        const QString broken = network.broken(last);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }

    // Killed once a new version's record is in the journal and before the version took the
    // copy's place: started again, the copy is known as it was, takes the version, and
    // nothing is told or kept as changed on this computer.
    void aKillBetweenTheJournalAndTheLandingLeavesNoChangeThatWasNotMade()
    {
        SyncNetwork network(2, {{1, 0}}, 4);
        network.startAll();
        network.writeAtSource(0, 0);
        QVERIFY(network.quiet());
        QVERIFY(network.killWhileAVersionComes(SyncNetwork::Journaled));
        QCOMPARE(network.kills[SyncNetwork::Journaled], 1);
        QVERIFY(network.quiet());
        const QMap<QString, QByteArray> copies = copiesOn(network, 1);
        QCOMPARE(copies.value("Shared/" + File), SyncNet::held(network.node(0)).value(File));
        QCOMPARE(conflictCopies(copies), QStringList());
        QVERIFY(!pageText(network.node(1), "n0").contains("changed"));

        const QMap<QString, QByteArray> last = network.writeLastVersions();
        QVERIFY(network.quiet());
        const QString broken = network.broken(last);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QCOMPARE(conflictCopies(copiesOn(network, 1)), QStringList());
    }

    // A source whose clock was set back after it last built its index still builds it
    // again after a while, by a clock no one sets, and offers what changed.
    void aSourceWhoseClockWentBackStillOffersItsChanges()
    {
        std::atomic<qint64> shift{0};
        SyncSide alpha("alpha", [&shift](NetworkSyncModel::Options& options) {
            options.reindexAfterMs = 200;
            options.wallClock = [&shift]() { return QDateTime::currentMSecsSinceEpoch() + shift; };
        });
        SyncSide beta("beta", QuickPasses);
        alpha.write("Sorvika", "r/clock.edf", "the first version");
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/clock.edf"),
                 QByteArray("the first version"));

        shift = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()
                - QDateTime::currentMSecsSinceEpoch();
        // Saved with no one asking for a new index.
        alpha.write("Sorvika", "r/clock.edf", "the second version");
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/clock.edf"),
                                  QByteArray("the second version"), TestWaitGuardMs);
    }

    // A change made on a copy carries the content it was made on among its earlier ones:
    // a computer whose copy an earlier version of this program brought (its record keeps
    // no content as it came) holds that content untouched, and takes the change in its
    // place, keeping nothing as changed on itself.
    void aChangeOnACopyReplacesAnUntouchedOlderCopy()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        SyncSide gamma("gamma", QuickPasses);
        alpha.write("Sorvika", "r/x.edf", "first version");
        QVERIFY(chainUp(alpha, beta, gamma));
        const QString copy = "Shared/r/x.edf";
        QCOMPARE(contentsBelow(gamma.shared("Sorvika")),
                 (QMap<QString, QByteArray>{{copy, "first version"}}));

        // The record of gamma's copy as the earlier version wrote it: the origin alone.
        gamma.model->shutdown();
        QFile::remove(gamma.root() + "/NetworkSyncOrigins.journal");
        {
            QFile book(gamma.root() + "/NetworkSyncOrigins.json");
            QVERIFY(book.open(QIODevice::WriteOnly | QIODevice::Truncate));
            book.write(R"({"Sorvika":{"Shared/Shared/r/x.edf":"alpha"}})");
        }
        gamma.restart();
        gamma.trust("beta", beta.server->portHTTP());

        beta.write("Sorvika", copy, "changed on beta");
        beta.model->requestRebuild();
        QVERIFY(pulledSinceNow(gamma, "beta", beta));
        QCOMPARE(contentsBelow(gamma.shared("Sorvika")),
                 (QMap<QString, QByteArray>{{copy, "changed on beta"}}));
        QVERIFY(!pageText(gamma, "beta").contains("changed"));
    }

    // Peers that keep lineages: only the computer a copy came from, or one passing on a
    // version of that computer's file, brings a version to the copy's place; a copy whose
    // peer names itself as its origin is not known, and a copy of this computer's own file
    // never comes back to it. Nothing of them is fetched.
    void versionsOfAnotherFileNeverTakeACopysPlace_data()
    {
        QTest::addColumn<QString>("path");
        // The origin the other computer names; empty: none (its own file).
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("shown");
        QTest::newRow("its own file under that name, a later version")
            << "r/dev.edf" << "" << "Sorvika/r/dev.edf: another file is in its place here";
        QTest::newRow("a copy it names itself the origin of")
            << "Shared/r/other.edf" << "mallory"
            << "Sorvika/Shared/r/other.edf: where it came from is not known";
        QTest::newRow("a copy of this computer's own file") << "Shared/r/mine.edf" << "beta"
                                                            << "";
    }

    void versionsOfAnotherFileNeverTakeACopysPlace()
    {
        QFETCH(QString, path);
        QFETCH(QString, origin);
        QFETCH(QString, shown);
        SyncStubPeer stub;
        SyncSide beta("beta");
        QJsonObject first = stub.entry("p", "r/dev.edf", "the source's record");
        first.insert("v", QJsonObject{{"alpha", 1}});
        stub.sorvika = {first};
        beta.pullFrom("alpha", stub.http.port());
        const QString shared = beta.shared("Sorvika");
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), TestWaitGuardMs);
        QCOMPARE(fileContent(shared + "r/dev.edf"), QByteArray("the source's record"));

        beta.settings()->setClientEnabled("alpha", false);
        QJsonObject other = stub.entry("p", path, "another version");
        other.insert("v", QJsonObject{{origin.isEmpty() ? QString("mallory") : origin, 7}});
        if (!origin.isEmpty())
            other.insert("o", origin);
        stub.sorvika = {other};
        beta.trust("mallory");
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "mallory"), TestWaitGuardMs);
        QCOMPARE(filesBelow(shared), QStringList{"r/dev.edf"});
        QCOMPARE(fileContent(shared + "r/dev.edf"), QByteArray("the source's record"));
        QCOMPARE(stub.fileRequests(SyncStubPeer::md5("another version")), 0);
        const QString text = pageText(beta, "mallory");
        if (shown.isEmpty())
            QVERIFY2(!text.contains("Sorvika/"), qPrintable(text));
        else
            QVERIFY2(text.contains(shown), qPrintable(text));
    }
};

TARVEX_TEST_MAIN(TestSyncRules)
#include "tst_syncrules.moc"
