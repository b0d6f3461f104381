#pragma once

#include "core/connections/ConnectionHelper.h"
#include "video/capture/CaptureFeed.h"

#include <QCameraDevice>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class CameraFrameSource;
class FrameSource;
class MyVideoSink;
class NetworkStreamPlayer;
class QCamera;
class QLabel;
class QMediaCaptureSession;
class QMenu;
class QTimer;
class QVideoWidget;
class ScreenCapture;
class VideoRecorder;

// The live video view and recorder: shows one source at a time (a camera, a
// screen, a network camera, or frames the owner supplies), hands every frame
// to its owner, stacks an underlay and an overlay image above the picture in
// overlay mode, and records the picture to MP4.
class VideoWidget : public QWidget
{
    Q_OBJECT
public:
    // The waits of the widget; tests shorten them.
    struct Timing
    {
        int firstSelectMs = 1000;
        int cameraCheckMs = 5000;
        int networkWatchdogMs = 2000;
        // Longest wait after a stop for the recording to complete its file; after it
        // the recording is told as stopped all the same.
        int stopWaitMs = 5000;
    };
    // Taken by every widget constructed afterwards.
    static void setTiming(const Timing& timing);
    static Timing timing();

    explicit VideoWidget(QWidget* parent = nullptr);
    VideoWidget(bool overlays, QString camera, QSize resolution, bool audio,
                QWidget* parent = nullptr);
    ~VideoWidget() override;

    bool hasSource() const;
    bool isCapturing() const;
    bool isRecording() const { return recording; }
    QString preferredCamera() const { return requestedSource; }
    void setPreferredCamera(QString source) { requestedSource = source; }
    void setAutoSelectCamera(bool value) { autoSelectCamera = value; }
    bool isScreenCaptureAllowed() const { return screenCaptureAllowed; }
    void setScreenCaptureAllowed(bool value) { screenCaptureAllowed = value; }
    QString lastRecordPath() const { return recordPath; }
    // When the last recording was stopped (FrameSource::timestampNow): frames taken before then
    // are its, the video lasts until then.
    qint64 lastRecordEnd() const { return recordEndMs; }
    QSize currentFrameSize() const { return frameSize; }
    // The frames a second the current source is set to give, 0 when it does not say (a
    // network camera, no source).
    double nominalFrameRate() const;
    QString instance() const { return instanceId; }
    double networkRecordingFrameRate() const { return networkFrameRate; }
    VideoRecorder* currentRecorder() const { return recorder; }
    // The layers stacked in the picture area, bottom first.
    const QList<QWidget*>& layerWidgets() const { return layers; }
    QLabel* videoLayer() const { return videoLabel; }
    QLabel* underlayLayer() const { return underlayLabel; }
    QLabel* overlayLayer() const { return overlayLabel; }
    QWidget* pictureArea() const { return container; }
    // True while a network camera that stopped sending is being reconnected; its last
    // picture stays under a notice that says so until frames flow again.
    bool isReconnecting() const { return reconnecting; }
    QLabel* reconnectNotice() const { return noticeLabel; }
    // The one text the picture area shows now: the notice of a lost network camera, else the
    // placeholder's while no picture has come, else none.
    QString areaText() const;

    void stopAll();
    void fillSourceMenu(QMenu* menu);
    QMediaFormat recordingFormat();
    // Shows and records the frames of a source the owner supplies (a synthetic
    // source, frames of a file); the widget takes it over and starts it. It
    // stays until the next source is chosen.
    void startFrameSource(FrameSource* source);
    // Starts the network pipeline for requestedSource ("network:" and an address).
    void startNetworkCamera();

