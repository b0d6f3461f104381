/*
 * Checks how video frames travel from a source through the sinks to a view, along with the camera
 * settings, the choice of camera format and the translated texts. Small solid-colour frames are
 * fed into a sink, while signal spies and a plain QVideoSink acting as the view record what comes
 * out as images and what is passed on. Settings are tested by writing them to a temporary file and
 * reading them back through a second object. Format choice, translations and the handover between
 * threads run from data tables. Each test builds its own objects, so no state passes from one to
 * another.
 */
#include "core/language/LanguageContext.h"
#include "video/settings/CameraSettings.h"
#include "video/sinks/CustomVideoSink.h"
#include "video/sinks/MyVideoSink.h"
#include "video/sources/CameraFrameSource.h"
#include "video/sources/SyntheticFrameSource.h"
#include "support/TestMain.h"

#include <QFile>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>
#include <thread>

// QTest::addColumn and QFETCH keep the list in the test table by its meta-type, which this
// declaration provides.
Q_DECLARE_METATYPE(QList<CameraFormatInfo>)

namespace {

// A 4 x 2 frame of one colour in the sink's usual RGB layout.
QVideoFrame solidFrame(QRgb colour)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), QVideoFrameFormat::Format_BGRX8888));
    // If mapping fails, the frame is returned unfilled, and the colour checks in the callers then
    // fail.
    if (!frame.map(QVideoFrame::WriteOnly))
        return frame;
    for (int y = 0; y < 2; ++y) {
        // Rows are stepped by bytesPerLine because a row may be padded beyond its 16 bytes of
        // pixels. A QRgb such as 0xFF20A040 lies in little-endian memory as 40 A0 20 FF, which is
        // the B, G, R, X order of the format.
        auto* line = reinterpret_cast<quint32*>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < 4; ++x)
            line[x] = colour;
    }
    // Writing has to end before the frame is handed on, so that a receiver can map it for reading.
    frame.unmap();
    return frame;
}

// The 5.0f is the same in every row, so candidates differ only in size, maxRate and pixel format.
CameraFormatInfo format(int width, int height, float maxRate, QVideoFrameFormat::PixelFormat pixels)
{
    return {QSize(width, height), 5.0f, maxRate, pixels};
}

}

// Qt Test runs the private slots as tests and pairs a slot with its table through the _data
// suffix, so both names must change together.
class TestSinks : public QObject
{
    Q_OBJECT
private slots:
    void convertedFramesGoOutAndOn();
    void unmappableFrameStillReachesTheForwardSink();
    void withoutForwardSinkOnlyImagesGoOut();
    void aFrameOnItsWayIsHandedOverOnlyWhileTheViewStays_data();
    void aFrameOnItsWayIsHandedOverOnlyWhileTheViewStays();
    void customSinkLendsItsOwnImage();
    void cameraSettingsChangeOnlyOnNewValues();
    void cameraEnumsConvertByName();
    void cameraFormatChoice_data();
    void cameraFormatChoice();
    void syntheticSourceGeneratesWhileActive();
    void textsHaveTheirTranslations_data();
    void textsHaveTheirTranslations();
};

void TestSinks::convertedFramesGoOutAndOn()
{
    MyVideoSink sink;
    QVideoSink view;
    sink.forwardSink = &view;
    QSignalSpy images(&sink, &MyVideoSink::newImage);
    QSignalSpy forwarded(&view, &QVideoSink::videoFrameChanged);
    sink.setVideoFrame(solidFrame(0xFF20A040));
    QCOMPARE(images.count(), 1);
    const QImage image = images.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), QSize(4, 2));
    // Pixel (3, 1) is the last one of the 4 x 2 frame, so a wrong row stride or a cut-off image
    // would show here.
    QCOMPARE(QColor(image.pixel(3, 1)), QColor(0x20, 0xA0, 0x40));
    QCOMPARE(sink.lastImage, image);
    QCOMPARE(forwarded.count(), 1);
    QVERIFY(view.videoFrame().isValid());
}

void TestSinks::unmappableFrameStillReachesTheForwardSink()
{
    MyVideoSink sink;
    QVideoSink view;
    // The view starts with a valid frame, so finding an invalid one at the end proves that the
    // empty frame replaced it. The spy on the view is created afterwards and does not count this
    // first frame.
    view.setVideoFrame(solidFrame(0xFFFFFFFF));
    sink.forwardSink = &view;
    QSignalSpy images(&sink, &MyVideoSink::newImage);
    QSignalSpy forwarded(&view, &QVideoSink::videoFrameChanged);
    sink.newFrame(QVideoFrame());
    QCOMPARE(images.count(), 0);
    QCOMPARE(forwarded.count(), 1);
    QVERIFY(!view.videoFrame().isValid());
}

