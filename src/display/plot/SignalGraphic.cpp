#include "display/plot/SignalGraphic.h"

#include "core/threads/UpdateTimer.h"
#include "display/plot/PlotLayout.h"
#include "display/plot/PlotMath.h"
#include "display/plot/PlotOverlay.h"
#include "display/plot/TraceStroke.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTransform>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps an area to visit again, unless one kept holds it. Very many small areas cost
// more to visit than one that holds them all, so past most they become that one.
void addArea(QList<QRect>& areas, const QRect& area, qsizetype most)
{
    if (area.isEmpty())
        return;
    for (const QRect& known : std::as_const(areas)) {
        if (known.contains(area))
            return;
    }
    areas.append(area);
    if (areas.size() > most) {
        QRect all;
        for (const QRect& known : std::as_const(areas))
            all |= known;
        areas = {all};
    }
}

constexpr double MillimetresPerInch = 25.4;
constexpr double FallbackDpi = 96;

QRectF devicePixels(const QRect& rect, qreal ratio)
{
    return QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio,
                  rect.height() * ratio);
}

// Copies the same rectangle of one layer onto another.
void copyRect(QPainter& painter, const QPixmap& source, const QRect& rect)
{
    painter.drawPixmap(QRectF(rect), source, devicePixels(rect, source.devicePixelRatio()));
}

void copyRect(QPainter& painter, const QImage& source, const QRect& rect)
{
    painter.drawImage(QRectF(rect), source, devicePixels(rect, source.devicePixelRatio()));
}

// Copies a rectangle of device pixels between images of one size and format, row by row:
// a painter would hand a large copy to its worker threads and wait for them.
void copyPixels(QImage& target, const QImage& source, const QRectF& area)
{
    const QRect pixels = area.toAlignedRect().intersected(target.rect());
    if (pixels.isEmpty())
        return;
    const std::size_t bytes = std::size_t(pixels.width()) * 4;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::memcpy(target.scanLine(y) + pixels.left() * 4,
                    source.constScanLine(y) + pixels.left() * 4, bytes);
}

// The image a widget's painter draws into, when it is one whose pixels the plot's opaque
// layer can be copied into row by row (the window's backing store on a raster screen), with
// the widget's place in it; null otherwise (a pixmap, a printer, a scaled screen). A painter
// hands a large copy to its worker threads and waits for them: on a busy machine the wake-ups
// cost more than the copy.
QImage* rowTarget(QPainter& painter, const QImage& source, QPoint& offset)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QTransform& transform = painter.deviceTransform();
    const bool translated = transform.type() <= QTransform::TxTranslate
                            && transform.dx() == std::floor(transform.dx())
                            && transform.dy() == std::floor(transform.dy());
    // Opaque pixels have the same bytes in all three formats.
    const QImage::Format format = image->format();
    const bool sameBytes = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                           || format == QImage::Format_ARGB32_Premultiplied;
    if (!translated || !sameBytes || source.format() != QImage::Format_ARGB32_Premultiplied
        || image->devicePixelRatio() != 1.0 || source.devicePixelRatio() != 1.0)
        return nullptr;
    offset = QPoint(int(transform.dx()), int(transform.dy()));
    return image;
}

// Copies a rectangle of source to the same rectangle moved by offset in target, row by row.
void copyPixelsTo(QImage& target, const QImage& source, const QRect& area, const QPoint& offset)
{
    const QRect from = area.intersected(source.rect())
                           .intersected(target.rect().translated(-offset));
    if (from.isEmpty())
        return;
    const std::size_t bytes = std::size_t(from.width()) * 4;
    for (int y = from.top(); y <= from.bottom(); ++y)
        std::memcpy(target.scanLine(y + offset.y()) + (from.left() + offset.x()) * 4,
                    source.constScanLine(y) + from.left() * 4, bytes);
}

// A pen whose lines TraceStroke::drawColumns draws as a painter would.
bool drawsColumns(const QPen& pen)
{
    return pen.style() == Qt::SolidLine && pen.widthF() == 1.0 && pen.color().alpha() == 255
           && pen.brush().style() == Qt::SolidPattern;
}

qreal screenPixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QFont labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(16);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont rulerFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    return font;
}

QPen rulerPen()
{
    return QPen(QColor(0xFF, 0x33, 0x00), 2);
}

QPen cursorPen()
{
    return QPen(ChannelStyle::CursorColor(), 1);
}

} // namespace

