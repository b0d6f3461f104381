// The sources of a record: how each kind is added and wired, their rows in the
// "Sources" tab, their menus, which of them are shown, and the EMG readout.

#include "viewer/page/PageViewRecord.h"

#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/grid/GridViewWidget.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "frame/gridstudio/AbstractGridStudioView.h"
#include "video/player/VideoPlayer.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "viewer/page/PageViewRecordSettings.h"
#include "viewer/record/RecordAnnotations.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/record/SourceMarks.h"
#include "viewer/scene/RecordScenePanel.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/images/ImageWidget.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/theme/StyleHelper.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Looks the text up in the translation context "Generic", where tr() would use the context of the
// page's class.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

QIcon menuIcon(const char* path)
{
    return StyleHelper::ColoredIcon(QString::fromLatin1(path), QStringLiteral("#FFF"),
                                    QStringLiteral("#303030"));
}

// Sums in double, so that many float samples lose little precision; an empty list gives 0 instead
// of a division by zero.
double mean(const QList<float>& values)
{
    if (values.isEmpty())
        return 0;
    double sum = 0;
    for (float value : values)
        sum += value;
    return sum / double(values.size());
}

} // namespace

// Reads the channel names and annotations first, then makes the row, then the graphic, because the
// row's icon and the graphic's header and readout depend on the marks found. emgFlag may be null;
// it is set to true but not cleared here, so one flag can gather the answer over several files.
void PageViewRecord::addSignalSource(const QString& file, const QString& title, bool* emgFlag)
{
    signalFiles.append(file);
    const QString base = QFileInfo(file).completeBaseName();

    // Held until the graphic has the file, so that the reader opens once.
    EDFReaderLease prompt = EDFReaderDepo::Instance()->lease(file, PromptKey);
    // A file that does not open leaves the default marks and a rate of 0, and the rest of the
    // method goes on with them.
    SourceMarks marks;
    int rate = 0;
    if (prompt->open()) {
        rate = int(prompt->samplingRate());
        marks = SourceMarks::FromChannelNames(prompt->getChannelNames());
        // The first file that has annotations left without its sync marks supplies them for the
        // whole record; files added after it do not add theirs.
        if (annotations.isEmpty()) {
            const QMap<qint64, QString> read =
                RecordAnnotations::withoutSyncMarks(prompt->getAnnotations());
            if (!read.isEmpty())
                annotations = RecordAnnotations::glued(read);
        }
    }
    if (marks.emg && emgFlag)
        *emgFlag = true;

    // The row and the plot's header show the name the source was given, else its file's.
    const QString shown = title.isEmpty() ? base : title;
    // The row comes first because it makes the button that sourceButton() is asked for next.
    addSourceRow(file, shown, marks.icon);
    QPushButton* titleButton = sourceButton(file);

    auto* graphic = new OfflineSignalGraphic(false, nullptr);
    if (marks.ecg) {
        auto* ecg = new QPushButton(generic("ECG"));
        ecg->setToolTip(generic("Open ECG analysis"));
        ecg->setCursor(Qt::PointingHandCursor);
        connect(ecg, &QPushButton::clicked, ecg, [file] {
            if (AbstractGridStudioView* view = AbstractGridStudioView::instance())
                view->openEcgFile(file);
        });
        graphic->addHeaderWidget(ecg, 0);
    }
    // Connected before setFile(), so that a length announced during loading is not missed.
    recordConnections << connect(graphic, &OfflineSignalGraphic::durationChanged, this,
                                 [this, titleButton, rate](int seconds) {
                                     // The time axis grows to the longest source: at 60 s a file
                                     // of 90 s calls setDuration(90), a file of 45 s changes
                                     // nothing. setDuration() also stops playback and goes back to
                                     // 0.
                                     if (seconds > duration)
                                         setDuration(seconds);
                                     if (titleButton)
                                         titleButton->setToolTip(
                                             QString::number(rate) + QLatin1Char(' ')
                                             + generic("Hz") + QLatin1Char('\n')
                                             + TextHelper::TimeToText(seconds, true));
                                 });
    // A file that does not open keeps its row and an empty graphic; either way the
    // graphic says what the user should know.
    graphic->setFile(file, path);
    addProblem(graphic->openProblem());
    prompt.release();

    const QString side = RecordFiles::sideFile(file);
    if (!side.isEmpty()) {
        graphic->openSubFile(side, path);
        accFiles.append(side);
    }
    // The header text carries markup for the grey length, so the name is escaped; otherwise a "<"
    // or "&" in it would be read as markup.
    graphic->setTitle(shown.toHtmlEscaped() + QStringLiteral(" <span style=\"color: #777\">")
                      + TextHelper::TimeToText(graphic->durationSeconds(), false)
                      + QStringLiteral("</span>"));
    // A graphic added later starts at the scales now chosen, like those already on the page.
    graphic->setYScale(scaleWidget->yScale());
    graphic->setSpeed(scaleWidget->xScale());
    graphic->setContextMenuPolicy(Qt::CustomContextMenu);
    recordConnections << connect(graphic, &QWidget::customContextMenuRequested, this,
                                 [this, file] { showSourceMenu(file); });
    graphic->infoLabel()->setStyleSheet(QStringLiteral("color: #9F3"));
    // The mean of the first channel's first second is worked out once here and kept by the
    // handler; each redraw then averages just the data drawn at that moment.
    if (marks.emg) {
        const QList<QList<float>> first = graphic->readFirstSecond();
        const double firstMean = first.isEmpty() ? 0.0 : mean(first.first());
        // The handler passes the file's base name and not the shown title, so a source with a
        // title of its own still reaches the scene under its file's name.
        recordConnections << connect(graphic, &OfflineSignalGraphic::onRedraw, this,
                                     [this, graphic, firstMean, base] {
                                         updateEmgReadout(graphic, firstMean, base);
                                     });
    }
    // From here on setDuration() and setPos() reach this graphic, as both walk this map.
    graphics.insert(file, graphic);
    manageVisualSettings();
}

