/*
 * Draws the head map into an image and reads single pixels to check marker colours, places,
 * rotation and the heart view. Map gives the widget a fixed 300 x 300 size, and Map::at() turns a
 * place from the electrode tables into a pixel of that image. Places are fractions of the drawing
 * radius from the centre of the head, with y growing downwards, so the front has negative y. Names
 * are switched off in Map, because text over a marker would spoil an exact colour comparison. The
 * last test covers the separate heart rate widget.
 */
#include "display/device/HeartRateWidget.h"
#include "display/headmap/HeadEEGWidget.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"

#include <QImage>

namespace {

const QColor Good(0x8B, 0xCB, 0x25);
const QColor Middle(0xFB, 0xC1, 0x25);
const QColor Bad(0xFD, 0x53, 0x3D);
const QColor NoValue(0x99, 0x99, 0x99);

// A 300 x 300 head map (drawing radius 150) with markers only, no texts.
struct Map
{
    explicit Map(const QStringList& names,
                 HeadEEGWidget::HeadView view = HeadEEGWidget::Classic1020)
    {
        head.resize(300, 300);
        head.setShowNames(false);
        head.setHeadView(view);
        head.setChannelNames(names);
    }
    // Where an electrode of the table shows when the head is turned by the degrees.
    static QPoint at(QPointF place, int degrees = 0)
    {
        // A half turn negates both coordinates, and 180 is the one angle handled here: other
        // values give the unturned place. {0, -0.7} becomes the pixel (150, 45), and with 180
        // degrees (150, 255).
        const QPointF p = degrees == 180 ? -place : place;
        return QPoint(150 + qRound(p.x() * 150), 150 + qRound(p.y() * 150));
    }
    QColor pixel(QPoint p) { return WidgetGrab::render(head).pixelColor(p); }

    HeadEEGWidget head;
};

bool hasInk(const QImage& image, QPoint centre, int radius, const QColor& ink)
{
    // The square starts radius pixels left of and above the centre and is twice the radius wide:
    // radius 6 covers 12 x 12 pixels.
    return WidgetGrab::containsColor(
        image, QRect(centre - QPoint(radius, radius), QSize(2 * radius, 2 * radius)), ink, 40);
}

} // namespace

class TestHeadMap : public QObject
{
    Q_OBJECT
private slots:
    void electrodePlaces_data();
    void electrodePlaces();
    void markerColourByValue_data();
    void markerColourByValue();
    void namesMatchExactlyAndMissingValuesAreGrey();
    void headbandShowsSixMarkersOnTheRing();
    void rotationTurnsTheHeadButKeepsNamesOnTheirMarkers();
    void heartShowsTheRateAboveTen_data();
    void heartShowsTheRateAboveTen();
    void contentWidgetKeepsClearOfTheElectrodes();
    void heartRateWidgetText();
};

void TestHeadMap::electrodePlaces_data()
{
    QTest::addColumn<bool>("band");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPointF>("place");
    QTest::newRow("front midline") << false << "FpZ" << QPointF(0, -0.7);
    QTest::newRow("vertex") << false << "Cz" << QPointF(0, 0);
    QTest::newRow("left of a pair") << false << "Fp1" << QPointF(-0.2163, -0.6657);
    QTest::newRow("right of a pair") << false << "Fp2" << QPointF(0.2163, -0.6657);
    QTest::newRow("T7 shares T3's place") << false << "T7" << QPointF(-0.7, 0);
    QTest::newRow("ear reference") << false << "A2" << QPointF(0.868, 0.098);
    QTest::newRow("outside the head") << false << "Aux" << QPointF(-0.88, -0.15);
    QTest::newRow("band temple") << true << "T4" << QPointF(0.7778, 0);
    QTest::newRow("band F3 shares Fp1") << true << "F3" << QPointF(-0.3889, -0.6736);
    QTest::newRow("band back") << true << "O2" << QPointF(0.3889, 0.6736);
}

