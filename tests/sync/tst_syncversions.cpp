#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncNetwork.h"
#include "support/SyncPageText.h"

#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTranslator>

#include <array>


namespace {
using Pulls = SyncPulls;
using SyncNet::nodeName;

const auto QuickPasses = [](NetworkSyncModel::Options& options) {
    options.resyncAfterMs = 50;
    options.reindexAfterMs = 600000;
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
        SyncNetwork network(count, pulls, seed);
        network.startAll();
        for (int n = 0; n < count; ++n) {
            for (int k = 0; k < SyncNet::FilesPerNode; ++k)
                network.writeAtSource(n, k);
        }
        QVERIFY(network.somePass());
        network.sampleStores();
        // Each clock jump once, each way of dying once, then a generated sequence that
        // does either anywhere.
        for (int how : {0, 2, 1, 0, 2})
            QVERIFY2(network.jumpWhileAVersionComes(how), qPrintable(QString("jump %1").arg(how)));
        for (int stage = 0; stage < SyncNetwork::StageCount; ++stage) {
            QVERIFY2(network.killWhileAVersionComes(SyncNetwork::Stage(stage)),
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
        const QMap<QString, QByteArray> last = network.writeLastVersions();
        QVERIFY(network.quiet());
        const QString broken = network.broken(last);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));

        // No clock set back or forward emptied a store of replaced versions.
        network.sampleStores();
        for (const SyncNetwork::Seen& seen : std::as_const(network.firstSeen))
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
        for (const SyncNetwork::Seen& seen : std::as_const(network.firstSeen)) {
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
    // say so on the page, the one that asks the other first takes a new id, once, and both
    // then replicate.
    void installationsSharingAnIdPartWays_data()
    {
        QTest::addColumn<bool>("bothPull");
        QTest::addColumn<QString>("pullerName");
        QTest::newRow("the copy pulls") << false << "beta";
        QTest::newRow("the copy pulls, its name sorting first") << false << "aardvark";
        QTest::newRow("both pull") << true << "beta";
    }

    void installationsSharingAnIdPartWays()
    {
        QFETCH(bool, bothPull);
        QFETCH(QString, pullerName);
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta(pullerName, QuickPasses);
        const QString shared = alpha.settings()->getInstallationId();
        beta.settings()->setInstallationId(shared);
        int changes = 0;
        QObject::connect(alpha.settings(), &NetworkSyncSettings::changedInstallationId,
                         [&changes]() { ++changes; });
        QObject::connect(beta.settings(), &NetworkSyncSettings::changedInstallationId,
                         [&changes]() { ++changes; });
        alpha.write("Sorvika", "r/a.edf", "alpha's record");
        beta.write("Sorvika", "r/b.edf", "beta's record");
        alpha.model->requestRebuild();
        beta.model->requestRebuild();
        const int alphaPort = alpha.serve();
        const int betaPort = beta.serve();
        beta.pullFrom("alpha", alphaPort);
        if (bothPull)
            alpha.pullFrom(pullerName, betaPort);
        else
            alpha.trust(pullerName);

        QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/a.edf"),
                                  QByteArray("alpha's record"), TestWaitGuardMs);
        if (bothPull)
            QTRY_COMPARE_WITH_TIMEOUT(fileContent(alpha.shared("Sorvika") + "r/b.edf"),
                                      QByteArray("beta's record"), TestWaitGuardMs);
        // One of them took a new id, once, and keeps it; it says so, and so does the other.
        const QString alphaId = alpha.settings()->getInstallationId();
        const QString betaId = beta.settings()->getInstallationId();
        QVERIFY(alphaId != betaId);
        QVERIFY(alphaId == shared || betaId == shared);
        QCOMPARE(changes, 1);
        SyncSide& renewed = alphaId == shared ? beta : alpha;
        SyncSide& kept = alphaId == shared ? alpha : beta;
        if (bothPull || &renewed == &beta)
            QVERIFY(pageSays(renewed, &renewed == &beta ? "alpha" : pullerName,
                             "this computer took a new one"));
        QVERIFY(pageSays(kept, &kept == &beta ? "alpha" : pullerName,
                         "went by this computer's installation id"));
        // Nothing of the other's went into the copies of either as its own.
        QVERIFY(!QFileInfo::exists(alpha.shared("Sorvika") + "r/a.edf"));
        QVERIFY(!QFileInfo::exists(beta.shared("Sorvika") + "r/b.edf"));
        renewed.restart();
        QCOMPARE(renewed.settings()->getInstallationId(), renewed.model->settings()->own().id);
        QVERIFY(renewed.settings()->getInstallationId() != shared);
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
            if (path.contains("(changed on beta") && path.endsWith(".edf.settings"))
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

    // The versions replaced by newer ones are counted on the page; its button asks first,
    // saying how much the versions take, without waiting on the page, and empties the store
    // only when the user says so.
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
        // The click returns at once, with the question open over the page.
        const auto ask = [&page]() {
            page.emptyReplacedControl()->click();
            QMessageBox* box = page.emptyQuestionBox();
            return box && box->isVisible() ? box : nullptr;
        };
        QMessageBox* box = ask();
        QVERIFY(box);
        QVERIFY2(box->text().contains("1 versions") && box->text().contains("0.0 Mb"),
                 qPrintable(box->text()));
        // Not now: everything stays.
        box->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.emptyQuestionBox(), TestWaitGuardMs);
        QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
        QCOMPARE(beta.model->replacedVersions(), 1);
        QVERIFY(page.emptyReplacedControl()->isEnabled());

        box = ask();
        QVERIFY(box);
        QAbstractButton* remove = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::DestructiveRole)
                remove = button;
        }
        QVERIFY(remove);
        remove->click();
        QTRY_COMPARE_WITH_TIMEOUT(beta.model->replacedVersions(), 0, TestWaitGuardMs);
        QCOMPARE(filesBelow(beta.shared("Sorvika") + SyncProject::ReplacedFolderName),
                 QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(page.replacedText().contains("kept aside: 0"), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/d.edf"),
                 QByteArray("second version, longer"));
    }

    // The question counts the versions kept aside when it is shown, and those are what
    // go: a version kept aside while it is open stays, and is counted on the page after.
    void emptyingRemovesWhatTheQuestionCounted_data()
    {
        QTest::addColumn<QString>("language");
        // How the question says it counts one version.
        QTest::addColumn<QString>("counted");
        QTest::newRow("English") << QString() << "Remove the 1 versions";
        QTest::newRow("Russian") << "sync_ru-RU.qm" << QString::fromUtf8("компьютере (1)?");
    }

    void emptyingRemovesWhatTheQuestionCounted()
    {
        QFETCH(QString, language);
        QFETCH(QString, counted);
        QTranslator translator;
        if (!language.isEmpty()) {
            QVERIFY(translator.load(QCoreApplication::applicationDirPath()
                                    + "/../../resources/translations/" + language));
            QCoreApplication::installTranslator(&translator);
        }
        const auto uninstall = qScopeGuard([&translator]() {
            QCoreApplication::removeTranslator(&translator);
        });
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        alpha.write("Sorvika", "r/e.edf", "first version");
        alpha.model->requestRebuild();
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        alpha.write("Sorvika", "r/e.edf", "second version");
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
        QCOMPARE(beta.model->replacedVersions(), 1);

        PageNetworkSync page(beta.model.get());
        page.refreshThisComputer();
        page.emptyReplacedControl()->click();
        QMessageBox* box = page.emptyQuestionBox();
        QVERIFY(box && box->isVisible());
        QVERIFY2(box->text().contains(counted), qPrintable(box->text()));

        // A larger version comes while the question is open.
        alpha.write("Sorvika", "r/e.edf", "third version, a good deal longer than the others");
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(beta.model->replacedVersions(), 2);
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::DestructiveRole)
                button->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(beta.model->replacedVersions(), 1, TestWaitGuardMs);
        const QString store = beta.shared("Sorvika") + SyncProject::ReplacedFolderName;
        const QStringList left = filesBelow(store);
        QCOMPARE(left.size(), 1);
        QCOMPARE(fileContent(store + "/" + left.first()), QByteArray("second version"));
        QTRY_VERIFY_WITH_TIMEOUT(page.replacedText().contains(": 1 ("), TestWaitGuardMs);
        QVERIFY(page.emptyReplacedControl()->isEnabled());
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
