#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

// Unnormalised radix-2 decimation-in-time FFT, X[k] = sum x[j] e^(-2 pi i jk/n), in
// float (live spectra) or double (report kernels). The twiddles of every stage are those
// of the recursive even/odd split (make_w(k, stage size)), so results equal that form.
// A plan precomputes twiddles and the bit-reversed order once per size; a transform
// then allocates nothing.
template<typename T>
class BasicRadix2Fft
{
public:
    using Complex = std::complex<T>;

    static bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

    // 1 when k is a multiple of n, else e^(-2 pi i k/n) with the angle in T.
    static Complex twiddle(int k, int n)
    {
        if (n == 0 || k % n == 0)
            return {T(1), T(0)};
        const T theta = T(-2) * std::numbers::pi_v<T> * T(k) / T(n);
        return {std::cos(theta), std::sin(theta)};
    }

    // Prepares transforms of n points; n must be a power of two (else the plan is empty).
    void setSize(int size)
    {
        n = isPowerOfTwo(size) ? size : 0;
        reversed.assign(n, 0);
        twiddles.assign(n > 1 ? n - 1 : 0, Complex());
        if (n == 0)
            return;
        int bits = 0;
        while ((1 << bits) < n)
            ++bits;
        for (int i = 0; i < n; ++i) {
            int value = i;
            int r = 0;
            for (int b = 0; b < bits; ++b) {
                r = (r << 1) | (value & 1);
                value >>= 1;
            }
            reversed[i] = r;
        }
        for (int h = 1; h < n; h *= 2) {
            for (int k = 0; k < h; ++k)
                twiddles[h - 1 + k] = twiddle(k, 2 * h);
        }
    }

    int size() const { return n; }

    // in and out hold size() entries and may be the same array.
    void transform(const Complex* in, Complex* out) const
    {
        if (n == 0 || !in || !out)
            return;
        permute(in, out);
        // The first stage's twiddle is exactly 1: w * O is O itself.
        for (int start = 0; start + 1 < n; start += 2) {
            const Complex e = out[start];
            const Complex o = out[start + 1];
            out[start] = {e.real() + o.real(), e.imag() + o.imag()};
            out[start + 1] = {e.real() - o.real(), e.imag() - o.imag()};
        }
        for (int h = 2; h < n; h *= 2) {
            const Complex* w = twiddles.data() + (h - 1);
            for (int start = 0; start < n; start += 2 * h) {
                Complex* block = out + start;
                for (int k = 0; k < h; ++k)
                    butterfly(block + k, block + k + h, w[k]);
            }
        }
    }

    // The same without a plan object: the last size's plan is kept per thread. False,
    // out untouched, unless n is a power of two.
    static bool transform(int n, const Complex* in, Complex* out)
    {
        if (!isPowerOfTwo(n) || !in || !out)
            return false;
        // Callers of the plan-less form tend to repeat one size.
        thread_local BasicRadix2Fft plan;
        if (plan.size() != n)
            plan.setSize(n);
        plan.transform(in, out);
        return true;
    }

private:
    // out[k] = E + w O, out[k + h] = E - w O, written out: std::complex's product checks
    // for infinities on every call.
    static void butterfly(Complex* even, Complex* odd, Complex w)
    {
        const T ore = odd->real();
        const T oim = odd->imag();
        const T tre = w.real() * ore - w.imag() * oim;
        const T tim = w.real() * oim + w.imag() * ore;
        const T ere = even->real();
        const T eim = even->imag();
        *even = {ere + tre, eim + tim};
        *odd = {ere - tre, eim - tim};
    }

    void permute(const Complex* in, Complex* out) const
    {
        if (in == out) {
            for (int i = 0; i < n; ++i) {
                if (reversed[i] > i)
                    std::swap(out[i], out[reversed[i]]);
            }
        } else {
            for (int i = 0; i < n; ++i)
                out[reversed[i]] = in[i];
        }
    }

    int n = 0;
    std::vector<int> reversed;
    // Stage with half size h keeps its h twiddles at [h - 1, 2h - 1).
    std::vector<Complex> twiddles;
};

using Radix2Fft = BasicRadix2Fft<float>;
