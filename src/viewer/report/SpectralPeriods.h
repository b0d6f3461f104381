#pragma once

#include "analysis/report/ReportPeriod.h"

#include <QList>
#include <QMap>
#include <QString>

// The analysis periods of the spectral report: the stretches between successive
// annotations, or fixed windows over the record.

// Every run of annotations each at most glueMs after the one before collapses into the
// last of the run, at its time and with its text.
QMap<qint64, QString> reduceAnnotations(const QMap<qint64, QString>& annotations,
                                        qint64 glueMs);

namespace SpectralPeriods {

// The record length as the files are loaded one by one: a file's whole seconds replace
// the length so far when that is 0 or longer, so the shortest file counts.
double mergeDuration(double sofar, double fileSeconds);
// From the start, or the previous annotation, to each annotation, named by its text.
QList<ReportPeriod> betweenAnnotations(const QMap<qint64, QString>& glued);
// Windows of the given length from 0 over the record, the last one shortened.
QList<ReportPeriod> fixedWindows(double durationSeconds, double windowSeconds);

} // namespace SpectralPeriods
