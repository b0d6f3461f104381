/*
 * Checks how MediaHelper loads, recolours and caches icons. Small drawings written to a temporary
 * directory pin down the exact text that recolouring produces, while the compiled-in icons are
 * checked for the form that recolouring counts on. Rendered results are judged by searching for
 * pixels of a colour, and cached ones by equal cache keys.
 */
#include "support/TestMain.h"

#include "widgets/media/MediaHelper.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>

class TestMedia : public QObject
{
    Q_OBJECT

private:
    // Holds the drawings written by writeSvg() and is removed together with the test object.
    QTemporaryDir dir;

    // Opening for writing truncates, so the data rows can reuse one file name. The file is closed
    // when the function returns, which flushes the text before a reader opens the path. If opening
    // fails, the result is an empty path.
    QString writeSvg(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(text.toUtf8());
        return path;
    }

    // Looks for one fully opaque pixel of exactly this colour. Blended edge pixels have a lower
    // alpha and are passed over. An image without pixels gives false.
    static bool hasPixelOf(const QImage& image, QColor color)
    {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && pixel.rgb() == color.rgb())
                    return true;
            }
        }
        return false;
    }

private slots:
    void qrcAndColonPathsShareOneCachedIcon()
    {
        const QIcon plain = MediaHelper::icon(":/icons/close.svg");
        QCOMPARE(MediaHelper::icon("qrc:/icons/close.svg").cacheKey(), plain.cacheKey());
        // An empty map asks for no replacement, so the result is the plain icon from the cache and
        // not a second copy.
        QCOMPARE(MediaHelper::iconColored(":/icons/close.svg", QMap<QString, QString>{})
                     .cacheKey(),
                 plain.cacheKey());
    }

    void recolouredIconIsRasterOfDrawingSize()
    {
        const QIcon white = MediaHelper::iconColored("qrc:/icons/close.svg", "#FFF");
        // Recolouring yields a pixmap of one fixed size, the 24 x 24 of the drawing.
        QCOMPARE(white.availableSizes(), QList<QSize>{QSize(24, 24)});
        QCOMPARE(MediaHelper::iconColored(":/icons/close.svg", "#FFF").cacheKey(),
                 white.cacheKey());
        const QImage image = white.pixmap(24, 24).toImage();
        QVERIFY(hasPixelOf(image, Qt::white));
        QVERIFY(!hasPixelOf(image, QColor("#303030")));
    }

    void rootFillIsReplacedOrAdded_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root fill replaced")
            << "<svg fill=\"#303030\" width=\"4\"><path d=\"M0 0\"/></svg>"
            << "<svg fill=\"#F00\" width=\"4\"><path d=\"M0 0\"/></svg>";
        QTest::newRow("root fill added")
            << "<svg width=\"4\"><path d=\"M0 0\"/></svg>"
            << "<svg width=\"4\" fill=\"#F00\"><path d=\"M0 0\"/></svg>";
        // The fill on the path must not be taken for the root's own: the root still gains one, and
        // the path's fill is replaced as well.
        QTest::newRow("later fill does not count")
            << "<svg width=\"4\"><path fill=\"#303030\"/></svg>"
            << "<svg width=\"4\" fill=\"#F00\"><path fill=\"#F00\"/></svg>";
        // The surrounding spaces and the trailing newline are gone from the expected text, so the
        // result is trimmed.
        QTest::newRow("same colour") << "  <svg fill=\"#F00\"><g stroke=\"#F00\"/></svg>\n"
                                     << "<svg fill=\"#F00\"><g stroke=\"#F00\"/></svg>";
        // Replacement works on text, not on colour values: the first seven characters of #303030ff
        // are exchanged and ff stays, while rgb(48,48,48), the same colour in another spelling, is
        // left alone.
        QTest::newRow("other spelling kept")
            << "<svg><path stroke=\"#303030\" fill=\"#303030ff\" color=\"rgb(48,48,48)\"/></svg>"
            << "<svg fill=\"#F00\"><path stroke=\"#F00\" fill=\"#F00ff\" "
               "color=\"rgb(48,48,48)\"/></svg>";
    }

    void rootFillIsReplacedOrAdded()
    {
        QFETCH(QString, svg);
        QFETCH(QString, expected);
        const QString path = writeSvg("root.svg", svg);
        QCOMPARE(MediaHelper::recolorSVG(path, "#F00"), expected);
        // The map form with a single pair has to give the same text as the overload that takes one
        // colour.
        QCOMPARE(MediaHelper::recolorSVG(path, QMap<QString, QString>{{"", "#F00"}}), expected);
    }

    void rootFillTakesColourOfFirstPairInKeyOrder()
    {
        const QString path =
            writeSvg("two.svg", "<svg><path fill=\"#AAAAAA\"/><path fill=\"#303030\"/></svg>");
        // QMap iterates in key order, and '3' sorts before 'A', so the #303030 pair comes first
        // although it is written second. The root therefore gets #222, while the paths take the
        // colour of their own pair.
        const QString text =
            MediaHelper::recolorSVG(path, QMap<QString, QString>{{"#AAAAAA", "#111"},
                                                                 {"#303030", "#222"}});
        QCOMPARE(text, QString("<svg fill=\"#222\"><path fill=\"#111\"/><path fill=\"#222\"/>"
                               "</svg>"));
    }

    void upperCaseSuffixIsLoadedUnchanged()
    {
        const QString svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                            "<rect width=\"8\" height=\"8\" fill=\"#303030\"/></svg>";
        // With the suffix in capitals the colour is not applied: the square stays #303030 and no
        // red appears. The icon is still cached, as the equal keys show.
        const QString path = writeSvg("CAPS.SVG", svg);
        const QIcon icon = MediaHelper::iconColored(path, "#FF0000");
        const QImage image = icon.pixmap(8, 8).toImage();
        QVERIFY(hasPixelOf(image, QColor("#303030")));
        QVERIFY(!hasPixelOf(image, Qt::red));
        QCOMPARE(MediaHelper::iconColored(path, "#FF0000").cacheKey(), icon.cacheKey());
    }

    void unreadableFileGivesEmptyResults()
    {
        const QString path = dir.filePath("missing.svg");
        QCOMPARE(MediaHelper::recolorSVG(path, "#FFF"), QString());
        QVERIFY(MediaHelper::svgColored(path, "#FFF").isNull());
        const QIcon icon = MediaHelper::iconColored(path, "#FFF");
        QVERIFY(icon.pixmap(16, 16).isNull());
        QCOMPARE(MediaHelper::iconColored(path, "#FFF").cacheKey(), icon.cacheKey());
    }

    void iconWithTextIsCachedByColourPathAndText()
    {
        const QIcon a = MediaHelper::iconColoredWithText(":/icons/maximize.svg", "#C30", "7");
        QVERIFY(!a.isNull());
        QCOMPARE(MediaHelper::iconColoredWithText(":/icons/maximize.svg", "#C30", "7").cacheKey(),
                 a.cacheKey());
        // Path and colour are the same as above, so the text alone makes this a separate cache
        // entry.
        QVERIFY(MediaHelper::iconColoredWithText(":/icons/maximize.svg", "#C30", "8").cacheKey()
                != a.cacheKey());
    }

    void compiledInIconsAreMonochromeDrawings()
    {
        int count = 0;
        for (const QString& root : {QString(":/icons"), QString(":/resources/icons")}) {
            QDirIterator it(root, {"*.svg"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                ++count;
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(file.readAll());
                // Files ending in -dark.svg must be drawn in white, all others in #303030. One ink
                // per file lets a single replacement recolour the drawing.
                const QString ink = path.endsWith("-dark.svg") ? "#FFFFFF" : "#303030";
                // Matches three to eight hex digits, so a short form such as #FFF is caught too
                // and fails the comparison, which is also case sensitive.
                const QRegularExpression colour("#[0-9A-Fa-f]{3,8}\\b");
                for (auto match = colour.globalMatch(text); match.hasNext();)
                    QCOMPARE(match.next().captured(), ink);
                // The fill has to be the first attribute of the root element, since the text is
                // searched literally.
                QVERIFY2(text.contains("<svg fill=\"" + ink + "\""), qPrintable(path));
                QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(path));
                if (!path.endsWith("-dark.svg")) {
                    const QImage white = MediaHelper::svgColored(path, "#FFFFFF");
                    QVERIFY2(hasPixelOf(white, Qt::white), qPrintable(path));
                }
            }
        }
        // Without a lower bound a wrong resource root would leave the loops with nothing to check,
        // and the case would pass.
        QVERIFY(count >= 20);
    }

    void extensionLists()
    {
        // Order matters in these two comparisons; for the audio list only the length is checked.
        QCOMPARE(MediaHelper::VideoFileExtensions,
                 (QList<QString>{"avi", "mpg", "mpeg", "mp4", "mov", "mkv", "webm"}));
        QCOMPARE(MediaHelper::ImageFileExtensions,
                 (QList<QString>{"jpg", "png", "jpeg", "bmp"}));
        QCOMPARE(MediaHelper::AudioFileExtensions.size(), 8);
    }
};

TARVEX_TEST_MAIN(TestMedia)
#include "tst_media.moc"
