/*
 * Runs the built program as a child process and checks it from outside: over HTTP, through its
 * data folder, by its output and by the settings file it leaves behind. The tests share one
 * ChildProgram and so one home, and they depend on their order: the settings saved by the earlier
 * programs are what the last test edits. A program is started and answering before it is asked
 * anything, and its settings are read only after a signal has ended it.
 */
#include "support/TestMain.h"

#include "support/ChildProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

// The built program as a child process with its own home and free ports,
// stopped from outside the way a terminal stops it.
class TestProcess : public QObject
{
    Q_OBJECT

    ChildProgram child;
    // Refreshed by start() alone; a program started with child.launch() leaves it unchanged.
    int httpPort = 0;

    // Ends with a slash, so file names are appended directly; homePath() needs one added.
    QString data() const { return child.dataFolder(); }
    QString homePath() const { return child.homePath(); }

    // A file that cannot be opened gives empty text, which fails the callers' checks.
    QByteArray settingsText() const
    {
        QFile file(data() + "Settings.xml");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program and waits until its command server answers.
    bool start(QProcess& program)
    {
        const bool started = child.start(program, TARVEX_EXECUTABLE);
        httpPort = child.httpPort;
        return started;
    }
    static bool stop(QProcess& program, int signalNumber)
    {
        return ChildProgram::stop(program, signalNumber);
    }

private slots:
    // Qt Test skips the other tests when this one fails, so none runs without a usable home.
    void initTestCase() { QVERIFY(child.isValid()); }

    void aTerminatedProgramKeepsItsFoldersAndSettings()
    {
        QProcess program;
        QVERIFY(start(program));
        for (const QString& folder : {QString("http"), QString("Records"), QString("Devices"),
                                      QString("Quendor/Records")})
            QVERIFY2(QFileInfo(data() + folder).isDir(), qPrintable(folder));
        QVERIFY(QFileInfo(homePath() + "/Documents/Kolventa/Sorvika/Records").isDir());

        const HttpFetch unknown = HttpFetch::Get(httpPort, "nosuchcommand");
        QCOMPARE(unknown.status, 200);
        const QJsonObject reply = QJsonDocument::fromJson(unknown.body).object();
        // The default of true makes a missing or non-boolean result fail; only an explicit false
        // passes.
        QCOMPARE(reply.value("result").toBool(true), false);
        QVERIFY(reply.value("error").toString().contains("'nosuchcommand'"));

        // Written while the program runs and closed before the fetch, so the bytes are on disk
        // when the server is asked for them.
        QFile page(data() + "http/index.html");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body>lab</body></html>");
        page.close();
        const HttpFetch file = HttpFetch::Get(httpPort, "index.html");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("<html><body>lab</body></html>"));
        QVERIFY(file.contentType.startsWith("text/html"));

        QVERIFY(stop(program, SIGTERM));
        const QByteArray text = settingsText();
        QVERIFY(text.contains("<Tabs>PageStart</Tabs>"));
        QVERIFY(text.contains("<LastTab>PageStart</LastTab>"));
    }

    void aRestartedProgramTakesThePortsOnceTheOldOneLetsGo()
    {
        QProcess old;
        QVERIFY(start(old));
        // The new process starts while the old one still holds the ports.
        QProcess restarted;
        // Not start(), which would wait for an answer that cannot come while the old program holds
        // the ports.
        QVERIFY(child.launch(restarted, TARVEX_EXECUTABLE, QProcess::MergedChannels));
        QByteArray output;
        // Output is gathered before searching, so a message split over two reads is still found.
        // The guard limits each wait, not the whole loop.
        while (!output.contains("BAD LINK TCP") && restarted.waitForReadyRead(TestWaitGuardMs))
            output += restarted.readAll();
        QVERIFY2(output.contains("BAD LINK TCP"), output.constData());
        QVERIFY(stop(old, SIGTERM));
        // The same process must answer now, without being started again.
        QVERIFY(child.answers(restarted));
        QVERIFY(stop(restarted, SIGTERM));
    }

    void anInterruptedProgramReopensItsTabs()
    {
        // A session as a user left it; one id the program no longer knows.
        QByteArray text = settingsText();
        QVERIFY(!text.isEmpty());
        // PageGone must vanish from the saved tabs while its neighbours keep their order. Without
        // the expected text, replace() changes nothing.
        text.replace("<Tabs>PageStart</Tabs>", "<Tabs>PageSettings;PageGone;PageAbout</Tabs>");
        text.replace("<LastTab>PageStart</LastTab>", "<LastTab>PageSettings</LastTab>");
        QFile file(data() + "Settings.xml");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        QProcess program;
        QVERIFY(start(program));
        QVERIFY(stop(program, SIGINT));
        // Had the pages not reopened, the start page would be the saved session.
        QVERIFY(settingsText().contains("<Tabs>PageSettings;PageAbout</Tabs>"));
        QVERIFY(settingsText().contains("<LastTab>PageSettings</LastTab>"));
    }
};

TARVEX_TEST_MAIN(TestProcess)
#include "tst_process.moc"
