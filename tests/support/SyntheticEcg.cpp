/*
 * Builds an ECG signal from known beat times and scores a detector's times against them.
 * SyntheticEcg::make lays out the rhythm first, then sums into one sample list the beats, the
 * bumps, the muscle noise and last the offset, wander, hum and white noise. Three generators
 * derived from the one seed drive the rhythm with the white noise, the tall T episodes with the
 * bumps, and the muscle noise. BeatMatch::compare counts hits and errors, from which the two
 * ratios follow.
 */
#include "SyntheticEcg.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Wave
{
    double center;     // s from the R peak
    double width;      // s
    double amplitude;  // fraction of the R amplitude
};

// Normal beat and ectopic (ventricular-like) beat at waveScale 1.
const Wave NormalBeat[] = {
    {-0.20, 0.025, 0.12},  // P
    {-0.025, 0.008, -0.12}, // Q
    {0.0, 0.010, 1.0},     // R
    {0.025, 0.008, -0.25}, // S
    {0.30, 0.060, 0.30},   // T
};
const Wave EctopicBeat[] = {
    {-0.03, 0.020, -0.30},
    {0.0, 0.028, 1.3},
    {0.06, 0.025, -0.50},
    {0.32, 0.070, -0.35},
};

// A Gaussian of the given standard deviation (s) and height.
void addGaussian(QList<float>& samples, double rate, double center, double width,
                 double height)
{
    // Five widths out, the curve is down to exp(-12.5), about 4e-6 of its height. Clipping to the
    // sample range lets a wave hang over either end; one wholly outside gives an empty loop.
    const int from = std::max(0, int(std::floor((center - 5 * width) * rate)));
    const int to = std::min(int(samples.size()) - 1,
                            int(std::ceil((center + 5 * width) * rate)));
    // exp(-t^2 / 2) from one sample to the next by two products: t grows by step.
    const double step = 1.0 / (rate * width);
    const double t = (from / rate - center) / width;
    double g = height * std::exp(-0.5 * t * t);
    // The quotient of neighbouring samples is exp(-t * step - step^2 / 2), and it shrinks by
    // exp(-step^2) per sample. At 250 Hz and a width of 0.010 s, step is 0.4 and change about
    // 0.852.
    double ratio = std::exp(-t * step - 0.5 * step * step);
    const double change = std::exp(-step * step);
    for (int i = from; i <= to; ++i) {
        samples[i] += float(g);
        g *= ratio;
        ratio *= change;
    }
}

// tScale multiplies the T wave beyond pAndT.
template <size_t N>
void addBeat(QList<float>& samples, double rate, double at, const Wave (&waves)[N],
             double scale, double slowScale, double amplitude, double pAndT, double tScale = 1.0)
{
    for (const Wave& w : waves) {
        // P and T are told by their unscaled table offset, more than 0.1 s from the R peak, so the
        // test holds at any waveScale. Q, R and S are left alone by pAndT and slowScale.
        const bool slowWave = std::fabs(w.center) > 0.1;
        const double height = slowWave ? w.amplitude * pAndT * (w.center > 0 ? tScale : 1.0)
                                       : w.amplitude;
        const double stretch = slowWave ? scale * slowScale : scale;
        addGaussian(samples, rate, at + w.center * stretch, w.width * stretch,
                    amplitude * height);
    }
}

// sin(2 pi f i + phase) for i = 0, 1, ... by rotating a phasor: one product a sample.
class Oscillator
{
public:
    Oscillator(double cyclesPerSample, double phase)
        : re(std::cos(phase))
        , im(std::sin(phase))
        , stepRe(std::cos(2.0 * M_PI * cyclesPerSample))
        , stepIm(std::sin(2.0 * M_PI * cyclesPerSample))
    {
    }
    double next()
    {
        const double value = im;
        // r holds the new real part because im still needs the old re.
        const double r = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = r;
        return value;
    }

private:
    double re, im, stepRe, stepIm;
};

