/*
 * Checks the two steps between a path named by a peer and a folder on this disk.
 * safeRelativePath() judges the text alone and returns the normalized path, or an empty string as
 * refusal; makeRealFolders() creates the folders and refuses what text cannot show, such as a link
 * leading elsewhere.
 */
#include "support/TestMain.h"

#include "sync/SyncPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// The paths peers name for pulled files.
class TestSyncPaths : public QObject
{
    Q_OBJECT

private slots:
    // Backslashes count as separators, so r\dev.edf comes back as r/dev.edf and a parent step
    // written with them is refused like any other. Dots matter only as a whole segment: a..b and
    // .hidden.edf pass, while "..", "." and even ".. " with a blank do not.
    void keepsPathsInsideTheirFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "2024.01.01-10.00.00/dev.edf" << "2024.01.01-10.00.00/dev.edf";
        QTest::newRow("backslashes") << "r\\dev.edf" << "r/dev.edf";
        QTest::newRow("dots inside names") << "a..b/.hidden.edf" << "a..b/.hidden.edf";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        QTest::newRow("absolute backslash") << "\\\\server\\share\\x.edf" << "";
        QTest::newRow("drive letter") << "C:\\x.edf" << "";
        QTest::newRow("drive-relative") << "C:x.edf" << "";
        QTest::newRow("stream") << "x.edf:hidden" << "";
        QTest::newRow("parent") << "../x.edf" << "";
        QTest::newRow("parent inside") << "a/../../x.edf" << "";
        QTest::newRow("parent backslash") << "a\\..\\..\\x.edf" << "";
        QTest::newRow("parent with blank") << "a/.. /x.edf" << "";
        QTest::newRow("current") << "./x.edf" << "";
        QTest::newRow("empty segment") << "a//x.edf" << "";
        QTest::newRow("trailing slash") << "a/" << "";
        QTest::newRow("control character") << QString("a/x") + QChar(1) + ".edf" << "";
        QTest::newRow("line break") << "a/x\n.edf" << "";
        QTest::newRow("delete") << QString("a/x") + QChar(0x7f) + ".edf" << "";
    }
    void keepsPathsInsideTheirFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, safe);
        QCOMPARE(SyncPaths::safeRelativePath(path), safe);
    }

    void makesRealFoldersOnlyBelowRealFolders()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/Project/Shared/";
        QVERIFY(SyncPaths::makeRealFolders(root, "a/b"));
        QVERIFY(QFileInfo(root + "a/b").isDir());
        // An empty relative path asks for nothing below the root, and that counts as success.
        QVERIFY(SyncPaths::makeRealFolders(root, QString()));

        QDir().mkpath(dir.path() + "/elsewhere");
        QVERIFY(QFile::link(dir.path() + "/elsewhere", root + "a/link"));
        QVERIFY(!SyncPaths::makeRealFolders(root, "a/link/c"));
        // The refusal alone would not show whether c had already been made behind the link, so the
        // link's target is checked too.
        QVERIFY(!QFileInfo::exists(dir.path() + "/elsewhere/c"));
        // A dangling link is no way in either.
        QVERIFY(QFile::link(dir.path() + "/nowhere", root + "dangling"));
        QVERIFY(!SyncPaths::makeRealFolders(root, "dangling/c"));
        QVERIFY(!QFileInfo::exists(dir.path() + "/nowhere"));

        QFile file(root + "file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A plain file in the place of a folder also ends the way.
        QVERIFY(!SyncPaths::makeRealFolders(root, "file/c"));

        // The shared folder itself must be real.
        const QString linkedRoot = dir.path() + "/Other/Shared";
        QDir().mkpath(dir.path() + "/Other");
        QVERIFY(QFile::link(dir.path() + "/elsewhere", linkedRoot));
        // Here the link is the root and not a part of the relative path, so checking only the
        // segments below the root would miss it.
        QVERIFY(!SyncPaths::makeRealFolders(linkedRoot + "/", "a"));
    }
};

TARVEX_TEST_MAIN(TestSyncPaths)
#include "tst_syncpaths.moc"
