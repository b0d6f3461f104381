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
