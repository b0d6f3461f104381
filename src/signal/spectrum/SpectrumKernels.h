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

}
