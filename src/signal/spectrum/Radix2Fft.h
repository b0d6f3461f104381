#pragma once

#include <complex>
#include <vector>

// Unnormalised radix-2 decimation-in-time FFT on complex float,
// X[k] = sum x[j] e^(-2 pi i jk/n). The twiddles of every stage are those of the
// recursive even/odd split (make_w(k, stage size)), so results equal that form.
// A plan precomputes twiddles and the bit-reversed order once per size; a transform
// then allocates nothing.
class Radix2Fft
{
public:
    using Complex = std::complex<float>;

    static bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
    // 1 when k is a multiple of n, else e^(-2 pi i k/n) with the angle in float.
    static Complex twiddle(int k, int n);

    // Prepares transforms of n points; n must be a power of two (else the plan is empty).
    void setSize(int n);
    int size() const { return n; }

    // in and out hold size() entries and may be the same array.
    void transform(const Complex* in, Complex* out) const;

    // The same without a plan object: the last size's plan is kept per thread. False,
    // out untouched, unless n is a power of two.
    static bool transform(int n, const Complex* in, Complex* out);

private:
    int n = 0;
    std::vector<int> reversed;
    // Stage with half size h keeps its h twiddles at [h - 1, 2h - 1).
    std::vector<Complex> twiddles;
};
