/*
 * Exercises the button, label, layout and icon helpers by building real widgets and comparing
 * their properties and rendered pixels with fixed expectations. Qt Test calls the private slots
 * one by one; a slot ending in _data first fills a table, and the slot of the same name then runs
 * once per row. Inputs are icons from the resources or small drawings that the private functions
 * write into a temporary directory. Colours are read back as ink, placement as the bounds of
 * opaque pixels. The selected theme is shared by the whole process, so it is put back to light
 * after every run.
 */
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/UrlCatcher.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"

#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/media/MediaHelper.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

class TestUIHelper : public QObject
{
    Q_OBJECT

private:
    // Holds the drawings and images the tests generate; QTemporaryDir removes the directory when
    // the test object is destroyed.
    QTemporaryDir dir;

    // Returns the full path of the written file, or an empty string if the write failed. Names are
    // reused between rows and tests, so a file holds the data of the latest call only.
    QString writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        return TestFiles::write(path, data) ? path : QString();
    }

    // A 24 x 24 drawing that fills its whole view box.
    QString squareSvg()
    {
        return writeFile("square.svg",
                         "<svg fill=\"#303030\" xmlns=\"http://www.w3.org/2000/svg\" "
                         "width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                         "<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\"/></svg>");
    }

    // The bar is 8 wide and slides from x = 0 to x = 16, so its right edge ends at 24 and it stays
    // inside the view box. The endless repeat means frames keep coming for as long as a test
    // waits.
    QString animatedSvg()
    {
        return writeFile("moving.svg",
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.2\" "
                         "baseProfile=\"tiny\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                         "<rect x=\"0\" y=\"0\" width=\"8\" height=\"24\" fill=\"#303030\">"
                         "<animateTransform attributeName=\"transform\" type=\"translate\" "
                         "from=\"0 0\" to=\"16 0\" dur=\"1s\" repeatCount=\"indefinite\"/>"
                         "</rect></svg>");
    }

    // Unites one-pixel rectangles for each pixel that reaches minAlpha; uniting with a null
    // rectangle yields the other one, so the first hit starts the bounds. The default of 128
    // ignores faint edge pixels from smoothing. An image with no such pixel gives a null
    // rectangle.
    static QRect opaqueBounds(const QImage& image, int minAlpha = 128)
    {
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) >= minAlpha)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    }

    // Allows each channel to be off by 2, because colours read back from half-transparent pixels
    // can carry rounding errors. Alpha is not compared.
    static bool near(QColor actual, QColor expected)
    {
        return qAbs(actual.red() - expected.red()) <= 2
               && qAbs(actual.green() - expected.green()) <= 2
               && qAbs(actual.blue() - expected.blue()) <= 2;
    }

    // Stays 0 for a fully transparent image, which is how a widget that paints nothing is
    // recognised.
    static int maxAlpha(const QImage& image)
    {
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = qMax(best, qAlpha(image.pixel(x, y)));
        return best;
    }

