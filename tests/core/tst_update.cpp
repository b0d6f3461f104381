/*
 * Runs the update check against an HTTP peer on the loopback interface, so no outside server is
 * needed. VersionChecker builds a query URL, sends it, parses the JSON answer into a VersionInfo,
 * stores that as the last version and, for asynchronous checks, emits versionFound. Its address,
 * clock, timer and last answer outlive a single test. initTestCase therefore installs a fake clock
 * once, and init moves it on and restores peer, address and timeout before each test. Signal spies
 * are created before the request they wait for, so that no signal is missed.
 */
#include "support/LoopbackHttpPeer.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/app/AppHelper.h"
#include "core/net/HttpHelper.h"
#include "core/update/VersionChecker.h"

#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Seconds, as the throttle counts them. It runs on through the whole suite and must not go back,
// since the checker remembers the time of its last request between tests.
qint64 fakeNow = 1000;
qint64 fakeClock()
{
    return fakeNow;
}

// Reaches the protected request builder and parser.
struct Probe : VersionChecker
{
    using VersionChecker::fetchUrl;
    using VersionChecker::parseVersionInfo;
};

// Has a value of the right type for each field that parsesAnswers compares; init makes it the
// peer's standard reply.
const QByteArray ValidAnswer =
    "{\"valid\": true, \"version\": \"2.0.1\", \"date\": \"2024-03-01\", \"critical\": true,"
    " \"link\": \"https://example.org/Tarvex-2.0.1.exe\", \"changelog\": \"Faster plots\","
    " \"info\": \"Restart after install\"}";

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

    LoopbackHttpPeer* peer = nullptr;
    // Looks the timer up by its object name, so renaming it in the checker breaks these tests. The
    // result is null as long as no such timer exists.
    QTimer* checkTimer() const
    {
        return VersionChecker::Instance()->findChild<QTimer*>("VersionCheckTimer");
    }
    // The request line reads method, target, version, so the second word is the target. The query
    // is decoded before it is split into items, which suits plain values such as ru_RU but not
    // ones with an ampersand.
    static QUrlQuery queryOf(const LoopbackHttpPeer::Request& request)
    {
        const QByteArray target = request.head.split(' ').value(1);
        return QUrlQuery(QUrl::fromEncoded(target).query(QUrl::FullyDecoded));
    }

