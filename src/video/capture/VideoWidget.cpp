/*
 * Shows one video source at a time, a local camera, a screen, a network stream or a source
 * supplied by the owner, and records it to a file. selectCam() turns the requested source name
 * into a device, a screen or an address and has recreate() or startNetworkCamera() build the
 * pipeline, while startFrameSource() builds one around the owner's source. Camera, screen and
 * supplied frames pass through the shared CaptureFeed to the recorder and to showTaken(); network
 * frames bypass it and arrive in onNetworkFrame(). dropPipeline() takes the old pipeline down and
 * has to run before the next is built. Stopping a recording returns before its file is complete,
 * and recordStopped follows later. A registry common to the widgets of the process tells which
 * source is held by which widget.
 */
#include "video/capture/VideoWidget.h"

#include "core/console/GlobalConsole.h"
#include "core/text/TextHelper.h"
#include "video/codec/Mp4Writer.h"
#include "video/codec/VideoRecorder.h"
#include "video/network/NetworkCameraManager.h"
#include "video/network/NetworkCameraManagerSettings.h"
#include "video/sinks/MyVideoSink.h"
#include "video/sources/CameraFrameSource.h"
#include "video/sources/NetworkStreamPlayer.h"
#include "video/sources/ScreenCapture.h"
#include "video/sources/VideoFrameSource.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraFormat>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QPermissions>
#endif

#include <cstring>
#include <utility>

namespace {

// The waits that new widgets start with. A static inside a function is built at its first use, so
// a caller may set the waits before any widget exists.
VideoWidget::Timing& defaultTiming()
{
    static VideoWidget::Timing timing;
    return timing;
}

// Source id to the instanceId of the widget holding it, shared by the widgets of the process. It
// has no lock, so it belongs to the thread of the widgets. Keys are a camera's device id, "scr"
// with a number, "network:" with an address, or the empty id when "nothing" was picked.
QMap<QString, QString>& registry()
{
    static QMap<QString, QString> map;
    return map;
}

// A single frame after a reconnect may be all a restarting camera manages; this many in
// a row, none later than the watchdog allows, show that the stream is back.
constexpr int FramesToResume = 3;

// Stream addresses may carry a login; logs show them without the password.
QString loggable(const QString& address)
{
    return QUrl(address, QUrl::TolerantMode).toString(QUrl::RemovePassword);
}

}

// Reaches widgets constructed afterwards: construct() takes its own copy of the waits, and timers
// already running keep their intervals.
void VideoWidget::setTiming(const Timing& timing)
{
    defaultTiming() = timing;
}

VideoWidget::Timing VideoWidget::timing()
{
    return defaultTiming();
}

const QMap<QString, QString>& VideoWidget::sourcesInUse()
{
    return registry();
}

// How many times the current picture must be added for the video to catch up with the clock. A lag
// of 100 ms at 25 frames a second gives int(2.5) + 1 = 3 copies, 120 ms of video; the video is
// then 20 ms ahead, and a call made at once gets a negative lag and 0 copies. So a slow camera's
// pictures are repeated and a fast one's surplus is skipped.
int VideoWidget::networkFrameCopies(qint64 lagMs, double frameRate)
{
    // Written as a negation so that a rate that is not a number is refused along with zero and
    // negative ones.
    if (lagMs < 0 || !(frameRate > 0))
        return 0;
    return int(double(lagMs) * frameRate / 1000.0) + 1;
}

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent)
{
    construct();
}

// The camera argument is a request, not a device: an id or description, "scr" with a screen
// number, or "network:" with an address. It is resolved in selectCam() once the first-selection
// timer fires, so the owner has time to connect signals or supply its own source.
VideoWidget::VideoWidget(bool overlays, QString camera, QSize resolution, bool audio,
                         QWidget* parent)
    : QWidget(parent), resolution(resolution), requestedSource(std::move(camera)),
      audio(audio), overlays(overlays)
{
    construct();
}

VideoWidget::~VideoWidget()
{
    // Detached first: frames may still come on a source's thread while the rest is taken down, and
    // from here on the feed has neither a view to post to nor a recorder to fill.
    feed->detach();
    stopAll();
    // After stopAll(), whose teardown still hides and empties the view. It needs a delete of its
    // own because with overlays the view has no parent that would take it along.
    dropVideoOutput();
    releaseHeldSources();
}

void VideoWidget::releaseHeldSources()
{
    // Network and screen sources are marked when picked and have no device that
    // unmarks them, so a closed page would leave them "in use".
    QMap<QString, QString>& held = registry();
    // erase() returns the entry after the removed one, so the loop steps forward by itself only
    // where it keeps an entry.
    for (auto it = held.begin(); it != held.end();) {
        if (it.value() == instanceId)
            it = held.erase(it);
        else
            ++it;
    }
}