private slots:
    void initTestCase()
    {
        // When a check fails here, Qt Test does not run the test slots, so none of them works
        // without a directory to write to.
        QVERIFY(dir.isValid());
        WidgetThemes::select("light");
    }

    // Runs after each slot and each data row, also when a failed check left the slot early, so a
    // test that stopped in the dark theme does not disturb the next one.
    void cleanup()
    {
        WidgetThemes::select("light");
    }

    void buttonIconColourRule_data()
    {
        QTest::addColumn<QString>("iconColor");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        // An empty colour takes the theme's own icon ink, a name starting with "--" is looked up
        // in the theme, and a plain colour stays the same in both. The short forms double each
        // digit: #7AC is #77AACC.
        QTest::newRow("follows theme") << QString() << QColor("#303030") << QColor("#FFFFFF");
        QTest::newRow("theme token") << QString("--n-accent") << QColor("#7AC") << QColor("#159");
        QTest::newRow("fixed colour") << QString("#C30") << QColor("#C30") << QColor("#C30");
    }

    // The same button is kept while the theme changes, which shows that an existing icon is
    // recoloured and not just a newly made one. Going back to light proves that the change works
    // in both directions. The icon is fetched afresh for each check.
    void buttonIconColourRule()
    {
        QFETCH(QString, iconColor);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        std::unique_ptr<NPushButton> button(UIHelper::btn(":/icons/check.svg", "Ok", "tip",
                                                          QSize(24, 24), QString(), QString(),
                                                          iconColor));
        QCOMPARE(button->iconSize(), QSize(24, 24));
        QCOMPARE(WidgetThemes::ink(button->icon()), light);
        WidgetThemes::select("dark");
        QCOMPARE(WidgetThemes::ink(button->icon()), dark);
        WidgetThemes::select("light");
        QCOMPARE(WidgetThemes::ink(button->icon()), light);
    }

    void buttonsWithoutIconPathHaveNoIcon_data()
    {
        QTest::addColumn<QString>("iconColor");
        QTest::newRow("empty") << QString();
        QTest::newRow("token") << QString("--n-accent");
        QTest::newRow("colour") << QString("#C30");
    }

    void buttonsWithoutIconPathHaveNoIcon()
    {
        QFETCH(QString, iconColor);
        std::unique_ptr<NPushButton> button(
            UIHelper::btn(QString(), "Text", "tip", QSize(16, 16), "", "", iconColor));
        // A colour alone must not create an icon. The check is repeated after the theme change
        // because recolouring could otherwise put one on the button.
        QVERIFY(button->icon().isNull());
        WidgetThemes::select("dark");
        QVERIFY(button->icon().isNull());
    }

    // Empty arguments must leave the object name and style sheet unset. The buttons come without a
    // parent, so the unique_ptr is their only owner.
    void buttonFactoriesSetOnlyWhatIsGiven()
    {
        std::unique_ptr<NPushButton> plain(UIHelper::simpleBtn("Go", "Starts", "", ""));
        QCOMPARE(plain->text(), QString("Go"));
        QCOMPARE(plain->toolTip(), QString("Starts"));
        QCOMPARE(plain->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(plain->objectName().isEmpty());
        QVERIFY(plain->styleSheet().isEmpty());
        QVERIFY(!plain->parent());

        std::unique_ptr<NPushButton> styled(
            UIHelper::simpleBtn("Go", "", "positive", "padding: 2px;"));
        QCOMPARE(styled->objectName(), QString("positive"));
        QCOMPARE(styled->styleSheet(), QString("padding: 2px;"));

        std::unique_ptr<NPushButton> image(UIHelper::imageButton(
            ":/icons/folder.svg", "Open", QSize(20, 20), QSize(30, 28)));
        QVERIFY(image->text().isEmpty());
        QCOMPARE(image->size(), QSize(30, 28));
        // Equal minimum and maximum mean that the size is fixed and a layout cannot stretch the
        // button.
        QCOMPARE(image->minimumSize(), image->maximumSize());
        QCOMPARE(image->iconSize(), QSize(20, 20));
        QCOMPARE(WidgetThemes::ink(image->icon()), QColor("#303030"));
        WidgetThemes::select("dark");
        QCOMPARE(WidgetThemes::ink(image->icon()), QColor("#FFFFFF"));

        const QIcon given = UIHelper::IconFromSvg(":/icons/home.svg", "#C30", QSize(16, 16));
        std::unique_ptr<NPushButton> fromIcon(
            UIHelper::imageButton(given, "Home", QSize(16, 16), QSize(22, 22)));
        // Copies of a QIcon share one cache key, so equal keys show that the given icon is used as
        // it is and not drawn again.
        QCOMPARE(fromIcon->icon().cacheKey(), given.cacheKey());
        QCOMPARE(fromIcon->size(), QSize(22, 22));
    }

    // GenerateSvgButton has two forms here: the one with text gives a flat button, the one with
    // only an icon does not.
    void svgButtonsAndSmartButton()
    {
        std::unique_ptr<QPushButton> withText(UIHelper::GenerateSvgButton(
            "Open", ":/icons/folder.svg", QSize(16, 16), QSize(80, 24), "", "ignored"));
        QCOMPARE(withText->text(), QString("Open"));
        QVERIFY(withText->isFlat());
        QCOMPARE(withText->size(), QSize(80, 24));
        QVERIFY(!withText->icon().isNull());

        std::unique_ptr<QPushButton> iconOnly(UIHelper::GenerateSvgButton(
            ":/icons/delete.svg", QSize(24, 24), QSize(30, 30), "border: 0;"));
        QVERIFY(!iconOnly->isFlat());
        QVERIFY(iconOnly->text().isEmpty());
        QCOMPARE(iconOnly->styleSheet(), QString("border: 0;"));

        std::unique_ptr<NPushButton> smart(
            UIHelper::GenerateSmartSvgButton(":/icons/home.svg", QSize(), QSize(30, 30)));
        // This key is the reference for the smart button: with only one icon given, disabling it
        // and hovering over it must both keep showing that icon. The invalid QSize() passed as
        // icon size must still give a usable icon.
        const qint64 normal = smart->icon().cacheKey();
        QVERIFY(!smart->icon().isNull());
        smart->disable();
        QCOMPARE(smart->icon().cacheKey(), normal);
        smart->enable();
        // The enter event is sent directly, so the hover state is reached without showing the
        // button or moving the real pointer.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(smart.get(), &enter);
        QVERIFY(smart->isHovered());
        QCOMPARE(smart->icon().cacheKey(), normal);
    }

    void rootFillReplacement_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QColor>("expected");
        // The text starts with the space before xmlns, so each row can put its own attributes
        // straight after the tag name and decide what comes first.
        const QByteArray body = " xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                                "viewBox=\"0 0 24 24\"><rect width=\"24\" height=\"24\"/></svg>";
        QTest::newRow("leading fill replaced")
            << "<svg fill=\"#303030\"" + body << "#C30" << QColor("#C30");
        // Only a fill that directly follows the tag name is replaced; here width comes first, so
        // #303030 survives although #C30 is asked for. Cutting the body at " height" drops its own
        // width, as an attribute given twice would make the XML malformed.
        QTest::newRow("other attribute first keeps colours")
            << "<svg width=\"24\" fill=\"#303030\"" + body.mid(body.indexOf(" height")) << "#C30"
            << QColor("#303030");
        QTest::newRow("no fill colour keeps drawing")
            << "<svg fill=\"#303030\"" + body << "" << QColor("#303030");
    }

    void rootFillReplacement()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, fill);
        QFETCH(QColor, expected);
        const QString path = writeFile("fill.svg", svg);
        const QPixmap pixmap = UIHelper::PixmapFromSvg(path, fill, QSize(10, 12));
        // A requested size is met exactly, even when it is not square like the drawing; without
        // one, the drawing's own 24 x 24 is used.
        QCOMPARE(pixmap.size(), QSize(10, 12));
        QCOMPARE(WidgetThemes::ink(pixmap.toImage()), expected);
        QCOMPARE(UIHelper::PixmapFromSvg(path, fill).size(), QSize(24, 24));

        std::unique_ptr<QPushButton> button(UIHelper::FixedSizeSvg(path, QSize(16, 16), fill));
        QVERIFY(button->isFlat());
        QCOMPARE(button->size(), QSize(16, 16));
        QCOMPARE(button->iconSize(), QSize(16, 16));
        QCOMPARE(WidgetThemes::ink(button->icon(), QSize(16, 16)), expected);
    }

    // Failure is reported through null pixmaps and icons. FixedSizeSvg still returns a button,
    // just one without an icon, so its callers need no null check for a missing file.
    void unreadableDrawingsGiveNothing()
    {
        const QString missing = dir.filePath("missing.svg");
        QVERIFY(UIHelper::PixmapFromSvg(missing, "#C30").isNull());
        QVERIFY(UIHelper::IconFromSvg(missing, "#C30").isNull());
        std::unique_ptr<QPushButton> button(UIHelper::FixedSizeSvg(missing, QSize(8, 8), "#C30"));
        QVERIFY(button->icon().isNull());
        QCOMPARE(UIHelper::findValidResource({}), QString());
        // The first usable path in list order wins: the missing file is skipped, and the third
        // entry is not chosen although it is a bundled icon too.
        QCOMPARE(UIHelper::findValidResource({missing, ":/icons/home.svg", ":/icons/image.svg"}),
                 QString(":/icons/home.svg"));
        QCOMPARE(UIHelper::SvgToPixmap(":/icons/home.svg", QSize(12, 12)).size(), QSize(12, 12));
    }

    void linkButtonOpensItsUrl()
    {
        UrlCatcher catcher;
        // Sends https links to the catcher instead of the desktop's browser; QDesktopServices
        // calls the slot "open" by its name, so renaming that slot breaks this only at run time.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        std::unique_ptr<QPushButton> bare(UIHelper::GenerateLinkButton("https://example.org/a b"));
        QCOMPARE(bare->text(), QString("https://example.org/a b"));
        QCOMPARE(bare->toolTip(), QString("https://example.org/a b"));
        QVERIFY(bare->objectName().isEmpty());
        bare->click();
        QCOMPARE(catcher.opened.size(), 1);
        // The text and tooltip show the address as given, while the opened URL must be valid: the
        // space turns into %20.
        QCOMPARE(catcher.opened.first().toString(QUrl::FullyEncoded),
                 QString("https://example.org/a%20b"));

        std::unique_ptr<QPushButton> named(UIHelper::GenerateLinkButton(
            "https://example.org", "Site", "Visit", "linkButton"));
        QCOMPARE(named->text(), QString("Site"));
        QCOMPARE(named->toolTip(), QString("Visit"));
        QCOMPARE(named->objectName(), QString("linkButton"));
        // The registration holds for the whole process, so it is withdrawn while the catcher still
        // exists.
        QDesktopServices::unsetUrlHandler("https");
    }

    void labelStyleSheets_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("sheet");
        // A size of 0 leaves out font-size altogether. The other parts keep a fixed order of size,
        // colour, weight and family, and the colour is written in full, so #369 becomes #336699.
        // The comparison is exact, including spaces.
        QTest::newRow("plain, no size") << 0 << false << QString()
                                        << "QLabel { color: #336699; }";
        QTest::newRow("size") << 12 << false << QString()
                              << "QLabel { font-size: 12px; color: #336699; }";
        QTest::newRow("bold and family")
            << 0 << true << QString("Arial")
            << "QLabel { color: #336699; font-weight: bold; font-family: Arial; }";
    }

    void labelStyleSheets()
    {
        QFETCH(int, fontSize);
        QFETCH(bool, bold);
        QFETCH(QString, family);
        QFETCH(QString, sheet);
        std::unique_ptr<QLabel> label(
            UIHelper::GenerateLabel("Text", fontSize, QColor("#369"), bold, family));
        QCOMPARE(label->text(), QString("Text"));
        QCOMPARE(label->styleSheet(), sheet);
        // For bold rows the shorthand function must produce the very same style sheet as the
        // general one with bold set.
        if (bold) {
            std::unique_ptr<QLabel> same(
                UIHelper::GenerateBoldLabel("Text", fontSize, QColor("#369"), family));
            QCOMPARE(same->styleSheet(), sheet);
        }
    }

    void namedAndIconLabels()
    {
        QWidget parent;
        // This label gets a parent, which deletes it; holding it in a unique_ptr as well would
        // delete it twice. The icon label below has no parent and needs one.
        QLabel* caption = UIHelper::GenerateLabelWithName("Version", "graytext", &parent);
        QCOMPARE(caption->objectName(), QString("graytext"));
        QCOMPARE(caption->parent(), &parent);

        std::unique_ptr<QLabel> icon(
            UIHelper::GenerateIconWidget(MediaHelper::icon(":/icons/home.svg"), 18, 14));
        QCOMPARE(icon->size(), QSize(18, 14));
        QCOMPARE(icon->minimumSize(), icon->maximumSize());
        QVERIFY(!icon->pixmap().isNull());
        // The pixmap may be smaller than the label in one direction, so only the upper limits are
        // checked.
        QVERIFY(icon->pixmap().width() <= 18 && icon->pixmap().height() <= 14);
    }

    void backgroundsAndBorders()
    {
        QWidget widget;
        UIHelper::ChangeBackground(&widget, QColor("#123456"));
        QVERIFY(widget.autoFillBackground());
        // The colour has to be set in all three groups, or the background would change when the
        // window loses focus or the widget is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(widget.palette().color(group, QPalette::Window), QColor("#123456"));

        QFrame frame;
        UIHelper::ChangeBorders(&frame, 3, QColor("#654321"));
        // A plain box frame is drawn in the WindowText colour of the palette, which is why the
        // border colour is checked there.
        QCOMPARE(frame.frameStyle(), int(QFrame::Box | QFrame::Plain));
        QCOMPARE(frame.lineWidth(), 3);
        QCOMPARE(frame.palette().color(QPalette::Disabled, QPalette::WindowText),
                 QColor("#654321"));

        QGridLayout grid;
        // The arguments are the margin for all four sides, then the vertical and then the
        // horizontal spacing; the three different numbers would reveal a swap.
        UIHelper::SetGridMargins(&grid, 5, 6, 7);
        QCOMPARE(grid.contentsMargins(), QMargins(5, 5, 5, 5));
        QCOMPARE(grid.verticalSpacing(), 6);
        QCOMPARE(grid.horizontalSpacing(), 7);
    }

    void clearLayoutDeletesNestedContentOnce_data()
    {
        QTest::addColumn<bool>("deleteLayout");
        QTest::newRow("keep outer") << false;
        QTest::newRow("delete outer") << true;
    }

    // The outer layout holds a label, a nested row and a spacer, and the row holds a label, a
    // stretch and another label, so widgets, layouts and spacers are all met at both levels or in
    // between. Each QPointer turns null when its object is deleted, and the checks follow without
    // an event loop, so deletion has to be immediate and not deferred.
    void clearLayoutDeletesNestedContentOnce()
    {
        QFETCH(bool, deleteLayout);
        QWidget host;
        auto* outer = new QVBoxLayout(&host);
        QPointer<QLabel> top = new QLabel("top");
        outer->addWidget(top);
        auto* nested = new QHBoxLayout();
        QPointer<QLayout> nestedGuard = nested;
        QPointer<QLabel> left = new QLabel("left");
        QPointer<QLabel> right = new QLabel("right");
        nested->addWidget(left);
        nested->addStretch();
        nested->addWidget(right);
        outer->addLayout(nested);
        outer->addSpacing(4);
        QPointer<QLayout> outerGuard = outer;

        UIHelper::ClearLayout(outer, deleteLayout);
        QVERIFY(!top && !left && !right && !nestedGuard);
        // With deleteLayout false the outer layout survives, empty and still set on the host; with
        // true it goes too and the host has no layout.
        QCOMPARE(bool(outerGuard), !deleteLayout);
        if (outerGuard)
            QCOMPARE(outer->count(), 0);
        QCOMPARE(host.layout() == nullptr, deleteLayout);
        // A null layout must be accepted and do nothing.
        UIHelper::ClearLayout(nullptr, true);
    }

    void deleteWidgetTakesItsLayoutAlong()
    {
        auto* widget = new QWidget();
        auto* layout = new QVBoxLayout(widget);
        QPointer<QLabel> child = new QLabel("child");
        layout->addWidget(child);
        QPointer<QWidget> guard = widget;
        // Delete takes over the raw pointer; widget and layout must not be touched after this,
        // only the guards.
        UIHelper::Delete(widget);
        QVERIFY(!guard && !child);
        // The casts give nullptr a type, so both the widget and the layout item call are tried
        // with null.
        UIHelper::Delete(static_cast<QWidget*>(nullptr));
        UIHelper::Delete(static_cast<QLayoutItem*>(nullptr));
    }

    // The widget passed in may already sit in the layout being replaced. It must survive the
    // clearing, while its neighbour is deleted with the old layout.
    void insertToWidgetLeavesOnlyTheNewGrid()
    {
        QWidget host;
        auto* old = new QHBoxLayout(&host);
        QPointer<QLabel> before = new QLabel("before");
        auto* kept = new QLabel("kept");
        old->addWidget(before);
        old->addWidget(kept);

        UIHelper::InsertToWidget(&host, kept, 3, Qt::AlignRight);
        auto* grid = qobject_cast<QGridLayout*>(host.layout());
        QVERIFY(grid);
        QVERIFY(!before);
        QCOMPARE(grid->count(), 1);
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), kept);
        QCOMPARE(grid->itemAtPosition(0, 0)->alignment(), Qt::AlignRight);
        QCOMPARE(grid->contentsMargins(), QMargins(3, 3, 3, 3));
        // QGridLayout reports one spacing value only when both directions agree and -1 otherwise,
        // so 0 covers both.
        QCOMPARE(grid->spacing(), 0);

        // A second insertion replaces the grid's content rather than adding to it, and the label,
        // made without a parent, now belongs to the host.
        auto* replacement = new QLabel("new");
        UIHelper::InsertToWidget(&host, replacement, 0);
        QCOMPARE(host.layout()->count(), 1);
        QCOMPARE(replacement->parent(), &host);
    }

    void iconWidgetFitsDrawingWithAspectKept_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("painted");
        // The square grows to the shorter side and is centred on the longer one: in 100 x 50 it
        // becomes 50 x 50 with (100 - 50) / 2 = 25 on the left, and in 40 x 100 it becomes 40 x 40
        // with (100 - 40) / 2 = 30 above.
        QTest::newRow("wide") << QSize(100, 50) << QRect(25, 0, 50, 50);
        QTest::newRow("tall") << QSize(40, 100) << QRect(0, 30, 40, 40);
        QTest::newRow("exact") << QSize(24, 24) << QRect(0, 0, 24, 24);
    }

    void iconWidgetFitsDrawingWithAspectKept()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, painted);
        IconWidget live(squareSvg(), QString(), size);
        QCOMPARE(live.size(), size);
        // iconSize is the drawing's own size, not the size at which it is painted.
        QCOMPARE(live.iconSize(), QSize(24, 24));
        QCOMPARE(opaqueBounds(WidgetGrab::render(live)), painted);

        // The still image takes the same place.
        IconWidget still(squareSvg(), QString(), size);
        still.animate(false);
        QCOMPARE(opaqueBounds(WidgetGrab::render(still)), painted);
    }

    void iconWidgetRecoloursAndDims()
    {
        IconWidget icon(squareSvg(), "#C30", QSize(30, 30));
        QImage image = WidgetGrab::render(icon);
        QCOMPARE(WidgetThemes::ink(image), QColor("#C30"));
        QCOMPARE(maxAlpha(image), 255);

        icon.setEnabled(false);
        image = WidgetGrab::render(icon);
        // A disabled icon is painted at half opacity, 255 / 2 rounded to about 128, and keeps its
        // hue instead of turning grey.
        QVERIFY(qAbs(maxAlpha(image) - 128) <= 1);
        QVERIFY(near(WidgetThemes::ink(image), QColor("#C30")));
    }

    void iconWidgetPaintsRasterFilesAndNothingForMissingOnes()
    {
        QImage raster(40, 20, QImage::Format_ARGB32);
        raster.fill(QColor("#00AA00"));
        const QString png = dir.filePath("wide.png");
        QVERIFY(raster.save(png));
        IconWidget picture(png, QString(), QSize(40, 40));
        QCOMPARE(picture.iconSize(), QSize(40, 20));
        QVERIFY(!picture.isAnimated());
        const QImage painted = WidgetGrab::render(picture);
        // The 40 x 20 picture already fills the width of the 40 x 40 widget, so it is not scaled,
        // and (40 - 20) / 2 = 10 rows stay free above it.
        QCOMPARE(opaqueBounds(painted), QRect(0, 10, 40, 20));
        QCOMPARE(WidgetThemes::ink(painted), QColor("#00AA00"));

        // Has to come before the widget is made, since loading prints the warning. Qt Test also
        // fails the test if the announced message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot open file .*none.svg"));
        IconWidget missing(dir.filePath("none.svg"), QString(), QSize(20, 20));
        // A failed load gives 0 x 0, which differs from a default QSize() of -1 x -1, and the
        // widget then paints nothing.
        QCOMPARE(missing.iconSize(), QSize(0, 0));
        QCOMPARE(maxAlpha(WidgetGrab::render(missing)), 0);

        // Loading a new icon replaces the old one.
        picture.setIcon(squareSvg());
        QCOMPARE(picture.iconSize(), QSize(24, 24));
        QCOMPARE(opaqueBounds(WidgetGrab::render(picture)), QRect(0, 0, 40, 40));
    }

    // Two widgets with the same drawing run side by side. One moves while enabled, the other has
    // the rule inverted and moves while disabled, so each phase has one that must repaint and one
    // that must not.
    void animatedIconMovesOnlyWhileEffectivelyEnabled()
    {
        // Each widget counts its paints; the normal one shows that frames arrive.
        struct PaintCounter : QObject
        {
            int paints = 0;
            // Returning false lets the event go on to the widget; the filter only counts. No
            // Q_OBJECT is needed, as only a virtual function is overridden.
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        };
        IconWidget normal(animatedSvg(), QString(), QSize(24, 24));
        IconWidget inverted(animatedSvg(), QString(), QSize(24, 24));
        QVERIFY(normal.isAnimated());
        inverted.setInvertedEnabledBehavior(true);
        PaintCounter normalPaints;
        PaintCounter invertedPaints;
        normal.installEventFilter(&normalPaints);
        inverted.installEventFilter(&invertedPaints);
        normal.show();
        inverted.show();
        QVERIFY(QTest::qWaitForWindowExposed(&normal));
        QVERIFY(QTest::qWaitForWindowExposed(&inverted));
        // Taken after the windows are exposed, because showing them causes paints that have
        // nothing to do with the animation.
        const int invertedStart = invertedPaints.paints;
        // Waiting for the moving widget also gives the still one time to repaint wrongly. One
        // extra paint is tolerated below, since the window system may ask for it.
        QTRY_VERIFY(normalPaints.paints >= 6);
        QVERIFY(invertedPaints.paints - invertedStart <= 1);

        // Disabled, the roles swap.
        normal.setEnabled(false);
        inverted.setEnabled(false);
        // Changing the enabled state causes a repaint of its own; handling it now keeps it out of
        // the new starting counts.
        QApplication::processEvents();
        const int normalStart = normalPaints.paints;
        const int invertedFrom = invertedPaints.paints;
        QTRY_VERIFY(invertedPaints.paints - invertedFrom >= 5);
        QVERIFY(normalPaints.paints - normalStart <= 1);

        // Without the animate flag nothing moves.
        inverted.animate(false);
        // The widget is still disabled and inverted, so it would move if the flag were ignored;
        // equal renders show that the picture no longer depends on time.
        const QImage first = WidgetGrab::render(inverted);
        const QImage second = WidgetGrab::render(inverted);
        QCOMPARE(first, second);
    }

    void plainIconLabels()
    {
        QImage raster(60, 20, QImage::Format_ARGB32);
        raster.fill(QColor("#0000FF"));
        const QString png = dir.filePath("strip.png");
        QVERIFY(raster.save(png));
        std::unique_ptr<QLabel> asDrawn(IconWidget::PlainIconWidget(png, QSize(30, 30), "none"));
        QCOMPARE(asDrawn->size(), QSize(30, 30));
        // The 60 x 20 strip is halved to fit the width of 30, giving 30 x 10, while the label
        // itself keeps the full 30 x 30.
        QCOMPARE(asDrawn->pixmap().size(), QSize(30, 10));

        std::unique_ptr<QLabel> themed(
            IconWidget::PlainIconWidget(":/icons/home.svg", QSize(20, 20)));
        QCOMPARE(WidgetThemes::ink(themed->pixmap().toImage()), QColor("#303030"));
        // Unlike the buttons, these labels hold a finished pixmap, so a new theme only affects
        // labels made after the switch.
        WidgetThemes::select("dark");
        std::unique_ptr<QLabel> themedDark(
            IconWidget::PlainIconWidget(":/icons/home.svg", QSize(20, 20)));
        QCOMPARE(WidgetThemes::ink(themedDark->pixmap().toImage()), QColor("#FFFFFF"));
        // Chosen when made: the first label keeps its look.
        QCOMPARE(WidgetThemes::ink(themed->pixmap().toImage()), QColor("#303030"));

        std::unique_ptr<QLabel> red(
            IconWidget::PlainIconWidget(":/icons/home.svg", QSize(20, 20), "#C30"));
        QCOMPARE(WidgetThemes::ink(red->pixmap().toImage()), QColor("#C30"));
    }

    // Shows one row of differently coloured buttons and an icon per theme and grabs it. Only the
    // presence of a picture is checked; nothing is compared with a stored image.
    void grabButtonsForReview()
    {
        for (const QString theme : {"light", "dark"}) {
            WidgetThemes::select(theme);
            QWidget row;
            auto* layout = new QHBoxLayout(&row);
            // The buttons are made without a parent; adding them to the row's layout hands them to
            // the row, which deletes them at the end of each pass.
            layout->addWidget(UIHelper::btn(":/icons/folder.svg", "Open", "", QSize(20, 20)));
            layout->addWidget(UIHelper::btn(":/icons/check.svg", "Accent", "", QSize(20, 20), "",
                                            "", "--n-accent"));
            layout->addWidget(UIHelper::btn(":/icons/delete.svg", "Red", "", QSize(20, 20), "",
                                            "", "#C30"));
            layout->addWidget(UIHelper::imageButton(":/icons/home.svg", "Home", QSize(20, 20),
                                                    QSize(30, 30)));
            layout->addWidget(new IconWidget(":/icons/image.svg", "", QSize(40, 30)));
            row.show();
            QVERIFY(QTest::qWaitForWindowExposed(&row));
            QVERIFY(!WidgetGrab::grab(row, "uihelper-buttons-" + theme).isNull());
        }
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file;
// it supplies the meta-object through which Qt Test finds the slots by name.
TARVEX_TEST_MAIN(TestUIHelper)
#include "tst_uihelper.moc"
