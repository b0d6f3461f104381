#include "support/TestMain.h"

#include "support/ChildProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

// The built program stopped from outside while a box waits for the user.
class TestTermination : public QObject
{
    Q_OBJECT

    ChildProgram child;

private slots:
    void initTestCase() { QVERIFY(child.isValid()); }

    // A damaged settings file is kept aside and a box says so; a stop request still
    // saves the settings and ends the program.
    void aStopRequestEndsTheProgramWithABoxOpen_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void aStopRequestEndsTheProgramWithABoxOpen()
    {
        QFETCH(int, signalNumber);
        const QString settings = child.dataFolder() + "Settings.xml";
        QVERIFY(QDir().mkpath(child.dataFolder()));
        for (const QString& old : QDir(child.dataFolder()).entryList({"Settings*"}))
            QVERIFY(QFile::remove(child.dataFolder() + old));
        QFile damaged(settings);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("<Settings><Tabs>");
        damaged.close();

        QProcess program;
        QVERIFY(child.launch(program, TARVEX_EXECUTABLE, QProcess::MergedChannels));
        QByteArray output;
        bool sent = false;
        while (!output.contains("Stop requested") && program.waitForReadyRead(TestWaitGuardMs)) {
            output += program.readAll();
            // The box is open once it is logged; then the stop comes.
            if (!sent && output.contains("Message box: The settings file")) {
                ::kill(program.processId(), signalNumber);
                sent = true;
            }
        }
        QVERIFY2(sent, output.constData());
        QVERIFY2(program.waitForFinished(TestWaitGuardMs), output.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(output.contains("Stop requested: closing the box"), output.constData());
        QVERIFY(QFileInfo::exists(settings + ".bad"));
        QFile saved(settings);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("<Tabs>PageStart</Tabs>"));
    }
};

TARVEX_TEST_MAIN(TestTermination)
#include "tst_termination.moc"
