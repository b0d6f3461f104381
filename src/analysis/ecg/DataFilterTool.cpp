/*
 * Runs one channel through up to three filters in turn, built for the call from the sampling rate
 * and the cut-offs. process() works on a list of its own and leaves the filtering to
 * processInPlace(), which overwrites the array it is given.
 */
#include "analysis/ecg/DataFilterTool.h"

#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/NotchFilter.h"

#include <memory>
#include <vector>

DataFilterTool::DataFilterTool(QObject* parent)
    : QObject(parent)
{
}

QList<float> DataFilterTool::process(const QList<float>& samples, double rate, float lowPass,
                                     float highPass, float notch)
{
    // The copy shares its data until the non-const data() below detaches it, so the caller's list
    // keeps its values.
    QList<float> signal = samples;
    if (!signal.isEmpty())
        processInPlace(signal.data(), int(signal.size()), rate, lowPass, highPass, notch);
    return signal;
}

void DataFilterTool::processInPlace(float* samples, int n, double rate, float lowPass,
                                    float highPass, float notch)
{
    const float fs = float(rate);
    std::vector<std::unique_ptr<AbstractFilter>> stages;
    // The order of these three blocks is the order in which the filters run.
    if (notch > 0)
        stages.push_back(std::make_unique<NotchFilter>(fs, notch, 1.0f));
    if (lowPass > 0)
        stages.push_back(std::make_unique<ButterworthFilter>(AbstractFilter::LowPass, 4, fs,
                                                             lowPass, lowPass));
    if (highPass > 0)
        stages.push_back(std::make_unique<ButterworthFilter>(AbstractFilter::HighPass, 4, fs,
                                                             highPass, highPass));
    // Each output sample depends only on the inputs up to it, which the stage has read
    // already, so every stage can overwrite its input.
    for (const auto& stage : stages)
        stage->Process(samples, n);
}
