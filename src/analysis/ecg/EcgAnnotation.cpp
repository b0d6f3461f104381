#include "analysis/ecg/EcgAnnotation.h"

#include "analysis/ecg/AnnotationCodes.h"
#include "analysis/ecg/CWT.h"
#include "analysis/ecg/EcgDenoise.h"
#include "analysis/ecg/RPeakRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace AnnotationCodes;

namespace {

// Sample counts from durations are floored in double precision and kept inside int range.
int samplesOf(double value)
{
    const double v = std::floor(value);
    if (!(v > -1e9))
        return -1000000000;
    return v < 1e9 ? int(v) : 1000000000;
}

bool isRateInside(double bpm, double low, double high)
{
    return bpm >= low && bpm <= high;
}

// Positions of the last minimum and the last maximum of a transform. The extremes so far
// stay at hand: reading them back through their positions made every step wait on the last.
void lastExtremes(const double* t, int n, int& minAt, int& maxAt)
{
    minAt = maxAt = 0;
    double low = t[0];
    double high = t[0];
    for (int j = 1; j < n; ++j) {
        if (t[j] <= low) {
            low = t[j];
            minAt = j;
        }
        if (t[j] >= high) {
            high = t[j];
            maxAt = j;
        }
    }
}

bool oppositeSigns(double a, double b)
{
    return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0);
}

// First position from lo on, before hi, where t is 0 or has the sign opposite to t[lo];
// -1 when there is none.
int zeroCrossing(const double* t, int lo, int hi)
{
    for (int j = lo; j < hi; ++j) {
        if (t[j] == 0.0 || oppositeSigns(t[j], t[lo]))
            return j;
    }
    return -1;
}

// A threshold of the levels, kept while the samples asked about stay in one window of
// them: finding a sample's window costs a division, and the search asks at every sample.
class WindowThreshold
{
public:
    WindowThreshold(const QrsLevels& levels, int window, double share, double floorShare)
        : levels(levels)
        , window(window)
        , share(share)
        , floorShare(floorShare)
    {
    }
    double operator()(int i)
    {
        if (i < start || i >= end) {
            value = levels.threshold(i, share, floorShare);
            start = i / window * window;
            end = start < std::numeric_limits<int>::max() - window
                      ? start + window
                      : std::numeric_limits<int>::max();
        }
        return value;
    }

private:
    const QrsLevels& levels;
    int window;
    double share;
    double floorShare;
    int start = 0;
    int end = 0;
    double value = 0.0;
};

} // namespace

EcgAnnotation::EcgAnnotation(const AnnotationParameters* parameters)
{
    if (parameters)
        params = *parameters;
}

void EcgAnnotation::restart(const AnnotationParameters* parameters)
{
    params = parameters ? *parameters : AnnotationParameters();
}

std::size_t EcgAnnotation::heldBytes() const
{
    return sizeof(AnnotationEntry) * (waves.capacity() + qrs.capacity())
           + sizeof(double)
                 * (band.capacity() + filtered.capacity() + qrsEnvelope.capacity()
                    + polarityBand.capacity())
           + sizeof(int) * (settledPeaks.capacity() + std::size_t(noisePositions.capacity()))
           + qrsTransform.heldBytes() + denoise.heldBytes() + measuredShapes.heldBytes();
}

