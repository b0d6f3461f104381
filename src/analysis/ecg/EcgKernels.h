#pragma once

// The numeric kernels of the R-peak detectors and the wavelet transform that have paths for
// wider vector units, chosen at run time by what the processor has. Every wide path gives
// its plain loop's results bit for bit: the same products, added in the same order, none
// fused, so each is tested against its plain loop exactly. Fused products and a folded
// correlation were measured too: they moved none of about 230 000 beats, but took 0.86 to
// 1.35x the time of these paths (1.16x faster at best, 1.35x slower at worst), too little
// to give the exact comparison up. TARVEX_SCALAR_PATHS set in the environment (to anything
// but 0 or nothing), read once, keeps every kernel to its plain loop, so the two can be
// compared on one machine.
namespace EcgKernels {

// The widest path the kernels take.
enum class Path { Scalar, Avx, Avx512 };
Path path();
// What the processor has, whatever the environment says.
Path widestPath();
// Tests: the kernels take at most this path from now on (no wider than the processor has);
// restorePathForTest() gives the environment's choice back.
void setPathForTest(Path path);
void restorePathForTest();
const char* pathName(Path path);

// sum x[k] * y[k] for k in [0, n), in four running sums taking every fourth product.
double dot(const double* x, const double* y, int n);
// out[a] = dot(x + a, y, n) * scale for a in [0, count): a correlation along x, which holds
// count + n - 1 values.
void correlate(const double* x, const double* y, int n, int count, double scale, double* out);
// out[o] = sum over i of x[(o + i) * step] * y[i], added in increasing i, for o in [0, 8).
void stridedDots(const double* x, int step, const double* y, int length, double* out);
// The k-th smallest of the n values (k < n), which it scrambles, as std::nth_element finds
// it.
double selectKth(double* a, int n, int k);

}
