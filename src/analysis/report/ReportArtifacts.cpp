/*
 * Finds stretches of a channel whose spectral total is unusually high or low and returns them as
 * periods in seconds. ArtefactScan::feed cuts the incoming samples into overlapping windows, and
 * measure appends one total and one flag for each. periods passes both lists to
 * artifactIntervalsFromWindows, which marks windows and joins them into runs. The lists grow
 * together, so an index means the same window in both. Parts must be fed in order, as feed counts
 * positions from the samples received.
 */
#include "analysis/report/ReportArtifacts.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int TypicalFrom = 51;
constexpr int TypicalTo = 299;
constexpr int LowerLimit = 50;
constexpr double ThresholdFactor = 1.618;
constexpr int ThresholdCap = 300;
constexpr int ShortestRun = 3;
constexpr double MoveToStartWithin = 1.0;

}

double medianOfTens(const QList<int>& values)
{
    if (values.isEmpty())
        return 0;
    QList<int> tens;
    tens.reserve(values.size());
    for (int v : values)
        tens.append(v / 10 * 10);
    std::sort(tens.begin(), tens.end());
    const qsizetype n = tens.size();
    if (n % 2 == 1)
        return tens[n / 2];
    // An even count takes the mean of the middle two: 120 and 130 give 125.
    return (double(tens[n / 2 - 1]) + double(tens[n / 2])) / 2.0;
}

QList<ReportPeriod> artifactIntervalsFromWindows(const QList<int>& values, double windowSeconds,
                                                 double stepSeconds, const QList<bool>& flags)
{
    // medianOfTens of the typical values, counted by their tens: a channel's values are
    // not copied.
    int counts[TypicalTo / 10 + 1] = {};
    int typical = 0;
    for (int v : values) {
        if (v >= TypicalFrom && v <= TypicalTo) {
            // Integer division picks the group: 51 goes to 5 and 299 to 29, the last slot of the
            // array.
            ++counts[v / 10];
            ++typical;
        }
    }
    // The k-th smallest rounded value, counted from 0. With two values in group 12 and one in
    // group 13, kth(1) is 120 and kth(2) is 130.
    const auto kth = [&counts](int k) {
        int seen = 0;
        for (int c = 0; c <= TypicalTo / 10; ++c) {
            seen += counts[c];
            if (seen > k)
                return c * 10;
        }
        return 0;
    };
    const double median = typical == 0 ? 0.0
                          : typical % 2 == 1
                              ? double(kth(typical / 2))
                              : (double(kth(typical / 2 - 1)) + double(kth(typical / 2))) / 2.0;
    const double scaled = ThresholdFactor * median;
    // A median of 120 gives 194.16, cut to 194; 190 gives 307.42 and so the cap of 300. Without
    // typical values the median is 0 and the cap applies as well.
    const int threshold = (scaled > 0 && scaled < ThresholdCap) ? int(scaled) : ThresholdCap;

    const int count = int(values.size());
    QList<bool> marked(count, false);
    for (int j = 0; j < count; ++j) {
        const int v = values[j];
        bool mark = v > threshold || v < LowerLimit;
        // With a threshold of 194 a flagged window needs 388. This also clears flagged windows
        // below the lower limit. Windows beyond the end of flags count as unflagged.
        if (mark && j < flags.size() && flags[j])
            mark = v >= 2 * threshold;
        marked[j] = mark;
    }
    // Closes gaps of a single window, so marked, unmarked, marked becomes a run of three, long
    // enough for a period. A gap of two stays open.
    for (int j = 0; j + 2 < count; ++j) {
        if (marked[j] && marked[j + 2] && !marked[j + 1])
            marked[j + 1] = true;
    }

    QList<ReportPeriod> periods;
    const double half = windowSeconds / 2;
    int j = 0;
    while (j < count) {
        if (!marked[j]) {
            ++j;
            continue;
        }
        const int first = j;
        while (j + 1 < count && marked[j + 1])
            ++j;
        const int last = j;
        if (last - first + 1 >= ShortestRun) {
            ReportPeriod period;
            // Times are window centres, and the end is the centre of the window after the run.
            // Windows 10 to 14 of 1 s at a 0.2 s step give 2.5 to 3.5 s; a run reaching the last
            // window ends at that window's own centre.
            period.start = first * stepSeconds + half;
            period.end = (last + 1 < count ? (last + 1) : last) * stepSeconds + half;
            periods.append(period);
        }
        ++j;
    }
    // Even the first window of 1 s has its centre at 0.5 s, so an early period is stretched to the
    // record's start. At a 0.2 s step a run from window 2 (0.9 s) moves, one from window 3 (1.1 s)
    // does not.
    if (!periods.isEmpty() && periods.first().start <= MoveToStartWithin)
        periods.first().start = 0;
    return periods;
}

namespace {

constexpr double ScanStepSeconds = 0.2;
constexpr double ScanTaperPercent = 20;
constexpr double ScanBandFrom = 6;
constexpr double ScanBandTo = 14;
constexpr double ScanRangeFrom = 2;
constexpr double ScanRangeTo = 40;
constexpr double ScanBandShare = 40;

}

