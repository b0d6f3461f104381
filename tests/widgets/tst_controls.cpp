/*
 * Sends hand-made mouse events to a slider, a toggle and a clickable widget and checks positions,
 * signal counts and grabbed pixels. The helpers press, release and move all pass through
 * sendMouse, which returns after the widget has handled the event, so a check can follow at once
 * without waiting. The slider and the toggle are never shown; grab() renders them at the size set
 * by resize(), and the pictures are also saved under the path given by WidgetGrab. Pixel positions
 * and slider steps in the checks follow from these sizes, so a changed resize() means new numbers
 * below it.
 */
#include "support/TestMain.h"

#include "support/WidgetGrab.h"

#include "widgets/controls/ClickableWidget.h"
#include "widgets/controls/NSlider.h"
#include "widgets/controls/RoundToggle.h"
#include "widgets/theme/StyleHelper.h"

#include <QMouseEvent>
#include <QSignalSpy>

namespace {

// For Qt, button is the one that caused the event and buttons are those held down once it has
// happened. sendEvent() delivers directly and does not take ownership, so the event can live on
// the stack.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The event goes straight to the widget with no hit test, so x may lie outside it, as the row with
// -30 needs. The pressed button counts as held already.
void press(QWidget* widget, int x, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, QPoint(x, 5), button, button);
}

// After a release the button is no longer held, hence NoButton in the last argument.
void release(QWidget* widget, int x, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonRelease, QPoint(x, 5), button, Qt::NoButton);
}

// No button causes a move, so callers pass only those held during it; this is what tells a drag
// from a plain hover.
void move(QWidget* widget, int x, Qt::MouseButtons buttons)
{
    sendMouse(widget, QEvent::MouseMove, QPoint(x, 5), Qt::NoButton, buttons);
}

} // namespace

class TestControls : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first and then runs the slot of the same name once
    // for each row.
    void sliderMapsPressToPosition_data();
    void sliderMapsPressToPosition();
    void sliderReportsEveryClickButChangesOnce();
    void sliderDragsOnlyWithLeftButton();
    void sliderPaintsFillAndHandle();

    void toggleFlipsOnLeftRelease();
    void toggleSetterEmitsOnChange();
    void toggleFollowsThemeWhenThemed();
    void togglePaintsKnobSide();

    void clickableTurnsMouseIntoSignals();
    void clickableHighlightsOnce();
    void clickableClosingCanBeRefused();
};

void TestControls::sliderMapsPressToPosition_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<qlonglong>("position");
    QTest::newRow("left edge") << 0 << 0LL;
    QTest::newRow("middle") << 50 << 50LL;
    QTest::newRow("end of travel") << 100 << 100LL;
    // 105 is still inside the 110 pixels of the widget but past the travel of 100, so the position
    // is held at the maximum. The next row does the same at the lower end.
    QTest::newRow("right of travel") << 105 << 100LL;
    QTest::newRow("left of widget") << -30 << 0LL;
}

void TestControls::sliderMapsPressToPosition()
{
    QFETCH(int, x);
    QFETCH(qlonglong, position);
    NSlider slider;
    // A travel of 110 - 10 = 100 pixels maps one pixel to one step.
    slider.resize(110, 20);
    QSignalSpy clicked(&slider, &NSlider::positionClicked);
    press(&slider, x);
    QCOMPARE(slider.getPosition(), position);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().at(0).toLongLong(), position);
}

void TestControls::sliderReportsEveryClickButChangesOnce()
{
    NSlider slider;
    // The travel is 210 - 10 = 200 pixels for 100 steps, so a press at x = 100 gives position 50.
    slider.resize(210, 20);
    QSignalSpy changed(&slider, &NSlider::positionChanged);
    QSignalSpy clicked(&slider, &NSlider::positionClicked);
    press(&slider, 100);
    release(&slider, 100);
    press(&slider, 100);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toLongLong(), 50LL);
    // Press, release and press each report a click, while the position moved to 50 only on the
    // first of them.
    QCOMPARE(clicked.count(), 3);
    // A press at the current position changes nothing.
    press(&slider, 0);
    // Going from 50 to 0 is the second change.
    QCOMPARE(changed.count(), 2);
}