bool EcgAnnotation::filterForQrs(double* samples, int n, double rate, const QString&)
{
    if (!samples || n < 1 || !(rate > MinimumRate))
        return false;

    // The transform crosses zero at the top of R; with its derivative it gives an envelope
    // with one hump per complex (the derivative of the first derivative of the Gaussian is
    // its second, the transform's partner in quadrature).
    BlockArray<double>& envelope = qrsEnvelope;
    envelope.resize(n);
    {
        CWT& cwt = qrsTransform;
        cwt.initialize(n, 6, 0.0, rate);
        const double* t = cwt.transform(samples, params.qrsFrequency, true, 0.0, 0.0);
        const double scale = rate * CWT::scaleFactor(6, 0.0) / params.qrsFrequency;
        for (int i = 0; i < n; ++i) {
            const double slope = 0.5 * scale * (t[std::min(i + 1, n - 1)] - t[std::max(i - 1, 0)]);
            envelope[i] = std::sqrt(t[i] * t[i] + slope * slope);
        }
    }
    if (params.qrsSquared == 1) {
        for (double& v : envelope)
            v = v * v * 0.5;
    }

    // A complex is a stretch above a small share of the level the complexes around it reach
    // that somewhere rises above a larger share. A fixed multiple of the local spread let
    // muscle noise through and dropped complexes that breathing had made small; the lower
    // share measures every complex in full, however small it is. A stretch too long for
    // one complex (a wide ventricular beat with its T wave, a spike of noise beside a
    // beat) keeps only what rises above the larger share.
    const int window = std::max(1, samplesOf(2.0 * rate));
    const QrsLevels levels(envelope, window, QrsNoiseFloor);
    const int widest = samplesOf(params.qrsMaxWidth * rate);
    WindowThreshold low(levels, window, QrsExtentShare, QrsExtentFloor);
    WindowThreshold high(levels, window, QrsShare, 1.0);
    for (int from = 0; from < n;) {
        if (envelope[from] <= low(from)) {
            samples[from++] = 0.0;
            continue;
        }
        int to = from;
        bool rises = false;
        for (; to < n && envelope[to] > low(to); ++to)
            rises = rises || envelope[to] > high(to);
        const bool wide = to - from > widest;
        for (int i = from; i < to; ++i)
            samples[i] = rises && (!wide || envelope[i] > high(i)) ? envelope[i] : 0.0;
        from = to;
    }
    return true;
}

AnnotationEntry* EcgAnnotation::detectQrs(const double* samples, int n, double rate,
                                          const QString& folder)
{
    qrs.clear();
    noisePositions.clear();
    // The vote's band becomes band when the search keeps it; the vote gets the larger of
    // the two arrays, so only one is ever made.
    if (polarityBand.capacity() < band.capacity())
        band.swap(polarityBand);
    band.clear();
    settledPeaks.clear();
    measuredShapes.clear();
    this->rate = rate;
    count = n;
    rSign = 1.0;
    if (!samples || n < 1 || !(rate > 0.0))
        return nullptr;

    // The complexes are found either way up, but Q, R and S are named on the samples turned
    // R up, as with swapped electrodes R is the largest wave below the line.
    const RPeakRules rules(rate, 1.0);
    // The envelope's array is the band's working array until the filter makes the envelope.
    rules.qrsBand(samples, n, polarityBand, qrsEnvelope);
    rSign = RPeakRules::polarity(polarityBand, rules.samplesOf(RPeakRules::LevelWindowSeconds),
                                 1.0);

    BlockArray<double>& y = filtered;
    y.assign(samples, samples + n);
    if (!folder.isEmpty() && !filterForQrs(y.data(), n, rate, folder))
        return nullptr;

    double gap = 60.0 / params.maxRate - params.qrsMaxWidth;
    if (!(std::floor(gap * rate) >= 1.0)) {
        gap = 0.1;
        params.maxRate = int(std::floor(60.0 / (params.qrsMaxWidth + 0.1)));
    }
    const int G = samplesOf(gap * rate);
    const int W = samplesOf(params.qrsMaxWidth * rate);
    const int step = samplesOf(0.1 * rate);
    const int pause = std::max(3, samplesOf(PauseSeconds * rate));
    const double minWidth = params.qrsMinWidth * rate;
    if (G < 1 || W < 0 || step < 1 || G >= n)
        return nullptr;

    auto allZero = [&](int from) {
        for (int j = from; j < from + G; ++j) {
            if (j >= n || y[j] != 0.0)
                return false;
        }
        return true;
    };

    BlockArray<int> marks;
    int i = 0;
    if (y[0] != 0.0) {
        while (i < n && y[i] != 0.0)
            i += step;
    }
    while (i < n && y[i] == 0.0)
        ++i;
    if (i < n)
        marks.push_back(i - 1);

    // The start of the search counts as a rejection, so a run of wide candidates at the
    // very start contributes no noise position.
    bool acceptedSinceRejection = false;
    while (i < n && !marks.empty()) {
        const int onset = marks.back();
        // A complex lasts until G samples in a row are zero, and it must have ended within W
        // of its onset; the next one may then follow at once, however fast the rhythm.
        int e = i;
        int last = onset;
        int zeros = 0;
        bool wide = false;
        int pauseLast = -1;
        int resumeAt = -1;
        // Without a pause, the longest break that could end a complex.
        int breakLast = -1;
        int breakResume = -1;
        int breakLength = 0;
        for (; e < n; ++e) {
            if (y[e] != 0.0) {
                if (pauseLast < 0 && zeros >= pause && last - onset + 1 > minWidth) {
                    pauseLast = last;
                    resumeAt = e;
                }
                if (zeros > breakLength && last - onset + 1 > minWidth) {
                    breakLength = zeros;
                    breakLast = last;
                    breakResume = e;
                }
                last = e;
                zeros = 0;
                if (e - onset > W) {
                    wide = true;
                    break;
                }
            } else if (++zeros == G) {
                break;
            }
        }
        if (e >= n) {
            marks.pop_back();
            break;
        }
        if (wide && pauseLast < 0 && breakLast >= 0) {
            // A wave of motion or noise touching a complex: the break between them, however
            // short, ends the first.
            pauseLast = breakLast;
            resumeAt = breakResume;
        }
        if (wide && pauseLast >= 0) {
            // A complex, a short pause, then more activity that made the whole too wide (a
            // spike of noise soon after the beat): the complex ended at the pause, and what
            // followed is a candidate of its own.
            marks.push_back(pauseLast + 2);
            acceptedSinceRejection = true;
            marks.push_back(resumeAt - 1);
            i = resumeAt + 1;
            continue;
        }
        if (!wide) {
            if (last - onset + 1 > minWidth) {
                marks.push_back(last + 2);
                acceptedSinceRejection = true;
            } else {
                marks.pop_back();
            }
            // A complex that has ended counts however close to the end of the block it lies:
            // in a live block it is the newest beat.
            ++e;
            while (e < n && y[e] == 0.0)
                ++e;
            if (e >= n)
                break;
        } else {
            if (acceptedSinceRejection)
                noisePositions.append(onset);
            acceptedSinceRejection = false;
            marks.pop_back();
            bool ended = false;
            while (true) {
                if (e >= n - G) {
                    ended = true;
                    break;
                }
                if (allZero(e))
                    break;
                e += G;
            }
            if (ended)
                break;
            while (e < n && y[e] == 0.0)
                ++e;
            if (e >= n)
                break;
        }
        marks.push_back(e - 1);
        i = e + 1;
    }

    if (!folder.isEmpty())
        keepQrsLike(samples, y.data(), n, rate, marks);
    const int pairs = int(marks.size() / 2);
    qrs.reserve(2 * pairs);
    for (int j = 0; j < 2 * pairs; ++j)
        qrs.push_back({marks[j], j % 2 == 0 ? Normal : QrsOffset, -1});
    return qrs.empty() ? nullptr : qrs.data();
}

