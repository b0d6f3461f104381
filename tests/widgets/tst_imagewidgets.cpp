/*
 * Tests the path of an image from a holder to the screen, and the measuring and display of a frame
 * rate. A holder stores an image and signals changes; a viewer listens to it only in certain
 * states and reports what it painted through redrawn. Painting is checked by grabbing a widget and
 * sampling pixels just inside and outside the expected rectangle. The frame rate tests replace the
 * clock, so their intervals are exact and need no waiting.
 */
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "support/WidgetGrab.h"

#include "widgets/images/FPSWidget.h"
#include "widgets/images/FrameRateCounter.h"
#include "widgets/images/ImageFit.h"
#include "widgets/images/ImageHolder.h"
#include "widgets/images/ImageHolderViewer.h"
#include "widgets/images/ImageWidget.h"

#include <QPixmap>
#include <QSignalSpy>

#include <memory>

namespace {

QImage filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A QImage built from a size and format has uninitialised pixels, so the fill is needed for a
    // defined result.
    image.fill(color);
    return image;
}

class InspectableHolder : public ImageHolder
{
public:
    // receivers() is protected in QObject, hence the subclass. It counts connections to the
    // signal, so a duplicate connection shows up as 2.
    int listeners() const { return receivers(SIGNAL(imageChanged())); }
    int setImageCalls = 0;
    // Counts calls that the base class makes through the virtual function too, then forwards so
    // the image is really stored.
    void setImage(QImage image) override
    {
        ++setImageCalls;
        ImageHolder::setImage(image);
    }
};

// A counter on a clock the test moves.
class SteppedCounter : public FrameRateCounter
{
public:
    qint64 time = 1'000'000;
    // The clock must move before nextFrame(), which reads it through now(). A step of 0 or a
    // negative one is allowed.
    void frameAfter(qint64 ms)
    {
        time += ms;
        nextFrame();
    }

protected:
    qint64 now() const override { return time; }
};

} // namespace

class TestImageWidgets : public QObject
{
    Q_OBJECT
private slots:
    void holderStartsWithPlaceholder();
    void holderAnnouncesSizeOnlyWhenItChanges();
    void holderKeepsItsOwnCopy();
    void helpersGoThroughSetImage();

    void fitAlignsScaledImage_data();
    void fitAlignsScaledImage();
    void viewerFollowsHolderOnlyWhileShownAndViewing();
    void viewerPaintsAlignedImage();
    void viewerWithoutHolderOrImage();
    void viewerOutlivesItsHolder();
    void imageWidgetCentresImage();

    void frameRateAveragesIntervals();
    void smallerAccumulatorTakesEffectAtOnce();
    void sameMillisecondDoesNotDivideByZero();
    void restartKeepsFrameTimes();
    void fpsWidgetShowsRateWhileVisible();
};

void TestImageWidgets::holderStartsWithPlaceholder()
{
    ImageHolder holder;
    QCOMPARE(holder.getImage().size(), QSize(3, 2));
    QCOMPARE(holder.getImage().format(), QImage::Format_RGBA8888);
    QCOMPARE(holder.getImage().pixelColor(1, 1), QColor(Qt::gray));
    QCOMPARE(holder.getWidth(), 3);
    QCOMPARE(holder.getHeight(), 2);
    QCOMPARE(holder.property("width").toInt(), 3);
}

void TestImageWidgets::holderAnnouncesSizeOnlyWhenItChanges()
{
    ImageHolder holder;
    QSignalSpy width(&holder, &ImageHolder::widthChanged);
    QSignalSpy height(&holder, &ImageHolder::heightChanged);
    QSignalSpy image(&holder, &ImageHolder::imageChanged);
    // The same size as the 3 by 2 placeholder, so only imageChanged may fire. The 3 by 7 image
    // after it changes the height alone.
    holder.setImage(filled(3, 2, Qt::red));
    QCOMPARE(width.count(), 0);
    QCOMPARE(height.count(), 0);
    QCOMPARE(image.count(), 1);
    holder.setImage(filled(3, 7, Qt::red));
    QCOMPARE(width.count(), 0);
    QCOMPARE(height.count(), 1);
    QCOMPARE(height.last().at(0).toInt(), 7);
    QCOMPARE(image.count(), 2);
    // Direct size setters leave the image alone.
    holder.setWidth(50);
    // Repeating the value emits nothing, so two calls give one signal. The holder's width is now
    // 50 while its image is still 3 wide.
    holder.setWidth(50);
    QCOMPARE(width.count(), 1);
    QCOMPARE(image.count(), 2);
    QCOMPARE(holder.getImage().width(), 3);
}

