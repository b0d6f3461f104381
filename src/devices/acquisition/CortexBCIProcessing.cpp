/*
 * Turns a channel-wise block into one result per tick, handing the processor one value per channel
 * and remembering its latest answer.
 */
#include "devices/acquisition/CortexBCIProcessing.h"

QList<float> CortexBCIProcessing::processSamples(QList<QList<float>>& samples, QList<int>)
{
    QList<float> results;
    if (samples.isEmpty())
        return results;
    const qsizetype ticks = samples.first().size();
    results.reserve(ticks);
    QList<float> tick(samples.size());
    for (qsizetype t = 0; t < ticks; ++t) {
        // The first channel sets the tick count; a shorter channel reads as 0 past its end.
        for (qsizetype c = 0; c < samples.size(); ++c)
            tick[c] = t < samples[c].size() ? samples[c][t] : 0.0f;
        results.append(_processSample(tick));
    }
    return results;
}

float CortexBCIProcessing::_processSample(QList<float>& sample)
{
    m_lastResult = processSample(sample);
    return m_lastResult;
}
