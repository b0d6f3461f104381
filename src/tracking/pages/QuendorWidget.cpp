/*
 * Runs one camera: shows its live video with the tracking overlay and records video and tracking
 * data side by side. Frames go from the video widget to the tracker, which announces each
 * processed one, and the overlay and notice are then drawn from the tracker's state. A start
 * creates a dated folder, starts the video, then the tracker, and undoes the video if either
 * fails. Button and clock follow the video's signals, and a camera counts as recording while the
 * video or the tracker still does.
 */
#include "tracking/pages/QuendorWidget.h"

#include "core/app/AppHelper.h"
#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/maze/QuendorMaze.h"
#include "tracking/model/QuendorModel.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "video/capture/VideoWidget.h"
#include "video/codec/VideoRecorder.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const ReadOnlyTitleStyle = "QLineEdit { background: transparent; border: 0 }";
const char* const VideoFileName = "video.mp4";
const char* const NoTime = "00:00";

}

QuendorWidget::QuendorWidget(QuendorModel* model, QWidget* parent)
    : QWidget(parent), tracker(model)
{
    setMinimumSize(100, 100);
    StyleHelper::Instance()->setStyledBackground(this, QStringLiteral("--n-idle"), Qt::transparent);
    // Without a tracker and its settings the panel stays empty: no child widgets are made and the
    // loop is not started. This is why toggleRecording() checks the video first.
    if (!tracker || !tracker->settings())
        return;
    build();
    connectParts();
    // Started last, when the widgets exist and the signals are connected.
    tracker->startWorking(10);
}

QuendorWidget::~QuendorWidget()
{
    // Emptied while the widget is still whole; the QObject base deletes the child widgets only
    // after this body.
    connections.clear();
}

QuendorModelSettings* QuendorWidget::settings() const
{
    return tracker ? tracker->settings() : nullptr;
}

void QuendorWidget::setRecordsFolder(const QString& folder)
{
    // An empty path stays empty, because startRecording() takes that as having no folder. Any
    // other goes through FolderSlash, as the record's name is appended to it directly.
    recordsPath = folder.isEmpty() ? QString() : FileUtilities::FolderSlash(folder);
}

void QuendorWidget::build()
{
    QuendorModelSettings* entry = tracker->settings();
    auto* layout = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout();
    title = new QLineEdit(entry->getTitle(), this);
    title->setReadOnly(true);
    title->setMinimumWidth(60);
    title->setPlaceholderText(tr("Название камеры"));
    title->setAccessibleName(title->placeholderText());
    title->setStyleSheet(QLatin1String(ReadOnlyTitleStyle));
    rename = new QPushButton(this);
    rename->setFlat(true);
    rename->setFixedSize(28, 28);
    rename->setIconSize(QSize(16, 16));
    StyleHelper::SetButtonIcon(rename, QStringLiteral(":/icons/edit.svg"), QStringLiteral("#FFF"));
    rename->setCursor(Qt::PointingHandCursor);
    rename->setToolTip(tr("Изменить название"));
    titleRow->addWidget(title);
    titleRow->addWidget(rename, 100, Qt::AlignLeft);
    layout->addLayout(titleRow);

    video = new VideoWidget(true, entry->getCamera(), QSize(), false, this);
    layout->addWidget(video, 100);
    notice = new QLabel(this);
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    notice->setWordWrap(true);
    // Hidden until showNotice() has something to say, so it takes no room in the layout.
    notice->hide();
    layout->addWidget(notice);

    auto* recordRow = new QHBoxLayout();
    record = new QPushButton(this);
    record->setIcon(MediaHelper::icon(QStringLiteral(":/icons/record.svg")));
    record->setFixedSize(32, 32);
    record->setIconSize(QSize(28, 28));
    record->setCheckable(true);
    record->setCursor(Qt::PointingHandCursor);
    // Checked while this camera records.
    record->setToolTip(tr("Запись"));
    record->setAccessibleName(record->toolTip());
    time = new QLabel(QLatin1String(NoTime), this);
    maze = new QComboBox(this);
    // The box is for display: it holds the single title of the tracker's maze, or an empty row
    // without one, and cannot be opened.
    maze->addItem(tracker->maze() ? tracker->maze()->displayTitle() : QString());
    maze->setEnabled(false);
    maze->setAccessibleName(tr("Лабиринт"));
    recordRow->addWidget(record);
    recordRow->addWidget(time);
    recordRow->addStretch(100);
    recordRow->addWidget(maze);
    layout->addLayout(recordRow);

    auto* subjectRow = new QHBoxLayout();
    subject = new QLineEdit(this);
    comment = new QLineEdit(this);
    subjectRow->addStretch(100);
    auto* subjectLabel = new QLabel(tr("Испытуемый"), this);
    subjectLabel->setBuddy(subject);
    subjectRow->addWidget(subjectLabel);
    subjectRow->addWidget(subject);
    auto* commentLabel = new QLabel(tr("Коммент"), this);
    commentLabel->setBuddy(comment);
    subjectRow->addWidget(commentLabel);
    subjectRow->addWidget(comment);
    layout->addLayout(subjectRow);
}

