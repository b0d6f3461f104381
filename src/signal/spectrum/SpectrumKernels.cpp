#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "signal/spectrum/SpectrumKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "signal/spectrum/SpectrumKernels.h"

#include "signal/spectrum/RealFft.h"

#include <algorithm>
#include <cmath>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace tarvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most 256-bit vectors: on the short windows, where these passes weigh most against
// the transform, 512-bit ones gain nothing, and some processors run them at a lower clock.
using Tag = hn::CappedTag<float, 8>;
using Vec = hn::Vec<Tag>;

float SumFloats(const float* HWY_RESTRICT values, std::size_t count)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    // Four accumulators hide the latency of the additions.
    auto a = hn::Zero(d);
    auto b = hn::Zero(d);
    auto c = hn::Zero(d);
    auto e = hn::Zero(d);
    std::size_t i = 0;
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        a = hn::Add(a, hn::LoadU(d, values + i));
        b = hn::Add(b, hn::LoadU(d, values + i + lanes));
        c = hn::Add(c, hn::LoadU(d, values + i + 2 * lanes));
        e = hn::Add(e, hn::LoadU(d, values + i + 3 * lanes));
    }
    for (; i + lanes <= count; i += lanes)
        a = hn::Add(a, hn::LoadU(d, values + i));
    float sum = hn::GetLane(hn::SumOfLanes(d, hn::Add(hn::Add(a, b), hn::Add(c, e))));
    for (; i < count; ++i)
        sum += values[i];
    return sum;
}

void CentreAndTaperFloats(const float* HWY_RESTRICT values, std::size_t count,
                          const float* HWY_RESTRICT weights, std::size_t headEnd,
                          std::size_t tailStart, float gain, float* HWY_RESTRICT out,
                          std::size_t padded)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    const float mean = count > 0 ? SumFloats(values, count) / float(count) : 0.0f;
    const auto m = hn::Set(d, mean);
    const std::size_t whole = count - count % lanes;
    // The vectors that hold a tapered sample read the weights; the others the gain.
    const std::size_t middleBegin = std::min(whole, (headEnd + lanes - 1) / lanes * lanes);
    const std::size_t middleEnd = std::max(middleBegin, std::min(whole, tailStart / lanes * lanes));
    const auto weighted = [&](std::size_t i) {
        hn::StoreU(hn::Mul(hn::Sub(hn::LoadU(d, values + i), m), hn::LoadU(d, weights + i)), d,
                   out + i);
    };
    std::size_t i = 0;
    for (; i < middleBegin; i += lanes)
        weighted(i);
    const auto g = hn::Set(d, gain);
    for (; i < middleEnd; i += lanes)
        hn::StoreU(hn::Mul(hn::Sub(hn::LoadU(d, values + i), m), g), d, out + i);
    for (; i < whole; i += lanes)
        weighted(i);
    // The last vector ends with the samples, rewriting some with the same values.
    if (i < count && count >= lanes) {
        weighted(count - lanes);
    } else {
        for (; i < count; ++i)
            out[i] = (values[i] - mean) * weights[i];
    }
    std::fill(out + count, out + std::max(count, padded), 0.0f);
}

// A forward vector copy is safe for overlapping ranges with dst below src: every store
// lands on values already loaded. The C library's move instead takes, for large blocks,
// a string instruction that some processors run many times slower on overlapping ranges.
void MoveDownFloats(float* dst, const float* src, std::size_t count)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::LoadU(d, src + i), d, dst + i);
    for (; i < count; ++i)
        dst[i] = src[i];
}

// |bin| * scale = p * r * scale with p = re² + im² and r = 1/sqrt(p): the processor's
// reciprocal square root estimate and one Newton step, r' = r * (1.5 - p/2 * r²), are
// exact to float rounding (a few units in the last place) and, unlike a full square root,
// keep up with the loads. The scale is folded into the step. Emulated targets, whose
// estimate is coarse, take the square root.
struct AmplitudeScale
{
    Vec scale;
    Vec half;
    Vec threeHalves;

    AmplitudeScale(Tag d, float s)
        : scale(hn::Set(d, s)), half(hn::Set(d, 0.5f * s)), threeHalves(hn::Set(d, 1.5f * s))
    {
    }
};

HWY_INLINE Vec Amplitude(Tag d, Vec re, Vec im, const AmplitudeScale& s)
{
    const auto p = hn::MulAdd(re, re, hn::Mul(im, im));
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    (void)d;
    return hn::Mul(hn::Sqrt(p), s.scale);
#else
    const auto r = hn::ApproximateReciprocalSqrt(p);
    const auto pr = hn::Mul(p, r);
    const auto step = hn::NegMulAdd(hn::Mul(pr, r), s.half, s.threeHalves);
    // A zero (or denormal) power has no reciprocal root: its amplitude is 0.
    return hn::IfThenElseZero(hn::Gt(p, hn::Set(d, std::numeric_limits<float>::min())),
                              hn::Mul(pr, step));
#endif
}

