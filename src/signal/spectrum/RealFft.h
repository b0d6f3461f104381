#pragma once

#include <complex>

// Forward transform of n real samples into n/2 + 1 complex bins, unnormalised, through
// FFTW's single-precision real transform. The plan of each size is made once for the
// whole process and shared; FFTW picks the SIMD code for the processor at run time.
class RealFft
{
public:
    RealFft() = default;
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Prepares transforms of n points (n >= 1); 0 releases everything. False, with
    // nothing prepared, when FFTW cannot plan the size or memory runs out.
    bool setSize(int n);
    int size() const { return n; }

    // size() samples; what transform() reads. Aligned for SIMD.
    float* input() { return in; }
    // size() / 2 + 1 bins, valid after transform().
    const std::complex<float>* output() const { return out; }
    void transform();

private:
    void release();

    int n = 0;
    void* plan = nullptr;
    float* in = nullptr;
    std::complex<float>* out = nullptr;
};
