/*
 * Draws a multichannel signal with its markers, a grid of seconds and optional millimetre paper,
 * on screen and on printed pages. relayout turns the screen's dots per inch and the millimetre
 * scales into pixels per second and the visible span; frameFor combines these with the scroll
 * offset in seconds into coordinates, and drawSignals paints them. printTo puts the printer's
 * values into the same members and restores the screen's afterwards. Markers are ordered by
 * sample, and the selection is a position in that order, not a sample. Without a provider no
 * signal is painted.
 */
#include "hrv/graphic/GeneralDataGraphic.h"

#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "core/threads/NTimer.h"
#include "files/offline/GeneralDataProvider.h"

#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int PrintMarginMm = 20;

QPen pen(QColor color)
{
    return QPen(color);
}

// The colours of a printed page; the selected marker and the text keep the screen's.
GeneralDataGraphic::Pens printed(GeneralDataGraphic::Pens pens)
{
    // The value is alpha, red, green, blue, so 0x99 makes the marker about 60 percent opaque. Pens
    // change in colour alone here, which leaves the minor grid dashed on paper as well.
    pens.marker.setColor(QColor::fromRgba(0x99CC4400));
    pens.timeGrid.setColor(QColor(0xBB, 0xBB, 0xBB));
    pens.trace.setColor(QColor(0x11, 0x55, 0x99));
    pens.hover.setColor(QColor(0x99, 0x99, 0x99));
    pens.paperMajor.setColor(QColor(0xEE, 0xEE, 0xEE));
    pens.paperMinor.setColor(QColor(0xEE, 0xEE, 0xEE));
    pens.background = Qt::white;
    return pens;
}

} // namespace

GeneralDataGraphic::Pens GeneralDataGraphic::DefaultPens()
{
    Pens pens;
    // On screen the R-peak lines are solid: the translucent print colour fades on
    // white and on dark backgrounds alike.
    pens.marker = pen(QColor(0xCC, 0x44, 0x00));
    pens.selectedMarker = pen(QColor(0x82, 0x1E, 0xB0));
    pens.timeGrid = pen(QColor(0xBB, 0xBB, 0xBB));
    pens.trace = pen(QColor(0x11, 0x55, 0x99));
    pens.hover = pen(QColor(0x99, 0x99, 0x99));
    pens.paperMajor = pen(QColor(0xEE, 0xEE, 0xEE));
    pens.paperMinor = pen(QColor(0xEE, 0xEE, 0xEE));
    pens.paperMinor.setDashPattern({2, 2});
    pens.text = pen(Qt::gray);
    pens.background = Qt::white;
    return pens;
}

GeneralDataGraphic::GeneralDataGraphic(QWidget* parent)
    : QWidget(parent), current(DefaultPens())
{
    scroller = new QScrollBar(Qt::Horizontal, this);
    scroller->setObjectName(QStringLiteral("scrollWithButtons"));
    scroller->setAccessibleName(tr("Signal position"));
    overlay = new QLabel(this);
    // The overlay covers the whole widget for the hover line; without this it would take the mouse
    // presses meant for the graph.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    hoverTimer = new NTimer();
    hoverTimer->setInterval(100);
    connect(hoverTimer, &QTimer::timeout, this, &GeneralDataGraphic::drawHover);
    installEventFilter(this);
    // The bar counts milliseconds; scrollToSeconds drops the fraction, so 12500 scrolls to second
    // 12.
    connect(scroller, &QScrollBar::valueChanged, this,
            [this](int value) { scrollToSeconds(float(value / 1000.0)); });
}

GeneralDataGraphic::~GeneralDataGraphic()
{
    // The timer was created without a parent, so it has to be disposed of here.
    hoverTimer->stop();
    hoverTimer->deleteLater();
}

void GeneralDataGraphic::setPens(const Pens& pens)
{
    current = pens;
    update();
}

void GeneralDataGraphic::setProvider(GeneralDataProvider* provider)
{
    source = provider;
    marks.clear();
    if (source) {
        const double rate = source->getSamplingRate();
        const QMap<double, QString> annotations = source->getMarkers();
        for (auto it = annotations.cbegin(); it != annotations.cend(); ++it)
            marks.insert(int(it.key() * rate), {-1, 0, it.value()});
    }
    relayout();
}

