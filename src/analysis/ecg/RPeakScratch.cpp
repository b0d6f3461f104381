#include "analysis/ecg/RPeakScratch.h"

#include <mutex>
#include <utility>

namespace {

std::mutex spareLock;
// Freed with the process.
std::unique_ptr<RPeakScratch>& spare()
{
    static std::unique_ptr<RPeakScratch> kept;
    return kept;
}

template <typename T>
std::size_t bytesOf(const std::vector<T>& values)
{
    return values.capacity() * sizeof(T);
}

} // namespace

std::size_t RPeakScratch::heldBytes() const
{
    return bytesOf(samples) + bytesOf(band) + bytesOf(smooth) + bytesOf(maxima)
           + bytesOf(candidates) + bytesOf(beats) + bytesOf(signal) + annotation.heldBytes();
}

std::unique_ptr<RPeakScratch> RPeakScratch::take()
{
    {
        const std::lock_guard<std::mutex> locked(spareLock);
        if (spare())
            return std::move(spare());
    }
    return std::make_unique<RPeakScratch>();
}

void RPeakScratch::keep(std::unique_ptr<RPeakScratch> scratch)
{
    if (!scratch || scratch->heldBytes() > MostKeptBytes)
        return;
    const std::size_t bytes = scratch->heldBytes();
    const std::lock_guard<std::mutex> locked(spareLock);
    // The arrays given up are freed when scratch goes, as the lock is let go.
    if (!spare() || spare()->heldBytes() < bytes)
        std::swap(spare(), scratch);
}
