/*
 * Runs a live signal page: it builds the devices panel, the central stack of device views and the
 * tool tabs, and keeps one device view per processor name. afterLoad() builds in a fixed order,
 * since later parts use earlier ones. Device signals then add or drop views, and each such handler
 * calls updateVisualSetupProcessors(), which refills the grid and passes the antialiasing on. The
 * active views, the panel states and the last tool tab go back to the page settings as they
 * change. deinit() ends a recording and detaches the views while the page still lives; the
 * destructor clears what is left.
 */
#include "live/exg/PageExG.h"

#include "core/server/HTWSServer.h"
#include "devices/AbstractDevice.h"
#include "devices/AbstractReceiver.h"
#include "devices/processing/DeviceProcessor.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/grid/GridViewWidget.h"
#include "display/scene/VisualSetup.h"
#include "display/scene/VisualSetupWidget.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "frame/studio/ButtonPanel.h"
#include "live/commands/CommandValues.h"
#include "live/connection/ReceiverManager.h"
#include "live/deviceview/DeviceView.h"
#include "live/page/AbstractGridSettings.h"
#include "live/page/PageGridViewModeWidget.h"
#include "live/page/ScrollableHBox.h"
#include "live/recording/AnnotationsWidget.h"
#include "live/recording/RecorderWidget.h"
#include "video/capture/VideoWidget.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/input/ClickMoment.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Joins the active view names into one settings string, such as "Signals;Spectrum", so a view name
// must not contain it.
const QChar ViewModeSeparator = QLatin1Char(';');
// Stored names of the last tool tab, written by rememberRightTab() and read back by
// buildToolTabs(). They are not the tab titles and stay untranslated, so a change of language
// keeps the choice.
const QString LabelsTab = QStringLiteral("Labels");
const QString StimPackTab = QStringLiteral("StimPack");
const QString CameraTab = QStringLiteral("Camera");

// Copied into syncIntervalMs by the constructor, so a new value reaches pages built later and
// leaves existing ones alone.
int defaultSyncInterval = PageExG::SyncIntervalMs;

// A themed icon: white in a dark theme, as drawn in a light one.
QIcon themedIcon(const QString& path)
{
    return StyleHelper::ColoredIcon(path, QStringLiteral("#FFF"), QStringLiteral("#303030"));
}

// Icons of the device view buttons: drawn in #303030, so the dark theme turns them white.
const QMap<QString, QString>& viewIconPaths()
{
    // A view without an entry here still gets a button from buildViewButtons(), labelled with the
    // first two letters of its name.
    static const QMap<QString, QString> paths{
        {DeviceView::SignalsView, QStringLiteral(":/resources/icons/signals.svg")},
        {DeviceView::SpectrumView, QStringLiteral(":/resources/icons/spectrum.svg")},
        {DeviceView::RhythmsView, QStringLiteral(":/resources/icons/spectrum-percent.svg")},
        {DeviceView::QualityView, QStringLiteral(":/resources/icons/eeg-quality.svg")},
        {DeviceView::AlgsView, QStringLiteral(":/resources/icons/alg-graphics.svg")},
    };
    return paths;
}

// Texts looked up at run time under their own names.
[[maybe_unused]] const char* const ViewNames[] = {
    QT_TRANSLATE_NOOP("Generic", "Signals"), QT_TRANSLATE_NOOP("Generic", "Spectrum"),
    QT_TRANSLATE_NOOP("Generic", "Rhythms"), QT_TRANSLATE_NOOP("Generic", "Quality"),
    QT_TRANSLATE_NOOP("Generic", "Algs"),    QT_TRANSLATE_NOOP("Studio", "PageEXG"),
    QT_TRANSLATE_NOOP("Studio", "PageExG"),
};

// QMap does not convert between value types, so the pointers are copied into the map type that the
// grid takes.
QMap<QString, QWidget*> asWidgets(const QMap<QString, DeviceView*>& views)
{
    QMap<QString, QWidget*> widgets;
    for (auto it = views.cbegin(); it != views.cend(); ++it)
        widgets.insert(it.key(), it.value());
    return widgets;
}

// A widget with a parent is deleted by that parent; deleting only orphans avoids a second delete.
// Null is accepted.
void deleteIfUnplaced(QWidget* widget)
{
    if (widget && !widget->parent())
        delete widget;
}

} // namespace

void PageExG::setSyncInterval(int ms)
{
    // Zero or a negative value brings the default back: 250 gives 250, while 0 gives
    // SyncIntervalMs.
    defaultSyncInterval = ms > 0 ? ms : SyncIntervalMs;
}

// No widget is built here; that waits for afterLoad(), which is why handlers such as resizeEvent()
// test gridView for null first.
PageExG::PageExG(QWidget* parent)
    : AbstractGridPage(QStringList(), parent),
      knownViewModes({DeviceView::SignalsView, DeviceView::SpectrumView, DeviceView::RhythmsView,
                      DeviceView::QualityView, DeviceView::AlgsView}),
      syncIntervalMs(defaultSyncInterval)
{
}

