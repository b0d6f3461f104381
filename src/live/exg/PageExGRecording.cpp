// The record of the ExG live page: one record folder for every connected device at once,
// with the experiment description, the event log, the camera video and a copy of the scene.

#include "live/exg/PageExG.h"

#include "frame/studio/AbstractStudioView.h"

#include "core/app/AppHelper.h"
#include "core/platform/ArrivalClock.h"
#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "display/device/AbstractDeviceActivatedWidget.h"
#include "display/scene/VisualSetup.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EDFWriter.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "live/page/AbstractGridSettings.h"
#include "live/recording/AnnotationsWidget.h"
#include "live/recording/RecorderWidget.h"
#include "signal/values/PatientInfo.h"
#include "video/capture/VideoWidget.h"
#include "video/codec/VideoRecorder.h"
#include "video/sources/FrameSource.h"
#include "widgets/factories/IconWidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QString RecordFileSuffix = QStringLiteral(".edf");
const QString RecordingIcon = QStringLiteral(":/resources/icons/record_animated.svg");
// The drawing is in the toolkit's ink; on the tab it shows in the colour of recording.
const QString RecordingColour = QStringLiteral("#E53935");
const QString SyncPrefix = QStringLiteral("Sync");

void report(const QString& message)
{
    qDebug().noquote() << message;
    GlobalConsole::writeItem(message, QString(), QDateTime::currentDateTime());
}

// The program and its version, as every record's header names them.
const QString& recordingProgram()
{
    static const QString program = QCoreApplication::applicationName() + QLatin1Char(' ')
                                   + AppHelper::appVersion(true);
    return program;
}

} // namespace

PatientInfo PageExG::RecordHeader(const QString& pageName, const QString& deviceName,
                                  qint64 startMs)
{
    PatientInfo header;
    header.sex = -1;
    header.equipment = deviceName;
    header.patientAdditional = QString(pageName).remove(QStringLiteral("Page"));
    header.recordingAdditional = recordingProgram();
    if (startMs > 0)
        header.setStart(QDateTime::fromMSecsSinceEpoch(startMs));
    return header;
}

qint64 PageExG::AskedMomentUs(qint64 askedUs, qint64 nowUs)
{
    return askedUs > 0 ? std::min(askedUs, nowUs) : nowUs;
}

double PageExG::recordSeconds(qint64 filesEndMs) const
{
    // Not when the GUI thread got to the stop: a held thread would add its hold.
    if (filesEndMs > 0)
        return double(filesEndMs) / 1000.0;
    return double(QDateTime::currentMSecsSinceEpoch() - recordStartMs) / 1000.0;
}

qint64 PageExG::recordClockMs() const
{
    // The sample clock of the first file: its marks and the Sync labels tell one time.
    for (DeviceProcessor* processor : std::as_const(processors)) {
        const EDFWriter* filtered = processor->isRecording() ? processor->edfWriter() : nullptr;
        if (filtered && filtered->isFileOpen())
            return filtered->sampleClockMs();
    }
    return QDateTime::currentMSecsSinceEpoch() - recordStartMs;
}

QString PageExG::recordFolder() const
{
    return experiment ? experiment->recordFolder() : QString();
}

