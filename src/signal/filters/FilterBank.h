#pragma once

#include "signal/numeric/AlignedVector.h"

#include <cstdint>
#include <vector>

// The second-order sections of every channel of a device, run together: section k of
// all channels at once, the channels side by side in SIMD lanes (the widest the
// processor offers, chosen at run time). Each section keeps its state in double and
// hands its output on as float, as the single-channel filters do, so a channel gets
// exactly the samples its chain of filter objects would give.
class FilterBank
{
public:
    // y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2, summed in that order; the feedback
    // coefficients carry the sign with which they are added.
    struct Section
    {
        double b0 = 1;
        double b1 = 0;
        double b2 = 0;
        double c1 = 0;
        double c2 = 0;
    };
    using Chain = std::vector<Section>;

    // One chain per channel, first section first; an empty chain passes its channel.
    // State starts at zero.
    void configure(const std::vector<Chain>& chains);
    void clear();
    void reset();

    int channelCount() const { return channels; }
    int sectionCount(int channel) const;

    // Filters count samples of every channel in place; channel c's samples start at
    // data[c]. Every channel must hold count samples.
    void process(float* const* data, int count);
    // Filters one channel alone, for blocks whose channels differ in length.
    void processChannel(int channel, float* data, int count);

private:
    // How many channels share one entry of the stage table; a multiple of every
    // vector width used.
    static constexpr int Group = 8;
    // Samples per pass through the SIMD kernel.
    static constexpr int Tile = 64;
    enum StageMode : std::uint8_t { Idle, Full, Mixed };

    int channels = 0;
    int padded = 0;
    int stages = 0;
    std::vector<int> lengths;
    // [stage][b0 b1 b2 c1 c2][padded channel]
    AlignedVector<double> coefficients;
    // [stage][x1 x2 y1 y2][padded channel]
    AlignedVector<double> state;
    // [stage][padded channel]: all bits set where the channel has no such section.
    AlignedVector<double> passes;
    // [stage][group]
    std::vector<std::uint8_t> modes;
    // A tile of samples, sample after sample, channels side by side.
    AlignedVector<float> interleaved;
};
