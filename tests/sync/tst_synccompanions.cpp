#include "support/TestMain.h"

#include "support/SyncFixture.h"

#include "files/edf/EDFWriter.h"
#include "files/edf/EdfAnnotationFile.h"

namespace {
const auto QuickPasses = [](NetworkSyncModel::Options& options) {
    options.resyncAfterMs = 50;
    options.reindexAfterMs = 600000;
};

// A recording of two seconds whose marks are far more than its records hold: those go
// into the annotation file the recording names. `take` tells the versions apart.
QString recordWithMarksAside(const QString& path, int take)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        EDFWriter writer(path, {QStringLiteral("belt")}, 50, {}, {});
        // A small room, so that the marks overflow it whatever room a recording gets.
        writer.setAnnotationRoom(1024);
        writer.writeData(QList<float>(50, float(take)));
        for (int i = 0; i < 400; ++i)
            writer.addAnnotation(QStringLiteral("take %1, mark %2").arg(take).arg(i), 500, -1);
        writer.writeData(QList<float>(50, float(take + 1)));
        writer.close(true);
    }
    return EdfAnnotationFile::PathFor(path);
}

QByteArray contentOf(const QString& path)
{
    return fileContent(path);
}

// The peer's record at a path, as this computer's pass listed it.
SyncEntryPtr listed(const SyncSide& side, const QString& peer, const QString& path)
{
    for (const SyncEntryPtr& entry : side.model->client(peer).structure.value("Sorvika")) {
        if (entry->path == path)
            return entry;
    }
    return nullptr;
}

QStringList namedLike(const QString& folder, const QString& part)
{
    return filesBelow(folder).filter(part);
}
}