void TestControls::sliderDragsOnlyWithLeftButton()
{
    NSlider slider;
    slider.resize(110, 20);
    press(&slider, 40);
    // Mouse tracking is on from press to release and serves here as the outward sign that a drag
    // is running.
    QVERIFY(slider.testAttribute(Qt::WA_MouseTracking));
    move(&slider, 70, Qt::LeftButton);
    QCOMPARE(slider.getPosition(), 70);
    // Dragging past the left end holds the position at 0 and does not end the drag.
    move(&slider, -15, Qt::LeftButton);
    QCOMPARE(slider.getPosition(), 0);
    // The release sets the position from its own x as well, 20 here, and then ends the drag.
    release(&slider, 20);
    QCOMPARE(slider.getPosition(), 20);
    QVERIFY(!slider.testAttribute(Qt::WA_MouseTracking));
    // With no button held and the drag over, a move must leave the position alone.
    move(&slider, 90, Qt::NoButton);
    QCOMPARE(slider.getPosition(), 20);
}

void TestControls::sliderPaintsFillAndHandle()
{
    NSlider slider;
    slider.resize(110, 20);
    press(&slider, 50);
    const QImage image = slider.grab().toImage();
    image.save(WidgetGrab::path("nslider-50"));
    // Fill ends at 50 * 98 / 100 = 49 pixels from x = 6; the handle sits above it.
    QCOMPARE(image.pixelColor(20, 15), QColor(0x11, 0x55, 0x99));
    // The fill runs from 6 to 6 + 49 = 55, so x = 20 lies in it and x = 80 on the bare track. The
    // handle is probed at y = 2, above the fill. These coordinates assume one image pixel per
    // widget pixel.
    QCOMPARE(image.pixelColor(80, 15), QColor(0xCC, 0xCC, 0xCC));
    QCOMPARE(image.pixelColor(54, 2), QColor(0x33, 0x33, 0x33));
}

void TestControls::toggleFlipsOnLeftRelease()
{
    RoundToggle toggle(nullptr, false);
    toggle.resize(48, 24);
    QSignalSpy checked(&toggle, &RoundToggle::isCheckedChanged);
    QSignalSpy clicked(&toggle, &RoundToggle::clicked);
    // A release of another button must neither flip the toggle nor count as a click.
    release(&toggle, 10, Qt::RightButton);
    QCOMPARE(checked.count(), 0);
    QCOMPARE(clicked.count(), 0);
    // No press is sent before it: the release alone flips the toggle.
    release(&toggle, 10);
    QVERIFY(toggle.getIsChecked());
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.first().at(0).toBool(), true);
    QCOMPARE(clicked.count(), 1);
    release(&toggle, 10);
    QVERIFY(!toggle.getIsChecked());
    QCOMPARE(clicked.count(), 2);
}

void TestControls::toggleSetterEmitsOnChange()
{
    RoundToggle toggle(nullptr, false);
    QSignalSpy checked(&toggle, &RoundToggle::isCheckedChanged);
    QSignalSpy clicked(&toggle, &RoundToggle::clicked);
    toggle.setIsChecked(true);
    toggle.setIsChecked(true);
    toggle.setChecked(false);
    // Three calls make two changes, since the second one sets the value already held. Changes made
    // by the program never count as clicks.
    QCOMPARE(checked.count(), 2);
    QCOMPARE(clicked.count(), 0);
    // setProperty() returns true only for a property declared in the class, so this checks the
    // declared name too; an unknown name would merely create a dynamic property and return false.
    QVERIFY(toggle.setProperty("isChecked", true));
    QVERIFY(toggle.getIsChecked());

    QSignalSpy toggled(&toggle, &RoundToggle::toggledColorChanged);
    toggle.setToggledColor(Qt::green);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggle.getToggledColor(), QColor(Qt::green));
}

void TestControls::toggleFollowsThemeWhenThemed()
{
    // The second constructor argument, false here, keeps the toggle on its fixed colours. The
    // default, used for the other toggle below, takes them from the theme.
    RoundToggle plain(nullptr, false);
    QCOMPARE(plain.getUntoggledColor(), QColor(0x77, 0x77, 0x77));
    QCOMPARE(plain.getToggledColor(), QColor(0x00, 0xCC, 0xFF));

    RoundToggle themed;
    QCOMPARE(themed.getToggledColor(),
             StyleHelper::ThemeColor("--n-accent", QColor(0x00, 0xCC, 0xFF)));
    QCOMPARE(themed.getUntoggledColor(),
             StyleHelper::ThemeColor("--n-btn-bg", QColor(0x77, 0x77, 0x77)));
    QSignalSpy toggled(&themed, &RoundToggle::toggledColorChanged);
    QSignalSpy untoggled(&themed, &RoundToggle::untoggledColorChanged);
    // Changing one theme value makes the themed toggle announce both colours, though only the
    // accent differs. The value sits in the shared StyleHelper and this slot does not put it back;
    // the painting test below does not depend on it, as it uses an unthemed toggle.
    StyleHelper::Instance()->setCustomValue("--n-accent", "#123456");
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(untoggled.count(), 1);
    QCOMPARE(themed.getToggledColor(), QColor(0x12, 0x34, 0x56));
    QCOMPARE(plain.getToggledColor(), QColor(0x00, 0xCC, 0xFF));
}