void TestHeadMap::electrodePlaces()
{
    QFETCH(bool, band);
    QFETCH(QString, name);
    QFETCH(QPointF, place);
    HeadEEGWidget head;
    QCOMPARE(HeadEEGWidget::ClassicElectrodes().size(), 66);
    QCOMPARE(HeadEEGWidget::BandElectrodes().size(), 8);
    const auto& table = band ? HeadEEGWidget::BandElectrodes() : HeadEEGWidget::ClassicElectrodes();
    // value() gives (0, 0) for an absent name, which is also the place of Cz, so the name has to
    // be looked up first.
    QVERIFY(table.contains(name));
    QCOMPARE(table.value(name), place);
}

void TestHeadMap::markerColourByValue_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("no values") << QList<int>{} << NoValue;
    // The limits are tested from both sides: 19 is still bad and 20 doubtful, 89 still doubtful
    // and 90 good. A negative value is grey like a missing one.
    QTest::newRow("0 bad") << QList<int>{0} << Bad;
    QTest::newRow("19 bad") << QList<int>{19} << Bad;
    QTest::newRow("20 doubtful") << QList<int>{20} << Middle;
    QTest::newRow("89 doubtful") << QList<int>{89} << Middle;
    QTest::newRow("90 good") << QList<int>{90} << Good;
    QTest::newRow("negative: no value") << QList<int>{-5} << NoValue;
}

void TestHeadMap::markerColourByValue()
{
    QFETCH(QList<int>, values);
    QFETCH(QColor, colour);
    Map map({"Cz"});
    // Setting an empty list is not the same as setting nothing: the empty list makes the marker
    // grey, while an untouched map draws it as 0, in the bad colour.
    map.head.setValues(values);
    QCOMPARE(map.pixel(Map::at({0, 0})), colour);
}

void TestHeadMap::namesMatchExactlyAndMissingValuesAreGrey()
{
    // The table spells FpZ and Fp1, so Fpz and fp1 get no marker and plain head colour shows at
    // those places.
    Map map({"Fpz", "fp1", "Cz", "Pz"});
    const QImage before = WidgetGrab::render(map.head, "headmap-after-names");
    // Until values arrive every marker reads 0, which is bad.
    QCOMPARE(before.pixelColor(Map::at({0, 0})), Bad);
    QCOMPARE(before.pixelColor(Map::at({0, -0.7})), HeadEEGWidget::HeadColor());
    QCOMPARE(before.pixelColor(Map::at({-0.2163, -0.6657})), HeadEEGWidget::HeadColor());

    // Values go by position in the full name list, including names without a marker. The third
    // value, 95, belongs to Cz, and Pz as the fourth name has none.
    map.head.setValues({50, 50, 95});
    const QImage after = WidgetGrab::render(map.head);
    QCOMPARE(after.pixelColor(Map::at({0, 0})), Good);
    QCOMPARE(after.pixelColor(Map::at({0, 0.35})), NoValue);
}

void TestHeadMap::headbandShowsSixMarkersOnTheRing()
{
    const QStringList names = {"Fp1", "Fp2", "T3", "T4", "O1", "O2"};
    Map map(names, HeadEEGWidget::Band);
    map.head.setValues({95, 95, 95, 95, 95, 95});
    const QImage image = WidgetGrab::render(map.head, "headmap-band");
    for (const QString& name : names)
        QCOMPARE(image.pixelColor(Map::at(HeadEEGWidget::BandElectrodes().value(name))), Good);
    // The band is a black ring between 0.68 and 0.85 of the radius.
    QCOMPARE(image.pixelColor(Map::at({0, 0.78})), QColor(Qt::black));
    QCOMPARE(image.pixelColor(Map::at({0, 0})), HeadEEGWidget::HeadColor());
}

