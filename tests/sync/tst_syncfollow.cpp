/*
 * Sets up two computers as SyncSide objects in one process, lets one pull from the other over a
 * local port, and compares the files that end up in the puller's shared folder. The order is
 * fixed: serve() gives the port, trust() admits the puller, and pullFrom() starts the pulling.
 * Checks that something did not happen first wait with rebuildAfter and passAfter, which take and
 * return times, so that each wait begins where the one before it ended. The last test replaces the
 * source with a stub peer, so that it can offer lists naming any path and origin.
 */
#include "support/TestMain.h"

#include "support/HttpFetch.h"
#include "support/SyncFixture.h"

#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {
// The paths a side offers; asked again while its index is being built.
QStringList offeredPaths(int port, const QString& project)
{
    // Declared outside the lambda so that the last reply is still there after the wait, whether it
    // ended with a list or ran out of time.
    QJsonObject answer;
    waitFor([&]() {
        const HttpFetch fetch = HttpFetch::Get(port, "sync?action=files&project=" + project);
        answer = QJsonDocument::fromJson(fetch.body).object();
        // A body that is not a JSON object parses to an empty object, which has no "files", so an
        // early or failed reply only leads to another try.
        return answer.value("files").isArray();
    });
    QStringList paths;
    const QJsonArray files = answer.value("files").toArray();
    for (const QJsonValue& file : files)
        paths << file.toObject().value("p").toString();
    // Never ready: told apart from an empty list.
    return answer.value("files").isArray() ? paths : QStringList{"<no list>"};
}
}

