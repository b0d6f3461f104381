#include "analysis/ecg/FWT.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

bool readFilter(QTextStream& in, QList<double>& taps, int& zero)
{
    int length = 0;
    in >> length >> zero;
    if (in.status() != QTextStream::Ok || length < 1 || zero < 0 || zero >= length)
        return false;
    taps.resize(length);
    for (int i = 0; i < length; ++i)
        in >> taps[i];
    return in.status() == QTextStream::Ok;
}

// Edge rule of both directions: negative indexes reflect, indexes at or past the end read
// m - 2; the clamp only matters for bands of fewer than two values.
inline double at(const double* band, int i, int m)
{
    if (i < 0)
        i = -i;
    if (i >= m)
        i = m - 2;
    return band[std::clamp(i, 0, m - 1)];
}

// The sum of band[i + k] * taps[zero + k] over the taps in order; away from the edges
// without the edge rule, which costs more than the products.
inline double correlate(const double* band, int m, int i, const double* taps, int length,
                        int zero)
{
    double sum = 0.0;
    if (i - zero >= 0 && i - zero + length <= m) {
        const double* x = band + i - zero;
        for (int t = 0; t < length; ++t)
            sum += x[t] * taps[t];
        return sum;
    }
    for (int k = -zero; k < length - zero; ++k)
        sum += at(band, i + k, m) * taps[zero + k];
    return sum;
}

// correlate() away from the edges for a filter of Length taps, which the compiler unrolls;
// the products are summed in the same order.
template <int Length>
inline double correlateInside(const double* x, const double* taps)
{
    double sum = 0.0;
    for (int t = 0; t < Length; ++t)
        sum += x[t] * taps[t];
    return sum;
}

} // namespace

bool FWT::loadFilters(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    const bool ok = readFilter(in, lowPassAnalysis, zeroLowAnalysis)
                    && readFilter(in, highPassAnalysis, zeroHighAnalysis)
                    && readFilter(in, lowPassSynthesis, zeroLowSynthesis)
                    && readFilter(in, highPassSynthesis, zeroHighSynthesis);
    if (!ok) {
        lowPassAnalysis.clear();
        highPassAnalysis.clear();
        lowPassSynthesis.clear();
        highPassSynthesis.clear();
    }
    return ok;
}

bool FWT::initialize(const QString& path, const double* samples, int n)
{
    if (!samples || n < 1 || !loadFilters(path))
        return false;
    spectrum.assign(samples, samples + n);
    start(n);
    return true;
}

double* FWT::inputArray(int n)
{
    spectrum.resize(std::max(n, 0));
    return spectrum.data();
}

bool FWT::initializeFilled(const QString& path)
{
    if (spectrum.empty() || !loadFilters(path))
        return false;
    start(int(spectrum.size()));
    return true;
}

void FWT::start(int n)
{
    inputLength = currentLength = n;
    count = n;
    // Every value forward() keeps is written there first: a block as long as the last costs
    // no clearing.
    work.resize(n);
    bandStarts.clear();
    level = 0;
}

void FWT::forward(int levels)
{
    for (int step = 0; step < levels; ++step) {
        const int m = currentLength;
        const int half = m / 2;
        if (half < 1)
            return;
        const int highStart = (bandStarts.empty() ? inputLength : bandStarts.back()) - half;
        const double* x = spectrum.data();
        const int lowLength = lowPassAnalysis.size();
        const int highLength = highPassAnalysis.size();
        const double* lowTaps = lowPassAnalysis.constData();
        const double* highTaps = highPassAnalysis.constData();
        double* low = work.data();
        double* high = work.data() + highStart;
        auto pair = [&](int j) {
            low[j] = correlate(x, m, 2 * j, lowTaps, lowLength, zeroLowAnalysis);
            high[j] = correlate(x, m, 2 * j, highTaps, highLength, zeroHighAnalysis);
        };
        // Four-tap filters (daub2) sharing their zero index are unrolled away from the edges,
        // where 2j - zero >= 0 and 2j - zero + 4 <= m.
        int inside = half;
        int beyond = half;
        const int zero = zeroLowAnalysis;
        if (lowLength == 4 && highLength == 4 && zeroHighAnalysis == zero && m + zero >= 4) {
            inside = std::min(half, (zero + 1) / 2);
            beyond = std::max(inside, std::min(half, (m + zero - 4) / 2 + 1));
        }
        for (int j = 0; j < inside; ++j)
            pair(j);
        for (int j = inside; j < beyond; ++j) {
            const double* from = x + 2 * j - zero;
            low[j] = correlateInside<4>(from, lowTaps);
            high[j] = correlateInside<4>(from, highTaps);
        }
        for (int j = beyond; j < half; ++j)
            pair(j);
        // The first level's output replaces the whole input, the value an odd length leaves
        // between its bands being zero; later levels change only their two bands (the inverse
        // reads its bands from the spectrum).
        if (bandStarts.empty()) {
            std::fill(work.begin() + half, work.begin() + highStart, 0.0);
            spectrum.swap(work);
        } else {
            std::copy(work.begin(), work.begin() + half, spectrum.begin());
            std::copy(work.begin() + highStart, work.begin() + highStart + half,
                      spectrum.begin() + highStart);
        }
        bandStarts.push_back(highStart);
        ++level;
        currentLength = half;
    }
}