// Adds v to the running segment sum, closing the segments whose break falls before the
// end of v's lanes, which start at index i.
struct Segments
{
    const int* breaks;
    std::size_t breakCount;
    float* sums;
    std::size_t next = 0;
    std::size_t nextBreak;
    Vec acc;
    // Of all values, apart from the segments: the total is ready as soon as the last
    // value is in, without summing the segments.
    Vec total;

    Segments(Tag d, const int* b, std::size_t count, float* s)
        : breaks(b), breakCount(count), sums(s), acc(hn::Zero(d)), total(hn::Zero(d))
    {
        nextBreak = count > 0 ? std::size_t(b[0]) : std::numeric_limits<std::size_t>::max();
    }

    HWY_INLINE void add(Tag d, std::size_t i, Vec v)
    {
        total = hn::Add(total, v);
        while (HWY_UNLIKELY(nextBreak < i + hn::Lanes(d))) {
            const auto below = hn::FirstN(d, nextBreak - i);
            acc = hn::Add(acc, hn::IfThenElseZero(below, v));
            v = hn::IfThenZeroElse(below, v);
            close(d);
        }
        acc = hn::Add(acc, v);
    }

    // values[from, count) in order, count >= one vector. The last vector ends with the
    // values; its lanes already summed count no more.
    HWY_INLINE void addStored(Tag d, const float* HWY_RESTRICT values, std::size_t from,
                              std::size_t count)
    {
        const std::size_t lanes = hn::Lanes(d);
        std::size_t i = from;
        for (; i + lanes <= count; i += lanes)
            add(d, i, hn::LoadU(d, values + i));
        if (i < count) {
            const std::size_t last = count - lanes;
            add(d, last,
                hn::IfThenZeroElse(hn::FirstN(d, i - last), hn::LoadU(d, values + last)));
        }
    }

    // One value at index i, after all values below it.
    HWY_INLINE void addOne(Tag d, std::size_t i, float value)
    {
        while (nextBreak <= i)
            close(d);
        const auto v = hn::IfThenElseZero(hn::FirstN(d, 1), hn::Set(d, value));
        acc = hn::Add(acc, v);
        total = hn::Add(total, v);
    }

    void close(Tag d)
    {
        sums[next] = hn::GetLane(hn::SumOfLanes(d, acc));
        acc = hn::Zero(d);
        ++next;
        nextBreak = next < breakCount ? std::size_t(breaks[next])
                                      : std::numeric_limits<std::size_t>::max();
    }

    // Closes the remaining segments; returns the total.
    float finish(Tag d)
    {
        while (next <= breakCount)
            close(d);
        return hn::GetLane(hn::SumOfLanes(d, total));
    }
};

float SegmentSumFloats(const float* HWY_RESTRICT values, std::size_t count,
                       const int* HWY_RESTRICT breaks, std::size_t breakCount,
                       float* HWY_RESTRICT sums)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    Segments segments(d, breaks, breakCount, sums);
    if (count < lanes) {
        HWY_ALIGN float rest[hn::MaxLanes(d)] = {};
        std::copy(values, values + count, rest);
        segments.add(d, 0, hn::Load(d, rest));
        return segments.finish(d);
    }
    segments.addStored(d, values, 0, count);
    return segments.finish(d);
}

// Bins k + j and half - k - j (lane j) come from the same two values Z[k + j] and
// Z[half - k - j], with twiddles w and -conj(w): one load of each serves both. Stores
// both; returns the lower.
HWY_INLINE Vec PairAmplitudes(Tag d, const float* HWY_RESTRICT z, std::size_t half,
                              const float* HWY_RESTRICT twiddleRe,
                              const float* HWY_RESTRICT twiddleIm, std::size_t k,
                              const AmplitudeScale& scale, float* HWY_RESTRICT out)
{
    const std::size_t mirror = half - k - hn::Lanes(d) + 1;
    Vec ar, ai, br, bi;
    hn::LoadInterleaved2(d, z + 2 * k, ar, ai);
    hn::LoadInterleaved2(d, z + 2 * mirror, br, bi);
    br = hn::Reverse(d, br);
    bi = hn::Reverse(d, bi);
    const auto wr = hn::LoadU(d, twiddleRe + k);
    const auto wi = hn::LoadU(d, twiddleIm + k);
    const auto s = hn::Add(ai, bi);
    const auto t = hn::Sub(br, ar);
    const auto p = hn::Add(ar, br);
    const auto q = hn::Sub(ai, bi);
    const auto u = hn::MulSub(wr, s, hn::Mul(wi, t));
    const auto v = hn::MulAdd(wr, t, hn::Mul(wi, s));
    const auto lower = Amplitude(d, hn::Add(p, u), hn::Add(q, v), scale);
    const auto upper = Amplitude(d, hn::Sub(p, u), hn::Sub(v, q), scale);
    hn::StoreU(hn::Reverse(d, upper), d, out + mirror);
    hn::StoreU(lower, d, out + k);
    return lower;
}

