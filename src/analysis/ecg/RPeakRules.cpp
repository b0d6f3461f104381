#include "analysis/ecg/RPeakRules.h"

#include "analysis/ecg/EcgKernels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>


namespace {

// Centred mean of width samples around each sample in turn; near the ends the mean of
// what is there.
template <typename T>
class CentredMean
{
public:
    CentredMean(const T* x, int n, int width)
        : x(x)
        , n(n)
        , width(width)
        , before(width / 2)
    {
    }
    // Around sample i, for i = 0, 1, 2, ... in turn.
    double next(int i)
    {
        for (; to < std::min(n, i - before + width); ++to)
            sum += x[to];
        for (; from < i - before; ++from)
            sum -= x[from];
        return sum / (to - from);
    }
    // next(i) for the samples i whose step adds one sample and drops one: [first, last).
    int first() const { return before + 1; }
    int last() const { return n + before - width + 1; }
    double slide(int i)
    {
        to = i - before + width;
        from = i - before;
        sum += x[to - 1];
        sum -= x[from - 1];
        return sum / width;
    }

private:
    const T* x;
    int n;
    int width;
    int before;
    double sum = 0.0;
    int from = 0;
    int to = 0;
};

// A centred mean of x into middle, and means of middle into out, side by side: the first
// runs lead samples ahead, so that every sum it makes is there when the others read it and
// their running sums, each waiting on its last, overlap. The lead also covers what the
// first still reads behind it, so out may be x's own array.
template <typename T, typename Final>
void meansOfMeans(CentredMean<T>& mean, int n, int lead, double* middle,
                  std::initializer_list<int> firsts, std::initializer_list<int> lasts,
                  const Final& final)
{
    int ready = 0;
    auto ahead = [&](int i) {
        for (const int end = std::min(n, i + lead); ready < end; ++ready)
            middle[ready] = mean.next(ready);
    };
    const int from = std::max({std::max(firsts), mean.first() - lead + 1, 0});
    const int to = std::max(from, std::min({std::min(lasts), mean.last() - lead + 1, n}));
    int i = 0;
    for (; i < from; ++i) {
        ahead(i);
        final(i, false);
    }
    for (; i < to; ++i) {
        middle[i + lead - 1] = mean.slide(i + lead - 1);
        final(i, true);
    }
    ready = std::max(ready, std::min(n, to + lead - 1));
    for (; i < n; ++i) {
        ahead(i);
        final(i, false);
    }
}

// The beats (and their strengths) whose keep is set, in order.
void keepMarked(BlockArray<int>& beats, BlockArray<double>& strengths,
                const BlockArray<char>& keep)
{
    size_t kept = 0;
    for (size_t k = 0; k < beats.size(); ++k) {
        if (!keep[k])
            continue;
        beats[kept] = beats[k];
        strengths[kept] = strengths[k];
        ++kept;
    }
    beats.resize(kept);
    strengths.resize(kept);
}

// The smallest and the largest of n > 0 values, in four running pairs: one pair made each
// step wait on the last. False when a value is no number, which has no order: the caller
// then asks the standard algorithm it replaces.
bool extremes(const double* p, long long n, double& low, double& high)
{
    double lows[4] = {p[0], p[0], p[0], p[0]};
    double highs[4] = {p[0], p[0], p[0], p[0]};
    bool unordered = false;
    long long i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int j = 0; j < 4; ++j) {
            const double v = p[i + j];
            lows[j] = v < lows[j] ? v : lows[j];
            highs[j] = v > highs[j] ? v : highs[j];
            unordered |= v != v;
        }
    }
    for (; i < n; ++i) {
        lows[0] = p[i] < lows[0] ? p[i] : lows[0];
        highs[0] = p[i] > highs[0] ? p[i] : highs[0];
        unordered |= p[i] != p[i];
    }
    low = std::min({lows[0], lows[1], lows[2], lows[3]});
    high = std::max({highs[0], highs[1], highs[2], highs[3]});
    return !unordered;
}

double medianOf(BlockArray<double>& values)
{
    if (values.empty())
        return 0.0;
    return EcgKernels::selectKth(values.data(), int(values.size()), int(values.size() / 2));
}

// The intervals between successive beats.
BlockArray<double> intervalsOf(const BlockArray<int>& beats)
{
    BlockArray<double> intervals;
    intervals.reserve(beats.empty() ? 0 : beats.size() - 1);
    for (size_t k = 1; k < beats.size(); ++k)
        intervals.push_back(beats[k] - beats[k - 1]);
    return intervals;
}

using IntervalRange = std::pair<BlockArray<double>::const_iterator,
                                BlockArray<double>::const_iterator>;

// The intervals of up to reach beats before beat k and reach after it.
IntervalRange intervalsNear(const BlockArray<double>& intervals, int k, int reach)
{
    return {intervals.begin() + std::max(0, k - reach),
            intervals.begin() + std::min(int(intervals.size()), k + reach)};
}

} // namespace

RPeakRules::RPeakRules(double rate, double timeDivisor)
    : sampleRate(rate)
    , timeDivisor(timeDivisor > 0.0 ? timeDivisor : 1.0)
{
}

int RPeakRules::samplesOf(double humanSeconds) const
{
    return std::max(1, int(std::lround(humanSeconds * sampleRate / timeDivisor)));
}

BlockArray<double> RPeakRules::qrsBand(const float* x, int n) const
{
    BlockArray<double> band;
    BlockArray<double> smooth;
    qrsBand(x, n, band, smooth);
    return band;
}

BlockArray<double> RPeakRules::qrsBand(const double* x, int n) const
{
    BlockArray<double> band;
    BlockArray<double> smooth;
    qrsBand(x, n, band, smooth);
    return band;
}

