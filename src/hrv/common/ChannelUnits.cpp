/*
 * Turns the unit text of a record's signals into factors to microvolts: recordGains reads the
 * header through a leased reader and converts each unit with microvoltsPer.
 */
#include "hrv/common/ChannelUnits.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EdfUnit.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString UnitsReaderKey = QStringLiteral("ecgUnits");

} // namespace

double ChannelUnits::microvoltsPer(const QString& unit)
{
    const double microvolts = EdfUnit::microvoltsPer(unit);
    // A factor of 1 leaves values without a voltage unit unchanged.
    return microvolts > 0 ? microvolts : 1.0;
}

QList<double> ChannelUnits::recordGains(const QString& recordPath)
{
    QList<double> gains;
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(recordPath, UnitsReaderKey);
    if (!reader || !reader->open())
        return gains;
    // Held on the heap: the header has room for every possible signal.
    const auto header = std::make_unique<edf_hdr_struct>(reader->edfHeader());
    const int count = std::clamp(header->data_signals, 0, EDFH_MAX_SIGNALS);
    for (int i = 0; i < count; ++i) {
        // The unit may fill its array without a closing zero, so strnlen stops at the array's
        // size.
        const auto& unit = header->signal_info[i].unit;
        gains.append(microvoltsPer(
            QString::fromUtf8(unit, qsizetype(strnlen(unit, sizeof(unit))))));
    }
    return gains;
}
