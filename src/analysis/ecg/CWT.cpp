#include "analysis/ecg/CWT.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define CWT_AVX 1
#endif

namespace {
constexpr double TwoPi = 6.28;

// Four partial sums, so the compiler can keep several products in flight (a single running
// sum has to be added in order).
double dot(const double* x, const double* y, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += x[k] * y[k];
        s1 += x[k + 1] * y[k + 1];
        s2 += x[k + 2] * y[k + 2];
        s3 += x[k + 3] * y[k + 3];
    }
    for (; k < n; ++k)
        s0 += x[k] * y[k];
    return (s0 + s1) + (s2 + s3);
}

// dot() of x and of x + 1 with y, each summed exactly as dot() sums it, the two side by
// side in the lanes of one register: they share their loads of y, and a long signal
// costs half the instructions.
void dot2(const double* x, const double* y, int n, double* out)
{
#if defined(__SSE2__)
    __m128d s0 = _mm_setzero_pd();
    __m128d s1 = _mm_setzero_pd();
    __m128d s2 = _mm_setzero_pd();
    __m128d s3 = _mm_setzero_pd();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(x + k), _mm_set1_pd(y[k])));
        s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(x + k + 1), _mm_set1_pd(y[k + 1])));
        s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(x + k + 2), _mm_set1_pd(y[k + 2])));
        s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(x + k + 3), _mm_set1_pd(y[k + 3])));
    }
    for (; k < n; ++k)
        s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(x + k), _mm_set1_pd(y[k])));
    _mm_storeu_pd(out, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
#else
    out[0] = dot(x, y, n);
    out[1] = dot(x + 1, y, n);
#endif
}

#if defined(CWT_AVX)
// The same for four positions in the lanes of one AVX register, on processors that have
// it: multiplications and additions stay apart, so every sum rounds as dot()'s does.
__attribute__((target("avx"))) void dot4(const double* x, const double* y, int n,
                                         double* out)
{
    __m256d s0 = _mm256_setzero_pd();
    __m256d s1 = _mm256_setzero_pd();
    __m256d s2 = _mm256_setzero_pd();
    __m256d s3 = _mm256_setzero_pd();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(x + k), _mm256_set1_pd(y[k])));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(x + k + 1),
                                             _mm256_set1_pd(y[k + 1])));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_loadu_pd(x + k + 2),
                                             _mm256_set1_pd(y[k + 2])));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_loadu_pd(x + k + 3),
                                             _mm256_set1_pd(y[k + 3])));
    }
    for (; k < n; ++k)
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(x + k), _mm256_set1_pd(y[k])));
    _mm256_storeu_pd(out, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
}

// Eight positions in the lanes of an AVX-512 register per group; products are not fused
// into the additions (the instruction set has fused ones), so every sum still rounds as
// dot()'s does. Two groups keep twice the sums in flight, so an addition no longer waits on
// the one before it.
template <int Groups>
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void
dotEights(const double* x, const double* y, int n, double* out)
{
    __m512d s[4][Groups];
    // The loops over sums unroll fully, so the sums stay in registers.
#pragma GCC unroll 4
    for (auto& sums : s) {
#pragma GCC unroll 2
        for (__m512d& v : sums)
            v = _mm512_setzero_pd();
    }
    int k = 0;
    for (; k + 4 <= n; k += 4) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const __m512d yj = _mm512_set1_pd(y[k + j]);
#pragma GCC unroll 2
            for (int g = 0; g < Groups; ++g)
                s[j][g] = _mm512_add_pd(s[j][g],
                                        _mm512_mul_pd(_mm512_loadu_pd(x + k + j + 8 * g), yj));
        }
    }
    for (; k < n; ++k) {
        const __m512d yk = _mm512_set1_pd(y[k]);
#pragma GCC unroll 2
        for (int g = 0; g < Groups; ++g)
            s[0][g] = _mm512_add_pd(s[0][g], _mm512_mul_pd(_mm512_loadu_pd(x + k + 8 * g), yk));
    }