void TestControls::togglePaintsKnobSide()
{
    RoundToggle toggle(nullptr, false);
    toggle.resize(48, 24);
    QImage image = toggle.grab().toImage();
    image.save(WidgetGrab::path("roundtoggle-off"));
    // Knob centre: (1 + 11, 1 + 11) when off, (1 + 24 + 11, 12) when on.
    QCOMPARE(image.pixelColor(12, 12), QColor(0x77, 0x77, 0x77));
    // (36, 4) is 8 pixels above the centre of the "on" place, within the knob's radius of 11, so
    // it would have the knob's colour if the knob stood there.
    QVERIFY(image.pixelColor(36, 4) != QColor(0x77, 0x77, 0x77));
    toggle.setIsChecked(true);
    image = toggle.grab().toImage();
    image.save(WidgetGrab::path("roundtoggle-on"));
    QCOMPARE(image.pixelColor(36, 12), QColor(0x00, 0xCC, 0xFF));
    // The same probe on the left side, 8 pixels above the "off" centre, shows that the knob has
    // left.
    QVERIFY(image.pixelColor(12, 4) != QColor(0x00, 0xCC, 0xFF));
}

void TestControls::clickableTurnsMouseIntoSignals()
{
    ClickableWidget widget;
    widget.resize(40, 40);
    // All signals write into one list, so their order relative to each other is checked, which
    // separate spies would not show.
    QStringList log;
    connect(&widget, &ClickableWidget::clicked, this,
            [&](int count) { log << QStringLiteral("clicked %1").arg(count); });
    connect(&widget, &ClickableWidget::clickedWithPos, this, [&](int count, QPoint pos) {
        log << QStringLiteral("pos %1 %2,%3").arg(count).arg(pos.x()).arg(pos.y());
    });
    connect(&widget, &ClickableWidget::doubleClicked, this, [&]() { log << "double"; });
    connect(&widget, &ClickableWidget::released, this, [&]() { log << "released"; });
    connect(&widget, &ClickableWidget::rightClicked, this, [&]() { log << "right"; });

    // The right button reports nothing on press; both signals come with the release, the general
    // one first.
    press(&widget, 7, Qt::RightButton);
    QCOMPARE(log, QStringList());
    release(&widget, 7, Qt::RightButton);
    QCOMPARE(log, (QStringList{"released", "right"}));

    log.clear();
    press(&widget, 7);
    // Qt delivers the second press of a double click as MouseButtonDblClick in place of a press.
    // The widget reports it as click number 2, with "double" between the two click signals.
    sendMouse(&widget, QEvent::MouseButtonDblClick, QPoint(7, 5), Qt::LeftButton,
              Qt::LeftButton);
    release(&widget, 7);
    QCOMPARE(log, (QStringList{"clicked 1", "pos 1 7,5", "clicked 2", "double", "pos 2 7,5",
                               "released"}));
}

void TestControls::clickableHighlightsOnce()
{
    ClickableWidget widget;
    QSignalSpy changed(&widget, &ClickableWidget::changedIsHighlighted);
    widget.highlight();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toBool(), true);
    QVERIFY(widget.getIsHighlighted());
    QVERIFY(widget.autoFillBackground());
    QCOMPARE(widget.palette().color(QPalette::Window), QColor(0x33, 0x99, 0xFF));
    // The widget is highlighted already, so no second signal may come.
    widget.setIsHighlighted(true);
    QCOMPARE(changed.count(), 1);

    // Property names are case-sensitive, and this one starts with a capital letter.
    QVERIFY(widget.setProperty("IsHighlighted", false));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(widget.palette().color(QPalette::Window), QColor(Qt::transparent));
}

void TestControls::clickableClosingCanBeRefused()
{
    ClickableWidget widget;
    widget.show();
    QSignalSpy closed(&widget, &ClickableWidget::closed);
    bool refuse = true;
    // The receiver answers by writing into the reference, which works because a direct connection
    // runs it before the emitting code goes on.
    connect(&widget, &ClickableWidget::closing, this, [&](bool& cancel) { cancel = refuse; });
    QVERIFY(!widget.close());
    QVERIFY(widget.isVisible());
    QCOMPARE(closed.count(), 0);
    refuse = false;
    QVERIFY(widget.close());
    QCOMPARE(closed.count(), 1);
}

// The macro stands for the entry point; the moc output of the class above has to follow in this
// file.
TARVEX_TEST_MAIN(TestControls)
#include "tst_controls.moc"
