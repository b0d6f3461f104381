#pragma once

#include <QList>
#include <QString>

// The physical dimensions ECG records come in, so that the ECG graphic and the R-peak
// detectors see every record in microvolts whatever unit its file keeps.
namespace ChannelUnits {

// Microvolts per unit: 1e6 for V, 1e3 for mV, 1 for uV and for what is unknown. Case,
// blanks and the spellings of micro ("u", "µ", "μ", "mc", Cyrillic) do not matter.
double microvoltsPer(const QString& unit);
// Microvolts per stored unit of every data signal of the record; empty when it cannot be
// read.
QList<double> recordGains(const QString& recordPath);

} // namespace ChannelUnits
