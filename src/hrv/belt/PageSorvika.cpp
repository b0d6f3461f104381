/*
 * Gives each device view its own record button, subject editor and experiment, held together in
 * one map entry per view. A start click goes through startDeviceRecord to the view's processor,
 * whose recordStarted signal switches the button on and whose recordStopped signal leads to
 * finishDeviceRecord, which saves the experiment beside the record. Stopping may take a while, so
 * a processor can still be recording after its button was clicked. The lock and template settings
 * reach the entries through applyTemplateLock. An entry owns its experiment, so the editor showing
 * it has to be deleted before the entry.
 */
#include "hrv/belt/PageSorvika.h"

#include "core/app/AppHelper.h"
#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/platform/ArrivalClock.h"
#include "core/text/TextHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "display/controls/SignalScaleWidget.h"
#include "files/edf/EDFWriter.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "frame/studio/ButtonPanel.h"
#include "hrv/experiment/ExperimentBase.h"
#include "live/deviceview/DeviceView.h"
#include "live/page/AbstractGridSettings.h"
#include "live/recording/RecorderWidget.h"
#include "signal/values/PatientInfo.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/properties/PropertyListControl.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// The same name is used for the common editor of the settings and for the row that
// applyTemplateLock shows or hides in each device's editor.
const QString TemplateProperty = QStringLiteral("ECGTemplate");
const QString UnlockedProperty = QStringLiteral("ECGTemplateUnlocked");
const QString UnlockedIcon = QStringLiteral(":/resources/icons/unlock.svg");
const QString LockedIcon = QStringLiteral(":/resources/icons/lock.svg");
const QString AcceptIcon = QStringLiteral(":/resources/icons/accept.svg");

// Takes microseconds since the epoch and drops what is below a millisecond: 1700000000123456
// becomes 1700000000123 ms. The result is in local time.
QDateTime wallClock(qint64 momentUs)
{
    return QDateTime::fromMSecsSinceEpoch(momentUs / 1000);
}

AbstractGridStudioSettings* studioSettings()
{
    return AbstractGridStudioSettings::instance();
}

