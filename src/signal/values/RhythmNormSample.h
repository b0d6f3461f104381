#pragma once

#include <QtGlobal>

// One result of a normalised index; all four floats at -1 means no result yet.
struct RhythmNormSample
{
    float value = -1;
    float low = -1;
    float top = -1;
    float level = -1; // the 0..100 index shown and sent
    bool current = false; // the last block brought a new value
    qint64 time = 0;
};
