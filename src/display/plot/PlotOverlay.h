#pragma once

#include <QFontMetrics>

#include <climits>
#include <QLine>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>

// What the trace plot draws over its traces, as geometry: the measuring ruler with its
// readings, and the stacking of annotation labels.
namespace PlotOverlay {

struct RulerScales
{
    double pixelsPerUnit = 1;
    double pixelsPerMm = 1;
    double pixelsPerSample = 1;
    double samplingRate = 1;
};

struct Ruler
{
    bool hasVertical = false;
    QLine vertical;
    bool hasHorizontal = false;
    QLine horizontal;
    // The readings joined by "; "; empty when the drag is too short to measure.
    QString text;
    QRect box;
};

// The ruler dragged from press to current: an amplitude (and the extra units per mm)
// for a vertical drag, a duration for a horizontal one, and a label box placed beside
// the drag's end so that it stays inside the plot where it can.
Ruler ruler(QPoint press, QPoint current, const RulerScales& scales,
            const QMap<QString, double>& unitsPerMm, const QFontMetrics& metrics);

// Ruler texts: "-250 uV", "1.50 mV"; "250 ms", "1.50s", "2m5s".
QString amplitudeText(int microvolts);
QString durationText(int milliseconds);

// The box moved down by its height until it meets none of the placed boxes.
QRect stackBelow(QRect box, const QList<QRect>& placed);

// An annotation as drawn: its text in a box beside a vertical line, the line drawn in parts
// that leave every text and label of the plot readable.
struct AnnotationMark
{
    QRect box;
    int lineX = 0;
    QString text;
    // The annotation's whole text, when `text` had to be shortened to fit the plot.
    QString whole;
    QList<QLine> lineParts;
};

// The marks of an offline window's annotations from `from` to `to` ms: each text
// starts at its time, or ends just before it where it would run past the plot's `right`
// edge (shortened with "…" only when wider than the plot), and texts that would overlap one
// another or a label of the plot (`labels`) move down. A text the labels leave no room for
// above `bottom` keeps clear of the other texts alone. The lines run from the top to
// `bottom` with gaps where they would cross a text or a label.
void offlineMarks(const QMap<qint64, QString>& annotations, qint64 from, qint64 to,
                  double pixelsPerMs, const QFontMetrics& metrics, QList<AnnotationMark>& marks,
                  const QList<QRect>& labels = {}, int bottom = INT_MAX, int right = INT_MAX);

// The vertical line at x from top to bottom, less where it crosses the boxes.
QList<QLine> linePartsClearOf(int x, int top, int bottom, const QList<QRect>& boxes);

} // namespace PlotOverlay
