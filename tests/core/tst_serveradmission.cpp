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
        QTest::newRow("typed into the address bar")
            << own << "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|" << none << true;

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
        const QString agent = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                              "(KHTML, like Gecko) Chrome/150.0.0.0 Safari/537.36|";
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
        // What a program accepts tells nothing: Java asks for HTML and images by default.
        QTest::newRow("HTML accepted") << "Accept: TEXT/HTML|" << true;
        QTest::newRow("image accepted") << "Accept: image/png|" << true;
        QTest::newRow("Mozilla without an engine") << "User-Agent: Mozilla/5.0 (X11)|" << true;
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

    // What real browsers and lab programs send, header for header. A browser's image,
    // script, form, navigation, prefetch and fetch, to this computer's address or to the
    // loopback address with the fetch metadata browsers send there, may not change anything
    // unless the user typed it; every program is served.
    void realAgentsChangeOnlyAsTheUserOrAProgram_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<bool>("changes");
        // Header lines end in "|"; %1 is the HTTP port. "lan" is this computer by a LAN
        // address, where browsers send no fetch metadata; "own" the loopback address.
        const QString lan = "Host: 192.168.1.20:%1|Connection: keep-alive|";
        const QString own = "Host: 127.0.0.1:%1|Connection: keep-alive|";
        const QString chromium = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                                 "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36|";
        const QString hints = "sec-ch-ua: \"Not_A Brand\";v=\"8\", \"Chromium\";v=\"120\"|"
                              "sec-ch-ua-mobile: ?0|sec-ch-ua-platform: \"Linux\"|";
        const QString firefox = "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) "
                                "Gecko/20100101 Firefox/128.0|";
        const QString safari = "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                               "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2.1 "
                               "Safari/605.1.15|";
        const QString chromiumEnd = "Accept-Encoding: gzip, deflate|Accept-Language: en-US,en;q=0.9|";
        const QString firefoxEnd = "Accept-Language: en-US,en;q=0.5|Accept-Encoding: gzip, deflate|";
        const QString safariEnd = "Accept-Language: en-GB,en;q=0.9|Accept-Encoding: gzip, deflate|";
        const QString chromiumPage = "Accept: text/html,application/xhtml+xml,application/xml;"
                                     "q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
                                     "application/signed-exchange;v=b3;q=0.7|";
        const QString firefoxPage = "Accept: text/html,application/xhtml+xml,application/xml;"
                                    "q=0.9,image/avif,image/webp,image/png,image/svg+xml,*/*;"
                                    "q=0.8|";
        const QString safariPage =
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8|";
        const QString upgrade = "Upgrade-Insecure-Requests: 1|";
        const QString typed = "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|Sec-Fetch-User: ?1|"
                              "Sec-Fetch-Dest: document|";

        QTest::newRow("Chromium image") << lan + chromium + "Accept: image/avif,image/webp,"
                                                            "image/apng,image/svg+xml,image/*,"
                                                            "*/*;q=0.8|" + chromiumEnd
                                        << false;
        QTest::newRow("Chromium script") << lan + chromium + "Accept: */*|" + chromiumEnd << false;
        QTest::newRow("Chromium form") << lan + upgrade + chromium + chromiumPage + chromiumEnd
                                       << false;
        QTest::newRow("Chromium fetch, no-cors") << lan + chromium + "Accept: */*|" + chromiumEnd
                                                 << false;
        QTest::newRow("Chromium link prefetch")
            << lan + "Purpose: prefetch|" + chromium + "Accept: */*|" + chromiumEnd << false;
        QTest::newRow("Chromium speculation rules, prefetch")
            << own + hints + upgrade + chromium + chromiumPage + "Sec-Purpose: prefetch|"
                   + "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << false;
        QTest::newRow("Chromium speculation rules, prerender")
            << own + hints + upgrade + chromium + chromiumPage
                   + "Sec-Purpose: prefetch;prerender|Sec-Fetch-Site: none|"
                     "Sec-Fetch-Mode: navigate|Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << false;
        QTest::newRow("Chromium image, loopback")
            << own + hints + chromium + "Accept: image/avif,image/webp,*/*;q=0.8|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: no-cors|Sec-Fetch-Dest: image|"
                   + chromiumEnd
            << false;
        QTest::newRow("Chromium request of its own")
            << own + hints + chromium + "Accept: */*|Sec-Fetch-Site: none|Sec-Fetch-Mode: no-cors|"
                   + "Sec-Fetch-Dest: empty|" + chromiumEnd
            << false;
        QTest::newRow("Chromium typed into the address bar")
            << own + hints + upgrade + chromium + chromiumPage + typed + chromiumEnd << true;
        QTest::newRow("Firefox image")
            << lan + firefox + "Accept: image/avif,image/webp,image/png,image/svg+xml,image/*;"
                               "q=0.8,*/*;q=0.5|" + firefoxEnd
            << false;
        QTest::newRow("Firefox script") << lan + firefox + "Accept: */*|" + firefoxEnd << false;
        QTest::newRow("Firefox form") << lan + firefox + firefoxPage + firefoxEnd + upgrade
                                      << false;
        QTest::newRow("Firefox fetch") << lan + firefox + "Accept: */*|" + firefoxEnd << false;
        QTest::newRow("Firefox link prefetch")
            << lan + firefox + "Accept: */*|" + firefoxEnd + "X-Moz: prefetch|" << false;
        QTest::newRow("Firefox prefetch, loopback")
            << own + firefox + "Accept: */*|" + firefoxEnd
                   + "Sec-Purpose: prefetch|Sec-Fetch-Dest: empty|Sec-Fetch-Mode: no-cors|"
                     "Sec-Fetch-Site: none|"
            << false;
        QTest::newRow("Firefox typed into the address bar")
            << own + firefox + firefoxPage + firefoxEnd + upgrade
                   + "Sec-Fetch-Dest: document|Sec-Fetch-Mode: navigate|Sec-Fetch-Site: none|"
                     "Sec-Fetch-User: ?1|"
            << true;
        QTest::newRow("Safari image")
            << lan + "Accept: image/webp,image/avif,image/jxl,image/heic,image/heic-sequence,"
                     "video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5|"
                   + safari + safariEnd
            << false;
        QTest::newRow("Safari script") << lan + "Accept: */*|" + safari + safariEnd << false;
        QTest::newRow("Safari navigation")
            << lan + upgrade + safariPage + safari + safariEnd << false;
        QTest::newRow("Safari prefetch") << lan + "Purpose: prefetch|Accept: */*|" + safari
                                                + safariEnd
                                         << false;

        QTest::newRow("Java HttpURLConnection")
            << "User-Agent: Java/17.0.9|Host: 192.168.1.20:%1|Accept: text/html, image/gif, "
               "image/jpeg, *; q=.2, */*; q=.2|Connection: keep-alive|"
            << true;
        QTest::newRow("Windows PowerShell 5.1")
            << "User-Agent: Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) "
               "WindowsPowerShell/5.1.19041.3803|Host: 192.168.1.20:%1|Connection: Keep-Alive|"
            << true;
        QTest::newRow("PowerShell 7")
            << "Host: 192.168.1.20:%1|User-Agent: Mozilla/5.0 (Windows NT 10.0; Microsoft "
               "Windows 10.0.22631; en-US) PowerShell/7.4.0|Accept-Encoding: gzip, deflate, br|"
            << true;
        QTest::newRow("WinHttp from VBA")
            << "Connection: Keep-Alive|Accept: */*|User-Agent: Mozilla/4.0 (compatible; Win32; "
               "WinHttp.WinHttpRequest.5)|Host: 192.168.1.20:%1|"
            << true;
        QTest::newRow("MSXML")
            << "Accept: */*|Accept-Language: en-US|UA-CPU: AMD64|Accept-Encoding: gzip, deflate|"
               "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; Win64; x64; "
               "Trident/7.0; .NET4.0C; .NET4.0E)|Host: 192.168.1.20:%1|Connection: Keep-Alive|"
            << true;
        QTest::newRow("Office")
            << "Accept: */*|User-Agent: Mozilla/4.0 (compatible; ms-office; MSOffice 16)|"
               "Accept-Encoding: gzip, deflate|Host: 192.168.1.20:%1|Connection: Keep-Alive|"
            << true;
        QTest::newRow("compatible agent")
            << "Host: 192.168.1.20:%1|User-Agent: Mozilla/5.0 (compatible; StimulusRunner/3.1)|"
               "Accept: text/html, */*|"
            << true;
        QTest::newRow("curl") << "Host: 127.0.0.1:%1|User-Agent: curl/7.88.1|Accept: */*|" << true;
        QTest::newRow("python requests")
            << "Host: 192.168.1.20:%1|User-Agent: python-requests/2.28.1|Accept-Encoding: gzip, "
               "deflate|Accept: */*|Connection: keep-alive|"
            << true;
        QTest::newRow("python urllib")
            << "Accept-Encoding: identity|Host: 192.168.1.20:%1|User-Agent: Python-urllib/3.11|"
               "Connection: close|"
            << true;
        QTest::newRow("Qt network access")
            << "Host: 127.0.0.1:%1|Accept-Encoding: gzip, deflate|Accept-Language: en-US,*|"
               "User-Agent: Mozilla/5.0|Connection: Keep-Alive|"
            << true;
    }
    void realAgentsChangeOnlyAsTheUserOrAProgram()
    {
        QFETCH(QString, headers);
        QFETCH(bool, changes);
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        auto* count = new CountCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        const quint16 port = quint16(server.portHTTP());
        const QByteArray head =
            QString(headers).replace("%1", QString::number(port)).replace("|", "\r\n").toUtf8();
        const RawReply reply =
            RawReply::exchange(port, "GET /count?i=x HTTP/1.1\r\n" + head + "\r\n", {false})
                .value(0);
        QCOMPARE(reply.status, changes ? 200 : 403);
        QCOMPARE(count->runs, changes ? 1 : 0);
        if (!changes) {
            QCOMPARE(reply.json().value("result").toBool(true), false);
            QVERIFY(!reply.json().value("error").toString().isEmpty());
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
