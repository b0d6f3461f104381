/*
 * Checks stack panels, scroll viewers, rectangles, expanders and ellipses through their state and
 * through pixels of rendered images. Expected colours assume the light theme, which is selected
 * once before the tests; a test that switches to dark switches back before it ends, as the choice
 * is shared. Widgets given to a container belong to it, and one taken out with remove comes back
 * without a parent for the test to delete. Pixel checks split painted from unpainted near alpha
 * 128, because smoothed edges are partly transparent.
 */
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"

#include "widgets/layout/NEllipse.h"
#include "widgets/layout/NExpander.h"
#include "widgets/layout/NRectangle.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/layout/NStackPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include <memory>

class TestLayoutContainers : public QObject
{
    Q_OBJECT

private:
    static int alphaAt(const QImage& image, int x, int y)
    {
        return qAlpha(image.pixel(x, y));
    }

    // Unites the one-pixel rectangles of the pixels that are at least half opaque. Fainter edge
    // pixels are left out, so the result can be slightly smaller than the painted shape.
    static QRect opaqueBounds(const QImage& image)
    {
        // A null rectangle adds nothing to a union, so the first opaque pixel sets the bounds. An
        // image with none returns it unchanged, with width and height 0.
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) >= 128)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    }

private slots:
    void initTestCase()
    {
        // Colours expected later, such as #7AC for the accent token, are those of this theme.
        WidgetThemes::select("light");
    }

    void stackPanelKeepsItemsPackedAtTheStart()
    {
        NStackPanel panel(Qt::Vertical);
        QCOMPARE(panel.boxOrientation(), QBoxLayout::TopToBottom);
        QCOMPARE(panel.contentsMargins(), QMargins());
        auto* first = new QLabel("first");
        auto* second = new QLabel("second");
        // A null widget is skipped, so the count below is 2 and not 3.
        panel.add(nullptr);
        panel << first << second;
        QCOMPARE(panel.count(), 2);
        QCOMPARE(panel.at(0), first);
        QCOMPARE(panel.at(1), second);
        // Positions outside the list, below zero as well as past the end, give null.
        QCOMPARE(panel.at(-1), nullptr);
        QCOMPARE(panel.at(2), nullptr);
        // The panel becomes the parent of what is added, which is why the labels are never deleted
        // here.
        QCOMPARE(first->parent(), &panel);

        // The free space gathers after the items.
        panel.resize(100, 300);
        panel.show();
        // Positions are only reliable once the layout has run, so the panel is shown first.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(first->y(), 0);
        // The panel is 300 high. If the free space were shared between the labels, the second
        // would end well below 100.
        QVERIFY(second->geometry().bottom() < 100);

        panel.setOrientation(Qt::Horizontal);
        QCOMPARE(panel.boxOrientation(), QBoxLayout::LeftToRight);
        // The layout that holds the items and the panel's own layout are separate objects, and
        // both must turn with the orientation.
        QCOMPARE(panel.innerLayout()->direction(), QBoxLayout::LeftToRight);
        QCOMPARE(static_cast<QBoxLayout*>(panel.layout())->direction(), QBoxLayout::LeftToRight);
    }

    void stackPanelRemoveHandsTheWidgetBack()
    {
        NStackPanel panel;
        auto* item = new QLabel("item");
        QLabel stranger("stranger");
        panel.add(item);
        // Removing a widget that was never added changes nothing.
        panel.remove(&stranger);
        QCOMPARE(panel.count(), 1);

        panel.remove(item);
        QCOMPARE(panel.count(), 0);
        // After the removal nobody owns the label, so the caller has to delete it, as the last
        // line does.
        QVERIFY(!item->parent());
        QCOMPARE(panel.innerLayout()->indexOf(item), -1);
        delete item;
    }

    void stackPanelForgetsItemsDeletedElsewhere()
    {
        NStackPanel panel;
        auto* doomed = new QLabel("doomed");
        auto* kept = new QLabel("kept");
        panel << doomed << kept;
        // The panel has to notice the deletion by itself; a kept entry would leave at(0) returning
        // a dangling pointer. "kept" moves up to position 0.
        delete doomed;
        QCOMPARE(panel.count(), 1);
        QCOMPARE(panel.at(0), kept);
        panel.clear();
        QCOMPARE(panel.count(), 0);
    }

    void stackPanelClearDeletesLater()
    {
        NStackPanel panel;
        QPointer<QLabel> item = new QLabel("item");
        panel.add(item);
        panel.clear();
        QCOMPARE(panel.count(), 0);
        // The item leaves the count at once, but the object lives until the event loop runs.
        // Meanwhile it is hidden and has no parent, so it can neither stay in the panel nor show
        // as a window.
        QVERIFY(item);
        QVERIFY(item->isHidden());
        QVERIFY(!item->parent());
        // QTRY_VERIFY runs the event loop, which is what carries out the delayed deletion.
        QTRY_VERIFY(!item);
    }

    void stackPanelPaddingAndAlignment()
    {
        NStackPanel panel(Qt::Vertical);
        auto* early = new QLabel("early");
        panel.add(early);
        // Item padding goes to the items present at the time of the call. "late", added
        // afterwards, keeps margins of zero.
        panel.setItemPadding(1, 2, 3, 4);
        auto* late = new QLabel("late");
        panel.add(late);
        QCOMPARE(early->contentsMargins(), QMargins(1, 2, 3, 4));
        QCOMPARE(late->contentsMargins(), QMargins());

        panel.setPadding(5);
        panel.setSpacing(7);
        // Padding of the panel itself lands on the inner layout, separate from the margins of the
        // items.
        QCOMPARE(panel.innerLayout()->contentsMargins(), QMargins(5, 5, 5, 5));
        QCOMPARE(panel.innerLayout()->spacing(), 7);

        panel.setItemAlignmentByIndex(1, Qt::AlignRight);
        // Index 9 and the null widget in the next call match no item and are ignored, so item 0
        // keeps its default alignment.
        panel.setItemAlignmentByIndex(9, Qt::AlignRight);
        panel.setItemAlignment(nullptr, Qt::AlignLeft);
        QCOMPARE(panel.innerLayout()->itemAt(1)->alignment(), Qt::AlignRight);
        QCOMPARE(panel.innerLayout()->itemAt(0)->alignment(), Qt::Alignment());
    }

    void rectangleCornersFollowRadii_data()
    {
        QTest::addColumn<QList<int>>("radii"); // top-left, top-right, bottom-right, bottom-left
        QTest::addColumn<bool>("rounded");
        QTest::addColumn<bool>("uniform");
        // False means that the pixel near that corner must stay clear. With radius 6 the arc's
        // centre is at (6, 6), and the middle of pixel (1, 1) is about 6.4 away from it, just
        // outside the arc.
        QTest::addColumn<QList<bool>>("cornersPainted"); // tl, tr, br, bl
        // A negative radius counts as 0, so (-5, 0, 0, 0) is four equal square corners: not
        // rounded, but uniform.
        QTest::newRow("negative is square") << QList<int>{-5, 0, 0, 0} << false << true
                                            << QList<bool>{true, true, true, true};
        QTest::newRow("uniform") << QList<int>{6, 6, 6, 6} << true << true
                                 << QList<bool>{false, false, false, false};
        QTest::newRow("rounded top") << QList<int>{6, 6, 0, 0} << true << false
                                     << QList<bool>{false, false, true, true};
        // A single rounded corner, third in the order, shows that the radii are not swapped
        // between the corners.
        QTest::newRow("one corner") << QList<int>{0, 0, 6, 0} << true << false
                                    << QList<bool>{true, true, false, true};
    }

    void rectangleCornersFollowRadii()
    {
        QFETCH(QList<int>, radii);
        QFETCH(bool, rounded);
        QFETCH(bool, uniform);
        QFETCH(QList<bool>, cornersPainted);
        NRectangle rect(QColor("#3366CC"));
        rect.resize(40, 30);
        rect.setBorderRadius(radii[0], radii[1], radii[2], radii[3]);
        QCOMPARE(rect.isRounded(), rounded);
        QCOMPARE(rect.hasUniformRadii(), uniform);
        const QImage image = WidgetGrab::render(rect);
        // One pixel in from each corner: inside a square corner, outside a rounded one.
        const QList<QPoint> corners{{1, 1}, {38, 1}, {38, 28}, {1, 28}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(alphaAt(image, corners[i].x(), corners[i].y()) > 128, cornersPainted[i]);
        // The middle is filled whatever the radii are, and in the exact colour.
        QCOMPARE(image.pixelColor(20, 15), QColor("#3366CC"));
        // A square shape leaves out the last row and column.
        if (!rounded)
            QCOMPARE(alphaAt(image, 39, 15), 0);
    }

    void rectangleRepaintsWithNewRadiiAtTheSameSize()
    {
        NRectangle rect(QColor("#3366CC"));
        rect.resize(40, 30);
        rect.setBorderRadius(8, 0, 0, 0);
        QVERIFY(alphaAt(WidgetGrab::render(rect), 1, 1) < 128);
        QVERIFY(alphaAt(WidgetGrab::render(rect), 37, 1) > 128);
        // The size stays the same and only the radius moves to the other corner. A shape
        // remembered by size alone would still show the old corner.
        rect.setBorderRadius(0, 8, 0, 0);
        const QImage image = WidgetGrab::render(rect);
        QVERIFY(alphaAt(image, 1, 1) > 128);
        QVERIFY(alphaAt(image, 37, 1) < 128);
    }

    void rectangleBorderAndTinySize()
    {
        NRectangle framed(QColor("#FFFFFF"), QColor("#303030"), 3);
        QCOMPARE(framed.borderWidth(), 3);
        framed.resize(20, 10);
        QImage image = WidgetGrab::render(framed);
        // The reported width is 3, but the painted frame takes only column 0; column 1 already has
        // the fill colour.
        QCOMPARE(image.pixelColor(0, 5), QColor("#303030"));
        QCOMPARE(image.pixelColor(1, 5), QColor("#FFFFFF"));
        framed.setBorderColor(QColor("#C30"));
        // Changing only the colour keeps the border width. The short form #C30 stands for #CC3300.
        QCOMPARE(framed.borderWidth(), 3);
        QCOMPARE(WidgetGrab::render(framed).pixelColor(0, 5), QColor("#C30"));

        NRectangle dot(Qt::red);
        dot.resize(1, 1);
        // The last row and column are left out, so a square of one pixel paints nothing at all.
        QCOMPARE(alphaAt(WidgetGrab::render(dot), 0, 0), 0);

        // A width of 30 fixes both the minimum and the maximum, while a height of 0 leaves the
        // height free.
        NRectangle fixed(Qt::red, 30, 0);
        QCOMPARE(fixed.minimumWidth(), 30);
        QCOMPARE(fixed.maximumWidth(), 30);
        QCOMPARE(fixed.maximumHeight(), QWIDGETSIZE_MAX);
    }

    void rectangleAddWidgetReplacesContent()
    {
        NRectangle rect(Qt::white);
        // The inner layout does not exist until the first widget is added.
        QVERIFY(!rect.innerLayout());
        QPointer<QLabel> first = new QLabel("first");
        rect.addWidget(first);
        QVERIFY(rect.innerLayout());
        QCOMPARE(rect.innerLayout()->contentsMargins(), QMargins());
        QCOMPARE(rect.contentWidget(), first.data());

        auto* second = new QLabel("second");
        rect.addWidget(second);
        // The earlier content is deleted within the call, without waiting for the event loop, so
        // pointers to it are invalid afterwards.
        QVERIFY(!first);
        QCOMPARE(rect.innerLayout()->itemAtPosition(0, 0)->widget(), second);

        // Giving the same widget again keeps it.
        rect.addWidget(second);
        // Had the widget been treated as old content, it would have been deleted here while still
        // in use.
        QCOMPARE(rect.innerLayout()->count(), 1);
        QCOMPARE(rect.contentWidget(), second);

        rect.addWidget(nullptr);
        // Null empties the rectangle, but the layout itself stays for later content.
        QCOMPARE(rect.innerLayout()->count(), 0);
        QCOMPARE(rect.contentWidget(), nullptr);
    }

    void scrollViewerShowsPlaceholderWhileEmpty()
    {
        NScrollViewer viewer;
        QCOMPARE(viewer.getStackPanel()->orientation(), Qt::Vertical);
        QVERIFY(viewer.getScrollArea()->widgetResizable());
        // Items go into the stack panel, which is the widget that the scroll area scrolls.
        QCOMPARE(viewer.getScrollArea()->widget(), viewer.getStackPanel());
        QLabel* placeholder = viewer.setPlaceholderText("Nothing here", Qt::AlignCenter,
                                                        Qt::AlignLeft, "graytext", 6);
        QCOMPARE(placeholder->objectName(), QString("graytext"));
        QVERIFY(placeholder->wordWrap());
        // The second alignment is the one for the label's text. The name becomes the object name,
        // which style sheets can select, and 6 is the margin on all four sides.
        QCOMPARE(placeholder->alignment(), Qt::AlignLeft);
        QCOMPARE(placeholder->contentsMargins(), QMargins(6, 6, 6, 6));
        QVERIFY(!placeholder->isHidden());

        auto* first = new QLabel("first");
        viewer.add(first);
        // The placeholder shows only while the viewer has no items, so adding, clearing and
        // removing must each update it.
        QVERIFY(placeholder->isHidden());
        viewer.clear();
        QVERIFY(!placeholder->isHidden());

        auto* second = new QLabel("second");
        viewer.addWidget(second);
        QCOMPARE(viewer.count(), 1);
        QCOMPARE(viewer.itemAt(0), second);
        viewer.remove(second);
        QVERIFY(!placeholder->isHidden());
        // The viewer gave the label back in remove, so deleting it is up to the test.
        delete second;

        // An item deleted by its owner also brings the placeholder back.
        auto* third = new QLabel("third");
        viewer.add(third);
        QVERIFY(placeholder->isHidden());
        delete third;
        // This deletion bypasses the viewer's own methods, so the placeholder gets time to return
        // instead of being checked at once.
        QTRY_VERIFY(!placeholder->isHidden());
        QCOMPARE(viewer.count(), 0);
    }

    void scrollViewerReplacesPlaceholder()
    {
        NScrollViewer viewer;
        QPointer<QLabel> first = viewer.setPlaceholderText("one");
        QPointer<QLabel> second = viewer.setPlaceholderText("two");
        // Setting a new placeholder deletes the old one within the call, so a label returned
        // earlier must not be used any more.
        QVERIFY(!first);
        QVERIFY(second);
        QCOMPARE(viewer.placeholderWidget(), second.data());
        auto* grid = static_cast<QGridLayout*>(viewer.layout());
        // The placeholder is one of two items in the grid. A replaced one must not stay behind,
        // and setting null takes the count down to 1.
        QCOMPARE(grid->count(), 2);
        viewer.setPlaceholderWidget(nullptr);
        QVERIFY(!second);
        QCOMPARE(grid->count(), 1);
    }

    void scrollViewerItemVisibility()
    {
        NScrollViewer viewer(Qt::Horizontal);
        auto* item = new QLabel("item");
        viewer.add(item);
        viewer.setItemVisible(0, false);
        QVERIFY(item->isHidden());
        viewer.setItemVisible(0, true);
        QVERIFY(!item->isHidden());
        // Index 5 and index -1 match no item, and both calls do nothing.
        viewer.setItemVisible(5, false);
        viewer.setItemVisible(-1, false);
        QCOMPARE(viewer.count(), 1);
    }

    void scrollViewerStyleSheets_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("borderWidth");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("sheet");
        // The sheets are compared character by character, including the blank at the end. With a
        // border width of 0 the border colour does not appear.
        QTest::newRow("transparent")
            << QColor(Qt::transparent) << 0 << QColor(Qt::black) << false
            << "QScrollArea { background: transparent; border: 0; } "
               "QScrollArea > QWidget > QWidget { background: transparent; } ";
        // Colours are written in lower case, so #FFFFFF becomes #ffffff. The dark flag appends a
        // rule with the same selector, and as the later of two equal rules it wins for the
        // content.
        QTest::newRow("bordered dark content")
            << QColor("#FFFFFF") << 1 << QColor("#303030") << true
            << "QScrollArea { background: #ffffff; border: 1px solid #303030; } "
               "QScrollArea > QWidget > QWidget { background: #ffffff; } "
               "QScrollArea > QWidget > QWidget { background: #000}";
    }

    void scrollViewerStyleSheets()
    {
        QFETCH(QColor, background);
        QFETCH(int, borderWidth);
        QFETCH(QColor, border);
        QFETCH(bool, dark);
        QFETCH(QString, sheet);
        NScrollViewer viewer;
        viewer.setBackgroundAndBorder(background, borderWidth, border, dark);
        QCOMPARE(viewer.getScrollArea()->styleSheet(), sheet);
        QVERIFY(viewer.getScrollArea()->autoFillBackground());
        // The colour is held in the scroll area's palette as well as in the sheet, so both have to
        // be kept in step.
        QCOMPARE(viewer.getScrollArea()->palette().color(QPalette::Window), background);
    }

    void scrollViewerBackgroundShortcuts()
    {
        NScrollViewer viewer;
        viewer.setTransparentBackground(false);
        QVERIFY(viewer.getScrollArea()->styleSheet().startsWith(
            "QScrollArea { background: transparent; border: 0; }"));
        viewer.setBackground(QColor("#123456"));
        QVERIFY(viewer.getScrollArea()->styleSheet().startsWith(
            "QScrollArea { background: #123456; border: 0; }"));
        // The colour went to the scroll area only; the viewer around it stays transparent.
        QCOMPARE(viewer.palette().color(QPalette::Window), QColor(Qt::transparent));
    }

    void expanderStartsExpandedAndToggles()
    {
        NExpander expander("Filters");
        QVERIFY(expander.isExpanded());
        QCOMPARE(expander.background(), QColor(Qt::white));
        QCOMPARE(expander.headerRectangle()->background(), QColor("#CCCCCC"));
        QCOMPARE(expander.headerButton()->text(), QString("Filters"));
        QVERIFY(expander.headerButton()->isChecked());
        QCOMPARE(expander.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        // Cache keys are equal only when two icons share the same data, so this also needs
        // ColoredIcon to return the same stored icon for the same path and theme.
        QCOMPARE(expander.headerButton()->icon().cacheKey(),
                 StyleHelper::ColoredIcon(":/icons/chevron-down.svg").cacheKey());

        auto* content = new QLabel("content");
        expander.setInnerWidget(content);
        // isVisible() is true only when all parents are shown too, so the expander needs a real
        // window for the checks that follow.
        expander.show();
        QVERIFY(QTest::qWaitForWindowExposed(&expander));
        QVERIFY(content->isVisible());

        // The three signals write into one list, so their order can be compared as well as their
        // number.
        QStringList order;
        connect(&expander, &NExpander::expanded, [&]() { order << "expanded"; });
        connect(&expander, &NExpander::collapsed, [&]() { order << "collapsed"; });
        connect(&expander, &NExpander::changedState,
                [&](bool on) { order << QString("changedState(%1)").arg(on); });

        expander.headerButton()->click();
        QVERIFY(!expander.isExpanded());
        QVERIFY(!expander.innerWidget()->isVisible());
        // Only the inner widget needs hiding; the content disappears along with its parent.
        QVERIFY(!content->isVisible());
        QVERIFY(!expander.headerButton()->isChecked());
        // The specific signal comes before changedState, whose false value is written as 0.
        QCOMPARE(order, (QStringList{"collapsed", "changedState(0)"}));
        QCOMPARE(expander.headerButton()->icon().cacheKey(),
                 StyleHelper::ColoredIcon(":/icons/chevron-right.svg").cacheKey());

        // Signals come also when the state stays the same.
        order.clear();
        // The expander is already collapsed, yet both signals are sent again. A listener must not
        // take a signal as proof that the state changed.
        expander.collapse();
        QCOMPARE(order, (QStringList{"collapsed", "changedState(0)"}));
        expander.headerButton()->click();
        QVERIFY(expander.isExpanded());
        QVERIFY(content->isVisible());
    }

    void expanderChevronFollowsThemeOfTheMoment()
    {
        NExpander expander("Dark");
        // The theme changes before the toggle, so the icon has to be coloured when the state
        // changes and not when the expander is built.
        WidgetThemes::select("dark");
        expander.collapse();
        QCOMPARE(WidgetThemes::ink(expander.headerButton()->icon()), QColor("#FFFFFF"));
        // Also brings back the theme that the later tests expect.
        WidgetThemes::select("light");
        expander.expand();
        QCOMPARE(WidgetThemes::ink(expander.headerButton()->icon()), QColor("#303030"));
    }

    void expanderHeaderStyling()
    {
        NExpander expander("Title", QColor("#EEEEEE"), QColor("#AAAAAA"));
        expander.setHeaderStyle(QColor("#112233"), QColor("#445566"), 2.7f);
        QCOMPARE(expander.headerRectangle()->background(), QColor("#112233"));
        QCOMPARE(expander.headerRectangle()->borderColor(), QColor("#445566"));
        // The width is cut to a whole number, so 2.7 becomes 2 and is not rounded up to 3.
        QCOMPARE(expander.headerRectangle()->borderWidth(), 2);
        expander.setHeaderBackgroundColor(QColor("#778899"));
        QCOMPARE(expander.headerRectangle()->background(), QColor("#778899"));
        expander.setHeaderTextColor(QColor("#C30"));
        // The text colour is written into the button's whole style sheet, so the transparent
        // background and the padding have to be written along with it.
        QCOMPARE(expander.headerButton()->styleSheet(),
                 QString("background: transparent; border: 0; padding: 1px; color:#cc3300"));

        expander.setHeaderContentMargins(1, 2, 3, 4);
        QCOMPARE(expander.headerRectangle()->layout()->contentsMargins(), QMargins(1, 2, 3, 4));
        expander.setInnerContentMargins(5);
        QCOMPARE(expander.innerWidget()->layout()->contentsMargins(), QMargins(5, 5, 5, 5));

        auto* extra = new QPushButton("extra");
        expander.setExtraWidget(extra);
        // The extra widget takes the second place in the header.
        QCOMPARE(expander.headerRectangle()->layout()->indexOf(extra), 1);

        auto* custom = new QLabel("custom header");
        // The custom widget becomes a child of the header button and replaces its text. The button
        // stays in use, so the click below still collapses the expander.
        expander.setHeaderWidget(custom);
        QVERIFY(expander.headerButton()->text().isEmpty());
        QCOMPARE(custom->parent(), expander.headerButton());
        QSignalSpy collapsed(&expander, &NExpander::collapsed);
        expander.headerButton()->click();
        QCOMPARE(collapsed.count(), 1);
    }

    void ellipsePaintsOffscreen_data()
    {
        QTest::addColumn<float>("stroke");
        QTest::addColumn<QRect>("bounds");
        // A circle of radius 20 centred at (50, 20); the stroke takes its width off.
        QTest::newRow("no stroke") << 0.0f << QRect(30, 0, 40, 40);
        // A stroke of 2 cuts the diameter from 40 to 38, so each side moves in by one pixel: the
        // left edge from 30 to 31 and the top from 0 to 1.
        QTest::newRow("stroke 2") << 2.0f << QRect(31, 1, 38, 38);
    }

    void ellipsePaintsOffscreen()
    {
        QFETCH(float, stroke);
        QFETCH(QRect, bounds);
        NEllipse ellipse;
        ellipse.resize(100, 40);
        ellipse.setAsCircle(true);
        ellipse.setStroke(QColor("#0000FF"), stroke);
        // With this attribute a widget paints directly to the screen, past the buffer in which Qt
        // composes a window.
        QVERIFY(!ellipse.testAttribute(Qt::WA_PaintOnScreen));
        ellipse.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ellipse));
        const QImage image = WidgetGrab::render(ellipse);
        const QRect painted = opaqueBounds(image);
        // Each edge may be off by one pixel, because smoothing can move the half-opaque limit.
        // QRect::right() is the last pixel inside, so bounds starting at 30 with width 40 end at
        // 69.
        QVERIFY2(qAbs(painted.left() - bounds.left()) <= 1
                     && qAbs(painted.right() - bounds.right()) <= 1
                     && qAbs(painted.top() - bounds.top()) <= 1
                     && qAbs(painted.bottom() - bounds.bottom()) <= 1,
                 qPrintable(QString("painted %1,%2 %3x%4")
                                .arg(painted.x())
                                .arg(painted.y())
                                .arg(painted.width())
                                .arg(painted.height())));
        // No brush was given, so the fill is the default red. The blue stroke must not reach the
        // middle.
        QCOMPARE(image.pixelColor(50, 20), QColor(Qt::red));
        // The same widget painted by the window system, not only by render().
        const QImage onScreen = ellipse.grab().toImage();
        QCOMPARE(onScreen.pixelColor(50, 20), QColor(Qt::red));
    }

    void ellipseFillsWidgetWithoutCircleFlag()
    {
        // The last two arguments fix the size: minimum and maximum are both 60 by 20.
        NEllipse ellipse(QBrush(QColor("#00AA00")), QColor(Qt::black), 0, 60, 20);
        QCOMPARE(ellipse.minimumSize(), QSize(60, 20));
        QCOMPARE(ellipse.maximumSize(), QSize(60, 20));
        ellipse.resize(60, 20);
        const QRect painted = opaqueBounds(WidgetGrab::render(ellipse));
        // Without the circle flag the shape fills the whole widget; as a circle it would be only
        // about 20 wide. One pixel is allowed for smoothed edges.
        QVERIFY(painted.width() >= 59 && painted.height() >= 19);
        ellipse.setBrush(QBrush(QColor("#AA0000")));
        QCOMPARE(WidgetGrab::render(ellipse).pixelColor(30, 10), QColor("#AA0000"));
    }

    void themedRectanglesFollowTokens()
    {
        auto* content = new QLabel("wrapped");
        // The wrapper comes back without a parent, so the test has to own it. It is the parent of
        // the label and deletes it, so the label needs no delete of its own.
        std::unique_ptr<NRectangle> wrapped(StyleHelper::Wrap(content, "--n-panel-bg", "--n-accent"));
        QVERIFY(!wrapped->parent());
        QCOMPARE(content->parent(), wrapped.get());
        QCOMPARE(wrapped->layout()->contentsMargins(), QMargins());
        QCOMPARE(wrapped->background(), QColor("#CCC"));
        QCOMPARE(wrapped->borderColor(), QColor("#7AC"));

        NRectangle unbordered(Qt::red);
        unbordered.setBorderColor(QColor("#123456"));
        // The token is unknown, so the given fallback colour is used. An empty border token means
        // that the border stays as it is.
        StyleHelper::setNRectColor(&unbordered, "--n-missing", "", QColor("#654321"));
        QCOMPARE(unbordered.background(), QColor("#654321"));
        QCOMPARE(unbordered.borderColor(), QColor("#123456"));

        NRectangle untouched(Qt::red);
        // With both tokens empty and no fallback nothing is changed, and the null rectangle in the
        // next call is ignored.
        StyleHelper::setNRectColor(&untouched, "", "");
        StyleHelper::setNRectColor(nullptr, "--n-bg", "");
        QCOMPARE(untouched.background(), QColor(Qt::red));

        NRectangle both(Qt::red);
        // Here each colour has its own fallback, used for the empty background token as well as
        // for the unknown border token.
        StyleHelper::setNRectColorWithBorder(&both, "", "--n-missing", QColor("#111111"),
                                             QColor("#222222"));
        QCOMPARE(both.background(), QColor("#111111"));
        QCOMPARE(both.borderColor(), QColor("#222222"));

        WidgetThemes::select("dark");
        // The wrapper made under the light theme takes the dark colours without another call, so
        // its tokens are remembered and applied again on a theme change.
        QCOMPARE(wrapped->background(), StyleHelper::ThemeColor("--n-panel-bg"));
        QCOMPARE(wrapped->borderColor(), QColor("#159"));
        // Shows that the colours follow in both directions and leaves the light theme in place for
        // later tests.
        WidgetThemes::select("light");
        QCOMPARE(wrapped->borderColor(), QColor("#7AC"));
    }

    void grabContainersForReview()
    {
        // The board is on the stack and becomes the parent of what its layout receives, so the
        // containers made with new are deleted with it.
        QWidget board;
        board.resize(360, 200);
        auto* layout = new QHBoxLayout(&board);
        auto* rounded = new NRectangle(QColor("#7AC"), QColor("#303030"), 1);
        rounded->setBorderRadius(12, 12, 0, 0);
        rounded->setFixedSize(80, 60);
        layout->addWidget(rounded);
        auto* expander = new NExpander("Section");
        expander->setInnerWidget(new QLabel("Inner content"));
        layout->addWidget(expander);
        auto* circle = new NEllipse(QBrush(QColor("#C30")), QColor("#303030"), 2, 60, 60);
        circle->setAsCircle(true);
        layout->addWidget(circle);
        auto* viewer = new NScrollViewer();
        // The viewer gets no items, so the picture shows its placeholder.
        viewer->setPlaceholderText("Empty list");
        layout->addWidget(viewer);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // Only the existence of the picture is checked; its look is not compared with anything.
        QVERIFY(!WidgetGrab::grab(board, "layoutcontainers").isNull());
    }
};

TARVEX_TEST_MAIN(TestLayoutContainers)
#include "tst_layoutcontainers.moc"
