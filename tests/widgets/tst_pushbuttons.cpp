/*
 * Exercises the push button classes, the cursor registry shared by widgets and the filter that
 * takes button names from tool tips. Cases build widgets, send them synthetic events or call their
 * setters, then compare signal counts, icons and cursors. The custom cursor switch, the selected
 * theme and the filter on the application outlive a single case, so cleanup() turns custom cursors
 * off and the theme cases end by selecting the light theme. The double-click case runs once for
 * each row of its _data slot.
 */
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include "widgets/buttons/CursorHelper.h"
#include "widgets/buttons/DoubleClickButton.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/buttons/ToolTipNames.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

// Qt Test runs the private slots as test cases, but treats cleanup() and the slot ending in _data
// specially because of their names; renaming either one changes when it runs.
class TestPushButtons : public QObject
{
    Q_OBJECT

private:
    // The events a widget receives for one double click: press, release,
    // double click, release.
    static void doubleClick(QWidget* widget, Qt::MouseButton button)
    {
        // The centre lies inside the button, which QAbstractButton requires before it counts a
        // press and release as a click. A 40 x 20 button gives (20, 10).
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        const QPointF global = widget->mapToGlobal(at);
        // QWidget handles a double click as a further press by default, so a button that passed it
        // on would report a second click at the last release. The callers expect exactly one click
        // from these four events.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // A mouse event carries the buttons still down after it happened, so a release of the
            // only button has none.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                                             : button;
            QMouseEvent event(type, at, global, button, held, Qt::NoModifier);
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack and the spies are up to date when this helper returns.
            QApplication::sendEvent(widget, &event);
        }
    }

    static QPixmap customImage()
    {
        QPixmap pixmap(16, 16);
        // A new QPixmap has undefined content until it is filled.
        pixmap.fill(Qt::red);
        return pixmap;
    }

