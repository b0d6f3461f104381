/*
 * Turns lists of microvolts into fixture signals and leaves the file's bytes to EdfFixture. Both
 * writers size the file by its samples and scale them through signalOf; writeInUnit then relabels
 * the physical range without touching the stored steps.
 */
#include "support/EcgRecord.h"

#include <algorithm>
#include <cmath>

namespace EcgRecord {

namespace {

// Channel c of microvolts, stored negated in steps of microvoltsPerStep.
EdfFixtureSignal signalOf(int c, const QList<float>& microvolts, int rate,
                          double microvoltsPerStep)
{
    EdfFixtureSignal signal;
    signal.label = "ECG" + QByteArray::number(c + 1);
    // Both limits are the digital limits times the step, so a stored 0 means exactly 0 uV.
    signal.physMin = -32768 * microvoltsPerStep;
    signal.physMax = 32767 * microvoltsPerStep;
    signal.samplesPerRecord = rate;
    signal.digital.reserve(microvolts.size());
    for (float value : microvolts) {
        // With 0.1 uV steps, 12.34 uV becomes -123. The clamp comes before the conversion to int,
        // which is undefined for a double out of int's range.
        const double stored = std::round(-double(value) / microvoltsPerStep);
        signal.digital.append(int(std::clamp(stored, -32768.0, 32767.0)));
    }
    return signal;
}

int recordsOf(qsizetype samples, int rate)
{
    // Rounds up: 2501 samples at 250 per second need 11 records. The rate must not be 0.
    return int((samples + rate - 1) / rate);
}

} // namespace

bool write(const QString& path, const QList<QList<float>>& channels, int rate,
           const QList<EdfFixtureAnnotation>& annotations)
{
    EdfFixtureSpec spec;
    qsizetype longest = 0;
    for (const QList<float>& channel : channels)
        longest = std::max(longest, channel.size());
    spec.records = recordsOf(longest, rate);
    spec.annotations = annotations;
    for (int c = 0; c < channels.size(); ++c)
        spec.channels.append(signalOf(c, channels[c], rate, 0.1));
    return EdfFixture::write(path, spec);
}

bool writeInUnit(const QString& path, const QList<float>& microvolts, int rate,
                 const QByteArray& unit, double microvoltsPerUnit)
{
    // +-30 mV over +-32767 steps: a range the header's eight characters hold exactly in
    // every unit.
    constexpr double Range = 30000.0;
    EdfFixtureSpec spec;
    spec.records = recordsOf(microvolts.size(), rate);
    EdfFixtureSignal signal = signalOf(0, microvolts, rate, Range / 32767);
    signal.unit = unit;
    // Matches the symmetric physical range, so zero stays zero; for a unit of 1000 uV the limits
    // become -30 and 30.
    signal.digMin = -32767;
    signal.physMin = -Range / microvoltsPerUnit;
    signal.physMax = Range / microvoltsPerUnit;
    spec.channels.append(signal);
    return EdfFixture::write(path, spec);
}

} // namespace EcgRecord
