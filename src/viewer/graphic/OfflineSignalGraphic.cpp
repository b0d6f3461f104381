/*
 * Draws the stretch of an EDF or BDF file that fits the plot's width, with an optional companion
 * file over it. Loading a file leases a reader, hands its names, rate and annotations to the plot
 * and asks for a redraw; changes of scroll, speed or scale mark the window stale and start one
 * single-shot timer. When it fires, redraw() compares the wanted start and length with those drawn
 * last and reads samples only where needed. Windows start on whole seconds, and the cursor line is
 * placed relative to that start. Until setFile() has succeeded there are no channel names, and
 * redraw() then only clears the plot.
 */
#include "viewer/graphic/OfflineSignalGraphic.h"

#include "core/threads/NTimer.h"
#include "display/controls/VisualMontageSelectorButton.h"
#include "display/plot/ChannelStyle.h"
#include "display/plot/SignalGraphic.h"
#include "files/edf/EDFReader.h"
#include "viewer/record/RecordAnnotations.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr double DefaultSpeed = 50;
constexpr double DefaultYScale = 14;

// Goes by the last suffix alone, in upper or lower case: "night.EDF" passes, "night.edf.bak" does
// not. Whether the content fits shows only when the reader opens the file.
bool isSignalFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("edf") || suffix == QLatin1String("bdf");
}

QString translated(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// Readers that open files their writer never closed say so through warning(); a reader
// without it refuses such files, so there is nothing to add.
template<typename Reader>
QString readerWarning(const Reader& reader)
{
    // Decided at compile time for each reader type, so the call is not compiled for a reader
    // without warning(). This works only inside a template; elsewhere the missing member would be
    // an error.
    if constexpr (requires { reader.warning(); })
        return reader.warning();
    else
        return QString();
}

} // namespace

