#include "support/CountCommand.h"
#include "support/LanAddress.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/server/HTWSServer.h"

#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <utility>


namespace {

// Another site on this computer: every request gets the same page.
class OtherSite : public QTcpServer
{
public:
    explicit OtherSite(QByteArray pageOf) : page(std::move(pageOf))
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(page.size())
                                  + "\r\nConnection: close\r\n\r\n" + page);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray page;
};

} // namespace

// A real browser as the victim: what pages of other sites make it send to the server
// runs nothing, while the server's own pages work.
class TestServerBrowser : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    QTemporaryDir profile;
    QString browser;

    // The headless browser's arguments; it shows `url` and then does what `then` says.
    QStringList browserArguments(const QStringList& then) const
    {
        // This computer's own name leads here whatever the system's resolver says of it.
        const QString rules = "MAP rebound.example 127.0.0.1, MAP " + QHostInfo::localHostName()
                              + " 127.0.0.1";
        return QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                           "--no-first-run", "--disable-component-update", "--disable-sync",
                           "--user-data-dir=" + profile.path(), "--host-resolver-rules=" + rules}
               + then;
    }

    // Loads the page in a headless browser, which waits until the page is quiet; `dom`
    // takes the page as the browser ended up showing it.
    bool load(const QString& url, QByteArray* dom = nullptr)
    {
        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(browser,
                      browserArguments({"--virtual-time-budget=5000", "--dump-dom", url}));
        const bool ended = finished.wait(120000) && process.exitStatus() == QProcess::NormalExit;
        if (dom)
            *dom = process.readAllStandardOutput();
        return ended;
    }

    // Shows the page in a headless browser until `seen` holds: a loaded machine's browser
    // takes its time to run a page's scripts, which a page's quiet does not wait for.
    template <typename Seen>
    bool showUntil(const QString& url, Seen seen)
    {
        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(browser, browserArguments({url}));
        const bool held = bool(waitWhile(seen, {process}));
        process.terminate();
        if (!finished.wait(30000)) {
            process.kill();
            finished.wait(30000);
        }
        return held;
    }

    // A command that changes something and one that only reads, on the server.
    static std::pair<CountCommand*, LookCommand*> countAndLook(HTWSServer& server)
    {
        auto* count = new CountCommand(&server);
        auto* look = new LookCommand(&server);
        server.commands << count << look;
        server.updateCommandReference();
        return {count, look};
    }

