#pragma once

#include "core/connections/ConnectionHelper.h"
#include "live/page/AbstractGridPage.h"
#include "widgets/factories/IconWidget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class AbstractGridSettings;
class DeviceProcessor;
class DeviceView;
class ExperimentInfo;
class GridViewWidget;
class HTWSCommand;
class NScrollViewer;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class RecorderWidget;
class ScrollableHBox;
class VideoWidget;
class VisualSetupWidget;
struct PatientInfo;

// The multi-device live page: a devices panel with one receiver panel per device source,
// a mode bar over the view stack (one device, all devices or the scene of devices) and the
// camera and annotation tabs. Every connected device gets a device view; one record takes
// all of them at once into a record folder with the experiment description, the event
// log, the camera video and a copy of the scene.
//
// Derived pages (the belt page) change it only through the virtual operations below.
class PageExG : public AbstractGridPage
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("PageEXG");
    static inline const QString PageIcon = QStringLiteral(":/resources/icons/gridemg.svg");
    static inline const QString ExperimentFileName = QStringLiteral("Experiment");
    static inline const QString VideoFileName = QStringLiteral("video.mp4");
    // Object name of "Stop record" on pages whose devices record one by one.
    static inline const QString StopAllName = QStringLiteral("stopAll");
    static constexpr int SyncIntervalMs = 5000;

    // One extra tool tab of a derived page.
    struct ToolTabDescription
    {
        QString title;
        QString toolTip;
        // Resource path of an SVG; empty for none.
        QString icon;
        QWidget* widget = nullptr;
    };

    explicit PageExG(QWidget* parent = nullptr);
    ~PageExG() override;

    QString name() const override { return PageName; }
    QString title() const override;
    void deinit() override;
    AbstractGridSettings* settings() override;
    void loadVisualSetup() override;
    void afterLoad() override;
    void onViewModeChanged(int mode) override;
    void addReceiverManager(ReceiverManager* manager) override;
    using AbstractGridPage::writeEventLog;
    void writeEventLog(QString text, qint64 atMs) override;

    // Sample blocks for a JSON answer: one array per channel, each value cut (not rounded)
    // to two decimals: 2.789 gives 2.78, -2.789 gives -2.78; NaN and infinities are
    // null, huge values clamped (CommandValues::sample).
    static QJsonArray floatListsToJson(const QList<QList<float>>& blocks);

    // The header data every writer of a record gets: the device as equipment, the page
    // kind (without "Page") and the application with its version; and the record's start
    // (ms since the epoch) when given, else the file starts at its first sample.
    static PatientInfo RecordHeader(const QString& pageName, const QString& deviceName,
                                    qint64 startMs = 0);
    // When a record's start or stop asked for at askedUs takes effect, on ArrivalClock::nowUs
    // (nowUs: now on it): then, however late it is handled, or now for a request that does
    // not say when it was asked (not positive) or says later.
    static qint64 AskedMomentUs(qint64 askedUs, qint64 nowUs);

    // Whether the running record takes annotations: not once its stop has begun, as its
    // files are closed then.
    bool takesMarks() const { return recording && !recordStopping; }
    // Runs `then` once the record has ended whole (its files, the camera's video, the
    // scene); at once outside a record.
    void whenRecordEnds(std::function<void()> then);

    // Why the last start of a record failed; empty after a start that succeeded.
    QString lastRecordError() const { return recordError; }
    // What the files of the last record that stopped did not take; empty when nothing.
    QString lastRecordWarning() const { return recordWarning; }
    ExperimentInfo* experimentInfo() const { return experiment; }
    // The folder of the running record, ending with "/"; empty outside a record.
    QString recordFolder() const;
    QMap<QString, DeviceView*> views() const { return deviceViews; }
    DeviceView* singleDeviceView() const { return currentView; }
    QStringList activeDeviceViews() const { return activeViewModes; }

    GridViewWidget* grid() const { return gridView; }
    VisualSetupWidget* sceneWidget() const { return visualLayout; }
    QComboBox* singleDeviceChooser() const { return deviceChooser; }
    RecorderWidget* recordToggle() const { return recorder; }
    VideoWidget* cameraWidget() const { return videoWidget; }
    QLineEdit* experimentTitleEdit() const { return titleEdit; }
    QTabWidget* toolTabWidget() const { return toolTabs; }
    QSplitter* panelSplitter() const { return splitter; }
    ScrollableHBox* modeRow() const { return modeBar; }
    QAbstractButton* deviceViewButton(const QString& view) const
    {
        return viewModeButtons.value(view);
    }
    QPushButton* devicesPanelToggle() const { return leftToggle; }
    QPushButton* toolsPanelToggle() const { return rightToggle; }
    QPushButton* connectAllButton() const { return connectAllBtn; }
    QPushButton* disconnectAllButton() const { return disconnectAllBtn; }
    QTimer* syncAnnotationTimer() const { return syncTimer; }
    IconWidget* recordingIcon() const { return recordIcon; }

    // The period of the synchronisation marks of pages made afterwards; tests shorten it.
    static void setSyncInterval(int ms);