// Plot, header row and info label share one grid cell, so the labels lie over the plot; the scroll
// bar, when wanted, gets the row below. Without a scroll bar setPosition() moves the window's
// start itself.
OfflineSignalGraphic::OfflineSignalGraphic(bool withScrollBar, QWidget* parent)
    : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    redrawTimer = new NTimer(this);
    redrawTimer->setSingleShot(true);
    redrawTimer->setInterval(RedrawDelayMs);
    connections << connect(redrawTimer, &QTimer::timeout, this, &OfflineSignalGraphic::redraw);

    mainGraphic = new SignalGraphic(this);
    mainGraphic->setSpeed(DefaultSpeed);
    mainGraphic->setYScale(DefaultYScale);
    mainGraphic->setOfflineMode(true);
    // A click on the plot takes the keyboard from the toolbar's fields, so keys meant
    // for the plot do not change a scale there.
    mainGraphic->setFocusPolicy(Qt::ClickFocus);
    StyleHelper::Link(this, [this] {
        applyThemeColors(mainGraphic);
        requestRedraw();
    }, true);

    if (withScrollBar) {
        scroll = new QScrollBar(Qt::Horizontal, this);
        connections << connect(scroll, &QScrollBar::valueChanged, this,
                               &OfflineSignalGraphic::requestRedraw);
    }
    // A new visible length changes both the last start the scroll bar may offer and the number of
    // samples to read.
    connections << connect(mainGraphic, &SignalGraphic::visibleSecondsChanged, this, [this] {
        updateScrollRange();
        requestRedraw();
    });

    montage = new VisualMontageSelectorButton(this);
    montage->setGraphic(mainGraphic);
    // Unlike requestRedraw(), start() on a running timer begins the delay anew, so the redraw
    // comes a full delay after the latest montage change.
    connections << connect(montage, &VisualMontageSelectorButton::montaged, this, [this] {
        windowStale = true;
        redrawTimer->start();
    });

    titleBox = new QLabel(this);
    titleBox->setTextFormat(Qt::RichText);
    infoBox = new QLabel(this);
    infoBox->setTextFormat(Qt::RichText);

    header = new QHBoxLayout();
    header->setContentsMargins(0, 2, 4, 0);
    header->setSpacing(4);
    header->addWidget(montage, 0, Qt::AlignVCenter);
    header->addWidget(titleBox, 0, Qt::AlignVCenter);

    grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(mainGraphic, 0, 0);
    grid->addLayout(header, 0, 0, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(infoBox, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    if (scroll)
        grid->addWidget(scroll, 1, 0);
    grid->setRowStretch(0, 100);
    // Their moves, resizes, shows and hides reach eventFilter(), which works out anew where
    // annotation text may not lie. Widgets added by addHeaderWidget() are watched the same way.
    for (QWidget* label : {static_cast<QWidget*>(montage), static_cast<QWidget*>(titleBox),
                           static_cast<QWidget*>(infoBox)})
        label->installEventFilter(this);

    // The plot's own position line is lost whenever a window restarts its layers; a thin
    // widget over it moves without redrawing anything.
    cursor = new QWidget(this);
    cursor->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The line has no paint code of its own: Qt fills it with the palette's Window colour, which
    // is set to the cursor colour below.
    cursor->setAutoFillBackground(true);
    QPalette palette = cursor->palette();
    palette.setColor(QPalette::Window, ChannelStyle::CursorColor());
    cursor->setPalette(palette);
    cursor->hide();
}

OfflineSignalGraphic::~OfflineSignalGraphic()
{
    // The pending redraw is called off while the timer still exists; as a child it is deleted only
    // later, by the base class's destructor.
    redrawTimer->stop();
    connections.clear();
}

// Returns to the state without a file. Empty names keep redraw() away from the released reader,
// and the empty path keeps placeCursor() from showing the line. problem is left alone: setFile()
// writes the reason after this call.
void OfflineSignalGraphic::clearFile()
{
    mainReader.release();
    filePath.clear();
    names.clear();
    rate = 0;
    duration = 0;
    start = 0;
    current.clear();
    drawnAnnotations.clear();
    mainGraphic->setAnnotations({});
    mainGraphic->restartSweep();
    cursor->hide();
}

// The checks run from cheap to costly: existence, suffix, then opening. The lease stays local
// until the reader has opened, so mainReader does not come to hold one that failed, and each
// failure empties the graphic rather than leave the former trace on show.
bool OfflineSignalGraphic::setFile(const QString& path, const QString& key)
{
    problem.clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        clearFile();
        problem = translated("The file %1 does not exist.").arg(path);
        return false;
    }
    if (!isSignalFile(path)) {
        clearFile();
        problem = translated("The file %1 is not an EDF or BDF file.").arg(path);
        return false;
    }
    ownerKey = key;
    EDFReaderLease lease = EDFReaderDepo::Instance()->lease(path, key);
    if (!lease->open()) {
        const QString why = lease->errorText();
        clearFile();
        problem = translated("The file %1 could not be read: %2").arg(path, why);
        return false;
    }
    mainReader = std::move(lease);
    problem = readerWarning(*mainReader);
    filePath = path;
    start = 0;
    rate = mainReader->samplingRate();
    // The length of the samples themselves: the header's whole seconds would cut the
    // last part of a second off the record.
    const double seconds = rate > 0 ? double(mainReader->lengthSamples()) / rate : 0.0;
    // Rounded up so that a last partial second can be scrolled to: 2600 samples at 250 Hz are 10.4
    // s and give 11. The 1e-9 keeps a rounding error from adding a second: 10.0000000001 still
    // gives 10.
    duration = int(std::ceil(std::max(seconds, mainReader->getSeconds()) - 1e-9));
    names = mainReader->getChannelNames();

    // Set back for each file, because an EMG file leaves layout 2 behind.
    mainGraphic->setChannelLayout(0);
    mainGraphic->setChannels(names);
    mainGraphic->setSamplingRate(rate);
    // Only a file with a single channel counts: "Emg1" alone switches the mode on, the same
    // channel beside a second one does not.
    emgMode = names.size() == 1 && names.first().contains(QLatin1String("EMG"),
                                                           Qt::CaseInsensitive);
    mainGraphic->setShowChannelNames(!emgMode);
    if (emgMode) {
        applyEmgStyle();
        mainGraphic->setChannelLayout(2);
    }
    montage->setChannelNames(names);

    drawnAnnotations = RecordAnnotations::withoutSyncMarks(mainReader->getAnnotations());
    mainGraphic->setAnnotations(drawnAnnotations);

    updateScrollRange();
    requestRedraw();
    emit durationChanged(duration);
    return true;
}

