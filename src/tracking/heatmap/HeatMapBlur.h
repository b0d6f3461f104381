#pragma once

#include <vector>

// The heat map's stamp laid at every visited cell and summed, by FFT: the counts are
// transformed, multiplied by the stamp's transform and transformed back, on a grid
// large enough that the cyclic sums equal the plain ones. Double precision keeps every
// sum within a small fraction of its whole value, so rounding gives the exact sums.
// Plans, buffers and the stamp's transform stay for the next picture of the same size.
class HeatMapBlur
{
public:
    HeatMapBlur() = default;
    ~HeatMapBlur();
    HeatMapBlur(const HeatMapBlur&) = delete;
    HeatMapBlur& operator=(const HeatMapBlur&) = delete;

    // The weights of a (2 x radius + 1) square stamp, row-major; the stamp reaches from
    // -radius to radius - 1 around its cell. Forgets the prepared transforms.
    void setStamp(const unsigned char* weights, int radius);

    // The sums for counts of width x height, row-major: at (x, y) the sum over every cell
    // (cx, cy) of its count times the weight at (radius + x - cx, radius + y - cy), whole
    // numbers. Row y starts at sums + y * stride(). Valid until the next call; null when
    // FFTW cannot plan the size.
    const double* blur(const std::vector<int>& counts, int width, int height);
    int stride() const { return columns; }

    // The smallest length from minimum on whose prime factors are 2, 3, 5 and 7 only,
    // which FFTW transforms fastest.
    static int goodLength(int minimum);

private:
    bool prepare(int width, int height);
    void release();

    std::vector<unsigned char> stamp;
    int radius = -1;
    int preparedWidth = 0;
    int preparedHeight = 0;
    int rows = 0;
    int columns = 0;
    void* forward = nullptr;
    void* backward = nullptr;
    double* grid = nullptr;
    void* spectrum = nullptr;
    void* stampSpectrum = nullptr;
};
