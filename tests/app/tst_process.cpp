#include "support/TestMain.h"

#include "support/HttpFetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

// The built program as a child process with its own home and free ports,
// stopped from outside the way a terminal stops it.
class TestProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    int httpPort = 0;
    int wsPort = 0;

    QString data() const { return home.path() + "/.local/share/tarvex/"; }

    static int freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }
    QByteArray settingsText() const
    {
        QFile file(data() + "Settings.xml");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program on the current ports without waiting for it.
    bool launch(QProcess& program, QProcess::ProcessChannelMode channels)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.remove(name);
        env.insert("XDG_RUNTIME_DIR", home.path() + "/.runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "qt.qpa.*=false");
        env.insert("TARVEX_HTTP_PORT", QString::number(httpPort));
        env.insert("TARVEX_WS_PORT", QString::number(wsPort));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(channels);
        program.start(TARVEX_EXECUTABLE, {});
        return program.waitForStarted(10000);
    }
    // Waits until a command server answers on the HTTP port while the program runs.
    bool answers(QProcess& program)
    {
        for (int attempt = 0; attempt < 100 && program.state() == QProcess::Running; ++attempt) {
            if (HttpFetch::Get(httpPort, "ping", 200).status == 200)
                return true;
            program.waitForFinished(100);
        }
        return false;
    }
    // Starts the program on free ports and waits until its command server answers.
    bool start(QProcess& program)
    {
        httpPort = freePort();
        wsPort = freePort();
        return launch(program, QProcess::ForwardedErrorChannel) && answers(program);
    }
    static bool stop(QProcess& program, int signalNumber)
    {
        ::kill(program.processId(), signalNumber);
        return program.waitForFinished(15000) && program.exitStatus() == QProcess::NormalExit
               && program.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QDir(home.path()).mkpath(".runtime");
        QFile::setPermissions(home.path() + "/.runtime", QFileDevice::ReadOwner
                                                             | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner);
    }

    void aTerminatedProgramKeepsItsFoldersAndSettings()
    {
        QProcess program;
        QVERIFY(start(program));
        for (const QString& folder : {QString("http"), QString("Records"), QString("Devices"),
                                      QString("Quendor/Records")})
            QVERIFY2(QFileInfo(data() + folder).isDir(), qPrintable(folder));
        QVERIFY(QFileInfo(home.path() + "/Documents/Kolventa/Sorvika/Records").isDir());

        const HttpFetch unknown = HttpFetch::Get(httpPort, "nosuchcommand");
        QCOMPARE(unknown.status, 200);
        const QJsonObject reply = QJsonDocument::fromJson(unknown.body).object();
        QCOMPARE(reply.value("result").toBool(true), false);
        QVERIFY(reply.value("error").toString().contains("'nosuchcommand'"));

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
        QVERIFY(launch(restarted, QProcess::MergedChannels));
        QByteArray output;
        while (!output.contains("BAD LINK TCP") && restarted.waitForReadyRead(15000))
            output += restarted.readAll();
        QVERIFY2(output.contains("BAD LINK TCP"), output.constData());
        QVERIFY(stop(old, SIGTERM));
        QVERIFY(answers(restarted));
        QVERIFY(stop(restarted, SIGTERM));
    }

    void anInterruptedProgramReopensItsTabs()
    {
        // A session as a user left it; one id the program no longer knows.
        QByteArray text = settingsText();
        QVERIFY(!text.isEmpty());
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
