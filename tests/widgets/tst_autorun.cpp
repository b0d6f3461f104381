/*
 * Checks that a program can be entered into and removed from the desktop's start-up list, both
 * directly and through a separate helper program. An entry is a .desktop file in the user's
 * autostart folder, which the tests read and write themselves to compare with what AutorunHelper
 * reports. That folder, the helper's path and the helper's waiting time are shared by the whole
 * process, so cleanup resets them after each test. Temporary programs and a recording script stand
 * in for real ones.
 */
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "core/platform/AutorunPlatform.h"
#include "widgets/autorun/AutorunHelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The name "app" gives "<config folder>/autostart/app.desktop". It must stay the same path that
// AutorunHelper uses, or the checks for a missing file would pass for the wrong reason.
QString autostartFile(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + "/autostart/" + name + ".desktop";
}

// The body continues the [Desktop Entry] group, so a plain "Exec=" line lands in it, while a body
// starting with "[Other]" moves its Exec out of it. A failed write ends this function but not the
// test that called it.
void writeEntry(const QString& name, const QByteArray& body)
{
    QVERIFY(TestFiles::write(autostartFile(name), "[Desktop Entry]\nType=Application\n" + body));
}

// A program file to enter into the start-up list.
struct Program
{
    // QVERIFY returns from the constructor on failure, which leaves file empty; it is set once the
    // program exists on disk.
    explicit Program(const QString& name = "app")
    {
        QVERIFY(TestFiles::write(path(name), "#!/bin/sh\n"));
        file = path(name);
    }
    QString path(const QString& name) const { return dir.path() + "/Tools/" + name; }

    // The folder is deleted with the struct, so file is a valid path just as long as the Program
    // lives.
    QTemporaryDir dir;
    QString file;
};

// A stand-in helper program that records its arguments and changes nothing.
struct RecordingHelper
{
    // The script appends one line per start with its arguments joined by spaces, so the log shows
    // both how often and how it was called.
    RecordingHelper()
    {
        QVERIFY(TestFiles::write(program, "#!/bin/sh\necho \"$@\" >> \"" + log.toUtf8()
                                              + "\"\n"));
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        AutorunHelper::setHelperProgram(program);
    }
    // The helper path is static, so it has to be reset before the folder with the script
    // disappears.
    ~RecordingHelper() { AutorunHelper::setHelperProgram(QString()); }
    QByteArray calls() const { return TestFiles::read(log); }

    // Must stay the first member: program and log are initialised from it, in the order of
    // declaration.
    QTemporaryDir dir;
    QString program = dir.filePath("helper.sh");
    QString log = dir.filePath("calls.log");
};

} // namespace

class TestAutorun : public QObject
{
    Q_OBJECT
    // The program's own deadline for its helper; a call that does not wait for the helper
    // returns well before it, however loaded the machine.
    static constexpr int DeadlineMs = 30000;

private slots:
    void cleanup()
    {
        // The "x" is there merely to obtain the folder. The whole autostart folder is removed, so
        // the config location has to be one that belongs to the tests.
        QDir(QFileInfo(autostartFile("x")).path()).removeRecursively();
        AutorunHelper::setHelperProgram(QString());
        AutorunHelper::setHelperWait(DeadlineMs, 100);
    }

    void describesAnExistingProgram()
    {
        Program program;
        AutorunHelper helper(program.file);
        QCOMPARE(helper.valueName(), QString("app"));
        QCOMPARE(helper.programPath(), QDir::toNativeSeparators(program.file));
        QCOMPARE(helper.registryValue(), "\"" + program.file + "\"");
        QVERIFY(helper.isPathValid());
        // Two different questions are asked here: the program file exists, so its path is valid,
        // but there is no entry yet, so the entry is not.
        QVERIFY(!helper.isValid());
        QVERIFY(!helper.settingsValue().isValid());

        // A path to nothing keeps its text unchanged, yields no command, and is refused without
        // leaving a file behind.
        AutorunHelper missing("relative/ghost.exe");
        QCOMPARE(missing.valueName(), QString("ghost.exe"));
        QCOMPARE(missing.programPath(), QString("relative/ghost.exe"));
        QCOMPARE(missing.registryValue(), QString());
        QVERIFY(!missing.isPathValid());
        QVERIFY(!missing.setInAutorun(true));
        QVERIFY(!QFileInfo::exists(autostartFile("ghost.exe")));
    }