PageExG::~PageExG()
{
    // Nothing may reach the page while its parts go: a tab widget that loses its tabs
    // would otherwise write its choice into the settings.
    const QList<QObject*> parts = findChildren<QObject*>();
    for (QObject* part : parts)
        part->disconnect(this);
    pageConnections.clear();
    delete syncTimer;
    // The view takes the commands back when the page closes; a page that goes without
    // being closed must not leave them to the server.
    AbstractStudioModel* model = AbstractStudioModel::instance();
    if (HTWSServer* server = model ? model->server() : nullptr) {
        bool listed = false;
        // removeAll() stands left of the || so that it runs for every command. The other way
        // round, the first hit would short-circuit the rest and leave them in the server's list.
        for (HTWSCommand* command : std::as_const(serverCommands))
            listed = server->commands.removeAll(command) > 0 || listed;
        // deinit() or the base may have taken the commands back already; the reference is then
        // left as it is.
        if (listed)
            server->updateCommandReference();
    }
    // The commands are deleted only after the server's list has dropped them, so the list is not
    // left with dangling pointers.
    qDeleteAll(serverCommands);
    serverCommands.clear();
    // The views go before the base lets the chains go; views the grid does not hold have
    // no parent.
    const QList<DeviceView*> views = deviceViews.values();
    // The map is emptied before the views are deleted, so code reached from their destructors
    // finds no half-destroyed view in it.
    deviceViews.clear();
    currentView = nullptr;
    qDeleteAll(views);
    // Widgets a page variant never placed.
    deleteIfUnplaced(toolTabs);
    deleteIfUnplaced(rightToggle);
    deleteIfUnplaced(titleEdit);
    deleteIfUnplaced(videoWidget);
    if (recordIcon && !recordIconShown)
        delete recordIcon;
    delete experiment;
    delete pageSettings;
    // resizeEvent() and applyDeviceViewModes() test this pointer before use, so it must not keep
    // pointing at the deleted object.
    pageSettings = nullptr;
}

// Order and nesting are kept: {{1, 2}, {3}} gives one array of two values and one of a single
// value, each passed through CommandValues::sample(). An empty list stays as an empty array, so
// positions still match the channels.
QJsonArray PageExG::floatListsToJson(const QList<QList<float>>& blocks)
{
    QJsonArray channels;
    for (const QList<float>& block : blocks) {
        QJsonArray values;
        for (float value : block)
            values.append(CommandValues::sample(value));
        channels.append(values);
    }
    return channels;
}

QString PageExG::title() const
{
    return QCoreApplication::translate("Studio", "PageExG");
}

// Creates and reads the settings on first use, so callers need no null test. The page owns the
// object and deletes it in the destructor.
AbstractGridSettings* PageExG::settings()
{
    if (!pageSettings) {
        pageSettings = new AbstractGridSettings(AbstractGridSettings::FileNameForPage(name()));
        pageSettings->reload();
    }
    return pageSettings;
}

// settings() is called for its side effect: the page settings exist before the visual setup is
// built. visualSetupLoaded() runs before reload(), so a page variant can prepare the setup, for
// example connect to it, before its contents are read.
void PageExG::loadVisualSetup()
{
    settings();
    visualSetup = new VisualSetup(VisualSetup::FileNameForPage(name()), this);
    visualSetupLoaded();
    visualSetup->reload();
}

bool PageExG::usesCommonSubject()
{
    return true;
}

// The answer shapes the page. With true, afterLoad() adds one common recorder and buildToolTabs()
// adds the camera and annotation tabs; with false, a pair of buttons calls recordAll() and
// stopAll() instead.
bool PageExG::usesCommonRecorder()
{
    return true;
}

// Fills the mode switcher in the bar and also decides whether afterLoad() creates the visual
// layout at all.
QList<int> PageExG::viewModes()
{
    return {AbstractGridSettings::SingleDeviceSignal, AbstractGridSettings::AllDevicesSignals,
            AbstractGridSettings::VisualLayout};
}

// Empty steps for page variants. afterLoadFinished() comes when the grid, the scales and the view
// buttons are in place; viewModeApplied() ends each onViewModeChanged().
void PageExG::afterLoadFinished() {}
void PageExG::viewModeApplied() {}

QList<QWidget*> PageExG::devicePanelWidgets()
{
    return {};
}

// beforeDeinit() is called first in deinit(), while the recording, the views and the connections
// are still intact. defaultTabsCreated() is called between the built-in tabs and those of
// extraToolTabs(), so a tab added in it stands between the two.
void PageExG::beforeDeinit() {}
void PageExG::defaultTabsCreated() {}
void PageExG::beforeFinalizeRecord() {}
void PageExG::recordFolderStarted(QString) {}
void PageExG::recordFolderFinalized(QString) {}
void PageExG::visualSetupLoaded() {}

bool PageExG::visualLayoutCreated()
{
    return true;
}

// Both get the moment the click was made, not the moment the handler runs. The buttons that call
// them exist only when usesCommonRecorder() is false.
void PageExG::recordAll(qint64) {}
void PageExG::stopAll(qint64) {}

QList<PageExG::ToolTabDescription> PageExG::extraToolTabs()
{
    return {};
}