// Makes the player, its row and its handlers, and loads the file last. The player joins
// videoPlayers, through which setPlaying() and setPos() drive it, and the media layout, which
// places it.
void PageViewRecord::addVideoSource(const QString& file)
{
    mediaFiles.append(file);
    auto* player = new NCV::VideoPlayer(this);
    StyleHelper::Link(player, [player] {
        player->setBackgroundColor(
            StyleHelper::ThemeColor(QStringLiteral("--n-idle-bg"), QColor(0x33, 0x33, 0x33)));
    }, true);
    // The camera's video of a record is stored as "video"; its row speaks the user's language.
    QString title = QFileInfo(file).completeBaseName();
    if (title == QLatin1String("video"))
        title = generic("Video");
    addSourceRow(file, title, QStringLiteral(":/resources/icons/video.svg"));
    QPushButton* titleButton = sourceButton(file);
    recordConnections << connect(player, &NCV::VideoPlayer::videoLoaded, this,
                                 [this, player, titleButton] {
                                     // The player counts in milliseconds, the page in seconds:
                                     // 90500 gives 90.5, which setDuration() rounds up to 91 if
                                     // the experiment sets no lower limit.
                                     const double seconds = player->duration() / 1000.0;
                                     if (seconds > duration)
                                         setDuration(seconds);
                                     if (titleButton)
                                         titleButton->setToolTip(
                                             TextHelper::TimeToText(seconds, true));
                                 });
    // The end of one video stops the whole record, whether or not that video keeps the time. The
    // page's position is set while playing is still true, since setPlaying(false) clears it; the
    // false argument leaves the other players where they are.
    recordConnections << connect(player, &NCV::VideoPlayer::videoFinished, this,
                                 [this, player] {
                                     // Its last positions may still be queued.
                                     if (playing)
                                         setPos(player->duration() / 1000.0, false);
                                     // Pauses the remaining videos as well and brings the play
                                     // button back.
                                     setPlaying(false);
                                 });
    // After a failure the row and the player stay in place; the user gets a message with the file
    // and the reason.
    recordConnections << connect(player, &NCV::VideoPlayer::videoFailed, this,
                                 [this, file](const QString& message) {
                                     addProblem(tr("The video %1 could not be played: %2")
                                                    .arg(file, message));
                                 });
    // Loading starts after the handlers are connected, so that neither the length nor a failure
    // goes unheard.
    player->load(file);
    player->setMinimumWidth(100);
    videoPlayers.insert(file, player);
    mediaLayout->addWidget(player);
}

