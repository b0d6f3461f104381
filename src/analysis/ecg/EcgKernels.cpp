#include "analysis/ecg/EcgKernels.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ECG_X86 1
#endif

namespace {

std::atomic<int> chosenPath{-1};

EcgKernels::Path fromEnvironment()
{
    const char* scalar = std::getenv("TARVEX_SCALAR_PATHS");
    if (scalar && *scalar && std::strcmp(scalar, "0") != 0)
        return EcgKernels::Path::Scalar;
    return EcgKernels::widestPath();
}

#if defined(ECG_X86)
// dot() of x and of x + 1 with y, each summed exactly as dot() sums it, the two side by
// side in the lanes of one register: they share their loads of y, and a long signal
// costs half the instructions.
void dot2(const double* x, const double* y, int n, double* out)
{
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
}

// The same for four positions in the lanes of one AVX register: multiplications and
// additions stay apart, so every sum rounds as dot()'s does.
__attribute__((target("avx"), optimize("fp-contract=off"))) void dot4(const double* x,
                                                                       const double* y, int n,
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

// For eight places o = 0..7 at once, the sum over i of x[(o + i) * step] * y[i], each added
// up in increasing i as the one place at a time loop does (no fused products).
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void
stridedDotsAvx512(const double* x, int step, const double* y, int length, double* out)
{
    __m512d sum = _mm512_setzero_pd();
    if (step == 1) {
        for (int i = 0; i < length; ++i)
            sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_loadu_pd(x + i), _mm512_set1_pd(y[i])));
    } else {
        const long long d = step;
        const __m512i places = _mm512_set_epi64(7 * d, 6 * d, 5 * d, 4 * d, 3 * d, 2 * d, d, 0);
        // The masked gather starts from zeros: the plain one leaves its source undefined.
        const __m512d zeros = _mm512_setzero_pd();
        for (int i = 0; i < length; ++i) {
            const __m512d w = _mm512_mask_i64gather_pd(zeros, 0xFF, places, x + i * step, 8);
            sum = _mm512_add_pd(sum, _mm512_mul_pd(w, _mm512_set1_pd(y[i])));
        }
    }
    _mm512_storeu_pd(out, sum);
}

// The partition of selectKth() below over whole eights of from[lo, hi): each eight's values
// below the pivot go to the front in their order, those above it to the back from above
// downwards, so every value lands where the one at a time loop puts it. Answers where that
// loop goes on.
__attribute__((target("avx512f,popcnt"))) int partitionEights(const double* from, double* to,
                                                               int lo, int hi, double pivot,
                                                               int& below, int& above)
{
    const __m512d p = _mm512_set1_pd(pivot);
    const __m512i reversed = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    int j = lo;
    // The back's store starts seven places below above.
    for (; j + 8 <= hi && above >= 7; j += 8) {
        const __m512d v = _mm512_loadu_pd(from + j);
        const __mmask8 less = _mm512_cmp_pd_mask(v, p, _CMP_LT_OQ);
        const __mmask8 more = _mm512_cmp_pd_mask(v, p, _CMP_GT_OQ);
        const int lessCount = _mm_popcnt_u32(less);
        const int moreCount = _mm_popcnt_u32(more);
        _mm512_mask_storeu_pd(to + below, __mmask8((1u << lessCount) - 1),
                              _mm512_maskz_compress_pd(less, v));
        _mm512_mask_storeu_pd(to + above - 7, __mmask8(0xFFu << (8 - moreCount)),
                              _mm512_maskz_permutexvar_pd(0xFF, reversed,
                                                           _mm512_maskz_compress_pd(more, v)));
        below += lessCount;
        above -= moreCount;
    }
    return j;
}
#endif

// The value a stable sort of a few values puts at k, found by counting: sorting them
// mispredicts a branch at every other value. Equal values keep their order, so of -0 and
// +0 the same one is chosen. Null when a value is no number, which has no rank.
const double* ranked(const double* a, int n, int k)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != a[i])
            return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        int place = 0;
        for (int j = 0; j < n; ++j)
            place += (a[j] < a[i]) | ((a[j] == a[i]) & (j < i));
        if (place == k)
            return a + i;
    }
    return nullptr;
}

} // namespace

