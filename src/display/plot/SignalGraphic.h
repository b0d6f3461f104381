#pragma once

#include "display/plot/ChannelStyle.h"
#include "display/plot/PendingSamples.h"
#include "display/plot/PlotOverlay.h"
#include "signal/channels/MontageChannel.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QPainter;
class UpdateTimer;
struct PlotLayout;

// The multichannel trace plot: one horizontal trace per channel on a millimetre grid
// with physical scales (mm per second across, signal units per mm up). In sweep mode
// live blocks are drawn left to right and the sweep wraps at the right edge, erasing
// just ahead of itself; in offline mode a whole window of recorded samples is drawn
// from the left edge at once. A montage turns the incoming channels into derived
// ones before drawing.
//
// Drawing is incremental: the traces live in a persistent layer, a repaint draws only
// the samples that arrived since the last one, and the widget repaints only the strips
// that changed. Layers, all of the widget's size: traces (what is shown), grid (what
// the sweep erases back to), labels (time labels, names, annotation marks, position
// line) and overlay (the measuring ruler).
class SignalGraphic : public QWidget
{
    Q_OBJECT
public:
    // Roles of setColor.
    enum ColorRole {
        TimeGridColor = 0,
        TimeTextColor = 1,
        ChannelTextColor = 2,
        GridLineColor = 3,
        SubGridLineColor = 4,
        BackgroundColor = 5,
        AnnotationColor = 6,
    };

    explicit SignalGraphic(QWidget* parent = nullptr);
    ~SignalGraphic() override;

    // Styles are copied: the caller keeps what it passed.
    void setChannelStyles(const QList<ChannelStyle*>& styles);
    void setChannels(const QStringList& names);
    void setSamplingRate(double rate);
    void setSpeed(double millimetresPerSecond);
    // Signal units per millimetre.
    void setYScale(double unitsPerMm);
    // An extra vertical factor of one channel; takes effect with the next samples.
    void setChannelScale(int index, double factor);
    // Montage channel k is drawn in the style of channel k; channels beyond the styles
    // are not drawn. An empty montage draws the channels themselves.
    void setMontage(const QList<MontageChannel>& montage);

    void setOfflineMode(bool offline);
    void setDrawMode(int mode);
    void setLineWidth(float width);
    void setAntialiasing(bool on);

    void setTransparent(bool on);
    void setShowChannelNames(bool on);
    void setSecondsLabels(bool on);
    void setChannelLayout(int layout);
    void setColor(int role, QColor color);
    // Grid, time labels and channel rows into their layers and over the traces.
    void redrawBackground();

    // Offline annotations by time in ms from the start of the recording.
    void setAnnotations(const QMap<qint64, QString>& annotations);
    // Where the owner lays labels of its own over the plot (a title, a readout), in the
    // plot's coordinates: annotation texts are drawn clear of them, as of the plot's own
    // channel names and time labels. Takes effect with the next window drawn.
    void setOverlaidLabels(const QList<QRect>& areas) { overlaidLabels = areas; }
    // A mark with the text at the sweep position (ms < 0) or at that time of the
    // offline window.
    void drawAnnotation(const QString& text, qint64 ms = -1);
    // Extra ruler readings: unit name to units per millimetre.
    void setMeasureUnits(const QMap<QString, double>& unitsPerMm);
    QMap<QString, double> measureUnitsPerMm() const { return measureUnits; }
    // Moves the offline position line; returns the previous position.
    double setPosition(double seconds);
    double position() const { return positionSeconds; }

    QStringList channelNames() const { return names; }
    QStringList visibleChannelNames() const { return visibleNames; }
    double visibleSeconds() const { return visibleSecondsValue; }

    static QString amplitudeText(int microvolts);
    static QString durationText(int milliseconds);

