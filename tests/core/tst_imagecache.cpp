/*
 * Checks how the image cache stores a picture under a name, makes scaled copies of it on request
 * and drops them when the name is set again. Sizes and pixels show what a lookup returned. Whether
 * a copy was reused or made anew is read from QPixmap::cacheKey(), which stays equal only while
 * pixmaps share the same contents. Each test builds its own cache, so nothing carries over between
 * them.
 */
#include "support/TestMain.h"

#include "core/images/NamedImageCache.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

namespace {

// One solid colour fills the picture, so a pixel from anywhere in it can be compared.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0x11, 0x55, 0x99));
    return image;
}

// Opens the protected lookup of the cache.
class InspectableCache : public NamedImageCache
{
public:
    using NamedImageCache::get;
};

} // namespace

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once for
// each row it added.
class TestImageCache : public QObject
{
    Q_OBJECT
private slots:
    void entryKeepsImagePixmapAndSize();
    void unscaledRequestsReturnTheOriginal_data();
    void unscaledRequestsReturnTheOriginal();
    void scaledCopyIsMadeOnceAndReused();
    void keptAspectDoesNotGrowTheCache();
    void nullPictureLeavesTheNameEmpty();
    void settingAgainDropsScaledCopies();
    void copiesAreIndependent();
    void lookupMatchesWidthAndHeight();
};

void TestImageCache::entryKeepsImagePixmapAndSize()
{
    QImage image = picture(40, 20);
    const QImageQPixmap fromImage(image);
    QCOMPARE(fromImage.size, QSize(40, 20));
    QCOMPARE(fromImage.pixmap.size(), QSize(40, 20));
    QCOMPARE(fromImage.image.pixelColor(3, 3), QColor(0x11, 0x55, 0x99));

    QPixmap pixmap = QPixmap::fromImage(picture(8, 6));
    const QImageQPixmap fromPixmap(pixmap);
    QCOMPARE(fromPixmap.size, QSize(8, 6));
    QCOMPARE(fromPixmap.image.size(), QSize(8, 6));

    const QImageQPixmap empty;
    QVERIFY(empty.image.isNull());
    QVERIFY(empty.pixmap.isNull());
    // A default QSize is -1 by -1. The tests below use that size to recognise an entry that was
    // not found.
    QCOMPARE(empty.size, QSize(-1, -1));
}

void TestImageCache::unscaledRequestsReturnTheOriginal_data()
{
    QTest::addColumn<QSize>("request");
    QTest::newRow("own size") << QSize(40, 20);
    // A width of 0 is enough to get the original, whatever the height: 30 is not the picture's own
    // height of 20.
    QTest::newRow("width 0") << QSize(0, 30);
    QTest::newRow("invalid") << QSize();
}

void TestImageCache::unscaledRequestsReturnTheOriginal()
{
    QFETCH(QSize, request);
    NamedImageCache cache;
    QPixmap original = QPixmap::fromImage(picture(40, 20));
    cache.setOriginalPixmap("logo", original);
    const QImageQPixmap entry = cache.getImageAndPixmap("logo", request);
    QCOMPARE(entry.size, QSize(40, 20));
    // An equal key means the very pixmap that was set comes back, not a copy that merely has the
    // same size.
    QCOMPARE(entry.pixmap.cacheKey(), original.cacheKey());
}

void TestImageCache::scaledCopyIsMadeOnceAndReused()
{
    NamedImageCache cache;
    QImage original = picture(40, 20);
    cache.setOriginalImage("logo", original);
    const QPixmap first = cache.getPixmap("logo", QSize(20, 10));
    QCOMPARE(first.size(), QSize(20, 10));
    QCOMPARE(cache.getImage("logo", QSize(20, 10)).size(), QSize(20, 10));
    // The second request must find the copy made by the first; a picture scaled again would carry
    // a new key.
    QCOMPARE(cache.getPixmap("logo", QSize(20, 10)).cacheKey(), first.cacheKey());
    QVERIFY(cache.getPixmap("logo", QSize(10, 5)).cacheKey() != first.cacheKey());
}

