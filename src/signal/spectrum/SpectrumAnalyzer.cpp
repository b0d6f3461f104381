/*
 * Turns a stream of samples into amplitude spectra and into the share each configured band has in
 * them. The setters and addRhythm() lead to refreshData(), which derives window length, transform,
 * frequencies, band plan and taper together, so these agree with each other. addDataSample()
 * buffers samples and hands a full window to computeSpectrum(), which tapers, transforms and sums
 * the bands in one pass; measureBands() turns those sums into shares. The queries read what the
 * last measurement left in lastSpectrum, lastTotal and the band members, and the rhythm map is
 * built only on demand.
 */
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QDebug>
#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Turns NaN and infinity into 0, which the setters then lift to their lower limit. std::clamp
// alone would let a NaN through, and std::max an infinity.
float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

}

SpectrumAnalyzer::SpectrumAnalyzer(QObject* parent) : QObject(parent)
{
}

void SpectrumAnalyzer::setDataFrequency(float value)
{
    rate = std::max(0.0f, finiteOrZero(value));
    refreshData();
}

void SpectrumAnalyzer::setWindowSize(float seconds)
{
    windowSize = std::max(0.1f, finiteOrZero(seconds));
    refreshData();
}

void SpectrumAnalyzer::setWindowStep(float seconds)
{
    windowStep = std::max(0.01f, finiteOrZero(seconds));
    refreshData();
}

void SpectrumAnalyzer::setSmoothingWindowPercent(float percent)
{
    smoothingPercent = std::clamp(finiteOrZero(percent), 0.0f, 50.0f);
    refreshData();
}

void SpectrumAnalyzer::addRhythm(QString name, float from, float to)
{
    addRhythm(SpectrumRhythm(std::move(name), from, to));
}

void SpectrumAnalyzer::addRhythm(SpectrumRhythm rhythm)
{
    // A new band restarts everything, buffered samples included, because its bin edges have to
    // enter the band plan.
    rhythms.append(std::move(rhythm));
    refreshData();
}

float SpectrumAnalyzer::getFrequencyStep() const
{
    // Bin 0 is 0 Hz, so the frequency of bin 1 is also the spacing of the bins.
    return frequencies.size() < 2 ? 0.0f : frequencies.at(1);
}

// Derives all that depends on rate, window, step, taper and bands. At 250 Hz and 2 s the window
// has 500 samples, the transform 512 points and the spectrum 257 bins, 0.488 Hz apart. Rate and
// window size both start at 0, so the analyzer stays idle until both are set. lastSpectrum is
// kept, and may therefore differ in length from the new frequencies until the next window.
void SpectrumAnalyzer::refreshData()
{
    buffer.clear();
    bufferStart = 0;

    const float samples = rate * windowSize;
    // Compared as float before rounding: a huge product of rate and seconds must not reach the
    // conversion to int.
    if (samples > float(MaximumWindowSamples)) {
        qWarning() << "SpectrumAnalyzer" << channel << ": a window of" << samples
                   << "samples is too long; the analyzer stays idle";
        windowSamples = 0;
    } else {
        windowSamples = int(std::lround(samples));
    }
    stepSamples = int(std::lround(std::min(rate * windowStep, float(MaximumWindowSamples))));

    nfft = CalcSpectrumNFFT(rate, windowSamples);
    frequencies = CalcSpectrumFrequencies(rate, windowSamples);
    // An idle analyzer asks for 0 points, which succeeds and gives no warning. After a real
    // failure the transformer's size is 0, which computeSpectrum() notices.
    if (!transformer.setSize(nfft, planning))
        qWarning() << "SpectrumAnalyzer" << channel << ": no transform of" << nfft << "points";
    buffer.reserve(std::size_t(windowSamples) * 2);

    // Needs the frequencies set above, since band limits are looked up in them.
    rebuildRhythms();
    buildWeights();
}

void SpectrumAnalyzer::rebuildRhythms()
{
    // Starting values that any found edge can replace. Without bands the lowest bin stays one past
    // the spectrum, which makes the plan not measurable.
    lowestBandBin = int(frequencies.size());
    highestBandBin = 0;
    rhythmBins.clear();
    bandShares.assign(std::size_t(rhythms.size()), 0.0f);
    for (const SpectrumRhythm& rhythm : std::as_const(rhythms))
        rhythmBins.append(rhythmArrayIndexes(rhythm.from, rhythm.to));
    planBands(int(frequencies.size()), bandPlan);
}