void TestImageWidgets::holderKeepsItsOwnCopy()
{
    uchar buffer[4 * 4 * 4];
    std::fill(std::begin(buffer), std::end(buffer), 0xFF);
    // This image only refers to the buffer, and ordinary QImage copies share that data. The holder
    // needs a deep copy, or overwriting the buffer would turn its white pixels black.
    QImage external(buffer, 4, 4, QImage::Format_RGB32);
    ImageHolder holder;
    holder.setImage(external);
    std::fill(std::begin(buffer), std::end(buffer), 0x00);
    QCOMPARE(holder.getImage().pixelColor(2, 2), QColor(Qt::white));
}

void TestImageWidgets::helpersGoThroughSetImage()
{
    InspectableHolder holder;
    holder.setEmptyImage(Qt::blue);
    QCOMPARE(holder.setImageCalls, 1);
    QCOMPARE(holder.getImage().size(), QSize(10, 10));
    QCOMPARE(holder.getImage().format(), QImage::Format_RGBA8888);
    QCOMPARE(holder.getImage().pixelColor(5, 5), QColor(Qt::blue));
    holder.setPixmap(QPixmap::fromImage(filled(6, 4, Qt::green)));
    QCOMPARE(holder.setImageCalls, 2);
    QCOMPARE(holder.getWidth(), 6);
}

void TestImageWidgets::fitAlignsScaledImage_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QRect>("rect");
    // 200 by 100 is halved to 100 by 50 to fit. That leaves 50 rows free: bottom alignment puts
    // them all above the image, centring puts 25 there.
    QTest::newRow("wide, left bottom") << QSize(200, 100) << QSize(100, 100)
                                       << int(Qt::AlignLeft | Qt::AlignBottom)
                                       << QRect(0, 50, 100, 50);
    QTest::newRow("wide, centre") << QSize(200, 100) << QSize(100, 100)
                                  << int(Qt::AlignCenter) << QRect(0, 25, 100, 50);
    QTest::newRow("tall, right top") << QSize(50, 100) << QSize(100, 100)
                                     << int(Qt::AlignRight | Qt::AlignTop)
                                     << QRect(50, 0, 50, 100);
    QTest::newRow("tall, centre") << QSize(50, 100) << QSize(100, 100) << int(Qt::AlignCenter)
                                  << QRect(25, 0, 50, 100);
    // Either size being empty gives a null rectangle.
    QTest::newRow("empty widget") << QSize(50, 100) << QSize(0, 100) << int(Qt::AlignCenter)
                                  << QRect();
    QTest::newRow("empty image") << QSize(0, 0) << QSize(100, 100) << int(Qt::AlignCenter)
                                 << QRect();
}

void TestImageWidgets::fitAlignsScaledImage()
{
    QFETCH(QSize, image);
    QFETCH(QSize, widget);
    QFETCH(int, alignment);
    QFETCH(QRect, rect);
    QCOMPARE(fitImageRect(image, widget, Qt::Alignment(alignment)), rect);
}

void TestImageWidgets::viewerFollowsHolderOnlyWhileShownAndViewing()
{
    InspectableHolder holder;
    ImageHolderViewer viewer;
    QSignalSpy holderChanged(&viewer, &ImageHolderViewer::imageHolderChanged);
    viewer.setImageHolder(&holder);
    QCOMPARE(holderChanged.count(), 1);
    // Setting a holder on a hidden viewer announces the change but makes no connection; show()
    // does that.
    QCOMPARE(holder.listeners(), 0);

    viewer.resize(40, 30);
    viewer.show();
    QCOMPARE(holder.listeners(), 1);
    QSignalSpy redrawn(&viewer, &ImageHolderViewer::redrawn);
    holder.setImage(filled(8, 6, Qt::red));
    // The repaint arrives through the event loop, so the spy has to wait for it.
    QVERIFY(redrawn.wait(TestWaitGuardMs));

    viewer.hide();
    QCOMPARE(holder.listeners(), 0);

    viewer.setIsViewing(false);
    viewer.show();
    QCOMPARE(holder.listeners(), 0);
    viewer.setIsViewing(true);
    // Switching viewing back on does not connect by itself, even while shown;
    // reconnectToImageHolder() must follow.
    QCOMPARE(holder.listeners(), 0);
    viewer.reconnectToImageHolder();
    QCOMPARE(holder.listeners(), 1);
    viewer.reconnectToImageHolder(false);
    QCOMPARE(holder.listeners(), 0);
    viewer.reconnectToImageHolder(true);
    // A second call must not add a second connection, which would handle each new image twice.
    viewer.reconnectToImageHolder(true);
    QCOMPARE(holder.listeners(), 1);
}