void EcgAnnotation::keepQrsLike(const double* samples, const double* envelope, int n,
                                double rate, BlockArray<int>& marks)
{
    // How many times its usual reach around the peak a narrow complex may be marked.
    constexpr double SwollenFactor = 1.25;
    // Motion bumps are as wide as complexes and pass the filter as well; their shape gives
    // them away.
    const RPeakRules rules(rate, 1.0);
    QrsShapes shapes(rules, samples, n, rSign);
    shapes.useMemo(measuredShapes);
    const int pairs = int(marks.size() / 2);
    auto peakOf = [&](int from, int to) {
        from = std::clamp(from, 0, n - 1);
        to = std::clamp(to, from, n - 1);
        int peak = from;
        for (int i = from; i <= to; ++i) {
            if (rSign * samples[i] > rSign * samples[peak])
                peak = i;
        }
        return peak;
    };
    BlockArray<int> peaks(pairs);
    for (int k = 0; k < pairs; ++k)
        peaks[k] = peakOf(marks[2 * k], marks[2 * k + 1]);
    shapes.learn(peaks);

    // A bump touching a complex makes one stretch with it and may outgrow it: the complex
    // ends where the envelope is lowest between its own peak and the bump's.
    for (int k = 0; k < pairs; ++k) {
        const int narrower = shapes.narrowerPeak(peaks[k], marks[2 * k], marks[2 * k + 1]);
        if (narrower < 0)
            continue;
        const int from = std::min(narrower, peaks[k]);
        const int to = std::max(narrower, peaks[k]);
        const int valley = int(std::min_element(envelope + from, envelope + to + 1) - envelope);
        marks[narrower < peaks[k] ? 2 * k + 1 : 2 * k] = valley;
        peaks[k] = narrower;
    }

    if (pairs < 3)
        return;
    // A complex placed anew gets marks as far around its peak as is usual.
    BlockArray<double> before(pairs);
    BlockArray<double> after(pairs);
    for (int k = 0; k < pairs; ++k) {
        before[k] = peaks[k] - marks[2 * k];
        after[k] = marks[2 * k + 1] - peaks[k];
    }
    auto middle = [](BlockArray<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return int(v[v.size() / 2]);
    };
    const int lead = middle(before);
    const int tail = middle(after);

    // Moves the complexes whose peak moved, short of their neighbours' marks.
    auto moveMarks = [&](const BlockArray<int>& moved, BlockArray<int>& peaks) {
        const int count = int(peaks.size());
        for (int k = 0; k < count; ++k) {
            if (moved[k] == peaks[k])
                continue;
            const int low = k > 0 ? marks[2 * k - 1] + 1 : 0;
            const int high = k + 1 < count ? marks[2 * k + 2] - 1 : n - 1;
            marks[2 * k] = std::clamp(moved[k] - lead, low, moved[k]);
            marks[2 * k + 1] = std::clamp(moved[k] + tail, moved[k], high);
            peaks[k] = moved[k];
        }
    };

    // A bump beside a complex may have taken its place whole: the complex moves onto the
    // sharper peak.
    BlockArray<int> moved = peaks;
    shapes.moveToNarrowerPeaks(moved);
    for (int k = 0; k < pairs; ++k) {
        if (moved[k] == peaks[k] && !shapes.wide(peaks[k])) {
            // A narrow complex whose marks reach far past the usual holds a bump beside
            // it, which could pass for its R wave.
            marks[2 * k] = std::max(marks[2 * k], peaks[k] - int(SwollenFactor * lead));
            marks[2 * k + 1] = std::min(marks[2 * k + 1], peaks[k] + int(SwollenFactor * tail));
        }
    }
    moveMarks(moved, peaks);

    // The complexes' numbers ride along as the strengths of a step that drops some; their
    // marks follow.
    BlockArray<double> numbers;
    auto numberPeaks = [&] {
        numbers.resize(peaks.size());
        for (size_t k = 0; k < peaks.size(); ++k)
            numbers[k] = double(k);
    };
    auto keepMarks = [&] {
        int kept = 0;
        for (double k : numbers) {
            marks[2 * kept] = marks[2 * int(k)];
            marks[2 * kept + 1] = marks[2 * int(k) + 1];
            ++kept;
        }
        marks.resize(2 * kept);
    };
    numberPeaks();
    shapes.keepQrsLike(peaks, numbers);
    keepMarks();

    // Among the complexes left, one off the rhythm may be a bump that took the place of a
    // complex buried beside it, or noise between two complexes.
    // The band of the samples turned R up is the polarity vote's band turned alike (every
    // step of the band keeps a sign change exact).
    band.swap(polarityBand);
    if (rSign < 0.0) {
        for (double& v : band)
            v = -v;
    }
    moved = peaks;
    shapes.matchTemplate(moved, band);
    moveMarks(moved, peaks);
    numberPeaks();
    shapes.keepMatched(peaks, numbers, band);
    keepMarks();
    numberPeaks();
    shapes.keepOneOfClose(peaks, numbers, band);
    keepMarks();
    const int count = int(peaks.size());

    // A complex lost in noise where the rhythm leaves a gap.
    const BlockArray<int> found = shapes.fillGaps(peaks, band);
    if (found.empty()) {
        settledPeaks = std::move(peaks);
        return;
    }
    BlockArray<int> merged;
    merged.reserve(marks.size() + 2 * found.size());
    settledPeaks.clear();
    settledPeaks.reserve(peaks.size() + found.size());
    size_t next = 0;
    for (int k = 0; k <= count; ++k) {
        const int end = k < count ? marks[2 * k] : n;
        for (; next < found.size() && found[next] < end; ++next) {
            const int low = merged.empty() ? 0 : merged.back() + 1;
            const int high = k < count ? marks[2 * k] - 1 : n - 1;
            merged.push_back(std::clamp(found[next] - lead, low, found[next]));
            merged.push_back(std::clamp(found[next] + tail, found[next], high));
            settledPeaks.push_back(found[next]);
        }
        if (k < count) {
            merged.push_back(marks[2 * k]);
            merged.push_back(marks[2 * k + 1]);
            settledPeaks.push_back(peaks[k]);
        }
    }
    marks = std::move(merged);
}

