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
    // Empty when every row of the plot was full.
    QRect box;
    int lineX = 0;
    QString text;
    // The annotation's whole text, when `text` had to be shortened or left out.
    QString whole;
    QList<QLine> lineParts;
};

// The gap every annotation text keeps from its neighbours and from the plot's labels.
int annotationGap(const QFontMetrics& metrics);

// The marks of an offline window's annotations from `from` to `to` ms. The texts lie in rows
// of a line's height from the top down to `bottom`, each keeping the gap from every other
// text and every label of the plot (`labels`, each box by itself). A text starts at its
// time, or ends just before its line where it would run past the plot's `right` edge; in the
// first row with room for it there. Where no row has, it moves along the row least far
// (about ten characters at most); where no row has room for it whole near its place, it is
// shortened with "…" to the widest room near it, or else goes whole or shortened where the
// rows leave room. Only when every row is full is its text left to its tip. The lines run
// from the top to `bottom` with gaps where they would cross a text or a label.
void offlineMarks(const QMap<qint64, QString>& annotations, qint64 from, qint64 to,
                  double pixelsPerMs, const QFontMetrics& metrics, QList<AnnotationMark>& marks,
                  const QList<QRect>& labels = {}, int bottom = INT_MAX, int right = INT_MAX);

// The vertical line at x from top to bottom, less where it crosses the boxes.
QList<QLine> linePartsClearOf(int x, int top, int bottom, const QList<QRect>& boxes);

} // namespace PlotOverlay