void QuendorWidget::showTitleReadOnly()
{
    rename->show();
    title->setReadOnly(true);
    title->setStyleSheet(QLatin1String(ReadOnlyTitleStyle));
}

void QuendorWidget::connectParts()
{
    QuendorModelSettings* entry = tracker->settings();
    // Makes the title editable; the end of the edit stores the text and brings the read-only look
    // and the rename button back.
    connections << connect(rename, &QPushButton::clicked, this, [this] {
        title->setReadOnly(false);
        rename->hide();
        title->setStyleSheet(QString());
        title->setFocus();
    });
    connections << connect(title, &QLineEdit::editingFinished, this, [this, entry] {
        entry->setTitle(title->text());
        showTitleReadOnly();
    });
    connections << connect(video, &VideoWidget::cameraSelected, this,
                           [entry](QString name, QString) { entry->setCamera(name); });
    connections << connect(video, &VideoWidget::fetchFrame, this,
                           [this](QImage image, qint64 taken) {
                               tracker->setImage(image, taken);
                           });
    // Queued, so the drawing runs from this widget's event loop and not inside the tracker's
    // signal. Overlay and frame are fetched at that moment, so a delayed call shows the tracker's
    // state as it is by then.
    connections << connect(tracker, &QuendorModel::frameProcessed, this, [this] {
        QImage overlay = tracker->overlayImage();
        video->drawOverlay(overlay);
        showNotice(tracker->lastFrame());
    }, Qt::QueuedConnection);
    connections << connect(video, &VideoWidget::recordStarted, this,
                           [this](QString) { record->setChecked(true); });
    connections << connect(video, &VideoWidget::recordStopped, this, [this](QString) {
        record->setChecked(false);
        time->setText(QLatin1String(NoTime));
    });
    connections << connect(video, &VideoWidget::recordDurationChanged, this, [this](qlonglong ms) {
        time->setText(TextHelper::TimeToText(double(ms) / 1000.0, false));
    });
    connections << connect(record, &QPushButton::clicked, this, [this] {
        // The button shows the video's state, which the start or stop sets again.
        record->setChecked(isRecording());
        if (isRecording())
            stopRecording();
        else
            startRecording();
    });
    // With no experiment the text just stays in the field, and startRecording() picks it up.
    connections << connect(subject, &QLineEdit::editingFinished, this, [this] {
        if (QuendorExperiment* experiment = tracker->experiment())
            experiment->setSubject(subject->text());
    });
    connections << connect(comment, &QLineEdit::editingFinished, this, [this] {
        if (QuendorExperiment* experiment = tracker->experiment())
            experiment->setComment(comment->text());
    });
}

bool QuendorWidget::isRecording() const
{
    // Either one is enough, so when just one of the two has ended, a click still stops the other.
    return (video && video->isRecording()) || (tracker && tracker->isRecording());
}

void QuendorWidget::toggleRecording(bool start)
{
    if (!video)
        return;
    // Asking for the state the camera is already in does nothing, so starting all cameras leaves
    // running recordings untouched.
    if (start && !isRecording())
        startRecording();
    else if (!start && isRecording())
        stopRecording();
}

void QuendorWidget::refuseStart(const QString& reason)
{
    // The reason goes to the log as well as to the user.
    qWarning() << "Tracking recording not started:" << reason;
    AppHelper::warningMessage(reason);
}