// Cuts the bins at the band edges so that overlapping or adjacent bands share one summing pass.
// Bands [4, 8) and [8, 13) give the breaks 4, 8, 13 and four segments: [0, 4), [4, 8), [8, 13) and
// the rest. The first band then covers segments [1, 2), the second [2, 3).
void SpectrumAnalyzer::planBands(int length, BandPlan& plan) const
{
    const auto inRange = [length](int bin) { return bin >= 0 && bin <= length - 1; };
    plan.length = length;
    plan.measurable = inRange(lowestBandBin) && inRange(highestBandBin);
    plan.breaks.clear();
    for (const auto& [first, end] : std::as_const(rhythmBins)) {
        if (inRange(first) && inRange(end) && end > first) {
            plan.breaks.push_back(first);
            plan.breaks.push_back(end);
        }
    }
    std::sort(plan.breaks.begin(), plan.breaks.end());
    // Adjacent bands contribute the same edge twice; a repeated break would only add an empty
    // segment.
    plan.breaks.erase(std::unique(plan.breaks.begin(), plan.breaks.end()), plan.breaks.end());
    const auto position = [&plan](int bin) {
        return int(std::lower_bound(plan.breaks.cbegin(), plan.breaks.cend(), bin)
                   - plan.breaks.cbegin());
    };
    plan.segments.clear();
    for (const auto& [first, end] : std::as_const(rhythmBins)) {
        // Two special cases stay apart: -1 marks a band outside the spectrum, which gets no share
        // at all, while an empty or inverted band gets the empty range (0, 0) and so a share of 0.
        if (!inRange(first) || !inRange(end))
            plan.segments.emplace_back(-1, -1);
        else if (end > first)
            plan.segments.emplace_back(position(first) + 1, position(end) + 1);
        else
            plan.segments.emplace_back(0, 0);
    }
    plan.sums.assign(plan.breaks.size() + 1, 0.0f);
}

std::pair<int, int> SpectrumAnalyzer::binRange(float from, float to, bool* foundFirst,
                                               bool* foundEnd) const
{
    const auto begin = frequencies.cbegin();
    const auto end = frequencies.cend();
    const auto first = std::find_if(begin, end, [from](float f) { return f >= from; });
    const auto last = std::find_if(begin, end, [to](float f) { return f >= to; });
    *foundFirst = first != end;
    *foundEnd = last != end;
    // A limit above the last frequency yields bin 0, which only the flag tells from a real hit
    // there.
    return {*foundFirst ? int(first - begin) : 0, *foundEnd ? int(last - begin) : 0};
}

std::pair<int, int> SpectrumAnalyzer::rhythmArrayIndexes(float from, float to)
{
    bool foundFirst = false;
    bool foundEnd = false;
    const std::pair<int, int> bins = binRange(from, to, &foundFirst, &foundEnd);
    // Only found edges count; the 0 that stands for a miss would otherwise pull the lowest bin
    // down to 0.
    if (foundFirst && bins.first < lowestBandBin)
        lowestBandBin = bins.first;
    if (foundEnd && bins.second > highestBandBin)
        highestBandBin = bins.second;
    return bins;
}

QList<float> SpectrumAnalyzer::addDataSample(QList<float> samples)
{
    // Unconfigured, nothing would ever be consumed: keep nothing.
    if (windowSamples < 1)
        return {};

    const std::size_t pending = buffer.size() - bufferStart;
    // Moving only when capacity runs out, with room reserved for two windows, spares a copy at
    // each step.
    if (bufferStart > 0 && buffer.size() + samples.size() > buffer.capacity()) {
        SpectrumKernels::MoveDown(buffer.data(), buffer.data() + bufferStart, pending);
        buffer.resize(pending);
        bufferStart = 0;
    }
    buffer.insert(buffer.end(), samples.cbegin(), samples.cend());

    const std::size_t available = buffer.size() - bufferStart;
    if (available < std::size_t(windowSamples))
        return {};

    if (windowSamples > 2)
        computeSpectrum(buffer.data() + bufferStart, windowSamples);
    emit spectrumCalculated(lastSpectrum);

    // A step that rounds to no sample would never move the window on.
    const std::size_t step = std::size_t(std::max(1, stepSamples));
    // With a window of 500 and a step of 125, 375 samples stay pending and the next 125 complete a
    // window. The cap keeps bufferStart inside the buffer when the step exceeds what is there.
    bufferStart += std::min(step, available);
    if (bufferStart == buffer.size()) {
        buffer.clear();
        bufferStart = 0;
    }
    return lastSpectrum;
}

