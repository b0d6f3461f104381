#include "display/plot/PlotOverlay.h"

#include "core/language/LanguageContext.h"
#include "display/plot/PlotMath.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

int annotationGap(const QFontMetrics& metrics)
{
    // Two spaces: close texts read as two, with their lines between them.
    return std::max(6, metrics.horizontalAdvance(QStringLiteral("  ")));
}

namespace {

// One row of annotation texts: the spans of it taken by texts and labels, each widened by
// the gap, kept apart and in order.
class TextRow
{
public:
    bool isFree(int left, int right) const
    {
        const auto next = firstAfter(right);
        return next == spans.cbegin() || std::prev(next)->second < left;
    }

    // The pixels free from `from` to the right, up to `limit`.
    int roomRightOf(int from, int limit) const
    {
        const auto next = firstAfter(from);
        if (next != spans.cbegin() && std::prev(next)->second >= from)
            return 0;
        const int end = next == spans.cend() ? limit : std::min(limit, next->first - 1);
        return std::max(0, end - from + 1);
    }

    // The pixels free from `to` to the left, down to `limit`.
    int roomLeftOf(int to, int limit) const
    {
        const auto next = firstAfter(to);
        if (next == spans.cbegin())
            return std::max(0, to - limit + 1);
        const int taken = std::prev(next)->second;
        if (taken >= to)
            return 0;
        return std::max(0, to - std::max(limit, taken + 1) + 1);
    }

    void take(int left, int right)
    {
        auto at = firstAfter(right);
        // The spans this one meets are merged into it.
        while (at != spans.begin() && std::prev(at)->second >= left - 1) {
            --at;
            left = std::min(left, at->first);
            right = std::max(right, at->second);
            at = spans.erase(at);
        }
        spans.insert(at, {left, right});
    }

private:
    std::vector<std::pair<int, int>>::const_iterator firstAfter(int x) const
    {
        return std::upper_bound(spans.cbegin(), spans.cend(), x,
                                [](int value, const auto& span) { return value < span.first; });
    }

    std::vector<std::pair<int, int>> spans;
};

} // namespace

void offlineMarks(const QMap<qint64, QString>& annotations, qint64 from, qint64 to,
                  double pixelsPerMs, const QFontMetrics& metrics, QList<AnnotationMark>& marks,
                  const QList<QRect>& labels, int bottom, int right, const QRect& nameColumn)
{
    marks.clear();
    constexpr int Top = 5;
    const int gap = annotationGap(metrics);
    const int lineHeight = std::max(1, metrics.height());
    const int lastX = right == INT_MAX ? INT_MAX / 2 : right - 1;
    const int foot = bottom == INT_MAX ? INT_MAX / 2 : bottom;
    QList<QRect> keptClear = labels;
    if (nameColumn.isValid())
        keptClear.append(nameColumn);
    std::vector<TextRow> rows;
    // A row exists while it ends above the foot; it starts with the labels beside it taken.
    const auto row = [&](std::size_t k) -> TextRow* {
        while (rows.size() <= k) {
            const int y = Top + int(rows.size()) * lineHeight;
            if (y + lineHeight > foot)
                return nullptr;
            TextRow made;
            const QRect band(0, y - 1, 1, lineHeight + 2);
            for (const QRect& label : std::as_const(keptClear)) {
                if (label.top() <= band.bottom() && label.bottom() >= band.top())
                    made.take(label.left() - gap, label.right() + gap);
            }
            rows.push_back(std::move(made));
        }
        return &rows[k];
    };
    QList<QRect> boxes = labels;
    for (auto it = annotations.lowerBound(from); it != annotations.constEnd() && it.key() <= to;
         ++it) {
        const double x = double(it.key() - from) * pixelsPerMs;
        AnnotationMark mark{QRect(), PlotMath::toInt(x - 2), it.value(), QString(), {}};
        // A text starts at its time, or ends just before its line where it would run past
        // the right edge.
        const int start = PlotMath::toInt(x);
        const int end = mark.lineX - 3;
        const int width = metrics.horizontalAdvance(mark.text);
        const bool atStart = start + width - 1 <= lastX;
        const int left = atStart ? start : end - width + 1;
        if (left >= 0 && left + width - 1 <= lastX) {
            for (std::size_t k = 0; TextRow* free = row(k); ++k) {
                if (free->isFree(left, left + width - 1)) {
                    mark.box = QRect(left, Top + int(k) * lineHeight, width, lineHeight);
                    break;
                }
            }
        }
        if (mark.box.isNull()) {
            // No row has room for it whole: shortened to the most room one leaves beside its
            // line.
            int room = 0;
            int roomRow = 0;
            bool roomAtStart = atStart;
            for (std::size_t k = 0; TextRow* free = row(k); ++k) {
                for (const bool side : {atStart, !atStart}) {
                    const int here = side ? (start >= 0 ? free->roomRightOf(start, lastX) : 0)
                                          : (end <= lastX ? free->roomLeftOf(end, 0) : 0);
                    if (here > room) {
                        room = here;
                        roomRow = int(k);
                        roomAtStart = side;
                    }
                }
                if (room >= width)
                    break;
            }
            mark.whole = mark.text;
            // A text of one character comes back whole, however little the room.
            mark.text = metrics.elidedText(mark.whole, Qt::ElideRight, room);
            if (mark.text == mark.whole)
                mark.whole.clear();
            if (mark.text.isEmpty() || mark.text == QString(QChar(0x2026))
                || metrics.horizontalAdvance(mark.text) > room) {
                if (mark.whole.isEmpty())
                    mark.whole = mark.text;
                mark.text.clear();
            } else {
                const int shortWidth = metrics.horizontalAdvance(mark.text);
                mark.box = QRect(roomAtStart ? start : end - shortWidth + 1,
                                 Top + roomRow * lineHeight, shortWidth, lineHeight);
            }
        }
        if (!mark.box.isNull()) {
            rows[std::size_t((mark.box.top() - Top) / lineHeight)].take(
                mark.box.left() - gap, mark.box.right() + gap);
            boxes.append(mark.box);
        }
        marks.append(mark);
    }
    for (AnnotationMark& mark : marks)
        mark.lineParts = linePartsClearOf(mark.lineX, 0, foot, boxes);
}

} // namespace PlotOverlay
