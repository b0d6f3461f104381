/*
 * Tests the button and the menu action that announce a new version, against a local server whose
 * JSON answer is set by the cases. A fake clock gets each check past the throttle, and URL
 * handlers record what would have been opened. The version checker keeps its last answer for the
 * whole process, so the order of the cases matters: the first starts with no version known, and
 * the later ones build on what it received.
 */
#include "support/LoopbackHttpPeer.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/update/VersionChecker.h"
#include "widgets/update/NewVersionButton.h"
#include "widgets/update/NewVersionChecker.h"
#include "widgets/update/NewVersionMenuAction.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>

namespace {

// Stands still unless answerWith() moves it. It is a global because the clock is handed over as a
// plain function pointer, which cannot carry state.
qint64 fakeNow = 1000;
qint64 fakeClock()
{
    return fakeNow;
}

QByteArray answer(bool valid, const QString& link = "https://example.org/Tarvex-2.0.1.exe")
{
    // The first marker stands outside quotes, so that valid arrives as a JSON boolean and not as a
    // string.
    return QStringLiteral("{\"valid\": %1, \"version\": \"2.0.1\", \"link\": \"%2\"}")
        .arg(valid ? "true" : "false", link)
        .toUtf8();
}

} // namespace

class TestNewVersion : public QObject
{
    Q_OBJECT

    LoopbackHttpPeer* peer = nullptr;
    // Filled by openUrl() and emptied by init() before each case, so a size of 1 means one link
    // opened in that case.
    QList<QUrl> opened;

    // Lets the update check answer once more, beyond its throttle.
    void answerWith(const QByteArray& body)
    {
        // Without this step a check started soon after the last one would be held back by the
        // throttle, and the wait for an answer would run out.
        fakeNow += 100;
        peer->setReply(body, "application/json");
    }

public slots:
    // Has to be a slot, since QDesktopServices calls its handler by name.
    void openUrl(const QUrl& url) { opened << url; }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName("Tarvex");
        // The file and mailto schemes are captured too, so that a link which must not open would
        // show up in the list instead of reaching the desktop.
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
        // Clock and server address are set before any button exists, because building one already
        // starts the periodic check.
        VersionChecker::SetClock(&fakeClock);
        peer = new LoopbackHttpPeer(this);
        VersionChecker::SetServerAddress(peer->url(QString()));
    }

    void cleanupTestCase()
    {
        // The handlers refer to this object, so they are removed before it goes away.
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void init() { opened.clear(); }

    void hiddenUntilAVersionIsKnown()
    {
        answerWith(answer(true));
        NewVersionButton button("New version ");
        QSignalSpy has(&button, &NewVersionButton::onHasNewVersionChanged);
        QVERIFY(button.button()->isHidden());
        QVERIFY(!button.hasNewVersion());
        // click() works on a hidden button as well; nothing opens because no link is known yet.
        button.button()->click();
        QVERIFY(opened.isEmpty());

        // The construction started the periodic check, whose answer shows the button.
        QVERIFY(has.wait(TestWaitGuardMs));
        QCOMPARE(has.last().at(0).toBool(), true);
        QVERIFY(!button.button()->isHidden());
        QVERIFY(button.hasNewVersion());
        QCOMPARE(button.button()->text(), QString("New version 2.0.1"));
        QCOMPARE(button.button()->toolTip(), QString("Click to download new version 2.0.1"));
        QVERIFY(button.button()->styleSheet().contains("background: #0BE"));
        button.button()->click();
        QCOMPARE(opened, QList<QUrl>{QUrl("https://example.org/Tarvex-2.0.1.exe")});
    }

    void knownVersionShowsAtOnce()
    {
        // Relies on the answer received in the previous case. With a version already known, button
        // and action are visible right after construction, without a wait.
        QVERIFY(VersionChecker::LastVersion().valid);
        NewVersionButton button(QString(), "QPushButton { color: red; }");
        QVERIFY(!button.button()->isHidden());
        QCOMPARE(button.button()->text(), QString("Tarvex 2.0.1"));
        QCOMPARE(button.button()->styleSheet(), QString("QPushButton { color: red; }"));

        NewVersionMenuAction action("Update to ");
        QVERIFY(action.isVisible());
        QCOMPARE(action.text(), QString("Update to 2.0.1"));
        action.trigger();
        QCOMPARE(opened.size(), 1);
    }

    void invalidAnswerHidesButKeepsTheLink()
    {
        NewVersionButton button("New version ");
        QVERIFY(button.hasNewVersion());
        QSignalSpy has(&button, &NewVersionButton::onHasNewVersionChanged);
        // The link differs from the one known before, so the checks below can tell which of the
        // two was kept: text and link both remain those of the last valid answer.
        answerWith(answer(false, "https://example.org/other.exe"));
        VersionChecker::FindNewVersionAsync();
        QVERIFY(has.wait(TestWaitGuardMs));
        QCOMPARE(has.last().at(0).toBool(), false);
        QVERIFY(button.button()->isHidden());
        QVERIFY(!button.hasNewVersion());
        QCOMPARE(button.button()->text(), QString("New version 2.0.1"));
        button.button()->click();
        QCOMPARE(opened, QList<QUrl>{QUrl("https://example.org/Tarvex-2.0.1.exe")});
    }

    void onlyWebLinksAreOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/a.exe" << true;
        QTest::newRow("http") << "http://example.org/a.exe" << true;
        QTest::newRow("file") << "file:///tmp/a.exe" << false;
        QTest::newRow("mail") << "mailto:someone@example.org" << false;
        // A path without a scheme must be refused just like the file and mail links.
        QTest::newRow("bare path") << "/tmp/a.exe" << false;
    }

    void onlyWebLinksAreOpened()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        NewVersionButton button("New version ");
        QSignalSpy has(&button, &NewVersionButton::onHasNewVersionChanged);
        answerWith(answer(true, link));
        VersionChecker::FindNewVersionAsync();
        QVERIFY(has.wait(TestWaitGuardMs));
        // The version counts as new whatever its link looks like; the scheme decides only whether
        // a click opens it.
        QVERIFY(button.hasNewVersion());
        button.button()->click();
        QCOMPARE(opened.size(), opens ? 1 : 0);
    }

    void preliminaryTextCountsFromTheNextAnswer()
    {
        NewVersionButton button("New version ");
        QSignalSpy has(&button, &NewVersionButton::onHasNewVersionChanged);
        button.setPreliminaryText("New version available ");
        // The new text is applied when an answer arrives, so a fresh check is needed before it
        // shows on the button.
        answerWith(answer(true));
        VersionChecker::FindNewVersionAsync();
        QVERIFY(has.wait(TestWaitGuardMs));
        QCOMPARE(button.button()->text(), QString("New version available 2.0.1"));
    }
};

TARVEX_TEST_MAIN(TestNewVersion)
#include "tst_newversion.moc"
