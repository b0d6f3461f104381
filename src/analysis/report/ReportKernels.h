#pragma once

#include "signal/spectrum/Radix2Fft.h"

#include <QList>

#include <complex>
#include <vector>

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

// What applyHannTaper does to a stretch of n samples, for callers that taper many: sample
// i is multiplied by edge[i] (1 away from the edges), then by factor (1 without
// normalise). That order gives applyHannTaper's values exactly.
struct HannTaper
{
    std::vector<double> edge;
    double factor = 1.0;
};
HannTaper hannTaper(int n, double percent, bool normalise);
// The same into taper, whose edge keeps its memory from one stretch to the next.
void hannTaperInto(int n, double percent, bool normalise, HannTaper& taper);

// Amplitudes |X[k]| for k in [0, n/2] of the transform of n real samples, n a power of two
// of at least 4: a transform of n/2 points on the samples taken in pairs as complex
// numbers, split into the bins of the real one. The upper bins mirror these. Allocates
// nothing after setSize.
class RealAmplitudes
{
public:
    // False (nothing prepared) unless n is a power of two of at least 4.
    bool setSize(int n);
    int size() const { return points; }
    // count samples (at most size()), the rest of the transform's input zero; size()/2 + 1
    // amplitudes into out.
    void compute(const double* samples, int count, double* out);

private:
    int points = 0;
    BasicRadix2Fft<double> half;
    std::vector<ReportComplex> pairs;
    // e^(-2 pi i k / n) for k in [0, n/2].
    std::vector<ReportComplex> twiddles;
};

// The smallest power of two not below n (1 for n <= 1).
int nextPowerOfTwo(int n);