void RPeakRules::qrsBand(const float* x, int n, BlockArray<double>& band,
                         BlockArray<double>& smooth) const
{
    bandOf(x, n, band, smooth);
}

void RPeakRules::qrsBand(const double* x, int n, BlockArray<double>& band,
                         BlockArray<double>& smooth) const
{
    bandOf(x, n, band, smooth);
}

// x may be band's own array: it is read before band is written.
template <typename T>
void RPeakRules::bandOf(const T* x, int n, BlockArray<double>& band,
                        BlockArray<double>& smooth) const
{
    n = std::max(n, 0);
    band.resize(n);
    smooth.resize(n);
    if (n < 1)
        return;
    const int shortWidth = samplesOf(SmoothingSeconds);
    const int slowWidth = samplesOf(SlowSeconds);
    // The smoothed samples, smoothed once more, less their slow average.
    CentredMean<T> first(x, n, shortWidth);
    CentredMean<double> again(smooth.data(), n, shortWidth);
    CentredMean<double> slow(smooth.data(), n, slowWidth);
    const int lead = std::max({shortWidth - shortWidth / 2, slowWidth - slowWidth / 2,
                               shortWidth / 2 + 2});
    double* out = band.data();
    meansOfMeans(first, n, lead, smooth.data(), {again.first(), slow.first()},
                 {again.last(), slow.last()}, [&](int i, bool inside) {
        out[i] = inside ? again.slide(i) - slow.slide(i) : again.next(i) - slow.next(i);
    });
}

double RPeakRules::polarity(const BlockArray<double>& band, int window, double hint)
{
    const int n = int(band.size());
    if (n < 1 || window < 1)
        return hint < 0.0 ? -1.0 : 1.0;
    PolarityVotes votes(window);
    votes.add(band, 0, 0, n, n);
    return votes.decide(hint);
}

void PolarityVotes::add(const BlockArray<double>& band, long long bandStart, long long from,
                        long long to, long long total)
{
    if (window < 1)
        return;
    for (long long start = (from + window - 1) / window * window; start < to && start < total;
         start += window) {
        const long long end = std::min(total, start + window);
        // A short tail belongs to the window before it.
        if (end - start < window / 2 && start > 0)
            break;
        const double* first = band.data() + (start - bandStart);
        double low = 0.0;
        double high = 0.0;
        if (!extremes(first, end - start, low, high)) {
            const auto [least, most] = std::minmax_element(first, first + (end - start));
            low = *least;
            high = *most;
        }
        highs.push_back(high);
        lows.push_back(-low);
    }
}

double PolarityVotes::decide(double hint) const
{
    const double fallback = hint < 0.0 ? -1.0 : 1.0;
    if (highs.empty())
        return fallback;
    BlockArray<double> h = highs;
    BlockArray<double> l = lows;
    const double up = medianOf(h);
    const double down = medianOf(l);
    if (up > 1.1 * down)
        return 1.0;
    if (down > 1.1 * up)
        return -1.0;
    return fallback;
}

int RPeakRules::peakNear(const float* x, int n, int at, int radius, double sign)
{
    const int from = std::max(0, at - radius);
    const int to = std::min(n - 1, at + radius);
    int best = std::clamp(at, 0, n - 1);
    for (int i = from; i <= to; ++i) {
        if (sign * x[i] > sign * x[best] || (i < best && sign * x[i] == sign * x[best]))
            best = i;
    }
    return best;
}

namespace {

template <typename T>
int topOfWave(const T* x, int n, int at, int reach, double sign)
{
    if (n < 1)
        return at;
    at = std::clamp(at, 0, n - 1);
    const int from = std::max(0, at - reach);
    const int to = std::min(n - 1, at + reach);
    double lowest = sign * x[at];
    for (int i = from; i <= to; ++i)
        lowest = std::min(lowest, sign * double(x[i]));
    const double cut = 0.5 * (sign * x[at] + lowest);
    int best = at;
    for (int i = at + 1; i <= to && sign * x[i] >= cut; ++i) {
        if (sign * x[i] > sign * x[best])
            best = i;
    }
    for (int i = at - 1; i >= from && sign * x[i] >= cut; --i) {
        if (sign * x[i] >= sign * x[best])
            best = i;
    }
    return best;
}

} // namespace

int RPeakRules::topOf(const float* x, int n, int at, int reach, double sign)
{
    return topOfWave(x, n, at, reach, sign);
}

int RPeakRules::topOf(const double* x, int n, int at, int reach, double sign)
{
    return topOfWave(x, n, at, reach, sign);
}

void RPeakRules::keepStrongest(BlockArray<int>& beats, BlockArray<double>& strengths,
                               int shortest)
{
    size_t kept = 0;
    for (size_t k = 0; k < beats.size(); ++k) {
        if (kept > 0 && beats[k] - beats[kept - 1] < shortest) {
            if (strengths[k] > strengths[kept - 1]) {
                beats[kept - 1] = beats[k];
                strengths[kept - 1] = strengths[k];
            }
            continue;
        }
        beats[kept] = beats[k];
        strengths[kept] = strengths[k];
        ++kept;
    }
    beats.resize(kept);
    strengths.resize(kept);
}

QrsLevels::QrsLevels(const BlockArray<double>& envelope, int window, double noiseFactor)
    : window(std::max(1, window))
{
    const int n = int(envelope.size());
    BlockArray<double> maxima;
    BlockArray<double> magnitudes;
    for (int from = 0; from < n; from += this->window) {
        int to = std::min(n, from + this->window);
        // A short tail joins the last whole window, so every window sees enough beats.
        if (n - to < this->window / 2)
            to = n;
        magnitudes.assign(envelope.begin() + from, envelope.begin() + to);
        for (double& v : magnitudes)
            v = std::fabs(v);
        double low = 0.0;
        double high = 0.0;
        if (!extremes(envelope.data() + from, to - from, low, high))
            high = *std::max_element(envelope.begin() + from, envelope.begin() + to);
        maxima.push_back(high);
        noise.push_back(noiseFactor * medianOf(magnitudes));
        if (to == n)
            break;
    }
    if (maxima.empty()) {
        maxima.push_back(0.0);
        noise.push_back(0.0);
    }
    const int count = int(maxima.size());
    peaks.resize(count);
    BlockArray<double> around;
    for (int k = 0; k < count; ++k) {
        around.assign(maxima.begin() + std::max(0, k - Neighbours),
                      maxima.begin() + std::min(count, k + Neighbours + 1));
        peaks[k] = medianOf(around);
    }
}

