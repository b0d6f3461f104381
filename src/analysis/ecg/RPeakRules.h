#pragma once

#include <vector>

// What both R-peak detectors share: the time limits of a heartbeat series, scaled by species
// (human ECG has a time divisor of 1, rodent ECG of 4, so rodent limits are four times
// shorter), the QRS band of a signal, which way its R waves point, the level QRS complexes
// reach around each sample, and the final placing and thinning of beats.
class RPeakRules
{
public:
    RPeakRules(double rate, double timeDivisor);

    // Human durations in seconds; the samples they span in this signal and species.
    static constexpr double RefractorySeconds = 0.12;
    static constexpr double ShortestRRSeconds = 0.25;
    static constexpr double LevelWindowSeconds = 2.0;
    // The two boxcars of the QRS band: the short one, applied twice, passes the R wave and
    // smooths away faster noise; the long one holds what is slower than a complex.
    static constexpr double SmoothingSeconds = 0.016;
    static constexpr double SlowSeconds = 0.12;
    int samplesOf(double humanSeconds) const;

    // Zero-phase band-pass around the QRS complex (about 5 to 20 Hz for human ECG): slow P
    // and T waves, baseline, mains hum and most muscle noise are gone.
    std::vector<double> qrsBand(const float* x, int n) const;

    // +1 when the R waves of the band point up, -1 when they point down; the hint decides
    // when the largest deflections of both signs are within 10 % of each other.
    static double polarity(const std::vector<double>& band, int window, double hint);

    // Sample of the largest signed value within radius of at.
    static int peakNear(const float* x, int n, int at, int radius, double sign);

    // Beats closer than the shortest interval to the one before: the stronger one stays.
    // strengths go with beats, one each, and are thinned alike.
    static void keepStrongest(std::vector<int>& beats, std::vector<double>& strengths,
                              int shortest);

    double rate() const { return sampleRate; }
    double divisor() const { return timeDivisor; }

private:
    double sampleRate;
    double timeDivisor;
};

// Around every sample of a detection signal: the level its QRS complexes reach (the median
// of the window maxima of its window and the neighbours, so one burst of noise or one large
// ectopic beat does not move it) and a floor above its noise (noiseFactor times the median
// magnitude of the window, which the complexes are too short to move).
class QrsLevels
{
public:
    QrsLevels(const std::vector<double>& signal, int window, double noiseFactor);

    // The larger of share x the QRS level and floorShare x the noise floor.
    double threshold(int i, double share, double floorShare = 1.0) const;
    double level(int i) const { return peaks[index(i)]; }

    static constexpr int Neighbours = 2;

private:
    int index(int i) const;

    int window;
    std::vector<double> peaks;
    std::vector<double> noise;
};