void QuendorWidget::startRecording()
{
    if (recordsPath.isEmpty()) {
        qWarning() << "No folder for tracking records";
        AppHelper::warningMessage(tr("Нет папки для записей трекинга"));
        return;
    }
    // Without a picture the record would hold a 0x0 frame and no video.
    if (!video->hasSource() || video->currentFrameSize().isEmpty()) {
        refuseStart(tr("Запись не начата: нет изображения с камеры. "
                       "Выберите камеру правой кнопкой мыши по области видео."));
        return;
    }
    const QString folder = recordsPath
                           + TextHelper::DateTimeFileString(QDateTime::currentDateTime(), true)
                           + QStringLiteral("/");
    // Has to be asked before the folder is made; afterwards it exists either way.
    const bool fresh = !QDir(folder).exists();
    if (!FileUtilities::createIfNotExists(folder)) {
        AppHelper::warningMessage(tr("Не удалось создать папку записи:") + QStringLiteral("\n")
                                  + folder);
        return;
    }
    video->startRecord(folder + QLatin1String(VideoFileName), QMediaRecorder::LowQuality);
    QString failure;
    // The tracker judges a stall, and the record's statistics its gaps, by the rate the
    // camera is set to give beside the frames it delivers.
    tracker->setNominalFrameRate(video->nominalFrameRate());
    // The tracker is started only once the video records, so a video that fails leaves no tracking
    // files to undo.
    if (!video->isRecording())
        failure = tr("Запись видео не началась.");
    else if (!tracker->startRecording(folder))
        failure = tr("Файлы трекинга не открылись.");
    if (!failure.isEmpty()) {
        // Needed when the tracker failed after the video had started.
        video->stopRecord();
        // A new folder holds only what this start made.
        if (fresh)
            removeOnceVideoIsComplete(folder);
        refuseStart(failure + QStringLiteral("\n") + folder);
        return;
    }
    // Set on success only, so a refused start keeps the folder of the last recording.
    lastFolder = folder;
    // What was typed before the start belongs to this record; later edits follow it.
    // Saved once: every save waits for the disk on the thread all cameras' frames pass.
    if (QuendorExperiment* experiment = tracker->experiment()) {
        // Four values are set here, two of them in writeCameraInfo(); with automatic saving off
        // they reach the disk in the single save() below. It is switched on again so that later
        // edits are saved as they are made.
        experiment->setAutoSave(false);
        writeCameraInfo();
        experiment->setSubject(subject->text());
        experiment->setComment(comment->text());
        experiment->setAutoSave(true);
        experiment->save();
    }
}

// Removes the folder of a refused start, at once when no recorder is at work and otherwise when
// the recorder reports that it has stopped or is destroyed. It expects stopRecord() to have been
// called already.
void QuendorWidget::removeOnceVideoIsComplete(const QString& folder)
{
    VideoRecorder* completing = video->currentRecorder();
    if (!completing || completing->recorderState() != QMediaRecorder::RecordingState) {
        QDir(folder).removeRecursively();
        return;
    }
    // The recorder completes its file on its own thread and removes it when it holds no
    // frame; a removal racing it would leave the folder behind.
    auto* once = new QObject(this);
    const auto remove = [once, folder] {
        QDir(folder).removeRecursively();
        once->deleteLater();
    };
    connect(completing, &VideoRecorder::recorderStateChanged, once,
            [remove](QMediaRecorder::RecorderState state) {
        if (state == QMediaRecorder::StoppedState)
            remove();
    });
    // Covers a recorder that is deleted without reporting a stop. Should both signals arrive, the
    // second finds no folder and changes nothing.
    connect(completing, &QObject::destroyed, once, remove);
}

void QuendorWidget::stopRecording()
{
    video->stopRecord();
    tracker->stopRecording();
    // A video that ended alone has told its end already; the button follows the tracker.
    record->setChecked(isRecording());
}

// Picks the notice for the latest frame. An animal out of sight comes before a followed thing that
// does not move, and an empty text hides the label.
void QuendorWidget::showNotice(const TrackedFrame& tracked)
{
    QString text;
    if (tracked.unseenMs >= NoticeMs)
        text = tr("Животное не видно уже %1 с").arg(tracked.unseenMs / 1000);
    else if (tracked.followsStill && tracked.stillMs >= NoticeMs)
        text = tr("Отслеживается то, что не двигалось с тех пор, как появилось: "
                  "проверьте, что это животное");
    // Leaves the label alone when nothing changes, which spares a new layout for each frame.
    // isHidden() tells the label's own state, while isVisible() would also be false on a page not
    // shown.
    if (text == notice->text() && notice->isHidden() == text.isEmpty())
        return;
    notice->setText(text);
    notice->setAccessibleName(text);
    notice->setVisible(!text.isEmpty());
}

// Ends the tracker's loop but leaves the widgets standing; the page calls it before it releases a
// panel and when it is shut down itself.
void QuendorWidget::finish()
{
    qDebug() << "Finish Quendor";
    if (tracker)
        tracker->stopWorking();
}

void QuendorWidget::writeCameraInfo()
{
    // Title and camera are read from the settings at the start of the record, so a later rename
    // does not reach an experiment already begun.
    QuendorModelSettings* entry = settings();
    QuendorExperiment* experiment = tracker ? tracker->experiment() : nullptr;
    if (!entry || !experiment)
        return;
    experiment->setCameraName(entry->getTitle());
    experiment->setCameraId(entry->getCamera());
}