void TestSinks::withoutForwardSinkOnlyImagesGoOut()
{
    MyVideoSink sink;
    QSignalSpy images(&sink, &MyVideoSink::newImage);
    sink.setVideoFrame(solidFrame(0xFF000000));
    sink.setVideoFrame(solidFrame(0xFFFFFFFF));
    QCOMPARE(images.count(), 2);
    QCOMPARE(QColor(images.at(1).at(0).value<QImage>().pixel(0, 0)), QColor(Qt::white));
}

void TestSinks::aFrameOnItsWayIsHandedOverOnlyWhileTheViewStays_data()
{
    // 0 leaves the view alone, 1 sets the same view again, 2 sets a null view.
    QTest::addColumn<int>("then");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("view stays") << 0 << true;
    QTest::newRow("view set again for the next source") << 1 << false;
    QTest::newRow("view let go") << 2 << false;
}

// A frame given on a camera's thread is on its way to the view on this one when the view is
// set again (it shows the next source from now on) or let go: it never reaches the view then.
void TestSinks::aFrameOnItsWayIsHandedOverOnlyWhileTheViewStays()
{
    QFETCH(int, then);
    QFETCH(bool, handedOver);
    MyVideoSink sink;
    sink.setConvertsFrames(false);
    QVideoSink view;
    sink.setForwardSink(&view);
    // Joining at once means the sink has taken the frame before the test goes on, while this
    // thread has not yet processed any events. The handover is therefore still pending, as the
    // next check confirms.
    std::thread([&sink] { sink.setVideoFrame(solidFrame(0xFF20A040)); }).join();
    QVERIFY(!view.videoFrame().isValid());
    if (then == 1)
        sink.setForwardSink(&view);
    else if (then == 2)
        sink.setForwardSink(nullptr);
    // Delivers what is queued for this thread without entering an event loop; a handover that is
    // still wanted happens here.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(view.videoFrame().isValid(), handedOver);
    // The next frame goes to the view it was set to.
    std::thread([&sink] { sink.setVideoFrame(solidFrame(0xFF102030)); }).join();
    QCoreApplication::sendPostedEvents();
    // The row that set the view again shows its point here: the first frame was dropped, yet the
    // second arrives. With the view let go, nothing arrives at all.
    QCOMPARE(view.videoFrame().isValid(), then != 2);
}

void TestSinks::customSinkLendsItsOwnImage()
{
    CustomVideoSink sink;
    QVideoSink view;
    sink.forwardSink = &view;
    const QImage* lent = nullptr;
    // Taking the image by reference exposes the address of the emitted object, so the comparison
    // below fails if the signal carries a copy instead of lastImage itself.
    connect(&sink, &CustomVideoSink::newImage, this, [&](QImage& image) { lent = &image; });
    sink.setVideoFrame(solidFrame(0xFF102030));
    QCOMPARE(lent, &sink.lastImage);
    QCOMPARE(QColor(sink.lastImage.pixel(0, 0)), QColor(0x10, 0x20, 0x30));
    QVERIFY(view.videoFrame().isValid());
}

void TestSinks::cameraSettingsChangeOnlyOnNewValues()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.xml"));
    CameraSettings settings(path);
    QSignalSpy rotations(&settings, &CameraSettings::changedRotation);
    QSignalSpy saves(&settings, &NTSettings::saved);
    // Rotate0 is already the value of fresh settings, so setting it must neither signal nor save,
    // and no file appears.
    settings.setRotation(CameraSettings::Rotate0);
    QCOMPARE(rotations.count(), 0);
    QCOMPARE(saves.count(), 0);
    QVERIFY(!QFile::exists(path));
    settings.setRotation(CameraSettings::Rotate270);
    QCOMPARE(rotations.count(), 1);
    QCOMPARE(saves.count(), 1);
    QVERIFY(QFile::exists(path));
    settings.setFlip(CameraSettings::FlipXY);

    // A second object on the same path can know the rotation and flip only from the file, which
    // shows that both setters saved.
    CameraSettings loaded(path);
    QVERIFY(loaded.reload());
    QCOMPARE(loaded.getRotation(), CameraSettings::Rotate270);
    QCOMPARE(loaded.getFlip(), CameraSettings::FlipXY);
    loaded.resetFlip();
    QCOMPARE(loaded.getFlip(), CameraSettings::FlipNone);
}

void TestSinks::cameraEnumsConvertByName()
{
    const QMetaEnum rotation = QMetaEnum::fromType<CameraSettings::CameraRotation>();
    QCOMPARE(QByteArray(rotation.valueToKey(CameraSettings::Rotate90)), QByteArray("Rotate90"));
    QCOMPARE(rotation.keyToValue("Rotate180"), int(CameraSettings::Rotate180));
    CameraSettings settings;
    QVERIFY(settings.setTextValue(QStringLiteral("Flip"), QStringLiteral("FlipY")));
    QCOMPARE(settings.getFlip(), CameraSettings::FlipY);
    QCOMPARE(settings.getTextValue(QStringLiteral("Rotation")), QStringLiteral("Rotate0"));
}