SignalGraphic::SignalGraphic(QWidget* parent)
    : QWidget(parent)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->physicalDotsPerInch() : FallbackDpi;
    pxPerMm = (std::isfinite(dpi) && dpi > 0 ? dpi : FallbackDpi) / MillimetresPerInch;
    pxPerCm = 10 * pxPerMm;

    timeGridPen = QPen(QColor(0xB9, 0xB9, 0xB9), 1);
    timeTextPen = QPen(QColor(0x66, 0x66, 0x66), 1);
    channelTextPen = QPen(QColor(0x33, 0x33, 0x33), 1);
    gridLinePen = QPen(QColor(0xE0, 0xE0, 0xE0), 1);
    subGridLinePen = QPen(QColor(0xE0, 0xE0, 0xE0), 1);
    subGridLinePen.setDashPattern({2, 2});
    annotationPen = QPen(QColor(0xCC, 0x33, 0x00), 2);

    overlayTimer = new UpdateTimer(25, 8, this);
    repaintTimer = new UpdateTimer(10, 4, this);
    connect(overlayTimer, &UpdateTimer::update, this, &SignalGraphic::drawOverlay,
            Qt::QueuedConnection);
    connect(repaintTimer, &UpdateTimer::update, this, &SignalGraphic::repaintDue,
            Qt::QueuedConnection);

    // The trace layer covers every pixel, so Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    redrawBackground();
}

SignalGraphic::~SignalGraphic()
{
    overlayTimer->cancel();
    repaintTimer->cancel();
}

void SignalGraphic::setChannelStyles(const QList<ChannelStyle*>& list)
{
    styles.clear();
    names.clear();
    for (const ChannelStyle* style : list) {
        if (!style)
            continue;
        styles.push_back(*style);
        names.append(style->name);
    }
    visibleNames = names;
    pending.setChannelCount(int(styles.size()));
    restartSweep();
}

void SignalGraphic::setChannels(const QStringList& channelNames)
{
    const QList<QColor> colors = ChannelStyle::DefaultColors(channelNames);
    std::vector<ChannelStyle> made;
    made.reserve(channelNames.size());
    for (qsizetype i = 0; i < channelNames.size(); ++i)
        made.emplace_back(channelNames[i], colors[i]);
    QList<ChannelStyle*> pointers;
    for (ChannelStyle& style : made)
        pointers.append(&style);
    setChannelStyles(pointers);
}

void SignalGraphic::updateScales()
{
    pxPerSample = speedValue * 0.1 * pxPerCm / rate;
    minSamplesPerPaint = std::max(2, PlotMath::toInt(std::ceil(2 / pxPerSample)));
}

void SignalGraphic::setSamplingRate(double value)
{
    rate = value;
    updateScales();
    samplesPerWidthValue = std::max(0, PlotMath::toInt(width() / pxPerSample));
    restartSweep();
}

void SignalGraphic::setSpeed(double value)
{
    speedValue = value;
    updateScales();
    restartSweep();
}

void SignalGraphic::setYScale(double unitsPerMm)
{
    pxPerUnit = pxPerCm / (10 * unitsPerMm);
    restartSweep();
}

void SignalGraphic::setChannelScale(int index, double factor)
{
    if (index >= 0 && index < int(styles.size()))
        styles[std::size_t(index)].scale = factor;
}

void SignalGraphic::setMontage(const QList<MontageChannel>& montage)
{
    pending.setMontage(montage);
    if (montage.isEmpty()) {
        visibleNames = names;
    } else {
        visibleNames.clear();
        for (const MontageChannel& channel : montage)
            visibleNames.append(channel.name);
    }
    // The restart redraws the background for the new rows.
    restartSweep();
    repaintTimer->start();
}

void SignalGraphic::setOfflineMode(bool value)
{
    offline = value;
    traceAreasKnown = false;
}

void SignalGraphic::setDrawMode(int mode)
{
    drawModeValue = mode;
    for (ChannelStyle& style : styles)
        style.drawMode = mode;
    redrawBackground();
}

void SignalGraphic::setLineWidth(float width)
{
    lineWidth = width;
    for (ChannelStyle& style : styles)
        style.setLineWidth(width);
    update();
}

void SignalGraphic::setAntialiasing(bool on)
{
    antialiased = on;
    update();
}

void SignalGraphic::setTransparent(bool on)
{
    transparent = on;
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    redrawBackground();
}

void SignalGraphic::setShowChannelNames(bool on)
{
    showNames = on;
    redrawBackground();
}