void TestImageWidgets::viewerPaintsAlignedImage()
{
    ImageHolder holder;
    holder.setImage(filled(200, 100, Qt::red));
    ImageHolderViewer viewer;
    viewer.setImageHolder(&holder);
    viewer.setImageAlignment(Qt::AlignLeft | Qt::AlignBottom);
    viewer.resize(100, 100);
    QSignalSpy redrawn(&viewer, &ImageHolderViewer::redrawn);
    // grab() paints at once, without showing the widget or running the event loop, so exactly one
    // redrawn is expected.
    const QImage image = viewer.grab().toImage();
    image.save(WidgetGrab::path("imageholderviewer-left-bottom"));
    QCOMPARE(redrawn.count(), 1);
    const QList<QVariant> args = redrawn.first();
    // Arguments 1 to 4 are x, y, width and height. The image covers the lower half, so (50, 75) is
    // red and (50, 25) is not.
    QCOMPARE(QRect(args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt(),
                   args.at(4).toInt()),
             QRect(0, 50, 100, 50));
    QCOMPARE(image.pixelColor(50, 75), QColor(Qt::red));
    QVERIFY(image.pixelColor(50, 25) != QColor(Qt::red));
}

void TestImageWidgets::viewerWithoutHolderOrImage()
{
    ImageHolderViewer viewer;
    viewer.resize(100, 100);
    QSignalSpy redrawn(&viewer, &ImageHolderViewer::redrawn);
    const QImage image = viewer.grab().toImage();
    QCOMPARE(redrawn.count(), 1);
    // Without a holder a black area 75 high is still drawn in the 100 by 100 widget, and (100 -
    // 75) / 2 = 12.5 puts its top at 12.
    QCOMPARE(redrawn.first().at(2).toInt(), 12);
    QCOMPARE(redrawn.first().at(4).toInt(), 75);
    QCOMPARE(image.pixelColor(50, 50), QColor(Qt::black));

    ImageHolder holder;
    holder.setImage(QImage());
    viewer.setImageHolder(&holder);
    viewer.grab();
    // A holder with a null image differs from no holder: painting emits no redrawn, so the count
    // stays at 1.
    QCOMPARE(redrawn.count(), 1);
}

void TestImageWidgets::viewerOutlivesItsHolder()
{
    ImageHolderViewer viewer;
    viewer.resize(50, 50);
    viewer.show();
    {
        // Destroyed at the end of this block while the viewer is still shown. The viewer must then
        // return null, accept a reconnect and paint black as if it had no holder.
        ImageHolder holder;
        holder.setImage(filled(10, 10, Qt::green));
        viewer.setImageHolder(&holder);
    }
    QVERIFY(!viewer.getImageHolder());
    viewer.reconnectToImageHolder();
    QCOMPARE(viewer.grab().toImage().pixelColor(25, 25), QColor(Qt::black));
}

void TestImageWidgets::imageWidgetCentresImage()
{
    ImageWidget widget;
    widget.resize(100, 60);
    widget.setImage(filled(20, 20, Qt::blue));
    const QImage image = widget.grab().toImage();
    image.save(WidgetGrab::path("imagewidget-centred"));
    // The 20 by 20 image is scaled to the height, 60 by 60, and so covers x from 20 up to 80. The
    // samples at 21, 18 and 81 lie close to those edges.
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(21, 30), QColor(Qt::blue));
    QVERIFY(image.pixelColor(18, 30) != QColor(Qt::blue));
    QVERIFY(image.pixelColor(81, 30) != QColor(Qt::blue));
}

