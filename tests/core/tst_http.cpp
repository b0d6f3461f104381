/*
 * Checks HttpHelper's query parsing and its blocking and callback-based requests against servers
 * that run inside the test on the loopback address. A blocking call hands its result straight
 * back, and a failed one shows as an empty body or a null JSON document. The callback form is
 * awaited with Qt's retrying macros, because its answer comes through the event loop. The transfer
 * timeout is set through a static call and outlives a test, so it is put back after each one.
 */
#include "support/FreePort.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/net/HttpHelper.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTemporaryDir>

using Args = QMap<QString, QString>;

class TestHttp : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, also after a failed one, so the 300 ms set for
    // the silent peer cannot cut short the requests of later tests.
    void cleanup() { HttpHelper::setTransferTimeout(HttpHelper::DefaultTransferTimeout); }

    void parseUrlSplitsQuery_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Args>("expected");
        QTest::newRow("no query") << "http://h/cmd" << Args();
        // Both items have the key a; the map holds one value per key and the last one read stays,
        // so a is 2.
        QTest::newRow("later duplicate wins") << "/x?a=1&a=2" << Args{{"a", "2"}};
        QTest::newRow("equals inside value") << "/x?k=v=w" << Args{{"k", "v=w"}};
        // The item "=v" has an empty key and the two after it are empty strings; none of them
        // leaves an entry.
        QTest::newRow("empty key and items") << "/x?=v&&" << Args();
        QTest::newRow("key decoded") << "/x?%41=b" << Args{{"A", "b"}};
        QTest::newRow("no equals sign") << "/x?k" << Args{{"k", ""}};
        // Trimming applies to the key alone: " k" becomes "k", while the value keeps the space on
        // both sides.
        QTest::newRow("key trimmed, value not") << "/x? k= v " << Args{{"k", " v "}};
        // Only percent codes are decoded: %20 becomes a space, but the plus is not read as one,
        // unlike in form decoding.
        QTest::newRow("plus stays") << "/x?q=a+b%20c" << Args{{"q", "a+b c"}};
        // The two bytes D0 AF are one character in UTF-8, U+042F, so decoding must join the bytes
        // before making text of them.
        QTest::newRow("utf-8 decoded") << "/x?n=%D0%AF" << Args{{"n", QString(QChar(0x42F))}};
        // Only the first question mark starts the query; the second one belongs to the value of a.
        QTest::newRow("second question mark kept") << "/x?a=1?b=2" << Args{{"a", "1?b=2"}};
        QTest::newRow("keys keep case") << "/x?Node=1&node=2" << Args{{"Node", "1"}, {"node", "2"}};
    }
    void parseUrlSplitsQuery()
    {
        QFETCH(QString, url);
        QFETCH(Args, expected);
        QCOMPARE(HttpHelper::parseUrl(url), expected);
    }

    void getReturnsBodyAndReportsProgress()
    {
        LoopbackHttpPeer peer;
        peer.setReply(R"({"files":[1,2]})", "application/json");
        // Progress is reported by the shared instance, although the requests themselves are
        // started through static functions.
        QSignalSpy progress(HttpHelper::Instance(), &HttpHelper::progress);
        const QString url = peer.url("/sync?x=1");

        const QJsonDocument json = HttpHelper::getJson(url);

        QCOMPARE(json.object().value("files").toArray().size(), 2);
        QCOMPARE(peer.requests.size(), 1);
        QVERIFY(peer.requests.first().head.startsWith("GET /sync?x=1 HTTP/1.1"));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toString(), url);
        // The second argument of the last report equals the length of the whole body:
        // {"files":[1,2]} is 15 bytes.
        QCOMPARE(progress.last().at(1).toLongLong(), 15);
    }

    void getJsonOfNonJsonBodyIsNull()
    {
        LoopbackHttpPeer peer;
        peer.setReply("not json");
        QVERIFY(HttpHelper::getJson(peer.url()).isNull());
    }

    void getJsonWithoutListenerIsNull()
    {
        // The port is only looked up, not listened on, so the connection itself fails and no reply
        // ever starts.
        const quint16 port = freeLoopbackPort();
        QVERIFY(port != 0);
        QVERIFY(HttpHelper::getJson(QStringLiteral("http://127.0.0.1:%1/").arg(port)).isNull());
    }

    // A peer that accepts the connection and then says nothing must not hang the caller.
    void blockingCallsGiveUpOnSilentPeer()
    {
        LoopbackHttpPeer peer;
        peer.setSilent(true);
        // The limit holds for each call by itself, so the two calls below take about 600 ms
        // together.
        HttpHelper::setTransferTimeout(300);
        QElapsedTimer clock;
        clock.start();

        QVERIFY(HttpHelper::get(peer.url()).isEmpty());
        QVERIFY(HttpHelper::post(peer.url(), {{"a", 1}}).isEmpty());

        // Both requests did reach the peer, so the empty results come from its silence and not
        // from a failed connection.
        QCOMPARE(peer.requests.size(), 2);
        // Both gave up at the time set, before a single call would at the default.
        QVERIFY2(clock.elapsed() < HttpHelper::DefaultTransferTimeout,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void postSendsFormBodyInKeyOrder()
    {
        LoopbackHttpPeer peer;
        peer.setReply(R"({"ok":true})");
        // The pairs are given as b, a, c but sent as a, b, c, since the map sorts its keys. In the
        // body the number 2 becomes text, the space %20, and "&=" becomes %26%3D, so that it
        // cannot be taken for separators.
        const QJsonDocument reply =
            HttpHelper::postJson(peer.url("/form"), {{"b", "x y"}, {"a", 2}, {"c", "&="}});

        QVERIFY(reply.object().value("ok").toBool());
        const LoopbackHttpPeer::Request& request = peer.requests.first();
        QVERIFY(request.head.startsWith("POST /form HTTP/1.1"));
        QCOMPARE(request.header("Content-Type"), "application/x-www-form-urlencoded");
        QCOMPARE(request.body, "a=2&b=x%20y&c=%26%3D");
    }

    void postWithEmptyMapSendsEmptyBody()
    {
        LoopbackHttpPeer peer;
        HttpHelper::post(peer.url(), {});
        QCOMPARE(peer.requests.size(), 1);
        // The form content type is sent even when there is nothing to encode.
        QCOMPARE(peer.requests.first().header("Content-Type"), "application/x-www-form-urlencoded");
        QVERIFY(peer.requests.first().body.isEmpty());
    }

    void getCollectsSslErrors()
    {
        QTemporaryDir dir;
        const QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty())
            QSKIP("openssl is needed to make a self-signed certificate");
        const QString key = dir.filePath("key.pem");
        const QString cert = dir.filePath("cert.pem");
        QProcess process;
        // The key is written without a passphrase (-nodes), so QSslKey can read it below without
        // being given one. The certificate signs itself, which is the error the request has to
        // report.
        process.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                "-subj", "/CN=tarvex-test", "-keyout", key, "-out", cert});
        QVERIFY(process.waitForFinished(TestWaitGuardMs));
        QCOMPARE(process.exitCode(), 0);

        QFile keyFile(key), certFile(cert);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll()));
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(config);
        // Port 0 lets the system pick a free port, which serverPort() then tells.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));

        QString errors;
        // The server lives in this same thread, so its side of the handshake can only go on while
        // the blocking call lets events run.
        const QByteArray body =
            HttpHelper::get(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()), &errors);

        QVERIFY(body.isEmpty());
        // TLS libraries spell this error with or without a hyphen, so either form is accepted.
        QVERIFY2(errors.contains("self signed", Qt::CaseInsensitive)
                     || errors.contains("self-signed", Qt::CaseInsensitive),
                 qPrintable(errors));
    }

    void asyncGetDeliversBody()
    {
        LoopbackHttpPeer peer;
        peer.setReply("hello");
        QByteArray received;
        bool called = false;
        // The callback writes to locals by reference, so the test has to wait for it before it
        // returns. The flag tells a call with an empty body from no call at all.
        HttpHelper::getAsync(peer.url(), [&](QByteArray body) {
            received = body;
            called = true;
        });
        QTRY_VERIFY(called);
        QCOMPARE(received, "hello");
    }

    void asyncGetWithTimeoutReportsTimeOutOnce()
    {
        LoopbackHttpPeer peer;
        peer.setSilent(true);
        QStringList errors;
        bool gotData = false;
        // With a time limit as the last argument, a request ends in one of the two callbacks: here
        // the error one, after 100 ms without an answer.
        HttpHelper::getAsync(peer.url(), [&](QByteArray) { gotData = true; },
                             [&](QString error) { errors << error; }, 100);
        QTRY_COMPARE(errors, QStringList{"Request timed out"});
        // The abort finishes the reply as well; that must not report a second time.
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 1);
        QVERIFY(!gotData);
    }

    void asyncGetWithTimeoutDeliversBodyInTime()
    {
        LoopbackHttpPeer peer;
        peer.setReply("fast");
        QByteArray received;
        QStringList errors;
        // The limit of 10000 ms is longer than the five seconds QTRY_COMPARE waits by default, so
        // a passing run has received the body before the limit.
        HttpHelper::getAsync(peer.url(), [&](QByteArray body) { received = body; },
                             [&](QString error) { errors << error; }, 10000);
        QTRY_COMPARE(received, "fast");
        QVERIFY(errors.isEmpty());
    }
};

TARVEX_TEST_MAIN(TestHttp)
#include "tst_http.moc"
