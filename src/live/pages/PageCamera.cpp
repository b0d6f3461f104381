/*
 * Shows one video source with a row of controls below it, and records from it or saves a single
 * frame as a photo. init creates the VideoWidget and the controls; the buttons call straight into
 * that widget, while its signals come back queued to applyRecordingState and applyCameraState,
 * which update the controls and the stored camera. A photo waits for the next fetchFrame signal.
 * deinit and the destructor both end in release, after which videoWidget is null, so code that can
 * run later checks it first.
 */
#include "live/pages/PageCamera.h"

#include "core/app/AppHelper.h"
#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "video/capture/VideoWidget.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/media/MediaHelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QSize IconSize(24, 24);
const QSize ButtonSize(28, 28);
const QSize CameraResolution(1920, 1080);

// Null when there is no model or its settings are of another type, so callers test the result.
// Looked up at each use, so the page holds no pointer that could go stale.
AbstractStudioSettings* studioSettings()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    return model ? qobject_cast<AbstractStudioSettings*>(model->settings()) : nullptr;
}

} // namespace

PageCamera::PageCamera(QWidget* parent) : AbstractPage(parent) {}

PageCamera::~PageCamera()
{
    // Covers a page destroyed without deinit; after deinit, videoWidget is already null and
    // release returns early.
    release();
}

