#include "support/CountCommand.h"
#include "support/RawHttp.h"
#include "support/RawWebSocket.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>

// Which requests and WebSocket handshakes the server serves, judged by the host they
// ask for and by the site of the page that sent them, the way a browser tells it.
class TestServerAdmission : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QFile page(root.filePath("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<p>page</p>");
    }

    void requestsAreJudgedByHostAndSite_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("served");
        // %1 is the HTTP port, %2 the WebSocket port; header lines end in "|".
        const QString own = "127.0.0.1:%1";
        const QStringList none;
        QTest::newRow("script") << own << "" << none << true;
        QTest::newRow("own page by Referer")
            << own << "Referer: http://127.0.0.1:%1/page.html|" << none << true;
        QTest::newRow("own page of the other port by Referer")
            << own << "Referer: http://127.0.0.1:%2/x?y=1|" << none << true;
        QTest::newRow("image of another site")
            << own << "Referer: http://evil.example/page.html|Sec-Fetch-Site: cross-site|"
            << none << false;
        QTest::newRow("image of another local origin")
            << own << "Referer: http://127.0.0.1:8080/a.html|Sec-Fetch-Site: same-site|"
            << none << false;
        QTest::newRow("Referer that is no URL") << own << "Referer: ::|" << none << false;
        QTest::newRow("listed origin by Referer")
            << own << "Referer: http://lab-pc:8080/p.html|" << QStringList{"http://lab-pc:8080"}
            << true;
        QTest::newRow("Referer whose origin only starts like a listed one")
            << own << "Referer: http://lab-pc:8080/p.html|" << QStringList{"http://lab-pc:80"}
            << false;
        QTest::newRow("Origin before Referer")
            << own << "Origin: http://evil.example|Referer: http://127.0.0.1:%1/|" << none
            << false;
        QTest::newRow("own Origin, another Referer")
            << own << "Origin: http://127.0.0.1:%1|Referer: http://evil.example/|" << none
            << true;
        QTest::newRow("no referrer, cross-site")
            << own << "Sec-Fetch-Site: cross-site|" << none << false;
        QTest::newRow("no referrer, same-site")
            << own << "Sec-Fetch-Site: same-site|" << none << false;
        QTest::newRow("no referrer, same-origin")
            << own << "Sec-Fetch-Site: same-origin|" << none << true;
        QTest::newRow("typed into the address bar") << own << "Sec-Fetch-Site: none|" << none
                                                    << true;

        QTest::newRow("foreign host") << "evil.example:%1" << "" << none << false;
        QTest::newRow("rebound page")
            << "evil.example:%1" << "Origin: http://evil.example:%1|" << none << false;
        QTest::newRow("rebound page, Referer")
            << "evil.example:%1" << "Referer: http://evil.example:%1/|" << none << false;
        QTest::newRow("name that starts like localhost")
            << "localhost.evil.example:%1" << "" << none << false;
        QTest::newRow("localhost") << "LocalHost:%1" << "" << none << true;
        QTest::newRow("absolute localhost") << "localhost.:%1" << "" << none << true;
        QTest::newRow("own page by name")
            << "localhost:%1" << "Referer: http://localhost:%1/page.html|" << none << true;
        QTest::newRow("this computer's name")
            << QHostInfo::localHostName() + ":%1" << "" << none << true;
        QTest::newRow("LAN address") << "192.168.1.20:%1" << "" << none << true;
        QTest::newRow("IPv6 address") << "[::1]:%1" << "" << none << true;
        QTest::newRow("host of a listed origin")
            << "lab-alias:%1" << "" << QStringList{"http://other", "http://lab-alias:9475/"}
            << true;
        QTest::newRow("every origin allowed") << "evil.example:%1" << "" << QStringList{"*"}
                                              << true;
        // Names and origins that only look like ours.
        const QString name = QHostInfo::localHostName().toLower();
        QTest::newRow("this computer's .local name") << name + ".local:%1" << "" << none << true;
        QTest::newRow("another .local name") << "other-" + name + ".local:%1" << "" << none
                                             << false;
        QTest::newRow("name that starts like this computer's")
            << name + ".evil.example:%1" << "" << none << false;
        QTest::newRow("name that ends like this computer's")
            << "evil-" + name + ":%1" << "" << none << false;
        QTest::newRow("name that ends like a listed host")
            << "xlab-alias:%1" << "" << QStringList{"http://lab-alias:9475"} << false;
        QTest::newRow("origin that starts like ours")
            << own << "Origin: http://127.0.0.1.evil.example:%1|" << none << false;
        QTest::newRow("origin that ends like ours")
            << own << "Origin: http://evil.example127.0.0.1:%1|" << none << false;
        QTest::newRow("Referer that starts like ours")
            << own << "Referer: http://127.0.0.1.evil.example:%1/page.html|" << none << false;
        QTest::newRow("own host on port 80") << own << "Origin: http://127.0.0.1|" << none
                                             << false;
        QTest::newRow("own host on port 80, Referer")
            << own << "Referer: http://127.0.0.1/page.html|" << none << false;
    }
    void requestsAreJudgedByHostAndSite()
    {
        QFETCH(QString, host);
        QFETCH(QString, headers);
        QFETCH(QStringList, allowed);
        QFETCH(bool, served);
        HTWSServer server(0, 0, root.path(), "Admission");
        ServerLimits limits;
        limits.allowedOrigins = allowed;
        server.setLimits(limits);
        QVERIFY(server.start());
        auto* count = new CountCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        const auto fill = [&](QString text) {
            return text.replace("%1", QString::number(server.portHTTP()))
                .replace("%2", QString::number(server.portWebSocket()))
                .replace("|", "\r\n")
                .toUtf8();
        };
        const QByteArray head = "Host: " + fill(host) + "\r\n" + fill(headers);
        const quint16 port = quint16(server.portHTTP());

        // What a page makes a browser send without asking: an image, a script, a link.
        const RawReply command =
            RawReply::exchange(port, "GET /count HTTP/1.1\r\n" + head + "\r\n", {false}).value(0);
        QCOMPARE(command.status, served ? 200 : 403);
        QCOMPARE(count->runs, served ? 1 : 0);
        if (!served) {
            QCOMPARE(command.json().value("result").toBool(true), false);
            QVERIFY(!command.json().value("error").toString().isEmpty());
        }
        const RawReply file =
            RawReply::exchange(port, "GET /page.html HTTP/1.1\r\n" + head + "\r\n", {false})
                .value(0);
        QCOMPARE(file.status, served ? 200 : 403);
        QCOMPARE(file.body == "<p>page</p>", served);

        RawWebSocket client;
        QByteArray handshake = RawWebSocket::handshake(fill(headers));
        handshake.replace("Host: 127.0.0.1\r\n", "Host: " + fill(host) + "\r\n");
        QCOMPARE(client.open(quint16(server.portWebSocket()), handshake), served ? 101 : 403);
        if (served) {
            client.send(0x1, "count");
            QVERIFY(client.read().has_value());
            QCOMPARE(count->runs, 2);
        } else {
            QVERIFY(client.waitClosed());
            QCOMPARE(count->runs, 0);
        }
    }

    // A page of any site makes a browser send requests without an origin to this computer
    // addressed by its name or a LAN address (an image, a script, a form): what shows a
    // browser may only read. Clients that show none are served as before.
    void browsersThatTellNoOriginOnlyRead_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<bool>("changes");
        // Header lines end in "|"; %1 is the HTTP port.
        const QString agent = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/150.0|";
        QTest::newRow("curl") << "User-Agent: curl/7.88.1|Accept: */*|" << true;
        QTest::newRow("script") << "User-Agent: python-requests/2.28|" << true;
        QTest::newRow("no agent") << "" << true;
        QTest::newRow("program on Qt's network access") << "User-Agent: Mozilla/5.0|" << true;
        QTest::newRow("agent naming a browser later")
            << "User-Agent: lab-script (like Mozilla/5.0)|" << true;
        QTest::newRow("image") << agent + "Accept: image/avif,image/webp,*/*|" << false;
        QTest::newRow("script of a page") << agent + "Accept: */*|" << false;
        QTest::newRow("form")
            << "Upgrade-Insecure-Requests: 1|Accept: text/html,application/xhtml+xml|" << false;
        QTest::newRow("browser agent alone") << agent << false;
        QTest::newRow("upgrade alone") << "Upgrade-Insecure-Requests: 1|" << false;
        QTest::newRow("HTML accepted") << "Accept: TEXT/HTML|" << false;
        QTest::newRow("image accepted") << "Accept: image/png|" << false;
        QTest::newRow("client hints") << "Sec-CH-UA: \"Chromium\";v=\"150\"|" << false;
        QTest::newRow("page of this server")
            << agent + "Referer: http://127.0.0.1:%1/page.html|" << true;
        QTest::newRow("same origin told") << agent + "Sec-Fetch-Site: same-origin|" << true;
        QTest::newRow("own origin") << agent + "Origin: http://127.0.0.1:%1|" << true;
    }
    void browsersThatTellNoOriginOnlyRead()
    {
        QFETCH(QString, headers);
        QFETCH(bool, changes);
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        auto* count = new CountCommand(&server);
        auto* look = new LookCommand(&server);
        server.commands << count << look;
        server.updateCommandReference();
        const quint16 port = quint16(server.portHTTP());
        const QByteArray head = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"
                                + QString(headers)
                                      .replace("%1", QString::number(port))
                                      .replace("|", "\r\n")
                                      .toUtf8();
        const auto get = [&](const QByteArray& target) {
            return RawReply::exchange(port, "GET " + target + " HTTP/1.1\r\n" + head + "\r\n",
                                      {false})
                .value(0);
        };
        const RawReply changing = get("/count?i=x");
        QCOMPARE(changing.status, changes ? 200 : 403);
        QCOMPARE(count->runs, changes ? 1 : 0);
        if (!changes) {
            QCOMPARE(changing.json().value("result").toBool(true), false);
            QVERIFY(changing.json().value("error").toString().contains("only read"));
        }
        // Reading stays open to every client.
        QCOMPARE(get("/look").status, 200);
        QCOMPARE(look->runs, 1);
        const RawReply file = get("/page.html");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("<p>page</p>"));
    }

    // HTTP/1.0 clients may leave the Host out; no browser does.
    void aRequestWithoutHostIsServed()
    {
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        const RawReply reply =
            RawReply::exchange(quint16(server.portHTTP()), "GET /page.html HTTP/1.0\r\n\r\n",
                               {false})
                .value(0);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("<p>page</p>"));
    }
};

TARVEX_TEST_MAIN(TestServerAdmission)
#include "tst_serveradmission.moc"
