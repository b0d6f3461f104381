#pragma once

#include <QString>

// The physical dimension of a recorded signal, as the writers of EDF and BDF files spell
// it. The processing chain works in microvolts; a file may hold volts, millivolts or
// nanovolts under any of their common spellings.
namespace EdfUnit {

// How many microvolts one unit of the dimension is: 1e6 for "V", 1e3 for "mV", 1 for
// "uV", 1e-3 for "nV"; 0 for a dimension that is no voltage (or is blank). Case, blanks,
// words ("millivolt") and the spellings of micro ("u", "µ", "μ", "mc", Cyrillic) do not
// matter.
double microvoltsPer(const QString& dimension);

} // namespace EdfUnit