// An image has no length, so it leaves the time axis alone and takes part in the visibility
// handling only.
void PageViewRecord::addImageSource(const QString& file)
{
    mediaFiles.append(file);
    auto* image = new ImageWidget();
    QImageReader reader(file);
    // On failure read() returns a null image and the reader holds the reason. The row and the
    // empty widget are made all the same, so the source stays listed.
    const QImage picture = reader.read();
    if (picture.isNull())
        addProblem(tr("The image %1 could not be read: %2").arg(file, reader.errorString()));
    image->setImage(picture);
    addSourceRow(file, QFileInfo(file).completeBaseName(), QString());
    imageWidgets.insert(file, image);
    mediaLayout->addWidget(image);
}

// The key is the source's file path and ties the row to its graphic, player or image. The title is
// taken by value because doubling the "&" for the button changes it in place; the accessible name
// is set before that, from the plain text.
QWidget* PageViewRecord::addSourceRow(const QString& key, QString title, const QString& icon)
{
    if (title.isEmpty())
        title = QFileInfo(key).completeBaseName();
    auto* row = new QWidget();
    row->setContentsMargins(4, 0, 0, 0);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* box = new QCheckBox();
    box->setObjectName(QStringLiteral("visibilityCheckBox"));
    box->setContentsMargins(4, 4, 4, 4);
    box->setChecked(true);
    box->setCursor(Qt::PointingHandCursor);
    // The eye has no text; a screen reader names what it shows.
    box->setAccessibleName(tr("Show %1").arg(title));
    // Connected to clicked, which setChecked() does not emit: code can tick many boxes and then
    // call manageSourcesVisibility() once, instead of updating the page for each box.
    connect(box, &QCheckBox::clicked, this, &PageViewRecord::manageSourcesVisibility);

    // A button would take "&" for a shortcut mark.
    auto* button = new NPushButton(title.replace(QLatin1Char('&'), QLatin1String("&&")));
    if (!icon.isEmpty()) {
        button->setIconSize(QSize(24, 24));
        StyleHelper::SetButtonIcon(button, icon, QStringLiteral("#FFF"));
    }
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 2px;"));
    // A double click leaves this row alone ticked. The map is read at the time of the click, so
    // rows added later are unticked too.
    connect(button, &NPushButton::doubleClicked, this, [this, box] {
        for (auto it = sourceCheckBoxes.cbegin(); it != sourceCheckBoxes.cend(); ++it) {
            if (auto* other = qobject_cast<QCheckBox*>(it.key()))
                other->setChecked(other == box);
        }
        manageSourcesVisibility();
    });
    // Box and button fill the row between them, so both must offer the menu for a right click to
    // work across it.
    for (QWidget* widget : {static_cast<QWidget*>(box), static_cast<QWidget*>(button)}) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
                [this, key] { showSourceMenu(key); });
    }
    // Both maps lead from widget to key; the methods that show or hide sources walk the first one
    // to match ticks with files.
    sourceCheckBoxes.insert(box, key);
    sourceButtons.insert(button, key);
    layout->addWidget(box, 0);
    layout->addWidget(button, 100);
    sourcesList->add(row);
    return row;
}

// The flag is kept by the menu handler, so each header opens the menu of its own group: true for
// signals, false for media.
QPushButton* PageViewRecord::addGroupHeader(bool signalsGroup)
{
    auto* header = new QPushButton(signalsGroup ? generic("Signals") : generic("Media"));
    header->setFlat(true);
    header->setStyleSheet(QStringLiteral("text-align: left"));
    header->setObjectName(QStringLiteral("subtext"));
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
            [this, signalsGroup] { showGroupMenu(signalsGroup); });
    sourcesList->add(header);
    return header;
}

// The map is ordered by widget, not by row, so callers should treat the result as a set.
QStringList PageViewRecord::sourceKeys() const
{
    QStringList keys;
    for (auto it = sourceCheckBoxes.cbegin(); it != sourceCheckBoxes.cend(); ++it)
        keys.append(it.value());
    return keys;
}

// The caller deletes the menu. Both lists are copied as it is built, so the actions work on the
// sources known at that moment.
QMenu* PageViewRecord::buildGroupMenu(bool signalsGroup)
{
    auto* menu = new QMenu(this);
    const QStringList own = signalsGroup ? signalFiles : mediaFiles;
    const QStringList other = signalsGroup ? mediaFiles : signalFiles;
    connect(menu->addAction(generic("Show these only")), &QAction::triggered, this,
            [this, own] { showSources(own); });
    // Hiding one group means showing exactly the other, so sources of the other group that were
    // hidden come back.
    connect(menu->addAction(generic("Hide these only")), &QAction::triggered, this,
            [this, other] { showSources(other); });
    StyleHelper::ShowIconsInMenu(menu);
    return menu;
}