void EcgAnnotation::markEctopicBeats(AnnotationEntry* qrs, int qrsCount, double rate)
{
    if (!qrs || qrsCount < 3 || !(rate > 0.0))
        return;
    BlockArray<double> r;
    r.reserve(qrsCount);
    for (int k = 0; k + 1 < qrsCount; ++k)
        r.push_back((qrs[2 * (k + 1)].position - qrs[2 * k].position) / rate);
    r.push_back(r.back());

    for (int m = 0; m < qrsCount; ++m) {
        double a, b, c;
        if (m >= 2) {
            a = r[m - 2];
            b = r[m - 1];
            c = r[m];
        } else if (m == 0) {
            a = r[1];
            b = r[0];
            c = r[0];
        } else {
            a = r[1];
            b = r[0];
            c = r[1];
        }
        if (!isRateInside(60.0 / a, params.minRate, params.maxRate)
            || !isRateInside(60.0 / b, params.minRate, params.maxRate)
            || !isRateInside(60.0 / c, params.minRate, params.maxRate))
            continue;
        const bool premature = a > 1.15 * b && c > 1.15 * b;
        const bool pairedShort = std::fabs(a - b) < 0.3 && a < 0.8 && b < 0.8
                                 && c > 2.4 * (a + b);
        if (premature || pairedShort)
            qrs[2 * m].code = Ectopic;
    }
}

