#pragma once

#include "analysis/ecg/BlockArray.h"
#include "analysis/ecg/Signal.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <vector>

// Dyadic discrete wavelet transform with the four filters read from a text file: blocks of
// analysis low-pass, analysis high-pass, synthesis low-pass and synthesis high-pass, each a
// length L, a zero index z (the tap that multiplies the current sample) and L coefficients.
// After J forward levels the spectrum holds the approximation at its start and the detail
// bands from the coarsest to the finest packed against its end.
class FWT : public Signal
{
public:
    FWT() = default;
    ~FWT() override = default;

    // False when the file cannot be read or does not hold four complete filters.
    bool loadFilters(const QString& path);
    // loadFilters, then a copy of the n samples becomes the spectrum.
    bool initialize(const QString& path, const double* samples, int n);
    void forward(int levels);
    void inverse(int levels);
    // levels entries, entry i = n / 2^(levels - i): detail band lengths, coarsest first.
    // Owned by this object; null for levels < 1.
    const int* bandLengths(int levels, int n);
    static void approximationLength(int levels, int n, int& detailTotal, int& approximation);
    void release();
    // Bytes its arrays hold.
    std::size_t heldBytes() const;

    double* spectrumData() { return spectrum.data(); }
    int spectrumLength() const { return inputLength; }
    int levelCount() const { return level; }
    int currentSize() const { return currentLength; }
    const QList<double>& analysisLowPass() const { return lowPassAnalysis; }
    const QList<double>& analysisHighPass() const { return highPassAnalysis; }
    const QList<double>& synthesisLowPass() const { return lowPassSynthesis; }
    const QList<double>& synthesisHighPass() const { return highPassSynthesis; }
    int analysisLowPassZero() const { return zeroLowAnalysis; }
    int analysisHighPassZero() const { return zeroHighAnalysis; }
    int synthesisLowPassZero() const { return zeroLowSynthesis; }
    int synthesisHighPassZero() const { return zeroHighSynthesis; }

protected:
    // The spectrum's array sized to n values, for a subclass to write its input into in
    // place of a copy; initializeFilled() then starts on it.
    double* inputArray(int n);
    bool initializeFilled(const QString& path);

private:
    // A spectrum of n values as it came.
    void start(int n);

    QList<double> lowPassAnalysis;
    QList<double> highPassAnalysis;
    QList<double> lowPassSynthesis;
    QList<double> highPassSynthesis;
    int zeroLowAnalysis = 0;
    int zeroHighAnalysis = 0;
    int zeroLowSynthesis = 0;
    int zeroHighSynthesis = 0;
    int level = 0;
    BlockArray<int> bandLengthTable;
    int inputLength = 0;
    int currentLength = 0;
    BlockArray<double> spectrum;
    BlockArray<double> work;
    // Start of every detail band written so far, finest first; the inverse walks it back.
    BlockArray<int> bandStarts;
};