// The part common to both constructors. The feed comes first because updateImagesWanted() tells it
// whether to convert frames, and the waits are copied before the timers below read them.
void VideoWidget::construct()
{
    feed = std::make_shared<CaptureFeed>(this, [this](const CaptureFeed::Frame& frame) {
        // The plain this in the callback is enough: the feed calls it on the widget's thread and
        // no longer does so after the detach() in the destructor.
        showTaken(frame);
    });
    updateImagesWanted();
    waits = timing();
    instanceId = QUuid::createUuid().toString();
    UIHelper::ChangeBackground(this, QColor(0x33, 0x33, 0x33));

    container = new QWidget(this);
    // Siblings stack in the order they are created, so this order is the order on screen: picture
    // at the bottom, then underlay, overlay and notice. The underlay lies under the overlay, not
    // under the picture.
    videoLabel = new QLabel(container);
    layers << videoLabel;
    if (overlays) {
        underlayLabel = new QLabel(container);
        overlayLabel = new QLabel(container);
        layers << underlayLabel << overlayLabel;
    }
    // Mouse events fall through the labels to what lies beneath, so a right click on the picture
    // still brings up this widget's source menu.
    for (QWidget* label : std::as_const(layers))
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Above every layer, outside the layer list: it covers whatever the picture is.
    noticeLabel = new QLabel(tr("Нет связи с камерой\nпереподключение…"), container);
    noticeLabel->setAlignment(Qt::AlignCenter);
    noticeLabel->setWordWrap(true);
    noticeLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: #FFFFFF; background: rgba(0, 0, 0, 150); font-weight: bold }"));
    noticeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    noticeLabel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    setContentsMargins(0, 0, 0, 0);

    // Started by stopRecord() and stopped when the recorder tells of its end; if it fires first,
    // whoever waits for the recording is released without the finished file.
    stopGuard = new QTimer(this);
    stopGuard->setSingleShot(true);
    connect(stopGuard, &QTimer::timeout, this, &VideoWidget::giveUpStopWait);

    cameraCheckTimer = new QTimer(this);
    connect(cameraCheckTimer, &QTimer::timeout, this, &VideoWidget::checkCamera,
            Qt::DirectConnection);
    // Repeats for as long as it runs: a camera that was unplugged, failed or was not there at the
    // start is looked for again at every tick.
    cameraCheckTimer->start(waits.cameraCheckMs);
    // An owner that supplied its own source by then keeps it.
    QTimer::singleShot(waits.firstSelectMs, this, [this] {
        if (!customSource)
            selectCam();
    });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this] {
        // Popped up, not waited for: an entry runs after the request has returned.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setAccessibleName(tr("Video source"));
        fillSourceMenu(menu);
        StyleHelper::ShowIconsInMenu(menu);
        menu->popup(QCursor::pos());
    }, Qt::DirectConnection);

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // The request returns at once and its answer is just logged. Nothing here waits for it;
    // checkCamera() goes on selecting the source while no camera is active.
    const QCameraPermission permission;
    if (qApp->checkPermission(permission) != Qt::PermissionStatus::Granted)
        qApp->requestPermission(
            permission, this, [](const QPermission&) { qDebug() << "Camera permission granted"; });
#endif
}

// The rate the current source states for itself. A network stream is not asked and gives 0, as
// does having no source; its recordings use networkFrameRate instead.
double VideoWidget::nominalFrameRate() const
{
    if (cameraSource)
        return cameraSource->nominalFrameRate();
    if (screenCapture)
        return screenCapture->nominalFrameRate();
    if (customSource)
        return customSource->nominalFrameRate();
    return 0;
}

bool VideoWidget::hasSource() const
{
    return camera || screenCapture || player || customSource;
}

// Stricter than hasSource() for a local camera, which may exist without being active. The other
// kinds count as capturing from the moment they are created.
bool VideoWidget::isCapturing() const
{
    return (camera && camera->isActive()) || screenCapture || player || customSource;
}

// Fits the layers to the container. The labels cover the whole area and a QLabel puts its pixmap
// at the left, centred vertically, so just the sideways margin has to be worked out. A 640x480
// frame in an 800x400 area is 533 wide when scaled, and the labels move right by int((800 - 533.3)
// * 0.5) = 133. An area narrower than the frame's shape, or no known frame size, gives 0.
void VideoWidget::layoutLayers()
{
    const QSize area = container->size();
    int offset = 0;
    if (frameSize.width() >= 1) {
        const double frameRatio = double(frameSize.width()) / double(frameSize.height());
        if (double(area.width()) / double(area.height()) > frameRatio)
            offset = int((area.width() - frameRatio * area.height()) * 0.5);
    }
    for (QWidget* layer : std::as_const(layers)) {
        layer->resize(area);
        // The video view centres its picture itself, so moving it as well would shift the picture
        // twice.
        layer->move(layer == videoOutput ? QPoint(0, 0) : QPoint(offset, 0));
    }
    noticeLabel->setGeometry(QRect(QPoint(0, 0), area));
    // The video view is parented after the notice was made and would otherwise lie on top of it.
    noticeLabel->raise();
}

// Does nothing when the state stays the same, so dropPipeline() can call it for every kind of
// source without a needless reconnectingChanged.
void VideoWidget::setReconnecting(bool on)
{
    if (on == reconnecting)
        return;
    reconnecting = on;
    noticeLabel->setVisible(on);
    if (on)
        noticeLabel->raise();
    // Before the first picture the placeholder is what the notice covers.
    if (!frameSize.isValid())
        drawPlaceholder();
    emit reconnectingChanged(on);
}

// Called at the start of each attempt, including repeated ones while the notice is already up:
// frames counted under an earlier attempt must not add up with those of the new one.
void VideoWidget::beginReconnect()
{
    // Frames before a new attempt did not flow; counting starts again.
    framesSinceReconnect = 0;
    setReconnecting(true);
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
    // A local camera's next frame fills the new size by itself. For other sources the placeholder
    // is drawn at the new size and stays on the label until a frame replaces it.
    if (!camera || cameraDevice.isNull())
        drawPlaceholder();
}

void VideoWidget::drawPlaceholder()
{
    // Kept before the size is checked, so that areaText() is right even while the label has no
    // area to draw on.
    placeholderText = placeholderTextNow();
    const QSize size = videoLabel->size();
    if (size.isEmpty())
        return;
    // A new QImage holds undefined pixels, so the fills below must reach every one. The rectangle
    // is one pixel larger each way and the painter shifted by -1: for a width of 100 it covers
    // columns -1 to 99.
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.translate(-1, -1);
    const QRect area(0, 0, size.width() + 1, size.height() + 1);
    painter.fillRect(area, QColor(0x66, 0x66, 0x66));
    painter.fillRect(area, QBrush(QColor(0x55, 0x55, 0x55), Qt::BDiagPattern));
    painter.setPen(QColor(0xCC, 0xCC, 0xCC));
    QFont font = painter.font();
    font.setPixelSize(placeholderFontSize);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.drawText(area, Qt::AlignCenter, placeholderText);
    painter.end();
    videoLabel->setPixmap(QPixmap::fromImage(image));
}