namespace {

// The taps of one synthesis filter by the output they feed: output 2i collects
// band[i - k] * taps[2k + zero] over the even offsets 2k the filter has, output 2i + 1
// band[i - k] * taps[2k + 1 + zero] over its odd ones, each in increasing k.
struct Phases
{
    Phases(const QList<double>& filter, int zero)
    {
        const int length = int(filter.size());
        for (int k = -zero; k < length - zero; ++k) {
            const int e = 2 * k;
            if (e >= -zero && e < length - zero) {
                evenShifts.push_back(k);
                evenTaps.push_back(filter[e + zero]);
            }
            if (e + 1 >= -zero && e + 1 < length - zero) {
                oddShifts.push_back(k);
                oddTaps.push_back(filter[e + 1 + zero]);
            }
        }
        lowest = -zero;
        highest = length - zero - 1;
    }
    // Adds the terms of output pair i; away from the edges without the edge rule.
    void collect(const double* band, int a, int i, double& even, double& odd) const
    {
        const bool inside = i - highest >= 0 && i - lowest < a;
        for (size_t j = 0; j < evenShifts.size(); ++j) {
            const int index = i - evenShifts[j];
            even += (inside ? band[index] : at(band, index, a)) * evenTaps[j];
        }
        for (size_t j = 0; j < oddShifts.size(); ++j) {
            const int index = i - oddShifts[j];
            odd += (inside ? band[index] : at(band, index, a)) * oddTaps[j];
        }
    }

    bool twoTaps() const { return evenShifts.size() == 2 && oddShifts.size() == 2; }

    BlockArray<int> evenShifts;
    BlockArray<double> evenTaps;
    BlockArray<int> oddShifts;
    BlockArray<double> oddTaps;
    int lowest = 0;
    int highest = 0;
};

// Phases::collect() away from the edges for phases of two taps each (four-tap filters),
// unrolled with the taps at hand: the same terms added in the same order.
struct TwoTaps
{
    // Zero taps unless p has two per phase.
    explicit TwoTaps(const Phases& p)
    {
        if (!p.twoTaps())
            return;
        std::copy_n(p.evenShifts.begin(), 2, evenShift);
        std::copy_n(p.oddShifts.begin(), 2, oddShift);
        std::copy_n(p.evenTaps.begin(), 2, evenTap);
        std::copy_n(p.oddTaps.begin(), 2, oddTap);
    }
    void collect(const double* band, int i, double& even, double& odd) const
    {
        even += band[i - evenShift[0]] * evenTap[0];
        even += band[i - evenShift[1]] * evenTap[1];
        odd += band[i - oddShift[0]] * oddTap[0];
        odd += band[i - oddShift[1]] * oddTap[1];
    }

    int evenShift[2] = {};
    int oddShift[2] = {};
    double evenTap[2] = {};
    double oddTap[2] = {};
};

} // namespace

void FWT::inverse(int levels)
{
    const Phases lowPhases(lowPassSynthesis, zeroLowSynthesis);
    const Phases highPhases(highPassSynthesis, zeroHighSynthesis);
    const bool twoTaps = lowPhases.twoTaps() && highPhases.twoTaps();
    const TwoTaps lowTwo(lowPhases);
    const TwoTaps highTwo(highPhases);
    for (int step = 0; step < levels && level > 0 && !bandStarts.empty(); ++step) {
        const int a = currentLength;
        // The two bands this level reads, as the spectrum holds them now (a caller may
        // have changed them); the rebuilt values overwrite the approximation.
        const int start = bandStarts.back();
        std::copy(spectrum.begin(), spectrum.begin() + a, work.begin());
        std::copy(spectrum.begin() + start, spectrum.begin() + start + a, work.begin() + start);
        const double* low = work.data();
        const double* high = work.data() + start;
        double* out = spectrum.data();
        auto pair = [&](int i) {
            double even = 0.0;
            double odd = 0.0;
            lowPhases.collect(low, a, i, even, odd);
            highPhases.collect(high, a, i, even, odd);
            out[2 * i] = 2.0 * even;
            out[2 * i + 1] = 2.0 * odd;
        };
        int inside = a;
        int beyond = a;
        if (twoTaps) {
            inside = std::min(a, std::max({0, lowPhases.highest, highPhases.highest}));
            beyond = std::max(inside, a + std::min({0, lowPhases.lowest, highPhases.lowest}));
        }
        for (int i = 0; i < inside; ++i)
            pair(i);
        for (int i = inside; i < beyond; ++i) {
            double even = 0.0;
            double odd = 0.0;
            lowTwo.collect(low, i, even, odd);
            highTwo.collect(high, i, even, odd);
            out[2 * i] = 2.0 * even;
            out[2 * i + 1] = 2.0 * odd;
        }
        for (int i = beyond; i < a; ++i)
            pair(i);
        // The next finer band starts where it was written, also when halving dropped a value.
        bandStarts.pop_back();
        --level;
        currentLength = 2 * a;
    }
}

const int* FWT::bandLengths(int levels, int n)
{
    bandLengthTable.clear();
    if (levels < 1)
        return nullptr;
    for (int i = 0; i < levels; ++i) {
        int length = n;
        for (int halvings = levels - i; halvings > 0; --halvings)
            length /= 2;
        bandLengthTable.push_back(length);
    }
    return bandLengthTable.data();
}

void FWT::approximationLength(int levels, int n, int& detailTotal, int& approximation)
{
    detailTotal = 0;
    for (int i = 0; i < levels; ++i) {
        n /= 2;
        detailTotal += n;
    }
    approximation = n;
}

std::size_t FWT::heldBytes() const
{
    return sizeof(double) * (spectrum.capacity() + work.capacity())
           + sizeof(int) * (bandLengthTable.capacity() + bandStarts.capacity());
}

void FWT::release()
{
    lowPassAnalysis.clear();
    highPassAnalysis.clear();
    lowPassSynthesis.clear();
    highPassSynthesis.clear();
    spectrum = {};
    work = {};
    bandLengthTable = {};
    bandStarts.clear();
    inputLength = currentLength = 0;
    level = 0;
    count = 0;
}
