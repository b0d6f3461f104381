/*
 * Sends hand-written HTTP requests and WebSocket handshakes to a server started afresh in each
 * test, and checks the reply's status and body together with how often a command ran. Most tests
 * come as a pair: a _data() function fills a table of headers and expected results, and the
 * function of the same name runs once for each row. The header texts are templates whose
 * placeholders are filled in after the server has started, because its ports are read back from
 * it. Requests for the changing command end in one of three outcomes, which verifyOutcome() tells
 * apart; the confirmation tests go on from there, take the token out of the page with tokenOf()
 * and post it back as a form. The tests share no state but the temporary folder with the page that
 * initTestCase() writes.
 */
#include "support/CountCommand.h"
#include "support/RawHttp.h"
#include "support/RawWebSocket.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

// What a request for the changing command "count" gets: a run, a refusal with its reason,
// or the server's own page that asks the user to confirm.
enum Outcome { Runs, Refused, Asks };
// QTest::addColumn<Outcome>() and QFETCH carry the enum through Qt's meta-type system, which this
// registers. The macro specialises a template, so it has to stand outside the class, after the
// enum.
Q_DECLARE_METATYPE(Outcome)

// Which requests and WebSocket handshakes the server serves, judged by the host they
// ask for and by the site of the page that sent them, the way a browser tells it.
class TestServerAdmission : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

    // Expects that exactly one changing request, with the argument x, went to a fresh server
    // before the call; otherwise the run count of 1 or 0 does not hold. A failed check returns
    // from this function alone, so the calling test goes on with its next line, though QTest
    // already counts it as failed.
    static void verifyOutcome(const RawReply& reply, Outcome outcome, const CountCommand& count)
    {
        // The count is compared first because it is what matters most: a command that ran and was
        // then answered with a refusal would still have changed something.
        QCOMPARE(count.runs, outcome == Runs ? 1 : 0);
        // Runs and Asks both answer 200, so the status alone cannot tell a run from a page that
        // asks. The run count above and the page check below do that.
        QCOMPARE(reply.status, outcome == Refused ? 403 : 200);
        if (outcome == Refused) {
            // The default of true makes a missing or non-boolean result fail here, so the refusal
            // has to carry an explicit false.
            QCOMPARE(reply.json().value("result").toBool(true), false);
            QVERIFY(!reply.json().value("error").toString().isEmpty());
        }
        // The fixed argument matches the target /count?i=x that both callers of verifyOutcome()
        // request.
        if (outcome == Asks)
            verifyConfirmationPage(reply, "count", "x");
    }

    // The page names the command and its argument, cannot be framed, and no page of
    // another origin may read it (its token). Its button starts disabled, and only its own
    // script, named by a nonce of this page, may run to enable it.
    static void verifyConfirmationPage(const RawReply& reply, const QString& command,
                                       const QString& argument)
    {
        // The status is checked here as well, since most callers come straight from a request and
        // not through verifyOutcome().
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.header("Content-Type").startsWith("text/html"));
        QVERIFY(reply.header("Access-Control-Allow-Origin").isEmpty());
        QCOMPARE(reply.header("X-Frame-Options"), QByteArray("DENY"));
        const QByteArray policy = reply.header("Content-Security-Policy");
        // The directive is looked for by itself because default-src does not cover
        // frame-ancestors: a policy with default-src 'none' alone would still let any page frame
        // this one.
        QVERIFY(policy.contains("frame-ancestors 'none'"));
        // With default-src 'none' whatever no other directive allows is blocked, and without
        // unsafe-inline an inline script needs the nonce to run.
        QVERIFY(policy.contains("default-src 'none'") && !policy.contains("unsafe-inline"));
        const QString page = QString::fromUtf8(reply.body);
        QVERIFY2(page.contains("<code>" + command + "</code>"), qPrintable(page));
        QVERIFY(page.contains("<td>" + argument + "</td>"));
        // The closing bracket is part of the match, so disabled has to stay the last attribute of
        // the button. Another attribute after it fails this line even though the button is still
        // disabled.
        QVERIFY(page.contains("type=\"submit\" disabled>"));
        const QString nonce = scriptNonceOf(reply);
        // Without a match scriptNonceOf() returns an empty string, so a policy that names no nonce
        // fails here too, with the policy printed. At 6 bits for each base64 character, 22 of them
        // hold up to 132 bits.
        QVERIFY2(nonce.size() >= 22, policy.constData());
        // Exactly one script tag, and the next line finds a tag with the nonce of the policy, so
        // that one tag is the page's own script. Script markup let in through the argument would
        // raise the count to 2.
        QCOMPARE(page.count("<script"), 1);
        QVERIFY(page.contains("<script nonce=\"" + nonce + "\">"));
        // The tests that confirm go on with this token. An empty one here would turn their form
        // into one that carries no token.
        QVERIFY(!tokenOf(reply).isEmpty());
    }

    // Returns the nonce out of the reply's policy header, or an empty string when script-src is
    // missing or its first source is no nonce. The pattern takes the base64 alphabet with its
    // padding.
    static QString scriptNonceOf(const RawReply& reply)
    {
        const QRegularExpression source("script-src 'nonce-([A-Za-z0-9+/=]+)'");
        return source.match(QString::fromLatin1(reply.header("Content-Security-Policy")))
            .captured(1);
    }

    // What the changing command "count" gets from a request with `headers` (lines end in
    // "|", %1 is the HTTP port); a POST sends the argument as a form's body too.
    void verifyRequestFor(const QString& method, const QString& headers, Outcome outcome)
    {
        // A server for each call makes the run count start at 0 and keeps tokens and pages of one
        // row away from the next.
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        CountCommand* count = offerCount(server);
        // The port is asked for after start(), as the constructor was given 0 and the number is
        // needed for the header templates below.
        const quint16 port = quint16(server.portHTTP());
        // A POST has the argument in its body and in the target; a GET goes out with an empty body
        // and Content-Length: 0.
        const QByteArray body = method == "POST" ? "i=x" : "";
        const QByteArray head = QString(headers)
                                    .replace("%1", QString::number(port))
                                    .replace("|", "\r\n")
                                    .toUtf8()
                                + "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        // The list holds one flag for each request sent, here one. With value(0) a connection that
        // brings no reply yields a default-made RawReply and not an access past the end of the
        // list, so the failure shows in the checks that follow.
        const RawReply reply = RawReply::exchange(
            port, method.toLatin1() + " /count?i=x HTTP/1.1\r\n" + head + "\r\n" + body, {false})
                                   .value(0);
        verifyOutcome(reply, outcome, *count);
    }

    // The changing command "count", offered by the server.
    static CountCommand* offerCount(HTWSServer& server)
    {
        // The returned pointer is how the tests read runs and seen after a request. Here and in
        // the tests that fill commands themselves, updateCommandReference() follows the change of
        // the list and comes before the first request.
        auto* count = new CountCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        return count;
    }

    // The head of a Chromium navigation to the server on `port`, but for its site and
    // destination.
    static QByteArray navigationHead(quint16 port)
    {
        return "Host: 127.0.0.1:" + QByteArray::number(port)
               + "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, "
                 "like Gecko) Chrome/120.0.0.0 Safari/537.36\r\nUpgrade-Insecure-Requests: 1"
                 "\r\nAccept: text/html,*/*;q=0.8\r\nSec-Fetch-Mode: navigate\r\n";
    }

    // Reads the hidden token out of the page's form and returns an empty array when there is none,
    // as in a JSON reply. The pattern wants name directly before value and lower-case hex digits,
    // so a change to the form's markup or to the token's alphabet has to be made here as well.
    static QByteArray tokenOf(const RawReply& reply)
    {
        const QRegularExpression input("name=\"confirm\" value=\"([0-9a-f]+)\"");
        return input.match(QString::fromUtf8(reply.body)).captured(1).toLatin1();
    }

    // What a confirmation page says of a form that did not confirm; empty when nothing.
    static QString refusalOn(const RawReply& reply)
    {
        // The text ends at the first tag. The page writes an apostrophe as &#39;, which is turned
        // back so that the tests can look for plain words such as "this server's own".
        const QRegularExpression refused("<p class=\"refused\" role=\"alert\">([^<]*)</p>");
        return refused.match(QString::fromUtf8(reply.body)).captured(1).replace("&#39;", "'");
    }

