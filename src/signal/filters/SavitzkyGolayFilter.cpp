#include "signal/filters/SavitzkyGolayFilter.h"

#include <algorithm>

SavitzkyGolayFilter::SavitzkyGolayFilter(int window, QObject* parent)
    : AbstractFilter(FIR, QStringLiteral("SavitzkyGolay"), parent), window(window)
{
    // The ring fills sample by sample; sized up front, the stream never allocates.
    if (window > 1)
        history.reserve(std::size_t(std::min(window, MaximumReservedWindow)));
}

float SavitzkyGolayFilter::InternalProcess(float x)
{
    if (rectify && !(x >= 0.0f))
        x = -x;
    if (window <= 1)
        return x;

    const std::size_t capacity = std::size_t(window);
    if (history.size() < capacity) {
        history.push_back(x);
    } else {
        history[head] = x;
        head = (head + 1) % capacity;
    }
    // The sum runs oldest to newest every time, so rounding never drifts.
    const std::size_t n = history.size();
    float sum = 0.0f;
    for (std::size_t i = head; i < n; ++i)
        sum += history[i];
    for (std::size_t i = 0; i < head; ++i)
        sum += history[i];
    return sum / float(n);
}

void SavitzkyGolayFilter::Reset()
{
    history.clear();
    head = 0;
}
