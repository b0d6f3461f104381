#include "support/CountCommand.h"
#include "support/LanAddress.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/server/HTWSServer.h"

#include "support/RawHttp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <optional>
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

// A tab of a headless browser driven as a user would through its remote debugging
// protocol: real input events (a press, a move, a key) go through the browser's own input
// path to the page, which cannot tell them from a person's. Every wait ends early when the
// browser has gone.
class BrowserTab
{
public:
    // Starts the browser; empty when it runs, else why not.
    QString start(const QString& browser, const QStringList& arguments)
    {
        if (!profile.isValid())
            return "no profile folder";
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList own = arguments;
        own.removeIf([](const QString& argument) {
            return argument.startsWith("--user-data-dir=");
        });
        process.start(browser, own
                                   + QStringList{"--user-data-dir=" + profile.path(),
                                                 "--remote-debugging-port=0",
                                                 "--remote-allow-origins=" + DriverOrigin,
                                                 "--window-size=800,600", "about:blank"});
        // The browser names its port in the profile once it listens.
        QByteArray active;
        const bool told = QTest::qWaitFor(
            [&]() {
                QFile file(profile.filePath("DevToolsActivePort"));
                if (file.open(QIODevice::ReadOnly))
                    active = file.readAll();
                return active.count('\n') >= 1 || !running();
            },
            TestWaitGuardMs);
        if (!told || !running())
            return "the browser did not start: " + process.errorString();
        const quint16 port = quint16(active.split('\n').value(0).toUInt());
        // The browser names the page's socket by the host and port it was asked by.
        const RawReply list = RawReply::exchange(port,
                                                 "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:"
                                                     + QByteArray::number(port) + "\r\n\r\n",
                                                 {false})
                                  .value(0);
        QString page;
        for (const QJsonValue& target : QJsonDocument::fromJson(list.body).array()) {
            if (target.toObject().value("type").toString() == "page")
                page = target.toObject().value("webSocketDebuggerUrl").toString();
        }
        if (page.isEmpty())
            return "the browser named no page: " + QString::fromUtf8(list.body);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& text) {
                             // Only the answers to calls are kept; events are not asked for.
                             const QJsonObject message =
                                 QJsonDocument::fromJson(text.toUtf8()).object();
                             if (message.contains("id"))
                                 messages << message;
                         });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this]() { gone = true; });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(page));
        if (!waitFor([&]() { return !connected.isEmpty(); }))
            return "the page's debugging socket did not open: " + socket.errorString();
        // A tab of a windowless browser is shown and has the focus, as the front tab of a
        // window has.
        if (call("Emulation.setFocusEmulationEnabled", {{"enabled", true}}).isEmpty())
            return "the browser did not answer";
        return QString();
    }

    ~BrowserTab()
    {
        socket.abort();
        process.terminate();
        if (!process.waitForFinished(TestWaitGuardMs))
            process.kill();
        process.waitForFinished(TestWaitGuardMs);
    }

    bool running() const { return process.state() != QProcess::NotRunning; }

    // Waits until `done` holds, or the browser or its socket has gone; whether it holds.
    template <typename Done>
    bool waitFor(Done done)
    {
        return QTest::qWaitFor(
                   [&]() {
                       return done() || !running() || gone;
                   },
                   TestWaitGuardMs)
               && done();
    }

    // The result of a method of the protocol; empty when none came.
    QJsonObject call(const QString& method, const QJsonObject& params = {})
    {
        const int id = ++lastId;
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
                .toJson(QJsonDocument::Compact)));
        QJsonObject result;
        waitFor([&]() {
            for (qsizetype i = 0; i < messages.size(); ++i) {
                if (messages[i].value("id").toInt() == id) {
                    result = messages.takeAt(i);
                    result = result.value("result").toObject();
                    result.insert("answered", true);
                    return true;
                }
            }
            return false;
        });
        return result;
    }

    // Waits until the tab shows a document of `url` that no earlier wait has seen, parsed.
    // The document itself is asked, not the protocol's events: the load event of an earlier
    // navigation (the form sent at the end of the last row) may still be on its way, and a
    // new document of the same address is told from the old one by a mark on the old one's
    // window.
    bool waitForPage(const QString& url)
    {
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact));
        const QString expression =
            QStringLiteral("location.href === %1[0] && document.readyState !== 'loading'"
                           " && !window.seenByDriver && (window.seenByDriver = true)")
                .arg(quoted);
        // The answer marks the document: it is true once only.
        bool shown = false;
        waitFor([&]() { return shown = shown || evaluate(expression).toBool(); });
        return shown;
    }

    QJsonValue evaluate(const QString& expression)
    {
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})
            .value("result")
            .toObject()
            .value("value");
    }

    bool mouse(const QString& type, QPointF at, int clicks = 0)
    {
        QJsonObject params{{"type", type}, {"x", at.x()}, {"y", at.y()}};
        if (clicks > 0) {
            params.insert("button", "left");
            params.insert("clickCount", clicks);
        }
        return !call("Input.dispatchMouseEvent", params).isEmpty();
    }
    // A press and a release of the left button, the `clicks`th of a series.
    bool click(QPointF at, int clicks = 1)
    {
        return mouse("mousePressed", at, clicks) && mouse("mouseReleased", at, clicks);
    }
    // A finger put on the screen at `at` and lifted.
    bool tap(QPointF at)
    {
        const QJsonObject start{{"type", "touchStart"},
                                {"touchPoints", QJsonArray{QJsonObject{{"x", at.x()},
                                                                       {"y", at.y()}}}}};
        const QJsonObject end{{"type", "touchEnd"}, {"touchPoints", QJsonArray()}};
        return !call("Input.dispatchTouchEvent", start).isEmpty()
               && !call("Input.dispatchTouchEvent", end).isEmpty();
    }
    // A key pressed and released as a keyboard sends it: a character ("a", "4", " "), "\t"
    // for Tab, "\n" for Enter or "\b" for Backspace.
    bool key(const QString& typed)
    {
        QJsonObject down{{"type", "keyDown"}};
        if (typed == "\t") {
            down.insert("key", "Tab");
            down.insert("code", "Tab");
            down.insert("windowsVirtualKeyCode", 9);
        } else if (typed == "\n") {
            down.insert("key", "Enter");
            down.insert("code", "Enter");
            down.insert("windowsVirtualKeyCode", 13);
            down.insert("text", "\r");
        } else if (typed == "\b") {
            down.insert("key", "Backspace");
            down.insert("code", "Backspace");
            down.insert("windowsVirtualKeyCode", 8);
        } else if (typed == " ") {
            down.insert("key", " ");
            down.insert("code", "Space");
            down.insert("windowsVirtualKeyCode", 32);
            down.insert("text", " ");
        } else {
            down.insert("key", typed);
            down.insert("text", typed);
            const QChar letter = typed.at(0).toUpper();
            if (letter.isLetter() || letter.isDigit()) {
                down.insert("code", QString(letter.isDigit() ? "Digit" : "Key") + letter);
                down.insert("windowsVirtualKeyCode", int(letter.unicode()));
            }
        }
        QJsonObject up = down;
        up.insert("type", "keyUp");
        up.remove("text");
        return !call("Input.dispatchKeyEvent", down).isEmpty()
               && !call("Input.dispatchKeyEvent", up).isEmpty();
    }

