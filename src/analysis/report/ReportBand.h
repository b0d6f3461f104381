#pragma once

#include <QList>
#include <QString>

#include <utility>

// One rhythm band of the spectral report. Its creator sets name and limits; the
// spectrum kernels fill the measures. A band serves one computation only, or reset()
// between them: the peak search of the statistics starts from the values it already holds.
struct ReportBand
{
    ReportBand() = default;
    ReportBand(const QString& name, double from, double to) : name(name), from(from), to(to) {}

    // The measures of a new band again, for another computation: the name, the limits
    // and the amplitude limit stay, and the emptied signal keeps its memory.
    void reset()
    {
        ReportBand fresh(name, from, to);
        fresh.amplitudeLimit = amplitudeLimit;
        fresh.signal = std::move(signal);
        fresh.signal.clear();
        *this = std::move(fresh);
    }

    QString name;
    double from = 0;
    double to = 0;
    double percent = 0;
    double power = 0;
    double powerIndex = 0;
    double average = 0;
    double sum = 0;
    double sumSquares = 0;
    int binFrom = 0;
    int binTo = 0;
    double amplitude = 0;
    double maxAmplitude = 0;
    // Band-signal amplitudes above it are treated as artefacts and reported as 0;
    // 0 or less switches the check off.
    double amplitudeLimit = 1000;
    double maxValue = 0;
    double dominantFrequency = 0;
    QList<double> signal;
};
