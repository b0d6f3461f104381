#pragma once

#include "core/connections/ConnectionHelper.h"
#include "frame/studio/AbstractPage.h"
#include "widgets/containers/NoticeBar.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DirectJumpSlider;
class QDialog;
class ExperimentInfo;
class GridViewWidget;
class ImageWidget;
class MenuButton;
class NTSettings;
class NScrollViewer;
class OfflineSignalGraphic;
class PropertyListControl;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class RecordScenePanel;
class SignalScaleWidget;

namespace NCV {
class VideoPlayer;
}

// The tab page of a finished recording: a record folder opened through its experiment
// description ("Experiment.exml"), or a single EDF/BDF, video or image file. Its sources
// (signal graphics, video players, images) share one time axis with a position slider,
// playback by a timer or by the first video, and a navigator of the annotations. What
// cannot be shown (a missing or unreadable file, a video that does not decode) is named
// in a notice above the sources; everything else of the record stays usable.
//
// The page id is "PageViewRecord" followed by the opened path in parentheses.
class PageViewRecord : public AbstractPage
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("PageViewRecord");
    static inline const QString PromptKey = QStringLiteral("prompt");

    explicit PageViewRecord(QString path = QString(), QWidget* parent = nullptr);
    ~PageViewRecord() override;

    QString name() const override { return PageName; }
    QString title() const override;
    void init() override;
    void deinit() override;
    bool usesDevices() const override { return false; }
    bool usesCamera() const override { return false; }
    // The record's menu: its folder, the exports and reports, copies and a zip archive.
    bool fillMenu(QMenu* menu) override;

    // Opens a path in place of the current record; false (nothing changed) for an empty
    // path, a path without a file, or the current path without force.
    Q_INVOKABLE bool setPath(QString path, bool force);

    // What the file operations and reports read.
    QString openedPath() const { return path; }
    QString recordTitle() const { return recordName; }
    double recordDuration() const { return duration; }
    QStringList signalFileList() const { return signalFiles; }
    QStringList accFileList() const { return accFiles; }
    QStringList mediaFileList() const { return mediaFiles; }
    ExperimentInfo* experimentInfo() const { return experiment; }
    // The experiment's title and the record's name joined with "-".
    QString defaultExportName() const;
    // The same followed by "-" and part, with room for suffixBytes more; only the title
    // is cut to fit.
    QString exportName(const QString& part, qsizetype suffixBytes) const;
    QStringList exportFileList() const;
    // The files offered for download: the export files, then the media.
    QStringList downloadFileList() const;

    // File operations.
    static inline const QString InfoKey = QStringLiteral("info");
    // The header and annotations of a signal file in a dialog; an annotation moves there.
    void showFileInfo(QString path);
    // Asks for the title of a source and keeps it in the experiment description.
    void renameSource(QString path);
    QAction* addDownloadAction(QMenu* menu, QString file, QString text = QString(),
                               QIcon icon = QIcon());
    // Copies a record file where the person chooses; false when nothing was copied.
    bool downloadFile(QString name, QString file);
    // The record folder (for a single file: its download list) as a zip archive.
    bool zipRecord();
    // The record report over windows of the time constant; closes the dialog when written.
    void exportRecordReport(int timeConstantSeconds, QDialog* dialog);

    // Sources.
    void addSignalSource(const QString& file, const QString& title, bool* emgFlag = nullptr);
    void addVideoSource(const QString& file);
    void addImageSource(const QString& file);
    QPushButton* addGroupHeader(bool signalsGroup);
    QWidget* addSourceRow(const QString& key, QString title, const QString& icon);
    // The context menus, built for the key or group; the caller owns and runs them.
    QMenu* buildSourceMenu(const QString& key);
    QMenu* buildGroupMenu(bool signalsGroup);
    void showSourceMenu(const QString& key);
    void showGroupMenu(bool signalsGroup);

    // Playback.
    void setDuration(double seconds);
    void setPlaying(bool play);
    void playbackTick();
    // The wall clock of timer-driven playback, in ms since the epoch.
    void setClock(std::function<qint64()> clock);
    bool isPlaying() const { return playing; }
    bool isPlayRequested() const { return playRequested; }
    // The navigator's entries, time in ms to text.
    QMap<qint64, QString> navigatorAnnotations() const { return annotations; }

    // What could not be shown of the opened record, one sentence each.
    QStringList problems() const { return problemList; }

    // The page's parts, for the reports and for tests.
    QMap<QString, OfflineSignalGraphic*> signalGraphics() const { return graphics; }
    QMap<QString, NCV::VideoPlayer*> players() const { return videoPlayers; }
    QMap<QString, ImageWidget*> images() const { return imageWidgets; }
    QCheckBox* sourceCheckBox(const QString& key) const;
    QPushButton* sourceButton(const QString& key) const;
    QPushButton* signalsHeader() const { return signalsHeaderButton; }
    NScrollViewer* sources() const { return sourcesList; }
    NScrollViewer* navigator() const { return navigatorList; }
    QTabWidget* tabs() const { return sideTabs; }
    GridViewWidget* grid() const { return graphicsGrid; }
    QWidget* media() const { return mediaPanel; }
    QSplitter* splitterWidget() const { return splitter; }
    QStackedWidget* stack() const { return viewStack; }
    DirectJumpSlider* slider() const { return positionSlider; }
    QPushButton* playControl() const { return playButton; }
    QPushButton* pauseControl() const { return pauseButton; }
    QPushButton* backControl() const { return backButton; }
    QPushButton* forwardControl() const { return forwardButton; }
    QLabel* positionText() const { return positionLabel; }
    QLabel* durationText() const { return durationLabel; }
    QPushButton* openControl() const { return openButton; }
    QLineEdit* titleEditor() const { return titleEdit; }
    QPushButton* editTitleControl() const { return editTitleButton; }
    MenuButton* settingsControl() const { return settingsButton; }
    PropertyListControl* emgEditor() const { return emgSettingsEditor; }
    QPushButton* signalsModeControl() const { return signalsModeButton; }
    QPushButton* sceneModeControl() const { return sceneModeButton; }
    RecordScenePanel* scenePanel() const { return scene.get(); }
    SignalScaleWidget* scales() const { return scaleWidget; }
    QWidget* accScale() const { return accScaleWidget; }
    QWidget* gyroScale() const { return gyroScaleWidget; }
    QLabel* noticeText() const { return noticeBar ? noticeBar->label() : nullptr; }

