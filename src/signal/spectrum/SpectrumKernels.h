#pragma once

#include <cstddef>

class RealFft;

// The vector loops of one spectrum window, in the widest SIMD the processor offers. A
// window takes two passes besides the transform: one before it (mean and taper) and one
// after it (amplitudes and the sums of the rhythm bands).
namespace SpectrumKernels {

// Moves count values from src down to dst (dst <= src), the ranges possibly overlapping.
void MoveDown(float* dst, const float* src, std::size_t count);

// Weights of a window: weights[k] for k < headEnd and k >= tailStart, between them the
// same gain (equal to the weights there), so that the middle needs no weight loads.
struct Taper
{
    const float* weights = nullptr;
    std::size_t headEnd = 0;
    std::size_t tailStart = 0;
    float gain = 1.0f;
};

// out[k] = (values[k] - mean) * weight k for k < count, the mean being that of the
// values; out[count, padded) = 0.
void CentreAndTaper(const float* values, std::size_t count, const Taper& taper, float* out,
                    std::size_t padded);

// Sums of values over the segments that the breaks cut [0, count) into: sums[j] covers
// [breaks[j - 1], breaks[j]), with 0 before the first break and count after the last;
// breakCount + 1 sums. Breaks ascend and none exceeds count. Returns the sum of all values.
float SegmentSums(const float* values, std::size_t count, const int* breaks,
                  std::size_t breakCount, float* sums);

// out[k] = |X[k]| * scale for the first count bins X of the real transform that fft has
// just made, and the segment sums of out as above. Returns the sum of out.
float Amplitudes(const RealFft& fft, std::size_t count, float scale, float* out,
                 const int* breaks, std::size_t breakCount, float* sums);

}