namespace EcgKernels {

Path widestPath()
{
#if defined(ECG_X86)
    static const Path widest = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt")
                                   ? Path::Avx512
                               : __builtin_cpu_supports("avx") ? Path::Avx
                                                               : Path::Scalar;
    return widest;
#else
    return Path::Scalar;
#endif
}

Path path()
{
    int chosen = chosenPath.load(std::memory_order_relaxed);
    if (chosen < 0) {
        chosen = int(fromEnvironment());
        chosenPath.store(chosen, std::memory_order_relaxed);
    }
    return Path(chosen);
}

void setPathForTest(Path wanted)
{
    chosenPath.store(std::min(int(wanted), int(widestPath())), std::memory_order_relaxed);
}

void restorePathForTest()
{
    chosenPath.store(-1, std::memory_order_relaxed);
}

const char* pathName(Path p)
{
    switch (p) {
    case Path::Avx512:
        return "AVX-512";
    case Path::Avx:
        return "AVX";
    case Path::Scalar:
        break;
    }
    return "scalar";
}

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

void correlate(const double* x, const double* y, int n, int count, double scale, double* out)
{
    int a = 0;
#if defined(ECG_X86)
    const Path widest = path();
    // Sixteen, eight, four or two positions at a time.
    double r[16];
    if (widest == Path::Avx512) {
        for (; a + 16 <= count; a += 16) {
            dotEights<2>(x + a, y, n, r);
            for (int o = 0; o < 16; ++o)
                out[a + o] = r[o] * scale;
        }
        for (; a + 8 <= count; a += 8) {
            dotEights<1>(x + a, y, n, r);
            for (int o = 0; o < 8; ++o)
                out[a + o] = r[o] * scale;
        }
    }
    if (widest != Path::Scalar) {
        for (; a + 4 <= count; a += 4) {
            dot4(x + a, y, n, r);
            for (int o = 0; o < 4; ++o)
                out[a + o] = r[o] * scale;
        }
        for (; a + 2 <= count; a += 2) {
            dot2(x + a, y, n, r);
            out[a] = r[0] * scale;
            out[a + 1] = r[1] * scale;
        }
    }
#endif
    for (; a < count; ++a)
        out[a] = dot(x + a, y, n) * scale;
}

void stridedDots(const double* x, int step, const double* y, int length, double* out)
{
#if defined(ECG_X86)
    if (path() == Path::Avx512) {
        stridedDotsAvx512(x, step, y, length, out);
        return;
    }
#endif
    for (int o = 0; o < 8; ++o) {
        const double* w = x + o * step;
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += w[i * step] * y[i];
        out[o] = sum;
    }
}

// Each round copies the values below the pivot to the front of the other buffer and those
// above it to the back, at places that depend on counts alone: in the short windows of
// noise the detectors take medians of, a partition that branches on the values or swaps
// them in place stalls at every other value.
double selectKth(double* a, int n, int k)
{
    constexpr int Largest = 1024;
    if (n > Largest) {
        std::nth_element(a, a + k, a + n);
        return a[k];
    }
    double other[Largest];
    double* from = a;
    double* to = other;
    int lo = 0;
    int hi = n;
#if defined(ECG_X86)
    const bool eights = path() == Path::Avx512;
#endif
    while (hi - lo > 16) {
        const double x = from[lo];
        const double y = from[lo + (hi - lo) / 2];
        const double pivot = std::max(std::min(x, y), std::min(std::max(x, y), from[hi - 1]));
        int below = lo;
        int above = hi - 1;
        int j = lo;
#if defined(ECG_X86)
        if (eights)
            j = partitionEights(from, to, lo, hi, pivot, below, above);
#endif
        for (; j < hi; ++j) {
            const double v = from[j];
            to[below] = v;
            to[above] = v;
            below += v < pivot;
            above -= v > pivot;
        }
        // [lo, below) lies below the pivot, (above, hi) above it, the rest equals it.
        if (k >= below && k <= above)
            return pivot;
        if (k < below)
            hi = below;
        else
            lo = above + 1;
        std::swap(from, to);
    }
    if (const double* kth = ranked(from + lo, hi - lo, k - lo))
        return *kth;
    for (int i = lo + 1; i < hi; ++i) {
        const double v = from[i];
        int j = i;
        for (; j > lo && from[j - 1] > v; --j)
            from[j] = from[j - 1];
        from[j] = v;
    }
    return from[k];
}

}