// Builds the menu from the key's file extension and the number of sources; the caller shows and
// deletes it.
QMenu* PageViewRecord::buildSourceMenu(const QString& key)
{
    auto* menu = new QMenu(this);
    if (key.endsWith(QLatin1String(".edf"), Qt::CaseInsensitive)) {
        connect(menu->addAction(menuIcon(":/resources/icons/file_open.svg"),
                                generic("Open EDF in separate tab")),
                &QAction::triggered, this, [key] {
                    if (AbstractGridStudioView* view = AbstractGridStudioView::instance())
                        view->openRecordFile(key);
                });
        // For "night.edf" this looks for "night.bdf" beside it and offers the action only if that
        // file exists.
        QString original = key;
        original.replace(QLatin1String(".edf"), QLatin1String(".bdf"), Qt::CaseInsensitive);
        if (QFileInfo(original).isFile()) {
            connect(menu->addAction(menuIcon(":/resources/icons/file_open.svg"),
                                    generic("Open original BDF in separate tab")),
                    &QAction::triggered, this, [original] {
                        if (AbstractGridStudioView* view = AbstractGridStudioView::instance())
                            view->openRecordFile(original);
                    });
        }
        menu->addSeparator();
    }
    // With a single source there is nothing to tell it apart from, so the show and hide actions
    // are left out.
    if (sourceCheckBoxes.size() > 1) {
        connect(menu->addAction(menuIcon(":/resources/icons/show-this-only.svg"),
                                generic("Show this source only")),
                &QAction::triggered, this, [this, key] { showSources({key}); });
        connect(menu->addAction(menuIcon(":/resources/icons/show-exclude-this.svg"),
                                generic("Show all other sources")),
                &QAction::triggered, this, [this, key] { showSourcesExcept(key); });
        menu->addSeparator();
        connect(menu->addAction(menuIcon(":/resources/icons/invisible.svg"),
                                generic("Hide this source")),
                &QAction::triggered, this, [this, key] { hideSource(key); });
        menu->addSeparator();
        // The keys are collected when the action is triggered, not when the menu is built.
        connect(menu->addAction(menuIcon(":/resources/icons/visible-multi.svg"),
                                generic("Show all")),
                &QAction::triggered, this, [this] { showSources(sourceKeys()); });
        menu->addSeparator();
    }
    QAction* rename = menu->addAction(menuIcon(":/icons/edit_rename.svg"), generic("Rename"));
    // Titles live in the experiment description; a file opened alone has none.
    rename->setEnabled(experiment != nullptr);
    connect(rename, &QAction::triggered, this, [this, key] { renameSource(key); });
    if (key.endsWith(QLatin1String(".edf"), Qt::CaseInsensitive)
        || key.endsWith(QLatin1String(".bdf"), Qt::CaseInsensitive)) {
        menu->addSeparator();
        connect(menu->addAction(menuIcon(":/icons/information.svg"), generic("File info")),
                &QAction::triggered, this, [this, key] { showFileInfo(key); });
    }
    StyleHelper::ShowIconsInMenu(menu);
    return menu;
}

// exec() returns once the menu is closed. The menu is a child of the page, so without
// deleteLater() each right click would leave one more behind until the page goes.
void PageViewRecord::showSourceMenu(const QString& key)
{
    QMenu* menu = buildSourceMenu(key);
    menu->exec(QCursor::pos());
    menu->deleteLater();
}

void PageViewRecord::showGroupMenu(bool signalsGroup)
{
    QMenu* menu = buildGroupMenu(signalsGroup);
    menu->exec(QCursor::pos());
    menu->deleteLater();
}

// The list is the complete choice: a source in it is shown, one missing from it is hidden, and an
// empty list hides everything. Keys must match exactly, including case.
void PageViewRecord::showSources(QStringList keys)
{
    for (auto it = sourceCheckBoxes.cbegin(); it != sourceCheckBoxes.cend(); ++it) {
        if (auto* box = qobject_cast<QCheckBox*>(it.key()))
            box->setChecked(keys.contains(it.value(), Qt::CaseSensitive));
    }
    manageSourcesVisibility();
}

void PageViewRecord::showOnlySource(QString key)
{
    showSources({key});
}

