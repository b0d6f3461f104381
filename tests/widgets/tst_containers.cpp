/*
 * Drives four container widgets through their public calls and compares state, signals, sizes and
 * drawn pixels with fixed expectations. Each test slot builds its own widgets on the stack, so no
 * widget carries state into the next slot; only the theme chosen in initTestCase is common to
 * them. The accordion slots turn the open sections into a short string and compare that after
 * every step. The slots that depend on real geometry show the widget and wait for its exposure
 * first, because sizes and signals settle only once the window system has answered.
 */
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include "widgets/containers/AspectRatioWidget.h"
#include "widgets/containers/MultilineProgressBar.h"
#include "widgets/containers/NAccordeonWidget.h"
#include "widgets/containers/VerticalTabWidget.h"
#include "widgets/layout/NExpander.h"
#include "widgets/layout/NRectangle.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Writes one digit per section in tabs() order, so a single compare covers all sections and a
// failure prints the whole pattern. With three sections, "101" means that the first and third are
// open and the second is closed.
QString openStates(const NAccordeonWidget& accordion)
{
    QString states;
    for (const NExpander* section : accordion.tabs())
        states += section->isExpanded() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

// Numbering restarts at 0 on each call, so a section's label text equals its index only if the
// accordion was empty before.
void addSections(NAccordeonWidget& accordion, int count)
{
    for (int i = 0; i < count; ++i)
        accordion.addTab(new QLabel(QString::number(i)), QString("Section %1").arg(i));
}

// tabSizeHint is protected in QTabBar; the using declaration makes it public so that a plain bar
// can serve as the reference in verticalTabsReadHorizontally.
struct PlainBar : QTabBar
{
    using QTabBar::tabSizeHint;
};

} // namespace

