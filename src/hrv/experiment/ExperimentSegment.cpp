/*
 * Turns the segment lines of an experiment file into a list and back, keeping their order.
 */
#include "hrv/experiment/ExperimentSegment.h"

#include <QSet>

#include <algorithm>

QList<ExperimentSegment> ExperimentSegment::parseList(const QString& text)
{
    QList<ExperimentSegment> segments;
    QSet<QString> seen;
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Whole lines are compared, so "A:10" and "A:20" both stay although the name repeats.
        if (seen.contains(line))
            continue;
        seen.insert(line);
        const QStringList parts = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // Empty parts are dropped first, so ":5" has one part and is skipped, while "A:-5" gives A
        // at 0.
        if (parts.size() < 2)
            continue;
        segments.append({parts[0], std::max(0, parts[1].toInt())});
    }
    return segments;
}

QString ExperimentSegment::formatList(const QList<ExperimentSegment>& segments)
{
    QStringList lines;
    for (const ExperimentSegment& segment : segments)
        lines << segment.name + QLatin1Char(':') + QString::number(segment.offset);
    return lines.join(QLatin1Char('\n'));
}
