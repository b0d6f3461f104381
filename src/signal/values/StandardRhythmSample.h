#pragma once

#include <QtGlobal>

// The standard rhythm values of one channel at one time.
struct StandardRhythmSample
{
    float alpha = -1;
    float beta = -1;
    float gamma = -1;
    float delta = -1;
    float theta = -1;
    float amplitude = -1; // square root of the spectrum's total
    qint64 time = 0;
};