private slots:
    void cleanup()
    {
        // Qt Test calls this after each case even when a comparison has failed and returned early,
        // so bitmap cursors do not carry over into the next case. Images given to InstallCursor
        // are not removed by it.
        CursorHelper::setIsCustomCursorEnabled(false);
    }

    void constructorsGivePointingHandAndName()
    {
        NPushButton plain;
        QCOMPARE(plain.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!plain.isHovered());
        // Being registered is what lets a later switch of the custom cursors reach this button.
        QVERIFY(CursorHelper::isRegistered(&plain));

        NPushButton named(QIcon(), "Go", "positive");
        QCOMPARE(named.objectName(), QString("positive"));
        QCOMPARE(named.text(), QString("Go"));
        NPushButton unnamed(QIcon(), "Go", QString());
        QVERIFY(unnamed.objectName().isEmpty());
    }

    // The three spies count from construction to the end, so each expected number is a running
    // total and not the effect of the last call alone.
    void enabledStateSignalsOnlyOnRealChanges()
    {
        NPushButton button("x");
        QSignalSpy enabled(&button, &NPushButton::enabled);
        QSignalSpy disabled(&button, &NPushButton::disabled);
        QSignalSpy changed(&button, &NPushButton::enabledStateChanged);

        // A new button is already enabled, so this call changes nothing and must not emit.
        button.enable();
        QCOMPARE(changed.count(), 0);

        button.disable();
        // The second call finds the button disabled already; the counts stay at 1.
        button.disable();
        QVERIFY(!button.isEnabled());
        QCOMPARE(disabled.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);

        // The setter with an argument emits the same pair of signals as enable(): the specific one
        // and enabledStateChanged with the new state.
        button.setEnabledState(true);
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toBool(), true);

        // Qt's own setter stays silent.
        button.setEnabled(false);
        QCOMPARE(changed.count(), 2);
    }

    // Checks that the specific signal comes before the general one, on entering as well as on
    // leaving.
    void hoverSignalsInOrder()
    {
        NPushButton button("x");
        QStringList order;
        bool hoveredInBetween = false;
        connect(&button, &NPushButton::mouseHover, [&]() {
            order << "hover";
            // Read inside the receiver, this shows that the hover flag is set before the signal
            // goes out, so slots may rely on isHovered().
            hoveredInBetween = button.isHovered();
        });
        connect(&button, &NPushButton::mouseLeft, [&]() { order << "left"; });
        connect(&button, &NPushButton::mouseHoverChanged,
                [&](bool on) { order << (on ? "changed(true)" : "changed(false)"); });

        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.isHovered());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QVERIFY(!button.isHovered());
        QVERIFY(hoveredInBetween);
        QCOMPARE(order, (QStringList{"hover", "changed(true)", "left", "changed(false)"}));
    }

    void visibilitySignals()
    {
        NPushButton button("x");
        QSignalSpy visible(&button, &NPushButton::onVisibleChanged);
        QSignalSpy shown(&button, &NPushButton::onShown);
        QSignalSpy hidden(&button, &NPushButton::onHidden);
        // Show and hide events are delivered within these calls, so the spies can be read without
        // running the event loop.
        button.show();
        button.hide();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(hidden.count(), 1);
        QCOMPARE(visible.count(), 2);
        QCOMPARE(visible.at(0).at(0).toBool(), true);
        QCOMPARE(visible.at(1).at(0).toBool(), false);
    }

    // The clicks column holds for both button classes, while nDoubleClicks belongs to NPushButton
    // and dClicks to DoubleClickButton. A right button never gives clicked(), hence the 0 in that
    // row.
    void doubleClickGivesOneClickAndOneDoubleClick_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("nDoubleClicks");
        QTest::addColumn<int>("dClicks");
        // NPushButton reports any button; DoubleClickButton only the left one.
        QTest::newRow("left") << Qt::LeftButton << 1 << 1 << 1;
        QTest::newRow("right") << Qt::RightButton << 0 << 1 << 0;
    }

    void doubleClickGivesOneClickAndOneDoubleClick()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        QFETCH(int, nDoubleClicks);
        QFETCH(int, dClicks);

        // Each button gets a fixed size because doubleClick() aims at its centre.
        NPushButton npush("n");
        npush.resize(40, 20);
        npush.show();
        QSignalSpy nClicked(&npush, &QPushButton::clicked);
        QSignalSpy nDouble(&npush, &NPushButton::doubleClicked);
        doubleClick(&npush, button);
        QCOMPARE(nClicked.count(), clicks);
        QCOMPARE(nDouble.count(), nDoubleClicks);

        DoubleClickButton dbl("d");
        dbl.resize(40, 20);
        dbl.show();
        QSignalSpy dClicked(&dbl, &QPushButton::clicked);
        QSignalSpy dDouble(&dbl, &DoubleClickButton::doubleClicked);
        doubleClick(&dbl, button);
        QCOMPARE(dClicked.count(), clicks);
        QCOMPARE(dDouble.count(), dClicks);
    }

    void customCursorsSwitchForAllRegisteredWidgetsAtOnce()
    {
        NPushButton first("a");
        NPushButton second("b");
        QWidget arrow;
        // Registers a widget whose shape gets no image, to show that the switch leaves it on its
        // standard cursor.
        CursorHelper::setCursor(&arrow, Qt::ArrowCursor);

        // Installing an image while custom cursors are off must not change what the buttons show.
        CursorHelper::InstallCursor(Qt::PointingHandCursor, customImage(), 3, 4);
        QCOMPARE(first.cursor().shape(), Qt::PointingHandCursor);

        CursorHelper::setIsCustomCursorEnabled(true);
        QVERIFY(CursorHelper::getIsCustomCursorEnabled());
        for (NPushButton* button : {&first, &second}) {
            QCOMPARE(button->cursor().shape(), Qt::BitmapCursor);
            // The hot spot comes from the last two arguments of InstallCursor.
            QCOMPARE(button->cursor().hotSpot(), QPoint(3, 4));
        }
        // No custom image for this shape: the standard cursor, also while custom is on.
        QCOMPARE(arrow.cursor().shape(), Qt::ArrowCursor);

        // A button made while custom cursors are on gets the image at once.
        NPushButton late("c");
        QCOMPARE(late.cursor().shape(), Qt::BitmapCursor);

        CursorHelper::setIsCustomCursorEnabled(false);
        QCOMPARE(first.cursor().shape(), Qt::PointingHandCursor);
        // This button never showed the standard cursor before, so the registry must keep the
        // requested shape and not just the cursor in use when the button was made.
        QCOMPARE(late.cursor().shape(), Qt::PointingHandCursor);
    }

    void destroyedWidgetsLeaveTheRegistry()
    {
        auto* doomed = new QWidget();
        CursorHelper::setCursor(doomed, Qt::CrossCursor);
        // Setting a second shape for the same widget replaces the first.
        CursorHelper::setCursor(doomed, Qt::IBeamCursor);
        QCOMPARE(doomed->cursor().shape(), Qt::IBeamCursor);
        QVERIFY(CursorHelper::isRegistered(doomed));
        // Serves only as a lookup value after the delete and is never dereferenced here.
        QWidget* address = doomed;
        delete doomed;
        QVERIFY(!CursorHelper::isRegistered(address));
        // Nothing is compared from here on. The case passes if switching the cursors copes with
        // the removed widget, and if a null widget is accepted.
        CursorHelper::InstallCursor(Qt::IBeamCursor, customImage(), 0, 0);
        CursorHelper::setIsCustomCursorEnabled(true);
        CursorHelper::setCursor(nullptr, Qt::IBeamCursor);
    }

    void toggleButtonFollowsCheckedState()
    {
        WidgetThemes::select("light");
        const QString off = ":/icons/chevron-right.svg";
        const QString on = ":/icons/chevron-down.svg";
        // The factory returns a button without a parent, so the caller owns it; the unique_ptr
        // deletes it.
        std::unique_ptr<QPushButton> button(NPushButton::ToggleButton(off, on, true));
        QVERIFY(button->isCheckable());
        QVERIFY(button->isFlat());
        QVERIFY(!button->parent());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // The pointing hand is set without the registry, so the custom cursor switch does not
        // affect toggle buttons.
        QVERIFY(!CursorHelper::isRegistered(button.get()));
        // Equal cache keys mean both icons share the same data. The comparison therefore relies on
        // ColoredIcon handing out one shared icon for the same path and colour.
        QCOMPARE(button->icon().cacheKey(), StyleHelper::ColoredIcon(off).cacheKey());

        button->setChecked(true);
        QCOMPARE(button->icon().cacheKey(), StyleHelper::ColoredIcon(on).cacheKey());

        // A theme switch alone keeps the icon; the next toggle picks the dark one.
        WidgetThemes::select("dark");
        // The light theme's colour is named here because the dark theme is already selected when
        // the expected icon is fetched.
        QCOMPARE(button->icon().cacheKey(), StyleHelper::ColoredIcon(on, "#303030").cacheKey());
        // The click unchecks the button, so its icon is chosen again, this time with the dark
        // theme's ink.
        button->click();
        QVERIFY(!button->isChecked());
        QCOMPARE(WidgetThemes::ink(button->icon()), QColor("#FFFFFF"));
        WidgetThemes::select("light");
    }

    void doubleIconButtonLaysSecondIconOverTheFace()
    {
        WidgetThemes::select("light");
        std::unique_ptr<QPushButton> button(NPushButton::DoubleIconButton(
            ":/icons/folder.svg", ":/icons/check.svg", QSize(20, 20)));
        QCOMPARE(button->iconSize(), QSize(20, 20));
        QVERIFY(!button->icon().isNull());
        auto* overlay = button->findChild<QLabel*>();
        QVERIFY(overlay);
        QCOMPARE(overlay->size(), QSize(20, 20));
        // Equal minimum and maximum mean the overlay has a fixed size and no layout can stretch
        // it.
        QCOMPARE(overlay->minimumSize(), overlay->maximumSize());
        QCOMPARE(WidgetThemes::ink(overlay->pixmap().toImage()), QColor("#303030"));

        // Unlike the toggle button, both icons follow a theme switch at once, without any click.
        WidgetThemes::select("dark");
        QCOMPARE(WidgetThemes::ink(overlay->pixmap().toImage()), QColor("#FFFFFF"));
        QCOMPARE(WidgetThemes::ink(button->icon()), QColor("#FFFFFF"));
        WidgetThemes::select("light");
    }

    // A screen reader names an icon button by its tool tip, and follows the tip; a name
    // given on purpose and a button's own text stay.
    void iconButtonsAreNamedByTheirToolTips()
    {
        // Installed twice on purpose, for the count of filters at the end.
        ToolTipNames::Install(QCoreApplication::instance());
        ToolTipNames::Install(QCoreApplication::instance());
        // Asks through the accessibility interface, as a screen reader would. Without an interface
        // the empty result fails the comparison.
        auto spoken = [](QAbstractButton* button) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            return face ? face->text(QAccessible::Name) : QString();
        };
        QPushButton icon;
        icon.setToolTip("Hide devices panel");
        QCOMPARE(spoken(&icon), QString("Hide devices panel"));
        icon.setToolTip("Show devices panel");
        QCOMPARE(spoken(&icon), QString("Show devices panel"));

        QPushButton named;
        named.setAccessibleName("Close");
        named.setToolTip("Close the window");
        QCOMPARE(spoken(&named), QString("Close"));

        QPushButton worded("Record");
        worded.setToolTip("Start recording");
        QCOMPARE(spoken(&worded), QString("Record"));
        // The spoken name comes from the button's text, so the filter must leave the accessible
        // name unset here.
        QVERIFY(worded.accessibleName().isEmpty());

        // One filter however often it is installed.
        QCOMPARE(QCoreApplication::instance()->findChildren<ToolTipNames*>().size(), 1);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it;
// without that the meta-object is missing at link time.
TARVEX_TEST_MAIN(TestPushButtons)
#include "tst_pushbuttons.moc"
