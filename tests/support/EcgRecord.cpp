#include "support/EcgRecord.h"

#include <algorithm>
#include <cmath>

namespace EcgRecord {

bool write(const QString& path, const QList<QList<float>>& channels, int rate,
           const QList<EdfFixtureAnnotation>& annotations)
{
    EdfFixtureSpec spec;
    qsizetype longest = 0;
    for (const QList<float>& channel : channels)
        longest = std::max(longest, channel.size());
    spec.records = int((longest + rate - 1) / rate);
    spec.annotations = annotations;
    for (int c = 0; c < channels.size(); ++c) {
        EdfFixtureSignal signal;
        signal.label = "ECG" + QByteArray::number(c + 1);
        signal.physMin = -3276.8;
        signal.physMax = 3276.7;
        signal.samplesPerRecord = rate;
        signal.digital.reserve(channels[c].size());
        for (float value : channels[c]) {
            const double stored = std::round(-double(value) * 10.0);
            signal.digital.append(int(std::clamp(stored, -32768.0, 32767.0)));
        }
        spec.channels.append(signal);
    }
    return EdfFixture::write(path, spec);
}

} // namespace EcgRecord