int QrsLevels::index(int i) const
{
    return std::clamp(i / window, 0, int(peaks.size()) - 1);
}

double QrsLevels::threshold(int i, double share, double floorShare) const
{
    const int k = index(i);
    return std::max(share * peaks[k], floorShare * noise[k]);
}

QrsShapes::QrsShapes(const RPeakRules& rules, const float* x, int n, double sign)
    : rules(rules)
    , floats(x)
    , n(n)
    , sign(sign)
{
}

QrsShapes::QrsShapes(const RPeakRules& rules, const double* x, int n, double sign)
    : rules(rules)
    , doubles(x)
    , n(n)
    , sign(sign)
{
}

BlockArray<double> QrsShapes::smoothed(int from, int to) const
{
    BlockArray<double> smooth;
    smoothed(from, to, smooth);
    return smooth;
}

void QrsShapes::smoothed(int from, int to, BlockArray<double>& smooth) const
{
    const int length = to - from;
    raw.resize(length);
    for (int i = from; i < to; ++i)
        raw[i - from] = sign * (floats ? double(floats[i]) : doubles[i]);
    once.resize(length);
    smooth.resize(length);
    const int width = rules.samplesOf(RPeakRules::SmoothingSeconds);
    CentredMean<double> first(raw.data(), length, width);
    CentredMean<double> second(once.data(), length, width);
    double* out = smooth.data();
    meansOfMeans(first, length, width - width / 2, once.data(), {second.first()},
                 {second.last()}, [&](int i, bool inside) {
        out[i] = inside ? second.slide(i) : second.next(i);
    });
}

int QrsShapes::narrowerPeak(int at, int from, int to) const
{
    from = std::max(0, from);
    to = std::min(n - 1, to);
    if (at < from || at > to || !wide(at))
        return -1;
    const BlockArray<double> smooth = smoothed(from, to + 1);
    const int length = int(smooth.size());
    // As high as a share of the bump and of the complexes around: no spike of noise.
    const double height = std::max(NarrowerShare * shapeAt(at).rise,
                                   DisplacedShare * typicalHeight(at));
    int best = -1;
    for (int i = 1; i + 1 < length; ++i) {
        const int position = from + i;
        if (!(smooth[i] > smooth[i - 1] && smooth[i] >= smooth[i + 1])
            || std::abs(position - at) <= rules.samplesOf(RPeakRules::SmoothingSeconds)
            || (best >= 0 && smooth[i] <= smooth[best - from]))
            continue;
        const Shape shape = shapeAt(position);
        if (!wide(position) && shape.rise >= height)
            best = position;
    }
    return best;
}

void QrsShapes::moveToNarrowerPeaks(BlockArray<int>& beats) const
{
    const int count = int(beats.size());
    const int reach = rules.samplesOf(DisplacedSeconds);
    const int shortest = rules.samplesOf(RPeakRules::ShortestRRSeconds);
    for (int k = 0; k < count; ++k) {
        const int at = beats[k];
        const double typical = typicalWidth(at);
        if (!(typical > 0.0))
            continue;
        const int from = std::max({0, at - reach, k > 0 ? beats[k - 1] + shortest : 0});
        const int to =
            std::min({n - 1, at + reach, k + 1 < count ? beats[k + 1] - shortest : n - 1});
        if (to - from < 3)
            continue;
        const double height = typicalHeight(at);
        const double least = DisplacedShare * height;
        // The learned beats were measured already.
        const auto known = std::lower_bound(learned.begin(), learned.end(), at);
        const double own = known != learned.end() && *known == at
                               ? sharpnessOf(heights[known - learned.begin()],
                                             widths[known - learned.begin()])
                               : sharpness(shapeAt(at));
        const double usual = height / (typical * typical);
        // A beat as sharp as the complexes around is one; most are, and cost no search.
        if (own >= UsualSharpShare * usual)
            continue;
        const BlockArray<double> smooth = smoothed(from, to + 1);
        const int length = int(smooth.size());
        const int flank = std::max(1, int(std::lround(typical)));
        int best = -1;
        double bestSharpness = SharperFactor * own;
        for (int i = 1; i + 1 < length; ++i) {
            if (!(smooth[i] > smooth[i - 1] && smooth[i] >= smooth[i + 1])
                || std::abs(from + i - at) <= flank)
                continue;
            // Cheap first: the peak must stand out of its flanks as a complex does.
            const double left = *std::min_element(smooth.begin() + std::max(0, i - flank),
                                                  smooth.begin() + i);
            const double right = *std::min_element(
                smooth.begin() + i + 1, smooth.begin() + std::min(length, i + flank + 1));
            if (smooth[i] - std::max(left, right) < 0.5 * least)
                continue;
            const Shape shape = shapeAt(from + i);
            if (shape.rise < BuriedShare * height || !(sharpness(shape) > bestSharpness))
                continue;
            // A complex sunk into a bump the other way rises less, yet stays as sharp as
            // complexes are; it is taken lower only where the rhythm puts a beat.
            const bool buried = sharpness(shape) >= BuriedSharpShare * usual && k > 0
                                && k + 1 < count
                                && std::abs(2 * (from + i) - beats[k - 1] - beats[k + 1])
                                       < std::abs(2 * at - beats[k - 1] - beats[k + 1]);
            if ((shape.rise < least && !buried) || wide(from + i))
                continue;
            best = from + i;
            bestSharpness = sharpness(shape);
        }
        if (best >= 0)
            beats[k] = best;
    }
}