public slots:
    // askedUs: when the start was asked for (ArrivalClock::nowUs; now when not positive or
    // later), however late it is handled: the files, the video and the marks count from it.
    bool startRecord(qint64 askedUs = -1);
    // askedUs: when the stop was asked for (as for the start): the files end with the
    // samples their devices had sent by then, and the video then.
    bool stopRecord(qint64 askedUs = -1);
    void manageRecordingActivatedWidgets();
    void manageDevicesActivatedWidgets();
    bool promptDeviceAction(QString action);
    // What the server commands answer about one device (none for a null processor).
    // The meditation and concentration levels of an EEG device and the results of the
    // user-defined indices offered to controlling programs, cut down to hundredths.
    void fillBCI(QJsonObject& result, DeviceProcessor* proc);
    // The last spectrum of an EEG device, with the analysis parameters unless the
    // arguments hold "noextras".
    void fillSpectrum(QJsonObject& result, DeviceProcessor* proc,
                      const QMap<QString, QString>& args);
    QJsonObject fillDeviceInfo(DeviceProcessor* proc);
    void manageAntialiasing();
    void finalizeRecord();

protected:
    // Whether the whole page records for one subject ("SelectedSubject").
    virtual bool usesCommonSubject();
    // One record toggle with the camera and annotation tabs, or record-all and stop-all.
    virtual bool usesCommonRecorder();
    virtual QList<int> viewModes();
    virtual void afterLoadFinished();
    virtual void viewModeApplied();
    virtual QList<QWidget*> devicePanelWidgets();
    virtual void beforeDeinit();
    virtual void defaultTabsCreated();
    virtual void beforeFinalizeRecord();
    virtual void recordFolderStarted(QString folder);
    virtual void recordFolderFinalized(QString folder);
    virtual void visualSetupLoaded();
    virtual bool visualLayoutCreated();
    // The page's own record buttons, without a common recorder; askedUs: when the click
    // was made (ArrivalClock::nowUs), -1 when no input made it.
    virtual void recordAll(qint64 askedUs);
    virtual void stopAll(qint64 askedUs);
    virtual QList<ToolTabDescription> extraToolTabs();

    void resizeEvent(QResizeEvent* event) override;

    // Device views and view modes.
    void onDeviceAdded(QString name);
    void onDeviceRemoved(QString name);
    void onDevicesCleared(QString receiverId);
    void applyDeviceViewModes();
    void toggleDeviceViewMode(QString name);
    void refreshSingleDeviceView();
    void refreshGridView();
    void updateVisualSetupProcessors();
    void showSingleDevice(QString name);
    void onSingleDeviceChosen();
    void assignUserToDevice(QString deviceName, QString userGuid);

    void updateSyncTimer();
    void reconnectAll();
    void disconnectAll();

    ExperimentInfo* experiment = nullptr;
    QPointer<IconWidget> recordIcon;
    QSplitter* splitter = nullptr;
    NScrollViewer* devicesList = nullptr;
    QComboBox* deviceChooser = nullptr;
    DeviceView* currentView = nullptr;
    GridViewWidget* gridView = nullptr;
    RecorderWidget* recorder = nullptr;
    VisualSetupWidget* visualLayout = nullptr;
    QVBoxLayout* devicesPanelLayout = nullptr;
    QStringList knownViewModes;
    QStringList activeViewModes;
    QMap<QString, QAbstractButton*> viewModeButtons;
    AbstractGridSettings* pageSettings = nullptr;
    QLineEdit* titleEdit = nullptr;
    QTimer* syncTimer = nullptr;
    qint64 recordStartMs = 0;
    QList<QWidget*> recordingWidgets;
    VideoWidget* videoWidget = nullptr;
    ScrollableHBox* modeBar = nullptr;
    ConnectionHelper pageConnections{QString()};
    QList<QWidget*> deviceWidgets;