// Has to run after a change of size, screen, time scale or provider, since drawing and hit-testing
// use what it derives.
void GeneralDataGraphic::relayout()
{
    const double dpi = fixedDpi > 0 ? fixedDpi : (screen() ? screen()->physicalDotsPerInch() : 96);
    // At 96 dpi this is about 3.78 pixels per millimetre; at 25 mm/s a second is then 94.5 pixels
    // wide, and 945 pixels show 10 s.
    dots = dpi / 25.4;
    pxPerSecond = dots * mmPerSec;
    scroller->setGeometry(0, height() - scrollHeight, width(), scrollHeight);
    visible = pxPerSecond > 0 ? width() / pxPerSecond : 0;
    if (source) {
        // A new maximum can shift the bar's value; blocked, the bar does not call scrollToSeconds
        // in the middle of the layout.
        const bool blocked = scroller->blockSignals(true);
        scroller->setSingleStep(1000);
        scroller->setPageStep(int(visible * 1000));
        // The last start still fills the view: 60 s with 10 s visible gives 60000 - 10000 = 50000.
        // A record shorter than the view gives 0, not a negative maximum.
        scroller->setMaximum(
            int(std::max<double>(source->getDurationSeconds(), visible) * 1000)
            - scroller->pageStep());
        scroller->blockSignals(blocked);
    }
    update();
}

void GeneralDataGraphic::addMarker(int channel, int sample, QString label, bool repaint)
{
    if (!source)
        return;
    marks.insert(sample, {channel, 0, label});
    if (repaint)
        update();
}

void GeneralDataGraphic::addMarkerMs(int channel, int ms, QString label, bool repaint)
{
    if (!source)
        return;
    const double rate = source->getSamplingRate();
    addMarker(channel, int(std::round(rate * ms / 1000.0)), label, repaint);
}

void GeneralDataGraphic::clearMarkers()
{
    marks.clear();
}

void GeneralDataGraphic::setSelectedMarker(int index)
{
    if (index == selected)
        return;
    if (index < 0 || index >= marks.size())
        index = -1;
    // An index out of range clears a selection, and clearing none changes nothing.
    if (index == selected)
        return;
    selectMarker(index);
}

void GeneralDataGraphic::selectMarker(int index)
{
    // Callers compare with the present selection first, so a listener of markerSelected that sets
    // the same index again ends in setSelectedMarker instead of looping.
    selected = index;
    emit markerSelected(index);
    update();
}

void GeneralDataGraphic::setPaperGrid(bool on)
{
    if (on == paper)
        return;
    paper = on;
    update();
}

void GeneralDataGraphic::scrollToSeconds(float seconds)
{
    if (!source)
        return;
    // The view starts on whole seconds: 12.7 becomes 12. A start too late to fill the view is
    // ignored, not clamped: with 60 s and 10 s visible, 50 is accepted and 51 is not.
    const int s = std::max(0, int(std::floor(seconds)));
    if (s > source->getDurationSeconds() - visible || s == offset)
        return;
    // Unblocked, setValue would call this method again through valueChanged.
    const bool blocked = scroller->blockSignals(true);
    scroller->setValue(s * 1000);
    scroller->blockSignals(blocked);
    offset = s;
    update();
}

void GeneralDataGraphic::centerOnSeconds(double t)
{
    if (!source || source->getSamplingRate() == 0)
        return;
    const double duration = source->getDurationSeconds();
    // With 60 s and 10 s visible, t = 30 starts at 25, t = 2 is held at 0, and t = 58 lies past 55
    // and starts at 50, the last full view.
    const double start = std::max(0.0, std::round(t - visible / 2));
    scrollToSeconds(float(t > duration - visible / 2 ? duration - visible : start));
}

int GeneralDataGraphic::markerX(qint64 sample) const
{
    if (!source)
        return -1;
    const double rate = source->getSamplingRate();
    if (int(rate) == 0)
        return -1;
    // At 250 Hz, offset 3 and 100 pixels per second, sample 1250 gives (1250 - 750) * 100 / 250 =
    // 200. A marker before the view comes out negative.
    return int((sample - rate * offset) * pxPerSecond / rate);
}