// The text depends on the state at the time of drawing: empty while reconnecting, the hint how to
// choose a camera otherwise, and before the hint a line about waiting when a source was requested
// but shows no picture yet.
QString VideoWidget::placeholderTextNow() const
{
    // The notice of a lost network camera says what the area waits for: the placeholder
    // under it says nothing, so that one text is read at a time.
    if (reconnecting)
        return QString();
    QString text = tr("Для выбора камеры\nнажмите правой кнопкой мыши\n по этой области");
    if (!requestedSource.isEmpty())
        text = tr("Ожидание камеры") + QStringLiteral("\n\n") + text;
    return text;
}

// What can be read in the area now: the notice while reconnecting, nothing once a picture is
// shown, the placeholder's text before that.
QString VideoWidget::areaText() const
{
    if (reconnecting)
        return noticeLabel->text();
    return frameSize.isValid() ? QString() : placeholderText;
}

// Scaled by the same rule as the picture, so a layer image with the frame's proportions lands
// exactly over it after the shift in layoutLayers().
void VideoWidget::setLayerImage(QLabel* label, const QImage& image)
{
    label->setPixmap(QPixmap::fromImage(
        image.scaled(container->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}

// Scales the picture into one of two pixmaps used in turn. The label shares the one it shows, and
// painting into a shared pixmap would make a copy of it first; the other is held here alone, so
// its memory is written again without a new allocation.
void VideoWidget::showVideoPicture(const QImage& image)
{
    const QSize size = image.size().scaled(container->size(), Qt::KeepAspectRatio);
    if (size.isEmpty())
        return;
    QPixmap& picture = videoPictures[size_t(videoPictureTurn)];
    // Flips between 0 and 1, so the next picture goes into the pixmap the label is about to let
    // go.
    videoPictureTurn ^= 1;
    if (picture.size() != size)
        picture = QPixmap(size);
    {
        // Nearest pixels, as a fast scaling of the image gives.
        QPainter painter(&picture);
        // Replaces the pixels instead of blending them: the pixmap still holds the picture from
        // two frames ago, which would shine through an image with transparency.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }
    // The painter has ended with its block by now; a pixmap should not be shared while it is still
    // being painted.
    videoLabel->setPixmap(picture);
}

// The image may be null while size is valid: a video frame that nobody wants as an image still
// tells the widget its size.
void VideoWidget::showFrame(const QImage& image, QSize size, qint64 timestampMs)
{
    if (overlays && !image.isNull())
        showVideoPicture(image);
    if (!image.isNull())
        emit fetchFrame(image, timestampMs);
    if (frameSize.width() != size.width()) {
        // Set by the first frame of a source and cleared in releaseSource(). startRecord()
        // requires it, so no recording starts before a picture has come.
        frameSize = size;
        layoutLayers();
        // The encoder learns what it can hold at this size before a recording needs it.
        if (recorder)
            Mp4Writer::probeHeldStepSoon(size, recorder->videoFrameRate());
    }
}

// Joins a source to the feed. Call it after dropPipeline(), which gives the feed its new identity,
// and before the source starts, so that its first frames find the connection.
void VideoWidget::feedFrom(FrameSource* source)
{
    // The connections hold the feed itself and not the widget, so a call under way on the source's
    // thread keeps the feed alive until it returns.
    const std::shared_ptr<CaptureFeed> taker = feed;
    // A source's thread may be within a call when it is let go: the identity tells its frame
    // from the next source's.
    const quint64 identity = feed->currentSource();
    // Direct, so the frame is taken on the source's own thread and reaches the recorder without
    // waiting for the widget's event loop.
    pipelineConnections << connect(source, &FrameSource::frameReady, this,
                                   [taker, identity](const QImage& image, qint64 taken) {
                                       taker->take(image, taken, identity);
                                   },
                                   Qt::DirectConnection);
    pipelineConnections << connect(source, &FrameSource::videoFrameReady, this,
                                   [taker, identity](const QVideoFrame& frame, qint64 taken) {
                                       taker->take(frame, taken, identity);
                                   },
                                   Qt::DirectConnection);
}

// The feed's callback, run on the widget's thread. A frame may come as an image, as a video frame,
// or as both when the image was converted from it.
void VideoWidget::showTaken(const CaptureFeed::Frame& frame)
{
    // Frames a source gives as video frames reach the video view through its sink.
    if (!overlays && !frame.image.isNull() && !frame.videoFrame.isValid())
        forwardToVideoOutput(frame.image);
    // Without a conversion the size comes from the video frame, so layout and recording work even
    // when no images are made.
    showFrame(frame.image, frame.image.isNull() ? frame.videoFrame.size() : frame.image.size(),
              frame.timestampMs);
}

// The connections are read again from the event loop: a disconnection may be told while
// the signal's own connections are locked.
void VideoWidget::connectNotify(const QMetaMethod& signal)
{
    QWidget::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&VideoWidget::fetchFrame))
        QMetaObject::invokeMethod(this, &VideoWidget::updateImagesWanted, Qt::QueuedConnection);
}

void VideoWidget::disconnectNotify(const QMetaMethod& signal)
{
    QWidget::disconnectNotify(signal);
    // Qt passes an invalid signal when everything was disconnected at once, which may have
    // included fetchFrame.
    if (!signal.isValid() || signal == QMetaMethod::fromSignal(&VideoWidget::fetchFrame))
        QMetaObject::invokeMethod(this, &VideoWidget::updateImagesWanted, Qt::QueuedConnection);
}

void VideoWidget::updateImagesWanted()
{
    // An image of a camera's frame is made only for whoever shows or takes it.
    if (feed)
        feed->setImagesWanted(overlays || isSignalConnected(
                                              QMetaMethod::fromSignal(&VideoWidget::fetchFrame)));
}

// Takes a decoded network picture on the widget's thread. It does not pass through the feed: the
// picture is recorded here, as often as the clock asks, and then shown.
void VideoWidget::onNetworkFrame(const QImage& image, qint64 timestampMs)
{
    if (image.isNull() || !player)
        return;
    // Stopped while the frame is handled and started again at the end, so time spent recording and
    // showing it does not count as silence of the camera.
    networkWatchdog->stop();
    if (reconnecting && ++framesSinceReconnect >= FramesToResume)
        setReconnecting(false);
    // A decoded network frame belongs to nobody else, so it is kept without copying.
    networkFrame = image;
    // After networkFrame has been replaced: the time since the last picture is filled with the new
    // one.
    addNetworkFrameCopies();
    if (!overlays)
        forwardToVideoOutput(networkFrame);
    showFrame(networkFrame, networkFrame.size(), timestampMs);
    networkWatchdog->start();
}

void VideoWidget::addNetworkFrameCopies()
{
    // A camera of any rate is recorded at the fixed network rate, in step with the wall clock.
    if (networkFrame.isNull() || !recorder
        || recorder->recorderState() != QMediaRecorder::RecordingState)
        return;
    // How far the video is behind the clock. A recording begun 1000 ms ago that holds 900 ms of
    // video lags by 100 ms, which networkFrameCopies() turns into a number of frames.
    const qint64 lag = FrameSource::timestampNow() - recordStartMs - recorder->duration();
    const int copies = networkFrameCopies(lag, networkFrameRate);
    for (int i = 0; i < copies; ++i)
        recorder->addFrame(networkFrame);
}

// Shows an image in the video view by copying it into a video frame, for sources that have no sink
// forwarding to that view. Without a view, or if the frame cannot be mapped, nothing is shown.
void VideoWidget::forwardToVideoOutput(const QImage& image)
{
    if (!videoOutput)
        return;
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    QVideoFrame frame(QVideoFrameFormat(
        rgb.size(), QVideoFrameFormat::pixelFormatFromImageFormat(rgb.format())));
    if (!frame.map(QVideoFrame::WriteOnly))
        return;
    // Lines may be padded differently on the two sides, so each is copied on its own and no
    // further than the shorter of the two.
    const qsizetype line = std::min<qsizetype>(rgb.bytesPerLine(), frame.bytesPerLine(0));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), rgb.constScanLine(y), size_t(line));
    // The frame has to be unmapped before it is handed on, as the sink maps it again to read it.
    frame.unmap();
    videoOutput->videoSink()->setVideoFrame(frame);
}

