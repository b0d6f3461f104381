/*
 * Runs DesktopOpener against a shell script placed in a temporary folder, so no real desktop is
 * needed. PATH points to that folder for the whole run and is put back at the end. The script
 * leaves its first argument in a file named given, while failures reach the test through the
 * callback handed to the opener.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/platform/DesktopOpener.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

// The desktop's opener is judged by how it ends: a stand-in xdg-open on PATH ends as told.
class TestDesktopOpener : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray oldPath;

    // An xdg-open that notes what it was given and ends with the exit status.
    void placeOpener(int exitStatus)
    {
        QFile script(dir.filePath("bin/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // printf '%s' adds no newline, so the note holds the argument exactly.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + dir.filePath("given").toUtf8()
                     + "\"\nexit " + QByteArray::number(exitStatus) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("bin"));
        oldPath = qgetenv("PATH");
        // PATH is replaced, not extended: once the script is removed, an xdg-open installed on the
        // machine must not be found instead.
        qputenv("PATH", dir.filePath("bin").toUtf8());
    }

    void cleanupTestCase() { qputenv("PATH", oldPath); }

    void judgesTheOpenerByItsExitStatus_data()
    {
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<bool>("fails");
        QTest::newRow("opened") << 0 << false;
        QTest::newRow("no program for the file") << 3 << true;
        QTest::newRow("action failed") << 4 << true;
    }

    void judgesTheOpenerByItsExitStatus()
    {
        QFETCH(int, exitStatus);
        QFETCH(bool, fails);
        placeOpener(exitStatus);
        // A note left by the row before would otherwise pass for this one's.
        QFile::remove(dir.filePath("given"));
        QStringList failed;
        DesktopOpener opener([&failed](const QString& path) { failed << path; });
        // The space would show an argument split in two, as the script notes just $1.
        const QString file = dir.filePath("-export 1.csv");
        opener.open(QUrl::fromLocalFile(file));
        // Nothing waits for the opener; its end is heard later.
        QTRY_VERIFY_WITH_TIMEOUT(opener.findChildren<QProcess*>().isEmpty(), TestWaitGuardMs);
        QCOMPARE(failed, fails ? QStringList{file} : QStringList());
        QFile given(dir.filePath("given"));
        QVERIFY(given.open(QIODevice::ReadOnly));
        QCOMPARE(QUrl(QString::fromUtf8(given.readAll())), QUrl::fromLocalFile(file));
    }

    void missingOpenerFailsAtOnce()
    {
        QFile::remove(dir.filePath("bin/xdg-open"));
        QStringList failed;
        DesktopOpener opener([&failed](const QString& path) { failed << path; });
        // No event loop runs between these lines, so the failure has to be reported before open
        // returns.
        opener.open(QUrl::fromLocalFile("/tmp/a.csv"));
        QCOMPARE(failed, QStringList{"/tmp/a.csv"});
    }
};

TARVEX_TEST_MAIN(TestDesktopOpener)
#include "tst_desktopopener.moc"