void PageViewRecord::showAllSources()
{
    showSources(sourceKeys());
}

// Shows every other source, even those hidden before; hideSource() leaves such sources hidden.
void PageViewRecord::showSourcesExcept(QString key)
{
    QStringList keys = sourceKeys();
    keys.removeAll(key);
    showSources(keys);
}

// Starts from what is ticked now. With A, B and C where B is hidden, hiding A leaves C, while
// showSourcesExcept(A) gives B and C.
void PageViewRecord::hideSource(QString key)
{
    QStringList shown;
    for (auto it = sourceCheckBoxes.cbegin(); it != sourceCheckBoxes.cend(); ++it) {
        auto* box = qobject_cast<QCheckBox*>(it.key());
        if (box && box->isChecked() && it.value() != key)
            shown.append(it.value());
    }
    showSources(shown);
}

// The check boxes hold the state; this brings the grid, the players and the images into line with
// them. Code that changes a tick must call it afterwards.
void PageViewRecord::manageSourcesVisibility()
{
    QStringList shownSignals;
    // Walks signalFiles and not the map of boxes, so the names reach the grid in the order of that
    // list.
    for (const QString& file : std::as_const(signalFiles)) {
        const QCheckBox* box = sourceCheckBox(file);
        if (box && box->isChecked())
            shownSignals.append(file);
    }
    for (auto it = sourceCheckBoxes.cbegin(); it != sourceCheckBoxes.cend(); ++it) {
        QWidget* view = videoPlayers.value(it.value());
        if (!view)
            view = imageWidgets.value(it.value());
        // A signal's key has neither player nor image; the grid takes care of it below.
        if (!view)
            continue;
        const auto* box = qobject_cast<QCheckBox*>(it.key());
        const bool ticked = box && box->isChecked();
        view->setVisible(ticked);
        // Enabled goes along with visible because the check for media below reads it.
        view->setEnabled(ticked);
    }
    graphicsGrid->setVisibleNames(shownSignals);
    graphicsGrid->setVisible(!shownSignals.isEmpty());
    bool anyMedia = false;
    // isVisible() would be false for every child while the panel itself is hidden, and the panel
    // could not come back. isEnabledTo() leaves the panel's own state out and so tells whether the
    // source is ticked.
    for (NCV::VideoPlayer* player : std::as_const(videoPlayers))
        anyMedia = anyMedia || player->isEnabledTo(mediaPanel);
    for (ImageWidget* image : std::as_const(imageWidgets))
        anyMedia = anyMedia || image->isEnabledTo(mediaPanel);
    mediaPanel->setVisible(anyMedia);
}

// Runs on each redraw of an EMG graphic: writes the averages switched on in the settings into its
// label, then sends the sample at the current position to the scene as a level.
void PageViewRecord::updateEmgReadout(OfflineSignalGraphic* graphic, double firstSecondMean,
                                      const QString& deviceName)
{
    const PageViewRecordSettings* settings = PageViewRecordSettings::Instance();
    const QList<QList<float>> drawn = graphic->currentData();
    const QString unit = generic("uV");
    QString text;
    if (settings->getEMGShowViewedAverage() && !drawn.isEmpty() && !drawn.first().isEmpty())
        text = QStringLiteral("Δ=") + LanguageContext::decimalText(mean(drawn.first()), 'f', 1)
               + QLatin1Char(' ') + unit;
    // The number after ΔΣ is the mean of the record's first second, fixed when the source was
    // added, so it stays the same while the view moves.
    if (settings->getEMGShowTotalAverage()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("<span style=\"color: #F09\">ΔΣ=")
                + LanguageContext::decimalText(firstSecondMean, 'f', 1) + QLatin1Char(' ') + unit
                + QStringLiteral("</span>");
    }
    graphic->setInfoText(text);

    // The check for empty data also guards the calls of first() below.
    if (!scene || !scene->isOpen() || drawn.isEmpty())
        return;
    // Counts samples from the start of the drawn part: at 250 Hz, with the view starting at 10 s
    // and the position at 12.5 s, the index is 625.
    const qint64 index =
        qint64(graphic->samplingRate() * (graphic->position() - graphic->startSecond()));
    // A position outside the drawn samples sends nothing to the scene.
    if (index >= 0 && index < drawn.first().size())
        scene->setDeviceValue(deviceName, settings->emgLevel(drawn.first()[index]));
}