private slots:
    void initTestCase()
    {
        browser = QStandardPaths::findExecutable("chromium");
        if (browser.isEmpty())
            QSKIP("chromium is not installed; the browser test needs it");
        QVERIFY(root.isValid() && profile.isValid());
    }

    void pagesOfOtherSitesRunNothing()
    {
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto* count = new CountCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        const QString http = QString::number(server.portHTTP());
        const QString ws = QString::number(server.portWebSocket());

        QFile own(root.filePath("own.html"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write(QString("<img src=\"/count?i=own\">"
                          "<script>new WebSocket('ws://' + location.hostname + ':%1/').onopen ="
                          " e => e.target.send('count?i=own-ws')</script>")
                      .arg(ws)
                      .toUtf8());
        own.close();
        QVERIFY(showUntil("http://127.0.0.1:" + http + "/own.html",
                          [count = count]() { return count->seen.size() >= 2; }));
        QStringList seen = count->seen;
        seen.sort();
        QCOMPARE(seen, (QStringList{"own", "own-ws"}));

        const QString target = "http://127.0.0.1:" + http + "/count?i=";
        OtherSite other(QString("<img src=\"%1img\"><script src=\"%1script\"></script>"
                                "<iframe name=\"t\"></iframe>"
                                "<form id=\"f\" target=\"t\" action=\"%2\">"
                                "<input name=\"i\" value=\"form\"></form>"
                                "<script>document.getElementById('f').submit();"
                                "new WebSocket('ws://127.0.0.1:%3/').onopen ="
                                " e => e.target.send('count?i=ws')</script>")
                            .arg(target, "http://127.0.0.1:" + http + "/count", ws)
                            .toUtf8());
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        QVERIFY(load("http://127.0.0.1:" + QString::number(other.serverPort()) + "/"));
        // A name of another site that points at this computer.
        QVERIFY(load("http://rebound.example:" + http + "/count?i=rebound"));
        // Whatever the browser sent before it ended has been read and answered.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, TestWaitGuardMs);
        QCOMPARE(count->seen.size(), seen.size());
    }

    // Addressed by this computer's name or a LAN address over plain http, a browser tells
    // the server nothing of the page that sends it there, and the page can drop its
    // Referer: what it sends may read, never change.
    void pagesOfOtherSitesThatNameThisComputerChangeNothing()
    {
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        const QString port = QString::number(server.portHTTP());
        QStringList hosts{QHostInfo::localHostName()};
        if (const QHostAddress lan = lanAddress(); !lan.isNull())
            hosts << lan.toString();
        QString page = "<meta name=\"referrer\" content=\"no-referrer\">";
        for (int i = 0; i < hosts.size(); ++i) {
            const QString base = "http://" + hosts[i] + ":" + port + "/";
            const QString tag = QString::number(i);
            page += QString("<img src=\"%1look?i=img%2\"><img src=\"%1count?i=img%2\">"
                            "<script src=\"%1count?i=script%2\"></script>"
                            "<iframe name=\"t%2\"></iframe>"
                            "<form id=\"f%2\" target=\"t%2\" action=\"%1count\">"
                            "<input name=\"i\" value=\"form%2\"></form>"
                            "<script>document.getElementById('f%2').submit()</script>")
                        .arg(base, tag);
        }
        OtherSite other(page.toUtf8());
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        // The requests came: what only reads was answered.
        QStringList expected;
        for (int i = 0; i < hosts.size(); ++i)
            expected << "img" + QString::number(i);
        const auto reached = [look = look]() {
            QStringList seen = look->seen;
            seen.removeDuplicates();
            seen.sort();
            return seen;
        };
        QVERIFY(showUntil("http://127.0.0.1:" + QString::number(other.serverPort()) + "/",
                          [&]() { return reached() == expected; }));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, TestWaitGuardMs);
        QCOMPARE(reached(), expected);
        QCOMPARE(count->seen, QStringList());
    }

    // A link opened from another program (a mail, a chat, a PDF) reaches the browser as an
    // address of no page, like the one given here on its command line: the browser shows the
    // server's page that names the command and asks to confirm it, and nothing runs.
    void aLinkOpenedFromAnotherProgramAsksFirst()
    {
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        const QString port = QString::number(server.portHTTP());
        for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
            QByteArray dom;
            QVERIFY(load("http://" + host + ":" + port + "/count?i=" + host, &dom));
            QVERIFY2(dom.contains("<code>count</code>") && dom.contains("<td>" + host.toUtf8()),
                     dom.constData());
            QVERIFY(dom.contains("name=\"confirm\""));
        }
        // What only reads is shown as before.
        QByteArray dom;
        QVERIFY(load("http://127.0.0.1:" + port + "/look?i=typed", &dom));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, TestWaitGuardMs);
        QCOMPARE(look->seen, QStringList{"typed"});
        QCOMPARE(count->seen, QStringList());
    }

    // Speculation rules make the browser fetch a list of addresses ahead as if the user had
    // typed them (no site named, only a purpose header): those fetches may read, never change.
    void pagesOfOtherSitesPrefetchNothingThatChanges()
    {
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        QStringList urls;
        for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
            const QString base = "http://" + host + ":" + QString::number(server.portHTTP());
            for (const QString& command : {QStringLiteral("look"), QStringLiteral("count")})
                urls << QString("\"%1/%2?i=%3\"").arg(base, command, host);
        }
        const QString list = urls.join(',');
        // Without a Referer the fetches name no page at all.
        OtherSite other(QString("<meta name=\"referrer\" content=\"no-referrer\">"
                                "<script type=\"speculationrules\">{\"prefetch\":[{\"source\":"
                                "\"list\",\"urls\":[%1]}],\"prerender\":[{\"source\":"
                                "\"list\",\"urls\":[%1]}]}</script>")
                            .arg(list)
                            .toUtf8());
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        // A browser fetches ahead only as it has time to: on a loaded machine one visit may
        // not reach every address, so the page is visited again, three times at most.
        const QStringList expected{"127.0.0.1", "localhost"};
        QStringList reached;
        for (int visit = 0; visit < 3 && reached != expected; ++visit) {
            QVERIFY(load("http://127.0.0.1:" + QString::number(other.serverPort()) + "/"));
            QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, TestWaitGuardMs);
            reached = look->seen;
            reached.removeDuplicates();
            reached.sort();
        }
        // The fetches came: what only reads was answered.
        QCOMPARE(reached, expected);
        QCOMPARE(count->seen, QStringList());
    }
};

TARVEX_TEST_MAIN(TestServerBrowser)
#include "tst_serverbrowser.moc"
