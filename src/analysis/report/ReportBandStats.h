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

    void release()
    {
        spectrum.clear();
        power.clear();
        bands.clear();
    }
};