    void entersAndRemovesTheProgram()
    {
        Program program;
        // Removing a program that was never entered counts as success, because the requested state
        // already holds.
        QVERIFY(AutorunHelper::setAppInAutorun(program.file, false));
        QVERIFY(AutorunHelper::setAppInAutorun(program.file, true));
        QVERIFY(AutorunHelper::isAppInAutorun(program.file));
        const QByteArray entry = TestFiles::read(autostartFile("app"));
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        // The leading line break makes sure that the key stands at the start of a line.
        QVERIFY(entry.contains("\nExec=\"" + program.file.toUtf8() + "\"\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        QCOMPARE(AutorunHelper(program.file).settingsValue().toString(),
                 "\"" + program.file + "\"");
        QVERIFY(AutorunHelper::setAppInAutorun(program.file, false));
        QVERIFY(!QFileInfo::exists(autostartFile("app")));
        QVERIFY(!AutorunHelper::isAppInAutorun(program.file));
    }

    void quotesPathsThatWouldChangeTheCommand()
    {
        // The name collects characters that need escaping. For "$", the command quoting gives "\$"
        // and the desktop file doubles the backslash to "\\$"; a single backslash grows to two and
        // then to four. The percent sign is doubled instead. The literal below doubles each
        // backslash once more for C++.
        Program program("odd $HOME `x` \"q\" 100% \\ name");
        QVERIFY(AutorunHelper::setAppInAutorun(program.file, true));
        QVERIFY(AutorunHelper::isAppInAutorun(program.file));
        const QByteArray entry = TestFiles::read(autostartFile(QFileInfo(program.file).fileName()));
        // Exec quoting inside the desktop file's own escapes.
        QVERIFY(entry.contains("odd \\\\$HOME \\\\`x\\\\` \\\\\"q\\\\\" 100%% \\\\\\\\ name\"\n"));
        // commandFor applies the command quoting alone, so one backslash stands before "$" here,
        // not two.
        QCOMPARE(AutorunPlatform::commandFor("/a b/$c"), QString("\"/a b/\\$c\""));
    }

    void aDifferentEntryIsValidButNotThisProgram_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("other path") << QByteArray("Exec=\"/elsewhere/app\"\n") << true;
        // The path is right but the quotes are missing. The entry is valid, yet it does not count
        // as this program's, since its text differs from the quoted command.
        QTest::newRow("without quotes") << QByteArray("Exec=@PATH@\n") << true;
        // Hidden=true makes the entry invalid although its Exec line matches exactly.
        QTest::newRow("hidden") << QByteArray("Exec=\"@PATH@\"\nHidden=true\n") << false;
        QTest::newRow("other group") << QByteArray("[Other]\nExec=\"@PATH@\"\n") << false;
    }

    void aDifferentEntryIsValidButNotThisProgram()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        Program program;
        // replace changes the fetched copy in place; a row without @PATH@ is written as it is.
        writeEntry("app", body.replace("@PATH@", program.file.toUtf8()));
        AutorunHelper helper(program.file);
        QCOMPARE(helper.isValid(), valid);
        QVERIFY(!helper.isInAutoRun());
    }

    void helperProgramBringsTheRequestedState()
    {
        Program program;
        AutorunHelper::setHelperProgram(TARVEX_AUTORUN_HELPER);
        QVERIFY(AutorunHelper::setAppInAutorunUsingExe(program.file, true, false));
        QVERIFY(AutorunHelper::isAppInAutorun(program.file));
        QVERIFY(AutorunHelper::setAppInAutorunUsingExe(program.file, false, false));
        QVERIFY(!QFileInfo::exists(autostartFile("app")));
    }

    void helperIsStartedOnceWhenTheStateIsAlreadyThere()
    {
        Program program;
        QVERIFY(AutorunHelper::setAppInAutorun(program.file, true));
        RecordingHelper helper;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(AutorunHelper::setAppInAutorunUsingExe(program.file, true, false));
        // The recording script changes nothing, so success must come from the state that was there
        // before. Half of the deadline, 15 seconds, separates an early return from a full wait.
        QVERIFY(clock.elapsed() < DeadlineMs / 2);
        // The script may still be running when the call returns, hence the retry. Comparing the
        // whole log also proves that it was started once.
        QTRY_COMPARE(helper.calls(), "-f " + program.file.toUtf8() + " -y\n");

        // With true as the last argument the helper gets "-b" and the path. The log already holds
        // the earlier line, so only its end is compared.
        QVERIFY(AutorunHelper::setAppInAutorunUsingExe(program.file, true, true));
        QTRY_VERIFY(helper.calls().endsWith("-b " + program.file.toUtf8() + "\n"));
    }

    void aHelperThatDoesNothingFailsAtTheDeadline()
    {
        Program program;
        RecordingHelper helper;
        // The short wait keeps this test quick; the call must use up the 300 ms before it reports
        // failure.
        AutorunHelper::setHelperWait(300, 20);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!AutorunHelper::setAppInAutorunUsingExe(program.file, true, false));
        QVERIFY(clock.elapsed() >= 300);
        QTRY_COMPARE(helper.calls(), "-f " + program.file.toUtf8() + " -y\n");
    }

    void aHelperThatCannotStartFailsAtOnce()
    {
        Program program;
        AutorunHelper::setHelperProgram(program.dir.filePath("missing-helper"));
        // Has to be set before the call that warns. The test also fails if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot start the autorun helper"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!AutorunHelper::setAppInAutorunUsingExe(program.file, true, false));
        QVERIFY(clock.elapsed() < DeadlineMs / 2);
        QCOMPARE(AutorunHelper::helperProgram(), program.dir.filePath("missing-helper"));
        // An empty path brings back the default, a program next to the running application.
        AutorunHelper::setHelperProgram(QString());
        QCOMPARE(AutorunHelper::helperProgram(),
                 QCoreApplication::applicationDirPath() + "/KolventaAutorun");
    }
};

TARVEX_TEST_MAIN(TestAutorun)
#include "tst_autorun.moc"
