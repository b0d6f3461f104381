#include "analysis/ecg/RPeakScratch.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Below this, freed arrays are not worth a pass over the allocator's free lists.
constexpr std::size_t TrimBytes = std::size_t(1) << 20;

std::mutex spareLock;
std::unique_ptr<RPeakScratch> spare;
int keepers = 0;

template <typename T>
std::size_t bytesOf(const BlockArray<T>& values)
{
    return values.capacity() * sizeof(T);
}

// Frees arrays taken out of the lock: the block-long ones are unmapped, and what the smaller
// ones leave on the heap's free lists goes back to the system too, so the process's resident
// memory falls back to what it was.
void release(std::unique_ptr<RPeakScratch> arrays)
{
    if (!arrays)
        return;
    const std::size_t bytes = arrays->heldBytes();
    arrays.reset();
    if (bytes >= TrimBytes)
        malloc_trim(0);
}

} // namespace

std::size_t RPeakScratch::heldBytes() const
{
    return bytesOf(samples) + bytesOf(band) + bytesOf(smooth) + bytesOf(maxima)
           + bytesOf(candidates) + bytesOf(beats) + bytesOf(signal) + annotation.heldBytes();
}

RPeakScratch::Keeping::Keeping()
{
    const std::lock_guard<std::mutex> locked(spareLock);
    ++keepers;
}

RPeakScratch::Keeping::~Keeping()
{
    std::unique_ptr<RPeakScratch> freed;
    {
        const std::lock_guard<std::mutex> locked(spareLock);
        if (--keepers == 0)
            freed = std::move(spare);
    }
    release(std::move(freed));
}

std::unique_ptr<RPeakScratch> RPeakScratch::take(std::size_t samples)
{
    std::unique_ptr<RPeakScratch> kept;
    {
        const std::lock_guard<std::mutex> locked(spareLock);
        kept = std::move(spare);
    }
    // The arrays that follow the block's length are as long as the longest block they held.
    const bool longer = kept
                        && std::max({kept->samples.capacity(), kept->signal.capacity(),
                                     kept->band.capacity(), kept->smooth.capacity()})
                               > samples;
    if (longer) {
        release(std::move(kept));
        // The pages the longer record's detections freed go too: a block of this one would
        // reuse them, but keep the longer record's memory while this one is open.
        BlockMappings::dropKept();
    }
    if (!kept)
        kept = std::make_unique<RPeakScratch>();
    // Made as long as the longest block at once: grown block by block, an array would double
    // past it and be too long for the next detector of the same record. Untouched, the
    // reserved pages cost nothing.
    kept->samples.reserve(samples);
    kept->signal.reserve(samples);
    kept->band.reserve(samples);
    kept->smooth.reserve(samples);
    return kept;
}

void RPeakScratch::keep(std::unique_ptr<RPeakScratch> scratch)
{
    if (!scratch)
        return;
    {
        const std::lock_guard<std::mutex> locked(spareLock);
        if (keepers > 0)
            std::swap(spare, scratch);
    }
    // What was kept before, or these arrays when nothing keeps them.
    release(std::move(scratch));
}

std::size_t RPeakScratch::keptBytes()
{
    const std::lock_guard<std::mutex> locked(spareLock);
    return spare ? spare->heldBytes() : 0;
}
