#include "display/plot/PlotOverlay.h"

#include "core/language/LanguageContext.h"
#include "display/plot/PlotMath.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace PlotOverlay {

namespace {

QRect rulerBox(QPoint p, QPoint c, int w, int h)
{
    const int minX = std::min(p.x(), c.x());
    const int maxX = std::max(p.x(), c.x());
    const int minY = std::min(p.y(), c.y());
    const int maxY = std::max(p.y(), c.y());
    if (c.y() < p.y())
        return QRect(minX, minY - h, w, h);
    if (c.x() < p.x()) {
        if (minX - w < 0)
            return QRect(maxX, minY, w, h);
        return QRect(minX - w, maxY - h, w, h);
    }
    return QRect(maxX, maxY - h, w, h);
}

} // namespace

Ruler ruler(QPoint press, QPoint current, const RulerScales& scales,
            const QMap<QString, double>& unitsPerMm, const QFontMetrics& metrics)
{
    Ruler result;
    const int dx = current.x() - press.x();
    const int dy = current.y() - press.y();
    const int adx = std::abs(dx);
    const int ady = std::abs(dy);
    if (adx <= 2 && ady <= 2)
        return result;
    QStringList readings;
    if (ady > 2) {
        result.hasVertical = true;
        result.vertical = QLine(press.x(), press.y(), press.x(), current.y());
        readings.append(amplitudeText(PlotMath::toInt(ady / scales.pixelsPerUnit)));
        for (auto it = unitsPerMm.constBegin(); it != unitsPerMm.constEnd(); ++it) {
            const double value = ady / scales.pixelsPerMm * it.value();
            readings.append(LanguageContext::decimalText(value, 'f', 0) + QLatin1Char(' ')
                            + it.key());
        }
    }
    if (adx > 2) {
        result.hasHorizontal = true;
        result.horizontal = QLine(press.x(), current.y(), current.x(), current.y());
        const int samples = PlotMath::toInt(adx / scales.pixelsPerSample);
        readings.append(durationText(PlotMath::toInt(samples * 1000.0 / scales.samplingRate)));
    }
    result.text = readings.join(QStringLiteral("; "));
    const int w = metrics.horizontalAdvance(result.text) + 4;
    const int h = metrics.height() + 2;
    result.box = rulerBox(press, current, w, h);
    return result;
}

QString amplitudeText(int microvolts)
{
    const QString sign = microvolts < 0 ? QStringLiteral("-") : QString();
    const qint64 magnitude = std::abs(qint64(microvolts));
    if (magnitude < 1000) {
        return sign + QString::number(magnitude) + QLatin1Char(' ')
               + QCoreApplication::translate("Generic", "uV");
    }
    return sign + LanguageContext::decimalText(float(magnitude) / 1000.0f, 'f', 2)
           + QLatin1Char(' ')
           + QCoreApplication::translate("Generic", "mV");
}

QString durationText(int milliseconds)
{
    if (milliseconds <= 1000) {
        return QString::number(milliseconds) + QLatin1Char(' ')
               + QCoreApplication::translate("Generic", "ms");
    }
    const float t = float(milliseconds) / 1000.0f;
    const QString seconds = QCoreApplication::translate("Generic", "s");
    if (t > 60) {
        return QString::number(qint64(std::floor(t / 60)))
               + QCoreApplication::translate("Generic", "m") + QString::number(qint64(t) % 60)
               + seconds;
    }
    return LanguageContext::decimalText(t, 'f', 2) + seconds;
}

QRect stackBelow(QRect box, const QList<QRect>& placed)
{
    const int step = box.height();
    if (step <= 0)
        return box;
    for (qsizetype i = 0; i < placed.size();) {
        if (box.intersects(placed[i])) {
            box.translate(0, step);
            i = 0;
        } else {
            ++i;
        }
    }
    return box;
}

QList<QLine> linePartsClearOf(int x, int top, int bottom, const QList<QRect>& boxes)
{
    // The spans the boxes take of the line, in order, merged as the line meets them.
    QList<std::pair<int, int>> gaps;
    for (const QRect& box : boxes) {
        // The pen is two pixels wide: a line touching a box's edge covers its first pixel.
        if (x + 1 >= box.left() && x - 1 <= box.right())
            gaps.append({box.top() - 1, box.bottom() + 1});
    }
    std::sort(gaps.begin(), gaps.end());
    QList<QLine> parts;
    int from = top;
    for (const auto& [gapTop, gapBottom] : std::as_const(gaps)) {
        if (gapTop > from)
            parts.append(QLine(x, from, x, std::min(gapTop - 1, bottom)));
        from = std::max(from, gapBottom + 1);
        if (from > bottom)
            break;
    }
    if (from <= bottom)
        parts.append(QLine(x, from, x, bottom));
    return parts;
}

void offlineMarks(const QMap<qint64, QString>& annotations, qint64 from, qint64 to,
                  double pixelsPerMs, const QFontMetrics& metrics, QList<AnnotationMark>& marks,
                  const QList<QRect>& labels, int bottom, int right)
{
    marks.clear();
    QList<QRect> placed;
    QList<QRect> taken = labels;
    for (auto it = annotations.lowerBound(from); it != annotations.constEnd() && it.key() <= to;
         ++it) {
        const double x = double(it.key() - from) * pixelsPerMs;
        const int lineX = PlotMath::toInt(x - 2);
        AnnotationMark mark{QRect(), lineX, it.value(), QString(), {}};
        int width = metrics.horizontalAdvance(mark.text);
        // Wider than the plot: shortened, the whole text kept for the tip.
        if (right != INT_MAX && width > right) {
            mark.whole = mark.text;
            mark.text = metrics.elidedText(mark.text, Qt::ElideRight, right);
            width = metrics.horizontalAdvance(mark.text);
        }
        int left = PlotMath::toInt(x);
        // Past the right edge, the text ends just before its line instead.
        if (right != INT_MAX && left + width > right)
            left = std::max(0, lineX - 2 - width);
        const QRect first(left, 5, width, metrics.height());
        QRect box = stackBelow(first, taken);
        if (box.bottom() > bottom)
            box = stackBelow(first, placed);
        mark.box = box;
        placed.append(box);
        taken.append(box);
        marks.append(mark);
    }
    const int foot = bottom == INT_MAX ? INT_MAX / 2 : bottom;
    for (AnnotationMark& mark : marks)
        mark.lineParts = linePartsClearOf(mark.lineX, 0, foot, taken);
}

} // namespace PlotOverlay