// The chosen column is an index into formats, or -1 when no candidate is acceptable.
void TestSinks::cameraFormatChoice_data()
{
    using PF = QVideoFrameFormat::PixelFormat;
    QTest::addColumn<QList<CameraFormatInfo>>("formats");
    QTest::addColumn<QSize>("resolution");
    QTest::addColumn<int>("chosen");
    QTest::newRow("full HD at 30 only: the last try")
        << QList<CameraFormatInfo>{format(1920, 1080, 30, PF::Format_Jpeg),
                                   format(1920, 1080, 30, PF::Format_YUV420P)}
        << QSize() << 1;
    QTest::newRow("wanted size in NV12 at 60: the first try")
        << QList<CameraFormatInfo>{format(1920, 1080, 60, PF::Format_YUYV),
                                   format(1280, 720, 60, PF::Format_NV12)}
        << QSize(1280, 720) << 1;
    // The wanted size is offered only at 30, so the larger format at 60 wins.
    QTest::newRow("wanted size fails, full HD YUYV at 60")
        << QList<CameraFormatInfo>{format(1280, 720, 30, PF::Format_YUYV),
                                   format(1920, 1080, 60, PF::Format_YUYV)}
        << QSize(1280, 720) << 1;
    QTest::newRow("YUV420P only for the wanted size at 60")
        << QList<CameraFormatInfo>{format(1920, 1080, 30, PF::Format_YUV420P),
                                   format(800, 600, 60, PF::Format_YUV420P)}
        << QSize(800, 600) << 1;
    // The 320 x 240 candidate matches the wanted size exactly and is still refused, so the width
    // limits outrank the request.
    QTest::newRow("too wide and too narrow are never taken")
        << QList<CameraFormatInfo>{format(2560, 1440, 60, PF::Format_NV12),
                                   format(320, 240, 60, PF::Format_NV12)}
        << QSize(320, 240) << -1;
    QTest::newRow("nothing fits")
        << QList<CameraFormatInfo>{format(1280, 720, 30, PF::Format_Jpeg)}
        << QSize() << -1;
}

void TestSinks::cameraFormatChoice()
{
    QFETCH(QList<CameraFormatInfo>, formats);
    QFETCH(QSize, resolution);
    QTEST(CameraFrameSource::chooseFormat(formats, resolution), "chosen");
}

void TestSinks::syntheticSourceGeneratesWhileActive()
{
    SyntheticFrameSource source;
    source.setGenerator([](int index) {
        QImage image(8, 8, QImage::Format_Grayscale8);
        // The grey level carries the index, so each received frame tells which call of the
        // generator made it.
        image.fill(index);
        return image;
    }, 100.0);
    QSignalSpy frames(&source, &FrameSource::frameReady);
    // An image pushed before start is dropped; the index check at the end also shows that it used
    // up no number.
    source.push(QImage(4, 4, QImage::Format_RGB32));
    QCOMPARE(frames.count(), 0);
    source.start();
    QTRY_VERIFY(frames.count() >= 3);
    source.stop();
    // Counted after stop, so the number stays fixed for the checks that follow.
    const int count = int(frames.count());
    for (int i = 0; i < count; ++i)
        QCOMPARE(qGray(frames.at(i).at(0).value<QImage>().pixel(0, 0)), i);
    QVERIFY(frames.at(count - 1).at(1).toLongLong() >= frames.at(0).at(1).toLongLong());
    QCOMPARE(source.nextIndex(), count);
}

void TestSinks::textsHaveTheirTranslations_data()
{
    // Source texts are Russian in some rows and English in others, so lookups are tested in both
    // directions.
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("translation");
    QTest::newRow("placeholder") << "VideoWidget" << QString::fromUtf8("Ожидание камеры") << "en-US"
                                 << "Awaiting camera";
    QTest::newRow("no source") << "VideoWidget" << QString::fromUtf8("Не выбрано") << "en-US"
                               << "Not selected";
    QTest::newRow("in use") << "VideoWidget" << "In use" << "ru-RU"
                            << QString::fromUtf8("Используется");
    QTest::newRow("section") << "Generic" << "Screen capture" << "ru-RU"
                             << QString::fromUtf8("Захват экрана");
    QTest::newRow("editor") << "NetworkCameraManager" << "Fill camera name" << "ru-RU"
                            << QString::fromUtf8("Заполните имя камеры");
    QTest::newRow("flip key") << "CameraFlip" << "FlipX" << "en-US" << "Horizontal flip";
    // Enumerator keys serve as source texts too: Rotate90 is the same key that the enum test
    // reads, so renaming the enumerator would also lose its translation.
    QTest::newRow("rotation key") << "CameraRotation" << "Rotate90" << "ru-RU"
                                  << QString::fromUtf8("Поворот на 90");
}

void TestSinks::textsHaveTheirTranslations()
{
    QFETCH(QString, context);
    QFETCH(QString, text);
    QFETCH(QString, language);
    QTEST(LanguageContext::translate(context, text, language), "translation");
}

TARVEX_TEST_MAIN(TestSinks)
#include "tst_sinks.moc"
