#pragma once

#include "signal/filters/AbstractFilter.h"

#include <vector>

// Running arithmetic mean over the last window samples, optionally of the rectified
// signal (the envelope of EMG). The first outputs average fewer samples.
class SavitzkyGolayFilter final : public AbstractFilter
{
    Q_OBJECT
public:
    explicit SavitzkyGolayFilter(int window = 100, QObject* parent = nullptr);

    void useAbs(bool on) { rectify = on; }
    void Reset() override;

protected:
    float InternalProcess(float x) override;

private:
    // Windows above this grow their ring while they fill instead of reserving it at once.
    static constexpr int MaximumReservedWindow = 1 << 16;

    int window = 100;
    bool rectify = false;
    // Ring of at most window values; oldest at head once it is full.
    std::vector<float> history;
    std::size_t head = 0;
};