double QrsShapes::sharpness(const Shape& shape)
{
    return sharpnessOf(shape.rise, shape.width);
}

double QrsShapes::sharpnessOf(double rise, double width)
{
    return width > 0.0 ? rise / (width * width) : 0.0;
}

void QrsShapes::keepSharper(BlockArray<int>& beats, BlockArray<double>& strengths) const
{
    const int count = int(beats.size());
    const int shortest = rules.samplesOf(RPeakRules::ShortestRRSeconds);
    BlockArray<double> sharp(count, -1.0);
    auto sharpnessOf = [&](int k) {
        if (sharp[k] < 0.0)
            sharp[k] = sharpness(shapeAt(beats[k]));
        return sharp[k];
    };
    BlockArray<char> keep(count, 1);
    for (int k = 0; k + 1 < count; ++k) {
        if (beats[k + 1] - beats[k] >= shortest)
            continue;
        const double first = sharpnessOf(k);
        const double second = sharpnessOf(k + 1);
        if (first > SharperFactor * second)
            keep[k + 1] = 0;
        else if (second > SharperFactor * first)
            keep[k] = 0;
    }
    keepMarked(beats, strengths, keep);
}

void QrsShapes::Memo::clear()
{
    taken = false;
    if (used > 0)
        std::fill(table.begin(), table.end(), Slot());
    used = 0;
}