// A null image hides the layer. Without overlays the labels were not created, hence the early
// return; drawUnderlay() keeps the same rules.
void VideoWidget::drawOverlay(QImage& image)
{
    if (!overlays)
        return;
    if (image.isNull()) {
        overlayLabel->hide();
        return;
    }
    setLayerImage(overlayLabel, image);
    overlayLabel->show();
}

void VideoWidget::drawUnderlay(QImage& image)
{
    if (!overlays)
        return;
    if (image.isNull()) {
        underlayLabel->hide();
        return;
    }
    setLayerImage(underlayLabel, image);
    underlayLabel->show();
}

// Looks after local cameras. No camera at all counts as down too, so this is also what finds one
// plugged in later. Screens, network streams and supplied sources are left alone, since
// selectCam() would release them.
void VideoWidget::checkCamera()
{
    const bool cameraDown = !camera || !camera->isActive() || camera->error() != QCamera::NoError;
    if (!cameraDown || screenCapture || player || customSource)
        return;
    if (camera)
        qDebug() << "Existing camera error" << camera->error();
    selectCam();
}

void VideoWidget::showVideoOutput()
{
    // One view for every source: without hardware rendering the toolkit's video view keeps
    // the memory it drew with until the program ends, so a view per source would keep one
    // picture's worth for each source started.
    if (!videoOutput) {
        videoOutput = new QVideoWidget();
        // With overlays the picture is drawn in the labels. The view then stays hidden and without
        // a parent, but it exists, because recreate() and startFrameSource() take its sink as the
        // target for forwarded frames.
        if (overlays) {
            videoOutput->hide();
            return;
        }
        videoOutput->setParent(container);
        layers.append(videoOutput);
    }
    if (overlays)
        return;
    videoOutput->show();
    // Gives the view its size and lifts the notice above it again.
    layoutLayers();
}

void VideoWidget::hideVideoOutput()
{
    if (!videoOutput)
        return;
    // Called once the source's frames can no longer reach it (its sink let go of the view,
    // its feed began the next source): nothing of this source shows when the view is shown
    // again.
    videoOutput->hide();
    videoOutput->videoSink()->setVideoFrame(QVideoFrame());
}

void VideoWidget::dropVideoOutput()
{
    if (!videoOutput)
        return;
    // Taken out of the list first, since layoutLayers() goes through it and would reach a deleted
    // widget.
    layers.removeAll(videoOutput);
    delete std::exchange(videoOutput, nullptr);
}

// Makes a recorder with its signals connected but not yet recording. For a network camera the
// player must already exist, since its presence is noted here for the log. The caller puts the
// result into recorder; the state handler takes any recorder that is not that one as let go.
VideoRecorder* VideoWidget::createRecorder(double frameRate)
{
    auto* created = new VideoRecorder(this);
    created->setVideoFrameRate(frameRate);
    const bool network = player != nullptr;
    pipelineConnections << connect(created, &VideoRecorder::durationChanged, this,
                                   [this](qint64 ms) { emit recordDurationChanged(ms); },
                                   Qt::QueuedConnection);
    pipelineConnections << connect(created, &VideoRecorder::framesDropped, this,
                                   &VideoWidget::recordFramesDropped, Qt::DirectConnection);
    pipelineConnections << connect(created, &VideoRecorder::errorOccurred, this,
                                   [](QMediaRecorder::Error error, const QString& message) {
                                       qDebug() << "MEDIA ERROR" << message << error;
                                   },
                                   Qt::QueuedConnection);
    // The state change is queued, so the recorder may be gone by the time the handler runs; the
    // guarded pointer is then null.
    QPointer<VideoRecorder> watched(created);
    // Not one of the pipeline's: a recorder let go while it completes its file still
    // tells of its end.
    connect(created, &VideoRecorder::recorderStateChanged, this,
            [this, watched, network](QMediaRecorder::RecorderState state) {
        if (network)
            qDebug() << "MEDIA STATE" << state;
        if (state != QMediaRecorder::StoppedState || !watched)
            return;
        // Let go while it completed its file (dropPipeline): it goes once its end is told.
        const bool letGo = watched != recorder;
        // The widget's own recorder stays fed after its end: a frame taken before the stop
        // that comes late (its camera's thread held up) is counted lost in it.
        if (letGo)
            feed->releaseRecorder(watched);
        // A recorder that ended by itself (a write error) is no longer recording.
        if (!letGo && watched->recorderState() == QMediaRecorder::StoppedState)
            recording = false;
        // The wait ran out and the end was told then.
        bool told = false;
        // The end that stopRecord() is waiting for: the guard is no longer needed, and if
        // giveUpStopWait() has already announced this end, the real one is not announced again.
        if (watched == stopping) {
            stopGuard->stop();
            stopping = nullptr;
            qDebug() << "Recorded" << watched->actualLocation() << "in"
                     << stopClock.elapsed() << "ms after the stop";
            told = std::exchange(stopToldEarly, false);
        }
        if (!told)
            emit recordStopped(watched->actualLocation().toLocalFile());
        // Checked again because a receiver of recordStopped runs in between and may have deleted
        // the recorder.
        if (letGo && watched)
            watched->deleteLater();
    }, Qt::QueuedConnection);
    created->setMediaFormat(recordingFormat());
    return created;
}