ArtefactScan::ArtefactScan(double rate, qint64 total)
    : rate(rate)
    , total(std::max<qint64>(0, total))
    , window(int(rate))
{
    // A rate below 1 leaves no whole sample per window. The member is tested through this because
    // the parameter of the same name hides the clamped value.
    if (window <= 0 || this->total == 0) {
        finished = true;
        return;
    }
    taper = hannTaper(window, ScanTaperPercent, true);
    size = nextPowerOfTwo(window);
    amplitudes.assign(std::size_t(size), 0.0);
    transform.setSize(size);
    const double h = size / rate;
    bandFrom = int(ScanBandFrom / h);
    bandTo = int(ScanBandTo / h);
    rangeFrom = int(ScanRangeFrom / h);
    rangeTo = int(ScanRangeTo / h);
    last.resize(window);
    const qint64 expected = qint64(double(this->total) / rate / ScanStepSeconds) + 2;
    values.reserve(expected);
    flags.reserve(expected);
}

qint64 ArtefactScan::nextFirst() const
{
    // Rounding down makes the spacing uneven at some rates: at 128 samples per second 0.2 s is
    // 25.6 samples, so starts lie 25 or 26 apart.
    return qint64(std::floor(t * rate));
}

void ArtefactScan::feed(const double* samples, qint64 count)
{
    // Position in the channel of samples[0]; measure needs it to tell new samples from pending
    // ones.
    const qint64 from = received;
    received += std::max<qint64>(0, count);
    while (!finished) {
        if (!(t < total / rate)) {
            finished = true;
            break;
        }
        const qint64 first = nextFirst();
        // A window that would run past the channel's end is not measured, which ends the scan.
        if (first + window > total) {
            finished = true;
            break;
        }
        // The window is not complete yet; t stays, so the next call resumes with it.
        if (first + window > received)
            break;
        measure(samples, from, first);
        t += ScanStepSeconds;
    }
    // What the next window needs of these samples waits for the next part.
    const qint64 keepFrom = finished ? received : std::max(nextFirst(), pendingStart);
    // Either the next window starts in older samples and just those before it go, or it starts in
    // this part and nothing older is needed.
    if (keepFrom < from) {
        pending.erase(pending.begin(), pending.begin() + (keepFrom - pendingStart));
    } else {
        pending.clear();
    }
    // At 250 samples per second a first part of 300 completes the windows at 0 and 50; the next
    // starts at 100, so samples 100 to 299 are kept.
    for (qint64 i = std::max(keepFrom, from); i < received; ++i)
        pending.push_back(samples[i - from]);
    pendingStart = keepFrom;
}

void ArtefactScan::measure(const double* samples, qint64 from, qint64 first)
{
    double* tapered = last.data();
    const double* edge = taper.edge.data();
    const double factor = taper.factor;
    // A window that began in an earlier part takes its head from pending.
    int i = 0;
    for (; first + i < from; ++i)
        tapered[i] = pending[std::size_t(first + i - pendingStart)] * edge[i] * factor;
    const double* x = samples + (first + i - from);
    for (; i < window; ++i, ++x)
        tapered[i] = *x * edge[i] * factor;
    double* a = amplitudes.data();
    int stored = size;
    if (transform.size() == size) {
        transform.compute(tapered, window, a);
        // The real transform fills bins 0 to size / 2; the branch below stores all of them, and
        // stored tells the later steps which case holds.
        stored = size / 2 + 1;
    } else {
        // Transforms too small to split (windows of a few samples) run whole.
        std::vector<ReportComplex> small(static_cast<std::size_t>(size));
        for (int j = 0; j < window; ++j)
            small[std::size_t(j)] = {tapered[j], 0.0};
        fftInPlace(small.data(), size);
        for (int k = 0; k < size; ++k)
            a[k] = std::abs(small[std::size_t(k)]);
    }
    // Divided by the window length, not the padded size, as the added zeros contribute nothing to
    // the sum.
    for (int k = 0; k < stored; ++k)
        a[k] = 2.0 * a[k] / window;
    // Bins above the middle mirror those below it.
    const auto at = [&](int i) { return a[i < stored ? i : size - i]; };
    double total = 0;
    if (stored == size) {
        for (int i = 0; i < size; ++i)
            total += a[i];
    } else {
        const int middle = size / 2;
        double sums[4] = {0, 0, 0, 0};
        int k = 1;
        for (; k + 4 <= middle; k += 4) {
            for (int j = 0; j < 4; ++j)
                sums[j] += a[k + j];
        }
        for (; k < middle; ++k)
            sums[0] += a[k];
        // Bins 0 and middle occur once, the others twice: for size 8 this is a[0] + a[4] + 2 *
        // (a[1] + a[2] + a[3]).
        total = a[0] + a[middle] + 2.0 * ((sums[0] + sums[1]) + (sums[2] + sums[3]));
    }
    double inBand = 0;
    for (int i = std::max(bandFrom, 0); i <= std::min(bandTo, size - 1); ++i)
        inBand += at(i);
    double inRange = 0;
    for (int i = std::max(rangeFrom + 1, 0); i <= std::min(rangeTo, size - 1); ++i)
        inRange += at(i);
    // 30 of 60 gives 50, above the limit of 40, so the flag is set. An empty range gives 0 and no
    // flag.
    const double ratio = inRange != 0 ? inBand * 100.0 / inRange : 0;
    flags.append(ratio > ScanBandShare);
    // Decimals are cut off, so 49.9 becomes 49 and falls below the lower limit, while 50.9 becomes
    // 50 and does not.
    values.append(int(total));
}

QList<ReportPeriod> ArtefactScan::periods() const
{
    // Called before the last part, this covers just the windows measured so far.
    return artifactIntervalsFromWindows(values, 1.0, ScanStepSeconds, flags);
}
