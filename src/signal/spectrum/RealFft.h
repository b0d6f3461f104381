#pragma once

#include <complex>

// Forward transform of n real samples (n a power of two), unnormalised, by the textbook
// route: FFTW's complex transform of the n/2 pairs (x[2m], x[2m + 1]) taken as complex
// numbers, which FFTW runs about twice as fast as its own real transform of n points.
// The last step, splitting that half-size transform Z into the n/2 + 1 bins X of the real
// one, is left to the caller's pass over the bins (SpectrumKernels::Amplitudes), so that
// it costs no pass of its own:
//   2 X[k] = Z[k] + conj(Z[N - k]) - i w^k (Z[k] - conj(Z[N - k])),  N = n/2, w = e^(-2πi/n).
// The plan of each size is made once for the whole process and shared.
class RealFft
{
public:
    RealFft() = default;
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // How a plan is made: measured (FFTW times its candidate algorithms, once per size and
    // process, for transforms run many times a second) or estimated (at once, for a few
    // hundred transforms that would not repay the measuring). A measured plan of the size,
    // once there, serves an estimating caller too.
    enum class Planning { Measured, Estimated };

    // Prepares transforms of n points (n >= 1); 0 releases everything. False, with
    // nothing prepared, when FFTW cannot plan the size or memory runs out.
    bool setSize(int n, Planning planning = Planning::Measured);
    int size() const { return n; }

    // halfSize() pairs: at least size() samples, the rest (one for n = 1) zero. Aligned.
    float* input() { return in; }
    int halfSize() const { return half; }
    // Z[0, N], with Z[N] = Z[0] so that the split needs no special first and last bin;
    // valid after transform().
    const std::complex<float>* output() const { return out; }
    // cos(2πk/n) and -sin(2πk/n) for k in [0, N].
    const float* twiddleRe() const { return twiddles; }
    const float* twiddleIm() const { return twiddles + half + 1; }
    void transform();

private:
    void release();

    int n = 0;
    int half = 0;
    void* plan = nullptr;
    float* in = nullptr;
    std::complex<float>* out = nullptr;
    float* twiddles = nullptr;
};
