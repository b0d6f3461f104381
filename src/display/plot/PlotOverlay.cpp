#include "display/plot/PlotOverlay.h"

#include "core/language/LanguageContext.h"
#include "display/plot/PlotMath.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <tuple>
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

// One row of annotation texts: the spans of it taken by labels and texts, each widened by
// the gap, kept in order and merged where they meet.
class TextRow
{
public:
    void take(int left, int right)
    {
        auto at = std::upper_bound(spans.begin(), spans.end(), right,
                                   [](int value, const Span& span) { return value < span.first; });
        while (at != spans.begin() && std::prev(at)->second >= left - 1) {
            --at;
            left = std::min(left, at->first);
            right = std::max(right, at->second);
            at = spans.erase(at);
        }
        spans.insert(at, {left, right});
    }

    bool isEmpty() const { return spans.empty(); }

    // Calls `free(first, last)` for every free span of the row from 0 to `last`.
    template <typename Free>
    void forEachFree(int last, Free free) const
    {
        int from = 0;
        for (const Span& span : spans) {
            if (span.first > last)
                break;
            if (span.first > from)
                free(from, span.first - 1);
            from = std::max(from, span.second + 1);
        }
        if (from <= last)
            free(from, last);
    }

private:
    using Span = std::pair<int, int>;
    std::vector<Span> spans;
};

// Where a text could go, ranked: whole at its place first, then whole near it, then
// shortened near it (the widest room first), then anywhere; upper rows before lower ones.
struct Place
{
    int row = -1;
    int left = 0;
    int width = 0;
    std::tuple<int, int, int, int> rank{INT_MAX, 0, 0, 0};
};

} // namespace

void offlineMarks(const QMap<qint64, QString>& annotations, qint64 from, qint64 to,
                  double pixelsPerMs, const QFontMetrics& metrics, QList<AnnotationMark>& marks,
                  const QList<QRect>& labels, int bottom, int right)
{
    marks.clear();
    constexpr int Top = 5;
    const int gap = annotationGap(metrics);
    const int lineHeight = std::max(1, metrics.height());
    const int last = right == INT_MAX ? INT_MAX / 2 : right - 1;
    const int foot = bottom == INT_MAX ? INT_MAX / 2 : bottom;
    // A text may move this far from its place before a shortened one at its place wins.
    const int nearby = 10 * metrics.horizontalAdvance(QLatin1Char('M'));
    const int shortest = metrics.horizontalAdvance(QChar(0x2026));
    // A row is made when first asked for, with the labels beside it taken; it exists while
    // it ends above the foot.
    std::vector<TextRow> rows;
    const auto row = [&](std::size_t k) -> TextRow* {
        while (rows.size() <= k) {
            const int y = Top + int(rows.size()) * lineHeight;
            if (y + lineHeight > foot)
                return nullptr;
            TextRow made;
            for (const QRect& label : labels) {
                if (label.top() < y + lineHeight && label.bottom() >= y)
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
        const int width = metrics.horizontalAdvance(mark.text);
        // A text starts at its time, or ends just before its line where it would run past
        // the right edge.
        int place = PlotMath::toInt(x);
        if (place + width - 1 > last)
            place = std::max(0, mark.lineX - 2 - width);
        Place best;
        const auto consider = [&](int k, int first, int end) {
            const int room = end - first + 1;
            Place here{k, 0, width};
            if (room >= width) {
                here.left = std::clamp(place, first, end - width + 1);
            } else {
                // Shortened: to the part of the room its whole text would have taken, or
                // else to the whole room.
                const int near = std::max(first, place);
                const int far = std::min(end, place + width - 1);
                if (far - near + 1 >= shortest)
                    here = Place{k, near, far - near + 1};
                else if (room >= shortest)
                    here = Place{k, first, room};
                else
                    return;
            }
            const int shift = std::abs(here.left - place);
            if (shift > nearby)
                here.rank = {3, shift, -here.width, k};
            else if (here.width < width)
                here.rank = {2, -here.width, shift, k};
            else
                here.rank = {shift == 0 ? 0 : 1, shift, k, 0};
            if (here.rank < best.rank)
                best = here;
        };
        for (std::size_t k = 0; std::get<0>(best.rank) > 0; ++k) {
            const TextRow* free = row(k);
            if (!free)
                break;
            free->forEachFree(last, [&](int first, int end) { consider(int(k), first, end); });
            // No row below an empty one offers more.
            if (free->isEmpty())
                break;
        }
        if (best.row >= 0) {
            if (best.width < width) {
                mark.whole = mark.text;
                mark.text = metrics.elidedText(mark.whole, Qt::ElideRight, best.width);
                if (mark.text.isEmpty())
                    mark.text = QString(QChar(0x2026));
            }
            const int drawn = metrics.horizontalAdvance(mark.text);
            mark.box = QRect(best.left, Top + best.row * lineHeight, drawn, lineHeight);
            rows[std::size_t(best.row)].take(mark.box.left() - gap, mark.box.right() + gap);
            boxes.append(mark.box);
        } else {
            // Every row is full: the mark keeps its line and its text is read in its tip.
            mark.whole = mark.text;
            mark.text.clear();
        }
        marks.append(mark);
    }
    for (AnnotationMark& mark : marks)
        mark.lineParts = linePartsClearOf(mark.lineX, 0, foot, boxes);
}

} // namespace PlotOverlay
