#pragma once

// Common base of the wavelet ECG classes: a sampling rate, a sample count and the numeric
// operations of wavelet-domain denoising over plain arrays of double.
class Signal
{
public:
    Signal() = default;
    virtual ~Signal() = default;

    // Arithmetic mean; 0 for an empty array.
    static double mean(const double* p, int n);
    // Sample standard deviation (n - 1); 0 for fewer than two values.
    static double standardDeviation(const double* p, int n);
    // Extremes; both outputs stay untouched for an empty array.
    static void minMax(const double* p, int n, double& min, double& max);
    // |v| <= threshold: v * factor; larger values stay.
    static void hardThreshold(double* p, int n, double threshold, double factor);
    // |v| <= threshold: v * factor; larger values move towards 0 by (1 - factor) * threshold.
    static void softThreshold(double* p, int n, double threshold, double factor);
    // Thresholds one band window by window with sigma * lambda(rule); the tail with its own
    // sigma when it holds at least 6 values. rule 0: 0.3936 + 0.1829 ln(w), 1: sqrt(2 ln w),
    // 2: sqrt(2 ln(w ln w)).
    static void denoiseBand(double* p, int n, int window, int rule, bool soft);

protected:
    double rate = 0.0;
    int count = 0;
};