bool EcgAnnotation::noiseBetween(int from, int to, int* position) const
{
    // The search appends noise positions in increasing order.
    const auto it = std::upper_bound(noisePositions.begin(), noisePositions.end(), from);
    if (it == noisePositions.end() || *it >= to)
        return false;
    if (position)
        *position = *it;
    return true;
}

EcgAnnotation::WaveShape EcgAnnotation::waveShape(CWT& cwt, const double* x, int start,
                                                  int length, int kind, double frequency,
                                                  double rate)
{
    WaveShape shape;
    cwt.initialize(length, kind, 0.0, rate);
    const double* t = cwt.transform(x + start, frequency, true, 0.0, 0.0);
    int minAt, maxAt;
    lastExtremes(t, length, minAt, maxAt);
    shape.lo = std::min(minAt, maxAt);
    shape.hi = std::max(minAt, maxAt);
    // A wave turns the transform from one sign to the other between its two extremes.
    if (!oppositeSigns(t[shape.lo], t[shape.hi]))
        return shape;
    shape.crossing = zeroCrossing(t, shape.lo, shape.hi);
    if (shape.crossing < 0)
        return shape;
    const double left = shape.crossing - shape.lo;
    const double right = shape.hi - shape.crossing;
    shape.balance = std::min(left, right) / std::max(left, right);
    shape.lo += start;
    shape.hi += start;
    shape.crossing += start;
    shape.valid = true;
    return shape;
}

EcgAnnotation::Triplet EcgAnnotation::findT(CWT& cwt, const double* x, int onset, int offset,
                                            int nextOnset, double rate) const
{
    const int L = std::min(nextOnset - offset,
                           samplesOf(params.qtMax * rate - (offset - onset)));
    if (L < 2)
        return {};
    const WaveShape w = waveShape(cwt, x, offset, L, params.biphasicT == 1 ? 5 : 6,
                                  params.tFrequency, rate);
    const int sinceOnset = w.hi - onset;
    if (!w.valid || w.hi - w.lo < 0.09 * rate || sinceOnset < params.qtMin * rate
        || sinceOnset > params.qtMax * rate || w.balance < 0.4)
        return {};

    // The sample extreme nearest the middle of the wave is its peak when it is nearer than
    // the zero crossing of the transform.
    int maxAt = w.lo;
    int minAt = w.lo;
    for (int j = w.lo; j < w.hi; ++j) {
        if (x[j] > x[maxAt])
            maxAt = j;
        if (x[j] < x[minAt])
            minAt = j;
    }
    const int middle = w.lo + (w.hi - w.lo) / 2;
    const int candidate = std::abs(maxAt - middle) < std::abs(minAt - middle) ? maxAt : minAt;
    const int peak = std::abs(candidate - middle) < std::abs(w.crossing - middle) ? candidate
                                                                                  : w.crossing;
    return {w.lo, peak, w.hi};
}