void SignalGraphic::setSecondsLabels(bool on)
{
    secondsLabels = on;
    redrawBackground();
}

void SignalGraphic::setChannelLayout(int layout)
{
    layoutMode = layout;
    redrawBackground();
}

QPen SignalGraphic::pen(int role) const
{
    switch (role) {
    case TimeGridColor:
        return timeGridPen;
    case TimeTextColor:
        return timeTextPen;
    case ChannelTextColor:
        return channelTextPen;
    case GridLineColor:
        return gridLinePen;
    case SubGridLineColor:
        return subGridLinePen;
    case BackgroundColor:
        return QPen(background);
    case AnnotationColor:
        return annotationPen;
    default:
        return QPen();
    }
}

void SignalGraphic::setColor(int role, QColor color)
{
    switch (role) {
    case TimeGridColor:
        timeGridPen.setColor(color);
        break;
    case TimeTextColor:
        // Kept for callers that theme it; no drawing uses it.
        timeTextPen.setColor(color);
        return;
    case ChannelTextColor:
        channelTextPen.setColor(color);
        break;
    case GridLineColor:
        gridLinePen.setColor(color);
        break;
    case SubGridLineColor:
        subGridLinePen.setColor(color);
        break;
    case BackgroundColor:
        background = color;
        break;
    case AnnotationColor:
        annotationPen.setColor(color);
        return;
    default:
        return;
    }
    redrawBackground();
}

void SignalGraphic::addData(const QList<QList<float>>& block)
{
    // Two widths at the current scales: samples per width may still hold the value of an
    // earlier speed, and a hidden plot that gets no resize would keep that much for ever.
    const qint64 width = std::max(0, PlotMath::toInt(this->width() / pxPerSample));
    pending.append(block, 2 * width);
    const QList<QList<float>>& raw = pending.raw();
    if (!raw.isEmpty() && raw[0].size() > minSamplesPerPaint)
        repaintTimer->start();
}

void SignalGraphic::setData(const QList<QList<float>>& data, int startSecond, bool redraw)
{
    pending.clear();
    addData(data);
    if (startSecond != start) {
        start = startSecond;
        restartSweep();
    } else if (redraw) {
        restartSweep();
    } else {
        repaintSoon();
    }
}

void SignalGraphic::clear()
{
    pending.clear();
    restartSweep();
}

void SignalGraphic::restartSweep()
{
    annotationBoxes.clear();
    sweep = 0;
    lastYList = baselineList;
    recreateLayers();
    redrawBackground();
}

void SignalGraphic::recreateLayers()
{
    const qreal ratio = screenPixelRatio();
    const QSize size = QSize(width(), height()) * ratio;
    if (traces.size() != size || traces.devicePixelRatio() != ratio) {
        // The trace and grid layers are images, so that a dense trace is written into the
        // traces directly and the grid copied under them as a block of memory.
        for (QImage* layer : {&traces, &grid}) {
            *layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
            layer->setDevicePixelRatio(ratio);
            if (!layer->isNull())
                layer->fill(Qt::transparent);
        }
        for (QPixmap* layer : {&labels, &overlay}) {
            *layer = QPixmap(size);
            layer->setDevicePixelRatio(ratio);
            if (!layer->isNull())
                layer->fill(Qt::transparent);
        }
        gridDrawn = false;
        labelAreas.clear();
        overlayEmpty = true;
        traceAreasKnown = false;
    } else {
        // Layers of the same size are only cleared where they hold something, so a
        // restart per offline window does not touch four screens of pixels. An opaque
        // trace layer is covered by the grid at the redraw that follows.
        if (transparent)
            traces.fill(Qt::transparent);
        if (transparent && gridDrawn) {
            grid.fill(Qt::transparent);
            gridDrawn = false;
        }
        clearLabels();
        if (!overlayEmpty) {
            overlay.fill(Qt::transparent);
            overlayEmpty = true;
        }
    }
    overlayBounds = QRect();
    // Known trace areas are restored and repainted by the background redraw that follows.
    if (!traceAreasKnown)
        wholeDirty = true;
}

void SignalGraphic::clearLabels()
{
    if (labels.isNull() || labelAreas.isEmpty())
        return;
    QPainter painter(&labels);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& area : std::as_const(labelAreas))
        painter.fillRect(area, Qt::transparent);
    labelAreas.clear();
}

void SignalGraphic::addLabelArea(const QRect& area)
{
    // A plot's names, ticks, time labels and marks stay apart, or the box of them all is
    // the plot.
    addArea(labelAreas, area.intersected(rect()), 96);
}