// Takes down the recorder and the source, in an order that matters: the feed is cut off first,
// then the recorder let go, then the connections, and the source last. It leaves screenCapture,
// cameraDevice and session to the callers; recreate() depends on this, as selectCam() sets the
// device or screen before calling it.
void VideoWidget::dropPipeline(bool closeCamera)
{
    feed->setRecorder(nullptr);
    // From here on nothing of this source is recorded or shown, wherever its frames wait.
    feed->beginSource();
    // The member is emptied before stop() is called, so the state handler sees this recorder as
    // let go and deletes it after its end.
    if (VideoRecorder* going = std::exchange(recorder, nullptr)) {
        // One that still owes its end completes its file on its own thread first and goes
        // once it has told so (createRecorder).
        if (going->recorderState() == QMediaRecorder::RecordingState || going == stopping)
            going->stop();
        else
            going->deleteLater();
    }
    pipelineConnections.clear();
    // The sink is detached on both sides, from the session and from the view, before its owner is
    // deleted; the member is a plain pointer and must not outlive it.
    if (sink) {
        if (session)
            session->setVideoSink(nullptr);
        sink->setForwardSink(nullptr);
        sink = nullptr;
    }
    if (camera) {
        // Frees the camera for other widgets. Screens and network addresses are freed in
        // releaseHeldSources().
        registry().remove(QString::fromUtf8(camera->cameraDevice().id()));
        if (closeCamera)
            camera->stop();
        camera = nullptr;
    }
    // Owns the camera and the sink.
    if (cameraSource) {
        cameraSource->deleteLater();
        cameraSource = nullptr;
    }
    if (player) {
        player->stop();
        player->deleteLater();
        player = nullptr;
        networkFrame = QImage();
    }
    if (networkWatchdog) {
        networkWatchdog->stop();
        networkWatchdog->deleteLater();
        networkWatchdog = nullptr;
    }
    if (customSource) {
        // Just this kind of source carries a sink of its own that was joined to the view in
        // startFrameSource().
        if (auto* frames = qobject_cast<VideoFrameSource*>(customSource))
            frames->sink()->setForwardSink(nullptr);
        customSource->stop();
        customSource->deleteLater();
        customSource = nullptr;
    }
    // At this point no sink forwards to the view any more, so the empty frame it is given stays
    // the last one.
    hideVideoOutput();
    setReconnecting(false);
}

// The recording is stopped before the pipeline goes, so the recorder still gets its end time and
// dropPipeline() finds it marked as stopping. cameraChanged is emitted even if there was no
// source.
void VideoWidget::stopCamera(bool close)
{
    stopRecord();
    dropPipeline(close);
    emit cameraChanged();
}

void VideoWidget::stopCamera()
{
    stopCamera(false);
}

void VideoWidget::stopAll()
{
    // Stopped first, so that a tick cannot select a camera again after the teardown.
    cameraCheckTimer->stop();
    stopCamera(true);
    if (screenCapture) {
        screenCapture->setActive(false);
        screenCapture->deleteLater();
        screenCapture = nullptr;
        qDebug() << "Capture stopped";
    }
    if (session) {
        session->deleteLater();
        session = nullptr;
    }
}

// Builds the pipeline for what selectCam() has chosen, cameraDevice or screenCapture. The order is
// fixed: drop the old pipeline, make the source, show the view, join the sinks, create the
// recorder, connect the feed, start.
void VideoWidget::recreate()
{
    stopCamera(false);
    if (session) {
        session->deleteLater();
        session = nullptr;
    }
    if (cameraDevice.isNull() && !screenCapture)
        return;

    if (!cameraDevice.isNull()) {
        cameraSource = new CameraFrameSource(cameraDevice, this);
        sink = cameraSource->sink();
    }
    showVideoOutput();
    if (sink)
        sink->setForwardSink(videoOutput->videoSink());

    if (cameraSource) {
        session = new QMediaCaptureSession(this);
        camera = cameraSource->camera();
        // Queued, so the camera is not taken down from within its own signal; it may have been
        // released in the meantime, hence the check. cameraDevice and requestedSource stay set,
        // and the next checkCamera() tries again.
        pipelineConnections << connect(camera, &QCamera::errorChanged, this, [this] {
            if (!camera)
                return;
            qDebug() << "Error" << camera->error();
            stopCamera(false);
        }, Qt::QueuedConnection);
        // A width of 0 means no resolution was asked for.
        if (resolution.width() == 0)
            resolution = QSize(1920, 1080);
        qDebug() << "ALL FORMATS FOR" << cameraDevice.description();
        for (const QCameraFormat& format : cameraDevice.videoFormats())
            qDebug() << "AVAILABLE CAM res" << format.resolution() << format.maxFrameRate()
                     << format.pixelFormat();
        cameraSource->selectFormat(resolution);
        const QCameraFormat chosen = camera->cameraFormat();
        qDebug() << "SELECTED CAMERA RESOLUTION" << chosen.resolution();
        GlobalConsole::writeItem(QStringLiteral("SELECTED CAMERA FPS ")
                                     + QString::number(chosen.minFrameRate(), 'g', 6)
                                     + QStringLiteral("-")
                                     + QString::number(chosen.maxFrameRate(), 'g', 6),
                                 QString(), QDateTime::currentDateTime());
        session->setCamera(camera);
        if (!overlays)
            session->setVideoOutput(videoOutput);
        // Replaces the video output: the sink forwards every frame to it.
        session->setVideoSink(sink);
    }

    recorder = createRecorder(30.0);
    // One of the two exists here: the return above covers the case of neither. The casts give both
    // branches their common base type.
    FrameSource* source = cameraSource ? static_cast<FrameSource*>(cameraSource)
                                       : static_cast<FrameSource*>(screenCapture);
    feedFrom(source);
    source->start();
}