// Builds the widgets in order of need: the video widget before the tabs that hold it, both side
// panels before the toggles that hide them, the grid before the device signals that fill it.
// loadVisualSetup() has to come earlier, since the visual layout takes visualSetup from it.
void PageExG::afterLoad()
{
    AbstractGridSettings* s = settings();
    if (AbstractGridStudioSettings* studio = AbstractGridStudioSettings::instance()) {
        // The settings objects are shared and not owned by the page, so the connections to them
        // are collected for deinit() to cut.
        connections << connect(studio, &AbstractGridStudioSettings::changedSyncAnnotation, this,
                               [this] { updateSyncTimer(); }, Qt::DirectConnection);
    }
    AbstractStudioModel* model = AbstractStudioModel::instance();
    if (auto* studio = model ? qobject_cast<AbstractStudioSettings*>(model->settings()) : nullptr) {
        connections << connect(studio, &AbstractStudioSettings::changedAntialiasing, this,
                               &PageExG::manageAntialiasing, Qt::DirectConnection);
    }
    updateSyncTimer();
    createServerCommands();

    splitter = new QSplitter(Qt::Horizontal);
    auto* pageLayout = new QGridLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(splitter, 0, 0);

    auto* devicesPanel = new QWidget();
    buildDevicesPanel(devicesPanel);

    videoWidget = new VideoWidget();
    videoWidget->setScreenCaptureAllowed(true);
    videoWidget->setAutoSelectCamera(false);
    connect(videoWidget, &VideoWidget::cameraPicked, videoWidget,
            [this](QString, QString id) { rememberCamera(id); }, Qt::DirectConnection);
    connect(videoWidget, &VideoWidget::recordStopped, videoWidget,
            [this](QString) { onCameraRecordStopped(); }, Qt::DirectConnection);
    connect(videoWidget, &VideoWidget::recordFramesDropped, videoWidget,
            [this](int dropped, int offered) {
                // The recorder exists only on a page with the common recorder and is null
                // otherwise.
                if (recorder)
                    recorder->setDroppedFrames(dropped, offered);
            }, Qt::DirectConnection);
    // If this makes the widget report the stored camera again, rememberCamera() sees the same id
    // and writes nothing.
    videoWidget->setPreferredCamera(s->getLastCamera());

    // Needs videoWidget, which goes into the camera tab, and creates toolTabs, which the right
    // toggle and the splitter use below.
    buildToolTabs();

    leftToggle = createPanelToggle(
        QStringLiteral("LeftWidgetOpen"), QStringLiteral(":/resources/icons/chevron-left.svg"),
        QStringLiteral(":/resources/icons/chevron-right.svg"), devicesPanel,
        QCoreApplication::translate("Generic", "Show devices panel"),
        QCoreApplication::translate("Generic", "Hide devices panel"));
    // The icons are swapped against the left toggle: an open panel shows the chevron that points
    // to its own edge of the page.
    rightToggle = createPanelToggle(
        QStringLiteral("RightWidgetOpen"), QStringLiteral(":/resources/icons/chevron-right.svg"),
        QStringLiteral(":/resources/icons/chevron-left.svg"), toolTabs,
        QCoreApplication::translate("Generic", "Show tools panel"),
        QCoreApplication::translate("Generic", "Hide tools panel"));

    auto* centre = new QWidget();
    centre->setContentsMargins(0, 0, 0, 0);
    StyleHelper::Instance()->setStyledBackground(centre, QStringLiteral("--n-btn-bg"));
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);

    modeBar = new ScrollableHBox();
    StyleHelper::Instance()->setStyledBackground(modeBar, QStringLiteral("--n-bg"));
    gridView = new GridViewWidget();
    deviceChooser = new QComboBox();
    deviceChooser->setMinimumWidth(300);
    deviceChooser->setAccessibleName(tr("Device shown"));
    connect(deviceChooser, &QComboBox::currentIndexChanged, this,
            [this] { onSingleDeviceChosen(); });

    // Stored names are taken in their order, without unknown or repeated ones:
    // "Rhythms;Foo;Rhythms" leaves Rhythms alone. If nothing is left, applyDeviceViewModes() falls
    // back to the first known view.
    activeViewModes.clear();
    const QStringList wanted = s->getDeviceViewModes().split(ViewModeSeparator);
    for (const QString& view : wanted) {
        if (knownViewModes.contains(view) && !activeViewModes.contains(view))
            activeViewModes.append(view);
    }
    QWidget* viewButtons = buildViewButtons();

    modeBar->addWidget(leftToggle, 0, Qt::AlignLeft);
    modeBar->addWidget(new PageGridViewModeWidget(s, viewModes()), 0);
    chooserHolder = new QWidget();
    chooserHolder->setContentsMargins(0, 0, 0, 0);
    auto* chooserLayout = new QVBoxLayout(chooserHolder);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    chooserLayout->addWidget(deviceChooser);
    // The visual layout is left out because the buttons choose among the parts of a device view,
    // and those views stand in the grid of the other two modes.
    viewModeVisibility.insert(viewButtons, {AbstractGridSettings::AllDevicesSignals,
                                            AbstractGridSettings::SingleDeviceSignal});
    modeBar->addWidget(chooserHolder);
    // Equal stretch before and after keeps the view buttons in the middle of the room that the
    // other controls leave.
    modeBar->addStretch(100);
    modeBar->addWidget(viewButtons);
    modeBar->addStretch(100);
    centreLayout->addWidget(modeBar, 0, Qt::AlignTop);
    centreLayout->addLayout(viewStack, 100);

    // Comes before the recorder row is added, so a variant's widgets stand between the device list
    // and that row.
    for (QWidget* widget : devicePanelWidgets())
        devicesPanelLayout->addWidget(widget, 0);

    titleEdit = new QLineEdit();
    connect(titleEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (experiment)
            experiment->setTitle(text);
    });
    titleEdit->setPlaceholderText(tr("Название эксперимента"));
    // The example in the empty field is no name for a screen reader.
    titleEdit->setAccessibleName(titleEdit->placeholderText());

    if (usesCommonRecorder()) {
        recorder = new RecorderWidget();
        deviceWidgets.append(recorder);
        connect(recorder, &RecorderWidget::onStartRecord, this, &PageExG::onRecorderStart,
                Qt::DirectConnection);
        // The stop, like the start, takes the moment the click was made.
        connect(recorder, &RecorderWidget::onStopRecord, this,
                [this] { stopRecord(recorder->askedUs()); }, Qt::DirectConnection);
        // The panel stands at the foot of the devices panel: a notice above its row takes
        // room from the device list and leaves the title and the record button in place.
        QLabel* lost = recorder->droppedFramesLabel();
        lost->setContentsMargins(8, 0, 8, 0);
        devicesPanelLayout->addWidget(lost);
        devicesPanelLayout->addWidget(new ButtonPanel({titleEdit, recorder}));
    } else {
        NPushButton* recordAllButton = UIHelper::btn(
            QStringLiteral(":/resources/icons/record.svg"), QStringLiteral(" ") + tr("Record all"),
            tr("Start recording for every device"), QSize(24, 24), QStringLiteral("buttonLeft"));
        // Like the common recorder's, they start and stop when the click was made.
        const ClickMoment* recordAllMoment = new ClickMoment(recordAllButton);
        // The moment is read from the ClickMoment of the button, so a delay before this handler
        // runs does not shift the start of the recording.
        connect(recordAllButton, &QPushButton::clicked, this,
                [this, recordAllMoment] { recordAll(recordAllMoment->madeUs()); });
        deviceWidgets.append(recordAllButton);
        NPushButton* stopAllButton = UIHelper::btn(
            QStringLiteral(":/resources/icons/stop-record.svg"),
            QStringLiteral(" ") + tr("Stop record"), tr("Stop recording for every device"),
            QSize(24, 24), QStringLiteral("buttonLeft"));
        stopAllButton->setObjectName(StopAllName);
        // The blank before the text keeps it off the icon; a screen reader reads no blank.
        recordAllButton->setAccessibleName(tr("Record all"));
        stopAllButton->setAccessibleName(tr("Stop record"));
        const ClickMoment* stopAllMoment = new ClickMoment(stopAllButton);
        connect(stopAllButton, &QPushButton::clicked, this,
                [this, stopAllMoment] { stopAll(stopAllMoment->madeUs()); });
        devicesPanelLayout->addWidget(new ButtonPanel({recordAllButton, stopAllButton}));
    }

    splitter->setChildrenCollapsible(false);
    splitter->addWidget(devicesPanel);
    splitter->addWidget(centre);
    // QSplitter treats the sizes as relative weights and fits them to its real width: {200, 300,
    // 100} asks for a third, a half and a sixth. The list needs one entry for each pane added.
    QList<int> sizes = {200, 300};
    // Empty tool tabs stay out of the splitter and so without a parent, as does the right toggle
    // further down; the destructor then deletes both through deleteIfUnplaced().
    if (toolTabs->count() > 0) {
        splitter->addWidget(toolTabs);
        sizes.append(100);
    }
    splitter->setSizes(sizes);
    // A wider window widens the devices and the signals with their tool row; the tool panel
    // keeps its size.
    splitter->setStretchFactor(splitter->indexOf(devicesPanel), 1);
    splitter->setStretchFactor(splitter->indexOf(centre), 1);
    setContentsMargins(0, 0, 0, 0);

    // Called once by hand for the receivers present now; the connection below repeats it whenever
    // they change.
    rebuildReceiverManagers();
    connections << connect(this, &AbstractGridPage::receiversUpdated, this,
                           &AbstractGridPage::rebuildReceiverManagers);
    // Queued, unlike the two below: the view is built only when control is back in the event loop.
    // By then the device may be gone, so onDeviceAdded() looks the processor up by name and gives
    // up if there is none.
    connections << connect(this, &AbstractGridPage::deviceAdded, this, &PageExG::onDeviceAdded,
                           Qt::QueuedConnection);
    connections << connect(this, &AbstractGridPage::deviceRemoved, this,
                           &PageExG::onDeviceRemoved);
    connections << connect(this, &AbstractGridPage::devicesCleared, this,
                           &PageExG::onDevicesCleared);

    // Both device modes share this one grid; refreshGridView() decides whether it holds all views
    // or just the chosen one.
    viewModeWidgets.insert(AbstractGridSettings::AllDevicesSignals, gridView);
    viewModeWidgets.insert(AbstractGridSettings::SingleDeviceSignal, gridView);
    if (viewModes().contains(AbstractGridSettings::VisualLayout)) {
        visualLayout = new VisualSetupWidget();
        visualLayout->setVisualSetup(visualSetup);
        viewModeWidgets.insert(AbstractGridSettings::VisualLayout, visualLayout);
        // At this point the layout has its setup but not yet the processors, which come with
        // updateVisualSetupProcessors() below.
        visualLayoutCreated();
    }
    const QList<int> scaleModes = {AbstractGridSettings::SingleDeviceSignal,
                                   AbstractGridSettings::AllDevicesSignals};
    // The cast gives the three entries one type, without which the braced list could not be
    // deduced. A scale that was not created is null and is skipped.
    for (QWidget* scale : {static_cast<QWidget*>(commonScale), accScale, gyroScale}) {
        if (scale)
            viewModeVisibility.insert(scale, scaleModes);
    }
    viewModeVisibility.insert(chooserHolder, {AbstractGridSettings::SingleDeviceSignal});
    // The grid serves two modes and takes one place in the stack.
    for (QWidget* widget : std::as_const(viewModeWidgets)) {
        if (viewStack->indexOf(widget) < 0)
            viewStack->addWidget(widget);
    }

    // Adding the scales only now, after the second stretch, puts them at the right end of the bar,
    // just before the right toggle.
    for (QWidget* scale : {static_cast<QWidget*>(commonScale), accScale, gyroScale}) {
        if (scale)
            modeBar->addWidget(scale);
    }
    if (toolTabs->count() > 0)
        modeBar->addWidget(rightToggle, 0, Qt::AlignLeft);

    // New device views come through the event queue, so these calls first settle the page without
    // them: the visual layout gets the processors known so far, and the view buttons get their
    // checks.
    updateVisualSetupProcessors();
    applyDeviceViewModes();
    afterLoadFinished();

    if (!usesCommonSubject() && visualLayout) {
        connect(visualLayout, &VisualSetupWidget::onAssignUser, visualLayout,
                [this](QString device, QString user) { assignUserToDevice(device, user); },
                Qt::DirectConnection);
    }

    manageRecordingActivatedWidgets();
    refreshSingleDeviceView();
    manageDevicesActivatedWidgets();
    connections << connect(this, &AbstractGridPage::devicesChanged, this,
                           &PageExG::manageDevicesActivatedWidgets);
}