QMap<int, GraphMarker> GeneralDataGraphic::markersNear(int x, int tolerancePx) const
{
    QMap<int, GraphMarker> near;
    if (!source || dots == 0 || mmPerSec == 0)
        return near;
    const double rate = source->getSamplingRate();
    const double seconds = x / (mmPerSec * dots) + offset;
    const qint64 sample = qint64(rate * seconds);
    // At 3.78 px/mm, 25 mm/s and 250 Hz, 4 pixels reach 10 samples; the minimum of one sample
    // keeps a marker reachable when a sample is wider than the tolerance.
    const qint64 tolerance = qint64(std::max(1.0, tolerancePx / dots / mmPerSec * rate));
    // The lower bound is limited before the cast to the map's int keys. The result runs by sample,
    // so its first key is the earliest marker in reach, not the nearest.
    for (auto it = marks.lowerBound(int(std::max<qint64>(INT_MIN, sample - tolerance)));
         it != marks.cend() && it.key() <= sample + tolerance; ++it)
        near.insert(it.key(), it.value());
    return near;
}

void GeneralDataGraphic::valuesAt(int x, qint64& sample, double& seconds, QList<float>& values,
                                  QMap<int, GraphMarker>& near, int tolerancePx) const
{
    values.clear();
    near.clear();
    sample = -1;
    seconds = (mmPerSec == 0 || dots == 0) ? 0 : x / (mmPerSec * dots) + offset;
    if (!source)
        return;
    sample = qint64(source->getSamplingRate() * seconds);
    // Left of the record's start nothing is read; a channel without a sample there counts as 0, so
    // values still has one entry per channel.
    const QList<QList<float>> read =
        sample >= 0 ? source->getDataSamples(unsigned(sample), int(sample + 1))
                    : QList<QList<float>>(source->getChannelCount());
    for (int channel = 0; channel < source->getChannelCount(); ++channel) {
        const float value =
            channel < read.size() && !read[channel].isEmpty() ? read[channel].first() : 0.0f;
        values.append(float(value * channelGain(channel)));
    }
    near = markersNear(x, tolerancePx);
}

GeneralDataGraphic::Frame GeneralDataGraphic::frameFor(int W, int H) const
{
    Frame frame;
    if (!source)
        return frame;
    const int n = source->getChannelCount();
    const double rateValue = source->getSamplingRate();
    const int rate = int(rateValue);
    if (rate == 0 || n == 0)
        return frame;
    frame.drawable = true;
    const double pxs = pxPerSecond / rate;
    frame.pixelsPerSample = pxs;
    frame.rowHeight = H / n;
    frame.half = frame.rowHeight / 2;
    if (paper) {
        const double g = 10 * dots;
        frame.gridStep = g;
        for (int k = 0; g > 0 && W / g >= k; ++k) {
            frame.paperMajorX.append(int(k * g));
            frame.paperMinorX.append(int(k * g + g / 2));
        }
        for (int k = 0; g > 0 && H / g >= k; ++k) {
            frame.paperMajorY.append(int(k * g));
            frame.paperMinorY.append(int(k * g + g / 2));
        }
    }
    for (int s = 0; s <= visible; ++s) {
        frame.secondX.append(int(s * pxPerSecond));
        frame.secondLabels.append(TextHelper::TimeToText(s + offset, false));
    }
    frame.channelNames = source->getChannelNames();
    const double k = dots * mmPerUnit;
    for (int i = 0; i < n; ++i) {
        const QList<float> samples =
            source->getSingleChannelDataSeconds(unsigned(i), offset, offset + visible);
        const double y0 = frame.half + i * frame.rowHeight;
        // Pixels per raw unit: at 3.78 px/mm and 0.01 mm per unit with gain 1, 1000 units rise
        // 37.8 pixels. The product is subtracted below because y grows downwards.
        const double ki = k * channelGain(i);
        QPolygonF trace;
        trace.reserve(samples.size());
        for (qsizetype j = 0; j < samples.size(); ++j)
            trace.append(QPointF(j * pxs, y0 - ki * samples[j]));
        frame.traces.append(trace);
    }
    // Markers outside the view are counted too, because selected is a position among all markers.
    int position = 0;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it, ++position) {
        const double at = it.key() / rateValue;
        if (at < offset || at > offset + visible)
            continue;
        frame.markerLines.append({int((it.key() - rateValue * offset) * pxs),
                                  position == selected, it.value().label});
    }
    return frame;
}