void SignalGraphic::copyLabels(QPainter& painter, const QRect& target)
{
    for (const QRect& area : std::as_const(labelAreas)) {
        const QRect part = area.intersected(target);
        if (!part.isEmpty())
            copyRect(painter, labels, part);
    }
}

bool SignalGraphic::drawGrid(const PlotLayout& layout)
{
    const int w = width();
    const int h = height();
    const GridKey key{QSize(w, h), pxPerCm, speedValue, layoutMode == PlotLayout::BottomRow,
                      background.rgba(), gridLinePen.color().rgba(),
                      subGridLinePen.color().rgba(), timeGridPen.color().rgba()};
    // The grid does not depend on the window's start second: an offline plot that
    // moves through a recording keeps it.
    if (gridDrawn && key == gridKey)
        return false;
    grid.fill(background);
    QPainter painter(&grid);
    for (qsizetype k = 0; k < layout.gridX.size(); ++k) {
        painter.setPen(gridLinePen);
        painter.drawLine(layout.gridX[k], 0, layout.gridX[k], h);
        painter.setPen(subGridLinePen);
        painter.drawLine(layout.subGridX[k], 0, layout.subGridX[k], h);
    }
    for (qsizetype k = 0; k < layout.gridY.size(); ++k) {
        painter.setPen(gridLinePen);
        painter.drawLine(0, layout.gridY[k], w, layout.gridY[k]);
        painter.setPen(subGridLinePen);
        painter.drawLine(0, layout.subGridY[k], w, layout.subGridY[k]);
    }
    painter.setPen(timeGridPen);
    for (int x : layout.timeLineX)
        painter.drawLine(x, 0, x, h);
    gridKey = key;
    gridDrawn = true;
    return true;
}

void SignalGraphic::drawLabels(const PlotLayout& layout, const QFont& font)
{
    const int h = height();
    const QFontMetrics metrics(font);
    QPainter painter(&labels);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(timeGridPen);
    textBoxes.clear();
    QList<QRect> backings;
    for (const PlotLayout::Text& label : layout.timeLabels)
        painter.drawText(label.at, label.text);
    if (!layout.timeLabels.isEmpty()) {
        const QRect band(0, h - 3 - metrics.ascent() - 2, width(), metrics.height() + 4);
        addLabelArea(band);
        textBoxes.append(band);
    }
    // Names sit over the traces' start: a backing in the plot's own colour keeps them
    // readable whatever the traces draw there, and the label layer keeps it on top.
    QColor backing = background;
    backing.setAlpha(std::min(background.alpha(), 215));
    for (qsizetype k = 0; k < layout.names.size(); ++k) {
        const PlotLayout::Text& name = layout.names[k];
        QRect box = metrics.boundingRect(name.text).translated(name.at).adjusted(-3, -1, 3, 1);
        box.setLeft(0);
        // The ticks at the baseline stay visible below the backing.
        const int tick = k < layout.tickY.size() ? layout.tickY[k] : name.at.y() + 3;
        box.setBottom(std::min(box.bottom(), tick - 2));
        if (backing.alpha() > 0 && !box.isEmpty())
            painter.fillRect(box, backing);
        addLabelArea(box);
        backings.append(box);
    }
    painter.setPen(channelTextPen);
    for (int y : layout.tickY) {
        painter.drawLine(0, y, layout.tickLength, y);
        painter.drawLine(0, y - 1, layout.tickLength, y - 1);
        addLabelArea(QRect(0, y - 2, layout.tickLength + 2, 4));
    }
    for (qsizetype k = 0; k < layout.names.size(); ++k) {
        const PlotLayout::Text& name = layout.names[k];
        painter.drawText(name.at, name.text);
        const QRect box =
            metrics.boundingRect(name.text).translated(name.at).adjusted(-2, -2, 2, 2);
        addLabelArea(box);
        // A name is read with its backing: what is drawn over either is drawn over it.
        textBoxes.append(k < backings.size() && !backings[k].isEmpty() ? box | backings[k] : box);
    }
}

