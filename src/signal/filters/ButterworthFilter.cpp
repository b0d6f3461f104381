/*
 * Designs Butterworth sections and filters samples with them. The constructor limits the cut-offs
 * and lets makeStage turn the result of DesignSections into at most two cascades, which
 * InternalProcess runs in series, or side by side for a complete band-stop. Butter offers the same
 * design as plain coefficient lists, with the section gains gathered into one factor.
 */
#include "signal/filters/ButterworthFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool designable(float f1, float fs)
{
    // The negated comparisons also turn away NaN, for which every comparison is false.
    if (!(fs > 0.0f) || !std::isfinite(fs) || !(f1 > 0.0f))
        return false;
    // At half the rate the design degenerates: a high-pass normalises by zero, a
    // low-pass gets poles on the unit circle and its output drifts without bound.
    return f1 < fs * 0.5f;
}

}

ButterworthFilter::ButterworthFilter(FilterTypeEnum type, int order, float fs, float f1,
                                     float f2, QObject* parent)
    : AbstractFilter(IIR, QStringLiteral("ButterworthFilter"), parent), type(type)
{
    // The lower bound of 0 keeps the limits of std::clamp in order when fs is negative. At fs =
    // 250 a cut-off of 200 becomes 125, which designable rejects, so that stage passes the signal.
    const float nyquist = std::max(0.0f, fs * 0.5f);
    const float c1 = std::clamp(f1, 0.0f, nyquist);
    const float c2 = std::clamp(f2, 0.0f, nyquist);

    switch (type) {
    case LowPass:
        firstStage = makeStage(LowPass, order, fs, c1);
        break;
    case HighPass:
        secondStage = makeStage(HighPass, order, fs, c2);
        break;
    case BandPass:
        firstStage = makeStage(HighPass, order, fs, c1);
        secondStage = makeStage(LowPass, order, fs, c2);
        break;
    case BandStop:
        firstStage = makeStage(LowPass, order, fs, c1);
        secondStage = makeStage(HighPass, order, fs, c2);
        break;
    default:
        break;
    }
}

BiquadCascade ButterworthFilter::makeStage(FilterTypeEnum stageType, int order, float fs,
                                           float cutoff)
{
    BiquadCascade stage;
    Design design;
    const int count = DesignSections(design, stageType, order, cutoff, fs);
    std::vector<std::array<double, 5>> sections;
    for (int k = 0; k < count; ++k) {
        const Section& sec = design[k];
        // The design subtracts its feedback terms while BiquadCascade adds them, hence the changed
        // signs: an a1 of -1.6 is stored as 1.6.
        sections.push_back({sec[0], sec[1], sec[2], -sec[3], -sec[4]});
    }
    stage.setSections(sections);
    return stage;
}

float ButterworthFilter::InternalProcess(float x)
{
    // A stage that could not be designed has no sections and passes the signal.
    if (type == BandStop && !firstStage.isEmpty() && !secondStage.isEmpty()) {
        // The stop band lies between the low-pass and the high-pass edge: the two
        // stages run side by side and their outputs add up.
        return firstStage.process(x) + secondStage.process(x);
    }
    // An empty stage hands its input on, so single-stage types need no case of their own. A
    // band-stop with only one designed stage also ends here and acts as that stage alone.
    return secondStage.process(firstStage.process(x));
}

void ButterworthFilter::Reset()
{
    firstStage.reset();
    secondStage.reset();
}

