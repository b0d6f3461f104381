/*
 * Shows one recording on a page: signal graphics in a grid, video and images beside them, lists of
 * sources and annotations, a scene view and a transport row. init() builds the widgets once;
 * setPath() then clears what the last record left and opens either an experiment description with
 * the files it names or a single file, after which arrange() settles what is visible. The map of
 * graphics, keyed by file path, is the shared state that scale, drawing and key handling walk
 * through. Slider moves and page keys change the time through setPos(), and the buttons, the
 * slider and hiding the page start or stop playing.
 */
#include "viewer/page/PageViewRecord.h"

#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/settings/NTSettings.h"
#include "core/text/TextHelper.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/grid/GridViewWidget.h"
#include "display/plot/SignalGraphic.h"
#include "files/export/FileNames.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/page/PageGridViewModeWidget.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "frame/studio/AbstractStudioView.h"
#include "video/player/VideoPlayer.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "viewer/page/PageViewRecordSettings.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/scene/RecordScenePanel.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/images/ImageWidget.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Looks the text up in the shared "Generic" context, while tr() uses this class's own. A text has
// to be requested in the context it was translated in, or it appears untranslated.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// init() sorts setting changes by these lists: a name here runs applyAccScale(), one in
// DrawingSettingNames runs manageVisualSettings(), and the viewer setting named in neither changes
// nothing on the open page.
const QStringList AccSettingNames = {QStringLiteral("VisualAccYScale"),
                                     QStringLiteral("ShowAccData"),
                                     QStringLiteral("VisualGyroYScale")};
// The horizontal and the vertical scale, in this order.
const QStringList ScaleSettingNames = {QStringLiteral("VisualXSeconds"),
                                       QStringLiteral("VisualYScale")};
const QStringList DrawingSettingNames = {QStringLiteral("Antialiasing"),
                                         QStringLiteral("ShowEMGFilled"),
                                         QStringLiteral("EMGLineThickness")};

NPushButton* viewModeButton(const QString& toolTip, const QString& icon)
{
    auto* button = new NPushButton();
    button->setCheckable(true);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(24, 24));
    button->setContentsMargins(0, 0, 0, 0);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    // Main colour with accented parts: an icon in the accent colour vanishes on the
    // accent background of the ticked button.
    PageGridViewModeWidget::LinkAccentedIcon(button, icon);
    return button;
}

} // namespace

PageViewRecord::PageViewRecord(QString argumentPath, QWidget* parent)
    : AbstractPage(parent), recordConnections(QStringLiteral("PageViewRecord record")),
      playbackConnections(QStringLiteral("PageViewRecord playback"))
{
    // Only kept for now: init() builds the widgets and opens the record. Until then the page has
    // no view stack, which deinit(), hideEvent() and setPath() test for.
    pageArgument = std::move(argumentPath);
}

// After deinit() the map is already empty and there is nothing left to delete here. A page
// destroyed without it deletes its graphics at once instead of from the event loop.
PageViewRecord::~PageViewRecord()
{
    recordConnections.clear();
    playbackConnections.clear();
    // The grid lends the graphics a place only while they are shown; the page owns them.
    qDeleteAll(graphics);
    graphics.clear();
}

// The base class's title stands until a record is open; after that it is the folder's name for an
// experiment and the file's name for a single file.
QString PageViewRecord::title() const
{
    if (path.isEmpty())
        return AbstractPage::title();
    return recordName;
}

QString PageViewRecord::defaultExportName() const
{
    return exportName(QString(), FileNames::SuffixBytes);
}

// Hands over recordName and the part as the pieces to keep, and the title as the one that may be
// shortened. With neither a recordName nor a title the result is empty, so callers have to reckon
// with an empty name.
QString PageViewRecord::exportName(const QString& part, qsizetype suffixBytes) const
{
    // A record without title is named by its folder alone, not by "-" and the folder. A long
    // title gives way, so the folder's date-time keeps names of two records apart. The
    // title travels with the record from other computers.
    const QString title = experiment ? experiment->getTitle() : QString();
    if (recordName.isEmpty() && title.trimmed().isEmpty())
        return QString();
    QStringList kept{recordName};
    if (!part.isEmpty())
        kept.append(part);
    QString name = FileNames::Joined(title.trimmed().isEmpty() ? QString() : title, kept,
                                     QStringLiteral("record"), suffixBytes);
    // One pass turns "----" into "--", so it is repeated until single dashes remain. Each pass
    // shortens the name, which ends the loop.
    while (name.contains(QLatin1String("--")))
        name.replace(QLatin1String("--"), QLatin1String("-"));
    return name;
}

QStringList PageViewRecord::exportFileList() const
{
    return signalFiles + accFiles;
}

