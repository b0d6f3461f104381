#pragma once

#include <QList>
#include <QString>

// The text form of an R-peak list in the experiment file: one time in ms per line, lines
// joined by "\n". Times are written in plain notation with as many digits as the value
// needs to read back unchanged, so late peaks of a long record keep their fraction of a
// millisecond; files that stored 6 significant digits ("1.23457e+06") read as before.
namespace RPeakText {

QString format(const QList<double>& timesMs);
// Empty lines are skipped; a line that is no finite number reads as 0.
QList<double> parse(const QString& text);

} // namespace RPeakText