int ButterworthFilter::DesignSections(Design& design, FilterTypeEnum type, int order, float f1,
                                      float fs)
{
    // Odd orders are rounded up: 5 becomes 6 and gives three sections. The cap at MaximumOrder
    // keeps k inside the fixed-size Design array, and a zero or negative order gives no sections.
    int n = order % 2 ? order + 1 : order;
    n = std::min(n, MaximumOrder);
    const int count = std::max(0, n / 2);
    if ((type != LowPass && type != HighPass) || !designable(f1, fs))
        return 0;

    constexpr double pi = std::numbers::pi;
    // A high-pass starts from a prototype at fs - f1. For fs = 200 and f1 = 20, p is 0.9 and m
    // about -0.325, which puts the poles outside the unit circle; the transform below brings them
    // back inside.
    const float v = type == LowPass ? f1 : fs - f1;
    const float p = v / fs;
    const float m = float(std::tan(pi * p));
    for (int k = 0; k < count; ++k) {
        const double theta = (2.0 * k + 1.0) * pi / (2.0 * n);
        const float re = float(-m * std::cos(theta));
        const float im = float(m * std::sin(theta));
        const double d = (1.0 - re) * (1.0 - re) + double(im) * im;
        const float zre = float((1.0 - double(re) * re - double(im) * im) / d);
        const float zim = float(2.0 * im / d);
        const double a1 = -2.0 * zre;
        const double a2 = double(zre) * zre + double(zim) * zim;
        const double s = 1.0 + a1 + a2;
        // s is the denominator at 0 Hz and the three feed-forward terms add up to it, so each
        // low-pass section has gain 1 there.
        design[k] = {s / 4, s / 2, s / 4, a1, a2};
    }
    if (type == HighPass) {
        const double c = double(f1) / fs;
        // p + c is about 1, so alpha comes to -1 / cos(2 * pi * c), about -1.236 in the example
        // above. Its magnitude above 1 is what swaps the inside and outside of the unit circle.
        const double alpha = -std::cos(pi * (p + c)) / std::cos(pi * (p - c));
        FilterTransform(design.data(), count, alpha);
    }
    return count;
}

void ButterworthFilter::Butter(QList<QList<float>>* sections, float* gain, FilterTypeEnum type,
                               int order, float f1, float f2, float fs)
{
    Q_UNUSED(f2);
    if (!sections || !gain)
        return;
    *gain = 1.0f;
    int n = order % 2 ? order + 1 : order;
    n = std::min(n, MaximumOrder);
    const int count = std::max(0, n / 2);

    // Placeholders keep the section count tied to the order even when nothing can be designed.
    const QList<float> passThrough = {1, 0, 0, 1, 0, 0};
    for (int k = 0; k < count; ++k)
        sections->append(passThrough);

    Design design;
    const int designed = DesignSections(design, type, order, f1, fs);
    for (int k = 0; k < designed; ++k) {
        Section& sec = design[k];
        // Copied first because sec[0] becomes 1 in the next step. The levels multiply up in gain:
        // 0.2 and 0.5 give 0.1.
        const double level = sec[0];
        sec[0] /= level;
        sec[1] /= level;
        sec[2] /= level;
        *gain = float(*gain * level);
        (*sections)[k] = {float(sec[0]), float(sec[1]), float(sec[2]), 1.0f,
                          float(sec[3]), float(sec[4])};
    }
}

void ButterworthFilter::FilterTransform(Section* sections, int count, double alpha)
{
    // z^-1 -> -(z^-1 + alpha) / (1 + alpha z^-1): with N = -alpha - z^-1 and
    // D = 1 + alpha z^-1, c0 + c1 z^-1 + c2 z^-2 becomes c0 D^2 + c1 N D + c2 N^2.
    const auto map = [alpha](double c0, double c1, double c2, double out[3]) {
        // With alpha = 0.5, the constant 1 (c0 = 1, c1 = c2 = 0) becomes 1, 1, 0.25, which is D
        // squared.
        out[0] = c0 - c1 * alpha + c2 * alpha * alpha;
        out[1] = 2.0 * alpha * c0 - c1 * (1.0 + alpha * alpha) + 2.0 * alpha * c2;
        out[2] = c0 * alpha * alpha - c1 * alpha + c2;
    };
    for (int k = 0; k < count; ++k) {
        Section& sec = sections[k];
        double nb[3];
        double na[3];
        map(sec[0], sec[1], sec[2], nb);
        map(1.0, sec[3], sec[4], na);
        // The transform moves the leading denominator term away from 1, and Section has no slot
        // for it, so all five values are divided by it.
        const double a0 = na[0];
        sec = {nb[0] / a0, nb[1] / a0, nb[2] / a0, na[1] / a0, na[2] / a0};
    }
}