// A recording and its companion files travel together: a recording's annotation file goes
// with it as its companion, not as a record of its own; a version of the recording kept
// beside another, or aside in the store, takes its companions along.
class TestSyncCompanions : public QObject
{
    Q_OBJECT

private slots:
    void aRecordingsAnnotationFileTravelsWithIt()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        const QString marks = recordWithMarksAside(alpha.folder("Sorvika") + "r/rec.edf", 1);
        QVERIFY2(!marks.isEmpty() && QFileInfo::exists(marks), qPrintable(marks));
        const QString aside = marks.mid(alpha.folder("Sorvika").size());
        // A file named like an annotation file that no recording beside it names is a
        // recording of its own.
        recordWithMarksAside(alpha.folder("Sorvika") + "solo/lone-annotations.edf", 2);
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));

        const SyncEntryPtr record = listed(beta, "alpha", "r/rec.edf");
        QVERIFY(record);
        QCOMPARE(record->children.size(), 1);
        QCOMPARE(record->children.first()->path, aside);
        QVERIFY(!listed(beta, "alpha", aside));
        QVERIFY(listed(beta, "alpha", "solo/lone-annotations.edf"));
        for (const QString& path : {QString("r/rec.edf"), aside,
                                    QString("solo/lone-annotations.edf")})
            QCOMPARE(contentOf(beta.shared("Sorvika") + path),
                     contentOf(alpha.folder("Sorvika") + path));
        // On the computer that pulled, too, the file is the recording's companion. The pass
        // ends by asking this computer's index for what it landed, and that rebuild runs on
        // the worker: on a loaded machine it may end after the pass.
        QTRY_COMPARE_WITH_TIMEOUT(beta.model->localFiles().value("Sorvika").size(), 2,
                                  TestWaitGuardMs);
    }

    // The recording changed on this computer and at its source: the source's takes its
    // place with its marks, this computer's is kept beside with its own marks, and a third
    // computer that pulls from this one holds both alike.
    void aRecordingKeptBesideKeepsItsMarks()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        SyncSide gamma("gamma", QuickPasses);
        recordWithMarksAside(alpha.folder("Sorvika") + "r/rec.edf", 1);
        QVERIFY(chainUp(alpha, beta, gamma));

        // Recorded again over the copy on beta, and at the source.
        const QString shared = beta.shared("Sorvika");
        recordWithMarksAside(shared + "r/rec.edf", 20);
        const QByteArray betas = contentOf(shared + "r/rec.edf");
        const QByteArray betasMarks = contentOf(shared + "r/rec-annotations.edf");
        beta.model->requestRebuild();
        QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
        recordWithMarksAside(alpha.folder("Sorvika") + "r/rec.edf", 300);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));

        const QByteArray alphas = contentOf(alpha.folder("Sorvika") + "r/rec.edf");
        const QByteArray alphasMarks = contentOf(alpha.folder("Sorvika") + "r/rec-annotations.edf");
        QCOMPARE(contentOf(shared + "r/rec.edf"), alphas);
        QCOMPARE(contentOf(shared + "r/rec-annotations.edf"), alphasMarks);
        const QStringList kept = namedLike(shared, "(changed on beta ");
        QCOMPARE(kept.size(), 2);
        const QString keptRecord = kept.filter(QRegularExpression("\\)\\.edf$")).value(0);
        QVERIFY2(!keptRecord.isEmpty(), qPrintable(kept.join(", ")));
        QCOMPARE(contentOf(shared + keptRecord), betas);
        QCOMPARE(EdfAnnotationFile::PathFor(shared + keptRecord),
                 shared + keptRecord.chopped(4) + "-annotations.edf");
        QCOMPARE(contentOf(EdfAnnotationFile::PathFor(shared + keptRecord)), betasMarks);

        // The third computer holds the same: both versions, each with its marks.
        QVERIFY(pulledSinceNow(gamma, "beta", beta));
        QVERIFY(pulledSinceNow(gamma, "beta", beta));
        const QString third = gamma.shared("Sorvika") + "Shared/";
        QCOMPARE(contentOf(third + "r/rec.edf"), alphas);
        QCOMPARE(contentOf(third + "r/rec-annotations.edf"), alphasMarks);
        QCOMPARE(contentOf(third + keptRecord), betas);
        QCOMPARE(contentOf(EdfAnnotationFile::PathFor(third + keptRecord)), betasMarks);
    }

    // A recording replaced by its source's new version goes aside in the store with the
    // marks it had, as one version: one folder of the store holds both.
    void aReplacedRecordingGoesAsideWithItsMarks()
    {
        SyncSide alpha("alpha", QuickPasses);
        SyncSide beta("beta", QuickPasses);
        recordWithMarksAside(alpha.folder("Sorvika") + "r/rec.edf", 1);
        alpha.write("Sorvika", "r/rec.edf.settings", "<Experiment/>");
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        const QString shared = beta.shared("Sorvika");
        const QByteArray first = contentOf(shared + "r/rec.edf");
        const QByteArray firstMarks = contentOf(shared + "r/rec-annotations.edf");

        recordWithMarksAside(alpha.folder("Sorvika") + "r/rec.edf", 50);
        QVERIFY(pulledSinceNow(beta, "alpha", alpha));
        QCOMPARE(contentOf(shared + "r/rec.edf"), contentOf(alpha.folder("Sorvika") + "r/rec.edf"));
        QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
        QCOMPARE(beta.model->replacedVersions(), 1);
        // The experiment file, the same in both versions, stays where it is.
        const QString store = shared + SyncProject::ReplacedFolderName + "/";
        const QStringList kept = filesBelow(store);
        QCOMPARE(kept.size(), 2);
        const QString folder = kept.first().section('/', 0, 0) + "/";
        QCOMPARE(contentOf(store + folder + "r/rec.edf"), first);
        QCOMPARE(contentOf(store + folder + "r/rec-annotations.edf"), firstMarks);
        QCOMPARE(contentOf(shared + "r/rec.edf.settings"), QByteArray("<Experiment/>"));
    }
};

TARVEX_TEST_MAIN(TestSyncCompanions)
#include "tst_synccompanions.moc"
