/*
 * Exercises the main window's resize, state and close signals, and the strip of three buttons that
 * drives such a window. Cases build their own window and strip, act on one side and check that the
 * other has followed. Icons are compared by cache key, and the expected key depends on the theme,
 * which is shared by the process, so cases that select dark go back to light before they end. The
 * last two cases cover the global connection list and the style callbacks, which a window's
 * destruction releases.
 */
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include "core/connections/ConnectionHelper.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/window/NTMainWindow.h"
#include "widgets/window/WindowStateControlWidget.h"

#include <QAccessible>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

class TestMainWindowBase : public QObject
{
    Q_OBJECT

private:
    // Copies of one QIcon share a cache key, so equal keys show that a button holds the very icon
    // MediaHelper hands out for this path, not merely a similar drawing.
    static qint64 lightIcon(const QString& path) { return MediaHelper::icon(path).cacheKey(); }
    // In the dark theme the expected icon is the same drawing recoloured to #FFF.
    static qint64 darkIcon(const QString& path)
    {
        return MediaHelper::iconColored(path, "#FFF").cacheKey();
    }

private slots:
    void initTestCase()
    {
        // The lightIcon() comparisons hold only while the light theme is selected, so it is set
        // before the first case runs.
        WidgetThemes::select("light");
    }

    void reportsResizeAndPreviousWindowState()
    {
        NTMainWindow window;
        QCOMPARE(window.objectName(), QString("NTMainWindow"));
        // The spy keeps the signal's argument in a QVariant, so the flags type has to be known to
        // the meta-type system for value<Qt::WindowStates>() to read it back.
        QVERIFY(QMetaType::fromName("Qt::WindowStates").isValid());
        QSignalSpy resized(&window, &NTMainWindow::resized);
        QSignalSpy states(&window, &NTMainWindow::windowStateChanged);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing the window may already have reported a size. Clearing the spy leaves the
        // explicit resize below as what is counted.
        resized.clear();
        window.resize(window.width() + 40, window.height() + 30);
        QTRY_VERIFY(resized.count() >= 1);

        window.setWindowState(Qt::WindowMaximized);
        QVERIFY(states.count() >= 1);
        // The signal carries the state before the change: its argument is still WindowNoState
        // while windowState() already reads WindowMaximized.
        QCOMPARE(states.first().first().value<Qt::WindowStates>(),
                 Qt::WindowStates(Qt::WindowNoState));
        QCOMPARE(window.windowState(), Qt::WindowStates(Qt::WindowMaximized));
    }

