#include "hrv/common/ChannelUnits.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString UnitsReaderKey = QStringLiteral("ecgUnits");

} // namespace

double ChannelUnits::microvoltsPer(const QString& unit)
{
    QString u = unit.trimmed().toLower();
    // Micro sign, Greek mu (lower case of its capital, too) and the transliterations.
    u.replace(QChar(0x00B5), QLatin1Char('u'));
    u.replace(QChar(0x03BC), QLatin1Char('u'));
    u.replace(QStringLiteral("mc"), QStringLiteral("u"));
    u.replace(QStringLiteral("мк"), QStringLiteral("u"));
    u.replace(QChar(0x0432), QLatin1Char('v')); // Cyrillic "в"
    u.replace(QChar(0x043C), QLatin1Char('m')); // Cyrillic "м"
    if (u == QLatin1String("v"))
        return 1e6;
    if (u == QLatin1String("mv"))
        return 1e3;
    if (u == QLatin1String("nv"))
        return 1e-3;
    return 1.0;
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
        const auto& unit = header->signal_info[i].unit;
        gains.append(microvoltsPer(
            QString::fromUtf8(unit, qsizetype(strnlen(unit, sizeof(unit))))));
    }
    return gains;
}
