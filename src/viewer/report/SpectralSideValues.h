#pragma once

#include "analysis/report/ReportBand.h"
#include "analysis/report/ReportPeriod.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class EDFReader;
class RecordSpectralExportSettings;

// Named value lists of one period, in the order of the chosen columns.
using NamedValues = QList<QPair<QString, QList<double>>>;

// Replaces the values of the entry of that name, else appends one.
void setNamedValues(NamedValues& list, const QString& name, const QList<double> values);

// The share in percent of the band in the amplitude spectrum of windows stepped over the
// period, averaged over the named channels (all for an empty list) and held between
// minimum and maximum. Empty without reader, or for a window or step shorter than a
// sample.
QList<double> bandPercentSeries(EDFReader* reader, const ReportPeriod& period,
                                const ReportBand& band, const QStringList& channels,
                                double windowSeconds, double stepSeconds, double minimum,
                                double maximum);

// What a spectral report row carries besides the EEG indexes: the heart rate of an ECG
// file from the R peaks its belt experiment file keeps, and the period means of chosen
// columns of an EEG file's rhythm table.
namespace SpectralSideValues {

// The R-peak times in seconds that the experiment file beside the record (its path and
// ".settings") holds; empty without the file or its R-peak list.
QList<double> readRPeaks(const QString& recordPath);
// 60 over the mean interval between successive peaks inside the period, counting only
// intervals above 0.4 s and below 2 s; 0 without one. Not rounded.
double heartRate(const QList<double>& peaks, const ReportPeriod& period);

// The dialog's rhythm-table columns that contain an entry of "ZMDIndexes" in any letter
// case; none while "ExportZMDValues" is off.
QStringList chosenZmdColumns(const RecordSpectralExportSettings& settings,
                             const QStringList& columns);
// Per chosen column the mean of its rows inside the period, rounded; "smr" and
// "attention" holding only zeros are computed from the EEG instead.
QList<double> zmdValues(EDFReader* reader, const ReportPeriod& period,
                        const QStringList& chosen, int decimals);

} // namespace SpectralSideValues
