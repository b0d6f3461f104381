#pragma once

#include "core/connections/ConnectionHelper.h"
#include "frame/gridstudio/HrvOptions.h"
#include "live/exg/PageExG.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class DeviceProcessor;
class DeviceView;
class ExperimentBase;
class PropertyListControl;
class QPushButton;
class RecorderWidget;

// The live page of belt recordings: the multi-device live page without a page-wide record,
// where every device view carries its own record button and an editor of its subject.
// Each device records into its own file in the belt records folder; when that recording
// stops, the subject fields are saved beside the file as the record's experiment file.
// A common ECG processing template, which can be locked for all devices, sits in the
// devices panel.
class PageSorvika : public PageExG
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("PageSorvika");
    static inline const QString PageIcon = QStringLiteral(":/resources/icons/cardiology.svg");
    static inline const QString PageCategory = QStringLiteral("2.Sorvika");
    static inline const QString RecordSuffix = QStringLiteral(".edf");
    static inline const QString ExperimentSuffix = QStringLiteral(".edf.settings");

    explicit PageSorvika(QWidget* parent = nullptr);
    ~PageSorvika() override;

    QString name() const override { return PageName; }
    QString title() const override;

    // Where the device records go (ending with "/"); the application sets it.
    void setRecordsFolder(const QString& folder);
    QString recordsFolder() const { return recordsPath; }
    // The time a record name shows for a moment (ArrivalClock::nowUs): the moment's own
    // local time unless a test sets another clock.
    void setClock(std::function<QDateTime(qint64 momentUs)> clock);

    // The next record file of a device: the folder, the time stamp with milliseconds of
    // momentUs (the record's start, ArrivalClock::nowUs; now when not positive), "-" and the
    // serial number as one safe file-name component when there is one, ".edf". A name whose
    // record or experiment file exists, or that a running record of the page uses, gets
    // "-2", "-3"... before ".edf", so no record is ever written over.
    QString nextRecordPath(const QString& serialNumber, qint64 momentUs = -1) const;

    // Builds the record button and the subject editor of a new device view.
    void addDeviceControls(DeviceView* view);
    // Shows the template row of every editor and "Apply to all" only while unlocked;
    // while locked, every device takes the common template.
    void applyTemplateLock();
    // Every device takes the common template.
    void applyTemplateToAll();

    RecorderWidget* deviceRecorder(DeviceView* view) const;
    ExperimentBase* deviceExperiment(DeviceView* view) const;
    PropertyListControl* deviceEditor(DeviceView* view) const;
    QPushButton* applyToAllButton() const { return applyAllButton; }
    QPushButton* templateLockButton() const { return lockButton; }
    PropertyListControl* templateEditor() const { return commonTemplateEditor; }
    // "Stop record" of the devices panel: enabled while a device records.
    QPushButton* stopAllControl() const;

signals:
    // A device record ended and its experiment file was stored.
    void recordsUpdated();

protected:
    bool usesCommonSubject() override;
    bool usesCommonRecorder() override;
    QList<int> viewModes() override;
    void afterLoadFinished() override;
    QList<QWidget*> devicePanelWidgets() override;
    void recordAll(qint64 askedUs) override;
    void stopAll(qint64 askedUs) override;
    // A closing tab ends the device records first, so their experiment files are stored.
    void beforeDeinit() override;

private:
    struct DeviceControls
    {
        QPointer<RecorderWidget> recorder;
        std::unique_ptr<ExperimentBase> experiment;
        QPointer<PropertyListControl> editor;
        // Set while a start that failed is undone: that record has nothing to describe.
        bool abandoning = false;
    };

    void dropDeviceControls(DeviceView* view);
    // Starts the idle recorders (on) or stops the running ones, each as its click made at
    // askedUs would.
    void switchRecorders(bool on, qint64 askedUs);
    // askedUs: when the start was asked for (ArrivalClock::nowUs; -1: now).
    void startDeviceRecord(DeviceView* view, DeviceProcessor* processor, qint64 askedUs);
    void finishDeviceRecord(DeviceView* view, const QString& basePath);
    // Tells the user without waiting for an answer: the click or signal that met the
    // problem goes on. While the recorders switch together, one notice tells them all.
    void reportRecordProblem(const QString& message);
    void updateStopAll();
    HrvOptions::ECGProcessingTemplate commonTemplate() const;

    ConnectionHelper belt{QStringLiteral("PageSorvika")};
    std::map<DeviceView*, DeviceControls> devices;
    QPushButton* applyAllButton = nullptr;
    QPushButton* lockButton = nullptr;
    PropertyListControl* commonTemplateEditor = nullptr;
    QPointer<QPushButton> stopAllButton;
    QString recordsPath;
    std::function<QDateTime(qint64 momentUs)> now;
    // The problems met while the recorders switch together; null otherwise.
    QStringList* gatheredProblems = nullptr;
};