// Builds the pipeline for a network address. Frames, errors and silence all end up on player, and
// networkWatchdog restarts it when no frame comes in time.
void VideoWidget::startNetworkCamera()
{
    stopCamera(false);
    if (!requestedSource.startsWith(QLatin1String("network:")))
        return;
    // Skips the 8 characters of "network:"; the rest is the address.
    networkUrl = requestedSource.mid(8);
    // A network stream has its own watchdog, so the check for local cameras is not needed.
    cameraCheckTimer->stop();
    if (session) {
        session->deleteLater();
        session = nullptr;
    }
    showVideoOutput();
    // Made before the recorder, because createRecorder() looks at player to tell a network
    // recording from others.
    player = new NetworkStreamPlayer(this);
    recorder = createRecorder(networkFrameRate);
    player->setSource(QUrl(networkUrl, QUrl::TolerantMode));
    networkWatchdog = new QTimer(this);
    networkWatchdog->setInterval(waits.networkWatchdogMs);
    pipelineConnections << connect(networkWatchdog, &QTimer::timeout, this,
                                   &VideoWidget::networkReconnect, Qt::DirectConnection);
    pipelineConnections << connect(player, &FrameSource::errorOccurred, this,
                                   &VideoWidget::networkError, Qt::DirectConnection);
    // A frame queued before the camera was let go still comes: it is not the next source's.
    const quint64 identity = feed->currentSource();
    pipelineConnections << connect(player, &FrameSource::frameReady, this,
                                   [this, identity](const QImage& image, qint64 taken) {
                                       if (identity == feed->currentSource())
                                           onNetworkFrame(image, taken);
                                   },
                                   Qt::QueuedConnection);
    player->play();
    // Runs from the first attempt on, so a camera that never answers is retried too and not just
    // one that falls silent.
    networkWatchdog->start();
}

// The watchdog repeats, so this runs once per interval until a frame arrives and onNetworkFrame()
// stops it.
void VideoWidget::networkReconnect()
{
    if (!player)
        return;
    qDebug() << "NETCAM TIMEOUT, reconnecting";
    beginReconnect();
    player->stop();
    player->setSource(QUrl());
    player->setSource(QUrl(networkUrl, QUrl::TolerantMode));
    player->play();
}

void VideoWidget::networkError(const QString& message)
{
    if (!player)
        return;
    qDebug() << "NETCAM error:" << message << loggable(networkUrl);
    beginReconnect();
    // Stopped for the restart and started afresh below, so that the new attempt gets a full
    // interval and is not cut short by what was left of the old one.
    if (networkWatchdog)
        networkWatchdog->stop();
    player->stop();
    player->setSource(QUrl());
    player->setSource(QUrl(networkUrl, QUrl::TolerantMode));
    player->play();
    if (networkWatchdog)
        networkWatchdog->start();
}

// Takes ownership: the source becomes a child of the widget and is deleted when the pipeline is
// dropped. A null source is ignored and leaves the current one running.
void VideoWidget::startFrameSource(FrameSource* source)
{
    if (!source)
        return;
    // Before customSource is set, since dropPipeline() stops and deletes whatever that member
    // points to.
    releaseSource();
    source->setParent(this);
    customSource = source;
    showVideoOutput();
    if (auto* frames = qobject_cast<VideoFrameSource*>(source))
        frames->sink()->setForwardSink(videoOutput->videoSink());
    recorder = createRecorder(30.0);
    feedFrom(source);
    source->start();
    emit cameraChanged();
}

// Clears what dropPipeline() leaves: the screen, the address and the frame size. requestedSource
// and cameraDevice stay, so the same source can be looked for again.
void VideoWidget::releaseSource()
{
    stopRecord();
    dropPipeline(true);
    if (screenCapture) {
        screenCapture->setActive(false);
        screenCapture->deleteLater();
        screenCapture = nullptr;
        // Makes addSourceEntry() compare with "scr0", which no entry has, as screens are numbered
        // from 1.
        screenIndex = -1;
    }
    networkUrl.clear();
    frameSize = QSize();
    layoutLayers();
    drawPlaceholder();
}