    // Source identifier -> instance id of the widget that took the source.
    static const QMap<QString, QString>& sourcesInUse();
    // How often a network frame goes into a recording at the given rate whose video ends
    // lagMs before the wall clock: never while the video is ahead, else as often as
    // carries the video just past the clock, so it lasts as long as the record.
    static int networkFrameCopies(qint64 lagMs, double frameRate);

public slots:
    void startRecord(QString path, QMediaRecorder::Quality quality);
    // The video of a record that began at startMs (of FrameSource::timestampNow): it
    // begins then too, its first picture standing for the time before it came.
    void startRecord(QString path, QMediaRecorder::Quality quality, qint64 startMs);
    void startRecord(QString path);
    void startRecord();
    void stopRecord();
    // Ends the video at endMs of the frames' clock (FrameSource::timestampNow; now when not
    // positive or later): frames taken after it are not recorded.
    void stopRecord(qint64 endMs);
    void drawOverlay(QImage& image);
    void drawUnderlay(QImage& image);
    void stopCamera(bool close);
    void stopCamera();
    void recreate();
    void selectCam();

signals:
    // Every frame shown, with the time it was taken (FrameSource::timestampNow
    // milliseconds).
    void fetchFrame(QImage image, qint64 timestampMs = -1);
    void recordStarted(QString path);
    // The recording ended and its file is complete: after stopRecord (which returns at
    // once), or by itself on a write error.
    void recordStopped(QString path);
    void recordDurationChanged(qlonglong ms);
    // The recording lost a frame: dropped of offered since its start.
    void recordFramesDropped(int dropped, int offered);
    void cameraSelected(QString name, QString id);
    void cameraPicked(QString name, QString id);
    void cameraChanged();
    void reconnectingChanged(bool reconnecting);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void construct();
    void layoutLayers();
    void drawPlaceholder();
    QString placeholderTextNow() const;
    // The source's frames go to the feed on the thread the source gives them.
    void feedFrom(FrameSource* source);
    void showTaken(const CaptureFeed::Frame& frame);
    void updateImagesWanted();
    void onNetworkFrame(const QImage& image, qint64 timestampMs);
    void addNetworkFrameCopies();
    void showFrame(const QImage& image, QSize size, qint64 timestampMs);
    void forwardToVideoOutput(const QImage& image);
    void checkCamera();
    void networkReconnect();
    void networkError(const QString& message);
    void setReconnecting(bool on);
    void beginReconnect();
    void setLayerImage(QLabel* label, const QImage& image);
    void showVideoPicture(const QImage& image);
    void showVideoOutput();
    void hideVideoOutput();
    void dropVideoOutput();
    VideoRecorder* createRecorder(double frameRate);
    void addSourceEntry(QMenu* menu, const QString& id, const QString& text, bool withResolution);
    void addSection(QMenu* menu, const char* title);
    void addManagerEntry(QMenu* menu);
    void pick(const QString& id, const QString& text);
    void dropPipeline(bool closeCamera);
    void releaseSource();
    // Unmarks every source this widget holds in the process-wide "in use" list.
    void releaseHeldSources();
    // The stopped recording took longer than the stop wait to complete its file.
    void giveUpStopWait();

    VideoRecorder* recorder = nullptr;
    bool screenCaptureAllowed = false;
    QString recordPath;
    QCamera* camera = nullptr;
    ScreenCapture* screenCapture = nullptr;
    int screenIndex = -1;
    QCameraDevice cameraDevice;
    bool recording = false;
    QLabel* videoLabel = nullptr;
    QLabel* underlayLabel = nullptr;
    QLabel* overlayLabel = nullptr;
    QLabel* noticeLabel = nullptr;
    bool reconnecting = false;
    // Frames since the last reconnect; the notice goes once they flow again.
    int framesSinceReconnect = 0;
    QList<QWidget*> layers;
    MyVideoSink* sink = nullptr;
    QMediaCaptureSession* session = nullptr;
    QSize frameSize;
    QWidget* container = nullptr;
    QTimer* cameraCheckTimer = nullptr;
    QSize resolution;
    NetworkStreamPlayer* player = nullptr;
    QTimer* networkWatchdog = nullptr;
    double networkFrameRate = 12.0;
    QVideoWidget* videoOutput = nullptr;
    QString networkUrl;
    QString requestedSource;
    QString instanceId;
    int placeholderFontSize = 14;
    // The text the placeholder was last drawn with.
    QString placeholderText;
    bool audio = true;
    bool autoSelectCamera = true;
    QImage networkFrame;
    ConnectionHelper pipelineConnections{QString()};
    qint64 recordStartMs = 0;
    qint64 recordEndMs = -1;
    bool overlays = true;
    // The camera pipeline's camera and sink; an owner-supplied source.
    CameraFrameSource* cameraSource = nullptr;
    FrameSource* customSource = nullptr;
    Timing waits;
    // The recording being stopped, until it has completed its file.
    QPointer<VideoRecorder> stopping;
    std::shared_ptr<CaptureFeed> feed;
    QTimer* stopGuard = nullptr;
    QElapsedTimer stopClock;
    bool stopToldEarly = false;
    // The video layer's pictures, painted in turn: the one it does not show is painted again,
    // so that a frame shown takes no new memory.
    std::array<QPixmap, 2> videoPictures;
    int videoPictureTurn = 0;
};