    void closingIsReportedOnceAndTheWindowCloses()
    {
        NTMainWindow window;
        QSignalSpy closing(&window, &NTMainWindow::closing);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.close());
        QCOMPARE(closing.count(), 1);
        QVERIFY(!window.isVisible());
    }

    void stripButtonsActOnTheWindow()
    {
        NTMainWindow window;
        WindowStateControlWidget strip(&window);
        // The width is three buttons of 30 side by side: 3 * 30 = 90.
        QCOMPARE(strip.minimumSize(), QSize(90, 20));
        // The list is in layout order, so index i doubles as the expected position in the strip's
        // layout.
        const QList<QPushButton*> buttons{strip.minimizeButton(), strip.maximizeButton(),
                                          strip.closeButton()};
        auto* layout = strip.layout();
        for (int i = 0; i < 3; ++i) {
            QPushButton* button = buttons[i];
            QCOMPARE(layout->indexOf(button), i);
            QCOMPARE(button->minimumSize(), QSize(30, 30));
            QCOMPARE(button->iconSize(), QSize(24, 24));
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(button->isFlat());
            QVERIFY(button->text().isEmpty());
        }
        QVERIFY(strip.closeButton()->styleSheet().contains("background: #C30"));
        QCOMPARE(strip.minimizeButton()->icon().cacheKey(), lightIcon(":/icons/minimize.svg"));
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), lightIcon(":/icons/maximize.svg"));

        // No wait is needed after a click: the window state, the icon path and the icon have all
        // changed by the time click() returns, even though the window was never shown.
        strip.maximizeButton()->click();
        QCOMPARE(window.windowState(), Qt::WindowStates(Qt::WindowMaximized));
        QCOMPARE(strip.maximizeIconPath(), QString(":/icons/maximized.svg"));
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), lightIcon(":/icons/maximized.svg"));

        strip.maximizeButton()->click();
        QCOMPARE(window.windowState(), Qt::WindowStates(Qt::WindowNoState));
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), lightIcon(":/icons/maximize.svg"));

        strip.minimizeButton()->click();
        // Tests the flag rather than the whole value, so other state flags may be set beside it.
        QVERIFY(window.windowState() & Qt::WindowMinimized);
    }

    // A screen reader names each button, and the middle one by what a click does now.
    void stripButtonsSayWhatTheyDo()
    {
        NTMainWindow window;
        WindowStateControlWidget strip(&window);
        auto spoken = [](QPushButton* button) {
            // The interface pointer can be null. The empty string returned then makes the
            // comparison fail instead of crashing the test.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            return face ? face->text(QAccessible::Name) : QString();
        };
        QCOMPARE(spoken(strip.minimizeButton()), QString("Minimize"));
        QCOMPARE(spoken(strip.maximizeButton()), QString("Maximize"));
        QCOMPARE(spoken(strip.closeButton()), QString("Close"));
        QCOMPARE(strip.closeButton()->toolTip(), QString("Close"));
        strip.maximizeButton()->click();
        QCOMPARE(spoken(strip.maximizeButton()), QString("Restore"));
        QCOMPARE(strip.maximizeButton()->toolTip(), QString("Restore"));
        strip.maximizeButton()->click();
        QCOMPARE(spoken(strip.maximizeButton()), QString("Maximize"));
    }

    void maximisedAndFullScreenCountsAsNotMaximised()
    {
        NTMainWindow window;
        WindowStateControlWidget strip(&window);
        // With both flags set, the strip offers to maximise. The click then drops the full-screen
        // flag and leaves WindowMaximized alone, after which the icon path switches to
        // maximized.svg.
        window.setWindowState(Qt::WindowMaximized | Qt::WindowFullScreen);
        QCOMPARE(strip.maximizeIconPath(), QString(":/icons/maximize.svg"));
        strip.maximizeButton()->click();
        QCOMPARE(window.windowState(), Qt::WindowStates(Qt::WindowMaximized));
        QCOMPARE(strip.maximizeIconPath(), QString(":/icons/maximized.svg"));
    }

    void maximiseIconFollowsThemeAndState()
    {
        NTMainWindow window;
        WindowStateControlWidget strip(&window);
        // The state is set on the window, not through the strip, so the strip has to notice it by
        // itself. The later change back happens under the dark theme and must pick the dark
        // drawing.
        window.setWindowState(Qt::WindowMaximized);
        WidgetThemes::select("dark");
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), darkIcon(":/icons/maximized.svg"));
        QCOMPARE(strip.closeButton()->icon().cacheKey(), darkIcon(":/icons/close.svg"));
        window.setWindowState(Qt::WindowNoState);
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), darkIcon(":/icons/maximize.svg"));
        WidgetThemes::select("light");
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), lightIcon(":/icons/maximize.svg"));
    }

    void stripWithoutWindowDoesNothing()
    {
        // A strip without a window must survive clicks on all three buttons and keep the icon of
        // the not maximised state.
        WindowStateControlWidget strip(nullptr);
        strip.maximizeButton()->click();
        strip.minimizeButton()->click();
        strip.closeButton()->click();
        QCOMPARE(strip.maximizeIconPath(), QString(":/icons/maximize.svg"));
        QCOMPARE(strip.maximizeButton()->icon().cacheKey(), lightIcon(":/icons/maximize.svg"));
    }

    void stripOutlivedByWindowAndWindowOutlivedByStrip()
    {
        NTMainWindow window;
        {
            WindowStateControlWidget strip(&window);
        }
        // The strip is already destroyed here, so this state change must not reach it.
        window.setWindowState(Qt::WindowMaximized);

        auto* doomed = new NTMainWindow();
        WindowStateControlWidget orphan(doomed);
        delete doomed;
        // The strip outlives its window here: the clicks must find the window gone rather than use
        // the deleted pointer.
        orphan.maximizeButton()->click();
        orphan.closeButton()->click();
        // The window is gone; StyleHelper callbacks went with it, so link again.
        WidgetThemes::select("light");
    }

    void closeButtonClosesOnceThenDestructionReleasesGlobals()
    {
        auto* window = new NTMainWindow();
        auto* strip = new WindowStateControlWidget(window, window);
        window->setCentralWidget(strip);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QSignalSpy closing(window, &NTMainWindow::closing);

        QObject globalOwner;
        ConnectionHelper::Global()->append(
            connect(&globalOwner, &QObject::objectNameChanged, [] {}), &globalOwner,
            &globalOwner);
        // A count of exactly 1 means that neither the window nor the strip has an entry of its own
        // in the global list.
        QCOMPARE(ConnectionHelper::Global()->getObjectConnections().size(), 1);
        QObject themed;
        int restyles = 0;
        StyleHelper::Link(&themed, [&restyles]() { ++restyles; }, false);

        strip->closeButton()->click();
        QCOMPARE(closing.count(), 1);
        QVERIFY(!window->isVisible());
        // Closing hides the window but leaves the object alive, so it is deleted by hand. The
        // destructor must not report closing a second time.
        delete window;
        QCOMPARE(closing.count(), 1);
        QVERIFY(ConnectionHelper::Global()->getObjectConnections().isEmpty());
        // Both themed and globalOwner are still alive, so the empty list and the missing callback
        // come from the window's destruction, not from their own.
        WidgetThemes::select("dark");
        QCOMPARE(restyles, 0);
        WidgetThemes::select("light");
    }

    void releaseGlobalsCanBeCalledDirectly()
    {
        QObject themed;
        int restyles = 0;
        StyleHelper::Link(&themed, [&restyles]() { ++restyles; }, false);
        WidgetThemes::select("dark");
        // One theme change gives a count of 1, so linking with false did not run the callback by
        // itself.
        QCOMPARE(restyles, 1);
        // Called without any window in existence. The callback is cut off although themed lives
        // on, and the count stays at 1.
        NTMainWindow::releaseGlobals();
        WidgetThemes::select("light");
        QCOMPARE(restyles, 1);
    }
};

TARVEX_TEST_MAIN(TestMainWindowBase)
#include "tst_mainwindowbase.moc"