public slots:
    void exportData();
    void generateReport();
    void exportSpectralReport();

    void setPos(double seconds, bool mediaToo = true);
    void play();
    void pause();
    void nextStep();
    void prevStep();
    void advanceStep(int seconds);

    void showSources(QStringList keys);
    void showOnlySource(QString key);
    void showSourcesExcept(QString key);
    void hideSource(QString key);
    void showAllSources();
    void manageSourcesVisibility();

    void applyAccScale();
    void manageVisualSettings();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildToolbar(QVBoxLayout* pageLayout);
    // The keyboard goes to the first plot shown, so that keys meant for the record do not
    // reach a field of the tool bar; without a plot the page itself takes it.
    void focusPlot();
    QWidget* buildTransport();
    void releaseRecord();
    void openRecordFolder();
    void openSingleFile();
    void applyScene(const QString& folder);
    void arrange(bool emgFound);
    void fillNavigator();
    // The width the side tabs need for their widest row, within limits.
    int sidePaneWidth() const;
    static constexpr int MinimumSidePane = 200;
    static constexpr int MaximumSidePane = 360;
    void showViewMode(bool sceneView);
    void finishTitleEdit();
    void updateEmgReadout(OfflineSignalGraphic* graphic, double firstSecondMean,
                          const QString& deviceName);
    void addProblem(const QString& text);
    // The files a zip of the record holds, by their names in the archive.
    QMap<QString, QString> zipEntries(const QString& target) const;
    QStringList sourceKeys() const;
    qint64 now() const;

    QMap<QString, OfflineSignalGraphic*> graphics;
    QMap<QString, NCV::VideoPlayer*> videoPlayers;
    QMap<QString, ImageWidget*> imageWidgets;
    QString path;
    QString recordName;
    QStringList signalFiles;
    QStringList accFiles;
    QStringList mediaFiles;
    QLineEdit* titleEdit = nullptr;
    QPushButton* editTitleButton = nullptr;
    SignalScaleWidget* scaleWidget = nullptr;
    NTSettings* ownScales = nullptr;
    ExperimentInfo* experiment = nullptr;
    double duration = 0;
    QPushButton* openButton = nullptr;
    GridViewWidget* graphicsGrid = nullptr;
    QVBoxLayout* mediaLayout = nullptr;
    QTabWidget* sideTabs = nullptr;
    NScrollViewer* sourcesList = nullptr;
    NScrollViewer* navigatorList = nullptr;
    QMap<QWidget*, QString> sourceCheckBoxes;
    QMap<QWidget*, QString> sourceButtons;
    QWidget* mediaPanel = nullptr;
    QSplitter* splitter = nullptr;
    DirectJumpSlider* positionSlider = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* forwardButton = nullptr;
    QPushButton* backButton = nullptr;
    QLabel* positionLabel = nullptr;
    QLabel* durationLabel = nullptr;
    bool playing = false;
    bool wasPlaying = false;
    bool sliderHeld = false;
    ConnectionHelper recordConnections;
    ConnectionHelper playbackConnections;
    QTimer* playTimer = nullptr;
    qint64 lastTickMs = 0;
    bool playRequested = false;
    MenuButton* settingsButton = nullptr;
    PropertyListControl* emgSettingsEditor = nullptr;
    QPushButton* signalsModeButton = nullptr;
    QPushButton* sceneModeButton = nullptr;
    std::unique_ptr<RecordScenePanel> scene;
    QStackedWidget* viewStack = nullptr;
    QWidget* accScaleWidget = nullptr;
    QWidget* gyroScaleWidget = nullptr;
    QHBoxLayout* toolbarLayout = nullptr;
    QMap<qint64, QString> annotations;
    // What the navigator's widest row needs, 0 without marks.
    int navigatorWidth = 0;

    QPushButton* signalsHeaderButton = nullptr;
    NoticeBar* noticeBar = nullptr;
    QStringList problemList;
    std::function<qint64()> clock;
};