void GeneralDataGraphic::drawSignals(QPainter& painter, int W, int H)
{
    const Frame frame = frameFor(W, H);
    if (!frame.drawable)
        return;
    // Painted from back to front: paper, seconds, channel names, traces, then markers, so the
    // markers lie over the signal.
    if (paper) {
        for (int i = 0; i < frame.paperMajorX.size(); ++i) {
            painter.setPen(current.paperMajor);
            painter.drawLine(frame.paperMajorX[i], 0, frame.paperMajorX[i], H);
            painter.setPen(current.paperMinor);
            painter.drawLine(frame.paperMinorX[i], 0, frame.paperMinorX[i], H);
        }
        for (int i = 0; i < frame.paperMajorY.size(); ++i) {
            painter.setPen(current.paperMajor);
            painter.drawLine(0, frame.paperMajorY[i], W, frame.paperMajorY[i]);
            painter.setPen(current.paperMinor);
            painter.drawLine(0, frame.paperMinorY[i], W, frame.paperMinorY[i]);
        }
    }
    const int th = painter.fontMetrics().height();
    for (int i = 0; i < frame.secondX.size(); ++i) {
        const int x = frame.secondX[i];
        painter.setPen(current.timeGrid);
        painter.drawLine(x, 0, x, H);
        painter.setPen(current.text);
        painter.drawText(QRect(x + 2, H - th, int(pxPerSecond), th),
                         Qt::AlignLeft | Qt::AlignBottom, frame.secondLabels[i]);
    }
    painter.setPen(current.text);
    for (int i = 0; i < frame.channelNames.size(); ++i)
        painter.drawText(QPoint(2, frame.half - 2 + i * frame.rowHeight), frame.channelNames[i]);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(current.trace);
    for (const QPolygonF& trace : frame.traces)
        painter.drawPolyline(trace);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Frame::MarkerLine& marker : frame.markerLines) {
        painter.setPen(marker.selected ? current.selectedMarker : current.marker);
        painter.drawLine(marker.x, 0, marker.x, H);
        painter.drawText(QRect(marker.x + 2, 0, painter.fontMetrics().horizontalAdvance(marker.label),
                               th),
                         Qt::AlignLeft | Qt::AlignTop, marker.label);
    }
}

void GeneralDataGraphic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), current.background);
    if (source)
        drawSignals(painter, width(), height() - scrollHeight);
}

void GeneralDataGraphic::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void GeneralDataGraphic::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
}