// The bins of the real transform from the half-size complex one (see RealFft), as
// amplitudes. z holds Z[0, half], twiddles cos and -sin of 2πk/n for k in [0, half];
// count <= half + 1 bins.
float AmplitudeFloats(const float* HWY_RESTRICT z, std::size_t half,
                      const float* HWY_RESTRICT twiddleRe, const float* HWY_RESTRICT twiddleIm,
                      std::size_t count, float scale, float* HWY_RESTRICT out,
                      const int* HWY_RESTRICT breaks, std::size_t breakCount,
                      float* HWY_RESTRICT sums)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    Segments segments(d, breaks, breakCount, sums);
    // The lower bins [0, middle) and the upper ones, their mirror images.
    const std::size_t middle = half / 2 + 1;
    if (count < half + 1 || half / 2 < lanes) {
        // Too few bins for whole vectors on both sides.
        for (std::size_t k = 0; k < count; ++k) {
            const float ar = z[2 * k];
            const float ai = z[2 * k + 1];
            const float br = z[2 * (half - k)];
            const float bi = z[2 * (half - k) + 1];
            const float s = ai + bi;
            const float t = br - ar;
            const float xr = ar + br + twiddleRe[k] * s - twiddleIm[k] * t;
            const float xi = ai - bi + twiddleRe[k] * t + twiddleIm[k] * s;
            out[k] = std::sqrt(xr * xr + xi * xi) * (0.5f * scale);
            segments.addOne(d, k, out[k]);
        }
        return segments.finish(d);
    }

    // Twice the bins, hence half the scale.
    const AmplitudeScale amplitudeScale(d, 0.5f * scale);
    std::size_t k = 0;
    for (; k + lanes <= middle; k += lanes) {
        const auto lower =
            PairAmplitudes(d, z, half, twiddleRe, twiddleIm, k, amplitudeScale, out);
        segments.add(d, k, lower);
    }
    // The last pair of vectors reaches the middle: it rewrites some amplitudes with the
    // same values, which count once.
    if (k < middle) {
        const std::size_t last = middle - lanes;
        const auto lower =
            PairAmplitudes(d, z, half, twiddleRe, twiddleIm, last, amplitudeScale, out);
        segments.add(d, last, hn::IfThenZeroElse(hn::FirstN(d, k - last), lower));
    }
    // The upper bins are summed in order, which their segments need, from what was stored.
    segments.addStored(d, out, middle, count);
    return segments.finish(d);
}

} // namespace HWY_NAMESPACE
} // namespace tarvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvex {
HWY_EXPORT(MoveDownFloats);
HWY_EXPORT(CentreAndTaperFloats);
HWY_EXPORT(SegmentSumFloats);
HWY_EXPORT(AmplitudeFloats);
}

void SpectrumKernels::MoveDown(float* dst, const float* src, std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(tarvex::MoveDownFloats)(dst, src, count);
}

void SpectrumKernels::CentreAndTaper(const float* values, std::size_t count, const Taper& taper,
                                     float* out, std::size_t padded)
{
    HWY_DYNAMIC_DISPATCH(tarvex::CentreAndTaperFloats)(values, count, taper.weights,
                                                      taper.headEnd, taper.tailStart,
                                                      taper.gain, out, padded);
}

float SpectrumKernels::SegmentSums(const float* values, std::size_t count, const int* breaks,
                                   std::size_t breakCount, float* sums)
{
    return HWY_DYNAMIC_DISPATCH(tarvex::SegmentSumFloats)(values, count, breaks, breakCount,
                                                          sums);
}

float SpectrumKernels::Amplitudes(const RealFft& fft, std::size_t count, float scale,
                                  float* out, const int* breaks, std::size_t breakCount,
                                  float* sums)
{
    const auto* z = reinterpret_cast<const float*>(fft.output());
    return HWY_DYNAMIC_DISPATCH(tarvex::AmplitudeFloats)(z, std::size_t(fft.halfSize()),
                                                         fft.twiddleRe(), fft.twiddleIm(),
                                                         count, scale, out, breaks, breakCount,
                                                         sums);
}
#endif
