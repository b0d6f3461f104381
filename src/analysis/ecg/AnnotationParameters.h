#pragma once

// Limits of the wavelet ECG annotation; times in seconds, rates in beats per minute,
// amplitudes in the units of the samples.
struct AnnotationParameters
{
    int minRate = 40;
    int maxRate = 200;
    double qrsMinWidth = 0.04;
    double qrsMaxWidth = 0.2;
    double qrsFrequency = 13.0;
    // 1: square the QRS transform and filter it with bior13 instead of inter1.
    int qrsSquared = 0;
    double waveMinAmplitude = 0.2;
    double pqMin = 0.07;
    double pqMax = 0.2;
    double qtMin = 0.21;
    double qtMax = 0.48;
    double pFrequency = 9.0;
    double tFrequency = 3.0;
    // 1: search the T wave with the Gaussian instead of its derivative.
    int biphasicT = 0;
};