// A replica follows its source: a record arrives once it is written, a newer
// version from its source replaces the copy, and no copy ever goes back to the
// computer it came from, nor is replaced by any other computer.
class TestSyncFollow : public QObject
{
    Q_OBJECT

private slots:
    void aRecordArrivesOnlyOnceWritten_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("edfHeader");
        QTest::addColumn<bool>("heldOpen");
        // How long a change keeps a file back; 0: not at all.
        QTest::addColumn<qint64>("quietMs");
        // Written by the program's EDF writer rather than by hand.
        QTest::addColumn<bool>("edfWriter");
        // In both rows with a header and an open file the writer may be noticed by either sign;
        // the rows below leave one sign at a time.
        QTest::newRow("by the recording pages' writer")
            << "Sorvika" << "2024.05.06-10.11.12/belt.edf" << true << true << qint64(0) << true;
        QTest::newRow("as a recorder writes it")
            << "Sorvika" << "2024.05.06-10.11.12/belt.edf" << true << true << qint64(0) << false;
        // The file is closed after each write, so only the record count of -1 in its header can
        // keep it back.
        QTest::newRow("counting -1 records, closed between writes")
            << "Sorvika" << "r/belt.edf" << true << false << qint64(0) << false;
        // A JSON file has no record count, and a quiet time of 0 holds nothing back, so the open
        // file is the only sign left.
        QTest::newRow("held open, with no header to tell")
            << "Rotarod" << "run/experiment.json" << false << true << qint64(0) << false;
        // Neither header nor open file: only the quiet time of 3600000 ms, one hour, holds it
        // back, far longer than the four rounds of writing take.
        QTest::newRow("changed a moment ago")
            << "Rotarod" << "run/experiment.json" << false << false << qint64(3600000) << false;
    }

    void aRecordArrivesOnlyOnceWritten()
    {
        QFETCH(QString, project);
        QFETCH(QString, path);
        QFETCH(bool, edfHeader);
        QFETCH(bool, heldOpen);
        QFETCH(qint64, quietMs);
        QFETCH(bool, edfWriter);
        // The source rebuilds its index every 50 ms because this test never asks for a rebuild
        // itself.
        SyncSide alpha("alpha", [quietMs](NetworkSyncModel::Options& options) {
            options.quietMs = quietMs;
            options.reindexAfterMs = 50;
        });
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 50;
        });
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);

        const QString source = alpha.folder(project) + path;
        // Just one of the two writers is created. Every later branch tests "written", so the other
        // pointer is used only where it is known to be set.
        std::unique_ptr<GrowingRecord> byHand;
        std::unique_ptr<WrittenRecord> written;
        if (edfWriter)
            written = std::make_unique<WrittenRecord>(source);
        else
            byHand = std::make_unique<GrowingRecord>(source, edfHeader, heldOpen);
        const QString copy = beta.shared(project) + path;
        // Four rounds, so that the file is looked at in several states of growth and not only just
        // after it was created.
        for (int i = 0; i < 4; ++i) {
            if (written)
                written->append();
            else
                byHand->append();
            // The second rebuild after the write began after it, and the second pass
            // of the replica after that rebuild asked for the lists after it.
            const qint64 indexed = rebuildAfter(alpha, rebuildAfter(alpha, nowMs()));
            // A wait that gave up must fail here. Otherwise the missing copy below would prove
            // nothing, as the replica might not have asked yet.
            QVERIFY(indexed > 0);
            const qint64 pulled = passAfter(beta, "alpha", passAfter(beta, "alpha", indexed));
            QVERIFY(pulled > 0);
            QVERIFY2(!QFileInfo::exists(copy), "a record still being written was pulled");
        }
        if (written)
            QVERIFY(written->stop());
        else
            byHand->stop();
        if (quietMs > 0) {
            // Left alone for longer than a change keeps it back.
            QFile file(source);
            // Qt sets a file's time only through an open file, and ReadWrite opens it without
            // emptying it.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // With a quiet time of 3600000 ms the change is dated 7200000 ms back, two hours, so
            // the file counts as quiet without the test having to wait.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addMSecs(-2 * quietMs),
                                     QFileDevice::FileModificationTime));
        }
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(copy), fileContent(source), TestWaitGuardMs);
    }

    void aNewerVersionFromItsSourceReplacesTheCopy_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("log");
        // Three full chunks and 5 bytes more, so that a transfer takes several chunks and ends in
        // a partial one.
        const QByteArray first(3 * NetworkSyncModel::ChunkSize + 5, 'a');
        QTest::newRow("the record finished")
            << first + QByteArray(NetworkSyncModel::ChunkSize, 'b') << QByteArray("log one");
        // Shorter than the copy it replaces: bytes left over from the old version would show in
        // the comparison.
        QTest::newRow("the record corrected, shorter")
            << QByteArray("corrected") << QByteArray("log one");
        // The record stays byte for byte the same, so the change can be seen only in its
        // companion.
        QTest::newRow("only its log changed") << first << QByteArray("log two, longer");
    }

    void aNewerVersionFromItsSourceReplacesTheCopy()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, log);
        // Ten minutes between the source's own rebuilds: within the test its index changes when
        // the test asks for it.
        SyncSide alpha("alpha", [](NetworkSyncModel::Options& options) {
            options.reindexAfterMs = 600000;
        });
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 50;
        });
        // Must equal "first" in the data function, or the row where only the log changes would
        // change the record too.
        alpha.write("Sorvika", "r/dev.edf", QByteArray(3 * NetworkSyncModel::ChunkSize + 5, 'a'));
        alpha.write("Sorvika", "r/dev.log", "log one");
        alpha.model->requestRebuild();
        const int port = alpha.serve();
        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        const QString shared = beta.shared("Sorvika");
        // Waits for the log as well, so that the change below starts from a complete copy of both
        // files.
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha") && QFileInfo::exists(shared + "r/dev.log"),
                                 TestWaitGuardMs);

        alpha.write("Sorvika", "r/dev.edf", record);
        alpha.write("Sorvika", "r/dev.log", log);
        // The time returned by the request is the starting point of the wait, so a rebuild from
        // before the two writes is not taken for the new one.
        const qint64 changed = rebuildAfter(alpha, requestRebuild(alpha));
        QVERIFY(changed > 0);
        // Within two passes of the replica.
        QVERIFY(passAfter(beta, "alpha", passAfter(beta, "alpha", changed)) > 0);
        QCOMPARE(fileContent(shared + "r/dev.edf"), record);
        QCOMPARE(fileContent(shared + "r/dev.log"), log);
        // Nothing left beside them; what they replaced is kept aside for a while.
        QCOMPARE(contentsBelow(shared).keys(), (QStringList{"r/dev.edf", "r/dev.log"}));
        for (const QString& file : filesBelow(shared))
            QVERIFY2(!file.contains(".part"), qPrintable(file));
    }

    void aFileNeverComesBackToItsSource_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted at the source") << true;
        QTest::newRow("changed at the source") << false;
    }

    // Both computers pull from each other.
    void aFileNeverComesBackToItsSource()
    {
        QFETCH(bool, deleted);
        // Shared by both sides: passes follow each other quickly, while an index is not rebuilt on
        // schedule within the test. The test asks only alpha for rebuilds, so beta has to index
        // its pulled copy unasked.
        const auto adjust = [](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 50;
            options.reindexAfterMs = 600000;
        };
        SyncSide alpha("alpha", adjust);
        SyncSide beta("beta", adjust);
        alpha.write("Sorvika", "r/dev.edf", "first version");
        alpha.write("Sorvika", "r/dev.log", "log");
        alpha.model->requestRebuild();
        // Both ports must be known before either side starts to pull, since each needs the
        // other's.
        const int alphaPort = alpha.serve();
        const int betaPort = beta.serve();
        alpha.pullFrom("beta", betaPort);
        beta.pullFrom("alpha", alphaPort);
        // The replica offers its copy in turn.
        QTRY_VERIFY_WITH_TIMEOUT(beta.model->projectEntries("Sorvika").size() == 1,
                                 TestWaitGuardMs);
        // The copy is offered under the path where it lies in beta's project, so "r/dev.edf"
        // becomes "Shared/r/dev.edf". The log is its companion and adds no entry of its own.
        QCOMPARE(beta.model->projectEntries("Sorvika").first()->path, QString("Shared/r/dev.edf"));

        // Either way beta now holds content that alpha lacks, which is when alpha could be tempted
        // to fetch it.
        if (deleted) {
            QVERIFY(QFile::remove(alpha.folder("Sorvika") + "r/dev.edf"));
            QVERIFY(QFile::remove(alpha.folder("Sorvika") + "r/dev.log"));
        } else {
            alpha.write("Sorvika", "r/dev.edf", "second version");
        }
        const qint64 changed = rebuildAfter(alpha, requestRebuild(alpha));
        QVERIFY(changed > 0);
        // Here alpha is the one that pulls: two of its passes over beta's list must end after the
        // change before the empty folder below means anything.
        QVERIFY(passAfter(alpha, "beta", passAfter(alpha, "beta", changed)) > 0);
        QCOMPARE(filesBelow(alpha.shared("Sorvika")), QStringList());
        // Only a changed file has to reach beta; what becomes of its copy after a deletion is not
        // checked here.
        if (!deleted)
            QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/dev.edf"),
                                      QByteArray("second version"), TestWaitGuardMs);
        // A peer that reads no origins is not offered its own files either: the test
        // asks from alpha's address.
        QCOMPARE(offeredPaths(betaPort, "Sorvika"), QStringList());
    }

    void noOtherComputerReplacesOrReturnsACopy_data()
    {
        QTest::addColumn<QString>("path");
        // The origin the other computer names; empty: none.
        QTest::addColumn<QString>("origin");
        // The line the page shows for it; empty: none.
        QTest::addColumn<QString>("shown");
        QTest::newRow("its own file under that name")
            << "r/dev.edf" << "" << "Sorvika/r/dev.edf: another file is in its place here";
        QTest::newRow("a new version it says came from the source")
            << "r/dev.edf" << "alpha" << "Sorvika/r/dev.edf: another file is in its place here";
        // The named origin is the computer that asks, so its own file is passed over without a
        // line on the page.
        QTest::newRow("a copy of this computer's own file") << "Shared/r/mine.edf" << "beta" << "";
        // The path says it is a copy, but no origin says whose, so it is reported and not pulled.
        QTest::newRow("a copy whose origin it does not say")
            << "Shared/r/other.edf" << ""
            << "Sorvika/Shared/r/other.edf: where it came from is not known";
    }

    void noOtherComputerReplacesOrReturnsACopy()
    {
        QFETCH(QString, path);
        QFETCH(QString, origin);
        QFETCH(QString, shown);
        // Declared before beta and so destroyed after it: beta can still reach the stub's port
        // while it shuts down.
        SyncStubPeer stub;
        SyncSide beta("beta");
        // First the source: its record lands in Shared.
        stub.sorvika = {stub.entry("p", "r/dev.edf", "the source's record")};
        beta.pullFrom("alpha", stub.http.port());
        const QString shared = beta.shared("Sorvika");
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), TestWaitGuardMs);
        QCOMPARE(fileContent(shared + "r/dev.edf"), QByteArray("the source's record"));

        // Then another enabled computer, in the same place, offers its version.
        beta.settings()->setClientEnabled("alpha", false);
        QJsonObject other = stub.entry("p", path, "another version");
        // Without an origin the key "o" is left out altogether, not sent as an empty string.
        if (!origin.isEmpty())
            other.insert("o", origin);
        // The same stub answers for both names. Had alpha stayed enabled, this list would also be
        // read as the source's own new version.
        stub.sorvika = {other};
        beta.trust("mallory");
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "mallory"), TestWaitGuardMs);
        QCOMPARE(filesBelow(shared), QStringList{"r/dev.edf"});
        QCOMPARE(fileContent(shared + "r/dev.edf"), QByteArray("the source's record"));
        // The refusal is made from the list alone: the content is never asked for, rather than
        // fetched and thrown away.
        QCOMPARE(stub.fileRequests(SyncStubPeer::md5("another version")), 0);

        // The page is created after the sync has ended, so it is told of the client's state by
        // hand to fill its entry.
        PageNetworkSync page(beta.model.get());
        page.onClientStateChanged("mallory");
        SyncFilesVerboseWidget* entry = page.clientWidget("mallory");
        QVERIFY(entry);
        if (shown.isEmpty()) {
            QCOMPARE(entry->problemsText(), QString());
            QVERIFY(!entry->problemsShown());
        } else {
            // The first line of the text is skipped; after it there must be exactly one line, the
            // one for this file.
            QCOMPARE(entry->problemsText().split('\n').mid(1), QStringList{shown});
            QVERIFY(entry->problemsShown());
        }
    }
};

// The class with Q_OBJECT is declared in this source file, so the .moc file has to be included
// below for its meta-object code to be built.
TARVEX_TEST_MAIN(TestSyncFollow)
#include "tst_syncfollow.moc"
