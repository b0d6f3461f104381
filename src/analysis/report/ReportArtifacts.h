#pragma once

#include <QList>

#include "analysis/report/ReportPeriod.h"

// Median after rounding every value down to a multiple of ten; 0 for an empty list.
double medianOfTens(const QList<int>& values);

// Artefact periods from per-window spectral totals. A window is an artefact when its
// value lies above a threshold derived from the channel's typical values or below 50;
// a window dominated by the 6..14 Hz band (its flag) needs twice the threshold. Runs of
// at least three windows become periods; windowSeconds and stepSeconds place them.
QList<ReportPeriod> artifactIntervalsFromWindows(const QList<int>& values, double windowSeconds,
                                                 double stepSeconds, const QList<bool>& flags);