void SignalGraphic::redrawBackground()
{
    const int w = width();
    const int h = height();
    if (w < 1 || h < 1)
        return;
    if (grid.width() == 0) {
        restartSweep();
        return;
    }
    const QFont font = labelFont();
    PlotLayout::Input input;
    input.width = w;
    input.height = h;
    input.pixelsPerCm = pxPerCm;
    input.speed = speedValue;
    input.startSecond = start;
    input.channelLayout = layoutMode;
    input.transparent = transparent;
    input.showNames = showNames;
    input.secondsLabels = secondsLabels;
    input.visibleNames = visibleNames;
    input.labelSpacing = QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00")) + 1;
    input.secondsSuffix = QCoreApplication::translate("Generic", "s");
    const PlotLayout layout = PlotLayout::compute(input);

    const bool gridRedrawn = !transparent && drawGrid(layout);
    drawLabels(layout, font);

    baselineList = layout.baselines;
    lastYList = layout.baselines;
    if (!layout.baselines.isEmpty())
        rowHeightValue = layout.rowHeight;

    // An opaque grid replaces the traces (the same bytes a painter's copy leaves); a
    // transparent one keeps them.
    const bool opaque =
        !transparent && grid.size() == traces.size() && grid.format() == traces.format();
    const bool restoreAreas = opaque && traceAreasKnown && !gridRedrawn;
    if (opaque && !restoreAreas)
        std::memcpy(traces.bits(), grid.constBits(), std::size_t(grid.sizeInBytes()));
    if (!restoreAreas)
        wholeDirty = true;
    {
        if (restoreAreas) {
            for (const QRect& area : std::as_const(traceAreas)) {
                copyPixels(traces, grid, devicePixels(area, traces.devicePixelRatio()));
                markDirty(area);
            }
        }
        traceAreas.clear();
        traceAreasKnown = opaque && offline;
        QPainter painter(&traces);
        copyLabels(painter, rect());
    }
    for (const QRect& area : std::as_const(labelAreas)) {
        addTraceArea(area);
        markDirty(area);
    }
    repaintSoon();
    // A ruler that is being drawn is drawn again over the new background.
    if (mousePressed || !overlayEmpty)
        overlayTimer->start();
}

void SignalGraphic::repaintSoon()
{
    // A shown offline window is drawn at once: it comes after its owner's own delay, and
    // another wait would only cost the thread one more wake-up per window.
    if (offline && isVisible()) {
        repaintTimer->cancel();
        repaintDue();
    } else {
        repaintTimer->start();
    }
}

void SignalGraphic::setAnnotations(const QMap<qint64, QString>& map)
{
    annotations = map;
    update();
}

void SignalGraphic::drawAnnotation(const QString& text, qint64 ms)
{
    const bool live = ms < 0;
    if (live ? traces.isNull() : labels.isNull())
        return;
    QPaintDevice* layer = live ? static_cast<QPaintDevice*>(&traces) : &labels;
    if (live)
        traceAreasKnown = false;
    const double x = live ? sweep : pxPerCm * speedValue / 10 * (double(ms) / 1000 - start);
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text);
    const QRect box = PlotOverlay::stackBelow(
        QRect(PlotMath::toInt(x - w - 4), 5, w, metrics.height()), annotationBoxes);
    annotationBoxes.append(box);
    const int lineX = PlotMath::toInt(x - 2);
    QPainter painter(layer);
    painter.setFont(font);
    painter.setPen(annotationPen);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    painter.drawLine(lineX, 0, lineX, height());
    const QRect line(lineX - 2, 0, 5, height());
    if (!live) {
        addLabelArea(box.adjusted(-2, -2, 2, 2));
        addLabelArea(line);
    }
    markDirty(box);
    markDirty(line);
    repaintTimer->start();
}

void SignalGraphic::setMeasureUnits(const QMap<QString, double>& unitsPerMm)
{
    measureUnits = unitsPerMm;
    overlayTimer->start();
}

double SignalGraphic::setPosition(double seconds)
{
    const double value = std::max(0.0, seconds);
    if (value == positionSeconds)
        return positionSeconds;
    const double previous = positionSeconds;
    positionSeconds = value;
    if (!labels.isNull() && offline) {
        // Only the areas drawn into are cleared: a full clear costs a screen of pixels.
        clearLabels();
        const int x = PlotMath::toInt((positionSeconds - start) * rate * pxPerSample);
        QPainter painter(&labels);
        painter.setPen(cursorPen());
        painter.drawLine(x, 0, x, height());
        addLabelArea(QRect(x - 1, 0, 3, height()));
        // Only a transparent plot shows its label layer directly; an opaque one
        // copies it over the traces at the next background redraw.
        if (transparent)
            update();
    }
    return previous;
}