#pragma GCC unroll 2
    for (int g = 0; g < Groups; ++g)
        _mm512_storeu_pd(out + 8 * g, _mm512_add_pd(_mm512_add_pd(s[0][g], s[1][g]),
                                                    _mm512_add_pd(s[2][g], s[3][g])));
}

bool hasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

bool hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
#endif

constexpr double TinyValue = 1e-7;
constexpr int TinyValuesBeforeCut = 15;
} // namespace

void CWT::initialize(int size, int kind, double w0, double rate)
{
    this->size = size > 0 ? size : 0;
    this->kind = kind;
    this->w0 = w0;
    if (rate != 0.0)
        this->rate = rate;
    count = this->size;
    // Every transform writes all of it.
    output.resize(this->size);
    realTable.clear();
    imagTable.clear();
    supportFound = false;
    support = 0;
}

double CWT::scaleFactor(int kind, double w0)
{
    static const double factors[] = {0.22222, 0.15833, 1.0, 1.0, 0.0, 0.2, 0.16,
                                     0.224, 0.272, 0.316, 0.354, 0.388, 0.42};
    if (kind == 4)
        return 0.1589 * w0;
    if (kind < 0 || kind > 12)
        return 0.0;
    return factors[kind];
}

void CWT::sample(double t, double& re, double& im) const
{
    const double g = std::exp(-t * t / 2.0);
    const double t2 = t * t;
    im = 0.0;
    switch (kind) {
    case 0: re = (1.0 - t2) * g; break;
    case 1: re = t * g; break;
    case 2: re = (std::cos(TwoPi * t) - std::sin(TwoPi * t)) * g; break;
    case 3:
        re = std::cos(TwoPi * t) * g;
        im = std::sin(TwoPi * t) * g;
        break;
    case 4: {
        const double c = std::exp(-w0 * w0 / 2.0);
        re = (std::cos(w0 * t) - c) * g;
        im = (std::sin(w0 * t) - c) * g;
        break;
    }
    case 5: re = g; break;
    case 6: re = -t * g; break;
    case 7: re = (t2 - 1.0) * g; break;
    case 8: re = (3.0 * t - t2 * t) * g; break;
    case 9: re = (3.0 - 6.0 * t2 + t2 * t2) * g; break;
    case 10: re = (10.0 * t2 * t - 15.0 * t - t2 * t2 * t) * g; break;
    case 11: re = (45.0 * t2 - 15.0 - 15.0 * t2 * t2 + t2 * t2 * t2) * g; break;
    case 12: re = (105.0 * t - 105.0 * t2 * t + 21.0 * t2 * t2 * t - t2 * t2 * t2 * t) * g; break;
    default: re = 0.0; break;
    }
}

double CWT::edgeSample(int p) const
{
    if (p < 0) {
        if (mirror)
            return samples[-p];
        return leftValue != 0.0 ? leftValue : samples[0];
    }
    if (p >= size) {
        if (mirror)
            return samples[2 * (size - 1) - p];
        return rightValue != 0.0 ? rightValue : samples[size - 1];
    }
    return samples[p];
}

void CWT::tabulate(double scale, bool complex)
{
    Tabulated& t = tabulated;
    t.kind = kind;
    t.w0 = w0;
    t.scale = scale;
    t.decayed = false;
    t.re.clear();
    t.im.clear();
    // Positive offsets until the wavelet has decayed (more than 15 tiny values seen).
    int tiny = 0;
    for (int i = 0; i < size; ++i) {
        double r, m;
        sample(i / scale, r, m);
        t.re.push_back(r);
        if (complex)
            t.im.push_back(m);
        if (std::fabs(r) < TinyValue && ++tiny > TinyValuesBeforeCut) {
            t.decayed = true;
            break;
        }
    }
    const int count = int(t.re.size());
    t.negativeRe.assign(count, 0.0);
    t.negativeIm.assign(complex ? count : 0, 0.0);
    for (int i = 1; i < count; ++i) {
        double r, m;
        sample(-i / scale, r, m);
        t.negativeRe[i] = r;
        if (complex)
            t.negativeIm[i] = m;
    }
}