size_t QrsShapes::Memo::slotOf(int at) const
{
    const size_t mask = table.size() - 1;
    size_t i = (size_t(unsigned(at)) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (table[i].at >= 0 && table[i].at != at)
        i = (i + 1) & mask;
    return i;
}

const QrsShapes::Shape* QrsShapes::Memo::find(int at) const
{
    if (table.empty())
        return nullptr;
    const Slot& slot = table[slotOf(at)];
    return slot.at == at ? &slot.shape : nullptr;
}

void QrsShapes::Memo::keep(int at, const Shape& shape)
{
    if (2 * (used + 1) > table.size()) {
        std::vector<Slot> old(std::max<size_t>(1024, 2 * table.size()));
        old.swap(table);
        for (const Slot& slot : old) {
            if (slot.at >= 0)
                table[slotOf(slot.at)] = slot;
        }
    }
    Slot& slot = table[slotOf(at)];
    if (slot.at < 0)
        ++used;
    slot.at = at;
    slot.shape = shape;
}

void QrsShapes::useMemo(Memo& memo)
{
    // Everything measureShape() reads besides the place.
    const Memo::Source mine{floats,
                            doubles,
                            n,
                            sign,
                            rules.samplesOf(LevelSeconds),
                            rules.samplesOf(RPeakRules::SmoothingSeconds),
                            rules.samplesOf(ReachSeconds)};
    if (!memo.taken) {
        memo.source = mine;
        memo.taken = true;
    }
    this->memo = memo.source == mine ? &memo : nullptr;
}

QrsShapes::Shape QrsShapes::shapeAt(int at) const
{
    // The rules ask again about the learned beats, and often twice in a row about one place.
    if (at == lastShapeAt)
        return lastShape;
    if (learnedShapes.size() == learned.size()) {
        const auto known = std::lower_bound(learned.begin(), learned.end(), at);
        if (known != learned.end() && *known == at)
            return learnedShapes[known - learned.begin()];
    }
    Memo* const kept = at >= 0 && at < n ? memo : nullptr;
    if (const Shape* known = kept ? kept->find(at) : nullptr) {
        lastShape = *known;
    } else {
        lastShape = measureShape(at);
        if (kept)
            kept->keep(at, lastShape);
    }
    lastShapeAt = at;
    return lastShape;
}

QrsShapes::Shape QrsShapes::measureShape(int at) const
{
    Shape shape;
    const int level = rules.samplesOf(LevelSeconds);
    const int from = std::max(0, at - level);
    const int to = std::min(n, at + level + 1);
    if (at < 0 || at >= n || to - from < 3)
        return shape;
    BlockArray<double>& smooth = shapeSmooth;
    smoothed(from, to, smooth);
    const int length = int(smooth.size());
    const int width = rules.samplesOf(RPeakRules::SmoothingSeconds);

    BlockArray<double>& sorted = shapeSorted;
    sorted.assign(smooth.begin(), smooth.end());
    const double base = medianOf(sorted);
    const int reach = rules.samplesOf(ReachSeconds);
    const int radius = width + 1;
    const int centre = at - from;
    int peak = centre;
    for (int i = std::max(0, centre - radius); i <= std::min(length - 1, centre + radius); ++i) {
        if (smooth[i] > smooth[peak])
            peak = i;
    }
    const double height = smooth[peak] - base;
    double lowest = smooth[peak];
    for (int i = std::max(0, peak - reach); i <= std::min(length - 1, peak + reach); ++i)
        lowest = std::min(lowest, smooth[i]);
    // The width at half the peak's rise above the higher of the lows on either side, so a
    // complex riding on a bump is measured alone.
    double leftLow = smooth[peak];
    for (int i = peak - 1; i >= std::max(0, peak - reach) && smooth[i] <= smooth[peak]; --i)
        leftLow = std::min(leftLow, smooth[i]);
    double rightLow = smooth[peak];
    for (int i = peak + 1; i <= std::min(length - 1, peak + reach) && smooth[i] <= smooth[peak];
         ++i)
        rightLow = std::min(rightLow, smooth[i]);
    const double half = 0.5 * (smooth[peak] + std::max(leftLow, rightLow));
    int left = peak;
    while (left > 0 && smooth[left - 1] > half)
        --left;
    int right = peak;
    while (right + 1 < length && smooth[right + 1] > half)
        ++right;
    // A complex sunk into a wave the other way is measured by its rise alone.
    if (height > 0.0) {
        shape.monophasic = base - lowest < OppositeShare * height;
        shape.depth = (base - lowest) / height;
        shape.inverted = shape.depth > 1.0;
        shape.height = height;
    }
    shape.rise = smooth[peak] - std::max(leftLow, rightLow);
    shape.width = right - left + 1;
    return shape;
}

void QrsShapes::learnFrom(const QrsShapes& other)
{
    learned = other.learned;
    widths = other.widths;
    heights = other.heights;
    typicalWidths.clear();
    typicalHeights.clear();
    learnedShapes.clear();
}

void QrsShapes::learn(const BlockArray<int>& beats)
{
    learned = beats;
    learnedShapes.clear();
    widths.clear();
    heights.clear();
    typicalWidths.clear();
    typicalHeights.clear();
    learnedShapes.reserve(beats.size());
    widths.reserve(beats.size());
    heights.reserve(beats.size());
    for (int b : beats) {
        const Shape shape = shapeAt(b);
        learnedShapes.push_back(shape);
        widths.push_back(shape.width);
        heights.push_back(shape.rise);
    }
}

double QrsShapes::typicalWidth(int at) const
{
    return typicalOf(widths, typicalWidths, at);
}

double QrsShapes::typicalHeight(int at) const
{
    return typicalOf(heights, typicalHeights, at);
}

double QrsShapes::typicalOf(const BlockArray<double>& values, BlockArray<double>& medians,
                            int at) const
{
    if (learned.empty())
        return 0.0;
    // The complexes around, so a stretch of a long record is judged as the whole would be.
    const int k = int(std::lower_bound(learned.begin(), learned.end(), at) - learned.begin());
    const int count = int(learned.size());
    // The rules ask about nearly every place among the learned beats, several times: the
    // medians of all places are taken at once, the window kept sorted as it slides.
    if (medians.size() != size_t(count) + 1)
        slidingMedians(values, count, medians);
    if (!std::isnan(medians[k]))
        return medians[k];
    typicalAround.assign(values.begin() + std::max(0, k - Reach),
                         values.begin() + std::min(count, k + Reach));
    medians[k] = medianOf(typicalAround);
    return medians[k];
}

void QrsShapes::slidingMedians(const BlockArray<double>& values, int count,
                               BlockArray<double>& medians) const
{
    // No number marks a place whose median is taken when asked: a value that is no number
    // has no place in a sorted window.
    medians.assign(size_t(count) + 1, std::nan(""));
    for (int i = 0; i < count; ++i) {
        if (std::isnan(values[size_t(i)]))
            return;
    }
    // The window of place k is [k - Reach, k + Reach) inside [0, count); its median is the
    // value medianOf() takes, the one at half its size in increasing order.
    BlockArray<double>& window = typicalAround;
    window.clear();
    int from = 0;
    int to = 0;
    for (int k = 0; k <= count; ++k) {
        for (; to < std::min(count, k + Reach); ++to)
            window.insert(std::upper_bound(window.begin(), window.end(), values[size_t(to)]),
                          values[size_t(to)]);
        for (; from < std::max(0, k - Reach); ++from)
            window.erase(std::lower_bound(window.begin(), window.end(), values[size_t(from)]));
        if (!window.empty())
            medians[size_t(k)] = window[window.size() / 2];
    }
}

bool QrsShapes::qrsLike(int at) const
{
    const double typical = typicalWidth(at);
    if (!(typical > 0.0))
        return true;
    return !(shapeAt(at).monophasic && wide(at)) && !flatTop(at);
}

bool QrsShapes::flatTop(int at) const
{
    const double height = typicalHeight(at);
    const double typical = typicalWidth(at);
    if (!(height > 0.0) || !(typical > 0.0) || at < 0 || at >= n)
        return false;
    const int reach = rules.samplesOf(RPeakRules::TopSeconds);
    const int top = floats ? RPeakRules::topOf(floats, n, at, reach, sign)
                           : RPeakRules::topOf(doubles, n, at, reach, sign);
    const auto value = [&](int i) { return sign * (floats ? double(floats[i]) : doubles[i]); };
    const double level = value(top);
    const double hair = HairShare * height;
    const int longest =
        int(std::max(WideFactor * typical, double(rules.samplesOf(NarrowestSeconds))));
    int from = top;
    int to = top;
    while (to - from < longest && from > 0 && std::fabs(value(from - 1) - level) <= hair)
        --from;
    while (to - from < longest && to + 1 < n && std::fabs(value(to + 1) - level) <= hair)
        ++to;
    // Most tops are left at once; only a level that lasts costs a shape.
    return to - from >= longest && shapeAt(top).rise < LowShare * height;
}

void QrsShapes::dropFlatTops(BlockArray<int>& beats) const
{
    beats.erase(std::remove_if(beats.begin(), beats.end(), [&](int at) { return flatTop(at); }),
                beats.end());
}

bool QrsShapes::wide(int at) const
{
    const double typical = typicalWidth(at);
    const Shape shape = shapeAt(at);
    return typical > 0.0 && shape.width > WideFactor * typical
           && shape.width > rules.samplesOf(NarrowestSeconds);
}

void QrsShapes::keepQrsLike(BlockArray<int>& beats, BlockArray<double>& strengths) const
{
    if (beats.size() < 3)
        return;
    keepSharper(beats, strengths);
    const int count = int(beats.size());
    if (count < 3)
        return;
    const BlockArray<double> intervals = intervalsOf(beats);
    // How far each stray is from a complex: over 1 it is too wide for one, or it is the
    // flank of a wave the other way.
    BlockArray<double> unlike(count, 0.0);
    BlockArray<double> sharp(count, 0.0);
    BlockArray<double> around;
    for (int k = 1; k + 1 < count; ++k) {
        // Only a beat that splits an interval of the usual length can be a stray.
        const auto [first, last] = intervalsNear(intervals, k, Reach);
        around.assign(first, last);
        if (beats[k + 1] - beats[k - 1] >= StrayGap * medianOf(around))
            continue;
        const Shape shape = shapeAt(beats[k]);
        const double typical = typicalWidth(beats[k]);
        if (typical > 0.0 && shape.width > rules.samplesOf(NarrowestSeconds))
            unlike[k] = shape.width / (WideFactor * typical);
        unlike[k] = std::max(unlike[k], shape.depth);
        // Or much blunter than a complex: a bump no wider by half yet no higher either.
        const double usual = sharpnessOf(typicalHeight(beats[k]), typical);
        sharp[k] = sharpness(shape);
        if (usual > 0.0)
            unlike[k] = std::max(unlike[k], BluntShare * usual / std::max(sharp[k], 1e-9 * usual));
        // Or a spike of muscle noise on a slower wave: far too low for a complex.
        const double height = typicalHeight(beats[k]);
        if (height > 0.0)
            unlike[k] =
                std::max(unlike[k], LowShare * height / std::max(shape.rise, 1e-9 * height));
    }
    // Of a complex and a bump beside it both are strays; the bump is the less like one,
    // or, when one is much the sharper, the blunter one (a complex sunk into a bump the
    // other way looks like the flank of a wave).
    auto losesTo = [&](int k, int j) {
        if (unlike[j] > 1.0) {
            if (sharp[j] > SharperFactor * sharp[k])
                return true;
            if (sharp[k] > SharperFactor * sharp[j])
                return false;
        }
        return unlike[k] >= unlike[j];
    };
    BlockArray<char> keep(count, 1);
    for (int k = 1; k + 1 < count; ++k)
        keep[k] = !(unlike[k] > 1.0 && losesTo(k, k - 1) && losesTo(k, k + 1));
    // Of two beats too close for two complexes, a wide one gives way to a narrow one.
    const int shortest = rules.samplesOf(RPeakRules::ShortestRRSeconds);
    for (int k = 0; k + 1 < count; ++k) {
        if (!keep[k] || !keep[k + 1] || beats[k + 1] - beats[k] >= shortest)
            continue;
        const bool first = wide(beats[k]);
        const bool second = wide(beats[k + 1]);
        if (first != second)
            keep[first ? k : k + 1] = 0;
    }
    keepMarked(beats, strengths, keep);
}

BlockArray<double> QrsShapes::band() const
{
    BlockArray<double> band;
    BlockArray<double> smooth;
    this->band(band, smooth);
    return band;
}

void QrsShapes::band(BlockArray<double>& band, BlockArray<double>& smooth) const
{
    band.resize(n);
    for (int i = 0; i < n; ++i)
        band[i] = sign * (floats ? double(floats[i]) : doubles[i]);
    rules.qrsBand(band.data(), n, band, smooth);
}

QrsShapes::Templates::Templates(const RPeakRules& rules, const BlockArray<double>& band,
                                const BlockArray<int>& beats)
    : band(band)
    , beats(beats)
    , step(rules.samplesOf(StepSeconds))
    , half(std::max(1, rules.samplesOf(TemplateSeconds) / step))
    , radius(rules.samplesOf(RPeakRules::SmoothingSeconds) + 1)
    , windows(beats.size() * size_t(2 * half + 1))
    , made(beats.size(), 0)
    , likenesses(beats.size(), 0.0)
    , judged(beats.size(), 0)
{
}

int QrsShapes::Templates::reach() const
{
    return half * step;
}

int QrsShapes::Templates::peakOf(int at) const
{
    const int from = std::max(0, at - radius);
    const int to = std::min(int(band.size()) - 1, at + radius);
    return int(std::max_element(band.begin() + from, band.begin() + to + 1) - band.begin());
}

const double* QrsShapes::Templates::windowOf(int j)
{
    const int at = beats[j];
    const int extent = reach() + radius;
    if (at - extent < 0 || at + extent >= int(band.size()))
        return nullptr;
    const int length = 2 * half + 1;
    double* window = windows.data() + size_t(j) * length;
    if (!made[j]) {
        // Centred on the band's peak, so the beats of every detector line up alike.
        const int peak = peakOf(at);
        for (int i = 0; i < length; ++i)
            window[i] = band[peak + (i - half) * step];
        made[j] = 1;
    }
    return window;
}

double QrsShapes::Templates::correlation(const double* a, const double* b) const
{
    const int length = 2 * half + 1;
    double sa = 0.0, sb = 0.0, aa = 0.0, bb = 0.0, ab = 0.0;
    for (int i = 0; i < length; ++i) {
        sa += a[i];
        sb += b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
        ab += a[i] * b[i];
    }
    const double va = aa - sa * sa / length;
    const double vb = bb - sb * sb / length;
    return va > 0.0 && vb > 0.0 ? (ab - sa * sb / length) / std::sqrt(va * vb) : 0.0;
}

bool QrsShapes::Templates::likeNeighbour(int k)
{
    const double* own = windowOf(k);
    if (!own)
        return false;
    for (int j : {k - 1, k + 1}) {
        if (j < 0 || j >= int(beats.size()))
            continue;
        const double* other = windowOf(j);
        if (other && correlation(own, other) >= LikeCorrelation)
            return true;
    }
    return false;
}

BlockArray<double> QrsShapes::Templates::around(int k)
{
    const int count = int(beats.size());
    const int length = 2 * half + 1;
    std::vector<const double*> near;
    for (int j = std::max(0, k - Reach); j < std::min(count, k + Reach + 1); ++j) {
        const double* window = j == k ? nullptr : windowOf(j);
        if (window)
            near.push_back(window);
    }
    if (near.size() < MinTemplateBeats)
        return {};
    // The mean without the highest and the lowest: a bump among the beats moves it little,
    // and it costs a median's fraction.
    BlockArray<double> shape(length);
    double mean = 0.0;
    for (int i = 0; i < length; ++i) {
        double sum = 0.0;
        double low = near[0][i];
        double high = low;
        for (const double* window : near) {
            sum += window[i];
            low = std::min(low, window[i]);
            high = std::max(high, window[i]);
        }
        shape[i] = (sum - low - high) / double(near.size() - 2);
        mean += shape[i];
    }
    mean /= length;
    for (double& v : shape)
        v -= mean;
    return shape;
}

void QrsShapes::Templates::moved(int k)
{
    made[k] = 0;
    // The likeness of every beat whose template held this one's stretch changes too.
    const int count = int(beats.size());
    for (int j = std::max(0, k - Reach); j < std::min(count, k + Reach + 1); ++j)
        judged[j] = 0;
}

QrsShapes::Match QrsShapes::Templates::best(const BlockArray<double>& shape, int from,
                                            int to, double expected, double spread,
                                            double least) const
{
    Match best;
    const int length = int(shape.size());
    from = std::max(from, reach());
    to = std::min(to, int(band.size()) - 1 - reach());
    double energy = 0.0;
    for (double v : shape)
        energy += v * v;
    if (length < 3 || to < from || !(energy > 0.0))
        return best;
    auto dotAt = [&](int at) {
        const double* w = band.data() + at - reach();
        double dot = 0.0;
        for (int i = 0; i < length; ++i)
            dot += w[i * step] * shape[i];
        return dot;
    };
    auto match = [&](int at, double dot) {
        const double* w = band.data() + at - reach();
        // Most places are too low for a complex; they cost one pass.
        const double amplitude = dot / energy;
        if (amplitude < least)
            return;
        double sum = 0.0;
        double squares = 0.0;
        for (int i = 0; i < length; ++i) {
            const double v = w[i * step];
            sum += v;
            squares += v * v;
        }
        const double spreadOut = squares - sum * sum / length;
        if (!(spreadOut > 0.0))
            return;
        const double correlation = dot / std::sqrt(spreadOut * energy);
        if (best.at >= 0 && correlation <= best.score)
            return;
        const double distance = spread > 0.0 ? (at - expected) / spread : 0.0;
        const double score = correlation * std::exp(-0.5 * distance * distance);
        if (best.at < 0 || score > best.score)
            best = {at, correlation, amplitude, score};
    };
    // Every step first, as fine as the template, then the samples around the best.
    int place = from;
    // Eight steps' products are summed side by side where the processor can; the matches
    // still go in order.
    if (EcgKernels::path() == EcgKernels::Path::Avx512) {
        double dots[8];
        for (; place + 7 * step <= to; place += 8 * step) {
            EcgKernels::stridedDots(band.data() + place - reach(), step, shape.data(), length,
                                    dots);
            for (int o = 0; o < 8; ++o)
                match(place + o * step, dots[o]);
        }
    }
    for (; place <= to; place += step)
        match(place, dotAt(place));
    if (best.at >= 0 && step > 1) {
        const int coarse = best.at;
        for (int at = std::max(from, coarse - step + 1); at <= std::min(to, coarse + step - 1);
             ++at) {
            if (at != coarse)
                match(at, dotAt(at));
        }
    }
    return best;
}

void QrsShapes::matchTemplate(BlockArray<int>& beats, const BlockArray<double>& band) const
{
    const int count = int(beats.size());
    if (count < 3 || int(band.size()) != n)
        return;
    const int shortest = rules.samplesOf(RPeakRules::ShortestRRSeconds);
    Templates templates(rules, band, beats);
    for (int k = 1; k + 1 < count; ++k) {
        const int at = beats[k];
        const int span = beats[k + 1] - beats[k - 1];
        const double expected = 0.5 * (beats[k - 1] + beats[k + 1]);
        const bool onTime = std::abs(at - expected) <= DoubtShare * span;
        // A beat on time that looks like a beat beside it is one; most are, and cost no
        // template.
        if (onTime && templates.likeNeighbour(k))
            continue;
        const int from = beats[k - 1] + shortest;
        const int to = beats[k + 1] - shortest;
        if (to - from < 3)
            continue;
        const BlockArray<double> shape = templates.around(k);
        if (shape.empty())
            continue;
        const double spread = RhythmShare * span;
        const int radius = templates.radius;
        const Match own =
            templates.best(shape, at - radius, at + radius, expected, spread, BuriedShare);
        if (onTime && own.correlation >= LikeCorrelation)
            continue;
        // Further off, the rhythm's weight leaves less than the margin.
        const int reach = int(std::ceil(WeightReach * spread));
        const Match best =
            templates.best(shape, std::max(from, int(expected) - reach),
                           std::min(to, int(expected) + reach), expected, spread, BuriedShare);
        if (best.at < 0 || std::abs(best.at - at) <= radius
            || best.correlation < LeastCorrelation || best.score < own.score + ScoreMargin
            || best.amplitude < SizeShare * own.amplitude)
            continue;
        beats[k] = best.at;
        templates.moved(k);
    }
}

void QrsShapes::keepMatched(BlockArray<int>& beats, BlockArray<double>& strengths,
                            const BlockArray<double>& band) const
{
    const int count = int(beats.size());
    if (count < 3 || int(band.size()) != n)
        return;
    const BlockArray<double> intervals = intervalsOf(beats);
    Templates templates(rules, band, beats);
    BlockArray<char> keep(count, 1);
    BlockArray<double> around;
    for (int k = 1; k + 1 < count; ++k) {
        const auto [first, last] = intervalsNear(intervals, k, Reach);
        // Most beats lie further from their neighbours than the longest interval around,
        // and cost no median.
        const int span = beats[k + 1] - beats[k - 1];
        if (span >= StrayGap * *std::max_element(first, last))
            continue;
        around.assign(first, last);
        if (span >= StrayGap * medianOf(around) || templates.likeNeighbour(k))
            continue;
        // Of a complex and noise beside it, the one less like a complex goes.
        const double own = templates.likeness(k);
        keep[k] = !(own < StrayLikeness && own < templates.likeness(k - 1)
                    && own < templates.likeness(k + 1));
    }
    keepMarked(beats, strengths, keep);
}

double QrsShapes::Templates::likeness(int k)
{
    if (judged[k])
        return likenesses[k];
    const BlockArray<double> shape = around(k);
    const int at = beats[k];
    const Match own = shape.empty()
                          ? Match{at, 1.0, 1.0, 1.0}
                          : best(shape, at - radius, at + radius, at, 0.0, BuriedShare);
    likenesses[k] = own.at < 0 ? 0.0 : own.correlation * std::min(1.0, own.amplitude);
    judged[k] = 1;
    return likenesses[k];
}

void QrsShapes::keepOneOfClose(BlockArray<int>& beats, BlockArray<double>& strengths,
                               const BlockArray<double>& band) const
{
    const int count = int(beats.size());
    if (count < 2 || int(band.size()) != n)
        return;
    const int refractory = rules.samplesOf(SeparateSeconds);
    Templates templates(rules, band, beats);
    BlockArray<char> keep(count, 1);
    // The last beat kept, and the one kept before it.
    int held = 0;
    int before = -1;
    for (int k = 1; k < count; ++k) {
        if (beats[k] - beats[held] >= refractory) {
            before = held;
            held = k;
            continue;
        }
        const double first = templates.likeness(held);
        const double second = templates.likeness(k);
        bool firstGoes = first < second;
        // Alike in shape: the one off the middle of the beats around the pair goes.
        if (std::abs(first - second) < ScoreMargin && before >= 0 && k + 1 < count) {
            const double middle = 0.5 * (beats[before] + beats[k + 1]);
            firstGoes = std::abs(beats[held] - middle) > std::abs(beats[k] - middle);
        }
        if (firstGoes) {
            keep[held] = 0;
            held = k;
        } else {
            keep[k] = 0;
        }
    }
    keepMarked(beats, strengths, keep);
}

BlockArray<int> QrsShapes::fillGaps(const BlockArray<int>& beats,
                                     const BlockArray<double>& band) const
{
    BlockArray<int> added;
    const int count = int(beats.size());
    if (count < 3 || int(band.size()) != n)
        return added;
    const int shortest = rules.samplesOf(RPeakRules::ShortestRRSeconds);
    const BlockArray<double> intervals = intervalsOf(beats);
    Templates templates(rules, band, beats);
    BlockArray<double> around;
    for (int k = 0; k + 1 < count; ++k) {
        const auto [first, last] = intervalsNear(intervals, k, Reach);
        // No gap is shorter than the factor times the shortest interval around; most
        // intervals are, and cost no median.
        const int gap = beats[k + 1] - beats[k];
        if (gap < GapFactor * *std::min_element(first, last))
            continue;
        around.assign(first, last);
        const double usual = medianOf(around);
        if (gap < GapFactor * usual)
            continue;
        const BlockArray<double> shape = templates.around(k);
        if (shape.empty())
            continue;
        // Every beat found splits its gap in two, searched again alike.
        std::vector<std::pair<int, int>> pending{{beats[k], beats[k + 1]}};
        while (!pending.empty()) {
            const auto [left, right] = pending.back();
            pending.pop_back();
            if (right - left < GapFactor * usual)
                continue;
            const Match best =
                templates.best(shape, left + shortest, right - shortest, 0.5 * (left + right),
                               RhythmShare * (right - left), GapShare);
            // The band of a step onto a flat level can look like a complex's.
            if (best.at < 0 || best.correlation < GapCorrelation || flatTop(best.at))
                continue;
            added.push_back(best.at);
            pending.push_back({left, best.at});
            pending.push_back({best.at, right});
        }
    }
    std::sort(added.begin(), added.end());
    return added;
}

BlockArray<int> QrsShapes::fillGapsFrom(const BlockArray<int>& beats,
                                         const BlockArray<int>& aside) const
{
    BlockArray<int> added;
    const int count = int(beats.size());
    if (count < 3 || aside.empty())
        return added;
    const BlockArray<double> intervals = intervalsOf(beats);
    BlockArray<double> around;
    for (int k = 0; k + 1 < count; ++k) {
        const int gap = beats[k + 1] - beats[k];
        const auto [first, last] = intervalsNear(intervals, k, Reach);
        if (gap < GapFactor * *std::min_element(first, last))
            continue;
        around.assign(first, last);
        const double usual = medianOf(around);
        // A longer gap lacks more than one beat, and none is due at its middle.
        if (gap < GapFactor * usual || gap > AsideGapFactor * usual)
            continue;
        const double middle = 0.5 * (beats[k] + beats[k + 1]);
        int best = -1;
        for (auto it = std::upper_bound(aside.begin(), aside.end(), beats[k]);
             it != aside.end() && *it < beats[k + 1]; ++it) {
            if (std::abs(*it - middle) > RhythmShare * gap
                || (best >= 0 && std::abs(*it - middle) >= std::abs(best - middle)))
                continue;
            if (shapeAt(*it).rise >= AsideShare * typicalHeight(*it))
                best = *it;
        }
        if (best >= 0)
            added.push_back(best);
    }
    return added;
}
