#pragma once

#include "support/MarkTexts.h"

#include <QString>

#include <algorithm>
#include <cmath>

// What edf_recording_child records, for the test that reads it back.
namespace RecordingChild {

constexpr int Rate = 250;
constexpr int Block = 25;
constexpr int BlocksPerRecord = Rate / Block;
// Blocks of a record after which an annotation "r<record>-b<block>" is added.
constexpr int AnnotatedBlocks[] = {2, 5, 8};

// The marks mode: the motion file beside the main one, and how long it records.
constexpr int MotionRate = 100;
// Longer than any test waits: it is killed while it records.
constexpr int MarkSeconds = 3600;

inline float sampleValue(int channel, int i)
{
    return float(300 * channel - 150 + 900 * std::sin(i * 0.013 + channel));
}

inline QString MotionPath(const QString& path)
{
    return QString(path).replace(QStringLiteral(".edf"), QStringLiteral("-acc.bdf"));
}

// Mark n of `bytes` UTF-8 bytes, naming its number; of two-byte letters when multiByte.
inline QString MarkText(int n, int bytes, bool multiByte = false)
{
    return SizedMarkText(QStringLiteral("k%1-").arg(n), bytes, multiByte);
}

} // namespace RecordingChild