// Leaves devicesPanelLayout open at its end, where afterLoad() appends the recorder row. The
// device list has the only stretch here and so takes the spare height.
void PageExG::buildDevicesPanel(QWidget* panel)
{
    panel->setMaximumWidth(400);
    StyleHelper::Instance()->setStyledBackground(panel, QStringLiteral("--n-panel-bg"));
    devicesPanelLayout = new QVBoxLayout(panel);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 6, 0);
    header->setSpacing(2);
    header->addWidget(new QLabel(tr("Devices")), 100);
    connectAllBtn = UIHelper::btn(QStringLiteral(":/icons/connection-all-arrows.svg"), QString(),
                               tr("Connect to all devices"), QSize(24, 24), QString(), QString(),
                               QStringLiteral("#3dd516"));
    connectAllBtn->setFlat(true);
    connectAllBtn->setFixedSize(28, 28);
    // The bright green reads on the dark panel only; the light panel gets a deeper one.
    StyleHelper::Link(connectAllBtn, [button = connectAllBtn] {
        button->setIcon(StyleHelper::ColoredIcon(QStringLiteral(":/icons/connection-all-arrows.svg"),
                                                 QStringLiteral("#3dd516"),
                                                 QStringLiteral("#1e7a0a")));
    });
    connect(connectAllBtn, &QPushButton::clicked, this, [this] { reconnectAll(); });
    header->addWidget(connectAllBtn);
    disconnectAllBtn = UIHelper::btn(QStringLiteral(":/icons/connection-close.svg"), QString(),
                                  tr("Disconnect from all devices"));
    disconnectAllBtn->setFlat(true);
    disconnectAllBtn->setFixedSize(28, 28);
    connect(disconnectAllBtn, &QPushButton::clicked, this, [this] { disconnectAll(); });
    header->addWidget(disconnectAllBtn);
    devicesPanelLayout->addLayout(header);

    devicesList = new NScrollViewer(Qt::Vertical);
    devicesList->setContentsMargins(0, 0, 0, 0);
    devicesList->setSpacing(8);
    devicesPanelLayout->addWidget(devicesList, 100);
}