// What can fail comes before the first member is changed, so a refused file leaves the former
// companion and owner key in place. The second plot is made once, for the first companion, and
// reused for later ones.
bool OfflineSignalGraphic::openSubFile(const QString& path, const QString& key)
{
    if (!QFileInfo(path).isFile() || !isSignalFile(path))
        return false;
    EDFReaderLease lease = EDFReaderDepo::Instance()->lease(path, key);
    if (!lease->open())
        return false;
    ownerKey = key;
    companionReader = std::move(lease);
    if (!companionGraphic) {
        companionGraphic = new SignalGraphic(this);
        companionGraphic->setSpeed(mainGraphic->speed());
        companionGraphic->setYScale(DefaultYScale);
        companionGraphic->setOfflineMode(true);
        companionGraphic->setTransparent(true);
        companionGraphic->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The same cell as the main plot gives both the same width; with equal speeds a moment
        // lies at the same x in both.
        grid->addWidget(companionGraphic, 0, 0);
        // Over the main plot, under the header, the info and the cursor.
        for (int i = 0; i < header->count(); ++i) {
            if (QWidget* item = header->itemAt(i)->widget())
                item->raise();
        }
        infoBox->raise();
        cursor->raise();
        StyleHelper::Link(companionGraphic, [this] { applyThemeColors(companionGraphic); },
                          true);
    }
    companionGraphic->setChannels(companionReader->getChannelNames());
    companionGraphic->setSamplingRate(companionReader->samplingRate());
    return true;
}

QList<QList<float>> OfflineSignalGraphic::readWindow(EDFReader* reader, double startSeconds,
                                                     double lengthSeconds)
{
    QList<QList<float>> window;
    readWindow(reader, startSeconds, lengthSeconds, window);
    return window;
}

// Cuts the wanted stretch to the file and gives each channel the same number of samples. At 250 Hz
// a start of 8 s and a length of 5 s ask for 1250 samples from 2000 on; of a file with 2600 it
// reads 600. A start at or past the end gives one empty list per channel, while a missing reader,
// rate or channel gives no lists at all.
void OfflineSignalGraphic::readWindow(EDFReader* reader, double startSeconds,
                                      double lengthSeconds, QList<QList<float>>& window)
{
    const double samplingRate = reader ? reader->samplingRate() : 0.0;
    const int channels = reader ? reader->channelAmount() : 0;
    if (samplingRate <= 0 || channels <= 0) {
        window.clear();
        return;
    }
    // A start before the file moves to sample 0 while the length stays: -1 s with 5 s reads the
    // first five seconds.
    const qint64 first = std::max<qint64>(0, qint64(samplingRate * startSeconds));
    qint64 count = qint64(samplingRate * lengthSeconds);
    const qint64 total = reader->lengthSamples();
    // The window ends with the file's last sample, never past it.
    count = first >= total || count <= 0 ? 0 : std::min(count, total - first);
    window.resize(channels);
    for (int c = 0; c < channels; ++c) {
        QList<float>& samples = window[c];
        // A reused list may still hold samples of the last window, so a failed read has to
        // overwrite them with zeros. The failure touches this channel only.
        samples.resize(count);
        // What cannot be read is zeros, as in a list read whole.
        if (count > 0 && reader->getChannelBuffDataFloat(unsigned(c), first, count,
                                                         samples.data())
                             != 0)
            samples.fill(0.0f);
    }
}

// Reads into a list of its own, so the window on show and current stay as they are.
QList<QList<float>> OfflineSignalGraphic::readFirstSecond() const
{
    if (!mainReader)
        return {};
    return readWindow(mainReader.get(), 0, 1.0);
}

void OfflineSignalGraphic::applyThemeColors(SignalGraphic* graphic)
{
    if (!graphic)
        return;
    graphic->setColor(SignalGraphic::BackgroundColor,
                      StyleHelper::ThemeColor(QStringLiteral("--n-bg"), QColor(0xFF, 0xFF, 0xFF)));
    graphic->setColor(SignalGraphic::GridLineColor,
                      StyleHelper::ThemeColor(QStringLiteral("--n-grid-line"),
                                              QColor(0xE0, 0xE0, 0xE0)));
    graphic->setColor(SignalGraphic::SubGridLineColor,
                      StyleHelper::ThemeColor(QStringLiteral("--n-grid-sub-line"),
                                              QColor(0xE0, 0xE0, 0xE0)));
    graphic->setColor(SignalGraphic::TimeGridColor,
                      StyleHelper::ThemeColor(QStringLiteral("--n-grid-time"),
                                              QColor(0xB9, 0xB9, 0xB9)));
    graphic->setColor(SignalGraphic::ChannelTextColor,
                      StyleHelper::ThemeColor(QStringLiteral("--n-text"), QColor(Qt::black)));
    graphic->setColor(SignalGraphic::TimeTextColor,
                      StyleHelper::ThemeColor(QStringLiteral("--n-grid-time-text"),
                                              QColor(0x66, 0x66, 0x66)));
}

void OfflineSignalGraphic::requestRedraw()
{
    windowStale = true;
    // A running timer is not restarted, or steady scrolling would put the drawing off until it
    // stopped. Requests at 0, 40 and 90 ms give one redraw at about 100 ms.
    if (!redrawTimer->isActive())
        redrawTimer->start();
}