class TestContainers : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test slot, so the widgets below are constructed
    // with the theme already selected.
    void initTestCase() { WidgetThemes::select("light"); }

    void alwaysOneKeepsExactlyOneSectionOpen()
    {
        NAccordeonWidget accordion;
        QCOMPARE(accordion.tabMode(), NAccordeonWidget::AlwaysOne);
        addSections(accordion, 3);
        // The first section added opens without being asked, and the two added after it stay
        // closed.
        QCOMPARE(openStates(accordion), QString("100"));
        accordion.openTab(2);
        QCOMPARE(openStates(accordion), QString("001"));
        // A click on the open section's header opens it again at once.
        accordion.tabs().at(2)->headerButton()->click();
        QCOMPARE(openStates(accordion), QString("001"));
        // Both indexes lie outside 0..2. They must be ignored: neither may close the open section
        // or open another.
        accordion.closeTab(5);
        accordion.openTab(-1);
        QCOMPARE(openStates(accordion), QString("001"));
        // The content of a section stays reachable while the section is closed; section 1 was
        // never open in this slot.
        QCOMPARE(accordion.tabs().at(1)->innerWidget()->findChild<QLabel*>()->text(),
                 QString("1"));
    }

    void collapsibleOneMayCloseAll()
    {
        NAccordeonWidget accordion;
        // The mode is set before any section exists, so the rule has to work while sections are
        // being added too.
        accordion.setTabMode(NAccordeonWidget::CollapsibleOne);
        addSections(accordion, 2);
        QCOMPARE(openStates(accordion), QString("10"));
        accordion.tabs().at(0)->headerButton()->click();
        QCOMPARE(openStates(accordion), QString("00"));
        // Starting from "00", the second call must close what the first one opened; otherwise the
        // result would be "11".
        accordion.openTab(1);
        accordion.openTab(0);
        QCOMPARE(openStates(accordion), QString("10"));
    }

    void switchingModesAppliesTheNewRule()
    {
        NAccordeonWidget accordion;
        accordion.setTabMode(NAccordeonWidget::AnyOne);
        addSections(accordion, 3);
        // In this mode every added section starts open, not just the first.
        QCOMPARE(openStates(accordion), QString("111"));
        accordion.closeTab(1);
        QCOMPARE(openStates(accordion), QString("101"));
        // Two sections are open in "101" when the rule of at most one comes in. The first open one
        // stays and the later one closes, which gives "100".
        accordion.setTabMode(NAccordeonWidget::CollapsibleOne);
        QCOMPARE(openStates(accordion), QString("100"));
        accordion.closeTab(0);
        QCOMPARE(openStates(accordion), QString("000"));
        // The opposite case: with nothing open, a mode that needs one open section has to open one
        // itself, and it takes the first.
        accordion.setTabMode(NAccordeonWidget::AlwaysOne);
        QCOMPARE(openStates(accordion), QString("100"));
    }

    void headerStyleReachesExistingSections()
    {
        NAccordeonWidget accordion;
        addSections(accordion, 1);
        // The style goes to the sections present at the time of the call; the one added afterwards
        // keeps its grey header. The width 2.7 arrives as 2, so the fraction is cut off and not
        // rounded to 3.
        accordion.setHeaderStyle(Qt::red, Qt::blue, 2.7f);
        addSections(accordion, 1);
        QCOMPARE(accordion.tabs().at(0)->headerRectangle()->background(), QColor(Qt::red));
        QCOMPARE(accordion.tabs().at(0)->headerRectangle()->borderWidth(), 2);
        QCOMPARE(accordion.tabs().at(1)->headerRectangle()->background(), QColor(0xCC, 0xCC, 0xCC));
    }

    void progressBarCarriesAMultilineText()
    {
        MultilineProgressBar bar;
        QCOMPARE(bar.bar()->orientation(), Qt::Vertical);
        QVERIFY(bar.label()->wordWrap());
        // The range goes in before the value, since QProgressBar ignores a value outside its
        // current range; 15 lies within 10..20.
        bar.setMin(10);
        bar.setMax(20);
        bar.setValue(15);
        bar.setOrientation(Qt::Horizontal);
        QCOMPARE(bar.bar()->value(), 15);
        QCOMPARE(bar.bar()->minimum(), 10);
        QCOMPARE(bar.bar()->orientation(), Qt::Horizontal);
        bar.setText("line one\nline two");
        bar.setTextAlignment(Qt::AlignCenter);
        QCOMPARE(bar.label()->text(), QString("line one\nline two"));
        QCOMPARE(bar.label()->alignment(), Qt::AlignCenter);
        bar.setBarColor(Qt::red);
        // Style sheets are compared as exact strings, so even a changed blank in the widget's
        // template needs a change here. Colours appear as lower-case #rrggbb.
        QCOMPARE(bar.bar()->styleSheet(), QString("QProgressBar::chunk {background:#ff0000}"));
        bar.setTextColor(QColor(0x12, 0x34, 0x56));
        QCOMPARE(bar.label()->styleSheet(), QString("QLabel { color : #123456}"));
        bar.setTextVisible(false);
        // The bar is never shown, so isVisible() would be false in any case. isHidden() tells that
        // the label was hidden explicitly.
        QVERIFY(bar.label()->isHidden());
        bar.setTextOutline(Qt::black, 2);
        // Both sit in the same cell, the label added last lies over the bar.
        auto* grid = qobject_cast<QGridLayout*>(bar.layout());
        // QVERIFY leaves the slot on failure, so a layout of another type ends the test here and
        // the null pointer is not used below.
        QVERIFY(grid);
        QCOMPARE(grid->indexOf(bar.bar()), 0);
        QCOMPARE(grid->indexOf(bar.label()), 1);
        int row, column, rows, columns;
        grid->getItemPosition(1, &row, &column, &rows, &columns);
        QCOMPARE(QPoint(row, column), QPoint(0, 0));
        grid->getItemPosition(0, &row, &column, &rows, &columns);
        QCOMPARE(QPoint(row, column), QPoint(0, 0));
    }

    void aspectRatioFitsTheInnerWidget_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QSize>("inner");
        // The side that runs out first decides. In 500x400 the width limits: 500 / 2 = 250 high.
        // In 300x100 the height limits: 100 * 2 = 200 wide. In the last row 100 / (16 / 9) = 56.25
        // becomes 56.
        QTest::newRow("wide space") << 2.0 << QSize(500, 400) << QSize(500, 250);
        QTest::newRow("flat space") << 2.0 << QSize(300, 100) << QSize(200, 100);
        QTest::newRow("sixteen by nine") << 16.0 / 9.0 << QSize(100, 100) << QSize(100, 56);
    }

    void aspectRatioFitsTheInnerWidget()
    {
        QFETCH(double, ratio);
        QFETCH(QSize, outer);
        QFETCH(QSize, inner);
        AspectRatioWidget widget(ratio);
        auto* content = new QLabel("content");
        widget.setInnerWidget(content);
        QSignalSpy resized(&widget, &AspectRatioWidget::resized);
        widget.resize(outer);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(!resized.isEmpty());
        // Showing the window may bring further resizes, so only the last signal counts; its
        // arguments are the inner width and height, not the outer ones.
        QCOMPARE(resized.last().at(0).toInt(), inner.width());
        QCOMPARE(resized.last().at(1).toInt(), inner.height());
        QCOMPARE(widget.innerRectangle()->size(), inner);
        QCOMPARE(content->size(), inner);
    }

    void aspectRatioReportsItsScaleOnce()
    {
        AspectRatioWidget widget;
        QCOMPARE(widget.getAspectRatio(), 0.0);
        widget.resize(500, 400);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QSignalSpy scale(&widget, &AspectRatioWidget::changedScale);
        QSignalSpy ratio(&widget, &AspectRatioWidget::changedAspectRatio);
        QSignalSpy original(&widget, &AspectRatioWidget::changedOriginalSize);
        // A zero side gives no usable ratio. The call must emit nothing and leave the original
        // size at QSize(), which is invalid, rather than 0x10.
        widget.setAspectRatio(0.0, 10.0);
        QCOMPARE(original.count(), 0);
        QCOMPARE(widget.getOriginalSize(), QSize());

        // 1000x500 gives the ratio 2, which fits into 500x400 as 500x250. The scale is shown size
        // over original size, 500 / 1000 = 0.5.
        widget.setAspectRatio(QSize(1000, 500));
        QCOMPARE(original.count(), 1);
        QCOMPARE(ratio.count(), 1);
        QCOMPARE(widget.getAspectRatio(), 2.0);
        QCOMPARE(widget.innerRectangle()->size(), QSize(500, 250));
        QCOMPARE(scale.count(), 1);
        QCOMPARE(scale.at(0).at(0).toDouble(), 0.5);
        QCOMPARE(widget.getCurrentScale(), 0.5);
        // The same inner size in another space: no new scale.
        widget.resize(600, 250);
        // Now the height limits: 250 * 2 = 500, so the inner size stays 500x250. QTRY_COMPARE
        // keeps events running, as a shown window may take its new size with a delay.
        QTRY_COMPARE(widget.size(), QSize(600, 250));
        QCOMPARE(widget.innerRectangle()->size(), QSize(500, 250));
        QCOMPARE(scale.count(), 1);
        // 800x400 fits exactly, so the scale becomes 800 / 1000 = 0.8.
        widget.resize(800, 400);
        QTRY_COMPARE(scale.count(), 2);
        QCOMPARE(scale.at(1).at(0).toDouble(), 0.8);
        // The ratio is 2.0 already, so no second change may be reported.
        widget.setAspectRatio(2.0);
        QCOMPARE(ratio.count(), 1);
    }

    void aspectRatioReplacesItsInnerWidget()
    {
        AspectRatioWidget widget(1.0);
        // QPointer turns null when its object is destroyed, which lets the test see whether the
        // container deleted the label.
        QPointer<QLabel> first = new QLabel("first");
        widget.setInnerWidget(first);
        // Setting the same widget again must not run the replacement path, which would delete the
        // widget being set.
        widget.setInnerWidget(first);
        QVERIFY(first);
        widget.setInnerWidget(new QLabel("second"));
        // No event loop runs before this check, so the old widget has to be deleted directly; with
        // deleteLater() it would still exist here.
        QVERIFY(!first);
        widget.setInnerBackground(Qt::green);
        QCOMPARE(widget.innerRectangle()->background(), QColor(Qt::green));
        widget.setCommonBackground(Qt::blue);
        QVERIFY(widget.autoFillBackground());
        QCOMPARE(widget.palette().color(QPalette::Window), QColor(Qt::blue));
    }

    void verticalTabsReadHorizontally()
    {
        VerticalTabWidget tabs;
        QCOMPARE(tabs.tabPosition(), QTabWidget::West);
        auto* bar = qobject_cast<VerticalTabBar*>(tabs.tabBar());
        QVERIFY(bar);
        tabs.addTab(new QLabel("a"), "First tab");
        tabs.addTab(new QLabel("b"), "Second");
        // An ordinary west bar with the same text gives the size Qt would use for a label turned
        // on its side. Width and height swapped is the size expected for a label that reads
        // horizontally.
        PlainBar west;
        west.setShape(QTabBar::RoundedWest);
        west.addTab("First tab");
        QCOMPARE(bar->shape(), QTabBar::RoundedWest);
        QCOMPARE(bar->tabSizeHint(0), west.tabSizeHint(0).transposed());
        tabs.resize(300, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // The label is drawn across the tab: its ink spreads wider than high.
        QImage image(bar->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        bar->render(&image);
        const QRect tab = bar->tabRect(0);
        QRect ink;
        // Joins all dark pixels into one rectangle. The margin of 3 pixels keeps the tab's frame
        // out, since a dark frame line would stretch the rectangle to the shape of the tab.
        for (int y = tab.top() + 3; y < tab.bottom() - 3; ++y)
            for (int x = tab.left() + 3; x < tab.right() - 3; ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(ink.width() > ink.height(),
                 qPrintable(QString("%1x%2").arg(ink.width()).arg(ink.height())));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// the class, as the next line does.
TARVEX_TEST_MAIN(TestContainers)
#include "tst_containers.moc"