// Finds the requested source and starts it; called for the first selection, after a pick and by
// checkCamera(). When nothing matches, the widget is left without a source, the request is kept
// and cameraChanged is still emitted.
void VideoWidget::selectCam()
{
    releaseSource();
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    cameraDevice = QCameraDevice();

    if (!requestedSource.startsWith(QLatin1String("scr"))) {
        for (const QCameraDevice& device : cameras) {
            const QString id = QString::fromUtf8(device.id());
            const QString holder = registry().value(id);
            // Held by this widget counts as free: pick() registers the id before it comes here.
            const bool free = holder.isEmpty() || holder == instanceId;
            if (!requestedSource.isEmpty()) {
                // A description may fit several cameras of one model. The first free one is taken,
                // so a second widget asking for the same description gets the second camera.
                if ((device.description() == requestedSource || id == requestedSource) && free) {
                    cameraDevice = device;
                    break;
                }
            } else if (autoSelectCamera) {
                if (free) {
                    cameraDevice = device;
                    // Remembered as the request, so later checks return to this camera instead of
                    // taking whichever is free then.
                    requestedSource = id;
                    break;
                }
            } else {
                // Nothing was requested and choosing by itself is off, as after picking the empty
                // entry: no camera is taken.
                break;
            }
        }
    } else {
        qDebug() << "Use screen" << requestedSource;
        // "scr2" becomes 2, which takes screens[1] and sets screenIndex to 1. Text that is not a
        // number becomes 0, and that or a number beyond the last screen leaves the widget without
        // a source.
        QString number = requestedSource;
        number.remove(QStringLiteral("scr"));
        bool ok = false;
        int n = number.toInt(&ok);
        if (!ok)
            n = 0;
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (n >= 1 && n <= screens.size()) {
            screenCapture = new ScreenCapture(this);
            screenCapture->setScreen(screens[n - 1]);
            screenIndex = n - 1;
        }
    }

    if (cameraDevice.isNull()) {
        if (requestedSource.startsWith(QLatin1String("network:"))) {
            startNetworkCamera();
            emit cameraSelected(requestedSource, requestedSource);
        } else if (screenCapture) {
            recreate();
            emit cameraSelected(requestedSource, requestedSource);
        }
    } else {
        const QString id = QString::fromUtf8(cameraDevice.id());
        // Registered before the start. releaseSource() has already cleared camera, so the teardown
        // inside recreate() does not remove this entry again.
        registry()[id] = instanceId;
        recreate();
        emit cameraSelected(cameraDevice.description(), id);
    }
    emit cameraChanged();
}

// A disabled entry serves as the heading. The title is translated here in the "Generic" context,
// which is why callers mark it with QT_TRANSLATE_NOOP.
void VideoWidget::addSection(QMenu* menu, const char* title)
{
    menu->addSeparator();
    menu->addAction(QCoreApplication::translate("Generic", title))->setEnabled(false);
}

void VideoWidget::addSourceEntry(QMenu* menu, const QString& id, const QString& text,
                                 bool withResolution)
{
    QString mark = registry().contains(id)
                       ? QStringLiteral(" [") + tr("In use") + QStringLiteral("]")
                       : QString();
    // The empty id gets registered as well when "nothing" is picked; its mark would make no sense
    // while this widget has a source.
    if (id.isEmpty() && hasSource())
        mark.clear();
    if (!mark.isEmpty() && withResolution && frameSize.width() > 0 && frameSize.height() > 0)
        mark = QStringLiteral(" (%1x%2)").arg(frameSize.width()).arg(frameSize.height()) + mark;
    QAction* action = menu->addAction(text + mark);
    action->setCheckable(true);
    bool checked;
    if (id.isEmpty())
        checked = !hasSource();
    else if (id.startsWith(QLatin1String("scr")))
        checked = id == QStringLiteral("scr") + QString::number(screenIndex + 1);
    else if (id.startsWith(QLatin1String("network")))
        checked = id == QStringLiteral("network:") + networkUrl;
    else
        checked = !cameraDevice.isNull() && QString::fromUtf8(cameraDevice.id()) == id;
    action->setChecked(checked);
    // id and text are captured by value, since the entry is triggered long after this function has
    // returned.
    connect(action, &QAction::triggered, this, [this, id, text] { pick(id, text); });
}

void VideoWidget::fillSourceMenu(QMenu* menu)
{
    if (!menu)
        return;
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    const auto* networkCameras = NetworkCameraManagerSettings::Instance()->collection();
    // With nothing to offer, a disabled line says so in place of an empty menu.
    if (cameras.isEmpty() && !screenCaptureAllowed && networkCameras->count() == 0) {
        menu->addAction(tr("No available cameras"))->setEnabled(false);
        // A lab with network cameras only adds its first one from here.
        addManagerEntry(menu);
        return;
    }
    addSourceEntry(menu, QString(), tr("Не выбрано"), false);
    menu->addSeparator();
    if (!cameras.isEmpty()) {
        addSection(menu, QT_TRANSLATE_NOOP("Generic", "Video cameras"));
        for (const QCameraDevice& device : cameras)
            addSourceEntry(menu, QString::fromUtf8(device.id()), device.description(), true);
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screenCaptureAllowed && !screens.isEmpty()) {
        addSection(menu, QT_TRANSLATE_NOOP("Generic", "Screen capture"));
        // Numbered from 1 in the id as in the text, matching the n - 1 in selectCam().
        for (int i = 0; i < screens.size(); ++i) {
            const QSize size = screens[i]->size();
            addSourceEntry(
                menu, QStringLiteral("scr") + QString::number(i + 1),
                QCoreApplication::translate("Generic", "Screen") +
                    QStringLiteral(" %1 (%2x%3)").arg(i + 1).arg(size.width()).arg(size.height()),
                false);
        }
    }
    if (networkCameras->count() > 0) {
        addSection(menu, QT_TRANSLATE_NOOP("Generic", "Network cameras"));
        for (NetworkCameraSettings* networkCamera : networkCameras->list())
            addSourceEntry(menu, QStringLiteral("network:") + networkCamera->getAddress(),
                           networkCamera->getName(), true);
    }
    addManagerEntry(menu);
    // Shown for information: the microphone in use is ticked but cannot be changed here.
    if (audio && session && session->audioInput() && !session->audioInput()->device().isNull()) {
        addSection(menu, QT_TRANSLATE_NOOP("Generic", "Microphones"));
        QAction* microphone = menu->addAction(session->audioInput()->device().description());
        microphone->setCheckable(true);
        microphone->setChecked(true);
        microphone->setEnabled(false);
    }
}

void VideoWidget::addManagerEntry(QMenu* menu)
{
    menu->addSeparator();
    QAction* manager = menu->addAction(
        StyleHelper::ColoredIcon(QStringLiteral(":/icons/network.svg"), QStringLiteral("#FFF"),
                                 QStringLiteral("#303030")),
        QCoreApplication::translate("Generic", "Network camera manager"));
    connect(manager, &QAction::triggered, this, [] { NetworkCameraManager::ShowDialog(); });
}