// A record file that holds nothing never received a sample: there is no record to
// describe.
bool holdsRecord(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

PageSorvika::PageSorvika(QWidget* parent) : PageExG(parent), now(wallClock) {}

PageSorvika::~PageSorvika()
{
    // The connections go first, so that nothing deleted below calls back into a page that is being
    // destroyed. The editors follow, since each shows an experiment that devices.clear() destroys;
    // an editor that went with its view is null here, and deleting null does nothing.
    belt.clear();
    for (auto& [view, controls] : devices)
        delete controls.editor.data();
    devices.clear();
}

QString PageSorvika::title() const
{
    return QCoreApplication::translate("Studio", "PageSorvika");
}

void PageSorvika::setRecordsFolder(const QString& folder)
{
    // An empty folder stays empty instead of gaining a slash, because startDeviceRecord takes an
    // empty path as having no folder and refuses to record.
    recordsPath = folder.isEmpty() ? QString() : FileUtilities::FolderSlash(folder);
}

void PageSorvika::setClock(std::function<QDateTime(qint64 momentUs)> clock)
{
    // Calling an empty std::function throws, so an empty clock brings back the wall clock and
    // nextRecordPath can call it unchecked.
    now = clock ? std::move(clock) : std::function<QDateTime(qint64)>(wallClock);
}

bool PageSorvika::usesCommonSubject()
{
    return false;
}

bool PageSorvika::usesCommonRecorder()
{
    return false;
}

QList<int> PageSorvika::viewModes()
{
    return {AbstractGridSettings::SingleDeviceSignal, AbstractGridSettings::AllDevicesSignals};
}

HrvOptions::ECGProcessingTemplate PageSorvika::commonTemplate() const
{
    AbstractGridStudioSettings* settings = studioSettings();
    // Without settings the devices work with the Human template.
    return settings ? settings->getECGTemplate() : HrvOptions::Human;
}

QString PageSorvika::nextRecordPath(const QString& serialNumber, qint64 momentUs) const
{
    const QString serial = serialNumber.trimmed();
    // Named when the record starts, as its header and first sample are, however late the
    // click that started it was handled.
    QString stamp = TextHelper::DateTimeFileString(
        now(AskedMomentUs(momentUs, ArrivalClock::nowUs())), true);
    if (!serial.isEmpty())
        stamp += QLatin1Char('-') + DeviceFiles::SafeFileName(serial);
    // The experiment file counts as well as the record: finishDeviceRecord will write to base plus
    // ExperimentSuffix, so a settings file left without its record would otherwise be overwritten.
    const auto taken = [this](const QString& base) {
        if (QFileInfo::exists(base + RecordSuffix) || QFileInfo::exists(base + ExperimentSuffix))
            return true;
        // A processor that was told to stop but still waits for samples is also recording, so its
        // name stays reserved until it is done.
        for (DeviceProcessor* processor : std::as_const(processors)) {
            // A file system that ignores case would put the two records into one file.
            if (processor->isRecording()
                && processor->recordBasePath().compare(base, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QString base = recordsPath + stamp;
    // The plain name is tried first and numbering starts at 2. If "S-A1.edf" exists and a running
    // record uses "S-A1-2", the result is "S-A1-3.edf".
    for (int n = 2; taken(base); ++n)
        base = recordsPath + stamp + QLatin1Char('-') + QString::number(n);
    return base + RecordSuffix;
}

void PageSorvika::afterLoadFinished()
{
    // Cleared before connecting, so that a repeated load does not leave a signal connected twice.
    belt.clear();
    belt << connect(this, &AbstractGridPage::deviceViewRemoved, this,
                    [this](DeviceView* view) { dropDeviceControls(view); });
    // The view is complete only once its creation has been announced everywhere.
    belt << connect(this, &AbstractGridPage::deviceViewCreated, this, [this](DeviceView* view) {
        // The view may be deleted before the queued call runs; the QPointer is then null and no
        // controls are built.
        const QPointer<DeviceView> created = view;
        QMetaObject::invokeMethod(
            this,
            [this, created] {
                if (created)
                    addDeviceControls(created);
            },
            Qt::QueuedConnection);
    });
    if (AbstractGridStudioSettings* settings = studioSettings()) {
        // Both settings lead to the same method, which reads the lock and the template afresh, so
        // it does not matter which of them changed or in what order.
        belt << connect(settings, &AbstractGridStudioSettings::changedECGTemplateUnlocked, this,
                        [this] { applyTemplateLock(); });
        belt << connect(settings, &AbstractGridStudioSettings::changedECGTemplate, this,
                        [this] { applyTemplateLock(); });
    }
    applyTemplateLock();
    // Looked up by object name among the page's children. When there is none the pointer stays
    // null and updateStopAll does nothing.
    stopAllButton = findChild<QPushButton*>(StopAllName);
    updateStopAll();
}

QList<QWidget*> PageSorvika::devicePanelWidgets()
{
    AbstractGridStudioSettings* settings = studioSettings();

    auto* lockRow = new QWidget();
    lockRow->setContentsMargins(0, 0, 0, 0);
    auto* lockLayout = new QHBoxLayout(lockRow);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    lockButton = SignalScaleWidget::lockButton(UnlockedIcon, LockedIcon, settings,
                                               UnlockedProperty, QSize(24, 24), QSize(28, 28),
                                               tr("Press to unlock common ECG template"),
                                               tr("Press to lock common ECG template"));
    lockButton->setChecked(settings && settings->getECGTemplateUnlocked());
    lockLayout->addWidget(lockButton);
    lockLayout->addWidget(new QLabel(tr("Общий шаблон ЭКГ") + QStringLiteral(": ")), 100,
                          Qt::AlignLeft);

    auto* templateRow = new QWidget();
    templateRow->setContentsMargins(0, 0, 0, 0);
    auto* templateLayout = new QHBoxLayout(templateRow);
    templateLayout->setContentsMargins(0, 0, 0, 0);
    templateLayout->setSpacing(4);
    // Without settings there is nothing to edit, so commonTemplateEditor stays null and
    // templateEditor() returns null.
    if (settings) {
        commonTemplateEditor = new PropertyListControl(settings, TemplateProperty,
                                                       PropertyListControl::ViewSingleProperty);
        commonTemplateEditor->showHeaders(false);
        commonTemplateEditor->showDefaultButtons(false);
        templateLayout->addWidget(commonTemplateEditor);
    }
    applyAllButton = UIHelper::imageButton(AcceptIcon, tr("Apply to all"), QSize(24, 24),
                                           QSize(28, 28));
    connect(applyAllButton, &QPushButton::clicked, this, [this] { applyTemplateToAll(); });
    templateLayout->addWidget(applyAllButton, 100, Qt::AlignLeft);

    auto* panel = new ButtonPanel({lockRow, templateRow});
    // The two rows stand one above the other however wide the panel is.
    panel->setHorizontalAllowed(false);
    // The lock and apply buttons exist only from here on, so this call gives them their first
    // state: "Apply to all" is hidden while the template is locked.
    applyTemplateLock();
    return {panel};
}

void PageSorvika::addDeviceControls(DeviceView* view)
{
    // A view without a processor cannot record and gets no controls. A view that already has an
    // entry is left alone, so a second call neither adds widgets nor replaces the experiment.
    DeviceProcessor* processor = view ? view->deviceProcessor() : nullptr;
    if (!processor || devices.count(view))
        return;

    // References to std::map elements stay valid while other views are added or removed, so
    // controls can be used to the end of the method.
    DeviceControls& controls = devices[view];
    controls.experiment = std::make_unique<ExperimentBase>(QString(), false);
    ExperimentBase* experiment = controls.experiment.get();
    // A new device begins with the common template even while unlocked; its own editor may change
    // it afterwards.
    experiment->setECGTemplate(commonTemplate());

    auto* recorder = new RecorderWidget();
    recorder->setContentsMargins(0, 2, 16, 0);
    recorder->setDeviceActivated(true);
    controls.recorder = recorder;
    // The slots below may run when the view or the processor is already gone, so they hold weak
    // pointers and check them before use.
    const QPointer<DeviceView> target = view;
    const QPointer<DeviceProcessor> chain = processor;
    // The record starts and ends when the click was made, however late it is handled.
    belt.append(connect(recorder, &RecorderWidget::onStartRecord, this,
                        [this, target, chain, recorder] {
                            if (target && chain)
                                startDeviceRecord(target, chain, recorder->askedUs());
                        }),
                recorder, processor);
    belt.append(connect(recorder, &RecorderWidget::onStopRecord, this,
                        [this, chain, recorder] {
                            // Its files close once the samples the device had sent by
                            // then are in; till then the button shows that it cannot
                            // start another.
                            if (chain)
                                chain->finishRecord(
                                    AskedMomentUs(recorder->askedUs(), ArrivalClock::nowUs()));
                            // Only a processor still recording after finishRecord disables the
                            // button. finishDeviceRecord enables it again once recordStopped
                            // arrives.
                            if (chain && chain->isRecording())
                                recorder->setDeviceActivated(false);
                            updateStopAll();
                        }),
                recorder, processor);
    belt.append(connect(processor, &DeviceProcessor::recordStarted, recorder,
                        [recorder] { recorder->start(true, false); }),
                processor, recorder);
    // Has to stay after the connection above: Qt calls slots in the order they were connected, and
    // updateStopAll reads the recorder's isRecording(), which the first slot switches on.
    belt.append(connect(processor, &DeviceProcessor::recordStarted, this,
                        [this] { updateStopAll(); }),
                processor, this);

    auto* editor = new PropertyListControl(experiment, QString(),
                                           PropertyListControl::ViewAllNoScrollArea);
    controls.editor = editor;

    if (QHBoxLayout* header = view->headerLayout()) {
        // Both widgets are inserted at position 0, so the recorder, inserted last, ends up in
        // front of the editor.
        header->insertWidget(0, editor, 0, Qt::AlignTop);
        header->insertWidget(0, recorder, 0, Qt::AlignTop);
    } else {
        // Without a header row they still belong to the view and go with it.
        recorder->setParent(view);
        editor->setParent(view);
        recorder->hide();
        editor->hide();
    }

    // The chain announces the end of its record while it may be going itself, so the
    // path is taken at once.
    belt.append(connect(processor, &DeviceProcessor::recordStopped, this,
                        [this, target, chain] {
                            if (target && chain)
                                finishDeviceRecord(target, chain->recordBasePath());
                        }),
                processor, view);
    // By the time destroyed is emitted the view is no longer a whole DeviceView, so its pointer
    // serves only as the map key. If deviceViewRemoved has already dropped the entry, this second
    // call finds nothing.
    belt.append(connect(view, &QObject::destroyed, this,
                        [this, view] { dropDeviceControls(view); }),
                view, this);
    // Run after the editor is stored in the entry, so that its template row is shown or hidden to
    // match the current lock.
    applyTemplateLock();
}

void PageSorvika::dropDeviceControls(DeviceView* view)
{
    const auto found = devices.find(view);
    if (found == devices.end())
        return;
    // The editor shows the experiment, so it goes first.
    delete found->second.editor.data();
    // Destroys the experiment with the entry. The recorder is not deleted here, since it belongs
    // to the view it was placed in.
    devices.erase(found);
    updateStopAll();
}

QPushButton* PageSorvika::stopAllControl() const
{
    return stopAllButton.data();
}

void PageSorvika::updateStopAll()
{
    // Null until afterLoadFinished has found the button, while device controls may already call
    // this.
    if (!stopAllButton)
        return;
    // A record whose stop waits for its samples has nothing left to stop.
    const bool any = std::any_of(devices.cbegin(), devices.cend(), [](const auto& entry) {
        return entry.second.recorder && entry.second.recorder->isRecording();
    });
    stopAllButton->setEnabled(any);
}

void PageSorvika::applyTemplateLock()
{
    AbstractGridStudioSettings* settings = studioSettings();
    // Missing settings count as locked, so every device then gets the fallback of
    // commonTemplate().
    const bool unlocked = settings && settings->getECGTemplateUnlocked();
    const HrvOptions::ECGProcessingTemplate common = commonTemplate();
    for (auto& [view, controls] : devices) {
        if (controls.editor)
            controls.editor->showItems({TemplateProperty}, unlocked);
        // While locked, the common template replaces whatever a device had. Unlocking changes no
        // experiment: each device keeps its last template until it is edited or "Apply to all" is
        // pressed.
        if (!unlocked && controls.experiment)
            controls.experiment->setECGTemplate(common);
    }
    // The setting can change without a click on this button, so the button is brought in line with
    // it.
    if (lockButton && lockButton->isChecked() != unlocked)
        lockButton->setChecked(unlocked);
    if (applyAllButton)
        applyAllButton->setVisible(unlocked);
}

void PageSorvika::applyTemplateToAll()
{
    // A single copy into the experiments that leaves the lock as it is, so each device can be
    // changed again afterwards.
    const HrvOptions::ECGProcessingTemplate common = commonTemplate();
    for (auto& [view, controls] : devices) {
        if (controls.experiment)
            controls.experiment->setECGTemplate(common);
    }
}

void PageSorvika::recordAll(qint64 askedUs)
{
    switchRecorders(true, askedUs);
}

void PageSorvika::stopAll(qint64 askedUs)
{
    switchRecorders(false, askedUs);
}

void PageSorvika::switchRecorders(bool on, qint64 askedUs)
{
    // Every device at the one moment, whatever the switches before it take.
    const qint64 momentUs = AskedMomentUs(askedUs, ArrivalClock::nowUs());
    // A recorder that switches may show a warning, and the devices may change meanwhile.
    QList<QPointer<RecorderWidget>> recorders;
    for (const auto& [view, controls] : devices)
        recorders.append(controls.recorder);
    QStringList problems;
    // From here until the reset below, reportRecordProblem adds to this local list instead of
    // opening a warning for each device.
    gatheredProblems = &problems;
    for (const QPointer<RecorderWidget>& recorder : std::as_const(recorders)) {
        // Recorders already in the wanted state are skipped, so "record all" does not restart a
        // running record.
        if (recorder && recorder->isRecording() != on)
            recorder->switchAsAsked(on, momentUs);
    }
    // Reset before reporting, or the joined message would only be appended to the list again; it
    // would also point to a dead local after the return. If two devices fail, one warning shows
    // two lines.
    gatheredProblems = nullptr;
    if (!problems.isEmpty())
        reportRecordProblem(problems.join(QLatin1Char('\n')));
}

void PageSorvika::beforeDeinit()
{
    // The -1 stands for now. Stopping this way may leave a processor waiting for late samples,
    // which a closing page cannot do, so the loop below ends those records at once.
    stopAll(-1);
    for (DeviceProcessor* processor : std::as_const(processors)) {
        if (processor->isRecording())
            processor->stopRecord();
    }
}

void PageSorvika::startDeviceRecord(DeviceView* view, DeviceProcessor* processor,
                                    qint64 askedUs)
{
    const auto found = devices.find(view);
    if (found == devices.end())
        return;
    const QPointer<RecorderWidget> recorder = found->second.recorder;
    // The file's header and its first sample, and the time the button shows, count from it.
    const qint64 startUs = AskedMomentUs(askedUs, ArrivalClock::nowUs());
    AbstractDevice* device = processor->device();
    // The checks run in order and the first problem found is the one reported. The folder is
    // created only when the device is there, is idle and a path is set. An empty problem means
    // that the record may start.
    QString problem;
    if (!device) {
        problem = tr("The device is gone.");
    } else if (processor->isRecording()) {
        // Its last record's files wait for the samples of before its stop.
        problem = tr("The previous record of %1 is still being finished.").arg(device->name());
    } else if (recordsPath.isEmpty()) {
        problem = tr("There is no folder for belt records.");
    } else if (!QDir().mkpath(recordsPath)) {
        problem = tr("The folder %1 could not be created.")
                      .arg(QDir::toNativeSeparators(recordsPath));
    }
    QString path;
    if (problem.isEmpty()) {
        path = nextRecordPath(device->serialNumber(), startUs);
        processor->startRecord(path, startUs, RecordHeader(name(), device->name(),
                                                            startUs / 1000));
        EDFWriter* writer = processor->edfWriter();
        // Success is judged by the state after the call: the processor has to be recording and its
        // writer has to hold an open file.
        if (!processor->isRecording() || !writer || !writer->isFileOpen()) {
            // Copied before stopRecord, which ends the record this text is about.
            const QString reason = writer ? writer->errorString() : QString();
            // stopRecord makes the processor emit recordStopped, which reaches finishDeviceRecord;
            // the flag keeps it from saving an experiment for this record. It is cleared
            // afterwards so that the next record is described as usual.
            found->second.abandoning = true;
            processor->stopRecord();
            // The stop may have taken the view's entry with it.
            const auto still = devices.find(view);
            if (still != devices.end())
                still->second.abandoning = false;
            problem = tr("%1 could not record into %2.")
                          .arg(device->name(), QDir::toNativeSeparators(path));
            if (!reason.isEmpty())
                problem += QLatin1Char(' ') + reason;
        } else if (recorder) {
            recorder->setStartTime(startUs / 1000);
        }
    }
    // The button goes back to idle and "Stop record" is updated before the warning opens, so the
    // page is already consistent when the user sees it.
    if (!problem.isEmpty() && recorder)
        recorder->start(false, false);
    updateStopAll();
    if (!problem.isEmpty())
        reportRecordProblem(problem);
}

void PageSorvika::finishDeviceRecord(DeviceView* view, const QString& basePath)
{
    const auto found = devices.find(view);
    if (found == devices.end())
        return;
    DeviceControls& controls = found->second;
    // The button is reset ahead of the checks below, so it becomes usable again even when there is
    // no experiment to save.
    if (controls.recorder) {
        controls.recorder->start(false, false);
        controls.recorder->setDeviceActivated(true);
    }
    const QString record = basePath + RecordSuffix;
    updateStopAll();
    // A start that failed leaves no record behind to describe.
    if (controls.abandoning || basePath.isEmpty() || !holdsRecord(record))
        return;
    ExperimentBase* experiment = controls.experiment.get();
    // For the base "S-A1" the record is "S-A1.edf" and the experiment "S-A1.edf.settings". The
    // path has to be set before saving, since saveAsExperiment is given none.
    experiment->setFilepath(basePath + ExperimentSuffix);
    // When saving fails the record file stays where it is, and recordsUpdated is not emitted.
    if (!experiment->saveAsExperiment()) {
        reportRecordProblem(tr("The subject of %1 could not be stored in %2.")
                                .arg(QDir::toNativeSeparators(record),
                                     QDir::toNativeSeparators(experiment->getFilepath())));
        return;
    }
    emit recordsUpdated();
}

void PageSorvika::reportRecordProblem(const QString& message)
{
    // Set only while switchRecorders runs its loop; the text then waits for the joined notice and
    // is not logged on its own.
    if (gatheredProblems) {
        gatheredProblems->append(message);
        return;
    }
    qDebug().noquote() << message;
    GlobalConsole::writeItem(message, QString(), QDateTime::currentDateTime());
    AppHelper::openWarning(message, QCoreApplication::translate("PageExG", "Record"), this);
}

RecorderWidget* PageSorvika::deviceRecorder(DeviceView* view) const
{
    const auto found = devices.find(view);
    // Null for an unknown view and also when the widget itself has been deleted.
    return found == devices.end() ? nullptr : found->second.recorder.data();
}

ExperimentBase* PageSorvika::deviceExperiment(DeviceView* view) const
{
    const auto found = devices.find(view);
    // The entry keeps ownership: the pointer is valid only until dropDeviceControls or the page's
    // destructor removes it.
    return found == devices.end() ? nullptr : found->second.experiment.get();
}

PropertyListControl* PageSorvika::deviceEditor(DeviceView* view) const
{
    const auto found = devices.find(view);
    return found == devices.end() ? nullptr : found->second.editor.data();
}