void TestImageCache::keptAspectDoesNotGrowTheCache()
{
    NamedImageCache cache;
    QImage original = picture(200, 100);
    cache.setOriginalImage("wide", original);
    const QImageQPixmap first = cache.getImageAndPixmap("wide", QSize(50, 50));
    // The aspect ratio is kept: 200 by 100 fitted into 50 by 50 is scaled by a quarter, giving 50
    // by 25.
    QCOMPARE(first.size, QSize(50, 25));
    // The copy's size, 50 by 25, differs from the 50 by 50 asked for. A lookup by the requested
    // size alone would miss it and add another copy on each turn; the unchanged key shows that
    // this does not happen.
    for (int i = 0; i < 3; ++i) {
        const QImageQPixmap again = cache.getImageAndPixmap("wide", QSize(50, 50));
        QCOMPARE(again.pixmap.cacheKey(), first.pixmap.cacheKey());
    }
    // A request of the copy's own size finds the same copy.
    QCOMPARE(cache.getPixmap("wide", QSize(50, 25)).cacheKey(), first.pixmap.cacheKey());
}

void TestImageCache::nullPictureLeavesTheNameEmpty()
{
    NamedImageCache cache;
    QImage good = picture(10, 10);
    cache.setOriginalImage("icon", good);
    QImage null;
    // Setting a null picture replaces the good one rather than being ignored.
    cache.setOriginalImage("icon", null);
    // The sizes stand for the original, the former picture's own size and a scaled copy; all three
    // must come back empty.
    for (const QSize& size : {QSize(), QSize(10, 10), QSize(5, 5)}) {
        const QImageQPixmap entry = cache.getImageAndPixmap("icon", size);
        QVERIFY(entry.image.isNull());
        QCOMPARE(entry.size, QSize(-1, -1));
    }
    QVERIFY(cache.getPixmap("unknown", QSize(5, 5)).isNull());
    // A size without height has no picture to give.
    cache.setOriginalImage("icon", good);
    // Unlike a width of 0, a height of 0 does not fall back to the original.
    QVERIFY(cache.getPixmap("icon", QSize(10, 0)).isNull());
}

void TestImageCache::settingAgainDropsScaledCopies()
{
    NamedImageCache cache;
    QImage blue = picture(40, 20);
    cache.setOriginalImage("logo", blue);
    const qint64 before = cache.getPixmap("logo", QSize(20, 10)).cacheKey();
    QImage red(40, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    cache.setOriginalImage("logo", red);
    const QImageQPixmap after = cache.getImageAndPixmap("logo", QSize(20, 10));
    QVERIFY(after.pixmap.cacheKey() != before);
    // A new key alone could also come from scaling the old picture again. The red pixel shows the
    // copy was made from the new one.
    QCOMPARE(after.image.pixelColor(10, 5), QColor(Qt::red));
}

void TestImageCache::copiesAreIndependent()
{
    NamedImageCache cache;
    QImage blue = picture(40, 20);
    cache.setOriginalImage("logo", blue);
    // The copy starts with the same picture, but setting the name in it must not reach the cache
    // it was copied from.
    NamedImageCache copy = cache;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    copy.setOriginalImage("logo", red);
    QCOMPARE(cache.getImageAndPixmap("logo", QSize()).size, QSize(40, 20));
    QCOMPARE(copy.getImageAndPixmap("logo", QSize()).size, QSize(16, 16));
}

void TestImageCache::lookupMatchesWidthAndHeight()
{
    QImage a = picture(10, 20);
    QImage b = picture(20, 10);
    QList<QImageQPixmap> list{QImageQPixmap(a), QImageQPixmap(b)};
    QCOMPARE(InspectableCache::get(list, QSize(20, 10)).size, QSize(20, 10));
    QCOMPARE(InspectableCache::get(list, QSize(10, 20)).size, QSize(10, 20));
    // 20 by 20 shares its height with the first entry and its width with the second. Both must
    // match in one entry, so nothing is found.
    QCOMPARE(InspectableCache::get(list, QSize(20, 20)).size, QSize(-1, -1));
}

TARVEX_TEST_MAIN(TestImageCache)
#include "tst_imagecache.moc"
