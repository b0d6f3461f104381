#pragma once

#include <QString>
#include <QStringList>

// The system decimal separator is read once per process, so code that writes it is tested
// under a decimal-comma locale by running test functions again in a child process.
namespace DecimalCommaChild {

// Runs the given test functions of the current test executable in a child whose system
// locale is Russian (decimal comma). True when they all pass; output receives the log.
bool run(const QStringList& testFunctions, QString* output);

// True inside such a child.
bool active();

// An expected number text written with "." turned to the system's decimal separator.
QString withSystemSeparator(QString textWithPoints);

} // namespace DecimalCommaChild