private:
    QTemporaryDir profile;
    QProcess process;
    // The browser takes its driver only from the origin named on its command line.
    static inline const QString DriverOrigin = QStringLiteral("http://127.0.0.1");
    QWebSocket socket{DriverOrigin};
    QList<QJsonObject> messages;
    int lastId = 0;
    bool gone = false;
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
    std::unique_ptr<BrowserTab> driven;
    // The centre of the confirmation page's button in the driven tab, once measured.
    QPointF confirmButton{-1, -1};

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

    // The browser the input tests drive, started once for all of them, as one user's; empty
    // when it runs.
    QString startDriven()
    {
        if (driven && driven->running())
            return QString();
        driven = std::make_unique<BrowserTab>();
        if (QString failed = driven->start(browser, browserArguments({})); !failed.isEmpty())
            return failed;
        // Every document the tab shows keeps the keys and the presses it saw, with their
        // times in its own clock, so that a test can tell what the page itself saw.
        // (The browser runs such scripts only with its page events on.)
        if (driven->call("Page.enable").isEmpty()
            || driven->call("Page.addScriptToEvaluateOnNewDocument", {{"source", KeyRecorder}})
                   .isEmpty())
            return "the browser did not take the key recorder";
        return QString();
    }

    // When, in the page's clock, the confirmation page was first drawn: the moment it marks
    // and counts its waits from. Not yet drawn, it is now.
    static inline const QString ShownAt = QStringLiteral(
        "(performance.getEntriesByName('shown').pop() || {startTime: performance.now()})"
        ".startTime");
    static inline const QString KeyRecorder =
        QStringLiteral("window.keysSeen = []; addEventListener('keydown', function (e) {"
                       " keysSeen.push([performance.now(), e.key]); }, true);"
                       "addEventListener('pointerdown', function (e) { var t = performance.now();"
                       " sessionStorage.setItem('pressGap', String(t - Math.max(")
        + ShownAt
        + QStringLiteral(", window.lastPressAt || -1e9, ...keysSeen.map(k => k[0]))));"
                       " window.lastPressAt = t;"
                       " sessionStorage.setItem('press', JSON.stringify([t - ")
        + ShownAt
        + QStringLiteral(", t - Math.max(-1e9, ...keysSeen.map(k => k[0]))])); }, true);");
    // How long, in the page's clock, since the page was shown and since its last key.
    static inline const QString QuietExpression =
        "performance.now() - Math.max(" + ShownAt + ", ...keysSeen.map(k => k[0]))";

    // A finger's tap on the button of the confirmation page the tab shows, and whether the
    // button took it; `after` is how long, in the page's clock, the tap came after the page
    // was shown and after the page's last key (the press is kept where the next page of
    // the server's origin, the form's answer, can tell it). Empty when the tap did not end
    // either way.
    static std::optional<bool> tapButton(BrowserTab& tab, CountCommand& count,
                                         QPointF button, QJsonArray& after)
    {
        const int before = count.runs;
        // What the page said of an earlier press is put away, so that it tells of this one.
        tab.evaluate("sessionStorage.removeItem('press');"
                     " document.getElementById('early').hidden = true");
        if (!tab.tap(button))
            return std::nullopt;
        bool refused = false;
        if (!tab.waitFor([&]() {
                // The form's answer, a page without the line, may already be shown.
                return count.runs > before
                       || (refused = tab.evaluate("(e => !!e && !e.hidden)"
                                                  "(document.getElementById('early'))")
                                         .toBool());
            }))
            return std::nullopt;
        tab.waitFor([&]() {
            after = tab.evaluate("JSON.parse(sessionStorage.getItem('press'))").toArray();
            return after.size() == 2;
        });
        return !refused;
    }

    // Whether the confirmation page's button the tab shows would take a press now.
    static bool buttonTakes(BrowserTab& tab)
    {
        return tab.evaluate("document.getElementById('run').getAttribute('aria-disabled')")
                   .toString()
               == "false";
    }

    // How long the user leaves the keys before a deliberate act, in the page's clock.
    static double pauseBeforeAct()
    {
        return std::max(CommandConfirmation::ArmMs, CommandConfirmation::KeyPauseMs) + 100;
    }

    // The user, having read the page, reaches its button with Tab: after a pause with no
    // keys, Tab after Tab at once until the button has the focus (past the heading, or back
    // from wherever the focus was). Whether it has.
    static bool reachButtonByTab(BrowserTab& tab)
    {
        if (!tab.waitFor(
                [&]() { return tab.evaluate(QuietExpression).toDouble() > pauseBeforeAct(); }))
            return false;
        for (int tabs = 0; tabs < 5; ++tabs) {
            if (!tab.key("\t"))
                return false;
            if (tab.evaluate("document.activeElement === document.getElementById('run')")
                    .toBool())
                return true;
        }
        return false;
    }

    // The centre of the confirmation page's button the tab shows, in the page's pixels.
    static QPointF buttonOf(BrowserTab& tab)
    {
        const QJsonArray box = tab.evaluate("(r => [r.left, r.top, r.width, r.height])("
                                            "document.querySelector('form button')"
                                            ".getBoundingClientRect())")
                                   .toArray();
        if (box.size() != 4)
            return QPointF(-1, -1);
        return QPointF(box[0].toDouble() + box[2].toDouble() / 2,
                       box[1].toDouble() + box[3].toDouble() / 2);
    }

    // The run of the changing command that pages of other sites send the tab to.
    static QString jackedTarget(const HTWSServer& server)
    {
        return "http://127.0.0.1:" + QString::number(server.portHTTP()) + "/count?i=jacked";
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
    void cleanupTestCase() { driven.reset(); }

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

    // Double-click-jacking: a page of another site asks for a double click where the
    // confirmation page's button will be, and sends its own tab to a changing command on the
    // first press. The second click, 100-1500 ms after the page appears, with the pointer at
    // rest or trembling on the spot, lands on a button that does not take it: nothing runs.
    // The user's own act, the pointer brought onto the button once the page has been shown a
    // moment (or, after a pause, Tab and Space), then runs the command, once.
    void aClickMeantForAnotherPageRunsNothing_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("tremble");
        QTest::addColumn<QString>("act");
        for (const int after : {100, 300, 500, 800, 1000, 1200, 1500}) {
            QTest::addRow("second click %d ms after, pointer at rest", after)
                << after << 0 << "pointer";
        }
        for (const int after : {400, 800, 1500})
            QTest::addRow("second click %d ms after, pointer trembling", after) << after << 3
                                                                                << "pointer";
        QTest::newRow("second click 800 ms after, then Tab and Space") << 800 << 0 << "key";
    }
    void aClickMeantForAnotherPageRunsNothing()
    {
        QFETCH(int, afterMs);
        QFETCH(int, tremble);
        QFETCH(QString, act);
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        const QString target = jackedTarget(server);
        if (const QString failed = startDriven(); !failed.isEmpty())
            QFAIL(qPrintable(failed));
        BrowserTab& tab = *driven;

        // Where the button will be: the page's layout is the same every time, so it is
        // measured once.
        if (confirmButton.x() <= 0) {
            QVERIFY(!tab.call("Page.navigate", {{"url", target}}).isEmpty());
            QVERIFY(tab.waitForPage(target));
            confirmButton = buttonOf(tab);
        }
        const QPointF button = confirmButton;
        QVERIFY(button.x() > 0);

        OtherSite other(QString("<body style=\"margin:0\"><div style=\"position:fixed;inset:0\">"
                                "Double-click here</div><script>document.addEventListener("
                                "'mousedown', () => { location.href = '%1'; })</script></body>")
                            .arg(target)
                            .toUtf8());
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QString otherUrl = "http://127.0.0.1:" + QString::number(other.serverPort()) + "/";
        QVERIFY(!tab.call("Page.navigate", {{"url", otherUrl}}).isEmpty());
        QVERIFY(tab.waitForPage(otherUrl));
        QVERIFY(tab.mouse("mouseMoved", button));
        QVERIFY(tab.click(button, 1));
        QVERIFY(tab.waitForPage(target));
        // The second click of the double click comes when the user's hand gives it: the
        // time is the case tried, not a wait for something.
        for (int i = 1; i <= 2; ++i) {
            QTest::qWait(afterMs / 2);
            if (tremble > 0)
                QVERIFY(tab.mouse("mouseMoved", button + QPointF(i * tremble, -i)));
        }
        QVERIFY(tab.click(button + QPointF(tremble * 2, -2), 2));
        // The button took nothing, and would take nothing now.
        QCOMPARE(tab.evaluate("[location.href, document.activeElement.id,"
                              " document.getElementById('run').getAttribute('aria-disabled')]"),
                 QJsonValue(QJsonArray{target, "", "true"}));
        QCOMPARE(count->runs, 0);

        // The user's own act, once the page has been shown a moment.
        if (act == "key") {
            QVERIFY(reachButtonByTab(tab));
            QVERIFY(tab.waitFor([&]() { return buttonTakes(tab); }));
            QVERIFY(tab.key(" "));
        } else {
            const QPointF aside = button + QPointF(0, 120);
            QVERIFY(tab.waitFor([&]() {
                tab.mouse("mouseMoved", aside);
                tab.mouse("mouseMoved", button);
                return buttonTakes(tab);
            }));
            QVERIFY(tab.click(button));
        }
        QVERIFY(tab.waitFor([&]() { return count->runs > 0; }));
        QCOMPARE(count->seen, QStringList{"jacked"});
        QCOMPARE(look->runs, 0);
    }

    // Keyjacking: the user types into a form of another site with the eyes on the keyboard;
    // the form sends its tab to a changing command on the third key, and the user types on:
    // words, Tab between fields, Enter at the end, a tap on the screen at once, or the very
    // code the page shows (which a page of another site could not know, but the user might
    // happen to type) into its field. Keys typed before or while the page appears run
    // nothing, at 120 and 200 ms a key, nor does a tap that comes on with them, and the
    // field they typed into never takes the code. The user who then reads the page reaches
    // the button with Tab and, a moment later, presses Space or Enter, or taps it, or empties
    // the field and types the code: the command runs, once.
    void keysTypedForAnotherPageRunNothing_data()
    {
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("confirmBy");
        const QString fields = "Jane Smith\tMain Street 12\tJane Smith\tLondon\t";
        for (const int every : {120, 200}) {
            QTest::addRow("a form's fields, %d ms a key", every) << every << fields << " ";
            QTest::addRow("a form's fields and Enter, %d ms a key", every)
                << every << fields + "\n" << "\n";
            QTest::addRow("a form's fields, then a tap at once, %d ms a key", every)
                << every << fields << "tap";
            // Typed into the empty field, as if the user's next word were the code.
            QTest::addRow("a form's field, then the code typed on, %d ms a key", every)
                << every << "Jane Smith\t" << "code";
        }
    }
    void keysTypedForAnotherPageRunNothing()
    {
        QFETCH(int, everyMs);
        QFETCH(QString, typed);
        QFETCH(QString, confirmBy);
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        const QString target = jackedTarget(server);
        if (const QString failed = startDriven(); !failed.isEmpty())
            QFAIL(qPrintable(failed));
        BrowserTab& tab = *driven;
        OtherSite other(QString("<input id=\"name\" autofocus><script>var keys = 0;"
                                "document.getElementById('name').addEventListener('keydown',"
                                " function () { if (++keys === 3) location.href = '%1'; });"
                                "</script>")
                            .arg(target)
                            .toUtf8());
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QString otherUrl = "http://127.0.0.1:" + QString::number(other.serverPort()) + "/";
        const auto typeOn = [&](const QString& keys) {
            // The user's pace is the case tried, not a wait for something.
            for (const QChar typedKey : keys) {
                if (!tab.key(QString(typedKey)))
                    return false;
                QTest::qWait(everyMs);
            }
            return true;
        };
        const auto fieldHasFocus = [&]() {
            return tab.evaluate("document.activeElement.id === 'word'").toBool();
        };

        // A loaded machine may hold a key back until it comes after a pause, which makes Tab
        // and Enter a deliberate act; such a try tells nothing of keys typed on, and is made
        // again. Keys that type on the button never confirm, whatever their pace.
        bool told = false;
        QString code;
        for (int attempt = 0; attempt < 4 && !told; ++attempt) {
            QVERIFY(!tab.call("Page.navigate", {{"url", otherUrl}}).isEmpty());
            QVERIFY(tab.waitForPage(otherUrl));
            QVERIFY(tab.waitFor(
                [&]() { return tab.evaluate("document.activeElement.id === 'name'").toBool(); }));
            const int before = count->runs;
            QVERIFY(typeOn(typed));
            QVERIFY(tab.waitForPage(target));
            if (confirmBy == "tap") {
                QJsonArray after;
                const std::optional<bool> taken = tapButton(tab, *count, buttonOf(tab), after);
                QVERIFY(taken.has_value());
                QCOMPARE(after.size(), 2);
                if (after[1].toDouble() >= CommandConfirmation::KeyPauseMs - 100)
                    continue;
                QCOMPARE(*taken, false);
            } else if (confirmBy == "code") {
                code = tab.evaluate("document.querySelector('label[for=word]')"
                                    ".textContent.match(/[0-9]+/)[0]")
                           .toString();
                QVERIFY(!code.isEmpty());
                for (int tabs = 0; tabs < 5 && !fieldHasFocus(); ++tabs)
                    QVERIFY(typeOn("\t"));
                QVERIFY(fieldHasFocus());
                QVERIFY(typeOn(code + "\n"));
            }
            const QJsonArray gaps = tab.evaluate(
                "(function (t, shown) { return t.map((k, i) => k[0] - Math.max(shown,"
                " i ? t[i - 1][0] : -1e9)); })(keysSeen, " + ShownAt + ")").toArray();
            const QJsonArray keys = tab.evaluate("keysSeen.map(k => k[1])").toArray();
            // The page must have seen the typing go on, a Tab among it.
            if (keys.size() < 5 || !keys.contains("Tab"))
                continue;
            const bool paused = std::any_of(gaps.begin(), gaps.end(), [](const QJsonValue& gap) {
                return gap.toDouble() >= CommandConfirmation::KeyPauseMs - 100;
            });
            if (paused && (typed.contains("\t\n") || confirmBy == "code"))
                continue;
            QCOMPARE(tab.evaluate("location.href").toString(), target);
            QCOMPARE(count->runs, before);
            if (confirmBy == "code") {
                // The code stands in the field, typed on with the rest, and takes nothing.
                QCOMPARE(tab.evaluate("document.getElementById('word').value").toString(), code);
                QVERIFY(!buttonTakes(tab));
            }
            told = true;
        }
        if (!told)
            QSKIP("the machine never let the keys come on without a pause");

        const int runs = count->runs;
        if (confirmBy == "tap") {
            // The tap refused a moment ago is a press already coming too.
            QVERIFY(tab.waitFor([&]() {
                return tab.evaluate(QuietExpression).toDouble() > pauseBeforeAct()
                       && tab.evaluate("performance.now() - (window.lastPressAt || -1e9)")
                                  .toDouble()
                              > pauseBeforeAct();
            }));
            // Keys, and then a wait with no tap, ran nothing.
            QCOMPARE(count->runs, runs);
            QJsonArray after;
            QCOMPARE(tapButton(tab, *count, buttonOf(tab), after), std::optional<bool>(true));
        } else if (confirmBy == "code") {
            // Read after a pause, the code typed on still takes nothing; emptied and typed
            // again, it does.
            QVERIFY(tab.waitFor(
                [&]() { return tab.evaluate(QuietExpression).toDouble() > pauseBeforeAct(); }));
            QVERIFY(!buttonTakes(tab));
            QVERIFY(fieldHasFocus());
            QVERIFY(typeOn(QString(code.size(), '\b') + code));
            QVERIFY(buttonTakes(tab));
            QVERIFY(tab.key("\n"));
        } else {
            QVERIFY(reachButtonByTab(tab));
            QVERIFY(tab.waitFor([&]() { return buttonTakes(tab); }));
            QVERIFY(tab.key(confirmBy));
        }
        QVERIFY(tab.waitFor([&]() { return count->runs > runs; }));
        QCOMPARE(count->runs, runs + 1);
        QCOMPARE(count->seen.last(), QString("jacked"));
        QCOMPARE(look->runs, 0);
    }

    // The pointer brought onto the button, or a finger's tap on it, before the page has been
    // shown a moment (a second click or tap aimed at a spot of the page that was there
    // before) leaves it taking nothing.
    void theButtonWaitsAMomentAfterThePageIsShown_data()
    {
        QTest::addColumn<bool>("tap");
        QTest::newRow("pointer") << false;
        QTest::newRow("tap") << true;
    }
    void theButtonWaitsAMomentAfterThePageIsShown()
    {
        QFETCH(bool, tap);
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        if (const QString failed = startDriven(); !failed.isEmpty())
            QFAIL(qPrintable(failed));
        BrowserTab& tab = *driven;
        const QString target =
            "http://127.0.0.1:" + QString::number(server.portHTTP()) + "/count?i=early";
        // A loaded machine may give the test its turn only after the moment has passed: such
        // a try tells nothing, and is made again.
        bool told = false;
        for (int attempt = 0; attempt < 5 && !told; ++attempt) {
            QVERIFY(!tab.call("Page.navigate", {{"url", target}}).isEmpty());
            QVERIFY(tab.waitForPage(target));
            const QPointF button = buttonOf(tab);
            QVERIFY(button.x() > 0);
            if (tap) {
                QJsonArray after;
                const std::optional<bool> taken = tapButton(tab, *count, button, after);
                QVERIFY(taken.has_value());
                QCOMPARE(after.size(), 2);
                if (after[0].toDouble() < CommandConfirmation::ArmMs - 100) {
                    QCOMPARE(*taken, false);
                    told = true;
                }
                continue;
            }
            QVERIFY(tab.mouse("mouseMoved", button + QPointF(0, 120)));
            QVERIFY(tab.mouse("mouseMoved", button));
            const QJsonArray seen =
                tab.evaluate("[performance.now() - " + ShownAt
                             + ", document.getElementById('run').getAttribute('aria-disabled')]")
                    .toArray();
            QCOMPARE(seen.size(), 2);
            if (seen[0].toDouble() < CommandConfirmation::ArmMs - 100) {
                QCOMPARE(seen[1].toString(), QString("true"));
                told = true;
            }
        }
        if (!told)
            QSKIP("the machine never let the pointer come within the moment");
        if (!tap)
            QCOMPARE(count->runs, 0);
    }

    // Tap-jacking: a page of another site asks for quick taps (a game) or a pen's clicks on
    // one spot and sends its own tab to a changing command on the first; the taps or clicks
    // that follow land where the confirmation page's button is. Taps already coming, like
    // keys already coming, never confirm, however long they go on; nor does a pen at rest.
    // The user who then stops and taps, or brings the pen onto the button, confirms once.
    void tapsMeantForAnotherPageRunNothing_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<int>("forMs");
        QTest::newRow("finger taps every 150 ms for 2 s") << "touch" << 150 << 2000;
        QTest::newRow("finger taps every 400 ms for 2.5 s") << "touch" << 400 << 2500;
        QTest::newRow("pen clicks at rest every 150 ms for 2 s") << "pen" << 150 << 2000;
        QTest::newRow("pen clicks at rest every 600 ms for 3 s") << "pen" << 600 << 3000;
    }
    void tapsMeantForAnotherPageRunNothing()
    {
        QFETCH(QString, by);
        QFETCH(int, everyMs);
        QFETCH(int, forMs);
        HTWSServer server(0, 0, root.path(), "Browser");
        QVERIFY(server.start());
        auto [count, look] = countAndLook(server);
        const QString target = jackedTarget(server);
        if (const QString failed = startDriven(); !failed.isEmpty())
            QFAIL(qPrintable(failed));
        BrowserTab& tab = *driven;
        QVERIFY(!tab.call("Page.navigate", {{"url", target}}).isEmpty());
        QVERIFY(tab.waitForPage(target));
        const QPointF button = buttonOf(tab);
        QVERIFY(button.x() > 0);
        OtherSite other(QString("<body style=\"margin:0\"><div style=\"position:fixed;inset:0\">"
                                "Tap as fast as you can!</div><script>document.addEventListener("
                                "'pointerdown', () => { location.href = '%1'; })</script></body>")
                            .arg(target)
                            .toUtf8());
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QString otherUrl = "http://127.0.0.1:" + QString::number(other.serverPort()) + "/";
        QVERIFY(!tab.call("Page.navigate", {{"url", otherUrl}}).isEmpty());
        QVERIFY(tab.waitForPage(otherUrl));
        const auto press = [&]() {
            if (by == "touch")
                return tab.tap(button);
            QJsonObject p{{"x", button.x()}, {"y", button.y()}, {"pointerType", "pen"},
                          {"button", "left"}, {"clickCount", 1}};
            p.insert("type", "mousePressed");
            if (tab.call("Input.dispatchMouseEvent", p).isEmpty())
                return false;
            p.insert("type", "mouseReleased");
            return !tab.call("Input.dispatchMouseEvent", p).isEmpty();
        };
        if (by == "pen") {
            QJsonObject m{{"type", "mouseMoved"}, {"x", button.x()}, {"y", button.y()},
                          {"pointerType", "pen"}};
            QVERIFY(!tab.call("Input.dispatchMouseEvent", m).isEmpty());
        }
        QVERIFY(press());
        QVERIFY(tab.waitForPage(target));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < forMs && count->runs == 0) {
            QTest::qWait(everyMs);
            QVERIFY(press());
        }
        // Whatever came last has been seen: a press that ran the command sends the form.
        QVERIFY(tab.waitFor([&]() {
            return tab.evaluate("performance.now() - (window.lastPressAt || -1e9)").toDouble()
                   >= 0;
        }));
        if (count->runs != 0) {
            // A machine that held this test's thread (or the browser) for a second between
            // two taps made a pause the page must take as the user's; that tap is not one
            // already coming. The page kept how long before the tap that ran it nothing came.
            QVERIFY(tab.waitFor([&]() {
                return !tab.evaluate("sessionStorage.getItem('pressGap')").toString().isEmpty();
            }));
            const double gap =
                tab.evaluate("sessionStorage.getItem('pressGap')").toString().toDouble();
            if (by == "touch" && gap >= CommandConfirmation::KeyPauseMs - 100)
                QSKIP("the machine held the taps back for a pause the page took as the user's");
        }
        QCOMPARE(count->runs, 0);

        // The user who stops, reads and then taps, or brings the pen onto the button, confirms.
        if (by == "touch") {
            QVERIFY(tab.waitFor([&]() {
                return tab.evaluate("performance.now() - (window.lastPressAt || -1e9)")
                           .toDouble()
                       > pauseBeforeAct();
            }));
            QJsonArray after;
            QCOMPARE(tapButton(tab, *count, button, after), std::optional<bool>(true));
        } else {
            QVERIFY(tab.waitFor([&]() {
                for (const QPointF at : {button + QPointF(0, 120), button}) {
                    tab.call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", at.x()},
                                                          {"y", at.y()}, {"pointerType", "pen"}});
                }
                return buttonTakes(tab);
            }));
            QVERIFY(press());
        }
        QVERIFY(tab.waitFor([&]() { return count->runs > 0; }));
        QCOMPARE(count->seen, QStringList{"jacked"});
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