void TestImageWidgets::frameRateAveragesIntervals()
{
    SteppedCounter counter;
    QSignalSpy rates(&counter, &FrameRateCounter::frameRateChanged);
    counter.frameAfter(0);
    // One frame has no interval yet, so the rate is 0.
    QCOMPARE(counter.getFrameRate(), 0.0);
    counter.frameAfter(40);
    QCOMPARE(counter.getFrameRate(), 25.0);
    for (int i = 0; i < 9; ++i)
        counter.frameAfter(40);
    QCOMPARE(counter.getFrameRate(), 25.0);
    // Ten intervals are averaged: one of 20 ms among nine of 40 ms.
    counter.frameAfter(20);
    // The oldest 40 ms interval has dropped out: 10 * 1000 / 380 is about 26.3. The signal is
    // emitted for each of the 12 frames, even when the rate stays the same.
    QCOMPARE(counter.getFrameRate(), 10 * 1000.0 / (9 * 40 + 20));
    QCOMPARE(counter.getFrameCount(), 12);
    QCOMPARE(rates.count(), 12);
}

void TestImageWidgets::smallerAccumulatorTakesEffectAtOnce()
{
    SteppedCounter counter;
    for (int i = 0; i < 12; ++i)
        counter.frameAfter(40);
    // With 0 only the latest interval counts, and the stored ones are dropped at the next frame:
    // 20 ms gives 50, then 10 ms gives 100.
    counter.setAccumulator(0);
    counter.frameAfter(20);
    QCOMPARE(counter.getFrameRate(), 50.0);
    counter.frameAfter(10);
    QCOMPARE(counter.getFrameRate(), 100.0);
}

void TestImageWidgets::sameMillisecondDoesNotDivideByZero()
{
    SteppedCounter counter;
    counter.frameAfter(0);
    counter.frameAfter(0);
    // The summed time is held to at least 1 ms, not each interval: one interval gives 1 * 1000 /
    // 1, two give 2000, and three with a total of -500 give 3000.
    QCOMPARE(counter.getFrameRate(), 1000.0);
    counter.frameAfter(0);
    QCOMPARE(counter.getFrameRate(), 2000.0);
    // A clock set back gives a finite rate too.
    counter.frameAfter(-500);
    QCOMPARE(counter.getFrameRate(), 3000.0);
}

void TestImageWidgets::restartKeepsFrameTimes()
{
    SteppedCounter counter;
    counter.frameAfter(0);
    counter.frameAfter(40);
    QSignalSpy rates(&counter, &FrameRateCounter::frameRateChanged);
    counter.restart();
    QCOMPARE(rates.count(), 1);
    QCOMPARE(rates.first().at(0).toDouble(), 0.0);
    QCOMPARE(counter.getFrameCount(), 0);
    counter.frameAfter(40);
    // The frame before restart() still serves as the start of this interval. Had its time been
    // cleared, this would count as a first frame and give 0.
    QCOMPARE(counter.getFrameRate(), 25.0);
}

void TestImageWidgets::fpsWidgetShowsRateWhileVisible()
{
    SteppedCounter first;
    // Both counters are declared before the widget, so they outlive it.
    SteppedCounter second;
    FPSWidget widget(&first);
    widget.setSuffix(" fps");
    QCOMPARE(widget.getCounter(), &first);
    widget.show();
    first.setFrameRate(24.96);
    QCOMPARE(widget.text(), QString("25.0 fps"));
    widget.hide();
    first.setFrameRate(12);
    QCOMPARE(widget.text(), QString("25.0 fps"));

    widget.show();
    QSignalSpy changed(&widget, &FPSWidget::counterChanged);
    widget.setCounter(&second);
    QCOMPARE(changed.count(), 1);
    first.setFrameRate(1);
    // Neither showing the widget again nor changing its counter refreshes the text; it waits for
    // the next rate from the current counter. The old counter's 1 is ignored because the widget no
    // longer listens to it.
    QCOMPARE(widget.text(), QString("25.0 fps"));
    second.setFrameRate(30);
    QCOMPARE(widget.text(), QString("30.0 fps"));
}

TARVEX_TEST_MAIN(TestImageWidgets)
#include "tst_imagewidgets.moc"