// Works beside the stream: the sample buffer is not touched and spectrumCalculated is not emitted,
// though computeSpectrum() may still emit the rhythms.
QList<float> SpectrumAnalyzer::calculateSpectrum(const QList<float>& window)
{
    lastTotal = 0;
    if (window.size() != windowSamples || windowSamples < 1) {
        lastSpectrum.clear();
        return lastSpectrum;
    }
    computeSpectrum(window.constData(), windowSamples);
    return lastSpectrum;
}

// Builds a cosine taper split over both ends of the window. For 100 samples at 10 percent, count
// is 20: 10 samples rise, 80 are flat and 10 fall. The ramp sums to 10, so the gain is 100 / (100
// - 20 + 10) = 1.11. At 50 percent no flat part remains.
void SpectrumAnalyzer::buildWeights()
{
    const int length = windowSamples;
    weights.assign(std::size_t(std::max(length, 0)), 1.0f);
    // An unnormalised transform gives a sine of amplitude A on a bin the magnitude A * length / 2,
    // the other half lying at the negative frequency. The divisor is the window length, not nfft,
    // because padding zeros add nothing to the sum.
    magnitudeScale = length > 0 ? 2.0f / float(length) : 0.0f;
    taperGain = 1;
    // The two positions bound the stretch where each weight equals the gain; without a taper that
    // is the whole window.
    taper = {weights.data(), 0, std::size_t(std::max(length, 0)), 1.0f};
    const float g = std::clamp(smoothingPercent / 100.0f, 0.0f, 0.5f);
    const int count = int(2.0f * float(length) * g);
    if (count <= 0 || count > length)
        return;
    std::vector<float> ramp(static_cast<std::size_t>(count));
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        ramp[k] = float((1.0 - std::cos(2.0 * std::numbers::pi * k / count)) / 2.0);
        sum += ramp[k];
    }
    taperGain = double(length) / (double(length) - count + sum);
    // The rising half of the taper opens the window, the falling half closes it.
    const int rising = count / 2;
    std::fill(weights.begin(), weights.end(), float(taperGain));
    for (int k = 0; k < rising; ++k)
        weights[k] = float(ramp[k] * taperGain);
    for (int k = rising; k < count; ++k)
        weights[length - count + k] = float(ramp[k] * taperGain);
    taper = {weights.data(), std::size_t(rising), std::size_t(length - count + rising),
             float(taperGain)};
}

void SpectrumAnalyzer::computeSpectrum(const float* window, int length)
{
    lastTotal = 0;
    const int bins = nfft / 2 + 1;
    // Refuses to run on parts that do not belong together, for instance after the transform could
    // not be planned. The spectrum is then empty and the total 0.
    if (transformer.size() != nfft || nfft < length || int(weights.size()) != length
        || bandPlan.length != bins) {
        lastSpectrum.clear();
        return;
    }

    // The input's full length is passed as well, since 500 samples do not fill 512 points. It is
    // twice halfSize() rather than nfft because a single point is transformed as two.
    SpectrumKernels::CentreAndTaper(window, std::size_t(length), taper, transformer.input(),
                                    2 * std::size_t(transformer.halfSize()));
    transformer.transform();
    lastSpectrum.resize(bins);
    const float total = SpectrumKernels::Amplitudes(
        transformer, std::size_t(bins), magnitudeScale, lastSpectrum.data(),
        bandPlan.breaks.data(), bandPlan.breaks.size(), bandPlan.sums.data());
    measureBands(lastSpectrum, bandPlan, total);

    // The map is made only for those who listen or ask.
    if (rhythmsListened())
        emit spectrumRhythmsCalculated(getLastRhythms());
}

// Keeps Qt's answer until a connection changes. Setting the flag after asking could overwrite a
// change that arrived in between, and the stale answer would stay.
bool SpectrumAnalyzer::rhythmsListened()
{
    if (!listenersKnown.load(std::memory_order_relaxed)) {
        // Cleared again by a connection made or dropped meanwhile.
        listenersKnown.store(true, std::memory_order_relaxed);
        static const QMetaMethod rhythmsSignal =
            QMetaMethod::fromSignal(&SpectrumAnalyzer::spectrumRhythmsCalculated);
        rhythmsListeners = isSignalConnected(rhythmsSignal);
    }
    return rhythmsListeners;
}

void SpectrumAnalyzer::connectNotify(const QMetaMethod& signal)
{
    Q_UNUSED(signal);
    listenersKnown.store(false, std::memory_order_relaxed);
}