private:
    // Makes the page's server commands and connects them to their handlers.
    void createServerCommands();
    QPushButton* createPanelToggle(const QString& setting, const QString& openIcon,
                                   const QString& closedIcon, QWidget* panel,
                                   const QString& showText, const QString& hideText);
    void applyPanelToggle(QPushButton* button, const QString& setting, const QString& openIcon,
                          const QString& closedIcon, QWidget* panel, const QString& showText,
                          const QString& hideText);
    void buildDevicesPanel(QWidget* panel);
    void buildToolTabs();
    QWidget* buildViewButtons();
    void rememberCamera(const QString& id);
    void rememberRightTab(int index);
    void syncSplitterSizes(DeviceView* source, const QList<int>& sizes);
    void onDeviceViewCreated();
    // Says what the stopped record's files did not take: in its event log and on the
    // console; the message box follows once the record has ended (showRecordWarning).
    void tellRecordWarnings(const QStringList& warnings);
    void showRecordWarning();
    // Writes the title, subject, length and warnings of a record being stopped.
    void describeRecordEnd();
    void addSyncAnnotation();
    // The time of the running record in ms: the sample clock of its first file, where its
    // marks fall; the wall clock since its start while no file records.
    qint64 recordClockMs() const;
    // The running record's length so far: its clock since the start, or the end of its
    // files' samples when that is later.
    // The record's length: where its files' samples end on its sample clock, or, when
    // they took none, how long its clock ran.
    double recordSeconds(qint64 filesEndMs) const;
    // Ends the stopping record once its files have closed and the camera has completed
    // its video, whichever comes last.
    void endWhenDone();
    // The stopping record's length and warnings once its files have closed.
    void takeFilesEnd();
    // The recorder asked for a record: it goes back to idle when none could start.
    void onRecorderStart();
    // The camera's recording ended: the record ends with it only while it is stopping.
    void onCameraRecordStopped();
    // The camera's lost frames of the record that ends, in its event log and on the recorder.
    void reportLostCameraFrames();
    // Undoes a start that found no file to write: closes what opened, forgets the folder.
    void abandonStart(const QString& folder, const QString& reason);
    QString fileNameFor(const QString& deviceName, const QStringList& taken) const;

    QTabWidget* toolTabs = nullptr;
    QPushButton* leftToggle = nullptr;
    QPushButton* rightToggle = nullptr;
    QPushButton* connectAllBtn = nullptr;
    QPushButton* disconnectAllBtn = nullptr;
    QWidget* chooserHolder = nullptr;
    // Set between stopRecord and the end of the record (its files and the camera's video).
    bool recordStopping = false;
    // Devices whose files take the blocks sent before the stop before they close.
    int filesClosing = 0;
    ConnectionHelper closingConnections{QString()};
    // Where the stopping record's files end on its sample clock; taken once they closed.
    qint64 endingFilesMs = 0;
    bool filesEndTaken = false;
    // The camera is still completing the stopping record's video.
    bool cameraPending = false;
    // The camera recorded into the record being stopped; its lost frames are told at the end.
    bool cameraStopping = false;
    // What the stopped record's description still has to take: its length as the files
    // ended, and the devices' warnings.
    bool endingUndescribed = false;
    double endingSeconds = -1.0;
    QStringList endingWarnings;
    bool recordIconShown = false;
    QString recordError;
    QString recordWarning;
    bool recordWarningUnshown = false;
    int syncIntervalMs = SyncIntervalMs;
    // The server commands this page made; they go with it.
    QList<HTWSCommand*> serverCommands;
    // Run when the record being stopped has ended.
    QList<std::function<void()>> recordEndWaiters;
};