bool OfflineSignalGraphic::isRedrawPending() const
{
    return redrawTimer->isActive();
}

// The cursor line moves at once, the window only through the timer. With the scroll bar at 20 and
// a page of 10, a position of 25 s moves just the line, while 31.5 s sets the bar to 31. Without a
// scroll bar each call puts the start at the position's whole second.
void OfflineSignalGraphic::setPosition(double seconds)
{
    mainGraphic->setPosition(seconds);
    if (scroll) {
        const int value = scroll->value();
        // The window moves only when the cursor leaves it, and then starts at the cursor.
        if (seconds < value || seconds > value + scroll->pageStep())
            scroll->setValue(int(seconds));
    } else {
        start = std::max(0, int(seconds));
    }
    placeCursor();
    // The window is not marked stale here: while the cursor stays inside it, redraw() has nothing
    // to read and only places the line and reports itself.
    if (!redrawTimer->isActive())
        redrawTimer->start();
}

double OfflineSignalGraphic::position() const
{
    return mainGraphic ? mainGraphic->position() : 0.0;
}

// Drops the fraction, so 10.9 s counts as 10, and does not emit durationChanged(), which is left
// to setFile().
void OfflineSignalGraphic::setDurationSeconds(double seconds)
{
    duration = int(seconds);
    updateScrollRange();
}

void OfflineSignalGraphic::setTitle(const QString& text)
{
    titleText = text;
    titleBox->setText(text);
}

void OfflineSignalGraphic::setInfoText(const QString& text)
{
    infoBox->setText(text);
    updateLabelAreas();
}

void OfflineSignalGraphic::addHeaderWidget(QWidget* widget, int index)
{
    if (!widget)
        return;
    header->insertWidget(index < 0 ? header->count() : index, widget, 0, Qt::AlignVCenter);
    widget->installEventFilter(this);
}

// A resize event with equal old and new sizes makes the plot run its resize handling although its
// size is the same. sendEvent() delivers before it returns and does not take ownership, so the
// event can live on the stack.
void OfflineSignalGraphic::refit(SignalGraphic* graphic)
{
    QResizeEvent event(graphic->size(), graphic->size());
    QCoreApplication::sendEvent(graphic, &event);
}

// Both plots need the same speed, or the companion's trace would drift away from the main one. The
// scroll range and the cursor's x are worked out from the speed and so come after it.
void OfflineSignalGraphic::setSpeed(double millimetresPerSecond)
{
    mainGraphic->setSpeed(millimetresPerSecond);
    refit(mainGraphic);
    if (companionGraphic) {
        companionGraphic->setSpeed(millimetresPerSecond);
        refit(companionGraphic);
    }
    updateScrollRange();
    placeCursor();
    requestRedraw();
}

void OfflineSignalGraphic::setYScale(double unitsPerMm)
{
    mainGraphic->setYScale(unitsPerMm);
    requestRedraw();
}

void OfflineSignalGraphic::setSubGraphicScale(double yScale, bool visible)
{
    if (!companionGraphic)
        return;
    companionGraphic->setVisible(visible);
    companionGraphic->setYScale(yScale);
    requestRedraw();
}

void OfflineSignalGraphic::setAntialiasing(bool on)
{
    antialiasing = on;
    mainGraphic->setAntialiasing(on);
    if (companionGraphic)
        companionGraphic->setAntialiasing(on);
    requestRedraw();
}

void OfflineSignalGraphic::setMeasureUnits(const QMap<QString, double>& unitsPerMm)
{
    mainGraphic->setMeasureUnits(unitsPerMm);
}

// The values are kept even when the file on show is not an EMG file; setFile() applies them when a
// later one is.
void OfflineSignalGraphic::setEmgStyle(bool barsOn, float width)
{
    bars = barsOn;
    lineWidth = width;
    applyEmgStyle();
}

void OfflineSignalGraphic::applyEmgStyle()
{
    if (!mainGraphic || !emgMode)
        return;
    if (bars) {
        mainGraphic->setDrawMode(1);
        mainGraphic->setLineWidth(1.0f);
    } else {
        mainGraphic->setDrawMode(0);
        mainGraphic->setLineWidth(float(lineWidth));
    }
    requestRedraw();
}

// The plot's width in mm divided by the mm per second: 1000 pixels at 40 pixels per cm are 250 mm,
// which at speed 50 show 5 s.
double OfflineSignalGraphic::visibleSeconds() const
{
    const double speed = mainGraphic->speed();
    if (speed <= 0)
        return 0;
    return mainGraphic->width() * 10 / mainGraphic->pixelsPerCm() / speed;
}

