/*
 * Exercises what the HRV views inherit from their common base, using a small probe view that
 * counts font changes and statistics signals and keeps the colours and font size it sees while
 * painting a report. The tests set a font size, a theme or an experiment on the probe and read
 * these records back. Report cell geometry and title drawing are checked directly, by numbers and
 * by pixels. The selected theme outlives a single view, so a test that depends on one selects it
 * first.
 */
#include "support/TestMain.h"

#include "hrv/views/BaseDataSequenceWidget.h"
#include "support/HrvExperiment.h"
#include "support/WidgetThemes.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// A view that records what the base hands it.
class ProbeView : public BaseDataSequenceWidget
{
public:
    using BaseDataSequenceWidget::BaseDataSequenceWidget;
    QString title() const override { return QStringLiteral("Probe"); }

    int fontChanges = 0;
    int statsSignals = 0;
    Colors reportColors;
    int reportPixelSize = 0;

protected:
    // The base implementation still has to run after the count, otherwise the probe would lose the
    // base's own reaction to a new font.
    void fontChanged() override
    {
        ++fontChanges;
        BaseDataSequenceWidget::fontChanged();
    }
    // The connection goes into the base's list, which is emptied on rebinding; a connection kept
    // elsewhere would survive and count each signal twice. Data may be null when a view is
    // unbound, so nothing is connected then.
    void dataChanged() override
    {
        if (data())
            connections << connect(data(), &Experiment::statsUpdated, this,
                                   [this] { ++statsSignals; });
    }
    // Colours and font are copied during painting because the report values apply only for that
    // time; once the rendering returns, the view has its theme colours again.
    void paintReport(QPainter* painter) override
    {
        reportColors = colors();
        reportPixelSize = painter->font().pixelSize();
    }
};

} // namespace