void PageExG::buildToolTabs()
{
    toolTabs = new QTabWidget();
    toolTabs->setObjectName(QStringLiteral("normalTabWidget"));
    StyleHelper::Instance()->setStyledBackground(toolTabs, QStringLiteral("--n-panel-bg"));
    toolTabs->setContentsMargins(0, 2, 0, 0);
    // The panel keeps room for every tab's name rather than scroll one out of sight.
    toolTabs->tabBar()->setUsesScrollButtons(false);
    toolTabs->tabBar()->setElideMode(Qt::ElideNone);

    // The link keeps the index of a tab, not the tab itself. Tabs may therefore only be appended:
    // inserting or removing one in front would give the icon to the wrong tab the next time the
    // link runs.
    auto themedTab = [this](int index, const QString& icon) {
        const QPointer<QTabWidget> tabs = toolTabs;
        StyleHelper::Link(toolTabs, [tabs, index, icon] {
            if (tabs && index < tabs->count())
                tabs->setTabIcon(index, themedIcon(icon));
        });
    };

    if (usesCommonRecorder()) {
        auto* annotations = new AnnotationsWidget();
        // takesMarks() is asked first, so addAnnotation() is not tried when it says no. Only a
        // mark that was really placed clears the refusal left by an earlier one.
        connect(annotations, &AnnotationsWidget::callAnnotation, this,
                [this, annotations](QString text, qint64 madeUs) {
                    // Placed when the click was made, as the record button's start and stop.
                    if (takesMarks() && addAnnotation(text, true, madeUs))
                        annotations->clearRefusal();
                });
        connect(this, &AbstractGridPage::markRefused, annotations,
                &AnnotationsWidget::showRefusal);
        recordingWidgets.append(annotations);

        auto* cameraPage = new QWidget();
        cameraPage->setContentsMargins(0, 0, 0, 0);
        auto* cameraLayout = new QVBoxLayout(cameraPage);
        cameraLayout->setContentsMargins(0, 0, 0, 0);
        cameraLayout->setSpacing(8);
        auto* cameraChoice = new PropertyListControl(
            settings(), QStringLiteral("RecordFromCamera"), PropertyListControl::ViewSingleProperty);
        // A tick box beside the camera takes no keyboard when the page is shown.
        cameraChoice->setAutoFocus(false);
        cameraLayout->addWidget(cameraChoice, 0, Qt::AlignRight);
        // This gives the video widget a parent. On a page without the camera tab it may stay an
        // orphan, which the destructor has to handle.
        cameraLayout->addWidget(videoWidget, 100);

        // The camera must be added before the annotations: the fixed indexes 0 and 1 below, in
        // rememberRightTab() and in the restoring code rest on that order.
        toolTabs->addTab(cameraPage, QCoreApplication::translate("Generic", "Camera"));
        themedTab(0, QStringLiteral(":/icons/filmstrip.svg"));
        toolTabs->addTab(annotations, QCoreApplication::translate("Generic", "Annotations"));
        themedTab(1, QStringLiteral(":/icons/label.svg"));
    }
    defaultTabsCreated();

    const QList<ToolTabDescription> extra = extraToolTabs();
    for (const ToolTabDescription& tab : extra) {
        // An entry without a widget uses up no index, so the index is taken from addTab() and not
        // from the position in the list.
        if (!tab.widget)
            continue;
        const int index = toolTabs->addTab(tab.widget, tab.title);
        if (!tab.icon.isEmpty()) {
            toolTabs->setIconSize(QSize(20, 20));
            themedTab(index, tab.icon);
        }
        toolTabs->setTabToolTip(index, tab.toolTip);
    }

    if (toolTabs->count() > 0) {
        // "Labels" selects tab 1 and "StimPack" tab 2; everything else, "Camera" included, selects
        // tab 0. The signal is connected only after the choice is restored, so restoring it does
        // not write to the settings.
        const QString last = settings()->getLastRightTab();
        int index = 0;
        if (last == LabelsTab)
            index = 1;
        else if (last == StimPackTab)
            index = 2;
        toolTabs->setCurrentIndex(index);
        connect(toolTabs, &QTabWidget::currentChanged, this,
                [this](int current) { rememberRightTab(current); });
    }
}