void TestHeadMap::rotationTurnsTheHeadButKeepsNamesOnTheirMarkers()
{
    Map map({"Fz"});
    map.head.setValues({95});
    map.head.setRotation(180);
    const QImage turned = WidgetGrab::render(map.head, "headmap-rotated-markers");
    // Fz sits at y -0.35, so after half a turn it shows at +0.35, below the centre, and its old
    // place has plain head colour.
    QCOMPARE(turned.pixelColor(Map::at({0, -0.35}, 180)), Good);
    QCOMPARE(turned.pixelColor(Map::at({0, -0.35})), HeadEEGWidget::HeadColor());
    // The nose points down.
    QCOMPARE(turned.pixelColor(Map::at({0, 0.9})), HeadEEGWidget::HeadColor());
    QCOMPARE(turned.pixelColor(Map::at({0, -0.9})).alpha(), 0);

    // Map starts with names off, so they are turned on here, after the marker colours have been
    // read.
    map.head.setShowNames(true);
    const QImage named = WidgetGrab::render(map.head, "headmap-rotated-names");
    // The name is written inside its marker, where the marker shows, not where it would
    // be on an unturned head.
    QVERIFY(hasInk(named, Map::at({0, -0.35}, 180), 6, Qt::black));
    QVERIFY(!hasInk(named, Map::at({0, -0.35}), 8, Qt::black));
}

void TestHeadMap::heartShowsTheRateAboveTen_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<QColor>("heart");
    QTest::addColumn<bool>("number");
    QTest::newRow("no rate") << -1.0f << NoValue << false;
    // 10 itself still counts as no rate: the heart stays grey and without a number, which needs a
    // rate above 10.
    QTest::newRow("exactly 10") << 10.0f << NoValue << false;
    QTest::newRow("72 bpm") << 72.0f << QColor(0xE0, 0x34, 0x3C) << true;
}

void TestHeadMap::heartShowsTheRateAboveTen()
{
    QFETCH(float, rate);
    QFETCH(QColor, heart);
    QFETCH(bool, number);
    Map map({"ECG"}, HeadEEGWidget::Heart);
    map.head.setHeartRate(rate);
    map.head.setTitle("not drawn");
    const QImage image = WidgetGrab::render(map.head);
    // Heart body left of the number.
    QCOMPARE(image.pixelColor(60, 100), heart);
    QCOMPARE(hasInk(image, {150, 150}, 20, Qt::white), number);
    QVERIFY(!hasInk(image, {150, 148}, 40, Qt::black));
}

void TestHeadMap::contentWidgetKeepsClearOfTheElectrodes()
{
    HeadEEGWidget head;
    head.resize(300, 200);
    QWidget* content = head.contentWidget();
    QCOMPARE(head.contentWidget(), content);
    QCOMPARE(content->parentWidget(), &head);
    // No room beside the head: the square at the centre.
    WidgetGrab::render(head);
    QCOMPARE(content->geometry(), QRect(75, 25, 150, 150));
    // Room below or beside the head: the free strip, with no electrode under it.
    const QList<std::pair<QSize, QRect>> roomy{{QSize(200, 400), QRect(0, 300, 200, 100)},
                                               {QSize(600, 200), QRect(400, 0, 200, 200)}};
    for (const auto& [size, expected] : roomy) {
        head.resize(size);
        WidgetGrab::render(head);
        QCOMPARE(content->geometry(), expected);
        // Recomputes each marker centre in widget pixels, as the middle of the widget plus place
        // times radius, and expects none inside the strip. This covers the centres, not the full
        // width of the markers.
        const float d = HeadEEGWidget::Radius(size);
        for (const QPointF& at : HeadEEGWidget::ClassicElectrodes()) {
            const QPointF centre(size.width() / 2.0 + at.x() * d, size.height() / 2.0 + at.y() * d);
            QVERIFY(!QRectF(expected).contains(centre));
        }
    }
}

void TestHeadMap::heartRateWidgetText()
{
    HeartRateWidget widget;
    QCOMPARE(widget.text(), QString());
    QVERIFY(!widget.isBeating());
    widget.setHeartRate(72);
    QCOMPARE(widget.text(), QString("72 BPM"));
    QVERIFY(widget.isBeating());
    // A rate of 0 takes the widget back to its first state, with empty text and no beating.
    widget.setHeartRate(0);
    QCOMPARE(widget.text(), QString());
    QVERIFY(!widget.isBeating());
}

TARVEX_TEST_MAIN(TestHeadMap)
#include "tst_headmap.moc"
