#pragma once

#include <cstddef>

// Conversion of one signal's samples between physical values and the little-endian
// digital values of a data record (2 bytes in EDF, 3 in BDF), in the widest SIMD the
// processor offers. Results equal those of the conversion written sample by sample.
namespace EdfSampleCodec {

struct Scale
{
    double bitValue = 1;
    double offset = 0;
    int digitalMinimum = -32768;
    int digitalMaximum = 32767;
    int bytesPerSample = 2;
};

// digital = round(value * factor / bitValue - offset) to the nearest step (ties to even),
// clamped to the digital range; NaN becomes the digital minimum.
void Encode(const double* values, std::size_t count, double factor, const Scale& scale,
            unsigned char* out);
void Encode(const float* values, std::size_t count, double factor, const Scale& scale,
            unsigned char* out);

// value = (digital clamped to the digital range + offset) * bitValue * factor
void Decode(const unsigned char* bytes, std::size_t count, const Scale& scale, double factor,
            double* out);
void Decode(const unsigned char* bytes, std::size_t count, const Scale& scale, double factor,
            float* out);

}
