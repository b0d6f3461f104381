#pragma once

#include "analysis/ecg/BlockArray.h"
#include "analysis/ecg/Signal.h"

#include <cstddef>
#include <vector>

// Continuous wavelet transform at one frequency. Kinds: 0 Mexican hat, 1 t*gauss,
// 2 and 3 real and complex 6.28 Morlet, 4 Morlet with centre w0, 5..12 the Gaussian and its
// first to seventh derivatives. The wavelet table is cut where it has decayed, so a long
// signal costs time in proportion to its length.
class CWT : public Signal
{
public:
    CWT() = default;
    ~CWT() override = default;

    // Keeps the wavelet table of the last transform: a transform of the same kind, w0 and
    // scale over another window of samples reuses it.
    void initialize(int size, int kind, double w0, double rate);
    // The transform of all size samples at frequency Hz; the array stays owned by this object
    // and is valid until the next call or release(). Edge values 0 mean the edge samples.
    double* transform(const double* samples, double frequency, bool mirror,
                      double leftValue = 0.0, double rightValue = 0.0);
    void release();
    // Bytes its arrays hold.
    std::size_t heldBytes() const;

    // Scale factor of a wavelet kind; 0 for an unknown kind.
    static double scaleFactor(int kind, double w0);

    int waveletSupport() const { return support; }
    bool isSupportCut() const { return supportFound; }

private:
    void sample(double t, double& re, double& im) const;
    double edgeSample(int p) const;
    // The wavelet at offsets 0, 1, ... and 0, -1, ... until it has decayed (or up to size).
    void tabulate(double scale, bool complex);

    double w0 = 0.0;
    int kind = 0;
    int size = 0;
    const double* samples = nullptr;
    BlockArray<double> output;
    // The wavelet at offsets -(support - 1) .. support - 1; index support - 1 is offset 0.
    BlockArray<double> realTable;
    BlockArray<double> imagTable;
    bool supportFound = false;
    int support = 0;
    bool mirror = true;
    double leftValue = 0.0;
    double rightValue = 0.0;
    // The samples with support - 1 edge values on both sides, so the correlation is a plain
    // dot product.
    BlockArray<double> padded;

    struct Tabulated
    {
        int kind = -1;
        double w0 = 0.0;
        double scale = 0.0;
        bool decayed = false; // else cut at the size it was made for
        BlockArray<double> re, im, negativeRe, negativeIm;
    } tabulated;
};
