#pragma once

#include <QList>

#include <complex>

// Numeric kernels of the spectral report and the table export: resampling, a radix-2
// FFT and its inverse, and an edge taper. Stateless free functions.

using ReportComplex = std::complex<double>;

// Resample to count values; the position of output i is i * n / count, so the last
// output lies before the last input. Fewer than two inputs give an empty list.
QList<double> interpolateBilinear(const QList<double>& values, int count);
// Catmull-Rom between inner points; the first interval and the last two repeat the
// input value at the position.
QList<double> interpolateBicubic(const QList<double>& values, int count);

// Forward transform X[k] = sum x[j] e^(-2 pi i jk/n). The length must be a power of
// two (callers pad); any other non-zero length gives an empty list.
QList<ReportComplex> fft(const QList<ReportComplex>& values);
// Inverse transform, divided by the length.
QList<ReportComplex> inverseFft(const QList<ReportComplex>& values);
// In-place forward transform of n values, n a power of two; false (data untouched)
// otherwise. Plans are cached per thread for the last size.
bool fftInPlace(ReportComplex* data, int n);

// Tapers percent (at most 50) of the samples at each end with a Hann edge; with
// normalise the result is scaled back to the energy of an untapered stretch.
QList<double> applyHannTaper(const QList<double>& samples, double percent, bool normalise);

// The smallest power of two not below n (1 for n <= 1).
int nextPowerOfTwo(int n);
