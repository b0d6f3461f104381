#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "signal/spectrum/SpectrumKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "signal/spectrum/SpectrumKernels.h"

#include <cmath>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace tarvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most 256-bit vectors: processors that split 512-bit operations in two run these
// load- and store-bound loops slower with them, and a window's arrays are short.
using Tag = hn::CappedTag<float, 8>;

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

void CentreAndWeighFloats(const float* HWY_RESTRICT values, const float* HWY_RESTRICT weights,
                          float* HWY_RESTRICT out, std::size_t count)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    const float mean = count > 0 ? SumFloats(values, count) / float(count) : 0.0f;
    const auto m = hn::Set(d, mean);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::Mul(hn::Sub(hn::LoadU(d, values + i), m), hn::LoadU(d, weights + i)), d,
                   out + i);
    for (; i < count; ++i)
        out[i] = (values[i] - mean) * weights[i];
}

// |bin| = p * 1/sqrt(p) with p = re² + im²: the processor's reciprocal square root
// estimate and one Newton step are exact to float rounding (a few units in the last place)
// and, unlike a full square root, keep up with the loads. Emulated targets, whose estimate
// is coarse, take the square root.
template <class D>
hn::Vec<D> Magnitude(D d, hn::Vec<D> re, hn::Vec<D> im)
{
    const auto p = hn::MulAdd(re, re, hn::Mul(im, im));
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    (void)d;
    return hn::Sqrt(p);
#else
    const auto estimate = hn::ApproximateReciprocalSqrt(p);
    const auto half = hn::Mul(p, hn::Set(d, 0.5f));
    // r' = r * (1.5 - p/2 * r²)
    const auto refined = hn::Mul(
        estimate, hn::NegMulAdd(hn::Mul(half, estimate), estimate, hn::Set(d, 1.5f)));
    // A zero (or denormal) power has no reciprocal root: its amplitude is 0.
    return hn::IfThenElseZero(hn::Gt(p, hn::Set(d, std::numeric_limits<float>::min())),
                              hn::Mul(p, refined));
#endif
}

float MagnitudeFloats(const float* HWY_RESTRICT bins, std::size_t count, float scale,
                      float* HWY_RESTRICT out)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    const auto s = hn::Set(d, scale);
    // Two vectors per step into two totals, so that the additions need not wait.
    auto total = hn::Zero(d);
    auto other = hn::Zero(d);
    std::size_t i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes) {
        hn::Vec<Tag> re, im, re2, im2;
        hn::LoadInterleaved2(d, bins + 2 * i, re, im);
        hn::LoadInterleaved2(d, bins + 2 * (i + lanes), re2, im2);
        const auto m = hn::Mul(Magnitude(d, re, im), s);
        const auto m2 = hn::Mul(Magnitude(d, re2, im2), s);
        hn::StoreU(m, d, out + i);
        hn::StoreU(m2, d, out + i + lanes);
        total = hn::Add(total, m);
        other = hn::Add(other, m2);
    }
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<Tag> re, im;
        hn::LoadInterleaved2(d, bins + 2 * i, re, im);
        const auto m = hn::Mul(Magnitude(d, re, im), s);
        hn::StoreU(m, d, out + i);
        total = hn::Add(total, m);
    }
    float sum = hn::GetLane(hn::SumOfLanes(d, hn::Add(total, other)));
    for (; i < count; ++i) {
        const float re = bins[2 * i];
        const float im = bins[2 * i + 1];
        out[i] = std::sqrt(re * re + im * im) * scale;
        sum += out[i];
    }
    return sum;
}

// Sums of values[first, end) per range; a range's last partial vector is read whole
// while it lies within the values, masked to the range.
void RangeSumFloats(const float* HWY_RESTRICT values, std::size_t count,
                    const int* HWY_RESTRICT ranges, std::size_t rangeCount,
                    float* HWY_RESTRICT sums)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t r = 0; r < rangeCount; ++r) {
        const std::size_t first = std::size_t(ranges[2 * r]);
        const std::size_t end = std::size_t(ranges[2 * r + 1]);
        auto acc = hn::Zero(d);
        std::size_t i = first;
        for (; i + lanes <= end; i += lanes)
            acc = hn::Add(acc, hn::LoadU(d, values + i));
        float tail = 0.0f;
        if (i < end && i + lanes <= count) {
            acc = hn::Add(acc, hn::IfThenElseZero(hn::FirstN(d, end - i), hn::LoadU(d, values + i)));
        } else {
            for (; i < end; ++i)
                tail += values[i];
        }
        sums[r] = hn::GetLane(hn::SumOfLanes(d, acc)) + tail;
    }
}

} // namespace HWY_NAMESPACE
} // namespace tarvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvex {
HWY_EXPORT(SumFloats);
HWY_EXPORT(CentreAndWeighFloats);
HWY_EXPORT(MagnitudeFloats);
HWY_EXPORT(RangeSumFloats);
}

float SpectrumKernels::Sum(const float* values, std::size_t count)
{
    return HWY_DYNAMIC_DISPATCH(tarvex::SumFloats)(values, count);
}

void SpectrumKernels::CentreAndWeigh(const float* values, const float* weights, float* out,
                                     std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(tarvex::CentreAndWeighFloats)(values, weights, out, count);
}

float SpectrumKernels::Magnitudes(const std::complex<float>* bins, std::size_t count,
                                  float scale, float* out)
{
    const auto* values = reinterpret_cast<const float*>(bins);
    return HWY_DYNAMIC_DISPATCH(tarvex::MagnitudeFloats)(values, count, scale, out);
}

void SpectrumKernels::RangeSums(const float* values, std::size_t count, const int* ranges,
                                std::size_t rangeCount, float* sums)
{
    HWY_DYNAMIC_DISPATCH(tarvex::RangeSumFloats)(values, count, ranges, rangeCount, sums);
}
#endif