EcgAnnotation::Triplet EcgAnnotation::findP(CWT& cwt, const double* x, int offset,
                                            int nextOnset, int tEnd, double rate) const
{
    int L = std::min(nextOnset - offset, samplesOf(params.pqMax * rate));
    const int pause = samplesOf(0.04 * rate);
    if (tEnd > 0 && nextOnset - L < tEnd + pause)
        L = nextOnset - pause - tEnd;
    if (L <= 0.03 * rate || L < 2)
        return {};
    const WaveShape w = waveShape(cwt, x, nextOnset - L, L, 6, params.pFrequency, rate);
    const int beforeOnset = nextOnset - w.lo;
    // The P wave's balance limit is 0.4 in single precision.
    if (!w.valid || w.hi - w.lo < 0.03 * rate || w.hi - w.lo > 0.15 * rate
        || beforeOnset < params.pqMin * rate || beforeOnset > params.pqMax * rate
        || w.balance < double(0.4f))
        return {};
    return {w.lo, w.crossing, w.hi};
}

namespace {

// Position of the extreme of d[from .. to] when it has the asked sign, differs from both
// ends and differs from d[reference] by at least minDifference; the first position after
// from that holds it, 0 when there is none.
int searchExtreme(const double* d, int from, int to, bool maximum, int reference,
                  double minDifference)
{
    if (to <= from)
        return 0;
    double extreme = d[from];
    for (int j = from + 1; j <= to; ++j)
        extreme = maximum ? std::max(extreme, d[j]) : std::min(extreme, d[j]);
    if (maximum ? extreme < 0.0 : extreme > 0.0)
        return 0;
    if (extreme == d[from] || extreme == d[to]
        || std::fabs(extreme - d[reference]) < minDifference)
        return 0;
    for (int j = from + 1; j <= to; ++j) {
        if (d[j] == extreme)
            return j;
    }
    return 0;
}

int peakCode(double value, int small, int large)
{
    return std::fabs(value) > 0.5 ? large : small;
}

} // namespace

bool EcgAnnotation::findPeaks(const double* d, int onset, int offset, Peaks& peaks) const
{
    peaks = {};
    if (offset <= onset)
        return false;
    // The major peaks: any difference from the edge, at least the minimum amplitude.
    int r = searchExtreme(d, onset, offset, true, onset, 0.0);
    if (r && d[r] < params.waveMinAmplitude)
        r = 0;
    int negative = searchExtreme(d, onset, offset, false, onset, 0.0);
    if (negative && -d[negative] < params.waveMinAmplitude)
        negative = 0;
    if (!r && !negative)
        return false;

    constexpr double Step = 0.05;
    if (!r) {
        peaks.r = searchExtreme(d, onset, negative, true, onset, Step);
        peaks.s = negative;
    } else if (!negative) {
        peaks.r = r;
        peaks.q = searchExtreme(d, onset, r, false, onset, Step);
        peaks.s = searchExtreme(d, r, offset, false, offset, Step);
    } else if (negative < r) {
        peaks.r = r;
        if (d[r] > -d[negative]) {
            peaks.q = negative;
            peaks.s = searchExtreme(d, r, offset, false, offset, Step);
        } else {
            peaks.s = negative;
        }
    } else {
        peaks.r = r;
        peaks.q = searchExtreme(d, onset, r, false, onset, Step);
        peaks.s = negative;
    }
    if (peaks.q)
        peaks.qCode = peakCode(d[peaks.q], QSmall, QLarge);
    if (peaks.r)
        peaks.rCode = peakCode(d[peaks.r], RSmall, RLarge);
    if (peaks.s)
        peaks.sCode = peakCode(d[peaks.s], SSmall, SLarge);
    return true;
}

