#pragma once

#include <cmath>

// What edf_recording_child records, for the test that reads it back.
namespace RecordingChild {

constexpr int Rate = 250;
constexpr int Block = 25;
constexpr int BlocksPerRecord = Rate / Block;
// Blocks of a record after which an annotation "r<record>-b<block>" is added.
constexpr int AnnotatedBlocks[] = {2, 5, 8};

inline float sampleValue(int channel, int i)
{
    return float(300 * channel - 150 + 900 * std::sin(i * 0.013 + channel));
}

} // namespace RecordingChild