    // Scales and state, read by owners that line things up with the plot.
    double speed() const { return speedValue; }
    double samplingRate() const { return rate; }
    double pixelsPerMm() const { return pxPerMm; }
    double pixelsPerCm() const { return pxPerCm; }
    double pixelsPerUnit() const { return pxPerUnit; }
    double pixelsPerSample() const { return pxPerSample; }
    int minimumSamplesPerPaint() const { return minSamplesPerPaint; }
    int samplesPerWidth() const { return samplesPerWidthValue; }
    double sweepX() const { return sweep; }
    int startSecond() const { return start; }
    double rowHeight() const { return rowHeightValue; }
    QList<double> baselines() const { return baselineList; }
    QList<double> lastY() const { return lastYList; }
    bool isOfflineMode() const { return offline; }
    bool isTransparent() const { return transparent; }
    bool showChannelNames() const { return showNames; }
    bool antialiasing() const { return antialiased; }
    int channelLayout() const { return layoutMode; }
    int drawMode() const { return drawModeValue; }
    const std::vector<ChannelStyle>& channelStyles() const { return styles; }
    const PendingSamples& pendingSamples() const { return pending; }
    QList<QRect> annotationRects() const { return annotationBoxes; }
    // The boxes of the offline annotation texts as last drawn.
    QList<QRect> offlineAnnotationRects() const
    {
        QList<QRect> boxes;
        for (const PlotOverlay::AnnotationMark& mark : marks)
            boxes.append(mark.box);
        return boxes;
    }
    const QList<PlotOverlay::AnnotationMark>& offlineAnnotationMarks() const { return marks; }
    // The plot's channel names with their backings and its band of time labels, as last drawn.
    QList<QRect> plotTextRects() const { return textBoxes; }
    QPen pen(int role) const;
    QColor backgroundColor() const { return background; }
    // A copy of the trace layer, which is an image of the screen's format.
    QPixmap traceLayer() const { return QPixmap::fromImage(traces); }
    QPixmap gridLayer() const { return QPixmap::fromImage(grid); }
    const QPixmap& labelLayer() const { return labels; }
    const QPixmap& overlayLayer() const { return overlay; }

public slots:
    void addData(const QList<QList<float>>& block);
    // One screen of recorded samples whose left edge is the start second.
    void setData(const QList<QList<float>>& data, int startSecond, bool redraw);
    void clear();
    // Empties the screen: the sweep starts again at x = 0 on a fresh background.
    void restartSweep();
    // Redraws the measuring ruler from the press point to the mouse.
    void drawOverlay();

signals:
    void onWheelEvent(int delta, bool ctrl, bool alt);
    void onResized();
    void visibleSecondsChanged(double seconds);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void repaintDue();

private:
    void updateScales();
    void recreateLayers();
    // False when the grid drawn before still holds.
    bool drawGrid(const PlotLayout& layout);
    void drawLabels(const PlotLayout& layout, const QFont& font);
    // The label layer is transparent but for its areas: only they are cleared and
    // copied over the traces.
    void addLabelArea(const QRect& area);
    void clearLabels();
    void copyLabels(QPainter& painter, const QRect& target);
    void clearOverlay();
    // Draws the pending samples into the trace layer when enough of them wait;
    // false when nothing was drawn.
    bool drawPendingSamples();
    void eraseAhead(QPainter& painter, int stripWidth);
    void drawOfflineAnnotations(QPainter& painter);
    // Draws what waits and repaints, at once for a shown offline plot, else after the
    // repaint timer.
    void repaintSoon();
    void markDirty(const QRect& rect);
    // An area of an opaque offline trace layer that now differs from the grid.
    void addTraceArea(const QRect& area);
    void flushDirty();
    int sweepMargin() const;

    // Scales.
    double speedValue = 1;
    double pxPerUnit = 1;
    double rate = 1;
    double pxPerMm = 1;
    double pxPerCm = 10;
    double pxPerSample = 1;
    int minSamplesPerPaint = 1;
    int samplesPerWidthValue = 1;
    double visibleSecondsValue = 0;
    double sweep = 0;
    int start = 0;
    double positionSeconds = 0;
    double rowHeightValue = 1;

    bool transparent = false;
    bool secondsLabels = false;
    bool showNames = true;
    bool offline = false;
    bool antialiased = false;
    bool mousePressed = false;
    QPoint pressPoint;
    QPoint mousePoint;
    int layoutMode = 1;
    int drawModeValue = 0;
    float lineWidth = 1;

    QStringList names;
    QStringList visibleNames;
    std::vector<ChannelStyle> styles;
    PendingSamples pending;
    QList<double> baselineList;
    QList<double> lastYList;

    QMap<qint64, QString> annotations;
    QList<QRect> annotationBoxes;
    QList<QRect> overlaidLabels;
    // The plot's own texts as last drawn: channel names with their backings and the band of
    // time labels.
    QList<QRect> textBoxes;
    QMap<QString, double> measureUnits;

    QPen timeGridPen;
    QPen timeTextPen;
    QPen channelTextPen;
    QPen gridLinePen;
    QPen subGridLinePen;
    QPen annotationPen;
    QColor background = Qt::white;

    QImage traces;
    QImage grid;
    QPixmap labels;
    QPixmap overlay;
    bool overlayEmpty = true;
    QRect overlayBounds;
    QList<QRect> labelAreas;
    // What the grid layer was drawn for.
    struct GridKey
    {
        QSize size;
        double pixelsPerCm = 0;
        double speed = 0;
        bool fromTop = false;
        QRgb background = 0;
        QRgb line = 0;
        QRgb subLine = 0;
        QRgb time = 0;
        bool operator==(const GridKey&) const = default;
    };
    GridKey gridKey;
    bool gridDrawn = false;

    UpdateTimer* overlayTimer = nullptr;
    UpdateTimer* repaintTimer = nullptr;

    // What changed on the layers since the widget last painted.
    bool wholeDirty = true;
    QRegion dirty;
    // Where an opaque offline trace layer differs from its grid (traces, annotation marks,
    // labels): the next window restores and repaints just these areas and what it draws,
    // not a screen of pixels twice. Unknown until the layer was last filled from the grid.
    QList<QRect> traceAreas;
    bool traceAreasKnown = false;
    // Scratch storage of one paint, kept between paints.
    QList<QLine> lines;
    QList<QRect> bars;
    QList<QRect> eraseRects;
    QList<PlotOverlay::AnnotationMark> marks;
};