QString SignalGraphic::amplitudeText(int microvolts)
{
    return PlotOverlay::amplitudeText(microvolts);
}

QString SignalGraphic::durationText(int milliseconds)
{
    return PlotOverlay::durationText(milliseconds);
}

void SignalGraphic::clearOverlay()
{
    if (overlayEmpty)
        return;
    overlay.fill(Qt::transparent);
    overlayEmpty = true;
    markDirty(overlayBounds);
    overlayBounds = QRect();
}

void SignalGraphic::drawOverlay()
{
    if (overlay.isNull())
        return;
    clearOverlay();
    if (mousePressed) {
        PlotOverlay::RulerScales scales;
        scales.pixelsPerUnit = pxPerUnit;
        scales.pixelsPerMm = pxPerMm;
        scales.pixelsPerSample = pxPerSample;
        scales.samplingRate = rate;
        const QFont font = rulerFont();
        const PlotOverlay::Ruler ruler =
            PlotOverlay::ruler(pressPoint, mousePoint, scales, measureUnits, QFontMetrics(font));
        QPainter painter(&overlay);
        painter.setPen(rulerPen());
        painter.setFont(font);
        QRect bounds;
        if (ruler.hasVertical) {
            painter.drawLine(ruler.vertical);
            bounds |= QRect(ruler.vertical.p1(), ruler.vertical.p2()).normalized();
        }
        if (ruler.hasHorizontal) {
            painter.drawLine(ruler.horizontal);
            bounds |= QRect(ruler.horizontal.p1(), ruler.horizontal.p2()).normalized();
        }
        if (!ruler.text.isEmpty()) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            // A halo in the background colour keeps the text readable over traces.
            static const QPoint halo[] = {{-2, 0}, {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                          {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            painter.setPen(QPen(background));
            for (const QPoint& offset : halo) {
                const QRect shifted = ruler.box.adjusted(offset.x(), offset.y(), 1, 1);
                painter.drawText(shifted, Qt::AlignCenter, ruler.text);
            }
            painter.setPen(rulerPen());
            painter.drawText(ruler.box, Qt::AlignCenter, ruler.text);
            bounds |= ruler.box;
            repaintTimer->start();
        }
        if (ruler.hasVertical || ruler.hasHorizontal) {
            overlayEmpty = false;
            overlayBounds = bounds.adjusted(-4, -4, 4, 4);
            markDirty(overlayBounds);
        }
    }
    if (dirty.isEmpty())
        return;
    if (offline)
        flushDirty();
    else
        repaintTimer->start();
}

void SignalGraphic::markDirty(const QRect& rect)
{
    dirty += rect;
}

void SignalGraphic::addTraceArea(const QRect& area)
{
    // Overlapping areas stay apart: a line across every row would otherwise make the
    // rows' boxes one box of the whole plot. Restoring a pixel twice does no harm.
    if (traceAreasKnown)
        addArea(traceAreas, area.intersected(rect()), 128);
}

bool SignalGraphic::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        // The event's own modifiers: the same keys as the global state, but also right
        // for events that did not come from the window system.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const Qt::KeyboardModifiers modifiers = wheel->modifiers();
        emit onWheelEvent(wheel->angleDelta().x() + wheel->angleDelta().y(),
                          modifiers.testFlag(Qt::ControlModifier),
                          modifiers.testFlag(Qt::AltModifier));
        break;
    }
    case QEvent::MouseButtonPress:
        mousePressed = true;
        pressPoint = static_cast<QMouseEvent*>(event)->position().toPoint();
        mousePoint = pressPoint;
        break;
    case QEvent::MouseMove:
        mousePoint = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (offline || mousePressed)
            overlayTimer->start();
        // Left unaccepted so that the parent sees the move too.
        event->ignore();
        break;
    case QEvent::MouseButtonRelease:
        // The last ruler stays up until the overlay is next redrawn.
        mousePressed = false;
        break;
    case QEvent::ToolTip: {
        // A text shortened to fit is read whole in its tip; one the plot had no room for, at
        // its line.
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const PlotOverlay::AnnotationMark& mark : std::as_const(marks)) {
            const QRect area =
                mark.box.isNull() ? QRect(mark.lineX - 3, 0, 7, height()) : mark.box;
            if (!mark.whole.isEmpty() && area.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), mark.whole, this, area);
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void SignalGraphic::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    restartSweep();
    visibleSecondsValue = width() * 10 / pxPerCm / speedValue;
    emit visibleSecondsChanged(visibleSecondsValue);
    samplesPerWidthValue = std::max(0, PlotMath::toInt(width() / pxPerSample));
    emit onResized();
}

