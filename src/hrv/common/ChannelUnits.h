#pragma once

#include <QList>
#include <QString>

// The physical dimensions ECG records come in, so that the ECG graphic and the R-peak
// detectors see every record in microvolts whatever unit its file keeps.
namespace ChannelUnits {

// Microvolts per unit as EdfUnit reads it, and 1 for what is no voltage.
double microvoltsPer(const QString& unit);
// Microvolts per stored unit of every data signal of the record; empty when it cannot be
// read.
QList<double> recordGains(const QString& recordPath);

} // namespace ChannelUnits
