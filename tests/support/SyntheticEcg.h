#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>

#include <cstdint>

// Synthetic single-channel ECG with known beat times, for tests of R-peak detection and
// heart rate. Each beat is a sum of Gaussian P, Q, R, S and T waves (microvolts); ectopic
// beats come early, have no P wave, a wide QRS, an inverted T and a compensatory pause.
// P and T move towards the QRS at fast rhythms, as the QT interval shortens.
struct SyntheticEcgOptions
{
    double rate = 250.0;          // Hz
    double duration = 60.0;       // s
    double heartRate = 72.0;      // beats per minute of the normal rhythm
    double rrJitter = 0.03;       // standard deviation of RR as a fraction of the mean
    int ectopicEvery = 0;         // every n-th beat is ectopic; 0: none
    double prematurity = 0.65;    // ectopic beat at this fraction of the normal RR
    double amplitude = 1000.0;    // R wave, microvolts
    double waveScale = 1.0;       // wave widths and offsets; 0.25 gives rodent-like beats
    double pAndT = 1.0;           // P and T amplitude factor; 0 leaves the QRS alone
    double noise = 0.0;           // white noise standard deviation, microvolts
    double wander = 0.0;          // baseline wander amplitude, microvolts
    double wanderHz = 0.3;
    double mains = 0.0;           // mains interference amplitude, microvolts
    double mainsHz = 50.0;
    double offset = 0.0;          // constant offset, microvolts
    double respiration = 0.0;     // beat amplitude swings by this fraction with breathing
    double respirationHz = 0.25;
    double arrhythmia = 0.0;      // RR swings by this fraction with breathing (sinus arrhythmia)
    double emgPerMinute = 0.0;    // bursts of muscle noise per minute, 0.4 to 2.5 s each
    double emg = 0.0;             // RMS of the muscle noise inside a burst, microvolts
    double polarity = 1.0;        // -1: the whole ECG upside down, as from swapped electrodes
    double tallT = 0.0;           // T wave of normal beats inside episodes, microvolts; 0: none
    double tallTPerMinute = 0.0;  // episodes of tall T waves per minute, 10 to 30 s each
    double bumpsPerMinute = 0.0;  // motion bumps: Gaussian deflections of either sign
    double bumpMin = 300.0;       // their height, microvolts
    double bumpMax = 1000.0;
    double bumpWidthMin = 0.017;  // their width (standard deviation, as of the waves), s
    double bumpWidthMax = 0.064;
    std::uint32_t seed = 1;

    // A human preset and a rodent one (short waves, fast rhythm).
    static SyntheticEcgOptions human(double rate, double heartRate = 72.0);
    static SyntheticEcgOptions rodent(double rate, double heartRate = 420.0);
    // These options as a belt records them on a moving subject: an electrode offset, white
    // noise, baseline wander, mains hum, breathing that swings the amplitude and the rhythm,
    // and bursts of muscle noise.
    SyntheticEcgOptions onTheMove() const;
    // On the move with what strains a detector most: strong muscle noise, episodes of tall
    // T waves (0.65 mV) and motion bumps 40 to 150 ms wide at half their height, 0.3 to 1 mV
    // high, either way up, ten a minute.
    SyntheticEcgOptions withArtefacts() const;
};
Q_DECLARE_METATYPE(SyntheticEcgOptions)

struct SyntheticEcg
{
    double rate = 0.0;
    QList<float> samples;
    QList<double> beatTimes;   // R-peak times, s from the first sample
    QList<bool> ectopic;       // per beat
    QList<QPair<double, double>> emgBursts; // start and end, s
    QList<QPair<double, double>> tallTEpisodes; // start and end, s
    QList<double> bumps;       // centres of the motion bumps, s

    static SyntheticEcg make(const SyntheticEcgOptions& options);
};

// Beat-by-beat comparison: every detected time is matched to the nearest unmatched true
// beat within the tolerance. Only pairs whose true beat lies inside [from, to], and
// unmatched times inside it, count, so that edge effects of a block do not blur the figures.
struct BeatMatch
{
    int truePositives = 0;
    int falseNegatives = 0;
    int falsePositives = 0;

    double sensitivity() const;
    double positivePredictivity() const;

    static BeatMatch compare(const QList<double>& truth, const QList<double>& detected,
                             double tolerance, double from, double to);
};
