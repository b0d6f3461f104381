/*
 * Runs a real HTWSServer on local ports and checks what clients get back over HTTP, over WebSocket
 * and from messages handed straight to processManualMessage. Small commands defined first echo,
 * fail or prepare data, so a reply shows how a request was parsed, which command was found and how
 * its result was written. Most slots share one server, built in initTestCase over a temporary web
 * folder. Slots that need another port, address or command set build a server of their own. A
 * change to a server's command list takes effect through updateCommandReference, so that call
 * follows the change.
 */
#include "support/FreePort.h"
#include "support/LanAddress.h"
#include "support/RawHttp.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <memory>

using Args = QMap<QString, QString>;
using Header = RawReply::Header;

namespace {
// Puts what it was called with into the reply.
class ListDevices : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    // The arguments come back as the server parsed them, so a test can compare key case, decoding
    // and empty values. The referrer goes out as its number: the tests expect 0 for a request over
    // HTTP and 1 for a WebSocket or typed message.
    bool processCommand(Referrer referrer, QJsonObject& result, Args& args) override
    {
        QJsonObject given;
        for (auto it = args.cbegin(); it != args.cend(); ++it)
            given.insert(it.key(), it.value());
        result.insert("args", given);
        result.insert("referrer", int(referrer));
        return true;
    }
};

// Shows whether a request body arrived. With a body the server enters through
// processCommandWithBody, which adds "body" and then fills in the rest through processCommand.
// Without one it enters at processCommand, so the reply has no "body" key, which the check of the
// "echo?less" keys relies on.
class Echo : public ListDevices
{
    Q_OBJECT
public:
    using ListDevices::ListDevices;
    bool processCommandWithBody(Referrer referrer, QJsonObject& result, Args& args,
                                QByteArray& body) override
    {
        result.insert("body", QString::fromUtf8(body));
        return processCommand(referrer, result, args);
    }
};

// Bytes hands these over without naming a content type, and outbody64IsSentAsRawBytes still
// expects image/png. The type is therefore worked out from the content, and other bytes here would
// change the expected header.
const QByteArray PngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

class Bytes : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject& result, Args&) override
    {
        result.insert("outbody64", QString::fromLatin1(PngBytes.toBase64()));
        return true;
    }
};

// A text whose JSON holds what looks like members and closes what it never opened.
const QString Quoted = "say }], {\"m\":\"\",\"zz\":\"\"} \\\u00e9\n";

// Hands `hex` repeated `times` over as a prepared string under `key`, among keys of its
// own around it: a nested object, a text the writer escapes and a long plain text.
class Prepared : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    // The arguments steer each run: "key" names the prepared entry, "hex" and "times" make its
    // content, "raw" picks bytes instead of a string, and "fail" makes the run fail after
    // everything is set. "raw" and "fail" count by being there, even with no value. With hex=6e6f
    // and times=2 the content is "nono"; a missing "times" reads as 0 and gives an empty one.
    bool processCommand(Referrer, QJsonObject& result, Args& args) override
    {
        // JSON objects keep their keys sorted, so b, mine, q and y leave places before, between
        // and after them for the prepared key. The nested "content" is there to be mistaken for a
        // prepared key of the same name.
        result.insert("b", QJsonObject{{"content", ""}, {"n", 1.5}});
        result.insert("mine", "own value");
        result.insert("q", Quoted);
        result.insert("y", QString(5000, 'Y'));
        const QByteArray text =
            QByteArray::fromHex(args.value("hex").toLatin1()).repeated(args.value("times").toInt());
        if (args.contains("raw"))
            setPreparedBytes(args.value("key"), text);
        else
            setPreparedString(args.value("key"), text);
        return !args.contains("fail");
    }
};

// Opens the protected helpers for the tests.
class Helpers : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::createArgs;
    using HTWSCommand::getAnyArgumentOrErrorIfNeeded;
    bool processCommand(Referrer, QJsonObject&, Args&) override { return true; }
};

// Answers with the address of the client that asked.
class Peer : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject& result, Args&) override
    {
        bool isIPv4 = false;
        const quint32 address = peerAddress().toIPv4Address(&isIPv4);
        result.insert("peer", isIPv4 ? QHostAddress(address).toString() : peerAddress().toString());
        return true;
    }
};

// Fails with an error text of its own, which must reach the client in place of a general one. It
// also asks for client handling, and namesWinOverAliases expects the server's handleClient signal
// for it although the run failed.
class Failing : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool handleClient() const override { return true; }
    bool processCommand(Referrer, QJsonObject& result, Args&) override
    {
        result.insert(ErrorKey, "no such node");
        return false;
    }
};

// The flags in heads belong to the expected replies in order, true for the reply to a HEAD
// request. Such a reply can announce Content-Length 10 and send no body, so a reader going by the
// length alone would wait for bytes that never come.
QList<RawReply> rawHttp(quint16 port, const QByteArray& requests, const QList<bool>& heads)
{
    return RawReply::exchange(port, requests, heads);
}

RawReply rawGet(quint16 port, const QByteArray& target, const QByteArray& method = "GET")
{
    return RawReply::get(port, target, method);
}

// The whole sentence is compared, so a change of wording in the server has to be made here as
// well. The name is the one the server looked up, lower-cased and without slashes: "/a/b/c" is
// reported as 'abc'.
QString unsupported(const QString& name)
{
    return "Unsupported command '" + name
           + "'. Please use 'help' command to see the list of supported commands";
}

// The error expected when no command name could be read from a message at all, as opposed to a
// name that is not known.
const QString PleaseSpecify = R"(Please specify a command (e.g. '{"command":"listDevices"}'))";
// Matches a time such as 1234.05.06-07.08.09.010. It is anchored at both ends, so a missing
// millisecond digit or an added time zone fails the check.
const QRegularExpression TimeForm(R"(^\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d\.\d{3}$)");

