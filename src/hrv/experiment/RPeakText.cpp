/*
 * Converts R-peak times to text and back, one line per peak, so that a peak's position in the list
 * survives the round trip.
 */
#include "hrv/experiment/RPeakText.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace RPeakText {

QString format(const QList<double>& timesMs)
{
    QString text;
    text.reserve(timesMs.size() * 10);
    // Plain notation of the shortest digits that read back as the same double.
    char buffer[400];
    for (qsizetype i = 0; i < timesMs.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        const double value = std::isfinite(timesMs[i]) ? timesMs[i] : 0.0;
        // The largest double has 309 digits before the point, so 400 characters hold any value in
        // fixed notation.
        const auto written =
            std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
        text += QLatin1String(buffer, written.ptr);
    }
    return text;
}

QList<double> parse(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<double> times;
    times.reserve(lines.size());
    for (const QString& line : lines) {
        bool ok = false;
        const double value = line.trimmed().toDouble(&ok);
        // A bad line keeps its place: "812.5", "x", "1640" give 812.5, 0 and 1640.
        times.append(ok && std::isfinite(value) ? value : 0.0);
    }
    return times;
}

} // namespace RPeakText
