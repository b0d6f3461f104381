/*
 * Renders the rhythm viewer to an image and reads the result back from its pixels. The Viewer
 * helper sets up a viewer 200 px high and works out label width, column width and row bottom as
 * the drawing does, so the tests know where to look for a bar or a percentage. These formulas hold
 * for a single row; the test with two channels only asks whether anything was drawn. Names have to
 * be set before values, since setting names drops the values.
 */
#include "analysis/rhythm/RhythmConstants.h"
#include "display/rhythms/BaseRhythmsViewer.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"

#include <QFontMetrics>
#include <QImage>

#include <cmath>
#include <limits>

namespace {

using Shares = QMap<QString, float>;

// Used as the viewer's value colour, so that percentages can be told from the bars and the white
// background by colour.
const QColor ValueInk(0x00, 0x00, 0xFF);

struct Viewer
{
    explicit Viewer(int width, const QStringList& names = {"O1"})
    {
        viewer.resize(width, 200);
        viewer.setBackgroundColor(Qt::white);
        viewer.setValueTextColor(ValueInk);
        viewer.setChannelNames(names);
    }
    // Column width and row bottom of a one-row drawing.
    int columnWidth() const
    {
        // Only the first name is measured, so the list must not be empty. With a label of 18 px, a
        // 400 px viewer has columns of (400 - 18) / 5 = 76 px; beyond 500 px more width adds
        // nothing.
        const QFontMetrics metrics(viewer.font());
        const int label = metrics.horizontalAdvance(viewer.channelNames().first()) + 2;
        return (std::min(viewer.width(), 500) - label) / 5;
    }
    int labelWidth() const
    {
        return QFontMetrics(viewer.font()).horizontalAdvance(viewer.channelNames().first()) + 2;
    }
    int rowBottom() const
    {
        const QFontMetrics metrics(viewer.font());
        return viewer.height() - metrics.height() - 2 - 1;
    }
    // Height of the bar of column i, read from the picture.
    int bar(const QImage& image, int column, const QColor& colour) const
    {
        const int x = labelWidth() + column * columnWidth() + 3;
        int y = rowBottom();
        // Climbs from the foot of the row while the pixel above has exactly this colour, so a foot
        // at 181 and a stop at 91 give 90. The y > 0 test keeps y - 1 inside the image when a bar
        // reaches the top.
        while (y > 0 && image.pixelColor(x, y - 1) == colour)
            --y;
        return rowBottom() - y;
    }
    bool onlyBackground(const QImage& image, int fromX = 0) const
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    return false;
        return true;
    }

    BaseRhythmsViewer viewer;
};

} // namespace

class TestRhythmViewer : public QObject
{
    Q_OBJECT
private slots:
    void standardRhythmsByFrequency();
    void barHeightDropsTheFraction_data();
    void barHeightDropsTheFraction();
    void drawsNothingUntilEveryChannelHasValues();
    void barsInRhythmColoursAndMissingRhythmsEmpty();
    void percentagesOnlyInColumnsAsWideAsTheNames();
    void keepsToTheLeft500Pixels();
    void percentagesReadOnTheirBars();
};

void TestRhythmViewer::standardRhythmsByFrequency()
{
    BaseRhythmsViewer viewer;
    QCOMPARE(viewer.rhythmNames(), QStringList({"delta", "theta", "alpha", "beta", "gamma"}));
    QCOMPARE(viewer.rhythmSymbols(), QStringList({"δ", "θ", "α", "β", "γ"}));
    // Names, symbols and brushes share one index, so 2 is alpha in each. "#7C2" is the short form
    // of #77CC22.
    QCOMPARE(viewer.rhythmBrushes().at(2).color(), QColor("#7C2"));
}

