/*
 * Cuts a record into the time stretches the spectral report analyses, either from annotation to
 * annotation or in equal windows. Annotation times arrive in milliseconds, while periods and
 * durations are in seconds.
 */
#include "viewer/report/SpectralPeriods.h"

#include "viewer/record/RecordAnnotations.h"

#include <algorithm>

QMap<qint64, QString> reduceAnnotations(const QMap<qint64, QString>& annotations, qint64 glueMs)
{
    return RecordAnnotations::glued(annotations, glueMs);
}

namespace SpectralPeriods {

double mergeDuration(double sofar, double fileSeconds)
{
    // Lengths of 600, 300 and 900 s loaded in turn give 600, 300 and 300.
    return sofar == 0 || fileSeconds < sofar ? fileSeconds : sofar;
}

QList<ReportPeriod> betweenAnnotations(const QMap<qint64, QString>& glued)
{
    QList<ReportPeriod> periods;
    double previous = 0;
    for (auto it = glued.cbegin(); it != glued.cend(); ++it) {
        // Annotations at 5000 and 12000 ms give 0 to 5 and 5 to 12 s; what follows the last one
        // belongs to no period.
        const double end = it.key() / 1000.0;
        periods.append({previous, end, it.value()});
        previous = end;
    }
    return periods;
}

QList<ReportPeriod> fixedWindows(double durationSeconds, double windowSeconds)
{
    QList<ReportPeriod> periods;
    if (durationSeconds <= 0 || windowSeconds <= 0)
        return periods;
    // Starts are multiples of the window, so a summed rounding error cannot add a
    // sliver of a period at the end.
    for (qint64 k = 0;; ++k) {
        const double start = k * windowSeconds;
        if (start >= durationSeconds)
            break;
        // A record of 150 s in windows of 60 s ends with 120 to 150.
        const double end = std::min(durationSeconds, start + windowSeconds);
        periods.append({start, end, QString()});
        if (end >= durationSeconds)
            break;
    }
    return periods;
}

} // namespace SpectralPeriods