private slots:
    void initTestCase()
    {
        VersionChecker::SetClock(&fakeClock);
        peer = new LoopbackHttpPeer(this);
        QVERIFY(peer->port() > 0);
    }

    // Every test starts well past the throttle of the one before.
    void init()
    {
        // 100 s is far more than the 5 s throttle. The lines below undo what a test may have
        // changed: a silent peer, another reply, another address or a short timeout.
        fakeNow += 100;
        peer->setSilent(false);
        peer->setReply(ValidAnswer, "application/json");
        VersionChecker::SetServerAddress(peer->url(QString()));
        HttpHelper::setTransferTimeout(HttpHelper::DefaultTransferTimeout);
    }

    void buildsTheQuery()
    {
        // The arguments hold characters with a meaning of their own in a query: a space, a plus,
        // an ampersand and an equals sign.
        const QString url = Probe::fetchUrl("Tar vex", "1.2+3", "ru_RU&x=1");
        const QUrl parsed(url);
        QCOMPARE(parsed.scheme(), QString("http"));
        QCOMPARE(parsed.path(), QString("/repo/version.php"));
        QCOMPARE(parsed.port(), int(peer->port()));
        // Splitting the encoded form keeps the ampersand inside the locale. Had the builder left
        // it bare, x would show up as a seventh key in the list below.
        const QUrlQuery query(parsed.query(QUrl::FullyEncoded));
        QList<QString> keys;
        for (const auto& item : query.queryItems())
            keys << item.first;
        QCOMPARE(keys, (QList<QString>{"app", "version", "locale", "platform", "os", "osversion"}));
        QCOMPARE(query.queryItemValue("app", QUrl::FullyDecoded), QString("Tar vex"));
        QCOMPARE(query.queryItemValue("version", QUrl::FullyDecoded), QString("1.2+3"));
        // Checked on the raw text, because many servers read a bare plus in a query as a space and
        // would see version 1.2 3.
        QVERIFY(url.contains("version=1.2%2B3"));
        QCOMPARE(query.queryItemValue("locale", QUrl::FullyDecoded), QString("ru_RU&x=1"));
        QCOMPARE(query.queryItemValue("platform", QUrl::FullyDecoded), AppHelper::OS());
        QCOMPARE(query.queryItemValue("osversion", QUrl::FullyDecoded), AppHelper::OSVersion());

        // A path in the address is kept as a prefix, and its closing slash is not doubled.
        VersionChecker::SetServerAddress("https://updates.example.org/tarvex/");
        QCOMPARE(QUrl(Probe::fetchUrl("a", "1", "en")).path(),
                 QString("/tarvex/repo/version.php"));
    }

    void unusableAddressesSwitchTheCheckOff_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("no scheme") << "updates.example.org";
        QTest::newRow("file") << "file:///tmp/version.json";
        QTest::newRow("ftp") << "ftp://example.org";
    }

    void unusableAddressesSwitchTheCheckOff()
    {
        QFETCH(QString, address);
        VersionChecker::SetServerAddress(address);
        QCOMPARE(Probe::fetchUrl("a", "1", "en"), QString());
        const VersionInfo info = VersionChecker::findNewVersion("a", "1", "en");
        QVERIFY(!info.valid);
        // Nothing went out, so the next check with an address is not held back.
        const qsizetype before = peer->requests.size();
        // The clock stands still between this call and the next one. Had this call counted as a
        // request, the throttle would hold the next one back and the wait below would fail.
        VersionChecker::FindNewVersionAsync();
        VersionChecker::SetServerAddress(peer->url(QString()));
        QSignalSpy found(VersionChecker::Instance(), &VersionChecker::versionFound);
        VersionChecker::FindNewVersionAsync();
        QVERIFY(found.wait(TestWaitGuardMs));
        QCOMPARE(peer->requests.size(), before + 1);
    }

    void parsesAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("critical");
        QTest::newRow("full") << ValidAnswer << true << "2.0.1" << true;
        QTest::newRow("empty body") << QByteArray() << false << "" << false;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false << "" << false;
        QTest::newRow("html") << QByteArray("<html>oops</html>") << false << "" << false;
        // Values of another type are not converted: the string yes does not become true, nor the
        // number 2 a version, so the fields keep their defaults.
        QTest::newRow("wrong types") << QByteArray("{\"valid\":\"yes\",\"version\":2,\"critical\":1}")
                                     << false << "" << false;
        // Fields are read even when valid is false, so a caller has to look at valid before using
        // the version.
        QTest::newRow("not offered") << QByteArray("{\"valid\":false,\"version\":\"9.9.9\"}")
                                     << false << "9.9.9" << false;
    }

    void parsesAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(QString, version);
        QFETCH(bool, critical);
        const VersionInfo info = Probe::parseVersionInfo(body);
        QCOMPARE(info.valid, valid);
        QCOMPARE(info.version, version);
        QCOMPARE(info.critical, critical);
        if (QByteArray(QTest::currentDataTag()) == "full") {
            QCOMPARE(info.date, QString("2024-03-01"));
            QCOMPARE(info.link, QString("https://example.org/Tarvex-2.0.1.exe"));
            QCOMPARE(info.changelog, QString("Faster plots"));
            QCOMPARE(info.info, QString("Restart after install"));
        } else {
            QVERIFY(info.link.isEmpty() && info.date.isEmpty() && info.info.isEmpty());
        }
    }

    void periodicCheckAsksAtOnce()
    {
        QSignalSpy found(VersionChecker::Instance(), &VersionChecker::versionFound);
        const qsizetype before = peer->requests.size();
        // One second is below the least interval, so the timer gets 5000 ms. The 600 s further
        // down are taken as they are and give 600000 ms.
        VersionChecker::StartChecking(true, 1);
        QVERIFY(checkTimer());
        QCOMPARE(checkTimer()->interval(), 5000);
        QVERIFY(checkTimer()->isActive());
        QVERIFY(found.wait(TestWaitGuardMs));
        QCOMPARE(peer->requests.size(), before + 1);
        QVERIFY(peer->requests.last().head.startsWith("GET /repo/version.php?"));
        QCOMPARE(queryOf(peer->requests.last()).queryItemValue("locale"), QLocale::system().name());

        const VersionInfo info = found.at(0).at(0).value<VersionInfo>();
        QVERIFY(info.valid);
        QCOMPARE(info.version, QString("2.0.1"));
        QCOMPARE(VersionChecker::LastVersion().version, QString("2.0.1"));
        QVERIFY(VersionChecker::LastVersion().valid);

        // Without this step the throttle would swallow the request that the second StartChecking
        // makes at once.
        fakeNow += 100;
        VersionChecker::StartChecking(true, 600);
        QCOMPARE(checkTimer()->interval(), 600000);
        QVERIFY(found.wait(TestWaitGuardMs));
        QCOMPARE(peer->requests.size(), before + 2);

        // Stopping leaves the timer object in place, merely inactive, and keeps it from firing
        // during later tests.
        VersionChecker::StartChecking(false, 600);
        QVERIFY(!checkTimer()->isActive());
    }

    void requestsAreThrottled()
    {
        QSignalSpy found(VersionChecker::Instance(), &VersionChecker::versionFound);
        const qsizetype before = peer->requests.size();
        // With T as the time now: the first call goes out, the second finds it still outstanding,
        // the one at T+4 is too early, and the one at T+5 goes out. That makes two requests and
        // two signals.
        VersionChecker::FindNewVersionAsync();
        VersionChecker::FindNewVersionAsync(); // outstanding request
        QVERIFY(found.wait(TestWaitGuardMs));
        fakeNow += 4;
        VersionChecker::FindNewVersionAsync(); // within 5 s of the last
        fakeNow += 1;
        VersionChecker::FindNewVersionAsync();
        QVERIFY(found.wait(TestWaitGuardMs));
        QCOMPARE(found.count(), 2);
        QCOMPARE(peer->requests.size(), before + 2);
    }

    void failuresEmitTheDefaultRecord()
    {
        QSignalSpy found(VersionChecker::Instance(), &VersionChecker::versionFound);
        peer->setReply(QByteArray());
        VersionChecker::FindNewVersionAsync();
        QVERIFY(found.wait(TestWaitGuardMs));
        QVERIFY(!found.last().at(0).value<VersionInfo>().valid);
        // The failed check replaces the stored record too, so an earlier 2.0.1 does not live on
        // after it.
        QVERIFY(!VersionChecker::LastVersion().valid);
        QVERIFY(VersionChecker::LastVersion().version.isEmpty());

        // A server that never answers times out instead of blocking later checks.
        fakeNow += 100;
        peer->setSilent(true);
        // Short, so that the request's own timeout ends the wait and the signal comes from the
        // failure.
        HttpHelper::setTransferTimeout(200);
        peer->setReply(ValidAnswer);
        VersionChecker::FindNewVersionAsync();
        QVERIFY(found.wait(TestWaitGuardMs));
        QVERIFY(!found.last().at(0).value<VersionInfo>().valid);

        // The answer of a peer on this thread may take longer than the short time on a
        // loaded machine: the next check has the usual time to show it was not blocked.
        HttpHelper::setTransferTimeout(HttpHelper::DefaultTransferTimeout);
        fakeNow += 100;
        peer->setSilent(false);
        VersionChecker::FindNewVersionAsync();
        QVERIFY(found.wait(TestWaitGuardMs));
        QVERIFY(found.last().at(0).value<VersionInfo>().valid);

        // Nobody listens on the port any more.
        fakeNow += 100;
        QString address;
        {
            // Takes a port of its own and gives it up at the end of the block, which leaves a
            // well-formed address where connecting fails.
            LoopbackHttpPeer closed;
            address = closed.url(QString());
        }
        VersionChecker::SetServerAddress(address);
        VersionChecker::FindNewVersionAsync();
        QVERIFY(found.wait(TestWaitGuardMs));
        QVERIFY(!found.last().at(0).value<VersionInfo>().valid);
        QVERIFY(!VersionChecker::LastVersion().valid);
    }

    void blockingCheckStoresTheAnswer()
    {
        QSignalSpy found(VersionChecker::Instance(), &VersionChecker::versionFound);
        // The caller gets the record as the return value, so no signal is emitted, yet LastVersion
        // is updated as after an asynchronous check. The peer answers on this thread, so events
        // must keep running during the call.
        const VersionInfo info = VersionChecker::findNewVersion("ru_RU");
        QVERIFY(info.valid);
        QCOMPARE(info.version, QString("2.0.1"));
        QCOMPARE(VersionChecker::LastVersion().link, info.link);
        QCOMPARE(queryOf(peer->requests.last()).queryItemValue("locale"), QString("ru_RU"));
        QCOMPARE(found.count(), 0);
    }

    void versionNumbers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("zero4");
        // Each part after the first takes four decimal digits: 1.2.3 is 1, 0002, 0003, or
        // 100020003. The text form is filled with zeros to at least nine digits, so 0.2.3 gives
        // 000020003. A part that is not a number counts as 0.
        QTest::newRow("three parts") << "1.2.3" << Q_INT64_C(100020003) << "100020003";
        QTest::newRow("leading zeros") << "0.2.3" << Q_INT64_C(20003) << "000020003";
        QTest::newRow("four parts") << "1.2.3.4" << Q_INT64_C(1000200030004) << "1000200030004";
        QTest::newRow("not a number") << "1.x.3" << Q_INT64_C(100000003) << "100000003";
        QTest::newRow("one part") << "7" << Q_INT64_C(7) << "000000007";
    }

    void versionNumbers()
    {
        QFETCH(QString, version);
        QFETCH(qint64, number);
        QFETCH(QString, zero4);
        QCOMPARE(VersionChecker::versionToZero4Number(version), number);
        QCOMPARE(VersionChecker::versionToZero4String(version), zero4);
        if (version.count('.') == 2 && !version.contains('x'))
            QCOMPARE(VersionChecker::versionFromZero4String(zero4), version);
    }
};

TARVEX_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