void EcgAnnotation::settleR(const double* d, int onset, int offset, int settled,
                            Peaks& peaks) const
{
    if (settled <= onset || settled >= offset)
        return;
    int top = settled;
    while (true) {
        const int next = d[top - 1] > d[top] ? top - 1 : d[top + 1] > d[top] ? top + 1 : top;
        if (next == top || next <= onset || next >= offset)
            break;
        top = next;
    }
    if (top == peaks.r)
        return;
    // A bump under the complex can sink the whole of it below the line: the R wave counts
    // by how far it rises above its lower sides.
    const double left = *std::min_element(d + onset, d + top);
    const double right = *std::min_element(d + top + 1, d + offset + 1);
    const double rise = d[top] - std::max(left, right);
    if (rise < params.waveMinAmplitude)
        return;
    constexpr double Step = 0.05;
    peaks.r = top;
    peaks.rCode = peakCode(rise, RSmall, RLarge);
    peaks.q = searchExtreme(d, onset, top, false, onset, Step);
    peaks.qCode = peaks.q ? peakCode(d[peaks.q], QSmall, QLarge) : 0;
    peaks.s = searchExtreme(d, top, offset, false, offset, Step);
    peaks.sCode = peaks.s ? peakCode(d[peaks.s], SSmall, SLarge) : 0;
}

AnnotationEntry* EcgAnnotation::annotateWaves(const double* samples, int n, double rate,
                                              const QString& folder, AnnotationEntry* qrs,
                                              int qrsCount)
{
    waves.clear();
    if (!samples || n < 1 || !qrs || qrsCount < 1 || !(rate > 0.0))
        return nullptr;
    // The search's envelope and filtered samples are done with: they hold the samples
    // turned R up and free of baseline.
    BlockArray<double>& upright = qrsEnvelope;
    BlockArray<double>& baseFree = filtered;
    if (rSign < 0.0) {
        upright.assign(samples, samples + n);
        for (double& v : upright)
            v = -v;
        samples = upright.data();
    }

    auto onsetOf = [&](int k) { return qrs[2 * k].position; };
    auto offsetOf = [&](int k) { return qrs[2 * k + 1].position; };
    auto validComplex = [&](int k) {
        return onsetOf(k) >= 0 && offsetOf(k) >= onsetOf(k) && offsetOf(k) < n;
    };

    const int intervals = qrsCount - 1;
    BlockArray<Triplet> tWaves(std::max(intervals, 0));
    BlockArray<Triplet> pWaves(std::max(intervals, 0));
    CWT tTransform;
    CWT pTransform;
    for (int k = 0; k < intervals; ++k) {
        const int on = onsetOf(k);
        const int off = offsetOf(k);
        const int next = onsetOf(k + 1);
        if (!validComplex(k) || !validComplex(k + 1) || next < off || noiseBetween(off, next))
            continue;
        const double bpm = 60.0 / ((next - on) / rate);
        if (!isRateInside(bpm, params.minRate, params.maxRate - 20))
            continue;
        tWaves[k] = findT(tTransform, samples, on, off, next, rate);
        pWaves[k] = findP(pTransform, samples, off, next,
                          tWaves[k].present() ? tWaves[k].end : 0, rate);
    }

    BlockArray<Peaks> peaks(qrsCount);
    {
        baseFree.assign(samples, samples + n);
        denoise.initialize(folder, baseFree.data(), n, rate, true);
        if (denoise.removeBaseline()) {
            // The positive lobe of the QRS band (R up) around its top inside the complex;
            // false when the top lies at an end or no band was kept.
            const bool banded = int(band.size()) == n;
            auto rLobe = [&](int k, int& lo, int& hi) {
                const int on = onsetOf(k);
                const int off = offsetOf(k);
                const int top = int(std::max_element(band.begin() + on, band.begin() + off + 1)
                                    - band.begin());
                if (top == on || top == off || band[top] <= 0.0)
                    return false;
                for (lo = top; lo > on && band[lo - 1] > 0.0; --lo) {}
                for (hi = top; hi < off && band[hi + 1] > 0.0; ++hi) {}
                return true;
            };
            const bool settled = int(settledPeaks.size()) == qrsCount;
            for (int k = 0; k < qrsCount; ++k) {
                if (!validComplex(k))
                    continue;
                if (findPeaks(baseFree.data(), onsetOf(k), offsetOf(k), peaks[k])) {
                    if (settled)
                        settleR(baseFree.data(), onsetOf(k), offsetOf(k), settledPeaks[k],
                                peaks[k]);
                    continue;
                }
                // Muscle noise at the marks can hold the extremes of a real complex: its
                // peaks are sought again where the QRS band places its R wave.
                int lo = 0;
                int hi = 0;
                if (banded && rLobe(k, lo, hi) && findPeaks(baseFree.data(), lo, hi, peaks[k]))
                    continue;
                // No peak of either sign: an artefact, and the waves next to it go too.
                qrs[2 * k].code = Artefact;
                if (k > 0)
                    pWaves[k - 1] = {};
                if (k < intervals)
                    tWaves[k] = {};
            }
        }
    }

    auto writeComplex = [&](int k) {
        waves.push_back(qrs[2 * k]);
        const Peaks& p = peaks[k];
        if (p.q)
            waves.push_back({p.q, p.qCode, -1});
        if (p.r)
            waves.push_back({p.r, p.rCode, -1});
        if (p.s)
            waves.push_back({p.s, p.sCode, -1});
        waves.push_back(qrs[2 * k + 1]);
    };
    for (int k = 0; k < intervals; ++k) {
        writeComplex(k);
        const Triplet& t = tWaves[k];
        const Triplet& p = pWaves[k];
        if (t.present()) {
            waves.push_back({t.onset, TOnset, -1});
            waves.push_back({t.peak, TPeak, -1});
            waves.push_back({t.end, TEnd, -1});
        }
        if (p.present()) {
            waves.push_back({p.onset, POnset, -1});
            waves.push_back({p.peak, PPeak, -1});
            waves.push_back({p.end, PEnd, -1});
        }
        int position = 0;
        if (!t.present() && !p.present() && noiseBetween(offsetOf(k), onsetOf(k + 1), &position))
            waves.push_back({position, Noise, -1});
    }
    writeComplex(qrsCount - 1);
    for (int p : noisePositions) {
        if (p > offsetOf(qrsCount - 1)) {
            waves.push_back({p, Noise, -1});
            break;
        }
    }
    return waves.data();
}