void TestRhythmViewer::barHeightDropsTheFraction_data()
{
    QTest::addColumn<float>("percent");
    QTest::addColumn<int>("height");
    // The height is measured against 101 - 1 = 100 px. Against the full 101, 150 % would give 151
    // instead of the 150 expected below.
    QTest::newRow("99.9 draws 99") << 99.9f << 99;
    QTest::newRow("half") << 50.0f << 50;
    QTest::newRow("above 100 is taller than the row") << 150.0f << 150;
    QTest::newRow("none") << 0.0f << 0;
    // Converting NaN to int is undefined in C++, so it needs a defined result of its own, an empty
    // bar.
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestRhythmViewer::barHeightDropsTheFraction()
{
    QFETCH(float, percent);
    QTEST(BaseRhythmsViewer::BarHeight(percent, 101), "height");
}

void TestRhythmViewer::drawsNothingUntilEveryChannelHasValues()
{
    Viewer v(400, {"O1", "O2"});
    QVERIFY(v.onlyBackground(WidgetGrab::render(v.viewer)));
    v.viewer.setValues({Shares{{"alpha", 50}}});
    QVERIFY(v.onlyBackground(WidgetGrab::render(v.viewer)));
    v.viewer.setValues({Shares{{"alpha", 50}}, Shares{{"alpha", 50}}});
    QVERIFY(!v.onlyBackground(WidgetGrab::render(v.viewer)));
    // Even the same names drop the values, so a caller has to set the values again after the
    // names.
    v.viewer.setChannelNames({"O1", "O2"});
    QVERIFY(v.viewer.values().isEmpty());
}

void TestRhythmViewer::barsInRhythmColoursAndMissingRhythmsEmpty()
{
    Viewer v(400);
    v.viewer.setValues({Shares{{"delta", 10}, {"theta", 20}, {"alpha", 50}, {"beta", 99.9f}}});
    const QImage image = WidgetGrab::render(v.viewer, "rhythms");
    const int span = v.rowBottom();
    QCOMPARE(v.bar(image, 0, DeltaColor), 10 * span / 100);
    QCOMPARE(v.bar(image, 1, ThetaColor), 20 * span / 100);
    QCOMPARE(v.bar(image, 2, AlphaColor), 50 * span / 100);
    // The fraction goes before the scaling. With a span of 181, 99 * 181 / 100 is 179, while
    // scaling 99.9 first would give 180.
    QCOMPARE(v.bar(image, 3, BetaColor), 99 * span / 100);
    QCOMPARE(v.bar(image, 4, GammaColor), 0);
    const QRect gammaColumn(v.labelWidth() + 4 * v.columnWidth(), 0, v.columnWidth(), span);
    QVERIFY(!WidgetGrab::containsColor(image, gammaColumn, GammaColor));
    // "0%" is still written there.
    QVERIFY(WidgetGrab::containsColor(image, gammaColumn, ValueInk, 60));
}

void TestRhythmViewer::percentagesOnlyInColumnsAsWideAsTheNames()
{
    const Shares shares{{"alpha", 50}};
    Viewer wide(400);
    wide.viewer.setValues({shares});
    // The label width depends on the font, so the precondition is checked first. At 400 px it
    // holds for labels up to 66 px, as (400 - 66) / 5 is 66.
    QVERIFY(wide.columnWidth() >= wide.labelWidth());
    QVERIFY(WidgetGrab::containsColor(WidgetGrab::render(wide.viewer), wide.viewer.rect(),
                                      ValueInk, 60));
    Viewer narrow(400, {"A very long channel name"});
    narrow.viewer.setValues({shares});
    QVERIFY(narrow.columnWidth() < narrow.labelWidth());
    QVERIFY(!WidgetGrab::containsColor(WidgetGrab::render(narrow.viewer), narrow.viewer.rect(),
                                       ValueInk, 60));
}

void TestRhythmViewer::keepsToTheLeft500Pixels()
{
    Viewer v(800);
    v.viewer.setValues({Shares{{"delta", 90}, {"gamma", 90}}});
    const QImage image = WidgetGrab::render(v.viewer);
    QVERIFY(!v.onlyBackground(image));
    // Starts past the 500 px limit; the gamma bar below shows that the fifth column still fits
    // within it.
    QVERIFY(v.onlyBackground(image, 501));
    QCOMPARE(v.bar(image, 4, GammaColor), 90 * v.rowBottom() / 100);
}

// The class declaration above is enough here, so the last slot can be defined further down. The
// moc include has to stay in the file, as it supplies the meta-object that Q_OBJECT declares.
TARVEX_TEST_MAIN(TestRhythmViewer)
void TestRhythmViewer::percentagesReadOnTheirBars()
{
    // Full bars: every percentage lies on its bar and takes the ink that reads there;
    // empty bars: every percentage is in the value colour on the background.
    for (const float share : {100.0f, 0.0f}) {
        Viewer v(400);
        v.viewer.setValues({Shares{{"delta", share}, {"theta", share}, {"alpha", share},
                                   {"beta", share}, {"gamma", share}}});
        const QImage image = WidgetGrab::render(v.viewer, share > 0 ? "rhythms-full" : "");
        for (int i = 0; i < 5; ++i) {
            const QRect column(v.labelWidth() + i * v.columnWidth() + 2, 0,
                               v.columnWidth() - 3, v.rowBottom());
            const QColor fill = v.viewer.rhythmBrushes()[i].color();
            const QColor ink = BaseRhythmsViewer::InkOn(fill);
            if (share > 0)
                QVERIFY(WidgetGrab::containsColor(image, column, ink, 40));
            // Checks both ways: the value colour has to appear on an empty column and must be
            // absent from a full one, where the ink from InkOn replaces it.
            QCOMPARE(WidgetGrab::containsColor(image, column, ValueInk, 60), share == 0);
            // Relative luminance: each sRGB channel is made linear and then weighted by how bright
            // it looks, from 0 for black to 1 for white.
            const auto luminance = [](const QColor& c) {
                auto ch = [](double x) {
                    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
                };
                return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
            };
            const double a = luminance(fill);
            const double b = luminance(ink);
            // 4.5 is the usual least contrast for readable small text. On the alpha colour
            // #77CC22, with a luminance of about 0.47, black reaches about 10.4 but white only
            // about 2.0.
            QVERIFY2((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 4.5,
                     qPrintable(fill.name()));
        }
    }
}

#include "tst_rhythmviewer.moc"