// Second-order Butterworth section (high- or low-pass) for shaping noise.
class Biquad
{
public:
    Biquad(bool highPass, double cutoff, double rate)
    {
        // The cutoff has to stay below half the rate. alpha is sin(w) / (2Q) with Q = 1 / sqrt(2),
        // the Butterworth value; dividing by a0 here spares the recurrence that step.
        const double w = 2.0 * M_PI * cutoff / rate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        b0 = (highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
        b1 = (highPass ? -(1.0 + c) : 1.0 - c) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x)
    {
        // The past values carry over between calls, so each signal needs its own Biquad, fed in
        // sample order.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Muscle noise: white noise limited to 20 .. 250 Hz, at the asked RMS inside bursts that
// fade in and out over 0.1 s.
void addMuscleNoise(SyntheticEcg& ecg, const SyntheticEcgOptions& o)
{
    const int n = int(ecg.samples.size());
    std::mt19937 random(o.seed * 7919u + 17u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int bursts = int(std::lround(o.emgPerMinute * o.duration / 60.0));
    QList<double> envelope(n, 0.0);
    for (int b = 0; b < bursts; ++b) {
        // Lengths run from 0.4 to 2.5 s. The start is drawn so that the burst ends within the
        // signal; in a signal shorter than the burst it is 0.
        const double length = 0.4 + 2.1 * uniform(random);
        const double start = uniform(random) * std::max(0.0, o.duration - length);
        ecg.emgBursts.append({start, start + length});
        const double ramp = std::min(0.1, length / 2);
        const int from = std::max(0, int(start * o.rate));
        const int to = std::min(n, int((start + length) * o.rate));
        for (int i = from; i < to; ++i) {
            const double t = i / o.rate - start;
            const double edge = std::min({1.0, t / ramp, (length - t) / ramp});
            // A raised cosine takes the gain from 0 to 1. The larger value wins, so overlapping
            // bursts do not add up above 1.
            envelope[i] = std::max(envelope[i], 0.5 - 0.5 * std::cos(M_PI * edge));
        }
    }
    std::sort(ecg.emgBursts.begin(), ecg.emgBursts.end());
    if (bursts == 0 || n == 0)
        return;

    std::normal_distribution<double> gauss(0.0, 1.0);
    Biquad highPass(true, 20.0, o.rate);
    // The cap keeps the cutoff below half the rate: at 250 Hz it is 112.5 Hz.
    Biquad lowPass(false, std::min(250.0, 0.45 * o.rate), o.rate);
    std::vector<double> noise(n);
    double power = 0.0;
    for (int i = 0; i < n; ++i) {
        noise[i] = lowPass(highPass(gauss(random)));
        power += noise[i] * noise[i];
    }
    // Power is measured before the envelope is applied, so o.emg is the RMS where the envelope is
    // 1. The floor avoids a division by zero.
    const double gain = o.emg / std::sqrt(std::max(power / n, 1e-12));
    for (int i = 0; i < n; ++i)
        ecg.samples[i] += float(gain * noise[i] * envelope[i]);
}

} // namespace

SyntheticEcgOptions SyntheticEcgOptions::human(double rate, double heartRate)
{
    SyntheticEcgOptions o;
    o.rate = rate;
    o.heartRate = heartRate;
    return o;
}

SyntheticEcgOptions SyntheticEcgOptions::rodent(double rate, double heartRate)
{
    SyntheticEcgOptions o;
    o.rate = rate;
    o.heartRate = heartRate;
    o.waveScale = 0.25;
    o.rrJitter = 0.02;
    // Rodent T waves follow the QRS closely; an earlier ectopic beat would land on them.
    o.prematurity = 0.7;
    o.respirationHz = 1.5;
    return o;
}

SyntheticEcgOptions SyntheticEcgOptions::onTheMove() const
{
    SyntheticEcgOptions o = *this;
    o.offset = 1500.0;
    o.noise = 30.0;
    o.wander = 300.0;
    o.mains = 50.0;
    o.respiration = 0.3;
    o.arrhythmia = 0.05;
    o.emgPerMinute = 6.0;
    o.emg = 100.0;
    return o;
}

SyntheticEcgOptions SyntheticEcgOptions::withArtefacts() const
{
    SyntheticEcgOptions o = onTheMove();
    o.emgPerMinute = 8.0;
    o.emg = 200.0;
    o.tallT = 650.0;
    o.tallTPerMinute = 1.0;
    o.bumpsPerMinute = 10.0;
    return o;
}

SyntheticEcg SyntheticEcg::make(const SyntheticEcgOptions& o)
{
    SyntheticEcg ecg;
    ecg.rate = o.rate;
    const int n = int(std::lround(o.duration * o.rate));
    ecg.samples = QList<float>(n, 0.0f);

    std::mt19937 random(o.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double twoPi = 2.0 * M_PI;
    const double meanRR = 60.0 / o.heartRate;
    auto breathing = [&](double at) { return std::sin(twoPi * o.respirationHz * at); };
    // The first beat leaves room for its P wave.
    double last = 0.3 * o.waveScale + 0.2 * meanRR;
    QList<double> precedingRR{meanRR};
    ecg.beatTimes.append(last);
    ecg.ectopic.append(false);
    for (int beat = 1;; ++beat) {
        const double rr = meanRR
                          * (1.0 + o.rrJitter * std::clamp(gauss(random), -3.0, 3.0)
                             + o.arrhythmia * breathing(last));
        // With RR 0.8 s and prematurity 0.65, the ectopic beat comes 0.52 s after the last beat
        // and the next normal one 1.6 s after that same beat. The extra ++beat counts the normal
        // beat, so ectopicEvery 1 makes the two kinds alternate.
        if (o.ectopicEvery > 0 && beat % o.ectopicEvery == 0) {
            // An early beat, then the normal rhythm resumes on time (compensatory pause).
            ecg.beatTimes.append(last + o.prematurity * rr);
            ecg.ectopic.append(true);
            precedingRR.append(rr);
            last += 2.0 * rr;
            ++beat;
        } else {
            last += rr;
        }
        if (last >= o.duration)
            break;
        ecg.beatTimes.append(last);
        ecg.ectopic.append(false);
        precedingRR.append(rr);
    }
    // An ectopic beat is added before the end is tested, and the first beat is not tested at all,
    // so those past the end go here. precedingRR may stay longer; its indexes still match.
    while (!ecg.beatTimes.isEmpty() && ecg.beatTimes.last() >= o.duration) {
        ecg.beatTimes.removeLast();
        ecg.ectopic.removeLast();
    }
    // Artefacts draw from a generator of their own, so the rest of a signal stays the same
    // with or without them.
    std::mt19937 artefacts(o.seed * 104729u + 5u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int episodes = int(std::lround(o.tallTPerMinute * o.duration / 60.0));
    for (int e = 0; o.tallT > 0.0 && e < episodes; ++e) {
        const double length = 10.0 + 20.0 * uniform(artefacts);
        const double start = uniform(artefacts) * std::max(0.0, o.duration - length);
        ecg.tallTEpisodes.append({start, start + length});
    }
    std::sort(ecg.tallTEpisodes.begin(), ecg.tallTEpisodes.end());
    auto tScaleAt = [&](double at) {
        for (const auto& [from, to] : std::as_const(ecg.tallTEpisodes)) {
            // Undoes the other factors so that the T peak comes out at tallT, before breathing
            // swings it: 650 / (0.30 * 1000 * 1) is about 2.17. Index 4 has to stay the T wave of
            // NormalBeat, and pAndT 0 would divide by zero.
            if (at >= from && at < to && o.pAndT > 0.0)
                return o.tallT / (NormalBeat[4].amplitude * o.amplitude * o.pAndT);
        }
        return 1.0;
    };

    // precedingRR holds the basic RR, not the real gap, so a compensatory pause does not lengthen
    // the next QT. At waveScale 1 and RR 0.4 s, slowScale is about 0.82, which brings the T wave
    // from 0.30 to 0.245 s.
    for (int b = 0; b < ecg.beatTimes.size(); ++b) {
        const double at = ecg.beatTimes[b];
        // QT shortens with the square root of RR once the rhythm is fast for its species.
        const double slowScale = std::min(1.0, std::sqrt(precedingRR[b] / (0.6 * o.waveScale)));
        const double amplitude = o.polarity * o.amplitude
                                 * (1.0 + o.respiration * breathing(at));
        if (ecg.ectopic[b])
            addBeat(ecg.samples, o.rate, at, EctopicBeat, o.waveScale, slowScale, amplitude,
                    o.pAndT);
        else
            addBeat(ecg.samples, o.rate, at, NormalBeat, o.waveScale, slowScale, amplitude,
                    o.pAndT, tScaleAt(at));
    }
    const int bumps = int(std::lround(o.bumpsPerMinute * o.duration / 60.0));
    for (int k = 0; k < bumps; ++k) {
        const double at = uniform(artefacts) * o.duration;
        // Width at half height is 2.355 times the standard deviation: 0.017 s gives 40 ms, 0.064 s
        // gives 150 ms.
        const double width = o.bumpWidthMin + (o.bumpWidthMax - o.bumpWidthMin) * uniform(artefacts);
        const double height = (o.bumpMin + (o.bumpMax - o.bumpMin) * uniform(artefacts))
                              * (uniform(artefacts) < 0.5 ? -1.0 : 1.0);
        // Polarity turns the bumps over with the beats; the noise, wander, hum and offset added
        // below are not turned.
        addGaussian(ecg.samples, o.rate, at, width, o.polarity * height);
        ecg.bumps.append(at);
    }
    std::sort(ecg.bumps.begin(), ecg.bumps.end());
    addMuscleNoise(ecg, o);

    Oscillator wander(o.wanderHz / o.rate, 0.0);
    // A slower sine at half the amplitude keeps the baseline from repeating with each wander
    // cycle; together they stay within 1.5 times o.wander.
    Oscillator slowWander(o.wanderHz * 0.37 / o.rate, 1.0);
    Oscillator mains(o.mainsHz / o.rate, 0.0);
    for (int i = 0; i < n; ++i) {
        double v = o.offset;
        if (o.wander != 0.0)
            v += o.wander * wander.next() + 0.5 * o.wander * slowWander.next();
        if (o.mains != 0.0)
            v += o.mains * mains.next();
        if (o.noise != 0.0)
            v += o.noise * gauss(random);
        ecg.samples[i] += float(v);
    }
    return ecg;
}

double BeatMatch::sensitivity() const
{
    const int total = truePositives + falseNegatives;
    // 95 beats found and 5 missed give 0.95; no true beats in the span gives 0 instead of a
    // division by zero.
    return total > 0 ? double(truePositives) / total : 0.0;
}

double BeatMatch::positivePredictivity() const
{
    const int total = truePositives + falsePositives;
    return total > 0 ? double(truePositives) / total : 0.0;
}

BeatMatch BeatMatch::compare(const QList<double>& truth, const QList<double>& detected,
                             double tolerance, double from, double to)
{
    auto inside = [&](double t) { return t >= from && t <= to; };
    // Pairs are made over the whole block and scored by their true beat: a detection just
    // inside the span whose beat lies just outside (or the reverse) is no error.
    BeatMatch m;
    QList<bool> used(truth.size(), false);
    // Detections are served in list order, each taking the nearest beat still free; on a tie the
    // earlier entry in truth wins. With one beat at 1.00 and a tolerance of 0.05, detections at
    // 0.98 and 1.01 give one hit and one false positive.
    for (double d : detected) {
        int best = -1;
        for (int k = 0; k < truth.size(); ++k) {
            if (used[k] || std::fabs(truth[k] - d) > tolerance)
                continue;
            if (best < 0 || std::fabs(truth[k] - d) < std::fabs(truth[best] - d))
                best = k;
        }
        if (best >= 0) {
            used[best] = true;
            if (inside(truth[best]))
                ++m.truePositives;
        } else if (inside(d)) {
            ++m.falsePositives;
        }
    }
    for (int k = 0; k < truth.size(); ++k) {
        if (!used[k] && inside(truth[k]))
            ++m.falseNegatives;
    }
    return m;
}