// The buttons start unchecked; applyDeviceViewModes() later sets their checks and visibility from
// activeViewModes, so that list must be read from the settings by then.
QWidget* PageExG::buildViewButtons()
{
    auto* holder = new QWidget();
    holder->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QMap<QString, QString>& icons = viewIconPaths();
    for (const QString& view : std::as_const(knownViewModes)) {
        auto* button = new QPushButton();
        button->setToolTip(QCoreApplication::translate("Generic", view.toUtf8().constData()));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(32, 32);
        button->setCursor(Qt::PointingHandCursor);
        if (icons.contains(view)) {
            const QString path = icons.value(view);
            StyleHelper::Link(button, [button, path] { button->setIcon(themedIcon(path)); });
        } else
            button->setText(view.left(2));
        button->setCheckable(true);
        // clicked is used rather than toggled because applyDeviceViewModes() calls setChecked(),
        // which emits toggled but not clicked. With toggled, each update of the buttons would come
        // back as a choice by the user.
        connect(button, &QPushButton::clicked, this, [this, view] { toggleDeviceViewMode(view); });
        viewModeButtons.insert(view, button);
        row->addWidget(button);
    }
    return holder;
}

void PageExG::rememberCamera(const QString& id)
{
    AbstractGridSettings* s = settings();
    if (s->getLastCamera() != id)
        s->setLastCamera(id);
}

// An index above 2, or the -1 that QTabWidget reports when no tab is left, stores an empty name,
// which buildToolTabs() reads as the first tab.
void PageExG::rememberRightTab(int index)
{
    QString tab;
    if (index == 0)
        tab = CameraTab;
    else if (index == 1)
        tab = LabelsTab;
    else if (index == 2)
        tab = StimPackTab;
    AbstractGridSettings* s = settings();
    if (s->getLastRightTab() != tab)
        s->setLastRightTab(tab);
}

// The state of a panel lives in the button's check, the setting and the panel's visibility. The
// setting gives the start value; from then on the button leads, and applyPanelToggle() brings the
// other two into line.
QPushButton* PageExG::createPanelToggle(const QString& setting, const QString& openIcon,
                                        const QString& closedIcon, QWidget* panel,
                                        const QString& showText, const QString& hideText)
{
    const bool open = settings()->getValue(setting).toBool();
    auto* button = new QPushButton();
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(10, 10));
    button->setFixedSize(14, 20);
    button->setCheckable(true);
    button->setChecked(open);
    // The panel can be deleted before the button. applyPanelToggle() then receives null and still
    // updates the setting, the icon and the tooltip.
    const QPointer<QWidget> target = panel;
    auto apply = [this, button, setting, openIcon, closedIcon, target, showText, hideText] {
        applyPanelToggle(button, setting, openIcon, closedIcon, target, showText, hideText);
    };
    // Queued, so the panel is shown or hidden after the button has finished handling its click.
    connect(button, &QPushButton::clicked, this, apply, Qt::QueuedConnection);
    apply();
    // Linked to the page and not to the button, so the callback can outlive the button and has to
    // test it. Running the whole step just to renew the icon does no harm, since an unchanged
    // setting is not written again.
    StyleHelper::Link(this, [button = QPointer<QPushButton>(button), apply] {
        if (button)
            apply();
    });
    return button;
}

void PageExG::applyPanelToggle(QPushButton* button, const QString& setting,
                               const QString& openIcon, const QString& closedIcon,
                               QWidget* panel, const QString& showText, const QString& hideText)
{
    const bool checked = button->isChecked();
    AbstractGridSettings* s = settings();
    if (s->getValue(setting).toBool() != checked)
        s->setValue(setting, checked);
    button->setIcon(themedIcon(checked ? openIcon : closedIcon));
    button->setToolTip(checked ? hideText : showText);
    if (!panel)
        return;
    // Tool tabs without a single tab stay hidden whatever the button says; the setting written
    // above still keeps the user's choice.
    auto* tabs = qobject_cast<QTabWidget*>(panel);
    if (tabs && tabs->count() == 0)
        panel->hide();
    else
        panel->setVisible(checked);
}

void PageExG::addReceiverManager(ReceiverManager* manager)
{
    if (!manager)
        return;
    pageConnections.append(connect(manager, &ReceiverManager::deviceClicked, manager,
                                   [this](QString device) { showSingleDevice(device); },
                                   Qt::DirectConnection),
                           this, manager);
    // The slot writes its answer into the sender's bool, which the sender can read as soon as its
    // emit returns. This works only with a direct connection, so the three prompts must not become
    // queued ones.
    pageConnections.append(connect(manager, &ReceiverManager::onPromptSearch, manager,
                                   [this](bool& can) { can = promptDeviceAction("search"); },
                                   Qt::DirectConnection),
                           this, manager);
    pageConnections.append(connect(manager, &ReceiverManager::onPromptReconnect, manager,
                                   [this](bool& can) { can = promptDeviceAction("reconnect"); },
                                   Qt::DirectConnection),
                           this, manager);
    pageConnections.append(connect(manager, &ReceiverManager::onPromptDisconnect, manager,
                                   [this](bool& can) {
                                       can = promptDeviceAction("disconnect");
                                       qDebug() << "DIS" << can;
                                   },
                                   Qt::DirectConnection),
                           this, manager);
    devicesList->add(manager);
}

// Asks once before the loop, so a refusal leaves every receiver untouched.
void PageExG::reconnectAll()
{
    if (!promptDeviceAction(QStringLiteral("reconnect")))
        return;
    for (AbstractReceiver* receiver : std::as_const(receivers)) {
        if (receiver)
            receiver->reconnect();
    }
}

void PageExG::disconnectAll()
{
    if (!promptDeviceAction(QStringLiteral("disconnect")))
        return;
    // The grid lets go of the views before their devices are cleared.
    gridView->setWidgets(QMap<QString, QWidget*>());
    // A copy is walked, because clearing the devices of a receiver may reach code that changes the
    // list.
    const QList<AbstractReceiver*> all = receivers;
    for (AbstractReceiver* receiver : all) {
        if (receiver)
            receiver->clearDevices();
    }
}