private slots:
    // QTest calls this once before the other slots. The file is closed when page goes out of
    // scope, so its bytes are on disk before a server reads them. Several tests compare a reply's
    // body with exactly this text, so it has to be changed in all of them together.
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QFile page(root.filePath("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<p>page</p>");
    }

    // Each row holds one Host, further headers, the additional origins the server is told to
    // allow, and one verdict that has to hold alike for a command, a file and a WebSocket
    // handshake. The first rows keep the server's own host and vary the page's site; those from
    // "foreign host" on vary the host; the last ones hold near misses of names and origins.
    void requestsAreJudgedByHostAndSite_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("served");
        // %1 is the HTTP port, %2 the WebSocket port; header lines end in "|".
        const QString own = "127.0.0.1:%1";
        // An empty list of allowed origins leaves just the server's own hosts and origins.
        const QStringList none;
        // With no Origin, Referer or Sec-Fetch-Site nothing speaks of a page, and the request is
        // served.
        QTest::newRow("script") << own << "" << none << true;
        QTest::newRow("own page by Referer")
            << own << "Referer: http://127.0.0.1:%1/page.html|" << none << true;
        // A page from the WebSocket port counts as the server's own, although a browser sees
        // another port as another origin. The path and query of the Referer play no part.
        QTest::newRow("own page of the other port by Referer")
            << own << "Referer: http://127.0.0.1:%2/x?y=1|" << none << true;
        // Referer and Sec-Fetch-Site agree in this row. Rows below take one of them away and show
        // that either alone is enough for a refusal.
        QTest::newRow("image of another site")
            << own << "Referer: http://evil.example/page.html|Sec-Fetch-Site: cross-site|"
            << none << false;
        // The same address on port 8080 is the same site to a browser but another origin, so it is
        // refused like a foreign site.
        QTest::newRow("image of another local origin")
            << own << "Referer: http://127.0.0.1:8080/a.html|Sec-Fetch-Site: same-site|"
            << none << false;
        // A Referer that cannot be read is refused; it must not be treated like a missing one,
        // which would be served as the script row is.
        QTest::newRow("Referer that is no URL") << own << "Referer: ::|" << none << false;
        QTest::newRow("listed origin by Referer")
            << own << "Referer: http://lab-pc:8080/p.html|" << QStringList{"http://lab-pc:8080"}
            << true;
        QTest::newRow("Referer whose origin only starts like a listed one")
            << own << "Referer: http://lab-pc:8080/p.html|" << QStringList{"http://lab-pc:80"}
            << false;
        // Where both are sent, Origin decides. This row pairs a foreign Origin with the server's
        // own Referer, the one after it swaps them, and the verdict follows the Origin both times.
        QTest::newRow("Origin before Referer")
            << own << "Origin: http://evil.example|Referer: http://127.0.0.1:%1/|" << none
            << false;
        QTest::newRow("own Origin, another Referer")
            << own << "Origin: http://127.0.0.1:%1|Referer: http://evil.example/|" << none
            << true;
        // With neither Origin nor Referer, Sec-Fetch-Site decides: cross-site and same-site are
        // refused, same-origin and none are served.
        QTest::newRow("no referrer, cross-site")
            << own << "Sec-Fetch-Site: cross-site|" << none << false;
        QTest::newRow("no referrer, same-site")
            << own << "Sec-Fetch-Site: same-site|" << none << false;
        QTest::newRow("no referrer, same-origin")
            << own << "Sec-Fetch-Site: same-origin|" << none << true;
        QTest::newRow("typed into the address bar")
            << own << "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|" << none << true;

        // Nothing but the Host is wrong here, so this row fails if the host check is dropped while
        // the site checks stay.
        QTest::newRow("foreign host") << "evil.example:%1" << "" << none << false;
        // A name of another site can be made to resolve to this computer, and then Origin and Host
        // agree with each other. Comparing just these two would serve the page, so the Host has to
        // be compared with the names the server goes by.
        QTest::newRow("rebound page")
            << "evil.example:%1" << "Origin: http://evil.example:%1|" << none << false;
        QTest::newRow("rebound page, Referer")
            << "evil.example:%1" << "Referer: http://evil.example:%1/|" << none << false;
        QTest::newRow("name that starts like localhost")
            << "localhost.evil.example:%1" << "" << none << false;
        // Host names do not depend on case, and the next row adds the final dot of an absolute
        // name; both still mean localhost.
        QTest::newRow("localhost") << "LocalHost:%1" << "" << none << true;
        QTest::newRow("absolute localhost") << "localhost.:%1" << "" << none << true;
        QTest::newRow("own page by name")
            << "localhost:%1" << "Referer: http://localhost:%1/page.html|" << none << true;
        // The name is read at run time, so this row and those built from name below differ from
        // one computer to the next.
        QTest::newRow("this computer's name")
            << QHostInfo::localHostName() + ":%1" << "" << none << true;
        // An address written in numbers needs no name lookup, so no foreign name can stand behind
        // it. The computer that runs the test need not have this address.
        QTest::newRow("LAN address") << "192.168.1.20:%1" << "" << none << true;
        QTest::newRow("IPv6 address") << "[::1]:%1" << "" << none << true;
        // Listing an origin admits its host as a Host as well. The entry's port 9475 and its final
        // slash do not matter for this: the request names the same host with the server's own
        // port.
        QTest::newRow("host of a listed origin")
            << "lab-alias:%1" << "" << QStringList{"http://other", "http://lab-alias:9475/"}
            << true;
        // The entry "*" lifts the check of the Host too, not just that of the page's origin.
        QTest::newRow("every origin allowed") << "evil.example:%1" << "" << QStringList{"*"}
                                              << true;
        // Names and origins that only look like ours.
        const QString name = QHostInfo::localHostName().toLower();
        QTest::newRow("this computer's .local name") << name + ".local:%1" << "" << none << true;
        // The computer's own .local name is accepted, but not the .local ending as such: with a
        // computer named lab1, lab1.local is served and other-lab1.local is refused.
        QTest::newRow("another .local name") << "other-" + name + ".local:%1" << "" << none
                                             << false;
        // This row and the next put the own name at the start and at the end of a longer one, so a
        // comparison by startsWith or endsWith fails one of them.
        QTest::newRow("name that starts like this computer's")
            << name + ".evil.example:%1" << "" << none << false;
        QTest::newRow("name that ends like this computer's")
            << "evil-" + name + ":%1" << "" << none << false;
        QTest::newRow("name that ends like a listed host")
            << "xlab-alias:%1" << "" << QStringList{"http://lab-alias:9475"} << false;
        QTest::newRow("origin that starts like ours")
            << own << "Origin: http://127.0.0.1.evil.example:%1|" << none << false;
        // The Origin's text ends in the server's own address and port without being that origin,
        // so a comparison of endings would let it through.
        QTest::newRow("origin that ends like ours")
            << own << "Origin: http://evil.example127.0.0.1:%1|" << none << false;
        QTest::newRow("Referer that starts like ours")
            << own << "Referer: http://127.0.0.1.evil.example:%1/page.html|" << none << false;
        // An http origin without a port means port 80, which is not the port this server listens
        // on, so it is another origin. Leaving the port out must not count as matching any port.
        QTest::newRow("own host on port 80") << own << "Origin: http://127.0.0.1|" << none
                                             << false;
        QTest::newRow("own host on port 80, Referer")
            << own << "Referer: http://127.0.0.1/page.html|" << none << false;
    }
    // Asks the same server three times with the headers of one row: over HTTP for a command and
    // for a file, then by a WebSocket handshake. All three have to reach the same verdict, so a
    // check added to one way in and forgotten in another shows here.
    void requestsAreJudgedByHostAndSite()
    {
        QFETCH(QString, host);
        QFETCH(QString, headers);
        QFETCH(QStringList, allowed);
        QFETCH(bool, served);
        HTWSServer server(0, 0, root.path(), "Admission");
        ServerLimits limits;
        // The limits are handed over before start(), so the very first request is judged by them.
        limits.allowedOrigins = allowed;
        server.setLimits(limits);
        QVERIFY(server.start());
        // A command that only reads: what a page may change is judged apart.
        auto* count = new LookCommand(&server);
        server.commands << count;
        server.updateCommandReference();
        // Takes its text by value, because replace() works in place and the fetched row is used
        // again for the handshake. It reads the ports when called, so it must not be used before
        // start().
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
            RawReply::exchange(port, "GET /look HTTP/1.1\r\n" + head + "\r\n", {false}).value(0);
        QCOMPARE(command.status, served ? 200 : 403);
        // The command is the first request to this server, so one run is expected when served and
        // none when refused, whatever the reply says.
        QCOMPARE(count->runs, served ? 1 : 0);
        if (!served) {
            QCOMPARE(command.json().value("result").toBool(true), false);
            QVERIFY(!command.json().value("error").toString().isEmpty());
        }
        const RawReply file =
            RawReply::exchange(port, "GET /page.html HTTP/1.1\r\n" + head + "\r\n", {false})
                .value(0);
        QCOMPARE(file.status, served ? 200 : 403);
        // Compares in both directions: a served reply has exactly the file's content, and a
        // refused one must not contain it as its body.
        QCOMPARE(file.body == "<p>page</p>", served);

        RawWebSocket client;
        QByteArray handshake = RawWebSocket::handshake(fill(headers));
        handshake.replace("Host: 127.0.0.1\r\n", "Host: " + fill(host) + "\r\n");
        // Status 101 is the switch to WebSocket. The refusal comes as a plain HTTP 403 before any
        // frame is exchanged.
        QCOMPARE(client.open(quint16(server.portWebSocket()), handshake), served ? 101 : 403);
        if (served) {
            // 0x1 is the opcode of a text frame. Reading the answer first makes sure the command
            // has run by the time the count is compared: one run by HTTP and one by this frame
            // make 2.
            client.send(0x1, "look");
            QVERIFY(client.read().has_value());
            QCOMPARE(count->runs, 2);
        } else {
            // A refused client has to find its connection closed as well, so that nothing it sends
            // later can reach a command.
            QVERIFY(client.waitClosed());
            QCOMPARE(count->runs, 0);
        }
    }

    // A page of any site makes a browser send requests without an origin to this computer
    // addressed by its name or a LAN address (an image, a script, a form): what shows a
    // browser may only read. Clients that show none are served as before.
    void browsersThatTellNoOriginOnlyRead_data()
    {
        // All rows go to the server's own address and carry no sign of another site, so what
        // decides is whether the request looks like a browser's and whether it looks like a
        // navigation.
        QTest::addColumn<QString>("headers");
        QTest::addColumn<Outcome>("outcome");
        // Header lines end in "|"; %1 is the HTTP port.
        const QString agent = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                              "(KHTML, like Gecko) Chrome/150.0.0.0 Safari/537.36|";
        QTest::newRow("curl") << "User-Agent: curl/7.88.1|Accept: */*|" << Runs;
        QTest::newRow("script") << "User-Agent: python-requests/2.28|" << Runs;
        QTest::newRow("no agent") << "" << Runs;
        // Qt's network access sends this bare agent, so the word Mozilla by itself must not count
        // as a sign of a browser.
        QTest::newRow("program on Qt's network access") << "User-Agent: Mozilla/5.0|" << Runs;
        // The words of a browser's agent stand in the middle here. An agent counts by how it
        // begins, not by what it mentions.
        QTest::newRow("agent naming a browser later")
            << "User-Agent: lab-script (like Mozilla/5.0)|" << Runs;
        QTest::newRow("image") << agent + "Accept: image/avif,image/webp,*/*|" << Refused;
        QTest::newRow("script of a page") << agent + "Accept: */*|" << Refused;
        // There is no agent in this row: the Upgrade-Insecure-Requests header is enough to take
        // the request for a navigation, which leads to the page that asks and not to a refusal.
        QTest::newRow("form")
            << "Upgrade-Insecure-Requests: 1|Accept: text/html,application/xhtml+xml|" << Asks;
        QTest::newRow("browser agent alone") << agent << Refused;
        QTest::newRow("upgrade alone") << "Upgrade-Insecure-Requests: 1|" << Asks;
        // Without the upgrade header, a browser's agent together with an Accept for HTML still
        // marks a navigation. The same Accept without such an agent, in the next row, marks
        // nothing.
        QTest::newRow("link of a browser") << agent + "Accept: text/html,*/*;q=0.8|" << Asks;
        // What a program accepts tells nothing: Java asks for HTML and images by default.
        QTest::newRow("HTML accepted") << "Accept: TEXT/HTML|" << Runs;
        QTest::newRow("image accepted") << "Accept: image/png|" << Runs;
        QTest::newRow("Mozilla without an engine") << "User-Agent: Mozilla/5.0 (X11)|" << Runs;
        // The client hint alone shows a browser, even with no User-Agent at all.
        QTest::newRow("client hints") << "Sec-CH-UA: \"Chromium\";v=\"150\"|" << Refused;
        // From here on the agent is a browser's, but Referer, Sec-Fetch-Site or Origin in turn
        // tells that the page is the server's own. One of them is enough for the command to run.
        QTest::newRow("page of this server")
            << agent + "Referer: http://127.0.0.1:%1/page.html|" << Runs;
        QTest::newRow("same origin told") << agent + "Sec-Fetch-Site: same-origin|" << Runs;
        QTest::newRow("own origin") << agent + "Origin: http://127.0.0.1:%1|" << Runs;
    }
    // Offers a changing and a reading command on one server and sends the same head to both and to
    // a file, so a row that is refused the first still has to get the other two.
    void browsersThatTellNoOriginOnlyRead()
    {
        QFETCH(QString, headers);
        QFETCH(Outcome, outcome);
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
        // Each call uses the head of the row unchanged, so the three requests differ in nothing
        // but their target.
        const auto get = [&](const QByteArray& target) {
            return RawReply::exchange(port, "GET " + target + " HTTP/1.1\r\n" + head + "\r\n",
                                      {false})
                .value(0);
        };
        const RawReply changing = get("/count?i=x");
        verifyOutcome(changing, outcome, *count);
        // A refusal for the host or the site is a 403 too. The words show that this one was given
        // because the client may only read.
        if (outcome == Refused)
            QVERIFY(changing.json().value("error").toString().contains("only read"));
        // Reading stays open to every client.
        QCOMPARE(get("/look").status, 200);
        // The reading command is counted apart from the changing one, so a mix-up of the two would
        // show in one of the counts.
        QCOMPARE(look->runs, 1);
        const RawReply file = get("/page.html");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("<p>page</p>"));
    }

    // What real browsers, lab programs and script runtimes send, header for header. A
    // browser's image, script, prefetch and fetch, to this computer's address or to the
    // loopback address with the fetch metadata browsers send there, change nothing; its
    // navigations, typed or opened from another program, ask the user first; every program
    // is served, the fetch of Node, Deno and Bun, Go and an app's main process by the loopback
    // address included.
    void realAgentsChangeOnlyAsTheUserOrAProgram_data()
    {
        // Each head is put together from the pieces below, in the order the client sends them, and
        // verifyRequestFor() sends it without adding a Host. A new row therefore has to bring its
        // own Host line, mostly through lan or own.
        QTest::addColumn<QString>("headers");
        QTest::addColumn<Outcome>("outcome");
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
        const QString electron =
            "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "lab-stimulus/2.3.0 Chrome/120.0.6099.291 Electron/28.2.0 Safari/537.36|";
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
        // Sec-Fetch-Site: none says that no page is behind the request, and Sec-Fetch-User: ?1
        // that the user started it. Rows for links opened elsewhere leave the second out and must
        // still ask.
        const QString typed = "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|Sec-Fetch-User: ?1|"
                              "Sec-Fetch-Dest: document|";

        QTest::newRow("Chromium image") << lan + chromium + "Accept: image/avif,image/webp,"
                                                            "image/apng,image/svg+xml,image/*,"
                                                            "*/*;q=0.8|" + chromiumEnd
                                        << Refused;
        QTest::newRow("Chromium script") << lan + chromium + "Accept: */*|" + chromiumEnd << Refused;
        // No fetch metadata reaches a LAN address, so the upgrade header and the Accept for HTML
        // have to tell this navigation from the script in the row above.
        QTest::newRow("Chromium form") << lan + upgrade + chromium + chromiumPage + chromiumEnd
                                       << Asks;
        QTest::newRow("Chromium fetch, no-cors") << lan + chromium + "Accept: */*|" + chromiumEnd
                                                 << Refused;
        QTest::newRow("Chromium link prefetch")
            << lan + "Purpose: prefetch|" + chromium + "Accept: */*|" + chromiumEnd << Refused;
        // Matches a navigation without a page behind it except for Sec-Purpose. A page can cause
        // such a prefetch without the user seeing it, so it is refused and no confirmation page is
        // made for it.
        QTest::newRow("Chromium speculation rules, prefetch")
            << own + hints + upgrade + chromium + chromiumPage + "Sec-Purpose: prefetch|"
                   + "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << Refused;
        // The header holds "prefetch;prerender" here, so a comparison with the bare word prefetch
        // would miss it and answer with the confirmation page.
        QTest::newRow("Chromium speculation rules, prerender")
            << own + hints + upgrade + chromium + chromiumPage
                   + "Sec-Purpose: prefetch;prerender|Sec-Fetch-Site: none|"
                     "Sec-Fetch-Mode: navigate|Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << Refused;
        QTest::newRow("Chromium image, loopback")
            << own + hints + chromium + "Accept: image/avif,image/webp,*/*;q=0.8|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: no-cors|Sec-Fetch-Dest: image|"
                   + chromiumEnd
            << Refused;
        // No page can make a browser say it comes from no page for nothing a page shows.
        QTest::newRow("Chromium request of its own")
            << own + hints + chromium + "Accept: */*|Sec-Fetch-Site: none|Sec-Fetch-Mode: no-cors|"
                   + "Sec-Fetch-Dest: empty|" + chromiumEnd
            << Runs;
        QTest::newRow("Chromium typed into the address bar")
            << own + hints + upgrade + chromium + chromiumPage + typed + chromiumEnd << Asks;
        QTest::newRow("Firefox image")
            << lan + firefox + "Accept: image/avif,image/webp,image/png,image/svg+xml,image/*;"
                               "q=0.8,*/*;q=0.5|" + firefoxEnd
            << Refused;
        QTest::newRow("Firefox script") << lan + firefox + "Accept: */*|" + firefoxEnd << Refused;
        QTest::newRow("Firefox form") << lan + firefox + firefoxPage + firefoxEnd + upgrade
                                      << Asks;
        QTest::newRow("Firefox fetch") << lan + firefox + "Accept: */*|" + firefoxEnd << Refused;
        // Here the prefetch is told by X-Moz and not by Purpose or Sec-Purpose. At a LAN address
        // the browser's agent alone is already enough for the refusal.
        QTest::newRow("Firefox link prefetch")
            << lan + firefox + "Accept: */*|" + firefoxEnd + "X-Moz: prefetch|" << Refused;
        // Site, mode and destination are those of "Chromium request of its own", which runs.
        // Sec-Purpose is what has to turn this one into a refusal.
        QTest::newRow("Firefox prefetch, loopback")
            << own + firefox + "Accept: */*|" + firefoxEnd
                   + "Sec-Purpose: prefetch|Sec-Fetch-Dest: empty|Sec-Fetch-Mode: no-cors|"
                     "Sec-Fetch-Site: none|"
            << Refused;
        // The metadata stands in another order and after the upgrade header, so the verdict must
        // not depend on the order of header lines.
        QTest::newRow("Firefox typed into the address bar")
            << own + firefox + firefoxPage + firefoxEnd + upgrade
                   + "Sec-Fetch-Dest: document|Sec-Fetch-Mode: navigate|Sec-Fetch-Site: none|"
                     "Sec-Fetch-User: ?1|"
            << Asks;
        QTest::newRow("Safari image")
            << lan + "Accept: image/webp,image/avif,image/jxl,image/heic,image/heic-sequence,"
                     "video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5|"
                   + safari + safariEnd
            << Refused;
        QTest::newRow("Safari script") << lan + "Accept: */*|" + safari + safariEnd << Refused;
        QTest::newRow("Safari navigation")
            << lan + upgrade + safariPage + safari + safariEnd << Asks;
        QTest::newRow("Safari prefetch") << lan + "Purpose: prefetch|Accept: */*|" + safari
                                                + safariEnd
                                         << Refused;

        // A link in a mail, a chat or a PDF reaches the browser as if it were typed.
        QTest::newRow("Chromium link opened from another program")
            << own + hints + upgrade + chromium + chromiumPage
                   + "Sec-Fetch-Site: none|Sec-Fetch-Mode: navigate|Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << Asks;
        // Another site is named twice, by Sec-Fetch-Site and by Referer, and still the answer is a
        // page and not a refusal: a navigation to a document shows the user the question and runs
        // nothing by itself.
        QTest::newRow("Chromium link of a web mail")
            << own + hints + upgrade + chromium + chromiumPage
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: navigate|Sec-Fetch-User: ?1|"
                     "Sec-Fetch-Dest: document|Referer: https://mail.example/|"
                   + chromiumEnd
            << Asks;
        // A page on another port of this computer counts as same-site. Its link asks, while its
        // image in the next row, with no document to show a question in, is refused.
        QTest::newRow("Chromium link of a sibling port")
            << own + hints + upgrade + chromium + chromiumPage
                   + "Sec-Fetch-Site: same-site|Sec-Fetch-Mode: navigate|Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << Asks;
        QTest::newRow("Chromium image of a sibling port, no Referer")
            << own + hints + chromium + "Accept: image/avif,image/webp,*/*;q=0.8|"
                   + "Sec-Fetch-Site: same-site|Sec-Fetch-Mode: no-cors|Sec-Fetch-Dest: image|"
                   + chromiumEnd
            << Refused;
        QTest::newRow("Chromium fetch of another site")
            << own + hints + chromium + "Accept: */*|Origin: http://evil.example|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: cors|Sec-Fetch-Dest: empty|"
                   + chromiumEnd
            << Refused;
        // Carries the same hints and agent as the refused fetch above it. The own Origin and
        // same-origin make the difference and let it run.
        QTest::newRow("Chromium page of this server")
            << own + hints + chromium + "Accept: */*|Origin: http://127.0.0.1:%1|"
                   + "Sec-Fetch-Site: same-origin|Sec-Fetch-Mode: cors|Sec-Fetch-Dest: empty|"
                   + "Referer: http://127.0.0.1:%1/page.html|" + chromiumEnd
            << Runs;
        QTest::newRow("Firefox link opened from another program")
            << own + firefox + firefoxPage + firefoxEnd + upgrade
                   + "Sec-Fetch-Dest: document|Sec-Fetch-Mode: navigate|Sec-Fetch-Site: none|"
            << Asks;
        QTest::newRow("Electron window, page of another site")
            << own + hints + electron + "Accept: */*|Referer: http://evil.example/|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: no-cors|Sec-Fetch-Dest: image|"
                   + chromiumEnd
            << Refused;
        // Pages an app shows from app:// or file:// send no Referer.
        QTest::newRow("Electron window, image of an app page")
            << own + hints + electron + "Accept: image/avif,image/webp,*/*;q=0.8|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: no-cors|Sec-Fetch-Dest: image|"
                   + chromiumEnd
            << Refused;
        // The app's page sends no Referer, but its link is still a navigation to a document, so
        // the user is asked as for a link of a web page.
        QTest::newRow("Electron window, link of an app page")
            << own + hints + upgrade + electron + chromiumPage
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: navigate|Sec-Fetch-User: ?1|"
                     "Sec-Fetch-Dest: document|"
                   + chromiumEnd
            << Asks;
        // An Origin with a scheme other than http is a foreign origin like any other; it must not
        // be skipped as unreadable.
        QTest::newRow("Electron window, fetch of an app page")
            << own + hints + electron + "Accept: */*|Origin: app://notes|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: cors|Sec-Fetch-Dest: empty|"
                   + chromiumEnd
            << Refused;
        // The word null is what a browser sends for a page without a usable origin. It has to
        // count as foreign, not as a missing Origin.
        QTest::newRow("Electron window, fetch of a file page")
            << own + hints + electron + "Accept: */*|Origin: null|"
                   + "Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: cors|Sec-Fetch-Dest: empty|"
                   + chromiumEnd
            << Refused;
        QTest::newRow("Electron window, image of an app page, LAN")
            << lan + electron + "Accept: image/avif,image/webp,*/*;q=0.8|" + chromiumEnd
            << Refused;

        // This program sends Sec-Fetch-Mode but neither Sec-Fetch-Site nor a browser's agent. The
        // mode alone must therefore not be taken for the sign of a browser.
        QTest::newRow("Node fetch")
            << own + "Accept: */*|Accept-Language: *|Sec-Fetch-Mode: cors|User-Agent: node|"
                     "Accept-Encoding: gzip, deflate|"
            << Runs;
        QTest::newRow("Node 18 fetch")
            << lan + "Accept: */*|Accept-Language: *|Sec-Fetch-Mode: cors|User-Agent: undici|"
                     "Accept-Encoding: gzip, deflate|"
            << Runs;
        QTest::newRow("Node http")
            << "Host: 192.168.1.20:%1|Connection: close|" << Runs;
        QTest::newRow("Deno fetch")
            << "Accept: */*|Accept-Language: *|User-Agent: Deno/1.40.2|"
               "Accept-Encoding: gzip, br|Host: 127.0.0.1:%1|"
            << Runs;
        QTest::newRow("Bun fetch")
            << "Connection: keep-alive|User-Agent: Bun/1.0.25|Accept: */*|Host: 127.0.0.1:%1|"
               "Accept-Encoding: gzip, deflate, br|"
            << Runs;
        QTest::newRow("Go net/http")
            << "Host: 192.168.1.20:%1|User-Agent: Go-http-client/1.1|Accept-Encoding: gzip|"
            << Runs;
        // The agent and the hints are those of the windows above; Sec-Fetch-Site: none without a
        // prefetch header is what lets this request run. The next row shows the same with the mode
        // cors.
        QTest::newRow("Electron main process, loopback")
            << own + hints + electron + "Accept: */*|Sec-Fetch-Site: none|"
                   + "Sec-Fetch-Mode: no-cors|Sec-Fetch-Dest: empty|" + chromiumEnd
            << Runs;
        QTest::newRow("Electron main process net.fetch, loopback")
            << own + hints + electron + "Accept: */*|Sec-Fetch-Site: none|"
                   + "Sec-Fetch-Mode: cors|Sec-Fetch-Dest: empty|" + chromiumEnd
            << Runs;
        // What tells the main process from its windows is the fetch metadata its requests
        // carry, and a request that says it comes from a page of another site is that page's.
        QTest::newRow("Electron main process, cross-site metadata")
            << own + hints + electron + "Accept: */*|Sec-Fetch-Site: cross-site|"
                   + "Sec-Fetch-Mode: cors|Sec-Fetch-Dest: empty|" + chromiumEnd
            << Refused;
        // Browsers send no fetch metadata to a LAN address: the main process's request is
        // told from an image of its windows by nothing, and only reads. Node's http and fetch
        // are served there (above).
        QTest::newRow("Electron main process, LAN")
            << lan + electron + "Accept: */*|" + chromiumEnd << Refused;

        // The Accept begins with text/html, as a navigation's does, and must not bring up a
        // confirmation page that a program could not answer.
        QTest::newRow("Java HttpURLConnection")
            << "User-Agent: Java/17.0.9|Host: 192.168.1.20:%1|Accept: text/html, image/gif, "
               "image/jpeg, *; q=.2, */*; q=.2|Connection: keep-alive|"
            << Runs;
        // Begins with Mozilla/5.0 like a browser but names no browser engine, so it is served as a
        // program.
        QTest::newRow("Windows PowerShell 5.1")
            << "User-Agent: Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) "
               "WindowsPowerShell/5.1.19041.3803|Host: 192.168.1.20:%1|Connection: Keep-Alive|"
            << Runs;
        QTest::newRow("PowerShell 7")
            << "Host: 192.168.1.20:%1|User-Agent: Mozilla/5.0 (Windows NT 10.0; Microsoft "
               "Windows 10.0.22631; en-US) PowerShell/7.4.0|Accept-Encoding: gzip, deflate, br|"
            << Runs;
        QTest::newRow("WinHttp from VBA")
            << "Connection: Keep-Alive|Accept: */*|User-Agent: Mozilla/4.0 (compatible; Win32; "
               "WinHttp.WinHttpRequest.5)|Host: 192.168.1.20:%1|"
            << Runs;
        // MSIE and Trident are names of a browser and its engine, yet this agent belongs to a
        // library that programs use. The agents beginning with Mozilla/4.0 are all served here.
        QTest::newRow("MSXML")
            << "Accept: */*|Accept-Language: en-US|UA-CPU: AMD64|Accept-Encoding: gzip, deflate|"
               "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; Win64; x64; "
               "Trident/7.0; .NET4.0C; .NET4.0E)|Host: 192.168.1.20:%1|Connection: Keep-Alive|"
            << Runs;
        QTest::newRow("Office")
            << "Accept: */*|User-Agent: Mozilla/4.0 (compatible; ms-office; MSOffice 16)|"
               "Accept-Encoding: gzip, deflate|Host: 192.168.1.20:%1|Connection: Keep-Alive|"
            << Runs;
        QTest::newRow("compatible agent")
            << "Host: 192.168.1.20:%1|User-Agent: Mozilla/5.0 (compatible; StimulusRunner/3.1)|"
               "Accept: text/html, */*|"
            << Runs;
        QTest::newRow("curl") << "Host: 127.0.0.1:%1|User-Agent: curl/7.88.1|Accept: */*|" << Runs;
        QTest::newRow("python requests")
            << "Host: 192.168.1.20:%1|User-Agent: python-requests/2.28.1|Accept-Encoding: gzip, "
               "deflate|Accept: */*|Connection: keep-alive|"
            << Runs;
        QTest::newRow("python urllib")
            << "Accept-Encoding: identity|Host: 192.168.1.20:%1|User-Agent: Python-urllib/3.11|"
               "Connection: close|"
            << Runs;
        QTest::newRow("Qt network access")
            << "Host: 127.0.0.1:%1|Accept-Encoding: gzip, deflate|Accept-Language: en-US,*|"
               "User-Agent: Mozilla/5.0|Connection: Keep-Alive|"
            << Runs;
    }
    // All rows are GETs. Requests with a body are in the table of the next test.
    void realAgentsChangeOnlyAsTheUserOrAProgram()
    {
        QFETCH(QString, headers);
        QFETCH(Outcome, outcome);
        verifyRequestFor("GET", headers, outcome);
    }

    // Every kind of request a page can make a browser send, from every place a page can be
    // shown (another site with or without its Referer, a window of an app built on a browser
    // engine showing an app:// or file:// page, Firefox, and a LAN address, where browsers
    // send no fetch metadata): none runs a changing command; a navigation of a document
    // asks the user first, whatever else it is.
    void everyRequestAPageMakesRunsNothingUnasked_data()
    {
        // Builds its rows as a product of 7 places a page can be shown and 29 kinds of request,
        // 203 rows in all. The expected outcome is worked out by one rule in the loop, so a new
        // place or kind needs just its entry in a list.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<Outcome>("outcome");
        // One place a page is shown, as the server sees it: the head says which address was asked
        // for and by which browser.
        struct Context
        {
            const char* name;
            QString head;
            // What the page's origin is sent as, where browsers send it.
            QString origin;
            // False for the two LAN entries. The loop then adds no Sec-Fetch lines, and the server
            // has to judge by the remaining headers.
            bool metadata;
        };
        const QString chromium = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                                 "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36|";
        const QString electron =
            "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "notes/1.4.2 Chrome/120.0.6099.291 Electron/28.2.0 Safari/537.36|";
        const QString hints = "sec-ch-ua: \"Chromium\";v=\"120\"|sec-ch-ua-mobile: ?0|"
                              "sec-ch-ua-platform: \"Linux\"|";
        const QString firefox = "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) "
                                "Gecko/20100101 Firefox/128.0|";
        const QString own = "Host: 127.0.0.1:%1|";
        const QList<Context> contexts{
            {"Chromium, another site without Referer", own + chromium + hints,
             "http://evil.example", true},
            {"Chromium, another site", own + chromium + hints + "Referer: http://evil.example/|",
             "http://evil.example", true},
            {"Electron window, app page", own + electron + hints, "app://notes", true},
            {"Electron window, file page", own + electron + hints, "null", true},
            {"Firefox, another site without Referer", own + firefox, "http://evil.example", true},
            {"Chromium, LAN address", "Host: 192.168.1.20:%1|" + chromium, "http://evil.example",
             false},
            {"Electron window, LAN address", "Host: 192.168.1.20:%1|" + electron, "null", false},
        };
        // One way a page can cause a request. The entry holds what is typical of the kind, and the
        // loop adds what depends on the place.
        struct Kind
        {
            const char* name;
            const char* method;
            // Fetch mode and destination.
            const char* mode;
            const char* destination;
            // Has to end in "|" like the other templates, since Origin and the metadata are
            // appended directly behind it.
            QString headers;
            // Whether browsers send the page's origin with it.
            bool withOrigin;
        };
        // The two headers that mark a navigation where there is no fetch metadata. The kinds with
        // the mode navigate all start from them.
        const QString page = "Upgrade-Insecure-Requests: 1|Accept: text/html,application/xhtml+"
                             "xml,*/*;q=0.8|";
        const QList<Kind> kinds{
            {"image", "GET", "no-cors", "image", "Accept: image/avif,image/webp,*/*;q=0.8|", false},
            {"image redirected here", "GET", "no-cors", "image", "Accept: image/*|", false},
            {"script", "GET", "no-cors", "script", "Accept: */*|", false},
            {"style sheet", "GET", "no-cors", "style", "Accept: text/css,*/*;q=0.1|", false},
            {"font", "GET", "cors", "font", "Accept: */*|", true},
            {"audio", "GET", "no-cors", "audio", "Accept: */*|Range: bytes=0-|", false},
            {"video", "GET", "no-cors", "video", "Accept: */*|Range: bytes=0-|", false},
            {"text track", "GET", "cors", "track", "Accept: */*|", true},
            {"object", "GET", "no-cors", "object", "Accept: */*|", false},
            {"embed", "GET", "no-cors", "embed", "Accept: */*|", false},
            {"manifest", "GET", "cors", "manifest", "Accept: */*|", true},
            {"worker", "GET", "same-origin", "worker", "Accept: */*|", false},
            {"shared worker", "GET", "same-origin", "sharedworker", "Accept: */*|", false},
            {"fetch, no-cors", "GET", "no-cors", "empty", "Accept: */*|", false},
            {"fetch", "GET", "cors", "empty", "Accept: */*|", true},
            {"fetch, POST", "POST", "cors", "empty", "Content-Type: text/plain|", true},
            {"event source", "GET", "cors", "empty", "Accept: text/event-stream|", true},
            {"beacon", "POST", "no-cors", "empty", "Content-Type: text/plain|", true},
            {"ping", "POST", "no-cors", "empty",
             "Content-Type: text/ping|Ping-To: http://evil.example/|", true},
            {"report", "POST", "no-cors", "report", "Content-Type: application/csp-report|", true},
            {"link prefetch", "GET", "no-cors", "empty", "Accept: */*|Sec-Purpose: prefetch|",
             false},
            {"speculative prefetch", "GET", "navigate", "document",
             page + "Sec-Purpose: prefetch|", false},
            {"prerender", "GET", "navigate", "document", page + "Sec-Purpose: prefetch;prerender|",
             false},
            {"frame", "GET", "navigate", "iframe", page, false},
            {"form in a frame", "GET", "navigate", "iframe", page, false},
            {"link", "GET", "navigate", "document", page + "Sec-Fetch-User: ?1|", false},
            {"window opened", "GET", "navigate", "document", page, false},
            {"form", "GET", "navigate", "document", page + "Sec-Fetch-User: ?1|", false},
            {"form, POST", "POST", "navigate", "document",
             page + "Content-Type: application/x-www-form-urlencoded|", true},
        };
        for (const Context& context : contexts) {
            for (const Kind& kind : kinds) {
                QString headers = context.head + kind.headers;
                // Some kinds leave the origin out even though another site's page sent them, such
                // as images and links. For those the agent or the metadata has to be enough.
                if (kind.withOrigin)
                    headers += "Origin: " + context.origin + "|";
                if (context.metadata) {
                    // The placeholders of this literal are filled here by arg(), while the %1 in
                    // the context's Host line waits for the port in verifyRequestFor(). Calling
                    // arg() on the whole header text would put the fetch mode in place of the
                    // port.
                    headers += QString("Sec-Fetch-Site: cross-site|Sec-Fetch-Mode: %1|"
                                       "Sec-Fetch-Dest: %2|")
                                   .arg(kind.mode, kind.destination);
                }
                const bool navigates = QByteArray(kind.mode) == "navigate"
                                       && !kind.headers.contains("Sec-Purpose")
                                       && (context.metadata || !kind.withOrigin);
                QTest::addRow("%s, %s", context.name, kind.name)
                    << QString(kind.method) << headers << (navigates ? Asks : Refused);
            }
        }
    }
    void everyRequestAPageMakesRunsNothingUnasked()
    {
        QFETCH(QString, method);
        QFETCH(QString, headers);
        QFETCH(Outcome, outcome);
        verifyRequestFor(method, headers, outcome);
    }

    // Pages of other sites make the server answer as many confirmation pages as they like
    // (hidden frames, windows, typed addresses): the page the user has open still runs its
    // command, once.
    void aPendingConfirmationOutlivesWhatOtherPagesPileUp_data()
    {
        // Site and destination describe the requests piled up, not the user's own page, which is
        // the same in each row.
        QTest::addColumn<int>("pile");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("destination");
        for (const int pile : {64, 65, 1000}) {
            QTest::addRow("%d hidden frames of another site", pile) << pile << "cross-site"
                                                                     << "iframe";
            QTest::addRow("%d windows of another site", pile) << pile << "cross-site"
                                                               << "document";
            QTest::addRow("%d typed addresses", pile) << pile << "none" << "document";
        }
    }
    // The order is the test: the user's page comes first, then the pile, and then the form of that
    // first page. A store that dropped the oldest page when it got full would fail at the last
    // step.
    void aPendingConfirmationOutlivesWhatOtherPagesPileUp()
    {
        QFETCH(int, pile);
        QFETCH(QString, site);
        QFETCH(QString, destination);
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        CountCommand* count = offerCount(server);
        const quint16 port = quint16(server.portHTTP());
        const QByteArray browser = navigationHead(port);
        const RawReply page = RawReply::exchange(
            port, "GET /count?i=mine HTTP/1.1\r\n" + browser
                      + "Sec-Fetch-Site: none\r\nSec-Fetch-Dest: document\r\n\r\n", {false})
                                  .value(0);
        verifyConfirmationPage(page, "count", "mine");

        // Pipelined on a few connections, as a page's frames are.
        QByteArray piled;
        // Each request has its own argument, so the pile consists of different pages and cannot be
        // answered by handing out a single one again.
        for (int i = 0; i < pile; ++i) {
            piled += "GET /count?i=" + QByteArray::number(i) + " HTTP/1.1\r\n" + browser
                     + "Sec-Fetch-Site: " + site.toLatin1() + "\r\nSec-Fetch-Dest: "
                     + destination.toLatin1() + "\r\n\r\n";
        }
        const QList<RawReply> answered =
            RawReply::exchange(port, piled, QList<bool>(pile, false));
        // Checked before last() is used, because last() must not be called on an empty list. It
        // also shows that no request of the pile was dropped.
        QCOMPARE(answered.size(), pile);
        QCOMPARE(answered.last().status, 200);
        // The last page still gets a token: the server goes on making pages under the pile and
        // does not protect the first one by turning later ones away.
        QVERIFY(!tokenOf(answered.last()).isEmpty());
        QCOMPARE(count->runs, 0);

        const QByteArray body = "confirm=" + tokenOf(page);
        // The form goes to the target the page was made for, with the server's own origin. The
        // content length is counted from the body, so a token of another length needs no change
        // here.
        const QByteArray form =
            "POST /count?i=mine HTTP/1.1\r\n" + browser + "Sec-Fetch-Site: same-origin\r\n"
            + "Sec-Fetch-Dest: document\r\nOrigin: http://127.0.0.1:" + QByteArray::number(port)
            + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const RawReply ran = RawReply::exchange(port, form, {false}).value(0);
        QCOMPARE(ran.json().value("i").toString(), QString("mine"));
        // The list of arguments shows more than a count would: one run, and with the user's
        // argument and none of the pile's.
        QCOMPARE(count->seen, QStringList{"mine"});
        // The same bytes once more. The reply does not matter here; the unchanged list below shows
        // that the token did not run the command a second time.
        RawReply::exchange(port, form, {false});
        QCOMPARE(count->seen, QStringList{"mine"});
    }

    // The page tells what the run will do and what the command does, as the command says
    // it, with nothing of the client's read as markup.
    void theConfirmationPageSaysWhatTheRunDoes_data()
    {
        // An empty consequence or description means that the page must have no paragraph for it,
        // not an empty one.
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("consequence");
        QTest::addColumn<QString>("description");
        QTest::newRow("both") << "recordings" << "The folder \"recordings\" goes."
                              << "Removes folders";
        QTest::newRow("consequence alone") << "a" << "The folder \"a\" goes." << "";
        QTest::newRow("description alone") << "a" << "" << "Removes folders";
        // The client's markup reaches the page on two ways, as the argument and inside the
        // consequence, and the description brings markup of its own. All three have to appear
        // escaped.
        QTest::newRow("markup of the client")
            << "<img src=x onerror=alert(1)>" << "The folder \"<img src=x onerror=alert(1)>\" goes."
            << "Removes <b>folders</b>";
    }
    void theConfirmationPageSaysWhatTheRunDoes()
    {
        QFETCH(QString, argument);
        QFETCH(QString, consequence);
        QFETCH(QString, description);
        // A command whose consequence depends on the request: consequence() puts the argument it
        // is given into a sentence chosen by the row.
        class Telling : public CountCommand
        {
        public:
            using CountCommand::CountCommand;
            QString consequence(const QMap<QString, QString>& args) const override
            {
                // An empty template returns early, as arg() on a text without a placeholder has
                // nothing to fill and prints a warning.
                return told.isEmpty() ? QString() : told.arg(args.value("i"));
            }
            QString told;
        };
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        auto* telling = new Telling(&server);
        // Turns the row's sentence back into a template: with the argument recordings, 'The folder
        // "recordings" goes.' becomes 'The folder "%1" goes.' The full sentence appears on the
        // page only if the server passes the decoded argument on. The argument must occur nowhere
        // else in the sentence, or that place would be replaced too.
        telling->told = consequence.isEmpty() ? QString()
                                              : QString(consequence).replace(argument, "%1");
        telling->describe(description);
        server.commands << telling;
        server.updateCommandReference();
        const quint16 port = quint16(server.portHTTP());
        // Spaces, brackets and equals signs of the markup row would break the request line or the
        // query, so the argument is percent-encoded.
        const QByteArray target = "/count?i=" + QUrl::toPercentEncoding(argument);
        const RawReply page = RawReply::exchange(
            port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade-Insecure-Requests: 1\r\n"
                  "Accept: text/html\r\nSec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                  "Sec-Fetch-Dest: document\r\n\r\n", {false})
                                  .value(0);
        QCOMPARE(page.status, 200);
        const QString html = QString::fromUtf8(page.body);
        // One comparison serves both cases. With a text the paragraph has to be there; with an
        // empty one the search is for an empty paragraph of this class, which must be absent.
        QVERIFY2(html.contains("<p class=\"what\">" + consequence.toHtmlEscaped() + "</p>")
                     == !consequence.isEmpty(),
                 qPrintable(html));
        QVERIFY(html.contains("<p>" + description.toHtmlEscaped() + "</p>")
                == !description.isEmpty());
        QVERIFY(html.contains("<td>" + argument.toHtmlEscaped() + "</td>"));
        // The raw argument may stand in the page only if escaping leaves it as it is. "recordings"
        // passes by the second half; the img tag changes when escaped, so it must not be found.
        QVERIFY(!html.contains(argument) || argument.toHtmlEscaped() == argument);
        QCOMPARE(telling->runs, 0);
    }

    // A link opened from another program asks on the server's own page; only that page's
    // form runs the command, once, from the server's own origin with the page's token. A
    // page of another site, which can neither read nor frame the page, a form without an
    // origin, a guessed or missing token and the token sent to another target run nothing.
    void onlyTheConfirmationPagesOwnFormRunsTheCommand_data()
    {
        // In each row the page was made for /count?i=x. The columns vary what the form sends back:
        // its headers about the site, its target and its token.
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("runs");
        // What the page shown again says of the form (empty: it says nothing of one).
        QTest::addColumn<QString>("why");
        // Header lines end in "|"; %1 is the HTTP port; "page" sends the page's token,
        // "another run" that of a page the same command got from another server.
        const QString own = "Origin: http://127.0.0.1:%1|Sec-Fetch-Site: same-origin|"
                            "Referer: http://127.0.0.1:%1/count?i=x|";
        // Parts of the sentences the page shows, searched for with contains(). A change of the
        // server's wording has to be repeated here.
        const QString foreign = "sent by a page other than this server's own";
        const QString unknown = "not made by this run of Tarvex for this command";
        QTest::newRow("the page's form") << own << "/count?i=x" << "page" << true << "";
        QTest::newRow("the form of another site")
            << "Origin: http://evil.example|Sec-Fetch-Site: cross-site|" << "/count?i=x"
            << "page" << false << foreign;
        // The address is the same and only the port differs. That is another origin, so even the
        // right token does not help.
        QTest::newRow("the form of this computer's other port")
            << "Origin: http://127.0.0.1:8080|Sec-Fetch-Site: same-site|" << "/count?i=x"
            << "page" << false << foreign;
        QTest::newRow("a form of no origin") << "Origin: null|Sec-Fetch-Site: cross-site|"
                                             << "/count?i=x" << "page" << false << foreign;
        // Sec-Fetch-Site: same-origin does not stand in for the Origin header here: without it the
        // form counts as foreign.
        QTest::newRow("no origin told") << "Sec-Fetch-Site: same-origin|" << "/count?i=x"
                                        << "page" << false << foreign;
        // The token is genuine but was made for i=x, and the form asks for i=y. A token holds for
        // one command with its arguments.
        QTest::newRow("another target") << own << "/count?i=y" << "page" << false << unknown;
        // Has the form of a token, lower-case hex digits, so it is refused because the server did
        // not make it and not because of its looks.
        QTest::newRow("a guessed token")
            << own << "/count?i=x" << "0123456789abcdef0123456789abcdef" << false << unknown;
        QTest::newRow("the page of another run") << own << "/count?i=x" << "another run"
                                                 << false << unknown;
        // A form without a token is treated as a first request: the page asks again and gives no
        // reason, which is why the last column is empty.
        QTest::newRow("no token") << own << "/count?i=x" << "" << false << "";
    }
    // Gets a page, sends a form made from the row, and then sends the same form again. What the
    // second sending must do follows from whether the first one ran.
    void onlyTheConfirmationPagesOwnFormRunsTheCommand()
    {
        QFETCH(QString, site);
        QFETCH(QString, target);
        QFETCH(QString, token);
        QFETCH(bool, runs);
        QFETCH(QString, why);
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        CountCommand* count = offerCount(server);
        const quint16 port = quint16(server.portHTTP());
        const auto fill = [&](QString text) {
            return text.replace("%1", QString::number(port)).replace("|", "\r\n").toUtf8();
        };
        // Leaves Sec-Fetch-Site out on purpose: fetching the page adds none, as for a link from
        // another program, and the form adds what the row says.
        const QByteArray browser = fill(
            "Host: 127.0.0.1:%1|User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
            "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36|Upgrade-Insecure-Requests: 1|"
            "Accept: text/html,application/xhtml+xml,*/*;q=0.8|Sec-Fetch-Mode: navigate|"
            "Sec-Fetch-Dest: document|");
        const RawReply page = RawReply::exchange(
            port, "GET /count?i=x HTTP/1.1\r\n" + browser + "Sec-Fetch-Site: none\r\n\r\n",
            {false}).value(0);
        verifyConfirmationPage(page, "count", "x");
        QCOMPARE(count->runs, 0);
        // A token other than the two keywords is sent as it stands, the empty one included.
        QByteArray sentToken = token.toLatin1();
        if (token == "page") {
            sentToken = tokenOf(page);
        } else if (token == "another run") {
            // A server started again, or another instance, made it for the same target.
            HTWSServer other(0, 0, root.path(), "Admission");
            QVERIFY(other.start());
            offerCount(other);
            // The Host line still carries the first server's port. The second server is expected
            // to answer with its page all the same, since the address is one it goes by.
            sentToken = tokenOf(RawReply::exchange(quint16(other.portHTTP()),
                                                   "GET /count?i=x HTTP/1.1\r\n" + browser
                                                       + "Sec-Fetch-Site: none\r\n\r\n",
                                                   {false})
                                    .value(0));
            // An empty token would quietly turn this row into the one without a token.
            QVERIFY(!sentToken.isEmpty());
        }

        const QByteArray body = "confirm=" + sentToken;
        const QByteArray form = "POST " + target.toLatin1() + " HTTP/1.1\r\n" + browser
                                + fill(site)
                                + "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: "
                                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const RawReply sent = RawReply::exchange(port, form, {false}).value(0);
        // Read before the reply is looked at, so a run behind a page that claims to ask is found.
        QCOMPARE(count->runs, runs ? 1 : 0);
        if (runs) {
            QCOMPARE(sent.status, 200);
            QCOMPARE(sent.json().value("i").toString(), QString("x"));
            QVERIFY(sent.json().value("result").toBool());
        } else {
            // The page asks again, and says why the form did not run the command.
            verifyConfirmationPage(sent, "count", target.section('=', 1));
            // Needed beside the next line, because contains() is true for an empty text: in the
            // row without a token, this comparison alone shows that the page gives no reason.
            QCOMPARE(refusalOn(sent).isEmpty(), why.isEmpty());
            QVERIFY2(refusalOn(sent).contains(why), sent.body.constData());
        }
        // A token is good once: sent again, it runs nothing more, and the page says so.
        const RawReply again = RawReply::exchange(port, form, {false}).value(0);
        // The count is the same as after the first sending: still 1 where the form ran, still 0
        // where it did not.
        QCOMPARE(count->runs, runs ? 1 : 0);
        // The reply of a run repeats the argument as i, as checked above. Its absence shows that
        // this answer is no second run.
        QVERIFY(again.json().value("i").isUndefined());
        if (runs)
            QVERIFY2(refusalOn(again).contains("used already"), again.body.constData());
    }

    // A program that asks for confirmation pages and sends their forms, thousands of them
    // (a program may send every header a browser sends), uses up only the room of its own
    // computer: the page the user has open on another computer still confirms. On the same
    // computer the user's page asks again, saying why, and the page it shows confirms.
    void aProgramsConfirmationsLeaveTheUsersPending_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("userConfirms");
        // Taken from the server's own constant, so the test keeps filling the room completely when
        // the limit changes.
        const int count = CommandConfirmation::MaxUsed;
        QTest::addRow("%d confirmations from another computer", count) << "127.0.0.1" << true;
        QTest::addRow("%d confirmations from the user's computer", count) << "::1" << false;
    }
    // Keeps two pages open, the user's and the program's first, lets the program confirm as many
    // others as its computer has room for, and then sends both old forms. The two must be fetched
    // before the loop, as their age is what is tested.
    void aProgramsConfirmationsLeaveTheUsersPending()
    {
        QFETCH(QString, program);
        QFETCH(bool, userConfirms);
        HTWSServer server(0, 0, root.path(), "Admission");
        QVERIFY(server.start());
        CountCommand* count = offerCount(server);
        const quint16 port = quint16(server.portHTTP());
        // Handed to exchange() with each of the user's requests, while the program's requests get
        // the address of the row.
        const QHostAddress user("::1");
        const QByteArray browser = navigationHead(port) + "Sec-Fetch-Dest: document\r\n";
        const auto pageFor = [&](const QByteArray& i) {
            return "GET /count?i=" + i + " HTTP/1.1\r\n" + browser
                   + "Sec-Fetch-Site: none\r\n\r\n";
        };
        // Builds the form a browser would send from the page for i. The token has to come from a
        // page with the same i, since it does not hold for another target.
        const auto formFor = [&](const QByteArray& i, const QByteArray& token) {
            const QByteArray body = "confirm=" + token;
            return "POST /count?i=" + i + " HTTP/1.1\r\n" + browser
                   + "Sec-Fetch-Site: same-origin\r\nOrigin: http://127.0.0.1:"
                   + QByteArray::number(port)
                   + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        const RawReply mine = RawReply::exchange(port, pageFor("mine"), {false}, user).value(0);
        verifyConfirmationPage(mine, "count", "mine");
        // The program's first page, which it keeps for later.
        const RawReply first =
            RawReply::exchange(port, pageFor("first"), {false}, QHostAddress(program)).value(0);
        verifyConfirmationPage(first, "count", "first");

        // Pages asked for and confirmed in batches, pipelined as a program would.
        const int total = CommandConfirmation::MaxUsed;
        // The loop sends whole batches, so MaxUsed has to be a multiple of 256 for the counts
        // below to hold: a limit of 1000 would give four batches and 1024 runs.
        const int batch = 256;
        for (int done = 0; done < total; done += batch) {
            QByteArray pages;
            for (int i = done; i < done + batch; ++i)
                pages += pageFor(QByteArray::number(i));
            const QList<RawReply> shown =
                RawReply::exchange(port, pages, QList<bool>(batch, false), QHostAddress(program));
            // Guards the access to shown[i] below, and shows that each page of the batch was
            // answered.
            QCOMPARE(shown.size(), batch);
            QByteArray forms;
            // Relies on the replies coming in the order of the requests: in the second batch
            // shown[0] is the page for i=256, so its token goes into the form for 256. A shift by
            // one would send each token to a wrong target.
            for (int i = 0; i < batch; ++i)
                forms += formFor(QByteArray::number(done + i), tokenOf(shown[i]));
            const QList<RawReply> ran =
                RawReply::exchange(port, forms, QList<bool>(batch, false), QHostAddress(program));
            QCOMPARE(ran.size(), batch);
            // Checked after each batch, so a program within its room has each of its forms
            // confirmed, and a failure names the batch where that stopped.
            QCOMPARE(count->runs, done + batch);
        }
        // Its own first page, older than what its computer keeps, asks again and says why.
        const RawReply late = RawReply::exchange(port, formFor("first", tokenOf(first)), {false},
                                                 QHostAddress(program))
                                  .value(0);
        QVERIFY2(refusalOn(late).contains("confirmed many other pages"), late.body.constData());
        // The late form must not have run: the count is still that of the batches.
        QCOMPARE(count->runs, total);

        // Sent when the program has used up its room, with the token fetched before the loop.
        const RawReply sent =
            RawReply::exchange(port, formFor("mine", tokenOf(mine)), {false}, user).value(0);
        if (userConfirms) {
            QCOMPARE(sent.json().value("i").toString(), QString("mine"));
        } else {
            // The user shares the address with the program, so the old token is given up with the
            // same reason as the program's own first page.
            QVERIFY2(refusalOn(sent).contains("confirmed many other pages"), sent.body.constData());
            QCOMPARE(count->runs, total);
            // The page shown again confirms at once.
            const RawReply again =
                RawReply::exchange(port, formFor("mine", tokenOf(sent)), {false}, user).value(0);
            // The refusal page brings a new token, and that one works although the room was used
            // up. The user loses one click and not the command.
            QCOMPARE(again.json().value("i").toString(), QString("mine"));
        }
        // Both branches end with exactly one run more than the program's, and its argument is the
        // user's: by the first form in one case, by the second in the other.
        QCOMPARE(count->runs, total + 1);
        QCOMPARE(count->seen.last(), QString("mine"));
    }

    // HTTP/1.0 clients may leave the Host out; no browser does.
    void aRequestWithoutHostIsServed()
    {
        // The request has no header lines at all, so neither a host nor a site can be judged, and
        // it is still served. A Host that is present but foreign is refused, as the first table
        // shows.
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

// The class uses Q_OBJECT inside a .cpp file, so the moc file of the same name has to be included
// after it. Without that include the class would lack its meta-object, through which QTest finds
// the slots.
TARVEX_TEST_MAIN(TestServerAdmission)
#include "tst_serveradmission.moc"