void OfflineSignalGraphic::updateScrollRange()
{
    if (!scroll || !mainGraphic)
        return;
    // Dropping the fraction lets the last start reach the end of the file: 11 s with 5.2 s visible
    // allow starts from 0 to 6, and the window at 6 runs to 11.2 s.
    const int visible = int(visibleSeconds());
    if (duration > visible) {
        scroll->setRange(0, duration - visible);
        scroll->setPageStep(visible);
        scroll->setSingleStep(1);
        scroll->setEnabled(true);
    } else {
        scroll->setRange(0, 0);
        scroll->setEnabled(false);
    }
}

// The distance from the window's start in pixels: at 40 pixels per cm and speed 50 a second takes
// 200 pixels, so position 22.5 with start 20 lies at x = 500. Outside the plot, or without a file,
// the line is hidden.
void OfflineSignalGraphic::placeCursor()
{
    const double pixelsPerSecond = mainGraphic->pixelsPerCm() * mainGraphic->speed() / 10;
    const double x = (position() - start) * pixelsPerSecond;
    const QRect plot = mainGraphic->geometry();
    if (filePath.isEmpty() || x < 0 || x >= plot.width()) {
        cursor->hide();
        return;
    }
    cursor->setGeometry(plot.x() + int(x), plot.y(), 1, plot.height());
    cursor->show();
    cursor->raise();
}

void OfflineSignalGraphic::redraw()
{
    if (names.isEmpty()) {
        mainGraphic->restartSweep();
        current.clear();
    } else {
        if (scroll)
            start = scroll->value();
        const double length = visibleSeconds();
        // Comparing with the last drawing also catches a resize or a new speed through its length,
        // even when nothing marked the window stale.
        if (windowStale || start != drawnStart || length != drawnLength) {
            readWindow(mainReader.get(), start, length, current);
            mainGraphic->setData(current, start, true);
            if (companionGraphic && companionReader)
                companionGraphic->setData(readWindow(companionReader.get(), start, length),
                                          start, true);
            drawnStart = start;
            drawnLength = length;
            windowStale = false;
        } else if (labelsMoved) {
            mainGraphic->setData(current, start, true);
        }
        labelsMoved = false;
    }
    placeCursor();
    emit onRedraw();
}

void OfflineSignalGraphic::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    requestRedraw();
    // A file's first window is drawn once the layout has settled, without the delay that
    // gathers the changes of a user at work.
    if (drawnLength < 0 && !names.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            // Queued behind the events already waiting. If the ordinary redraw ran in the
            // meantime, its timer has stopped and a second drawing is left out.
            if (redrawTimer->isActive()) {
                redrawTimer->stop();
                redraw();
            }
        });
    }
}

void OfflineSignalGraphic::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCursor();
    updateLabelAreas();
}

// Only looks on: the event goes to the base class unchanged, and the watched widget handles it as
// usual.
bool OfflineSignalGraphic::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        updateLabelAreas();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void OfflineSignalGraphic::updateLabelAreas()
{
    QList<QRect> areas;
    // Moves a rectangle from this widget's coordinates to the plot's and widens it by 2 pixels on
    // each side: with the plot at 0,0 a label at 10,4 of 100 by 20 becomes 8,2 of 104 by 24.
    const auto add = [this, &areas](const QRect& area) {
        if (area.isValid())
            areas.append(area.translated(-mainGraphic->pos()).adjusted(-2, -2, 2, 2));
    };
    // The header row: the montage chooser, what the owner added and the title, each by
    // itself, so that texts may lie in the room between them. The row's own geometry is its
    // whole cell, the plot; its widgets are what covers the plot.
    for (int i = 0; i < header->count(); ++i) {
        const QWidget* part = header->itemAt(i)->widget();
        // Asked relative to this widget, a part counts as visible while the graphic itself is
        // still hidden, so the areas are known before it is first shown.
        if (part && part->isVisibleTo(this))
            add(part->geometry());
    }
    if (!infoBox->text().isEmpty() && infoBox->isVisibleTo(this))
        add(infoBox->geometry());
    // One layout pass can bring many move and resize events; those that leave the areas as they
    // were end here without a redraw.
    if (areas == labelAreas)
        return;
    labelAreas = areas;
    mainGraphic->setOverlaidLabels(areas);
    if (!drawnAnnotations.isEmpty()) {
        labelsMoved = true;
        requestRedraw();
    }
}
