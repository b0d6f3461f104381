#pragma once

#include <complex>
#include <cstddef>

// The vector loops of one spectrum window, in the widest SIMD the processor offers.
namespace SpectrumKernels {

float Sum(const float* values, std::size_t count);
// out[k] = (values[k] - mean) * weights[k], the mean being that of the values.
void CentreAndWeigh(const float* values, const float* weights, float* out, std::size_t count);
// out[k] = |bins[k]| * scale; returns the sum of out.
float Magnitudes(const std::complex<float>* bins, std::size_t count, float scale, float* out);
// sums[r] = sum of values[ranges[2r], ranges[2r + 1]) for r < rangeCount; every range must
// lie within the count values.
void RangeSums(const float* values, std::size_t count, const int* ranges,
               std::size_t rangeCount, float* sums);

}