bool GeneralDataGraphic::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        if (event->type() == QEvent::Enter) {
            hoverTimer->start();
        } else if (event->type() == QEvent::Leave) {
            hoverTimer->stop();
            // With the timer stopped nothing would replace the last hover line, so it is cleared
            // here.
            overlay->clear();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GeneralDataGraphic::mousePressEvent(QMouseEvent* event)
{
    const QMap<int, GraphMarker> near = markersNear(int(event->position().x()), 2);
    if (!near.isEmpty()) {
        // Counting the markers before this one turns its sample key into the position that
        // selected holds.
        const int position = int(std::distance(marks.cbegin(), marks.constFind(near.firstKey())));
        if (position != selected)
            selectMarker(position);
    } else if (selected != -1) {
        selectMarker(-1);
    }
    // Sent last, after the selection: a listener may rebuild the markers, as ECGGraphic::editPeaks
    // does, and set a selection of its own.
    emit onMousePressEvent(event);
}

void GeneralDataGraphic::wheelEvent(QWheelEvent* event)
{
    QWidget::wheelEvent(event);
    const double steps = event->angleDelta().y() / 120.0;
    // One notch up moves back 1000 ms, one single step. setValue keeps within the bar's range and
    // reaches scrollToSeconds through valueChanged.
    scroller->setValue(scroller->value() - scroller->singleStep() * int(std::round(steps)));
}

void GeneralDataGraphic::drawHover()
{
    overlay->setGeometry(rect());
    QImage image(size(), QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    {
        // Its own block ends the painter before the image is converted. Listeners of hoverDraw
        // draw with it during the signal and may erase the hover line.
        QPainter painter(&image);
        painter.setPen(current.hover);
        painter.drawLine(cursor.x() - 1, 0, cursor.x() - 1, height());
        emit hoverDraw(painter, cursor.x() - 1, cursor.y());
    }
    overlay->setPixmap(QPixmap::fromImage(image));
}

double GeneralDataGraphic::channelGain(int channel) const
{
    return channel >= 0 && channel < gains.size() ? gains[channel] : 1.0;
}

QString GeneralDataGraphic::scaleNote() const
{
    return LanguageContext::decimalText(1 / mmPerUnit, 'f', 2) + tr("мкВ/мм");
}

void GeneralDataGraphic::drawPageNotes(QPainter& painter, QSize area, int margin,
                                       const QString& heading, const QString& notice)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const int noteWidth = metrics.horizontalAdvance(scaleNote()) + metrics.height();
    if (!heading.isEmpty()) {
        // On the line of the scale, right-aligned; a long title gives way in its middle.
        const int room = std::max(0, area.width() - noteWidth);
        const QString shown = metrics.elidedText(heading, Qt::ElideMiddle, room);
        // The painter's origin is the corner of the signal area, so the negative top puts the
        // heading in the upper margin.
        painter.drawText(QRect(noteWidth, -metrics.ascent(), room, metrics.height()),
                         Qt::AlignRight | Qt::AlignTop, shown);
    }
    if (!notice.isEmpty()) {
        // Below the signals, in the page's lower margin, as the ECG page says it; a smaller
        // letter where a long notice would run off the page.
        painter.save();
        painter.setPen(NoticeColor);
        QFont font = painter.font();
        const QRect foot(0, area.height() + metrics.descent(), area.width(),
                         margin - 2 * metrics.descent());
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        // At most four cuts of 20 percent: 10 pt goes through 8, 6.4 and 5.12 to about 4.1. It
        // stops sooner once the notice fits or the size is 4 pt or less.
        for (int step = 0; step < 4; ++step) {
            const QRect needed = painter.fontMetrics().boundingRect(foot, flags, notice);
            if (needed.height() <= foot.height() || font.pointSizeF() <= 4)
                break;
            font.setPointSizeF(font.pointSizeF() * 0.8);
            painter.setFont(font);
        }
        painter.drawText(foot, flags, notice);
        painter.restore();
    }
}

bool GeneralDataGraphic::printTo(QPrinter* printer, const QString& heading,
                                 const QString& notice)
{
    if (!source)
        return false;
    // Drawing reads the same members on screen and on paper, so pens and offset are saved here;
    // the derived scales need no copy because relayout computes them anew.
    const Pens screenPens = current;
    const double screenOffset = offset;
    current = printed(current);

    const int resolution = printer->resolution();
    dots = resolution / 25.4;
    const int margin = int(PrintMarginMm * dots);
    const QRect area =
        printer->pageLayout().paintRectPixels(resolution).adjusted(margin, margin, -margin,
                                                                  -margin);
    pxPerSecond = mmPerSec * dots;
    // Rounded up to whole seconds, so that pages start on a full second.
    visible = std::ceil(area.width() / pxPerSecond);
    const double rate = source->getSamplingRate();
    const qint64 samples = source->getDurationSamples();
    // 10 s at 250 Hz is 2500 samples a page; 6000 samples then take (6000 + 2499) / 2500 = 3
    // pages. With a rate of 0 there are no pages and the result is false.
    const qint64 perPage = qint64(visible * rate);
    // Every sample is printed: the last page holds what is left of the record.
    const qint64 pages = perPage > 0 ? (samples + perPage - 1) / perPage : 0;

    bool printedAll = pages > 0;
    if (printedAll) {
        QPainter painter;
        // When the painter cannot start on the printer, no page is drawn, but the screen state is
        // still restored below.
        printedAll = painter.begin(printer);
        if (printedAll) {
            painter.translate(margin, margin);
            for (qint64 page = 0; page < pages; ++page) {
                offset = page * visible;
                drawSignals(painter, area.width(), area.height());
                // drawSignals can leave a marker's pen set, so the text pen is chosen again.
                painter.setPen(current.text);
                painter.drawText(QPoint(0, 0), scaleNote());
                drawPageNotes(painter, area.size(), margin, heading, notice);
                if (page + 1 < pages)
                    printer->newPage();
            }
            painter.end();
        }
    }
    offset = screenOffset;
    relayout();
    current = screenPens;
    update();
    return printedAll;
}