double* CWT::transform(const double* samples, double frequency, bool mirror, double leftValue,
                       double rightValue)
{
    this->samples = samples;
    this->mirror = mirror;
    this->leftValue = leftValue;
    this->rightValue = rightValue;
    if (size == 0 || !samples) {
        std::fill(output.begin(), output.end(), 0.0);
        return output.data();
    }

    const double scale = rate * scaleFactor(kind, w0) / frequency;
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        // Unknown kind or a frequency of 0: no wavelet to correlate with.
        output.assign(size, 0.0);
        return output.data();
    }
    const bool complex = kind == 3 || kind == 4;
    const Tabulated& t = tabulated;
    if (t.kind != kind || t.w0 != w0 || t.scale != scale
        || (!t.decayed && int(t.re.size()) < size))
        tabulate(scale, complex);

    // The table as it would be made for this size: cut where it decayed, or at the size.
    const int decayedAt = int(t.re.size()) - 1;
    supportFound = t.decayed && decayedAt < size;
    support = supportFound ? decayedAt : size;
    const int width = 2 * support - 1;
    const int center = support - 1;
    realTable.assign(width, 0.0);
    imagTable.assign(complex ? width : 0, 0.0);
    for (int i = 0; i < support; ++i) {
        realTable[center + i] = t.re[i];
        if (complex)
            imagTable[center + i] = t.im[i];
    }
    for (int i = 1; i < support; ++i) {
        realTable[center - i] = t.negativeRe[i];
        if (complex)
            imagTable[center - i] = t.negativeIm[i];
    }

    // Mirroring stays inside the array: |p - a| < support <= size.
    padded.resize(size + 2 * center);
    std::copy(samples, samples + size, padded.begin() + center);
    if (mirror) {
        for (int j = 0; j < center; ++j) {
            padded[j] = samples[center - j];
            padded[center + size + j] = samples[size - 2 - j];
        }
    } else {
        for (int j = 0; j < center; ++j) {
            padded[j] = edgeSample(j - center);
            padded[center + size + j] = edgeSample(size + j);
        }
    }

    const double norm = 1.0 / std::sqrt(scale);
    const double* rt = realTable.data();
    const double* it = imagTable.data();
    int a = 0;
    if (!complex && kind != 2) {
        // Most wavelets are real: sixteen, eight, four or two positions at a time.
        double r[16];
#if defined(CWT_AVX)
        if (hasAvx512()) {
            for (; a + 16 <= size; a += 16) {
                dotEights<2>(padded.data() + a, rt, width, r);
                for (int o = 0; o < 16; ++o)
                    output[a + o] = r[o] * norm;
            }
            for (; a + 8 <= size; a += 8) {
                dotEights<1>(padded.data() + a, rt, width, r);
                for (int o = 0; o < 8; ++o)
                    output[a + o] = r[o] * norm;
            }
        }
        if (hasAvx()) {
            for (; a + 4 <= size; a += 4) {
                dot4(padded.data() + a, rt, width, r);
                for (int o = 0; o < 4; ++o)
                    output[a + o] = r[o] * norm;
            }
        }
#endif
        for (; a + 2 <= size; a += 2) {
            dot2(padded.data() + a, rt, width, r);
            output[a] = r[0] * norm;
            output[a + 1] = r[1] * norm;
        }
    }
    for (; a < size; ++a) {
        const double* x = padded.data() + a;
        const double r = dot(x, rt, width);
        double value = r;
        if (complex) {
            const double m = dot(x, it, width);
            value = std::sqrt(r * r + m * m) / (kind == 3 ? std::sqrt(TwoPi)
                                                          : std::pow(3.14, 0.25));
        } else if (kind == 2) {
            value = r / std::sqrt(TwoPi);
        }
        output[a] = value * norm;
    }
    return output.data();
}

void CWT::release()
{
    output = {};
    realTable = {};
    imagTable = {};
    padded = {};
    tabulated = {};
    samples = nullptr;
    size = 0;
    count = 0;
}