void SignalGraphic::repaintDue()
{
    // A hidden plot keeps its (capped) samples until it is shown and painted.
    if (!isVisible())
        return;
    drawPendingSamples();
    flushDirty();
}

void SignalGraphic::flushDirty()
{
    if (wholeDirty)
        update();
    else if (!dirty.isEmpty())
        update(dirty);
    wholeDirty = false;
    dirty = QRegion();
}

void SignalGraphic::eraseAhead(QPainter& painter, int stripWidth)
{
    const int w = width();
    const int h = height();
    eraseRects.clear();
    eraseRects.append(QRect(PlotMath::toInt(sweep + 1), 0, stripWidth, h));
    if (sweep + stripWidth > w)
        eraseRects.append(QRect(0, 0, PlotMath::toInt(sweep + stripWidth - w), h));
    // The grid layer replaces what is there: in a transparent plot the strip becomes
    // transparent, in an opaque one the grid covers it anyway.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : eraseRects)
        copyRect(painter, grid, rect);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

bool SignalGraphic::drawPendingSamples()
{
    const QList<QList<float>>& drawn = pending.drawn();
    const qsizetype n = drawn.size();
    if (n == 0 || traces.isNull())
        return false;
    const double d = pxPerSample;
    const qsizetype p = drawn[0].size();
    const qsizetype threshold = offline ? 0 : minSamplesPerPaint;
    if (p <= threshold)
        return false;

    const int w = width();
    const int h = height();
    const int stripWidth = PlotMath::toInt(std::ceil(double(p) * d));
    const double startX = sweep;
    // An opaque offline plot marks what it draws, channel by channel.
    const bool tracked = offline && traceAreasKnown;
    bool whole = !tracked && (offline || !annotations.isEmpty() || stripWidth >= w);

    QPainter painter(&traces);
    eraseRects.clear();
    if (offline)
        sweep = 0;
    else
        eraseAhead(painter, stripWidth);

    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    // A painter draws a line in about a tenth of a microsecond, a dense trace makes two per
    // pixel column: the lines that stay in their column or step into the next are written
    // into the layer directly, with the painter ended meanwhile.
    const bool direct = !antialiased && traces.devicePixelRatio() == 1.0
                        && traces.format() == QImage::Format_ARGB32_Premultiplied;
    const auto resume = [&painter, this] {
        if (painter.isActive())
            return;
        painter.begin(&traces);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
    };
    TraceStroke::Params params;
    params.pixelsPerSample = d;
    params.width = w;
    params.height = h;
    params.sweep = !offline;
    params.stepped = !antialiased && d > 1;
    params.barWidth = PlotMath::toInt(std::ceil(std::max(d, 1.0)));
    // Merged columns cover the same pixels; with antialiasing they also stop the
    // overlapping segments of a dense column from blending darker and darker.
    params.mergeColumns = true;
    const bool montaged = pending.hasMontage();
    double x = sweep;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& name = montaged ? visibleNames.value(i) : names.value(i);
        const qsizetype row = visibleNames.indexOf(name);
        if (row < 0 || row >= baselineList.size() || i >= qsizetype(styles.size()))
            continue;
        const ChannelStyle& style = styles[std::size_t(i)];
        const QList<float>& buffer = drawn[i];
        const float* samples = buffer.constData();
        qsizetype count = buffer.size();
        if (count > samplesPerWidthValue) {
            samples += count - samplesPerWidthValue;
            count = samplesPerWidthValue;
            sweep = 0;
            annotationBoxes.clear();
            whole = !tracked;
        }
        params.pixelsPerUnit = pxPerUnit * style.scale;
        params.baseline = baselineList[row];
        params.bars = style.drawMode == ChannelStyle::Bars;
        TraceStroke::Cursor cursor{sweep, lastYList[row], false};
        TraceStroke::append(samples, count, params, cursor, lines, bars);
        if (cursor.wrapped)
            annotationBoxes.clear();
        if (tracked) {
            const QRect drawn = TraceStroke::bounds(lines, bars);
            const int margin = sweepMargin();
            addTraceArea(drawn.adjusted(-margin, -margin, margin, margin));
            markDirty(drawn.adjusted(-margin, -margin, margin, margin));
        }
        if (params.bars) {
            resume();
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.brush);
            painter.drawRects(bars.constData(), int(bars.size()));
        } else {
            if (direct && drawsColumns(style.pen)) {
                if (painter.isActive())
                    painter.end();
                TraceStroke::drawColumns(traces, qPremultiply(style.pen.color().rgba()), lines);
            }
            if (!lines.isEmpty()) {
                resume();
                painter.setPen(style.pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawLines(lines.constData(), int(lines.size()));
            }
        }
        lines.clear();
        bars.clear();
        lastYList[row] = cursor.lastY;
        x = cursor.x;
    }
    sweep = x;
    resume();

    if (!offline) {
        if (!transparent) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(cursorPen());
            const int cursorX = PlotMath::toInt(std::ceil(sweep)) + 1;
            painter.drawLine(cursorX, 0, cursorX, h);
        }
        while (w > 0 && sweep > w)
            sweep -= w;
    }
    if (!annotations.isEmpty())
        drawOfflineAnnotations(painter);
    pending.clear();

    if (!transparent) {
        for (QRect rect : eraseRects) {
            if (rect.x() >= 1) {
                rect.adjust(-1, 0, 1, 0);
                rect.setWidth(rect.width() + 1);
            }
            if (rect.x() + rect.width() < w)
                rect.setWidth(rect.width() + 1);
            copyLabels(painter, rect);
        }
    }
    painter.end();

    if (tracked) {
        // Marked channel by channel above.
    } else if (whole || stripWidth + sweepMargin() >= w) {
        wholeDirty = true;
    } else {
        const int margin = sweepMargin();
        markDirty(QRect(PlotMath::toInt(startX) - margin, 0, stripWidth + 2 * margin + 1, h));
        // A wrapped sweep goes on at the left edge.
        if (startX + stripWidth > w)
            markDirty(QRect(0, 0, PlotMath::toInt(startX + stripWidth - w) + 2 * margin, h));
    }
    return true;
}

