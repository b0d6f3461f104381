#include "support/TestMain.h"

#include "support/HrvExperiment.h"
#include "support/SyncFixture.h"

#include "hrv/experiment/Experiment.h"

#include <memory>

// The ECG page writes the experiment file of a record as soon as it is edited, on the
// computer the record was recorded on or on one that holds a copy of it.
class TestSyncExperiment : public QObject
{
    Q_OBJECT

private slots:
    void aCommentSavedOnTheReplicaStaysWhileTheSourceSyncs()
    {
        const auto shortPasses = [](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 50;
            options.reindexAfterMs = 600000;
        };
        SyncSide alpha("alpha", shortPasses);
        SyncSide beta("beta", shortPasses);
        const QString source = alpha.folder("Sorvika") + "2024.05.06-10.11.12/belt-01.edf";
        QDir().mkpath(QFileInfo(source).absolutePath());
        QVERIFY(HrvExperiment::writeSilentRecord(source));
        {
            Experiment recorded(source, true);
            recorded.reload();
            recorded.setPatientName("S01");
        }
        QVERIFY(QFileInfo::exists(source + ".settings"));
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        const QString copy = beta.shared("Sorvika") + "2024.05.06-10.11.12/belt-01.edf";
        QCOMPARE(fileContent(copy + ".settings"), fileContent(source + ".settings"));

        // Opened on the replica, as the ECG page opens it, and commented.
        auto analysed = std::make_unique<Experiment>(copy, true);
        analysed->reload();
        QCOMPARE(analysed->getPatientName(), QString("S01"));
        analysed->setPatientComment("R peaks checked by hand");
        beta.model->requestRebuild();
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));

        // Opened again beside the page that still shows it.
        Experiment reopened(copy, false);
        reopened.reload();
        QCOMPARE(reopened.getPatientComment(), QString("R peaks checked by hand"));
        QCOMPARE(reopened.getPatientName(), QString("S01"));
    }
};

TARVEX_TEST_MAIN(TestSyncExperiment)
#include "tst_syncexperiment.moc"