// The user's choice from the menu; an empty id means no source. Choosing by itself is switched off
// for good, or the next check would take a free camera after the user had asked for none.
void VideoWidget::pick(const QString& id, const QString& text)
{
    autoSelectCamera = false;
    requestedSource = id;
    releaseHeldSources();
    // After the widget's old entries are gone and before selectCam(), which then finds the id held
    // by this widget even if another one had it.
    registry()[id] = instanceId;
    selectCam();
    emit cameraPicked(text, id);
}

// Picks codecs by their descriptions. H.264 is taken when offered, otherwise the video codec stays
// unspecified. For audio AAC wins wherever it stands in the list: it replaces an MP3 found
// earlier, while an MP3 found later is skipped. With neither, the first codec offered is used.
QMediaFormat VideoWidget::recordingFormat()
{
    QMediaFormat format(QMediaFormat::UnspecifiedFormat);
    for (const QMediaFormat::VideoCodec codec : format.supportedVideoCodecs(QMediaFormat::Encode)) {
        const QString description = QMediaFormat::videoCodecDescription(codec);
        qDebug() << "Available codec" << description << codec;
        if (description.contains(QLatin1String("H.264")))
            format.setVideoCodec(codec);
    }
    qDebug() << "Default codec" << format.videoCodec();
    const QList<QMediaFormat::AudioCodec> audioCodecs =
        format.supportedAudioCodecs(QMediaFormat::Encode);
    bool chosen = false;
    for (const QMediaFormat::AudioCodec codec : audioCodecs) {
        const QString description = QMediaFormat::audioCodecDescription(codec);
        if (description.contains(QLatin1String("AAC"))) {
            format.setAudioCodec(codec);
            chosen = true;
        } else if (description.contains(QLatin1String("MP3")) && !chosen) {
            format.setAudioCodec(codec);
            chosen = true;
        }
    }
    if (!chosen && !audioCodecs.isEmpty())
        format.setAudioCodec(audioCodecs.first());
    return format;
}

void VideoWidget::startRecord(QString path, QMediaRecorder::Quality quality)
{
    startRecord(std::move(path), quality, -1);
}

// startMs is the time the record begins on the clock of the frames' stamps; a negative one means
// as soon as the recorder runs. recordStarted is emitted once the recorder is really recording, so
// without a picture, a recorder or a writable file there is no signal and recording stays false.
void VideoWidget::startRecord(QString path, QMediaRecorder::Quality quality, qint64 startMs)
{
    if (recording)
        return;
    if (path.isEmpty()) {
        const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        // The default folder is the program's choice, so it is made when missing.
        QDir().mkpath(movies);
        path = movies + QStringLiteral("/")
               + TextHelper::DateTimeFileString(QDateTime::currentDateTime(), true)
               + QStringLiteral(".mp4");
    }
    recordPath = path;
    bool started = false;
    if (recorder && recorder->recorderState() == QMediaRecorder::RecordingState) {
        // The last recording is still completing its file: it goes on by itself, and tells
        // of its end, while a new recorder takes this one.
        recorder = createRecorder(recorder->videoFrameRate());
    }
    if (frameSize.width() >= 1 && recorder) {
        recorder->setOutputLocation(QUrl::fromLocalFile(path));
        recorder->setQuality(quality);
        recorder->setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        qDebug() << "START REC" << recorder->videoFrameRate();
        // Set before record(), so the recorder knows where its time begins when it opens the file.
        recorder->setTimelineStart(startMs);
        recorder->record();
        // Opening the encoder takes its time; without a given start the video's clock
        // starts once it runs.
        recordStartMs = startMs >= 0 ? startMs : FrameSource::timestampNow();
        // A recorder that could not open its file does not count as recording.
        started = recorder->recorderState() == QMediaRecorder::RecordingState;
        // Frames went on coming while the file was opened. With a start of 1000 and frames stamped
        // 1010, 1040 and 1070, the feed hands over the last and counts the other two as lost.
        if (started)
            feed->setRecorder(recorder, startMs);
    }
    recording = started;
    if (started)
        emit recordStarted(recordPath);
}

void VideoWidget::startRecord(QString path)
{
    startRecord(path, QMediaRecorder::LowQuality);
}

void VideoWidget::startRecord()
{
    startRecord(QString(), QMediaRecorder::LowQuality);
}

void VideoWidget::stopRecord()
{
    stopRecord(-1);
}

// endMs is the time the record ends; zero or less means now. Returns at once, and recordStopped
// tells when the file is complete or the wait has run out.
void VideoWidget::stopRecord(qint64 endMs)
{
    if (!recording)
        return;
    // Cleared first, so a second stop does nothing even while the recorder is still busy with its
    // file.
    recording = false;
    // The recorder may have ended by itself, after a write error for instance; there is then
    // nothing left to stop.
    if (!recorder || recorder->recorderState() != QMediaRecorder::RecordingState)
        return;
    // The last network picture lasts until now, so the video ends with the record.
    if (player)
        addNetworkFrameCopies();
    // The recorder completes its file on its own thread and then tells (recordStopped);
    // nothing waits for it here, so whoever stops the recording is not held up.
    stopping = recorder;
    stopToldEarly = false;
    stopClock.start();
    const qint64 nowMs = FrameSource::timestampNow();
    // An end in the future is cut to now: with 5000 asked for at 4800, the video ends at 4800.
    recordEndMs = endMs > 0 ? std::min(endMs, nowMs) : nowMs;
    recorder->stopAt(recordEndMs);
    stopGuard->start(waits.stopWaitMs);
}

// Runs when the recorder has not told of its end within stopWaitMs. stopping stays set, so the
// handler in createRecorder() still recognises the late end and can clear it.
void VideoWidget::giveUpStopWait()
{
    if (!stopping)
        return;
    // The recorder still completes its file; whoever waits for the end goes on.
    qWarning().noquote() << "The video" << stopping->actualLocation().toLocalFile()
                         << "was not complete" << stopClock.elapsed()
                         << "ms after the stop; the recording is taken as ended";
    // Set before the signal, so the end is already marked as told while the receivers run.
    stopToldEarly = true;
    emit recordStopped(stopping->actualLocation().toLocalFile());
}
