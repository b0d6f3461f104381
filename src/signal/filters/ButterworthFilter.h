#pragma once

#include "signal/filters/AbstractFilter.h"
#include "signal/filters/BiquadCascade.h"

#include <array>

// Butterworth low-pass and high-pass of even order up to 20, run as cascades of
// second-order sections; band-pass is a high-pass stage followed by a low-pass one.
// The stages run their sections in double, each section with its share of the gain, so
// that high orders and cut-offs far below the rate keep their pass-band gain.
class ButterworthFilter final : public AbstractFilter
{
    Q_OBJECT
public:
    static constexpr int MaximumOrder = 20;

    // Cut-offs are clamped to [0, fs/2]: type 0 reads f1, type 1 reads f2, types 2
    // and 3 read both. A stage that cannot be designed (no positive rate, a cut-off
    // of 0 Hz, a cut-off at half the rate) is left out and passes the signal.
    ButterworthFilter(FilterTypeEnum type, int order, float fs, float f1, float f2,
                      QObject* parent = nullptr);

    void Reset() override;

    // Writes the sections {b0, b1, b2, a0, a1, a2} (b0 = a0 = 1) of a low-pass (type 0)
    // or high-pass (type 1) at f1 over the first entries of sections, and the overall
    // gain; other types, and designs that would divide by zero, leave pass-through
    // sections and gain 1.
    static void Butter(QList<QList<float>>* sections, float* gain, FilterTypeEnum type,
                       int order, float f1, float f2, float fs);

protected:
    float InternalProcess(float x) override;

private:
    // b0, b1, b2, a1, a2 of one section; a0 is 1 before the transform.
    using Section = std::array<double, 5>;
    using Design = std::array<Section, MaximumOrder / 2>;
    static void FilterTransform(Section* sections, int count, double alpha);
    // The sections of a low-pass or high-pass, each with a gain of 1 in its pass band;
    // their number, 0 when the cut-off cannot be designed at that rate.
    static int DesignSections(Design& design, FilterTypeEnum type, int order, float f1,
                              float fs);

    // Empty when the cut-off cannot be designed at that rate.
    static BiquadCascade makeStage(FilterTypeEnum stageType, int order, float fs, float cutoff);

    BiquadCascade secondStage;
    BiquadCascade firstStage;
    int type = LowPass;
};