// The order matters: the recording ends while the video widget, the connections and the views
// still exist. After that the signals are cut, so that nothing reaches the page while its views
// are released.
void PageExG::deinit()
{
    beforeDeinit();
    // Annotation texts still in their editor are kept, as every other edit is.
    for (AnnotationsWidget* annotations : findChildren<AnnotationsWidget*>())
        annotations->saveEdits();
    if (recording)
        stopRecord();
    // A camera that was still completing its file when the tab closed ends the record here.
    if (recording)
        finalizeRecord();
    if (videoWidget) {
        videoWidget->deleteLater();
        // Set to null so that the destructor does not delete the widget a second time.
        videoWidget = nullptr;
    }
    connections.clear();
    pageConnections.clear();
    const QList<DeviceView*> views = deviceViews.values();
    for (DeviceView* view : views) {
        if (!view)
            continue;
        // Announced before the view is detached, so listeners still find it with its processor.
        emit deviceViewRemoved(view);
        view->hide();
        view->detachProcessor();
        view->deleteLater();
    }
    deviceViews.clear();
    currentView = nullptr;
    // Comes after the views have let go of their processors, so none of them still uses one while
    // the base closes down.
    AbstractGridPage::deinit();
    if (syncTimer)
        syncTimer->stop();
}

// Device views and view modes.

void PageExG::onDeviceAdded(QString name)
{
    DeviceProcessor* processor = processorByName(name);
    if (!processor)
        return;
    auto* view = new DeviceView(processor);
    view->hide();
    const QPointer<DeviceView> source = view;
    pageConnections.append(connect(view, &DeviceView::splitterResized, view,
                                   [this, source](QList<int> sizes) {
                                       if (source)
                                           syncSplitterSizes(source, sizes);
                                   },
                                   Qt::DirectConnection),
                           this, view);
    pageConnections.append(connect(view, &DeviceView::viewCreated, view,
                                   [this] { onDeviceViewCreated(); }, Qt::DirectConnection),
                           this, view);
    // A new view takes over the splitter sizes of an existing one, so all devices keep the same
    // split. It is not in the map yet, so first() is another view.
    if (!deviceViews.isEmpty())
        view->setSplitterSizes(deviceViews.first()->splitterSizes());
    // A name registered again replaces its earlier view, which goes.
    if (DeviceView* earlier = deviceViews.value(name)) {
        if (earlier != view) {
            // Otherwise currentView would point at a view about to be deleted.
            // refreshSingleDeviceView() picks the first view when it finds null.
            if (currentView == earlier)
                currentView = nullptr;
            earlier->hide();
            earlier->detachProcessor();
            earlier->deleteLater();
        }
    }
    deviceViews.insert(name, view);
    // Sent when the view can be found in the map, but before applyDeviceViewModes() gives it the
    // page's set of views.
    emit deviceViewCreated(view);
    updateVisualSetupProcessors();
    applyScale();
    applyDeviceViewModes();
}

void PageExG::syncSplitterSizes(DeviceView* source, const QList<int>& sizes)
{
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (!view || view == source)
            continue;
        // Stops an echo: a view that reported its new sizes in turn would start another round
        // through splitterResized.
        const QSignalBlocker blocker(view);
        view->setSplitterSizes(sizes);
    }
}

// Parts built later do not have the page's state yet, so the scale, the chosen views and the
// antialiasing are applied again to all device views.
void PageExG::onDeviceViewCreated()
{
    applyScale();
    applyDeviceViewModes();
    manageAntialiasing();
}

void PageExG::onDeviceRemoved(QString name)
{
    DeviceView* view = deviceViews.value(name);
    if (!view)
        return;
    // The view leaves the map first, so the next call finds currentView missing there, clears it
    // and refills the grid without the view. Only then is the view given up for deletion.
    deviceViews.remove(name);
    updateVisualSetupProcessors();
    view->deleteLater();
}

void PageExG::onDevicesCleared(QString receiverId)
{
    // The loop removes entries from the map, so it runs over a copy of the keys.
    const QStringList names = deviceViews.keys();
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        DeviceView* view = deviceViews.value(*it);
        if (!view)
            continue;
        // The header timer rests while the owner of the view is looked up. A view of another
        // receiver, or one without a processor or device, gets it started again below and stays.
        view->stopTimer();
        DeviceProcessor* processor = view->deviceProcessor();
        AbstractDevice* device = processor ? processor->device() : nullptr;
        if (device && device->receiverId() == receiverId) {
            view->detachProcessor();
            deviceViews.remove(*it);
            if (currentView == view)
                currentView = nullptr;
            view->hide();
            view->deleteLater();
        } else {
            view->restartTimer();
        }
    }
    updateVisualSetupProcessors();
}

void PageExG::updateVisualSetupProcessors()
{
    // Has to come first: refreshGridView() may put currentView into the grid, and a view no longer
    // in the map may be waiting for its deletion.
    if (currentView && !deviceViews.values().contains(currentView))
        currentView = nullptr;
    if (visualLayout)
        visualLayout->setProcessors(processors);
    refreshGridView();
    manageAntialiasing();
    updateViewModeWidgets();
}

void PageExG::refreshGridView()
{
    if (!gridView)
        return;
    // refreshSingleDeviceView() fills the grid only when there is a current view, so without this
    // line the grid would keep old views once the last device is gone.
    gridView->setWidgets(QMap<QString, QWidget*>());
    if (settings()->getViewMode() == AbstractGridSettings::SingleDeviceSignal) {
        refreshSingleDeviceView();
        return;
    }
    gridView->setWidgets(asWidgets(deviceViews));
}