QString PageCamera::PhotoPath()
{
    return FileUtilities::FolderSlash(
               QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
           + PhotoFileName;
}

void PageCamera::init()
{
    auto* grid = new QGridLayout(this);
    AbstractStudioSettings* settings = studioSettings();
    const QString camera = settings ? settings->getLastCamera() : QString();
    videoWidget = new VideoWidget(false, camera, CameraResolution, true, nullptr);

    // The record mark keeps its own colour in every theme.
    recordButton = UIHelper::imageButton(MediaHelper::icon(QStringLiteral(":/icons/record.svg")),
                                         tr("Запись"), IconSize, ButtonSize);
    connect(recordButton, &QPushButton::clicked, this, [this] {
        // Asked for at the click, so a quality changed since init applies; without settings the
        // recording falls back to low quality.
        AbstractStudioSettings* s = studioSettings();
        if (videoWidget)
            videoWidget->startRecord(QString(), s ? s->getVideoRecordingQuality()
                                                  : QMediaRecorder::LowQuality);
    });
    stopButton = UIHelper::imageButton(QStringLiteral(":/icons/stop.svg"), tr("Стоп"), IconSize,
                                       ButtonSize);
    connect(stopButton, &QPushButton::clicked, this, [this] {
        if (videoWidget)
            videoWidget->stopRecord();
    });
    // Nothing is recording yet. From here on applyRecordingState swaps the two buttons, so one of
    // them shows at a time.
    stopButton->hide();
    photoButton = UIHelper::imageButton(QStringLiteral(":/icons/camera.svg"),
                                        tr("Capture photo"), IconSize, ButtonSize);
    connect(photoButton, &QPushButton::clicked, this, [this] { capturePhoto(); });
    NPushButton* showButton = UIHelper::imageButton(
        QStringLiteral(":/icons/folder.svg"),
        QCoreApplication::translate("Generic", "Show in explorer"), IconSize, ButtonSize);
    connect(showButton, &QPushButton::clicked, this,
            [this] { AppHelper::showInFolder(lastRecordPath); });

    durationLabel = new QLabel(QStringLiteral("00:00"));
    // As wide from the start as the longest time it shows, so the time running on moves
    // nothing beside it.
    durationLabel->ensurePolished();
    durationLabel->setMinimumWidth(
        durationLabel->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")));

    fileButton = new QPushButton();
    fileButton->setFlat(true);
    connect(fileButton, &QPushButton::clicked, this, [this] {
        if (!lastRecordPath.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(lastRecordPath));
    });
    fileBar = new QWidget();
    fileBar->setContentsMargins(0, 0, 0, 0);
    auto* fileLayout = new QHBoxLayout(fileBar);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(2);
    fileLayout->addWidget(fileButton);
    fileLayout->addWidget(showButton);
    fileBar->hide();

    // Queued, so the controls change from the event loop and not inside VideoWidget's own call.
    // Kept in connections so that release can cut them together.
    connections << connect(videoWidget, &VideoWidget::recordStarted, this,
                           [this] { applyRecordingState(QString(), true); },
                           Qt::QueuedConnection);
    connections << connect(videoWidget, &VideoWidget::recordStopped, this,
                           [this](QString path) { applyRecordingState(path, false); },
                           Qt::QueuedConnection);
    connections << connect(videoWidget, &VideoWidget::recordDurationChanged, this,
                           [this](qlonglong ms) {
                               // Milliseconds are kept for lastDurationMs, while the label's text
                               // is made from seconds: 61500 becomes 61.5.
                               recordDurationMs = ms;
                               durationLabel->setText(TextHelper::TimeToText(ms / 1000.0, false));
                           },
                           Qt::QueuedConnection);
    connections << connect(videoWidget, &VideoWidget::cameraChanged, this,
                           [this] { applyCameraState(); }, Qt::QueuedConnection);

    auto* bar = new QHBoxLayout();
    bar->addWidget(recordButton);
    bar->addWidget(stopButton);
    bar->addWidget(photoButton);
    bar->addWidget(durationLabel);
    bar->addStretch(100);
    bar->addWidget(fileBar);
    grid->addWidget(videoWidget, 0, 0);
    // The bar spans the row: the last recording coming and going at its right end leaves
    // the record and stop buttons where they are. Centred, the row moved with its width.
    grid->addLayout(bar, 1, 0);
    grid->setRowStretch(0, 100);

    applyCameraState();
}

void PageCamera::deinit()
{
    AbstractPage::deinit();
    release();
}

void PageCamera::release()
{
    // The links go first, so that what stopAll emits does not come back to a page being closed,
    // and a photo still waiting for its frame is dropped.
    connections.clear();
    photoConnections.clear();
    if (!videoWidget)
        return;
    videoWidget->stopAll();
    // Deleted from the event loop, not on the spot, in case a call of the widget is still on the
    // stack; the null pointer then marks the page as released.
    videoWidget->deleteLater();
    videoWidget = nullptr;
}

bool PageCamera::fillMenu(QMenu* menu)
{
    if (!videoWidget)
        return false;
    videoWidget->fillSourceMenu(menu);
    return true;
}

void PageCamera::applyCameraState()
{
    if (!videoWidget)
        return;
    recordButton->setEnabled(videoWidget->hasSource());
    // Written only when different, so a page opened on the stored camera causes no needless write.
    AbstractStudioSettings* settings = studioSettings();
    if (settings && settings->getLastCamera() != videoWidget->preferredCamera())
        settings->setLastCamera(videoWidget->preferredCamera());
}

// The start passes an empty path, which forgets the previous recording and hides its bar; the stop
// passes the finished file, for example "a/clip.mp4", shown as "clip" with the full path as
// tooltip.
void PageCamera::applyRecordingState(const QString& path, bool recording)
{
    lastRecordPath = path;
    recordButton->setVisible(!recording);
    stopButton->setVisible(recording);
    fileButton->setText(path.isEmpty() ? QString() : QFileInfo(path).completeBaseName());
    fileButton->setToolTip(path);
    fileBar->setVisible(!path.isEmpty());
}

void PageCamera::capturePhoto()
{
    if (!videoWidget)
        return;
    // Saved from the next frame that arrives; a second click before it changes nothing.
    photoConnections << connect(videoWidget, &VideoWidget::fetchFrame, this,
                                [this](QImage image) { savePhoto(image); },
                                Qt::DirectConnection);
}

void PageCamera::savePhoto(const QImage& image)
{
    // An empty frame leaves the connection in place, so the next one is tried.
    if (image.isNull())
        return;
    // Disconnected before writing, so one capture takes one frame: a failed save is reported and
    // not retried with the frame after it.
    photoConnections.clear();
    const QString path = PhotoPath();
    // The Pictures folder is the program's choice, so it is made when missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "JPG", PhotoQuality)) {
        const QString message =
            tr("The photo could not be saved to %1.").arg(QDir::toNativeSeparators(path));
        qDebug().noquote() << message;
        GlobalConsole::writeItem(message, QString(), QDateTime::currentDateTime());
    }
}