bool EcgAnnotation::buildRRSequence(const AnnotationEntry* entries, int count, double rate,
                                    QList<double>& rates, QList<int>& positions) const
{
    rates.clear();
    positions.clear();
    if (!entries || count < 1 || !(rate > 0.0))
        return false;

    int rCount = 0;
    int sCount = 0;
    for (int k = 0; k < count; ++k) {
        if (isR(entries[k].code))
            ++rCount;
        else if (isS(entries[k].code))
            ++sCount;
    }
    const bool sMode = int(float(rCount) * 1.2f) < sCount;
    auto codeAt = [&](int k) { return k < count ? entries[k].code : -1; };

    // R mode takes the R mark of the beat; S mode its S mark (the beat itself when the
    // offset follows at once). Without either the beat's own onset stands in.
    auto beatPosition = [&](int k) {
        if (!sMode) {
            if (isR(codeAt(k + 1)))
                return entries[k + 1].position;
            if (isR(codeAt(k + 2)))
                return entries[k + 2].position;
            return entries[k].position;
        }
        if (codeAt(k + 1) == QrsOffset)
            return entries[k].position;
        if (isS(codeAt(k + 1)))
            return entries[k + 1].position;
        if (isS(codeAt(k + 2)))
            return entries[k + 2].position;
        if (isS(codeAt(k + 3)))
            return entries[k + 3].position;
        if (isR(codeAt(k + 1)))
            return entries[k + 1].position;
        if (isR(codeAt(k + 2)))
            return entries[k + 2].position;
        return entries[k].position;
    };

    int previous = -1;
    for (int k = 0; k < count; ++k) {
        const int code = entries[k].code;
        if (code == Noise || code == Artefact) {
            previous = -1;
            continue;
        }
        if (!isBeat(code))
            continue;
        if (previous >= 0) {
            const int from = beatPosition(previous);
            const int to = beatPosition(k);
            const double bpm = 60.0 / ((to - from) / rate);
            if (isRateInside(bpm, params.minRate, params.maxRate)) {
                rates.append(bpm);
                positions.append(from);
            }
        }
        previous = k;
    }
    return !rates.isEmpty();
}