void SignalGraphic::drawOfflineAnnotations(QPainter& painter)
{
    const qint64 from = qint64(start) * 1000;
    const qint64 to = qint64(visibleSecondsValue * 1000 + double(from));
    const double pixelsPerMs = speedValue * 0.1 * pxPerCm / 1000;
    const QFont font = QGuiApplication::font();
    const int h = height();
    PlotOverlay::offlineMarks(annotations, from, to, pixelsPerMs, QFontMetrics(font), marks,
                              overlaidLabels + textBoxes, h, width());
    painter.setFont(font);
    painter.setPen(annotationPen);
    for (const PlotOverlay::AnnotationMark& mark : std::as_const(marks)) {
        if (!mark.text.isEmpty())
            painter.drawText(mark.box, Qt::AlignLeft | Qt::AlignVCenter, mark.text);
        painter.drawLines(mark.lineParts);
        if (offline && traceAreasKnown) {
            // The text may reach past its box; the pen is two pixels wide.
            QList<QRect> areas{QRect(mark.lineX - 3, 0, 7, h)};
            if (!mark.box.isNull())
                areas.append(mark.box.adjusted(-4, -4, 4, 4));
            for (const QRect& area : std::as_const(areas)) {
                addTraceArea(area);
                markDirty(area);
            }
        }
    }
}

int SignalGraphic::sweepMargin() const
{
    // Lines reach about a pen width beyond their samples; the cursor is two pixels ahead.
    return 3 + int(std::ceil(std::max(1.0f, lineWidth)));
}

void SignalGraphic::paintEvent(QPaintEvent* event)
{
    // Samples that wait are drawn by whichever paint comes first.
    drawPendingSamples();
    const QRegion& region = event->region();
    if ((wholeDirty ? QRegion(rect()) : dirty.intersected(rect())).subtracted(region).isEmpty()) {
        wholeDirty = false;
        dirty = QRegion();
    }
    // What this paint does not cover is painted next.
    if (wholeDirty || !dirty.isEmpty())
        flushDirty();

    QPainter painter(this);
    // An opaque plot's trace layer replaces what is there; no blending needed.
    QPoint offset;
    QImage* rows = transparent || background.alpha() != 255
                       ? nullptr
                       : rowTarget(painter, traces, offset);
    for (const QRect& area : region) {
        if (rows) {
            copyPixelsTo(*rows, traces, area, offset);
        } else {
            if (!transparent)
                painter.setCompositionMode(QPainter::CompositionMode_Source);
            copyRect(painter, traces, area);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (transparent)
            copyLabels(painter, area);
        if (!overlayEmpty)
            copyRect(painter, overlay, area);
    }
}
