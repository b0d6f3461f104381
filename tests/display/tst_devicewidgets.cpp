#include "display/device/AbstractDeviceActivatedWidget.h"
#include "display/device/BatteryWidget.h"
#include "support/TestMain.h"

#include <QImage>
#include <QPushButton>

class TestDeviceWidgets : public QObject
{
    Q_OBJECT
private slots:
    void batteryLevelAndFill_data();
    void batteryLevelAndFill();
    void negativeLevelPaintsNothing();
    void deactivationDisablesChildren();
};

void TestDeviceWidgets::batteryLevelAndFill_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("fill");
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
    QTEST(BatteryWidget::fillWidth(battery.width(), std::max(0, battery.level())), "fill");
    QCOMPARE(BatteryWidget::textRect(32, 16), QRect(5, 3, 21, 11));
}

void TestDeviceWidgets::negativeLevelPaintsNothing()
{
    BatteryWidget battery;
    battery.setLevel(-1);
    QImage image(battery.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    battery.render(&image, {}, {}, QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);

    battery.setLevel(50);
    image.fill(Qt::transparent);
    battery.render(&image, {}, {}, QWidget::DrawChildren);
    int cyan = 0;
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
    widget.setDeviceActivated(false);
    QVERIFY(!widget.isDeviceActivated());
    QVERIFY(!child->isEnabled());
}

TARVEX_TEST_MAIN(TestDeviceWidgets)
#include "tst_devicewidgets.moc"
