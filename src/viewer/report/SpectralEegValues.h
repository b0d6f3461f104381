#pragma once

#include "analysis/report/ReportBand.h"
#include "analysis/report/ReportPeriod.h"
#include "analysis/report/ReportSpectrum.h"

#include <QList>
#include <QString>
#include <QStringList>

class EDFReader;
class RecordSpectralExportSettings;

// The text with the digits 0 to 9 taken out: "O1" and "O2" both give "O".
QString removeDigits(QString text);
// Half away from zero to the decimals; NaN and infinities give 0; negative decimals
// leave the value as it is.
double roundToDecimals(double value, int decimals);

// The rhythm indexes of one EEG file of the spectral report: per channel (or per group of
// channels whose names differ only in digits) and period, the enabled indexes of the
// enabled rhythm bands, with artefacts cut out of each channel first when asked.
class SpectralEegValues
{
public:
    // The settings and the reader must outlive this object.
    SpectralEegValues(const RecordSpectralExportSettings& settings, EDFReader* reader);

    // The column keys, "O1_α_PI": per key, per enabled rhythm, per enabled index.
    static QStringList columnKeys(const QStringList& channelNames,
                                  const RecordSpectralExportSettings& settings);
    QStringList columnKeys() const;

    // Finds the artefact intervals of every channel over the whole file (none while
    // "RemoveArtifacts" is off); before the first period.
    void prepare();
    QList<QList<ReportPeriod>> artifacts() const { return channelArtifacts; }

    // The values of one period, in the order of the column keys, rounded. The buffers of
    // one period serve the next: a period no longer than an earlier one allocates no
    // samples, spectrum or band signals anew.
    QList<double> periodValues(const ReportPeriod& period, int decimals);

    // The five rhythm bands, new for one computation.
    static QList<ReportBand> newBands();
    // A band's value for an index code; 0 for an unknown code.
    static double indexValue(const ReportBand& band, const QString& code);

private:
    const RecordSpectralExportSettings& settings;
    EDFReader* reader = nullptr;
    QStringList channels;
    QList<QList<ReportPeriod>> channelArtifacts;
    // Reused by every channel of every period: the samples read, the spectrum and the
    // bands whose signals it fills.
    QList<double> samples;
    ReportSpectrum spectrum;
    QList<ReportBand> workBands;
};
