#include "support/TestMain.h"

#include "support/ChildProgram.h"
#include "support/HttpFetch.h"
#include "support/SyncFixture.h"
#include "support/SyncPrograms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {
// Whether the program offers a file at that path in the project, as its peer sees it;
// none while it answers with no list (its peer not yet found, its first index not built).
std::optional<bool> offers(const ChildProgram& program, const QString& path)
{
    const HttpFetch fetch = HttpFetch::Get(program.httpPort, "sync?action=files&project=Sorvika");
    const QJsonValue files = QJsonDocument::fromJson(fetch.body).object().value("files");
    if (!files.isArray())
        return std::nullopt;
    const QJsonArray list = files.toArray();
    return std::any_of(list.cbegin(), list.cend(), [&path](const QJsonValue& file) {
        return file.toObject().value("p").toString() == path;
    });
}
}

// Two copies of the program on loopback: a record deleted at its source and recorded again
// at its path replaces its copy, whatever the source did meanwhile; two installations from
// one copied settings folder part ways, and each takes the other's records.
class TestReplicationLineage : public QObject
{
    Q_OBJECT

private slots:
    void aRecordDeletedAndRecordedAgainReplacesItsCopy()
    {
        ProgramPair pair;
        ChildProgram& alpha = pair.alpha;
        ChildProgram& beta = pair.beta;
        const QString path = Record + "mouse 12.edf";
        const QString source = alpha.homePath() + "/" + Records + path;
        writeOld(source, "the failed try");
        QProcess alphaProgram;
        QProcess betaProgram;
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QVERIFY(beta.start(betaProgram, TARVEX_EXECUTABLE));
        const QString copy = beta.homePath() + "/" + Records + "Shared/" + path;
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(copy), QByteArray("the failed try"),
                                  TestWaitGuardMs);

        // Deleted, and seen gone by its source's index.
        QVERIFY(QFile::remove(source));
        QVERIFY(waitFor([&]() { return offers(alpha, path) == false; }, TestWaitGuardMs));
        // Recorded again under the same name while the source was not running.
        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        writeOld(source, "the recording that counts");
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(copy), QByteArray("the recording that counts"),
                                  TestWaitGuardMs);
        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        QVERIFY(ChildProgram::stop(betaProgram, SIGTERM));
        // Nothing of the copy was taken for a change made on the copy's computer.
        QCOMPARE(filesNamedLike(beta.homePath() + "/" + Records, "changed on"), QStringList());
    }

    // Only the one whose name sorts first pulls, from the other: it asks, hears its own id,
    // takes a new one; then it takes the other's record.
    void installationsFromOneSettingsFolderPartWays()
    {
        ProgramPair pair(true, false, "cloned-installation", "cloned-installation");
        ChildProgram& alpha = pair.alpha;
        ChildProgram& beta = pair.beta;
        writeOld(beta.homePath() + "/" + Records + Record + "beta.edf", "beta's record");
        writeOld(alpha.homePath() + "/" + Records + Record + "alpha.edf", "alpha's record");
        QProcess alphaProgram;
        QProcess betaProgram;
        QVERIFY(alpha.start(alphaProgram, TARVEX_EXECUTABLE));
        QVERIFY(beta.start(betaProgram, TARVEX_EXECUTABLE));
        QTRY_COMPARE_WITH_TIMEOUT(
            fileContent(alpha.homePath() + "/" + Records + "Shared/" + Record + "beta.edf"),
            QByteArray("beta's record"), TestWaitGuardMs);
        QVERIFY(ChildProgram::stop(alphaProgram, SIGTERM));
        QVERIFY(ChildProgram::stop(betaProgram, SIGTERM));
        const QString alphaId = syncSetting(alpha, "InstallationId");
        QVERIFY(!alphaId.isEmpty());
        QVERIFY(alphaId != "cloned-installation");
        QCOMPARE(syncSetting(alpha, "FormerInstallationIds"), QString("cloned-installation"));
        QCOMPARE(syncSetting(beta, "InstallationId"), QString("cloned-installation"));
        // Beta pulls nothing.
        QVERIFY(!QFileInfo::exists(beta.homePath() + "/" + Records + "Shared"));
    }
};

TARVEX_TEST_MAIN(TestReplicationLineage)
#include "tst_replicationlineage.moc"
