#include "SyntheticEcg.h"

#include <algorithm>
#include <cmath>
#include <random>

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

template <size_t N>
void addBeat(QList<float>& samples, double rate, double at, const Wave (&waves)[N],
             double scale, double amplitude, double pAndT)
{
    for (const Wave& w : waves) {
        const bool slowWave = std::fabs(w.center) > 0.1;
        const double height = slowWave ? w.amplitude * pAndT : w.amplitude;
        const double center = at + w.center * scale;
        const double width = w.width * scale;
        const int from = std::max(0, int(std::floor((center - 5 * width) * rate)));
        const int to = std::min(int(samples.size()) - 1,
                                int(std::ceil((center + 5 * width) * rate)));
        for (int i = from; i <= to; ++i) {
            const double t = (i / rate - center) / width;
            samples[i] += float(amplitude * height * std::exp(-0.5 * t * t));
        }
    }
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
    const double meanRR = 60.0 / o.heartRate;
    // The first beat leaves room for its P wave.
    double last = 0.3 * o.waveScale + 0.2 * meanRR;
    ecg.beatTimes.append(last);
    ecg.ectopic.append(false);
    for (int beat = 1;; ++beat) {
        const double rr = meanRR * (1.0 + o.rrJitter * std::clamp(gauss(random), -3.0, 3.0));
        if (o.ectopicEvery > 0 && beat % o.ectopicEvery == 0) {
            // An early beat, then the normal rhythm resumes on time (compensatory pause).
            ecg.beatTimes.append(last + o.prematurity * rr);
            ecg.ectopic.append(true);
            last += 2.0 * rr;
            ++beat;
        } else {
            last += rr;
        }
        if (last >= o.duration)
            break;
        ecg.beatTimes.append(last);
        ecg.ectopic.append(false);
    }
    while (!ecg.beatTimes.isEmpty() && ecg.beatTimes.last() >= o.duration) {
        ecg.beatTimes.removeLast();
        ecg.ectopic.removeLast();
    }
    for (int b = 0; b < ecg.beatTimes.size(); ++b) {
        if (ecg.ectopic[b])
            addBeat(ecg.samples, o.rate, ecg.beatTimes[b], EctopicBeat, o.waveScale,
                    o.amplitude, o.pAndT);
        else
            addBeat(ecg.samples, o.rate, ecg.beatTimes[b], NormalBeat, o.waveScale,
                    o.amplitude, o.pAndT);
    }

    const double twoPi = 2.0 * M_PI;
    for (int i = 0; i < n; ++i) {
        const double s = i / o.rate;
        double v = o.offset;
        if (o.wander != 0.0)
            v += o.wander * std::sin(twoPi * o.wanderHz * s)
                 + 0.5 * o.wander * std::sin(twoPi * o.wanderHz * 0.37 * s + 1.0);
        if (o.mains != 0.0)
            v += o.mains * std::sin(twoPi * o.mainsHz * s);
        if (o.noise != 0.0)
            v += o.noise * gauss(random);
        ecg.samples[i] += float(v);
    }
    return ecg;
}

double BeatMatch::sensitivity() const
{
    const int total = truePositives + falseNegatives;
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
    BeatMatch m;
    QList<double> reference;
    for (double t : truth) {
        if (t >= from && t <= to)
            reference.append(t);
    }
    QList<bool> used(reference.size(), false);
    for (double d : detected) {
        if (d < from || d > to)
            continue;
        int best = -1;
        for (int k = 0; k < reference.size(); ++k) {
            if (used[k] || std::fabs(reference[k] - d) > tolerance)
                continue;
            if (best < 0 || std::fabs(reference[k] - d) < std::fabs(reference[best] - d))
                best = k;
        }
        if (best >= 0) {
            used[best] = true;
            ++m.truePositives;
        } else {
            ++m.falsePositives;
        }
    }
    m.falseNegatives = int(used.count(false));
    return m;
}