QString PageExG::fileNameFor(const QString& deviceName, const QStringList& taken) const
{
    // Two devices of one name must not share a file, nor one's file be another's annotation
    // file; a record folder may also travel to a file system that ignores case.
    const auto clashes = [&taken](const QString& file) {
        for (const QString& other : taken) {
            if (other.compare(file, Qt::CaseInsensitive) == 0
                || EdfAnnotationFile::NameFor(other).compare(file, Qt::CaseInsensitive) == 0
                || EdfAnnotationFile::NameFor(file).compare(other, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    const QString base = DeviceFiles::SafeFileName(deviceName);
    QString file = base + RecordFileSuffix;
    for (int n = 2; clashes(file); ++n)
        file = base + QLatin1Char('-') + QString::number(n) + RecordFileSuffix;
    return file;
}

bool PageExG::startRecord(qint64 askedUs)
{
    if (recording) {
        recordError = recordStopping ? tr("The previous record is still being finished.")
                                     : tr("A record is already running.");
        return false;
    }
    if (processors.isEmpty()) {
        recordError = tr("No device is connected.");
        return false;
    }
    // A device's files may be another record's (a belt page's own), or still wait for the
    // samples of its stop: this record would list files it does not write, and its stop
    // would end that record.
    for (DeviceProcessor* processor : std::as_const(processors)) {
        if (processor->isRecording()) {
            AbstractDevice* device = processor->device();
            recordError = tr("%1 is recording already.")
                              .arg(device ? device->name() : processor->recordBasePath());
            report(recordError);
            return false;
        }
    }
    recordError.clear();

    // One instant starts the record: its files' headers, its Duration, its video and its
    // marks all count from it, however long the preparation below takes, and however long
    // the request waited before it.
    const qint64 nowUs = ArrivalClock::nowUs();
    const qint64 startUs = AskedMomentUs(askedUs, nowUs);
    const qint64 startMs = startUs / 1000;
    const qint64 startSteadyMs = FrameSource::timestampNow() - (nowUs - startUs) / 1000;

    AbstractGridStudioModel* model = AbstractGridStudioModel::instance();
    QString folderError;
    // Named when the record starts, as its files' headers are.
    const QString folder =
        model ? model->newRecordFolder(&folderError, QDateTime::fromMSecsSinceEpoch(startMs))
              : QString();
    if (folder.isEmpty()) {
        recordError = folderError.isEmpty() ? tr("There is no folder for records.") : folderError;
        report(recordError);
        return false;
    }

    experiment = new ExperimentInfo(folder + ExperimentFileName + QLatin1Char('.')
                                    + ExperimentInfo::Extension);
    if (usesCommonSubject()) {
        const QString subject = pageSettings ? pageSettings->getSelectedSubject() : QString();
        if (experiment->getSubjectGuid() != subject)
            experiment->setSubjectGuid(subject);
    }

    QStringList records;
    for (DeviceProcessor* processor : std::as_const(processors)) {
        AbstractDevice* device = processor->device();
        if (!device)
            continue;
        const QString file = fileNameFor(device->name(), records);
        processor->startRecord(folder + file, startUs,
                               RecordHeader(name(), device->name(), startMs));
        EDFWriter* filtered = processor->edfWriter();
        if (!processor->isRecording() || !filtered || !filtered->isFileOpen()) {
            // Its writer told the console why; the other devices record all the same.
            processor->stopRecord();
            continue;
        }
        records.append(file);
    }
    if (records.isEmpty()) {
        abandonStart(folder, tr("No recording file could be created in %1.")
                                 .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    experiment->setRecordList(records);
    if (!QFileInfo::exists(experiment->getFilepath()) && !experiment->save()) {
        abandonStart(folder, tr("The experiment file could not be written in %1.")
                                 .arg(QDir::toNativeSeparators(folder)));
        return false;
    }

    bool videoStarted = false;
    if (videoWidget && videoWidget->isCapturing() && settings()->getRecordFromCamera()) {
        AbstractGridStudioSettings* studio = AbstractGridStudioSettings::instance();
        const QMediaRecorder::Quality quality =
            studio ? studio->getVideoRecordingQuality() : QMediaRecorder::LowQuality;
        videoWidget->startRecord(folder + VideoFileName, quality, startSteadyMs);
        videoStarted = videoWidget->isRecording();
        if (!videoStarted)
            report(tr("The camera video could not be recorded into %1.")
                       .arg(QDir::toNativeSeparators(folder + VideoFileName)));
    }
    recordFolderStarted(folder);

    clearHeldLog();
    recording = true;
    recordStopping = false;
    recordEndUs = 0;
    recordStartMs = startMs;
    if (recorder) {
        recorder->start(true, true);
        recorder->setStartTime(startMs);
    }
    // Only a file that is being written is named in the description, after the record's
    // clock has started with the video's: a busy disk may hold the write up.
    if (videoStarted)
        experiment->toggleMedia(VideoFileName, true);
    if (!recordIcon) {
        recordIcon = new IconWidget(RecordingIcon, RecordingColour, QSize());
        recordIcon->setFixedSize(16, 16);
    }
    recordIconShown = true;
    emit tabExtraWidgetChange(recordIcon);
    manageRecordingActivatedWidgets();
    return true;
}

void PageExG::abandonStart(const QString& folder, const QString& reason)
{
    recordError = reason;
    report(reason);
    for (DeviceProcessor* processor : std::as_const(processors))
        processor->stopRecord();
    delete experiment;
    experiment = nullptr;
    // The folder was made for this record a moment ago; what is in it is of no use.
    if (!QDir(folder).removeRecursively())
        qDebug() << "Could not remove" << folder;
}

bool PageExG::stopRecord(qint64 askedUs)
{
    if (!recording)
        return false;
    // Stopped already; it ends once the files have closed and the camera has completed
    // its video.
    if (recordStopping)
        return true;
    // The record ends when the stop was asked for, however late the GUI thread got here:
    // each device's files take its samples of before then (blocks still in the queue, and
    // those it has still to send), then close, and the record's length is where their
    // samples end. The camera's video ends then too. The description is written after the
    // camera stopped, as a busy disk may hold it up.
    const qint64 nowUs = ArrivalClock::nowUs();
    const qint64 endUs = AskedMomentUs(askedUs, nowUs);
    endingWarnings.clear();
    endingFilesMs = 0;
    filesEndTaken = false;
    endingUndescribed = false;
    recordStopping = true;
    recordEndUs = endUs;
    manageRecordingActivatedWidgets();
    cameraPending = false;
    if (videoWidget && videoWidget->isRecording()) {
        cameraStopping = true;
        cameraPending = true;
        videoWidget->stopRecord(FrameSource::timestampNow() - (nowUs - endUs) / 1000);
        // The camera's end reaches the page queued. A camera that ended already but whose
        // report will never come (its recorder was not running) would hold the record
        // open: the record ends after whatever the queue holds.
        const VideoRecorder* camera = videoWidget ? videoWidget->currentRecorder() : nullptr;
        if (!camera || camera->recorderState() == QMediaRecorder::StoppedState) {
            cameraPending = false;
            QMetaObject::invokeMethod(this, [this] { endWhenDone(); }, Qt::QueuedConnection);
        }
    }
    filesClosing = 0;
    for (DeviceProcessor* processor : std::as_const(processors)) {
        if (!processor->isRecording())
            continue;
        ++filesClosing;
        closingConnections << connect(
            processor, &DeviceProcessor::recordClosed, this,
            [this](qint64 samplesEndMs, const QStringList& warnings) {
                endingFilesMs = std::max(endingFilesMs, samplesEndMs);
                endingWarnings += warnings;
                // The files close inside the processor's handling of a block: the record
                // ends from the event loop.
                if (--filesClosing == 0)
                    QMetaObject::invokeMethod(this, [this] { endWhenDone(); },
                                              Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
        processor->finishRecord(endUs);
    }
    if (filesClosing == 0)
        endWhenDone();
    return true;
}

void PageExG::takeFilesEnd()
{
    if (std::exchange(filesEndTaken, true))
        return;
    closingConnections.clear();
    filesClosing = 0;
    endingSeconds = recorder ? recordSeconds(endingFilesMs) : -1.0;
    endingUndescribed = true;
}

void PageExG::endWhenDone()
{
    if (!recording || !recordStopping || filesClosing > 0)
        return;
    if (!filesEndTaken) {
        takeFilesEnd();
        // The files are closed: no mark goes into the event log that they could not take.
        if (cameraPending)
            describeRecordEnd();
    }
    if (!cameraPending)
        finalizeRecord();
}

void PageExG::describeRecordEnd()
{
    // Once, whichever comes first: the stop after the camera, or the record's end while
    // the camera was stopping.
    if (!endingUndescribed)
        return;
    endingUndescribed = false;
    const QString subject = pageSettings ? pageSettings->getSelectedSubject() : QString();
    if (experiment) {
        if (titleEdit)
            experiment->setTitle(titleEdit->text());
        if (usesCommonSubject() && experiment->getSubjectGuid() != subject)
            experiment->setSubjectGuid(subject);
        if (endingSeconds >= 0)
            experiment->setDuration(endingSeconds);
    }
    tellRecordWarnings(std::exchange(endingWarnings, {}));
}

void PageExG::onCameraRecordStopped()
{
    if (recording && recordStopping) {
        cameraPending = false;
        endWhenDone();
        return;
    }
    // A camera that fails on its own leaves the devices recording.
    if (recording)
        report(tr("The camera stopped recording before the record ended."));
}

void PageExG::finalizeRecord()
{
    if (!recording)
        return;
    if (recordStopping) {
        // Ended before its files took the blocks still queued (the page closes): they
        // close with what they have.
        for (DeviceProcessor* processor : std::as_const(processors)) {
            if (processor->isRecording())
                processor->stopRecord();
        }
        takeFilesEnd();
    }
    describeRecordEnd();
    beforeFinalizeRecord();
    reportLostCameraFrames();
    recording = false;
    recordStopping = false;
    if (recorder)
        recorder->stop();
    const QString folder =
        experiment ? FileUtilities::FolderSlash(QFileInfo(experiment->getFilepath()).absolutePath())
                   : QString();
    recordFolderFinalized(folder);
    if (visualSetup && !folder.isEmpty())
        visualSetup->saveAs(folder + VisualSetup::RecordFileName);
    recordIconShown = false;
    emit tabExtraWidgetChange(nullptr);
    manageRecordingActivatedWidgets();
    if (experiment) {
        experiment->deleteLater();
        experiment = nullptr;
    }
    if (titleEdit)
        titleEdit->setText(QString());
    for (const std::function<void()>& then : std::exchange(recordEndWaiters, {}))
        then();
    showRecordWarning();
}

void PageExG::whenRecordEnds(std::function<void()> then)
{
    if (recording)
        recordEndWaiters.append(std::move(then));
    else
        then();
}

void PageExG::reportLostCameraFrames()
{
    if (!cameraStopping)
        return;
    cameraStopping = false;
    // The camera takes no frame once it is told to stop, so its figures are final here.
    const VideoRecorder* camera = videoWidget ? videoWidget->currentRecorder() : nullptr;
    if (!camera || camera->droppedFrames() == 0)
        return;
    const int dropped = camera->droppedFrames();
    const int offered = dropped + camera->acceptedFrames();
    writeEventLog(VideoRecorder::droppedFramesText(dropped, offered));
    if (recorder)
        recorder->setDroppedFrames(dropped, offered);
}

void PageExG::onRecorderStart()
{
    // The recorder's own echo of a start in progress changes nothing.
    if (recording && !recordStopping)
        return;
    if (startRecord(recorder->askedUs()))
        return;
    recorder->start(false, false);
    if (!recording && !recordError.isEmpty())
        AppHelper::openWarning(recordError, tr("Record"), this);
}

bool PageExG::promptDeviceAction(QString action)
{
    if (!recording)
        return true;
    QString text = tr("This action will abort record.");
    if (action == QLatin1String("reconnect"))
        text = tr("Reconnection will abort record.");
    else if (action == QLatin1String("disconnect"))
        text = tr("Disconnect will abort record.");
    else if (action == QLatin1String("search"))
        text = tr("Search will abort record.");
    static const QString title = tr("Abort record?");
    if (!AppHelper::confirmDialog(title, text + QStringLiteral("\r\n\r\n") + title,
                                  QMessageBox::Information))
        return false;
    stopRecord();
    return true;
}

void PageExG::tellRecordWarnings(const QStringList& warnings)
{
    recordWarning = warnings.join(QLatin1Char(' '));
    if (recordWarning.isEmpty())
        return;
    for (const QString& warning : warnings)
        writeEventLog(warning);
    report(recordWarning);
    recordWarningUnshown = true;
}

void PageExG::showRecordWarning()
{
    if (!std::exchange(recordWarningUnshown, false))
        return;
    // A page closing with its window says it in the log only; a box would hold the exit.
    const AbstractStudioView* view = AbstractStudioView::instance();
    if (view && view->isClosingDown())
        return;
    // From the event loop, after the stop's answer (posted already when it waited for the
    // record's end) has gone out; the box holds up neither whoever stopped the record nor
    // anything else the event loop runs: it waits for the user on its own.
    QTimer::singleShot(0, this, [this, text = recordWarning] {
        AppHelper::openWarning(text, tr("Record"), this);
    });
}

void PageExG::writeEventLog(QString text, qint64 atMs)
{
    if (experiment)
        experiment->appendLog(PlainText(text), QString(), atMs);
}

void PageExG::updateSyncTimer()
{
    if (syncTimer)
        syncTimer->stop();
    AbstractGridStudioSettings* studio = AbstractGridStudioSettings::instance();
    if (!studio || !studio->getSyncAnnotation())
        return;
    if (!syncTimer) {
        syncTimer = new QTimer();
        connect(syncTimer, &QTimer::timeout, this, [this] { addSyncAnnotation(); });
    }
    syncTimer->start(syncIntervalMs);
}

void PageExG::addSyncAnnotation()
{
    if (!takesMarks())
        return;
    // The mark's onset in every file and its label are one reading of the record's clock,
    // however far another device's samples lag behind the first one's.
    const qint64 atMs = recordClockMs();
    addAnnotation(SyncPrefix + QString::number(double(atMs) / 1000.0, 'f', 1), true, 0, atMs);
}

void PageExG::manageRecordingActivatedWidgets()
{
    for (QWidget* widget : std::as_const(recordingWidgets)) {
        if (auto* annotations = qobject_cast<AnnotationsWidget*>(widget))
            annotations->setButtonsEnabled(takesMarks());
        else if (widget)
            widget->setEnabled(recording);
    }
}

void PageExG::manageDevicesActivatedWidgets()
{
    const bool any = !processors.isEmpty();
    for (QWidget* widget : std::as_const(deviceWidgets)) {
        if (auto* activated = qobject_cast<AbstractDeviceActivatedWidget*>(widget))
            activated->setDeviceActivated(any);
        else if (widget)
            widget->setEnabled(any);
    }
}