// The base of the painted HRV views: font, theme pens, experiment binding and report cells.
class TestHrvViewBase : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void fontIgnoresNegativeAndUnchangedSizes()
    {
        ProbeView view;
        QCOMPARE(view.fontSize(), 10.0f);
        QCOMPARE(view.font().pointSize(), 10);
        // Later counts are compared with this value, so the number of changes made during
        // construction does not matter.
        const int changes = view.fontChanges;
        view.setFontSize(-1);
        view.setFontSize(10);
        QCOMPARE(view.fontChanges, changes);
        QCOMPARE(view.font().pointSize(), 10);
        // The size is kept as a float, but the point size is truncated: 12.7 gives 12.
        view.setFontSize(12.7f);
        QCOMPARE(view.fontChanges, changes + 1);
        QCOMPARE(view.font().pointSize(), 12);
        QCOMPARE(view.fontMetrics().height(), QFontMetrics(view.font()).height());
    }

    void fontIsTheCondensedFamilyWhereInstalled()
    {
        ProbeView view;
        QCOMPARE(view.fontFamily(), QString("Roboto Condensed"));
        // Installed by the dependency script; a machine without it falls back to a sans face.
        QCOMPARE(QFontInfo(view.font()).family(), QString("Roboto Condensed"));
        const QFont missing = FontableWidget::MakeFont("No Such Family", 10);
        QVERIFY(!QFontInfo(missing).family().isEmpty());
    }

    void reportCells_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<QRect>("rect");
        // A4 at 96 dpi: 794 x 1123; m = 20, w/3 = 264, h/4 = 280.75.
        using C = BaseDataSequenceWidget::ReportCell;
        // The first cell spans the page less a margin on both sides, 794 - 40 = 754. The row
        // height less one margin is 260.75, cut to 260.
        QTest::newRow("rhythmogram") << int(C::Rhythmogram) << QPointF(20, 20)
                                     << QRect(20, 0, 754, 260);
        // The second column starts at 264 + 20 = 284 and the second row at 280.75 + 20 = 300.75. A
        // single column is 264 - 40 = 224 wide.
        QTest::newRow("poincare") << int(C::Poincare) << QPointF(284, 300.75)
                                  << QRect(0, 0, 224, 260);
        QTest::newRow("table") << int(C::StatTable) << QPointF(40, 300.75)
                               << QRect(0, 0, 224, 782);
        QTest::newRow("pulse") << int(C::PulseRange) << QPointF(548, 310.75)
                               << QRect(0, 0, 224, 238);
        // This cell covers two columns, 2 * 264 - 40 = 488, and starts at half the page height, 2
        // * 280.75 = 561.5.
        QTest::newRow("deviation") << int(C::Deviation) << QPointF(284, 561.5)
                                   << QRect(0, 0, 488, 260);
        QTest::newRow("spectrum") << int(C::Spectrum) << QPointF(284, 842.25)
                                  << QRect(0, 0, 488, 260);
    }

    void reportCells()
    {
        QFETCH(int, cell);
        QFETCH(QPointF, origin);
        QFETCH(QRect, rect);
        const auto placement = BaseDataSequenceWidget::Placement(
            BaseDataSequenceWidget::ReportCell(cell), QSize(794, 1123));
        QCOMPARE(placement.origin, origin);
        QCOMPARE(placement.rect, rect);
    }

    void reportDrawsBlackOnWhiteAndScreenKeepsTheTheme()
    {
        // The theme is selected before the view is built, so that its first colours are the dark
        // ones and differ visibly from the black of the report.
        WidgetThemes::select("dark");
        ProbeView view;
        const auto dark = view.colors();
        QCOMPARE(dark.text, StyleHelper::ThemeColor("--n-text", Qt::black));
        QVERIFY(dark.text != QColor(Qt::black));
        QCOMPARE(view.accentColor(), QColor("#CC4444"));

        QImage page(794, 1123, QImage::Format_ARGB32);
        QPainter painter(&page);
        view.renderToReport(&painter);
        QCOMPARE(view.reportColors.text, QColor(Qt::black));
        QCOMPARE(view.reportColors.grid, QColor(Qt::black));
        QCOMPARE(view.reportColors.subGrid, QColor("#CCCCCC"));
        QCOMPARE(view.reportColors.background, QColor(Qt::white));
        QCOMPARE(view.reportPixelSize, 10);
        // The report colours must not stick to the view: after rendering, the screen colours equal
        // those read before it.
        QCOMPARE(view.colors().text, dark.text);
        QCOMPARE(view.colors().background, dark.background);

        // A theme change takes effect in the pens at once.
        WidgetThemes::select("light");
        QCOMPARE(view.colors().text, StyleHelper::ThemeColor("--n-text", Qt::black));
        QVERIFY(view.colors().text != dark.text);
    }

    void rebindingNeverConnectsTwice()
    {
        QVERIFY(dir.isValid());
        // Declared before the view, the experiment is destroyed after it, so the view never holds
        // a dead pointer.
        auto experiment = HrvExperiment::make(dir.filePath("rebind.edf"), {800, 810, 790});
        ProbeView view;
        view.setData(experiment.get());
        // Binding the same experiment again must replace the connection: one entry in the list,
        // and one signal counted for one calculation.
        view.setData(experiment.get());
        QCOMPARE(view.experimentConnections().getConnections().size(), 1);
        experiment->calculateStats();
        QCOMPARE(view.statsSignals, 1);
        // After unbinding, the calculation below still runs but the count stays at 1.
        view.setData(nullptr);
        QVERIFY(view.experimentConnections().getConnections().isEmpty());
        experiment->calculateStats();
        QCOMPARE(view.statsSignals, 1);
    }

    void headerShowsTheTitleOnceShown()
    {
        ProbeView view;
        QCOMPARE(view.headerHeight(), 32);
        QCOMPARE(view.dimension(), SorvikaCommon::BPM);
        QCOMPARE(view.dimensionText(), QString("BPM"));
        QCOMPARE(view.titleLabel()->objectName(), QString("subtext"));
        QVERIFY(view.titleLabel()->text().isEmpty());
        view.show();
        QCOMPARE(view.titleLabel()->text(), QString("Probe"));
    }

    void titleStandsInTheMarginAboveTheCell()
    {
        ProbeView view;
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Moving the origin down by 40 leaves room above the cell; a title drawn into the margin
        // lands at negative y of the cell, which is still inside the image.
        painter.translate(0, 40);
        view.drawTitle(&painter, QRect(0, 0, 200, 50), FontableWidget::TopCenterOption);
        // Painting has to be finished before the pixels are read.
        painter.end();
        // Drawn in the report's title colour between y 20 and 40, nothing below the cell top.
        bool inMargin = false;
        for (int y = 20; y < 40 && !inMargin; ++y)
            for (int x = 0; x < 200 && !inMargin; ++x)
                inMargin = image.pixelColor(x, y) != QColor(Qt::white);
        QVERIFY(inMargin);
        // Row 40, the cell's top edge itself, is left out; from 41 down every pixel must still be
        // white.
        for (int y = 41; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
    }
};

TARVEX_TEST_MAIN(TestHrvViewBase)
#include "tst_hrvviewbase.moc"
