#pragma once

#include <QList>

#include "analysis/report/ReportBand.h"

// Result of ReportSpectrum::bandStats. The bands stay with their creator.
struct ReportBandStats
{
    QList<double> spectrum;
    // Square of every spectrum entry.
    QList<double> power;
    double amplitudeSum = 0;
    double powerSum = 0;
    double frequencyStep = 0;
    QList<ReportBand*> bands;

    // Lets go of the lists, which the spectrum they came from shares: clearing a shared list
    // would make it a new empty buffer of the same capacity, a few hundred KB for a period.
    void release()
    {
        spectrum = {};
        power = {};
        bands = {};
    }
};