// Creates missing parent folders first, so files can be written in any order. The file is closed
// when the function returns, which puts its content on disk before a server reads it. A failed
// QVERIFY marks the test as failed but returns only from this helper, and the caller goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Takes one entry of a QSignalSpy, whose first argument is the message text. Text that is no JSON
// object gives an empty object, so the comparisons that follow fail instead of crashing.
QJsonObject jsonOf(const QList<QVariant>& signalArguments)
{
    return QJsonDocument::fromJson(signalArguments.at(0).toString().toUtf8()).object();
}

}

// Qt Test runs the private slots in the order they are declared and calls a slot named with _data
// first to fill the rows of its test. The shared server lives through all of them, so a slot that
// changes its commands or limits has to put them back before it ends.
class TestServer : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other slots, and if it fails Qt Test skips them. secret.txt lies beside
    // the web folder, not in it, so a reply holding SECRET proves that a request got out.
    void initTestCase()
    {
        QVERIFY(root.isValid());
        web = root.filePath("web");
        writeFile(web + "/index.html", "<html>index</html>");
        writeFile(web + "/app.js", "let a = 1;");
        writeFile(web + "/data.json", "{}");
        writeFile(web + "/sub/inner.txt", "inner");
        writeFile(web + "/page.html", "<p>page</p>");
        writeFile(web + "/clip.mp4", QByteArray(10, 'v'));
        writeFile(web + "/empty.mp4", QByteArray());
        writeFile(root.filePath("secret.txt"), "SECRET");
        // The link's own path lies inside the web folder while its target does not. Only a check
        // that resolves links can tell, which is what the "link out of folder" row asks for.
        QVERIFY(QFile::link(root.filePath("secret.txt"), web + "/link.txt"));

        // Port 0 lets the system pick free ports, so test runs side by side do not collide. The
        // ports are therefore asked from the server wherever an address is built.
        server = std::make_unique<HTWSServer>(0, 0, web, "Tarvex Test");
        QVERIFY(server->start());
        QVERIFY(server->portHTTP() > 0 && server->portWebSocket() > 0);
        auto* echo = new Echo(server.get());
        // Blanks and capitals are deliberate: requests for "startrecord" must find this alias, so
        // it has to be trimmed and lower-cased when it is added.
        echo->addAlias(" StartRecord ");
        echo->addAlias("grabfiltereddata");
        server->commands << new ListDevices(server.get()) << echo << new Bytes(server.get())
                         << new Failing(server.get()) << new Prepared(server.get());
        // Has to come after the aliases and commands are in place, since names are looked up in
        // what this call builds from them.
        server->updateCommandReference();
    }

    // Goes through Qt's own HTTP client, where most other slots use raw requests, so the reply
    // must also satisfy an ordinary client. The path is sent as ListDevices and reported as
    // listdevices.
    void httpCommandAnswersWithJsonAndCors()
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(
            QUrl(QString("http://127.0.0.1:%1/ListDevices?node=1").arg(server->portHTTP()))));
        // The spy can be set up after the request was sent because the reply finishes only once
        // the event loop runs, and that first happens in wait.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(TestWaitGuardMs));

        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->rawHeader("Content-Type"), "application/json; charset=UTF-8");
        for (const char* name : {"Allow", "Access-Control-Allow-Origin",
                                 "Access-Control-Allow-Language", "Access-Control-Allow-Encoding",
                                 "Access-Control-Allow-Method", "Access-Control-Allow-Headers"})
            QCOMPARE(reply->rawHeader(name), "*");
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(json.value("command").toString(), "listdevices");
        QCOMPARE(json.value("result").toBool(), true);
        QCOMPARE(json.value("referrer").toInt(), 0);
        QCOMPARE(json.value("args").toObject().value("node").toString(), "1");
        QVERIFY(TimeForm.match(json.value("time").toString()).hasMatch());
        delete reply;
    }

    // The error column also decides the expected result: an empty error means that the command
    // succeeds. Arguments are listed only where the command that runs reports them, so unknown and
    // failing commands have none.
    void httpTargetsRunCommands_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Args>("args");
        QTest::newRow("slashes removed") << QByteArray("/a/b/c") << "abc" << unsupported("abc")
                                         << Args();
        // No such file exists, so the target falls through to the commands, and the query is not
        // part of the reported name. The same form of target with an existing file is served as
        // that file, see "page with a query" below.
        QTest::newRow("missing file with a query")
            << QByteArray("/none.html?v=2") << "none.html" << unsupported("none.html") << Args();
        QTest::newRow("http:// removed from values")
            << QByteArray("/listdevices?u=http://x/y&v=https://z") << "listdevices" << ""
            << Args{{"u", "x/y"}, {"v", "https://z"}};
        // The command name is lower-cased but argument names keep their case, so "Node" stays
        // "Node". Percent codes are decoded in values: %32 becomes "2" and a%20b becomes "a b".
        QTest::newRow("decoded, case kept")
            << QByteArray("/ListDevices?Node=%32&q=a%20b") << "listdevices" << ""
            << Args{{"Node", "2"}, {"q", "a b"}};
        // The reply names the alias that was asked for, not the name of the command behind it,
        // which is echo.
        QTest::newRow("alias") << QByteArray("/startrecord") << "startrecord" << "" << Args();
        QTest::newRow("command's own error") << QByteArray("/failing") << "failing"
                                             << "no such node" << Args();
    }
    void httpTargetsRunCommands()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, command);
        QFETCH(QString, error);
        QFETCH(Args, args);
        const RawReply reply = rawGet(server->portHTTP(), target);
        QCOMPARE(reply.status, 200);
        const QJsonObject json = reply.json();
        QCOMPARE(json.value("command").toString(), command);
        QCOMPARE(json.value("result").toBool(), error.isEmpty());
        QCOMPARE(json.value("error").toString(), error);
        // Rebuilt as a map so that the comparison covers names, values and number of arguments at
        // once. A reply without "args" gives an empty map, which is what the rows with an error
        // expect.
        Args received;
        const QJsonObject given = json.value("args").toObject();
        for (auto it = given.begin(); it != given.end(); ++it)
            received.insert(it.key(), it.value().toString());
        QCOMPARE(received, args);
    }

    // "less" drops the command and the time from the reply, and "pretty" indents it by four
    // spaces. Option names are case-sensitive: "Pretty" is an ordinary argument, so that reply
    // stays compact and begins with a brace and a quote, with no line break between them.
    void lessAndPrettyShapeTheReply()
    {
        const RawReply terse = rawGet(server->portHTTP(), "/ListDevices?less=1");
        QCOMPARE(terse.json().value("result").toBool(), true);
        QVERIFY(!terse.json().contains("command"));
        QVERIFY(!terse.json().contains("time"));
        QVERIFY(!terse.body.contains('\n'));

        const RawReply pretty = rawGet(server->portHTTP(), "/listdevices?pretty");
        QVERIFY(pretty.body.contains("\n    \"command\": \"listdevices\""));
        QVERIFY(rawGet(server->portHTTP(), "/listdevices?Pretty").body.startsWith("{\""));
    }

    // The content type follows the file's extension. The rows with a query show that it is left
    // out of both the file lookup and the choice of type.
    void staticFilesAreServed_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("root is index.html") << QByteArray("/") << QByteArray("text/html; charset=UTF-8")
                                            << QByteArray("<html>index</html>");
        QTest::newRow("javascript") << QByteArray("/app.js")
                                    << QByteArray("application/javascript; charset=UTF-8")
                                    << QByteArray("let a = 1;");
        QTest::newRow("json") << QByteArray("/data.json")
                              << QByteArray("application/json; charset=UTF-8") << QByteArray("{}");
        QTest::newRow("sub folder") << QByteArray("/sub/inner.txt")
                                    << QByteArray("text/plain; charset=UTF-8") << QByteArray("inner");
        // Pages add a query to get past caches.
        QTest::newRow("with a query") << QByteArray("/app.js?v=1")
                                      << QByteArray("application/javascript; charset=UTF-8")
                                      << QByteArray("let a = 1;");
        QTest::newRow("page with a query") << QByteArray("/page.html?v=2&x")
                                           << QByteArray("text/html; charset=UTF-8")
                                           << QByteArray("<p>page</p>");
    }
    void staticFilesAreServed()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        const RawReply reply = rawGet(server->portHTTP(), target);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), contentType);
        QCOMPARE(reply.body, body);
    }

    // The full list is compared in order, so a header that is added, dropped or moved fails here.
    // For ten bytes Content-Range is "bytes 0-9/10": the last position is the size less one,
    // followed by the size.
    void staticFileHeadersComeInFixedOrder()
    {
        const RawReply reply = rawGet(server->portHTTP(), "/clip.mp4");
        const QList<Header> expected{
            {"Allow", "*"},
            {"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Allow-Language", "*"},
            {"Access-Control-Allow-Encoding", "*"},
            {"Access-Control-Allow-Method", "*"},
            {"Access-Control-Allow-Headers", "*"},
            {"Content-Type", "video/mp4"},
            {"Content-Length", "10"},
            {"Accept-Ranges", "bytes"},
            {"Connection", "keep-alive"},
            {"Keep-Alive", "timeout=30, max=1000"},
            {"Content-Range", "bytes 0-9/10"},
        };
        QCOMPARE(reply.headers, expected);
        QCOMPARE(reply.body, QByteArray(10, 'v'));
    }

    // An empty file has no last byte, and the usual arithmetic would give a range from 0 to -1.
    // The header must then be left out, while the type and a length of 0 are still sent.
    void emptyVideoHasNoByteRange()
    {
        const RawReply reply = rawGet(server->portHTTP(), "/empty.mp4");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), "video/mp4");
        QCOMPARE(reply.header("Content-Length"), "0");
        QVERIFY(reply.body.isEmpty());
        for (const Header& header : reply.headers)
            QVERIFY2(header.first != "Content-Range", header.second.constData());
    }

    // Commands put Content-Type first, whereas files send it after the six headers starting with
    // Allow. Only the first eight names are compared, so headers after Content-Length may change
    // without failing this test.
    void commandReplyHeadersFollowContentType()
    {
        const RawReply reply = rawGet(server->portHTTP(), "/listdevices?less");
        QList<QByteArray> names;
        for (const Header& header : reply.headers)
            names << header.first;
        QCOMPARE(names.mid(0, 8), QList<QByteArray>({"Content-Type", "Allow",
                                                     "Access-Control-Allow-Origin",
                                                     "Access-Control-Allow-Language",
                                                     "Access-Control-Allow-Encoding",
                                                     "Access-Control-Allow-Method",
                                                     "Access-Control-Allow-Headers",
                                                     "Content-Length"}));
        QCOMPARE(reply.header("Content-Length").toInt(), reply.body.size());
    }

    // Targets that would leave the web folder are answered like a file that
    // does not open: as a command, which does not exist.
    void pathsOutsideWebFolderAreRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/../secret.txt");
        // Going into sub and up twice ends beside the web folder: web/sub/../../secret.txt is
        // secret.txt in the folder above. A check of only the first path segment would miss it.
        QTest::newRow("dot dot inside") << QByteArray("/sub/../../secret.txt");
        QTest::newRow("encoded dots") << QByteArray("/%2e%2e/secret.txt");
        // Decodes to /sub/../../secret.txt. The dots and slashes appear only after decoding, so a
        // check on the encoded target is not enough.
        QTest::newRow("encoded slash") << QByteArray("/sub/..%2f..%2fsecret.txt");
        QTest::newRow("backslash") << QByteArray("/..%5csecret.txt");
        QTest::newRow("link out of folder") << QByteArray("/link.txt");
        // The leading slash of the absolute path is cut off and sent as %2F instead. Decoded, the
        // target has two slashes, and removing only the first would leave a complete absolute
        // path.
        QTest::newRow("encoded absolute")
            << QByteArray("/%2F" + root.filePath("secret.txt").toUtf8().mid(1));
    }
    // A refusal is a normal 200 reply with a JSON error, the same as for an unknown command. Only
    // the beginning of the error is compared, because the name left over from the target differs
    // from row to row.
    void pathsOutsideWebFolderAreRefused()
    {
        QFETCH(QByteArray, target);
        const RawReply reply = rawGet(server->portHTTP(), target);
        QCOMPARE(reply.status, 200);
        QVERIFY2(!reply.body.contains("SECRET"), reply.body.constData());
        QCOMPARE(reply.header("Content-Type"), "application/json; charset=UTF-8");
        QCOMPARE(reply.json().value("result").toBool(), false);
        QVERIFY(reply.json().value("error").toString().startsWith("Unsupported command '"));
    }

    // A POST to an existing file does not send the file: its path is taken as a command name, and
    // "app.js" is not one.
    void filesAnswerOnlyGetAndHead()
    {
        const RawReply post = rawGet(server->portHTTP(), "/app.js", "POST");
        QCOMPARE(post.json().value("error").toString(), unsupported("app.js"));

        // HEAD has headers only; the same connection then serves the next request.
        const QList<RawReply> replies = rawHttp(
            server->portHTTP(),
            "HEAD /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            {true, false});
        QCOMPARE(replies.size(), 2);
        QCOMPARE(replies[0].header("Content-Length"), "10");
        QVERIFY(replies[0].body.isEmpty());
        QCOMPARE(replies[1].body, "let a = 1;");
    }

    // The arguments come from the query and the body goes to the command beside them, unparsed.
    // Content-Length must match the text that follows it: 7 for "payload" and 3 for "abc".
    void requestBodyReachesCommand()
    {
        const QByteArray request = "POST /echo?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\n"
                                   "payload";
        const RawReply withBody = rawHttp(server->portHTTP(), request, {false}).value(0);
        QCOMPARE(withBody.json().value("body").toString(), "payload");
        QCOMPARE(withBody.json().value("args").toObject().value("x").toString(), "1");

        // A command without a body override answers as without a body.
        const QByteArray plain =
            "POST /listdevices HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc";
        const RawReply reply = rawHttp(server->portHTTP(), plain, {false}).value(0);
        QCOMPARE(reply.json().value("result").toBool(), true);
        QVERIFY(!reply.json().contains("body"));
    }

    // Over HTTP the value of "outbody64" is decoded and becomes the whole body, so the JSON around
    // it is gone. The cross-origin headers have to stay, or a page from another origin could not
    // read the data.
    void outbody64IsSentAsRawBytes()
    {
        const RawReply reply = rawGet(server->portHTTP(), "/bytes");
        QCOMPARE(reply.body, PngBytes);
        QCOMPARE(reply.header("Content-Type"), "image/png");
        QCOMPARE(reply.header("Access-Control-Allow-Origin"), "*");
        // WebSocket replies keep it as text.
        const QJsonObject json = QJsonDocument::fromJson(
            server->processManualMessage("bytes").toUtf8()).object();
        QCOMPARE(json.value("outbody64").toString(), QString::fromLatin1(PngBytes.toBase64()));
    }

    // A prepared string reads in every reply as a key the command set, and an HTTP reply
    // is the writer's own text of it, wherever the key falls among the others.
    void preparedStringsAreKeysOfTheReply_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("options");
        // 3000 bytes make 4000 Base64 characters without padding. The four characters added at the
        // end bring in plus, slash and equals signs, and the command repeats the 4004 characters
        // three times to 12012.
        const QByteArray base64 = QByteArray(3000, '\x5a').toBase64() + "+/==";
        QTest::newRow("first key") << "a" << base64 << "";
        QTest::newRow("between keys") << "m" << base64 << "";
        QTest::newRow("last key") << "zz" << base64 << "";
        // The nested object "b" has an empty "content" of its own. The prepared text must land in
        // the outer key and leave the nested one empty, which the check of "b" confirms.
        QTest::newRow("a key also nested") << "content" << base64 << "";
        QTest::newRow("replaces the command's own") << "mine" << base64 << "";
        QTest::newRow("empty") << "e" << QByteArray("") << "";
        QTest::newRow("less") << "m" << base64 << "&less";
        QTest::newRow("pretty") << "m" << base64 << "&pretty";
        // What needs escapes, or is no ASCII, goes through the writer after all.
        QTest::newRow("quote, backslash, control, DEL") << "m" << QByteArray("a\"b\\c\x01d\x7f")
                                                        << "";
        QTest::newRow("beyond ASCII") << "m" << QByteArray("caf\xe9 long enough") << "";
        // The special byte sits behind 20 plain ones, so a check that looks only at the beginning
        // of the text would miss it.
        QTest::newRow("DEL amid Base64") << "m" << QByteArray(20, 'A') + '\x7f' + QByteArray(20, 'A')
                                         << "";
        // The control character is the nineteenth and last byte, so a check that works in larger
        // steps must not leave out the remainder.
        QTest::newRow("control at the end") << "m" << QByteArray(18, 'A') + '\x1f' << "";
    }
    void preparedStringsAreKeysOfTheReply()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, text);
        QFETCH(QString, options);
        // Hex carries any byte through the query unchanged. For the "less" row the end of the
        // query becomes "times=3&less".
        const QString query = QString("prepared?key=%1&hex=%2&times=3%3")
                                  .arg(key, QString::fromLatin1(text.toHex()), options);
        // Prepared text is read as Latin-1, one character for each byte. The byte e9 must
        // therefore arrive as one character, although the UTF-8 reply needs two bytes for it.
        const QString expected = QString::fromLatin1(text.repeated(3));
        const RawReply reply = rawGet(server->portHTTP(), "/" + query.toLatin1());
        QCOMPARE(reply.status, 200);
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(reply.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.value(key).toString(), expected);
        QCOMPARE(json.value("result").toBool(), true);
        QCOMPARE(json.value("q").toString(), Quoted);
        QCOMPARE(json.value("b").toObject(), QJsonObject({{"content", ""}, {"n", 1.5}}));
        QCOMPARE(json.value("y").toString(), QString(5000, 'Y'));
        // These are the command's own keys, the server's "result" and the prepared key.
        // QJsonObject lists its keys sorted and once each, so the list is sorted too, and
        // duplicates are removed for the row where the key is "mine".
        QStringList keys{"b", "mine", "q", "result", "y", key};
        if (!options.contains("less"))
            keys << "command" << "time";
        keys.sort();
        keys.removeDuplicates();
        QCOMPARE(json.keys(), keys);
        // Parsing the reply and writing it again must give the same bytes. This fixes key order,
        // escapes and spacing, which comparing values would not show. A pretty reply is indented
        // and cannot match the compact form.
        if (!options.contains("pretty"))
            QCOMPARE(reply.body, QJsonDocument(json).toJson(QJsonDocument::Compact));
        QCOMPARE(reply.header("Content-Length"), QByteArray::number(reply.body.size()));

        const QJsonObject manual =
            QJsonDocument::fromJson(server->processManualMessage(query).toUtf8()).object();
        QCOMPARE(manual.value(key).toString(), expected);
        QCOMPARE(manual.value("result").toBool(), true);
    }

    // Prepared bytes are the whole answer to an HTTP request that succeeded, as they are;
    // a failed run, and any caller but HTTP, gets them as Base64 under their key, even
    // when they look like text that needs no escape.
    void preparedBytesAreTheWholeHttpAnswer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because the first byte is NUL and the text would otherwise count as
        // empty. Quotes, a backslash and a line break are all characters that JSON would have to
        // escape.
        QTest::newRow("binary, quotes and NUL") << QByteArray("\x00\"}\xff\\\n", 6);
        QTest::newRow("plain ASCII") << QByteArray("ABCDabcd0123");
        QTest::newRow("empty") << QByteArray();
    }
    // The content is sent twice over, so the twelve ASCII characters come back as 24 bytes. The
    // same query is then run as a failure and as a typed message, and both must answer with JSON.
    void preparedBytesAreTheWholeHttpAnswer()
    {
        QFETCH(QByteArray, bytes);
        const QString query = QString("prepared?key=content&raw&times=2&hex=%1")
                                  .arg(QString::fromLatin1(bytes.toHex()));
        const QByteArray whole = bytes.repeated(2);
        const RawReply reply = rawGet(server->portHTTP(), "/" + query.toLatin1());
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(reply.header("Content-Length"), QByteArray::number(whole.size()));
        QCOMPARE(reply.body, whole);

        const QJsonObject failed = rawGet(server->portHTTP(), "/" + query.toLatin1() + "&fail").json();
        // The default of true makes a reply without "result" fail here. With the usual default of
        // false, a missing key would pass for a failed run.
        QCOMPARE(failed.value("result").toBool(true), false);
        QCOMPARE(failed.value("content").toString(), QString::fromLatin1(whole.toBase64()));

        const QJsonObject manual =
            QJsonDocument::fromJson(server->processManualMessage(query).toUtf8()).object();
        QCOMPARE(manual.value("result").toBool(), true);
        QCOMPARE(manual.value("content").toString(), QString::fromLatin1(whole.toBase64()));
    }

    // The reply is made around a prepared string where it lies, never moving it.
    void preparedBuffersHaveRoomForTheReplyAround()
    {
        // The argument is the size of the text to come. The buffer must also leave HeadRoom bytes
        // free before the text and TailRoom bytes after it, beyond those 100.
        QByteArray text = HTWSCommand::preparedBuffer(100);
        text.append(QByteArray(100, 'x'));
        const char* at = text.constData();
        text.prepend(QByteArray(HttpReply::HeadRoom, 'h'));
        text.append(QByteArray(HttpReply::TailRoom, 't'));
        // After the prepend the buffer starts HeadRoom bytes earlier, so the text must still be
        // found at the address noted before. Had either step needed new memory or pushed the text
        // along, the two pointers would differ.
        QCOMPARE(text.constData() + HttpReply::HeadRoom, at);
        QCOMPARE(text, QByteArray(HttpReply::HeadRoom, 'h') + QByteArray(100, 'x')
                           + QByteArray(HttpReply::TailRoom, 't'));
    }

    void preparedStringsNeverDisplaceTheServersKeys()
    {
        // The hex 6e6f is the text "no", prepared under the key the server itself sets. The reply
        // must keep the server's boolean true, not the text.
        const RawReply reply =
            rawGet(server->portHTTP(), "/prepared?key=result&hex=6e6f&times=1");
        QCOMPARE(reply.json().value("result"), QJsonValue(true));
        // As raw bytes of an HTTP reply, and as text elsewhere.
        const QByteArray png = PngBytes.toBase64().toHex();
        QCOMPARE(rawGet(server->portHTTP(), "/prepared?key=outbody64&times=1&hex=" + png).body,
                 PngBytes);
        const QJsonObject manual = QJsonDocument::fromJson(
            server->processManualMessage("prepared?key=outbody64&times=1&hex=" + png).toUtf8())
                                       .object();
        QCOMPARE(manual.value("outbody64").toString(), QString::fromLatin1(PngBytes.toBase64()));
    }

    void messagesAreParsed_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Args>("args");
        // In JSON messages argument names are lower-cased, unlike in the query form, and the
        // number 2 arrives as the text "2".
        QTest::newRow("json keys lower-cased, numbers as text")
            << R"({"Command":"StartRecord","Node":2})" << "startrecord" << true << ""
            << Args{{"node", "2"}};
        // Booleans become text and strings stay as they are. Arrays, null and objects have no text
        // form here and arrive as empty values, but their names are kept.
        QTest::newRow("json value kinds")
            << R"({"command":"echo","Flag":true,"s":"2","arr":[1],"nil":null,"obj":{}})" << "echo"
            << true << "" << Args{{"flag", "true"}, {"s", "2"}, {"arr", ""}, {"nil", ""}, {"obj", ""}};
        // The empty piece between the two ampersands is skipped, while "x" without an equals sign
        // becomes an argument with an empty value.
        QTest::newRow("query form") << "grabfiltereddata?node=1&&x" << "grabfiltereddata" << true
                                    << "" << Args{{"node", "1"}, {"x", ""}};
        // Messages are not percent-decoded, so %41 stays as it is, unlike in an HTTP target. Of
        // "K=%41=b" only the part between the two equals signs is the value, and "=v" gives an
        // argument whose name is empty.
        QTest::newRow("query form undecoded")
            << "echo?K=%41=b&=v" << "echo" << true << "" << Args{{"K", "%41"}, {"", "v"}};
        // A second question mark leaves no command name at all, so the reply has an empty command
        // and asks for one. It does not report an unsupported command.
        QTest::newRow("two question marks") << "echo?a=1?b=2" << "" << false << PleaseSpecify
                                            << Args();
        QTest::newRow("json command not a string") << R"({"command":5})" << "" << false
                                                   << PleaseSpecify << Args();
        QTest::newRow("unknown") << "Nothing" << "nothing" << false << unsupported("nothing")
                                 << Args();
        // The action replaces the name in front of the question mark. No command here is called
        // saverecord, so the error shows the name that was looked up after the change.
        QTest::newRow("check_user becomes saverecord")
            << "rec:1?action=check_user" << "saverecord" << false << unsupported("saverecord")
            << Args();
    }
    void messagesAreParsed()
    {
        QFETCH(QString, message);
        QFETCH(QString, command);
        QFETCH(bool, result);
        QFETCH(QString, error);
        QFETCH(Args, args);
        const QJsonObject json =
            QJsonDocument::fromJson(server->processManualMessage(message).toUtf8()).object();
        QCOMPARE(json.value("command").toString(), command);
        QCOMPARE(json.value("result").toBool(), result);
        QCOMPARE(json.value("error").toString(), error);
        QVERIFY(TimeForm.match(json.value("time").toString()).hasMatch());
        if (result) {
            QCOMPARE(json.value("referrer").toInt(), 1);
            // The loop only asks for the expected arguments, so without this comparison of sizes
            // an extra one would go unnoticed.
            QCOMPARE(json.value("args").toObject().toVariantMap().size(), args.size());
            for (auto it = args.cbegin(); it != args.cend(); ++it)
                QCOMPARE(json.value("args").toObject().value(it.key()).toString(), it.value());
        }
    }

    // Text that starts like JSON but does not parse gives two messages: the parser's own under
    // "jsonError" and the general request for a command under "error". The second part pins the
    // exact keys left by "less".
    void invalidJsonReportsParserError()
    {
        const QJsonObject json =
            QJsonDocument::fromJson(server->processManualMessage("{bad").toUtf8()).object();
        QVERIFY(!json.value("jsonError").toString().isEmpty());
        QCOMPARE(json.value("error").toString(), PleaseSpecify);
        QCOMPARE(json.value("result").toBool(), false);
        const QJsonObject terse = QJsonDocument::fromJson(
            server->processManualMessage("echo?less").toUtf8()).object();
        QCOMPARE(terse.keys(), QStringList({"args", "referrer", "result"}));
    }

    // "  Rec " becomes "rec". The alias made of blanks is empty after trimming and is not kept.
    // Adding "rec" again is not filtered, so the list holds it twice.
    void aliasesAreLowerCasedAndTrimmed()
    {
        Helpers command;
        command.addAlias("  Rec ");
        command.addAlias("   ");
        command.addAlias("rec");
        QCOMPARE(command.aliases(), QList<QString>({"rec", "rec"}));
        QCOMPARE(command.name(), "helpers");
    }

    void argumentHelpers()
    {
        const Args args{{"Node", "upper"}, {"node", "lower"}, {"device", "7"}};
        // Both "Node" and "node" match. The map is sorted with capitals first, so "Node" is met
        // first and its value is returned.
        QCOMPARE(HTWSCommand::argumentCaseInsensitive(args, "NODE"), "upper");
        QCOMPARE(HTWSCommand::argumentCaseInsensitive(args, "none", "dflt"), "dflt");

        Args mutableArgs = args;
        QJsonObject result;
        QString found;
        // The names are tried in the order given. "channel" is missing, so the value of "device"
        // is returned and its name is written to found, while result stays untouched.
        QCOMPARE(Helpers::getAnyArgumentOrErrorIfNeeded({"channel", "device"}, found, result,
                                                        mutableArgs),
                 QVariant(QString("7")));
        QCOMPARE(found, "device");
        QVERIFY(result.isEmpty());
        // When none of the names is present, the returned value is invalid and the error goes into
        // result. A caller can tell this from an argument that is present but empty.
        const QVariant missing =
            Helpers::getAnyArgumentOrErrorIfNeeded({"a", "b"}, found, result, mutableArgs);
        QVERIFY(!missing.isValid());
        QCOMPARE(result.value("error").toString(), "Please specify any of 'a' or 'b' as an argument");

        // With a repeated name the last pair wins, so "x" ends up as "second".
        QCOMPARE(Helpers::createArgs({{"x", "first"}, {"y", "why"}, {"x", "second"}}),
                 Args({{"x", "second"}, {"y", "why"}}));
    }

    void namesWinOverAliases()
    {
        HTWSServer local(0, 0, QString(), "names");
        ListDevices first;
        first.addAlias("echo");
        Echo second;
        Failing third;
        // This alias equals the name of another command. If it took the key, "listdevices" would
        // run the failing command and the check below would see a false result.
        third.addAlias("listdevices");
        third.addAlias("failing2");
        local.commands << &first << &second << &third;
        local.updateCommandReference();
        // Returns the reply's result flag, not the command's name.
        const auto commandOf = [&](const QString& message) {
            const QJsonObject json =
                QJsonDocument::fromJson(local.processManualMessage(message).toUtf8()).object();
            return json.value("result").toBool();
        };
        // An alias never displaces an earlier entry; a name takes its key.
        QVERIFY(commandOf("echo?x=1"));
        QVERIFY(commandOf("listdevices"));
        QVERIFY(!commandOf("failing2"));

        // Of two commands with one name the later wins.
        Failing later;
        HTWSServer other(0, 0, QString(), "same");
        other.commands << &third << &later;
        other.updateCommandReference();
        QList<HTWSCommand*> handled;
        // Connected before the message is handled, so the signal cannot be missed. The sender is
        // null because a typed message has no client, and the result already holds the command's
        // error when the signal comes. The list then proves that only the later command ran, and
        // ran once.
        connect(&other, &HTWSServer::handleClient, this,
                [&](QObject* sender, HTWSCommand* command, QJsonObject& result, Args) {
                    QCOMPARE(sender, nullptr);
                    QCOMPARE(result.value("error").toString(), "no such node");
                    handled << command;
                });
        other.processManualMessage("failing");
        QCOMPARE(handled, QList<HTWSCommand*>{&later});
    }

    // Text messages are answered in the order they were sent, which is why the replies can be
    // checked by position. A binary message is sent back unchanged, here with its leading NUL, and
    // counts separately from the text replies.
    void webSocketRoundTrip()
    {
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy texts(&client, &QWebSocket::textMessageReceived);
        QSignalSpy binaries(&client, &QWebSocket::binaryMessageReceived);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
        QVERIFY(connected.wait(TestWaitGuardMs));

        client.sendTextMessage(R"({"Command":"StartRecord","Node":2})");
        client.sendTextMessage("nothing");
        client.sendBinaryMessage(QByteArray("\x00\x01raw", 5));
        QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 2, TestWaitGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(binaries.count(), 1, TestWaitGuardMs);

        const QJsonObject first = jsonOf(texts[0]);
        QCOMPARE(first.value("command").toString(), "startrecord");
        QCOMPARE(first.value("referrer").toInt(), 1);
        QCOMPARE(first.value("args").toObject().value("node").toString(), "2");
        const QJsonObject second = jsonOf(texts[1]);
        QCOMPARE(second.value("error").toString(), unsupported("nothing"));
        QCOMPARE(binaries[0].at(0).toByteArray(), QByteArray("\x00\x01raw", 5));

        // A full queue answers at once instead of growing.
        server->setMaxQueuedMessages(0);
        client.sendTextMessage("echo");
        QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 3, TestWaitGuardMs);
        server->setMaxQueuedMessages(HTWSServer::DefaultMaxQueuedMessages);
        const QJsonObject dropped = jsonOf(texts[2]);
        QCOMPARE(dropped.value("result").toBool(), false);
        QVERIFY(!dropped.value("error").toString().isEmpty());
    }

    // Adds its command to the shared server for this slot only. The address is checked for both
    // transports, as each has its own connection to take it from.
    void commandsSeeTheAddressOfTheirClient()
    {
        auto* peer = new Peer(server.get());
        server->commands << peer;
        server->updateCommandReference();

        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(
            QUrl(QString("http://127.0.0.1:%1/peer").arg(server->portHTTP()))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(TestWaitGuardMs));
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("peer").toString(),
                 QString("127.0.0.1"));
        delete reply;

        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy texts(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
        QVERIFY(connected.wait(TestWaitGuardMs));
        client.sendTextMessage("peer");
        QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 1, TestWaitGuardMs);
        QCOMPARE(jsonOf(texts[0]).value("peer").toString(), QString("127.0.0.1"));

        // A message typed into the server comes from nobody.
        const QJsonObject typed =
            QJsonDocument::fromJson(server->processManualMessage("peer").toUtf8()).object();
        QCOMPARE(typed.value("peer").toString(), QString());

        // The command leaves the list and the lookup is rebuilt before it is deleted. In another
        // order the shared server would keep a pointer to a deleted command for the slots that
        // follow.
        server->commands.removeOne(peer);
        server->updateCommandReference();
        delete peer;
    }

    // The two sides live differently. HTTP already listens after construction and answers 404
    // until start gives it a handler, and stop does not end it. The WebSocket side refuses
    // connections after stop, and isStarted follows that side.
    void lifecycleOfListeners()
    {
        HTWSServer local(0, 0, web, "life");
        // Until start the HTTP side has no handler.
        QCOMPARE(rawGet(local.portHTTP(), "/app.js").status, 404);
        QVERIFY(local.start());
        QCOMPARE(rawGet(local.portHTTP(), "/app.js").body, "let a = 1;");

        local.stop();
        QVERIFY(!local.isStarted());
        QWebSocket client;
        QSignalSpy error(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(local.portWebSocket())));
        QVERIFY(error.wait(TestWaitGuardMs));
        // HTTP keeps answering.
        QCOMPARE(rawGet(local.portHTTP(), "/app.js").status, 200);
    }

    // The HTTP port is tried in the constructor and the WebSocket port in start, so each message
    // is announced just before the step that logs it. An announced message that never comes fails
    // the test as well.
    void listenFailuresAreReported()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^BAD LINK TCP "));
        HTWSServer local(taken.serverPort(), taken.serverPort(), web, "busy");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^BAD LINK WS "));
        QVERIFY(!local.start());
        QVERIFY(!local.isStarted());
        // Still usable by hand.
        QVERIFY(local.processManualMessage("x").contains("Unsupported command 'x'"));
    }

    void takesPortsFreedSoonAfter()
    {
        // At a restart the process being replaced still holds both ports for a moment.
        auto httpHolder = std::make_unique<QTcpServer>();
        auto wsHolder = std::make_unique<QTcpServer>();
        QVERIFY(httpHolder->listen(QHostAddress::Any, 0));
        QVERIFY(wsHolder->listen(QHostAddress::Any, 0));
        const int httpWanted = httpHolder->serverPort();
        const int wsWanted = wsHolder->serverPort();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^BAD LINK TCP "));
        HTWSServer local(httpWanted, wsWanted, web, "restart");
        // The first HTTP attempt has already failed in the constructor, so the retry settings must
        // also count for an attempt that is still pending. The long window keeps the retries going
        // until the ports are free.
        local.setListenRetry(20, 10000);
        // Both spies exist before the ports are freed, so neither signal can come unseen.
        QSignalSpy http(&local, &HTWSServer::httpListening);
        QSignalSpy ws(&local, &HTWSServer::webSocketListening);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^BAD LINK WS "));
        QVERIFY(!local.start());
        QVERIFY(!local.isHttpListening());

        // The ports are given up only after start has returned false. The waits below run the
        // event loop, in which the retries take place, so the server gets going without a second
        // call to start.
        httpHolder.reset();
        wsHolder.reset();
        QTRY_COMPARE(http.count(), 1);
        QTRY_COMPARE(ws.count(), 1);
        QCOMPARE(http.first().first().toInt(), httpWanted);
        QCOMPARE(local.portWebSocket(), wsWanted);
        QVERIFY(local.isStarted());
        QCOMPARE(rawGet(httpWanted, "/app.js").body, "let a = 1;");
    }

    // Only the HTTP port is taken, and the WebSocket port is 0 and can be had. That start still
    // returns true shows that its result speaks for the WebSocket side, so HTTP has to be asked
    // about through isHttpListening or the signals.
    void givesUpListeningAfterTheRetryWindow()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^BAD LINK TCP "));
        HTWSServer local(taken.serverPort(), 0, web, "held");
        // A short window makes the server give up well within the time the test waits for
        // listenFailed.
        local.setListenRetry(10, 100);
        QSignalSpy failed(&local, &HTWSServer::listenFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gave up listening on HTTP port"));
        QVERIFY(failed.wait(TestWaitGuardMs));
        QVERIFY(failed.first().first().toString().startsWith(
            QString("HTTP port %1").arg(taken.serverPort())));
        QVERIFY(!local.isHttpListening());
        // The WebSocket side is not held up by it.
        QVERIFY(local.start());
    }

    void environmentOverridesPorts()
    {
        const quint16 http = freeLoopbackPort();
        const quint16 ws = freeLoopbackPort();
        qputenv("TARVEX_HTTP_PORT", QByteArray::number(http));
        qputenv("TARVEX_WS_PORT", QByteArray::number(ws));
        HTWSServer local(HTWSServer::DefaultPortHTTP, HTWSServer::DefaultPortWebSocket, web, "env");
        // Removed right after construction, so the ports must have been read by the constructor.
        // This also happens before the first check, because a failed check leaves the slot and
        // would pass the settings on to the servers of later slots.
        qunsetenv("TARVEX_HTTP_PORT");
        qunsetenv("TARVEX_WS_PORT");
        QCOMPARE(local.portHTTP(), int(http));
        QCOMPARE(local.portWebSocket(), int(ws));
        QVERIFY(local.start());
        QCOMPARE(rawGet(http, "/app.js").status, 200);
    }

    // Told to listen on the loopback address, neither listener is reached by another
    // address of this computer; a mistyped address keeps them to the loopback address too.
    // Told every interface, both are reached by IPv4 clients, over the loopback or the LAN.
    void environmentKeepsTheListenersToAnAddress_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("everyInterface");
        QTest::newRow("loopback") << QByteArray("127.0.0.1") << false;
        QTest::newRow("no address") << QByteArray("lab-pc") << false;
        // "::" is every interface, IPv4 clients included.
        QTest::newRow("every interface of both families") << QByteArray("::") << true;
        QTest::newRow("every IPv4 interface") << QByteArray("0.0.0.0") << true;
    }
    void environmentKeepsTheListenersToAnAddress()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, everyInterface);
        const QHostAddress lan = lanAddress();
        // Without a second address there is nothing to tell the loopback address from every
        // interface, so the rows are skipped instead of passing without proof.
        if (lan.isNull())
            QSKIP("This computer has no LAN address");
        // Stays set until start has returned, because the two listeners are opened at different
        // times: HTTP in the constructor and WebSocket in start. It is removed before the result
        // is checked, so a failure does not affect later slots.
        qputenv("TARVEX_LISTEN_ADDRESS", address);
        HTWSServer local(0, 0, web, "env");
        const bool started = local.start();
        qunsetenv("TARVEX_LISTEN_ADDRESS");
        QVERIFY(started);
        for (const int port : {local.portHTTP(), local.portWebSocket()}) {
            QTcpSocket own;
            own.connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(own.waitForConnected(TestWaitGuardMs));
            QTcpSocket other;
            other.connectToHost(lan, quint16(port));
            // The loopback connection just made proves that the port is open. A failure here can
            // then be put down to the address, and it is the expected outcome for the two loopback
            // rows.
            QCOMPARE(other.waitForConnected(TestWaitGuardMs), everyInterface);
        }
        if (!everyInterface)
            return;
        // An IPv4 client is answered, and its commands see it as the IPv4 host it is.
        Peer peer(&local);
        local.commands << &peer;
        local.updateCommandReference();
        const QByteArray request = "GET /peer HTTP/1.1\r\nHost: " + lan.toString().toLatin1()
                                   + "\r\nConnection: close\r\n\r\n";
        const RawReply reply =
            RawReply::exchange(quint16(local.portHTTP()), request, {false}, lan).value(0);
        // The command lives on the stack of this slot, so it is taken off the list before the
        // checks, any of which may leave the slot early.
        local.commands.removeOne(&peer);
        QCOMPARE(reply.status, 200);
        QCOMPARE(QJsonDocument::fromJson(reply.body).object().value("peer").toString(),
                 lan.toString());
    }

private:
    // Declared before the server and so destroyed after it: the web folder is removed only when
    // the server that reads from it is gone.
    QTemporaryDir root;
    QString web;
    std::unique_ptr<HTWSServer> server;
};

// The include below has to stay after the classes, because moc's code for the Q_OBJECT classes of
// this source needs their full definitions.
TARVEX_TEST_MAIN(TestServer)
#include "tst_server.moc"
