#pragma once

#include "analysis/report/ReportKernels.h"

// The real transforms of a report spectrum: FFTW's forward transform of n real samples into
// the n/2 + 1 bins of the non-negative frequencies, and its inverse from such bins back to
// n real values, unnormalised. The plans of each size are made once for the whole process
// and shared; the arrays are this object's, aligned as FFTW wants them, and kept from one
// stretch to the next, so a transform of a size met before allocates nothing.
class ReportTransform
{
public:
    ReportTransform() = default;
    ~ReportTransform();
    ReportTransform(const ReportTransform&) = delete;
    ReportTransform& operator=(const ReportTransform&) = delete;

    // Prepares transforms of n points, n a power of two (1 included); false, with nothing
    // prepared, for other lengths or when FFTW cannot plan or memory runs out.
    bool setSize(int n);
    int size() const { return n; }
    int binCount() const { return n / 2 + 1; }

    // n samples in, binCount() bins out.
    double* samples() { return real; }
    const ReportComplex* bins() const { return spectrum; }
    void forward();

    // binCount() bins in, which the transform overwrites; n values out,
    // x[i] = B[0] + 2 Re(sum over 0 < k < n/2 of B[k] e^(2 pi i k i / n)) + B[n/2] (-1)^i
    // with the imaginary parts of B[0] and B[n/2] ignored.
    ReportComplex* inverseBins() { return band; }
    const double* values() const { return signal; }
    void inverse();

private:
    void release();

    int n = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    double* real = nullptr;
    ReportComplex* spectrum = nullptr;
    ReportComplex* band = nullptr;
    double* signal = nullptr;
};
