#pragma once

#include "analysis/ecg/FWT.h"

#include <QString>

#include <vector>

// Removes the ECG baseline below about 0.8 Hz: the samples, extended by one second of
// reflection on each side, are decomposed with daub2 until the approximation lies below
// 0.8 Hz, the approximation is zeroed and the signal rebuilt.
class EcgDenoise : public FWT
{
public:
    EcgDenoise() = default;
    ~EcgDenoise() override = default;

    void initialize(const QString& folder, double* samples, int n, double rate, bool mirror);
    // Overwrites the samples given to initialize; false when the filter file cannot be read
    // or the rate is too low to tell baseline from signal.
    bool removeBaseline();

    // Number of levels removeBaseline uses at a rate.
    static int baselineLevels(double rate);
    int extendedLength() const { return extendedTotal; }

private:
    QString folder;
    double* target = nullptr;
    // The extended samples lie in the spectrum, padded with the last of them to whole blocks
    // of the transform, until removeBaseline() transforms them.
    int extendedTotal = 0;
    bool filled = false;
    int edge = 0;
    // The block's own length; the transform's count covers the extended copy.
    int blockLength = 0;
};