// The map runs from widget to key, so this searches its values one by one. An unknown key yields a
// null pointer, which the cast passes on; the caller must test for it.
QCheckBox* PageViewRecord::sourceCheckBox(const QString& key) const
{
    return qobject_cast<QCheckBox*>(sourceCheckBoxes.key(key));
}

QPushButton* PageViewRecord::sourceButton(const QString& key) const
{
    return qobject_cast<QPushButton*>(sourceButtons.key(key));
}

// A function given to setClock() replaces the system time, for instance one that returns fixed
// milliseconds; giving it an empty function brings the system time back.
qint64 PageViewRecord::now() const
{
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void PageViewRecord::setClock(std::function<qint64()> value)
{
    clock = std::move(value);
}

// The order matters: the view mode buttons must exist before buildToolbar() puts them in its row,
// and the slider and transport row before the first setDuration(), setPos() and setPlaying(). The
// argument's record is opened near the end, when the widgets it fills are there.
void PageViewRecord::init()
{
    viewStack = new QStackedWidget();
    viewStack->setContentsMargins(0, 0, 0, 0);

    signalsModeButton = viewModeButton(generic("View signals"),
                                       QStringLiteral(":/resources/icons/view-multiple.svg"));
    signalsModeButton->setChecked(true);
    sceneModeButton = viewModeButton(generic("View visual layout"),
                                     QStringLiteral(":/resources/icons/view-scene.svg"));
    connect(signalsModeButton, &QPushButton::clicked, this, [this] { showViewMode(false); });
    connect(sceneModeButton, &QPushButton::clicked, this, [this] { showViewMode(true); });
    scene = RecordScenePanel::Create(viewStack);

    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    buildToolbar(pageLayout);

    noticeBar = new NoticeBar();
    pageLayout->addWidget(noticeBar);

    graphicsGrid = new GridViewWidget();
    graphicsGrid->setMinimumWidth(200);

    sourcesList = new NScrollViewer(Qt::Vertical);
    navigatorList = new NScrollViewer(Qt::Vertical);
    for (NScrollViewer* list : {sourcesList, navigatorList}) {
        list->setMinimumWidth(100);
        list->setSpacing(0);
    }

    mediaPanel = new QWidget();
    mediaPanel->setContentsMargins(0, 0, 0, 0);
    mediaLayout = new QVBoxLayout(mediaPanel);
    mediaLayout->setContentsMargins(0, 0, 0, 0);
    mediaPanel->hide();
    StyleHelper::Instance()->setStyledBackground(mediaPanel, QStringLiteral("--n-idle-bg"),
                                                 Qt::transparent);

    sideTabs = new QTabWidget();
    sideTabs->setObjectName(QStringLiteral("normalTabWidget"));
    sideTabs->setContentsMargins(0, 2, 0, 0);
    StyleHelper::Instance()->setStyledBackground(sideTabs, QStringLiteral("--n-panel-bg"),
                                                 Qt::transparent);
    sideTabs->addTab(sourcesList, tr("Sources"));
    sideTabs->addTab(navigatorList, tr("Navigator"));
    navigatorList->getScrollArea()->verticalScrollBar()->setAccessibleName(tr("Annotations"));
    // Two tabs: the panel keeps room for both names rather than scroll one out of sight.
    sideTabs->tabBar()->setUsesScrollButtons(false);
    sideTabs->tabBar()->setElideMode(Qt::ElideNone);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(sideTabs);
    splitter->addWidget(graphicsGrid);
    splitter->addWidget(mediaPanel);

    viewStack->addWidget(splitter);
    // The page works without a scene: scene is tested for null wherever it is used, and the stack
    // then holds the splitter alone.
    if (scene && scene->widget())
        viewStack->addWidget(scene->widget());
    viewStack->setCurrentWidget(splitter);

    positionSlider = new DirectJumpSlider();
    positionSlider->setOrientation(Qt::Horizontal);
    positionSlider->setAccessibleName(tr("Position in the record"));
    // Qt sends valueChanged for changes made by the program too, so it only updates the text.
    // Seeking hangs on the user's own actions below, which keeps a slider moved by playback from
    // seeking in turn.
    connect(positionSlider, &QSlider::valueChanged, this, [this](int ms) {
        positionLabel->setText(TextHelper::TimeToText(ms / 1000.0, true));
    });
    connect(positionSlider, &QSlider::sliderPressed, this, [this] {
        // Has to be noted before setPlaying(false), or the release would find nothing to resume.
        wasPlaying = playing;
        setPlaying(false);
        sliderHeld = true;
    });
    connect(positionSlider, &QSlider::sliderMoved, this, [this](int ms) {
        // The slider counts in milliseconds and setPos() in seconds: 1500 becomes 1.5.
        if (sliderHeld)
            setPos(ms / 1000.0, true);
    });
    connect(positionSlider, &QSlider::sliderReleased, this, [this] {
        sliderHeld = false;
        if (wasPlaying)
            setPlaying(true);
    });
    connect(positionSlider, &DirectJumpSlider::sliderJump, this, [this](int ms) {
        wasPlaying = playing;
        sliderHeld = true;
        setPlaying(false);
        setPos(ms / 1000.0, true);
        if (wasPlaying)
            setPlaying(true);
    });

    pageLayout->addWidget(viewStack, 100);
    pageLayout->addWidget(positionSlider);
    pageLayout->addWidget(buildTransport());

    // Drawing settings reach the open record's graphics at once.
    connect(PageViewRecordSettings::Instance(), &AbstractSettings::propertyChanged, this,
            [this](const QString& name) {
                if (AccSettingNames.contains(name))
                    applyAccScale();
                else if (DrawingSettingNames.contains(name))
                    manageVisualSettings();
            });
    // The program's settings are watched besides the viewer's own because manageVisualSettings()
    // takes the antialiasing from there.
    if (AbstractStudioModel* model = AbstractStudioModel::instance()) {
        if (NTSettings* settings = model->settings()) {
            connect(settings, &AbstractSettings::propertyChanged, this,
                    [this](const QString& name) {
                        if (DrawingSettingNames.contains(name))
                            manageVisualSettings();
                    });
        }
    }

    setDuration(0);
    setPos(0, true);
    setPlaying(false);
    // An argument whose file is gone does not stop init(): the page stays empty and the notice bar
    // says why. An empty argument opens nothing and reports nothing.
    if (!pageArgument.isEmpty() && QFileInfo(pageArgument).isFile())
        setPath(pageArgument, true);
    else if (!pageArgument.isEmpty())
        addProblem(tr("The record %1 cannot be shown: it is no longer there (its folder was "
                      "moved, renamed or deleted).")
                       .arg(QDir::toNativeSeparators(pageArgument)));
    applyAccScale();
}

void PageViewRecord::buildToolbar(QVBoxLayout* pageLayout)
{
    NTSettings* appSettings =
        AbstractStudioModel::instance() ? AbstractStudioModel::instance()->settings() : nullptr;
    PageViewRecordSettings* viewSettings = PageViewRecordSettings::Instance();

    openButton = new QPushButton(
        StyleHelper::ColoredIcon(QStringLiteral(":/resources/icons/file_open.svg"),
                                 QStringLiteral("#FFF"), QStringLiteral("#303030")),
        generic("Open"));
    connect(openButton, &QPushButton::clicked, this, [this] {
        if (AbstractStudioView* view = AbstractStudioView::instance())
            view->openFileDialog(this);
    });

    settingsButton = new MenuButton(StyleHelper::ColoredIcon(QStringLiteral(":/icons/settings.svg"),
                                                             QStringLiteral("#FFF"),
                                                             QStringLiteral("#303030")));
    settingsButton->setFlat(true);
    settingsButton->setToolTip(tr("Display settings"));

    // A scale changed here is this record's: a copy of the program's scales, which the
    // settings page sets, takes it, so another viewer and the next record keep theirs.
    if (appSettings) {
        ownScales = new AbstractStudioSettings(QString(), this);
        ownScales->setAutoSave(false);
        for (const QString& key : ScaleSettingNames)
            ownScales->setValue(key, appSettings->getValue(key));
        // Later changes on the settings page still arrive here and replace a scale chosen on this
        // page. Only the two scale names are copied; other settings pass by.
        connect(appSettings, &AbstractSettings::propertyChanged, this,
                [this, appSettings](const QString& name) {
                    if (ScaleSettingNames.contains(name))
                        ownScales->setValue(name, appSettings->getValue(name));
                });
    }
    scaleWidget = new SignalScaleWidget(ownScales, ScaleSettingNames.at(0),
                                        ScaleSettingNames.at(1));
    accScaleWidget = SignalScaleWidget::createAccScale(
        viewSettings, QStringLiteral("VisualAccYScale"), true);
    gyroScaleWidget = SignalScaleWidget::createAccScale(
        viewSettings, QStringLiteral("VisualGyroYScale"), false);
    // This scale reaches the main plots only. The channels of a companion plot get theirs in
    // applyAccScale().
    connect(scaleWidget, &SignalScaleWidget::yscaleChanged, this, [this] {
        for (OfflineSignalGraphic* graphic : std::as_const(graphics)) {
            graphic->setYScale(scaleWidget->yScale());
            graphic->requestRedraw();
        }
    });
    connect(scaleWidget, &SignalScaleWidget::xscaleChanged, this, [this] {
        for (OfflineSignalGraphic* graphic : std::as_const(graphics)) {
            graphic->setSpeed(scaleWidget->xScale());
            graphic->requestRedraw();
            graphic->updateScrollRange();
        }
    });

    editTitleButton = new QPushButton();
    editTitleButton->setFlat(true);
    // Button and title field stay hidden until openRecordFolder() shows them, since a single file
    // has no experiment whose title could be changed.
    editTitleButton->hide();
    editTitleButton->setToolTip(tr("Edit experiment title"));
    editTitleButton->setCursor(Qt::PointingHandCursor);
    editTitleButton->setIconSize(QSize(20, 20));
    editTitleButton->setFixedSize(24, 24);
    StyleHelper::SetButtonIcon(editTitleButton, QStringLiteral(":/icons/edit.svg"),
                               QStringLiteral("#FFF"));
    titleEdit = new QLineEdit();
    titleEdit->setEnabled(false);
    titleEdit->hide();
    titleEdit->setPlaceholderText(generic("Название эксперимента"));
    titleEdit->setAccessibleName(titleEdit->placeholderText());
    titleEdit->setMinimumWidth(200);
    connect(editTitleButton, &QPushButton::clicked, this, [this] {
        titleEdit->setEnabled(true);
        titleEdit->setFocus();
        editTitleButton->hide();
    });
    connect(titleEdit, &QLineEdit::editingFinished, this, &PageViewRecord::finishTitleEdit);

    auto* toolbar = new QWidget();
    toolbar->setContentsMargins(0, 0, 0, 0);
    StyleHelper::Instance()->setStyledBackground(toolbar, QStringLiteral("--n-panel-bg"),
                                                 Qt::transparent);
    toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(4, 4, 4, 4);
    toolbarLayout->setSpacing(1);
    toolbarLayout->addWidget(openButton);
    toolbarLayout->addWidget(titleEdit, 0);
    toolbarLayout->addWidget(editTitleButton, 100, Qt::AlignLeft);
    // While the edit button is shown its cell takes most of the free width. Once it is hidden,
    // this stretch is what pushes the tools to the right edge.
    toolbarLayout->addStretch(1);
    auto* modes = new QHBoxLayout();
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    modes->addWidget(signalsModeButton);
    modes->addWidget(sceneModeButton);
    toolbarLayout->addLayout(modes);
    toolbarLayout->addWidget(settingsButton);
    toolbarLayout->addWidget(scaleWidget);
    toolbarLayout->addWidget(accScaleWidget);
    toolbarLayout->addWidget(gyroScaleWidget);
    pageLayout->addWidget(toolbar);
}

QWidget* PageViewRecord::buildTransport()
{
    auto transportButton = [](const char* icon, const char* toolTip) {
        NPushButton* button = UIHelper::btn(QString::fromLatin1(icon), QString(),
                                            generic(toolTip), QSize(24, 24));
        button->setStyleSheet(QStringLiteral("padding: 3px 1px"));
        return button;
    };
    playButton = transportButton(":/resources/icons/play.svg", "Play");
    pauseButton = transportButton(":/resources/icons/pause.svg", "Pause");
    backButton = transportButton(":/resources/icons/arrow_left_1s.svg", "1 second back");
    forwardButton = transportButton(":/resources/icons/arrow_right_1s.svg", "1 second forward");
    // Holding the button down keeps stepping, as each repeat sends clicked() again.
    backButton->setAutoRepeat(true);
    forwardButton->setAutoRepeat(true);
    connect(playButton, &QPushButton::clicked, this, [this] {
        // Notes the user's own wish. The slider handlers stop and resume through setPlaying()
        // without touching it.
        playRequested = true;
        setPlaying(true);
    });
    connect(pauseButton, &QPushButton::clicked, this, [this] {
        playRequested = false;
        // Releasing the slider resumes whenever this is set, so a pause has to clear it or playing
        // would start again.
        wasPlaying = false;
        pause();
    });
    connect(backButton, &QPushButton::clicked, this, &PageViewRecord::prevStep);
    connect(forwardButton, &QPushButton::clicked, this, &PageViewRecord::nextStep);

    // Grey of the theme's secondary text: a fixed light grey fades on white.
    const QString grey = QStringLiteral("font-size: 18px;");
    durationLabel = new QLabel(QStringLiteral("00:00"));
    durationLabel->setObjectName(QStringLiteral("graytext"));
    durationLabel->setStyleSheet(grey);
    auto* slash = new QLabel(QStringLiteral("/"));
    slash->setObjectName(QStringLiteral("graytext"));
    slash->setStyleSheet(grey);
    // The start reads as every later position does, with the language's decimal sign.
    positionLabel = new QLabel(TextHelper::TimeToText(0, true));
    positionLabel->setStyleSheet(QStringLiteral("font-size: 18px;"));
    auto* bar = new QLabel(QStringLiteral(" | "));
    bar->setObjectName(QStringLiteral("graytext"));
    bar->setStyleSheet(grey);

    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(playButton);
    layout->addWidget(pauseButton);
    layout->addWidget(bar);
    layout->addWidget(backButton);
    layout->addWidget(forwardButton);
    layout->addStretch(100);
    layout->addWidget(positionLabel, 0, Qt::AlignVCenter);
    layout->addWidget(slash, 0, Qt::AlignVCenter);
    layout->addWidget(durationLabel, 0, Qt::AlignVCenter);
    return row;
}

void PageViewRecord::showViewMode(bool sceneView)
{
    QWidget* sceneWidget = scene ? scene->widget() : nullptr;
    viewStack->setCurrentWidget(sceneView && sceneWidget ? sceneWidget : splitter);
    // Both ticks are set on each call because a click toggles a checkable button by itself:
    // clicking the mode already chosen would otherwise leave it unticked.
    signalsModeButton->setChecked(!sceneView);
    sceneModeButton->setChecked(sceneView);
}

// Runs on Enter and also when the field loses the focus, which disabling it can bring about, so
// one edit may end here twice. Comparing with the stored title keeps the second run, or an edit
// without changes, from setting it again.
void PageViewRecord::finishTitleEdit()
{
    if (experiment && titleEdit->text() != experiment->getTitle())
        experiment->setTitle(titleEdit->text());
    titleEdit->setEnabled(false);
    if (experiment)
        editTitleButton->show();
}

// Serves both closing the page and opening another record. deleteLater() lets an object finish the
// event it is in, while the maps are emptied at once, so no loop over them meets a graphic or
// player about to go. Calling deleteLater() twice on one object, as happens after setPath(), does
// no more than calling it once.
void PageViewRecord::releaseRecord()
{
    recordConnections.clear();
    playbackConnections.clear();
    for (OfflineSignalGraphic* graphic : std::as_const(graphics))
        graphic->deleteLater();
    graphics.clear();
    for (NCV::VideoPlayer* player : std::as_const(videoPlayers)) {
        player->clear();
        player->deleteLater();
    }
    videoPlayers.clear();
}

void PageViewRecord::deinit()
{
    // Without a view stack init() has not run and there are no transport widgets to switch.
    if (viewStack)
        setPlaying(false);
    releaseRecord();
    AbstractPage::deinit();
}

// Problems add up while a record opens: the notice bar shows the whole list, one per line, and the
// console gets just the new one. Only the console's copy is HTML-escaped. setPath() empties the
// list, so it speaks of the present record alone; an empty text is ignored.
void PageViewRecord::addProblem(const QString& text)
{
    if (text.isEmpty())
        return;
    problemList.append(text);
    GlobalConsole::writeItem(text.toHtmlEscaped(), QStringLiteral("RECORD"));
    if (noticeBar)
        noticeBar->setText(problemList.join(QLatin1Char('\n')));
}

// Returns false and leaves the page as it is for an empty path, a missing file, or the record
// already open unless forced. Otherwise the old record is cleared away completely before the new
// one is read. True means that the page has taken the path, not that its contents could be read;
// such problems go to the notice bar.
bool PageViewRecord::setPath(QString file, bool force)
{
    // The widgets are made by init(), which the view calls before anything opens.
    if (!viewStack || file.isEmpty() || !QFileInfo(file).isFile() || (!force && file == path))
        return false;

    if (experiment) {
        experiment->deleteLater();
        // Set to null at once, since exportName() and finishTitleEdit() go by this pointer: a
        // single file opened next has no experiment and must not take the old one's title.
        experiment = nullptr;
    }
    setPlaying(false);
    signalFiles.clear();
    accFiles.clear();
    mediaFiles.clear();
    recordConnections.clear();
    annotations.clear();
    problemList.clear();
    noticeBar->setText(QString());
    setDuration(0);

    // Deletion waits for the event loop, so the old graphics are hidden and detached now;
    // otherwise they would still stand in the page while the new record is built.
    for (OfflineSignalGraphic* graphic : std::as_const(graphics)) {
        graphic->hide();
        graphic->setParent(nullptr);
        graphic->deleteLater();
    }
    // Players are only detached here; releaseRecord() below clears them and asks for their
    // deletion.
    for (NCV::VideoPlayer* player : std::as_const(videoPlayers)) {
        player->hide();
        player->setParent(nullptr);
    }
    for (ImageWidget* image : std::as_const(imageWidgets)) {
        image->hide();
        image->setParent(nullptr);
        image->deleteLater();
    }
    settingsButton->hide();

    releaseRecord();
    graphicsGrid->clear(true);
    imageWidgets.clear();
    sourcesList->clear();
    navigatorList->clear();
    sourceCheckBoxes.clear();
    sourceButtons.clear();
    // The old header belonged to the list just cleared. Null makes openRecordFolder() add a new
    // one with its first signal file, and keeps arrange() from reaching for the old one.
    signalsHeaderButton = nullptr;

    path = file;
    openButton->hide();
    setArgument(path);

    titleEdit->hide();
    titleEdit->setEnabled(false);
    editTitleButton->hide();
    if (scene)
        scene->close();
    showViewMode(false);

    // The suffix is lowered before the comparison, so "RECORD" in capitals works too, provided
    // that Extension itself is in lower case. Anything but an experiment description is opened as
    // a file on its own.
    if (QFileInfo(path).suffix().toLower() == ExperimentInfo::Extension)
        openRecordFolder();
    else
        openSingleFile();
    return true;
}

void PageViewRecord::openRecordFolder()
{
    QString folder = QFileInfo(path).absolutePath();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The folder's last part names the record: a description in "/data/rec7" gives "rec7". A root
    // folder has no parts and stands for itself.
    recordName = parts.isEmpty() ? folder : parts.last();
    folder = FileUtilities::FolderSlash(folder);

    experiment = new ExperimentInfo(path, this);
    experiment->reload();
    if (experiment->recordList().isEmpty() && experiment->mediaList().isEmpty())
        addProblem(tr("The experiment description %1 names no recording or media file.")
                       .arg(path));
    titleEdit->show();
    editTitleButton->show();
    {
        // Putting in the stored title is not an edit by the user, so the field's signals are held
        // back meanwhile.
        const QSignalBlocker blocker(titleEdit);
        titleEdit->setText(experiment->getTitle());
    }

    bool emgFound = false;
    QStringList records = experiment->recordList();
    // Sources are added in this order, whatever the case of their names: "a.edf", "B.edf",
    // "c.edf". A plain comparison would put "B.edf" first.
    std::sort(records.begin(), records.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Entries are looked up only inside the record folder: a folder copied from another
    // computer must not make the viewer read files outside it.
    const auto resolve = [&](const QString& entry) {
        const QString file = ExperimentInfo::ResolveInFolder(folder, entry);
        // The message names only what stands before the first "|" of the entry: "a.edf|left" is
        // reported as "a.edf". The empty result then makes the loops below skip the entry while
        // the rest of the record still opens.
        if (file.isEmpty())
            addProblem(tr("The experiment description names %1, which is not in the record "
                          "folder %2.")
                           .arg(entry.section(QLatin1Char('|'), 0, 0).trimmed(), folder));
        return file;
    };
    for (const QString& line : std::as_const(records)) {
        const QString file = resolve(line);
        // The map is keyed by the resolved path, so a file the description names twice, even in
        // two spellings that resolve alike, gets one graphic.
        if (file.isEmpty() || graphics.contains(file))
            continue;
        if (!signalsHeaderButton)
            signalsHeaderButton = addGroupHeader(true);
        addSignalSource(file, RecordFiles::entryTitle(line), &emgFound);
    }
    bool mediaHeader = false;
    for (const QString& entry : experiment->mediaList()) {
        const QString file = resolve(entry);
        if (file.isEmpty() || mediaFiles.contains(file))
            continue;
        // The media get a header only when there are signals above to set them apart from, and
        // only with the first media file that was found.
        if (!mediaHeader && !signalFiles.isEmpty()) {
            addGroupHeader(false);
            mediaHeader = true;
        }
        if (RecordFiles::isVideo(file))
            addVideoSource(file);
        else
            addImageSource(file);
    }
    // The scene comes after the sources, because it walks signalFiles and adds to the titles of
    // their graphics. arrange() comes last, as it decides by counting what was added.
    applyScene(folder);
    arrange(emgFound);
}

// Pairs devices with signal files by the file name without its last suffix: "arm.left.edf" is
// looked up as "arm.left". A record without a scene file is ordinary and passes silently, while a
// scene that cannot be read is reported and the signals stay as they are.
void PageViewRecord::applyScene(const QString& folder)
{
    const QString file = folder + RecordScenePanel::FileName;
    if (!scene || !QFileInfo(file).isFile())
        return;
    if (!scene->open(file)) {
        addProblem(tr("The scene %1 could not be read.").arg(file));
        return;
    }
    for (const QString& signalFile : std::as_const(signalFiles)) {
        const QString base = QFileInfo(signalFile).completeBaseName();
        bool found = false;
        const QString description = scene->deviceDescription(base, &found);
        if (!found) {
            qDebug().noquote() << "NOT FOUND" << base;
            // A signal file the scene does not know is entered as a device under its base name,
            // and its title gets no addition.
            scene->addDevice(base);
            continue;
        }
        OfflineSignalGraphic* graphic = graphics.value(signalFile);
        const QString shown = description.toHtmlEscaped();
        // The title is shown as rich text, so the description is escaped before it is joined on.
        // The search uses the same escaped form; a title that already contains the description is
        // left alone.
        if (graphic && !description.isEmpty() && !graphic->title().contains(shown))
            graphic->setTitle(graphic->title() + QLatin1Char('|') + shown);
    }
}

// What is neither video nor image is handed on as a signal file, other file types included. It
// comes without a title, as there is no description to take one from.
void PageViewRecord::openSingleFile()
{
    recordName = QFileInfo(path).fileName();
    bool emgFound = false;
    if (RecordFiles::isVideo(path))
        addVideoSource(path);
    else if (RecordFiles::isImage(path))
        addImageSource(path);
    else
        addSignalSource(path, QString(), &emgFound);
    arrange(emgFound);
}

// Settles the page once the sources are in: visibility follows from the number of graphics,
// players, images, source rows and annotations, so it has to run after the last of them was added.
void PageViewRecord::arrange(bool emgFound)
{
    if (emgFound) {
        // Built for the first record with EMG and kept after that; records without EMG only hide
        // it. setPath() has hidden the settings button, so it is shown again here.
        if (!emgSettingsEditor) {
            emgSettingsEditor = new PropertyListControl(PageViewRecordSettings::Instance(),
                                                        QStringLiteral("EMG"),
                                                        PropertyListControl::ViewSingleCategory);
            settingsButton->addWidgetToMenu(emgSettingsEditor);
        }
        emgSettingsEditor->show();
        settingsButton->show();
    } else if (emgSettingsEditor) {
        emgSettingsEditor->hide();
    }

    const bool mediaPresent = !videoPlayers.isEmpty() || !imageWidgets.isEmpty();
    const int signalCount = int(signalFiles.size());
    const int rows = int(sourceCheckBoxes.size());
    const bool tabsWanted = rows > 1 || annotations.size() > 1;
    mediaPanel->setVisible(mediaPresent);
    graphicsGrid->setVisible(signalCount > 0);
    scaleWidget->setVisible(signalCount > 0);
    if (signalsHeaderButton)
        signalsHeaderButton->setVisible(mediaPresent);
    sideTabs->setVisible(tabsWanted);

    // A single source with several annotations opens on the Navigator, tab 1, as a list of one
    // file helps little. Otherwise tab 0, the sources, is in front.
    sideTabs->setCurrentIndex(tabsWanted && rows == 1 ? 1 : 0);

    pageDescription = path;
    emit titleChanged();

    // A map of graphics does not convert to a map of plain widgets, so it is copied entry by
    // entry. The keys must stay the same: keyPressEvent() and focusPlot() look up the grid's
    // visible names in graphics.
    QMap<QString, QWidget*> views;
    for (auto it = graphics.cbegin(); it != graphics.cend(); ++it)
        views.insert(it.key(), it.value());
    graphicsGrid->setWidgets(views);

    const bool withScene = scene && scene->isOpen();
    signalsModeButton->setVisible(withScene);
    sceneModeButton->setVisible(withScene);

    setPlaying(false);
    manageVisualSettings();
    applyAccScale();
    fillNavigator();

    // The side tabs are as wide as their widest row (a source's name, a mark) needs; the
    // signals take two thirds of the rest and the media one third.
    const int total = std::max(width(), 1000);
    const int side = sidePaneWidth();
    // With a total of 1200 and a side pane of 300 the signals get 600 and the media 300. The
    // splitter takes such sizes as proportions when its real width differs, which is why a page
    // not yet laid out can count as 1000 wide.
    if (mediaPresent && signalCount > 0)
        splitter->setSizes({side, (total - side) * 2 / 3, (total - side) / 3});
    else if (tabsWanted)
        splitter->setSizes({side, total - side, 0});
    else
        splitter->setSizes({0, total, 0});
    emit menuUpdated();
    // A page shown before its record was read (opened from the main menu) gives the
    // keyboard to the plot now that there is one.
    if (isVisible())
        focusPlot();
}

// Goes by size hints, which are there before the rows are laid out. The widest of the navigator
// and the source rows gets room for the scroll bar, the frame and the margins on top: a row of 180
// with 20 for these asks for 200. The clamp then keeps one long name from taking the signals'
// room.
int PageViewRecord::sidePaneWidth() const
{
    int widest = navigatorWidth;
    for (int i = 0; i < sourcesList->count(); ++i) {
        if (const QWidget* row = sourcesList->itemAt(i))
            widest = std::max(widest, row->sizeHint().width());
    }
    const QScrollArea* area = sourcesList->getScrollArea();
    const int chrome = area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth()
                       + sideTabs->contentsMargins().left() + sideTabs->contentsMargins().right();
    return std::clamp(widest + chrome, MinimumSidePane, MaximumSidePane);
}

void PageViewRecord::applyAccScale()
{
    PageViewRecordSettings* settings = PageViewRecordSettings::Instance();
    const bool showAcc = settings->getShowAccData();
    const double accScale = settings->getVisualAccYScale();
    const double gyroScale = settings->getVisualGyroYScale();
    bool accFound = false;
    bool gyroFound = false;
    for (OfflineSignalGraphic* graphic : std::as_const(graphics)) {
        SignalGraphic* companion = graphic->subGraphic();
        if (!companion)
            continue;
        const QStringList channels = companion->channelNames();
        for (int i = 0; i < channels.size(); ++i) {
            // The name's first letter decides, and its case counts: "gx" is scaled as a gyroscope
            // channel, "x" or "Gx" as an accelerometer one.
            const bool gyro = channels[i].startsWith(QLatin1Char('g'));
            // A setting of 500 becomes a channel scale of 0.5. The companion plot's common scale
            // is set to 1.0 below, so the two kinds of channel differ only by these values.
            companion->setChannelScale(i, (gyro ? gyroScale : accScale) / 1000);
            (gyro ? gyroFound : accFound) = true;
        }
        graphic->setSubGraphicScale(1.0, showAcc);
        QMap<QString, double> units;
        if (accFound)
            units.insert(generic("m-g"), 1000 / accScale);
        if (gyroFound)
            units.insert(generic("dps"), 1 / gyroScale);
        graphic->setMeasureUnits(units);
    }
    // Each scale control is there only if the record has channels of its kind; without a companion
    // plot both are hidden.
    accScaleWidget->setVisible(accFound);
    gyroScaleWidget->setVisible(gyroFound);
}

// Antialiasing comes from the program's settings and the EMG style from the viewer's. The style
// goes to all graphics alike: one that shows no EMG just keeps the values.
void PageViewRecord::manageVisualSettings()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    NTSettings* appSettings = model ? model->settings() : nullptr;
    if (!appSettings)
        return;
    const bool antialiasing = appSettings->getValue(QStringLiteral("Antialiasing"),
                                                    QVariant()).toBool();
    PageViewRecordSettings* settings = PageViewRecordSettings::Instance();
    for (OfflineSignalGraphic* graphic : std::as_const(graphics)) {
        graphic->setAntialiasing(antialiasing);
        graphic->setEmgStyle(settings->getShowEMGFilled(), float(settings->getEMGLineThickness()));
    }
}

void PageViewRecord::showEvent(QShowEvent* event)
{
    AbstractPage::showEvent(event);
    focusPlot();
}

void PageViewRecord::keyPressEvent(QKeyEvent* event)
{
    // Page Down and Page Up move through the record by what the plots show at once.
    const bool forward = event->key() == Qt::Key_PageDown;
    if (!forward && event->key() != Qt::Key_PageUp) {
        AbstractPage::keyPressEvent(event);
        return;
    }
    double shown = 0;
    for (const QString& key : graphicsGrid ? graphicsGrid->visibleNames() : QStringList()) {
        // The longest stretch among the visible plots sets the step: with 5 s and 8 s on show a
        // page is 8 s.
        if (OfflineSignalGraphic* graphic = graphics.value(key); graphic && graphic->isVisible())
            shown = std::max(shown, graphic->visibleSeconds());
    }
    // From 12 s with 8 s shown, Page Down asks for 20 s and Page Up for 4 s. With no plot on show
    // the length stays 0 and the position is kept.
    if (shown > 0)
        setPos(positionSlider->value() / 1000.0 + (forward ? shown : -shown), true);
    // Accepted even when nothing moved, so the key does not go on to the parent widgets.
    event->accept();
}

// Gives the keyboard to the first plot among the grid's visible names. Without one, as in a record
// of media alone, the page takes it itself, so Page Up and Page Down still arrive at
// keyPressEvent().
void PageViewRecord::focusPlot()
{
    if (!graphicsGrid)
        return;
    for (const QString& key : graphicsGrid->visibleNames()) {
        OfflineSignalGraphic* graphic = graphics.value(key);
        SignalGraphic* plot = graphic ? graphic->graphic() : nullptr;
        if (!plot || graphicsGrid->isHidden())
            continue;
        plot->setFocus(Qt::OtherFocusReason);
        // A plot just laid out is shown from the event loop, and a window brought to the
        // front meanwhile passes a hidden plot by: it takes the keyboard again once shown.
        if (!plot->isVisible()) {
            // The plot is the context of the queued call, so Qt drops the call if the plot is
            // deleted first. The visibility tests run only then, because the page may have been
            // hidden in the meantime.
            QMetaObject::invokeMethod(
                plot,
                [this, plot] {
                    if (isVisible() && plot->isVisible())
                        plot->setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

// A hidden page does not go on playing. It can also be hidden before init(), when there is no
// transport to stop.
void PageViewRecord::hideEvent(QHideEvent* event)
{
    AbstractPage::hideEvent(event);
    if (viewStack)
        setPlaying(false);
}