void PageExG::refreshSingleDeviceView()
{
    if (!deviceChooser)
        return;
    {
        // clear(), addItem() and setCurrentIndex() can each change the current index; unblocked,
        // they would call onSingleDeviceChosen(), which leads back into this method.
        const QSignalBlocker blocker(deviceChooser);
        deviceChooser->clear();
        if (!currentView && !deviceViews.isEmpty())
            currentView = deviceViews.first();
        // Items are added in map order, so the running index is also the position in the box: with
        // views A, B and C and B as the current one, current becomes 1.
        int current = 0;
        int index = 0;
        for (DeviceView* view : std::as_const(deviceViews)) {
            deviceChooser->addItem(view->title());
            if (view == currentView)
                current = index;
            ++index;
        }
        // Fails only for an empty box, where 0 < 0 is false and there is no item to select.
        if (current < deviceChooser->count())
            deviceChooser->setCurrentIndex(current);
    }
    // Hides just the box when there is no device; the holder around it is registered in
    // viewModeVisibility for the single device mode.
    deviceChooser->setVisible(deviceChooser->count() > 0);
    if (currentView)
        gridView->setWidgets(QMap<QString, QWidget*>{{currentView->title(), currentView}});
}

// The view is found again by its title, the text that refreshSingleDeviceView() put into the box.
// A text that matches no view changes nothing.
void PageExG::onSingleDeviceChosen()
{
    const QString text = deviceChooser->currentText();
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (view->title() == text) {
            currentView = view;
            refreshSingleDeviceView();
            return;
        }
    }
}

void PageExG::showSingleDevice(QString name)
{
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (view->title() != name)
            continue;
        // Set before the mode, so that whatever the mode change triggers already finds the wanted
        // view instead of falling back to the first one.
        currentView = view;
        AbstractGridSettings* s = settings();
        if (s->getViewMode() != AbstractGridSettings::SingleDeviceSignal)
            s->setViewMode(AbstractGridSettings::SingleDeviceSignal);
        // Needed on its own as well: when the page is already in this mode, the setting does not
        // change and nothing else would bring the view up.
        refreshSingleDeviceView();
        return;
    }
}

void PageExG::onViewModeChanged(int mode)
{
    if (mode == AbstractGridSettings::SingleDeviceSignal) {
        refreshSingleDeviceView();
    } else {
        // Leaving the single device mode forgets the choice, so switching back with the mode
        // buttons starts at the first view again.
        currentView = nullptr;
        if (deviceChooser)
            deviceChooser->hide();
    }
    // Reads the mode from the settings and not from the argument, so the settings must hold the
    // new mode before this handler runs.
    refreshGridView();
    viewModeApplied();
}

void PageExG::resizeEvent(QResizeEvent*)
{
    // A resize can arrive before afterLoad(). The pointer is tested directly because settings()
    // would create the settings just for a resize.
    if (!pageSettings || !gridView)
        return;
    if (pageSettings->getViewMode() == AbstractGridSettings::AllDevicesSignals) {
        // The views are taken out and put back so that the grid places them again for the new
        // size.
        gridView->setWidgets(QMap<QString, QWidget*>());
        gridView->setWidgets(asWidgets(deviceViews));
    }
}

void PageExG::toggleDeviceViewMode(QString name)
{
    QAbstractButton* button = viewModeButtons.value(name);
    if (!button)
        return;
    // Qt flips a checkable button before it emits clicked, so the check already shows the wanted
    // state and the list follows it. A view switched on goes to the end, so the list and the saved
    // text keep the order of the clicks.
    const bool checked = button->isChecked();
    if (checked && !activeViewModes.contains(name))
        activeViewModes.append(name);
    else if (!checked && activeViewModes.contains(name))
        activeViewModes.removeAll(name);
    else
        return;
    applyDeviceViewModes();
}

void PageExG::applyDeviceViewModes()
{
    // At least one view stays on: if only Signals is active and its button is clicked, the list
    // becomes empty, Signals is put back here and its button is checked again below.
    if (activeViewModes.isEmpty() && !knownViewModes.isEmpty())
        activeViewModes.append(knownViewModes.first());
    for (DeviceView* view : std::as_const(deviceViews))
        view->setViews(activeViewModes);
    // With a single known view there is nothing to choose, so every button is hidden.
    const bool choosable = knownViewModes.size() > 1;
    for (auto it = viewModeButtons.cbegin(); it != viewModeButtons.cend(); ++it) {
        it.value()->setVisible(choosable && knownViewModes.contains(it.key()));
        it.value()->setChecked(activeViewModes.contains(it.key()));
    }
    // The first visible view serves as the model for the others, hidden ones included. isVisible()
    // also needs visible parents, so while the page itself is hidden no sizes are spread.
    QList<int> sizes;
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (view->isVisible()) {
            sizes = view->splitterSizes();
            break;
        }
    }
    if (!sizes.isEmpty()) {
        for (DeviceView* view : std::as_const(deviceViews))
            view->setSplitterSizes(sizes);
    }
    // This method runs on every device change, so the file is saved only when the joined text
    // differs, for example when "Signals" has become "Signals;Quality".
    const QString joined = activeViewModes.join(ViewModeSeparator);
    if (pageSettings && pageSettings->getDeviceViewModes() != joined) {
        pageSettings->setDeviceViewModes(joined);
        pageSettings->save();
    }
}

void PageExG::manageAntialiasing()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    auto* studio = model ? qobject_cast<AbstractStudioSettings*>(model->settings()) : nullptr;
    // Off when there is no model or its settings are of another type. New views get the value too,
    // because updateVisualSetupProcessors() calls this method.
    const bool on = studio && studio->getAntialiasing();
    for (DeviceView* view : std::as_const(deviceViews))
        view->setAntialiasing(on);
}

void PageExG::assignUserToDevice(QString deviceName, QString userGuid)
{
    // The pair is handed over as one text: device "Dev1" and user "u7" give "Dev1->u7".
    settings()->setTextValue(QStringLiteral("DeviceNameToUserGuid"),
                             deviceName + QStringLiteral("->") + userGuid);
}
