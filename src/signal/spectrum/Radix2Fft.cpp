/*
 * Computes a forward FFT in single precision for power-of-two sizes. setSize prepares the
 * bit-reversal table and the twiddles; transform then reorders the input and merges blocks of
 * doubling length in the output. An unsuitable size sets n to 0, and the member transform then
 * leaves the output untouched.
 */
#include "signal/spectrum/Radix2Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The lowest bit is taken first and ends up highest: with 3 bits, 1 becomes 4 and 3 becomes 6.
int reverseBits(int value, int bits)
{
    int result = 0;
    for (int b = 0; b < bits; ++b) {
        result = (result << 1) | (value & 1);
        value >>= 1;
    }
    return result;
}

int log2Of(int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

// out[k] = E + w O, out[k + h] = E - w O, written out so the products and sums are
// those of the complex product w * O.
inline void butterfly(Radix2Fft::Complex* even, Radix2Fft::Complex* odd, Radix2Fft::Complex w)
{
    const float ore = odd->real();
    const float oim = odd->imag();
    const float tre = w.real() * ore - w.imag() * oim;
    const float tim = w.real() * oim + w.imag() * ore;
    const float ere = even->real();
    const float eim = even->imag();
    *even = {ere + tre, eim + tim};
    *odd = {ere - tre, eim - tim};
}

void permute(int n, const Radix2Fft::Complex* in, Radix2Fft::Complex* out, const int* table)
{
    // Reversal is its own inverse, so in place each pair is swapped once, from its smaller index;
    // swapping at both would undo it.
    if (in == out) {
        for (int i = 0; i < n; ++i) {
            if (table[i] > i)
                std::swap(out[i], out[table[i]]);
        }
    } else {
        for (int i = 0; i < n; ++i)
            out[table[i]] = in[i];
    }
}

}

Radix2Fft::Complex Radix2Fft::twiddle(int k, int n)
{
    if (n == 0 || k % n == 0)
        return {1.0f, 0.0f};
    const float theta = -2.0f * std::numbers::pi_v<float> * float(k) / float(n);
    return {std::cos(theta), std::sin(theta)};
}

void Radix2Fft::setSize(int size)
{
    n = isPowerOfTwo(size) ? size : 0;
    reversed.assign(n, 0);
    // The stages need 1, 2, 4 and so on up to n / 2 factors, n - 1 in all, and stage h starts at
    // entry h - 1.
    twiddles.assign(n > 1 ? n - 1 : 0, Complex());
    if (n == 0)
        return;
    const int bits = log2Of(n);
    for (int i = 0; i < n; ++i)
        reversed[i] = reverseBits(i, bits);
    for (int h = 1; h < n; h *= 2) {
        for (int k = 0; k < h; ++k)
            twiddles[h - 1 + k] = twiddle(k, 2 * h);
    }
}

void Radix2Fft::transform(const Complex* in, Complex* out) const
{
    if (n == 0 || !in || !out)
        return;
    permute(n, in, out, reversed.data());
    // The first stage's twiddle is exactly 1: w * O is O itself.
    for (int start = 0; start + 1 < n; start += 2) {
        const Complex e = out[start];
        const Complex o = out[start + 1];
        out[start] = {e.real() + o.real(), e.imag() + o.imag()};
        out[start + 1] = {e.real() - o.real(), e.imag() - o.imag()};
    }
    for (int h = 2; h < n; h *= 2) {
        const Complex* w = twiddles.data() + (h - 1);
        // Each block joins two finished halves of length h: with h = 4, entries 0 to 3 pair with 4
        // to 7, using twiddles 3 to 6 of the table.
        for (int start = 0; start < n; start += 2 * h) {
            Complex* block = out + start;
            for (int k = 0; k < h; ++k)
                butterfly(block + k, block + k + h, w[k]);
        }
    }
}

bool Radix2Fft::transform(int n, const Complex* in, Complex* out)
{
    if (!isPowerOfTwo(n) || !in || !out)
        return false;
    // Callers of the plan-less form tend to repeat one size: keep that plan per thread.
    thread_local Radix2Fft plan;
    // Tables are rebuilt only when the size changes, so alternating sizes pay for it on each call.
    if (plan.size() != n)
        plan.setSize(n);
    plan.transform(in, out);
    return true;
}
