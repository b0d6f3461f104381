/*
 * Checks the small widgets that show a device's state: a battery gauge, a heart rate display and a
 * base widget that can be switched on and off. The widgets are built without being shown, and are
 * judged by their stored values, by static geometry helpers, by their child widgets or by
 * rendering into an image. The table-driven tests run once per row and compare results with the
 * named columns through QTEST.
 */
#include "display/device/AbstractDeviceActivatedWidget.h"
#include "display/device/BatteryWidget.h"
#include "display/device/HeartRateWidget.h"
#include "support/TestMain.h"

#include <QImage>
#include <QLabel>
#include <QStackedWidget>
#include <QPushButton>

class TestDeviceWidgets : public QObject
{
    Q_OBJECT
private slots:
    void batteryLevelAndFill_data();
    void batteryLevelAndFill();
    void negativeLevelPaintsNothing();
    void deactivationDisablesChildren();
    void heartRateShowsIconAndText_data();
    void heartRateShowsIconAndText();
    void heartIconsComeFromTheFirstExistingResource();
};

void TestDeviceWidgets::batteryLevelAndFill_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("fill");
    // The fill spans the 21 px of the text rectangle: 50 gives 21 / 2 = 10.5, cut to 10, and 0
    // still gets 2 px. A level of -1 is kept as "no reading", not clamped to 0.
    QTest::newRow("full") << 100 << 100 << 21;
    QTest::newRow("above 100 clamps") << 150 << 100 << 21;
    QTest::newRow("half") << 50 << 50 << 10;
    QTest::newRow("empty keeps 2 px") << 0 << 0 << 2;
    QTest::newRow("no reading") << -1 << -1 << 2;
}

void TestDeviceWidgets::batteryLevelAndFill()
{
    QFETCH(int, level);
    BatteryWidget battery;
    QCOMPARE(battery.size(), QSize(32, 16));
    battery.setLevel(level);
    QTEST(battery.level(), "stored");
    // fillWidth() is given no negative level here, so the "no reading" row gets the 2 px of an
    // empty battery.
    QTEST(BatteryWidget::fillWidth(battery.width(), std::max(0, battery.level())), "fill");
    QCOMPARE(BatteryWidget::textRect(32, 16), QRect(5, 3, 21, 11));
}

void TestDeviceWidgets::negativeLevelPaintsNothing()
{
    BatteryWidget battery;
    battery.setLevel(-1);
    QImage image(battery.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared first. Rendering with
    // DrawChildren alone leaves out the window background, which would otherwise make the pixels
    // opaque.
    image.fill(Qt::transparent);
    battery.render(&image, {}, {}, QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);

    // The same rendering with a valid level must leave visible pixels; this shows that the empty
    // image above was not due to the way it was rendered.
    battery.setLevel(50);
    image.fill(Qt::transparent);
    battery.render(&image, {}, {}, QWidget::DrawChildren);
    int cyan = 0;
    // qRgb() gives an opaque colour, so blended edge pixels do not count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            cyan += image.pixel(x, y) == qRgb(0x00, 0xCC, 0xFF);
    QVERIFY(cyan > 10);
}

void TestDeviceWidgets::deactivationDisablesChildren()
{
    AbstractDeviceActivatedWidget widget;
    auto* child = new QPushButton(&widget);
    widget.setDeviceActivated(true);
    QVERIFY(widget.isDeviceActivated());
    QVERIFY(child->isEnabled());
    // The child is never disabled directly; it follows the state of its parent.
    widget.setDeviceActivated(false);
    QVERIFY(!widget.isDeviceActivated());
    QVERIFY(!child->isEnabled());
}

void TestDeviceWidgets::heartRateShowsIconAndText_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");
    QTest::newRow("none") << 0 << QString() << int(HeartRateWidget::OffPage);
    QTest::newRow("negative") << -5 << QString() << int(HeartRateWidget::OffPage);
    QTest::newRow("one") << 1 << QString("1 BPM") << int(HeartRateWidget::HeartPage);
    QTest::newRow("resting") << 64 << QString("64 BPM") << int(HeartRateWidget::HeartPage);
}

void TestDeviceWidgets::heartRateShowsIconAndText()
{
    QFETCH(int, rate);
    HeartRateWidget widget;
    QCOMPARE(widget.iconPage(), int(HeartRateWidget::OffPage));
    // Starting from a valid rate makes the rows with 0 and -5 prove that the text and the heart
    // are taken back, not just never set.
    widget.setHeartRate(72);
    widget.setHeartRate(rate);
    QTEST(widget.text(), "text");
    QTEST(widget.iconPage(), "page");
}

void TestDeviceWidgets::heartIconsComeFromTheFirstExistingResource()
{
    HeartRateWidget widget;
    auto* stack = widget.findChild<QStackedWidget*>();
    QVERIFY(stack);
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->size(), QSize(24, 24));
    for (int page = 0; page < 2; ++page) {
        auto* icon = qobject_cast<QLabel*>(stack->widget(page));
        QVERIFY(icon);
        QCOMPARE(icon->size(), QSize(24, 24));
        // An icon whose resource was not found would leave the label with a null pixmap.
        QVERIFY(!icon->pixmap().isNull());
    }
    // The heart is red, the "off" heart grey.
    const QImage heart = qobject_cast<QLabel*>(stack->widget(0))->pixmap().toImage();
    const QImage off = qobject_cast<QLabel*>(stack->widget(1))->pixmap().toImage();
    QVERIFY(heart != off);
}

TARVEX_TEST_MAIN(TestDeviceWidgets)
#include "tst_devicewidgets.moc"
