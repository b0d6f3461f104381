#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "signal/spectrum/SpectrumKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "signal/spectrum/SpectrumKernels.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace tarvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

float SumFloats(const float* HWY_RESTRICT values, std::size_t count)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    // Two accumulators hide the latency of the additions.
    auto a = hn::Zero(d);
    auto b = hn::Zero(d);
    std::size_t i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes) {
        a = hn::Add(a, hn::LoadU(d, values + i));
        b = hn::Add(b, hn::LoadU(d, values + i + lanes));
    }
    float sum = hn::GetLane(hn::SumOfLanes(d, hn::Add(a, b)));
    for (; i < count; ++i)
        sum += values[i];
    return sum;
}

void CentreAndWeighFloats(const float* HWY_RESTRICT values, const float* HWY_RESTRICT weights,
                          float* HWY_RESTRICT out, std::size_t count)
{
    const hn::ScalableTag<float> d;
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

float MagnitudeFloats(const float* HWY_RESTRICT bins, std::size_t count, float scale,
                      float* HWY_RESTRICT out)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto s = hn::Set(d, scale);
    auto total = hn::Zero(d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(d)> re, im;
        hn::LoadInterleaved2(d, bins + 2 * i, re, im);
        const auto m = hn::Mul(hn::Sqrt(hn::Add(hn::Mul(re, re), hn::Mul(im, im))), s);
        hn::StoreU(m, d, out + i);
        total = hn::Add(total, m);
    }
    float sum = hn::GetLane(hn::SumOfLanes(d, total));
    for (; i < count; ++i) {
        const float re = bins[2 * i];
        const float im = bins[2 * i + 1];
        out[i] = std::sqrt(re * re + im * im) * scale;
        sum += out[i];
    }
    return sum;
}

} // namespace HWY_NAMESPACE
} // namespace tarvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvex {
HWY_EXPORT(SumFloats);
HWY_EXPORT(CentreAndWeighFloats);
HWY_EXPORT(MagnitudeFloats);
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
#endif