void SpectrumAnalyzer::disconnectNotify(const QMetaMethod& signal)
{
    // No filtering by signal: Qt passes an invalid method when all signals are disconnected at
    // once, and that must clear the flag too.
    Q_UNUSED(signal);
    listenersKnown.store(false, std::memory_order_relaxed);
}

void SpectrumAnalyzer::measureBands(const QList<float>& spectrum, const BandPlan& plan,
                                    float total)
{
    if (!lastRhythmValues.isEmpty())
        lastRhythmValues.clear();
    // Reset before the early returns, so that a spectrum without measurable bands or without a
    // positive total yields an empty map instead of the previous one.
    bandsMeasured = false;
    rhythmsPending = true;
    if (!plan.measurable)
        return;

    if (outputRhythmValues)
        lastRhythmValues.insert(SumKey, spectrum);
    // Written as a negation so that a NaN total is turned away as well.
    if (!(total > 0.0f))
        return;

    const float percent = 100.0f / total;
    for (std::size_t r = 0; r < plan.segments.size(); ++r) {
        const auto [first, end] = plan.segments[r];
        if (first < 0) {
            // NaN keeps the band out of the map, whereas 0 would be a valid share.
            bandShares[r] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        float sum = 0.0f;
        for (int j = first; j < end; ++j)
            sum += plan.sums[std::size_t(j)];
        bandShares[r] = sum * percent;
        if (outputRhythmValues) {
            // mid() takes a negative length to mean everything up to the end, so an inverted band
            // is limited to no values.
            const auto [bin, endBin] = rhythmBins.at(qsizetype(r));
            lastRhythmValues.insert(rhythms.at(qsizetype(r)).name,
                                    spectrum.mid(bin, std::max(0, endBin - bin)));
        }
    }
    lastTotal = total;
    bandsMeasured = true;
}

QMap<QString, float> SpectrumAnalyzer::rhythmMap() const
{
    QMap<QString, float> result;
    if (!bandsMeasured)
        return result;
    for (qsizetype r = 0; r < rhythms.size(); ++r) {
        if (!std::isnan(bandShares[std::size_t(r)]))
            result.insert(rhythms.at(r).name, bandShares[std::size_t(r)]);
    }
    // Inserted last, so the total wins over a band that bears the same name.
    result.insert(SumKey, lastTotal);
    return result;
}

// Although const, this fills the mutable cache on the first call after a measurement; later calls
// return the same map.
QMap<QString, float> SpectrumAnalyzer::getLastRhythms() const
{
    if (rhythmsPending) {
        lastRhythms = rhythmMap();
        rhythmsPending = false;
    }
    return lastRhythms;
}

QMap<QString, float> SpectrumAnalyzer::calculateRhythms(QList<float> spectrum)
{
    // The last window's rhythms stay what they were.
    getLastRhythms();
    // A plan of its own, because the given spectrum may differ in length from the configured one;
    // the band bins remain those of the configured frequencies.
    BandPlan plan;
    planBands(int(spectrum.size()), plan);
    const float total =
        SpectrumKernels::SegmentSums(spectrum.constData(), std::size_t(spectrum.size()),
                                     plan.breaks.data(), plan.breaks.size(), plan.sums.data());
    measureBands(spectrum, plan, total);
    // measureBands() has marked the map as outdated. Clearing the mark keeps the cached map of the
    // last window, while the result is built directly from the new shares.
    rhythmsPending = false;
    return rhythmMap();
}

float SpectrumAnalyzer::calculateCustomRhythm(float from, float to) const
{
    if (lastSpectrum.isEmpty() || lastTotal == 0.0f)
        return 0.0f;
    bool foundFirst = false;
    bool foundEnd = false;
    const auto [first, end] = binRange(from, to, &foundFirst, &foundEnd);
    // The spectrum may still stem from an earlier, shorter configuration than the frequencies.
    const int last = std::min(end, int(lastSpectrum.size()));
    float sum = 0.0f;
    for (int i = first; i < last; ++i)
        sum += lastSpectrum.at(i);
    return sum / lastTotal;
}

float SpectrumAnalyzer::calcMaximumDominantFrequency(double from, double to, double width) const
{
    Q_UNUSED(width);
    const float step = getFrequencyStep();
    if (!(step > 0.0f))
        return 0.0f;
    // Limits are truncated to bins, unlike in binRange(), which rounds up: with a step of 0.5 Hz,
    // 8.3 becomes bin 16, which is 8.0 Hz. Staying in double lets the check below reject NaN and
    // huge values before the conversion to int.
    const double i = std::trunc(from / step);
    const double e = std::trunc(to / step);
    if (!(i >= 0.0) || !(e >= 0.0) || i >= e || double(lastSpectrum.size()) < e)
        return 0.0f;
    const int first = int(i);
    const int end = int(e);
    int best = first;
    for (int k = first + 1; k < end; ++k) {
        if (lastSpectrum.at(k) > lastSpectrum.at(best))
            best = k;
    }
    return float(best * step);
}

int SpectrumAnalyzer::bandIndex(const QString& band) const
{
    for (qsizetype r = 0; r < rhythms.size(); ++r) {
        if (rhythms.at(r).name == band)
            return int(r);
    }
    return -1;
}

float SpectrumAnalyzer::calcMaximumDominantFrequency(QString band, double width) const
{
    Q_UNUSED(width);
    const int r = bandIndex(band);
    const auto values = lastRhythmValues.constFind(band);
    if (r < 0 || values == lastRhythmValues.cend() || values->isEmpty())
        return 0.0f;
    const int first = rhythmBins.at(r).first;
    int best = 0;
    for (int j = 1; j < values->size(); ++j) {
        if (values->at(j) > values->at(best))
            best = j;
    }
    // The kept values start at the band's first bin: a peak at offset 4 of a band starting at bin
    // 16 is bin 20.
    const int bin = first + best;
    return bin < frequencies.size() ? frequencies.at(bin) : 0.0f;
}

// Mean of the band's frequencies weighted by amplitude: values 1 and 3 at 10 and 11 Hz give 43 / 4
// = 10.75 Hz. A band whose values sum to 0 gives 0.
float SpectrumAnalyzer::calcWeightedAverageFrequency(QString band) const
{
    const int r = bandIndex(band);
    const auto values = lastRhythmValues.constFind(band);
    if (r < 0 || values == lastRhythmValues.cend())
        return 0.0f;
    const int first = rhythmBins.at(r).first;
    float weighted = 0.0f;
    float sum = 0.0f;
    for (int j = 0; j < values->size() && first + j < frequencies.size(); ++j) {
        weighted += values->at(j) * frequencies.at(first + j);
        sum += values->at(j);
    }
    return sum != 0.0f ? weighted / sum : 0.0f;
}

int SpectrumAnalyzer::CalcSpectrumNFFT(float rate, int n)
{
    Q_UNUSED(rate);
    // The upper limit is itself a power of two, so the doubling below ends there at the latest and
    // cannot overflow. 500 becomes 512, and 512 stays.
    if (n < 1 || n > MaximumWindowSamples)
        return 0;
    int nfft = 1;
    while (nfft < n)
        nfft *= 2;
    return nfft;
}

QList<float> SpectrumAnalyzer::CalcSpectrumFrequencies(float rate, int n)
{
    const int nfft = CalcSpectrumNFFT(rate, n);
    if (nfft < 1)
        return {};
    const float step = rate / float(nfft);
    // Runs from 0 up to and including half the rate; a real signal's remaining bins only mirror
    // these.
    QList<float> result(nfft / 2 + 1);
    for (int i = 0; i < result.size(); ++i)
        result[i] = step * float(i);
    return result;
}

float SpectrumAnalyzer::CalcSpectrumFrequenciesStep(float rate, int n)
{
    return CalcSpectrumFrequenciesStepFromNFFT(rate, CalcSpectrumNFFT(rate, n));
}

float SpectrumAnalyzer::CalcSpectrumFrequenciesStepFromNFFT(float rate, int nfft)
{
    return nfft > 0 ? rate / float(nfft) : 0.0f;
}

void SpectrumAnalyzer::ConvertDataForFFt(int n, QList<float>& data,
                                         QList<std::complex<float>>& out)
{
    const qsizetype size = std::max<qsizetype>(n, data.size());
    if (out.size() < size)
        out.resize(size);
    // A reused list is never shrunk, so old entries beyond the new data have to be cleared too.
    std::fill(out.begin(), out.end(), std::complex<float>());
    for (qsizetype j = 0; j < data.size(); ++j)
        out[j] = {data.at(j), 0.0f};
}

void SpectrumAnalyzer::make_w(int k, int n, std::complex<float>& w)
{
    w = Radix2Fft::twiddle(k, n);
}

void SpectrumAnalyzer::fft(int n, std::complex<float>* in, std::complex<float>* out)
{
    // The result is dropped: for a size that is no power of two, or a null array, out simply stays
    // as it was.
    Radix2Fft::transform(n, in, out);
}
