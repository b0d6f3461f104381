#include "devices/processing/KeptSamples.h"

#include <algorithm>

namespace {

// A minute of a 250 Hz device fits after four doublings.
constexpr qint64 SmallestCapacity = 1024;

}

bool KeptSamples::add(qint64 first, const Block& raw, const Block& filtered)
{
    if (filtered.isEmpty() || filtered.first().isEmpty())
        return false;
    const qint64 count = filtered.first().size();
    Entry entry{first, count, -1, !raw.isEmpty()};
    // The rings take another number of channels once none of their samples is kept.
    if (begin == end && filtered.size() != channels) {
        channels = int(filtered.size());
        capacity = 0;
        filteredRing = {};
        rawRing = {};
    }
    if (fitsRings(filtered, count) && (raw.isEmpty() || fitsRings(raw, count))) {
        makeRoom(end - begin + count);
        if (entry.hasRaw && rawRing.size() != filteredRing.size())
            rawRing.resize(filteredRing.size());
        put(filteredRing, filtered, end, count);
        if (entry.hasRaw)
            put(rawRing, raw, end, count);
        entry.at = end;
        end += count;
    } else {
        wholes.push_back({raw, filtered});
    }
    entries.push_back(entry);
    return true;
}

void KeptSamples::dropBefore(qint64 oldest)
{
    while (!entries.empty() && entries.front().first + entries.front().count < oldest) {
        const Entry& entry = entries.front();
        if (entry.at < 0)
            wholes.pop_front();
        else
            begin = entry.at + entry.count;
        entries.pop_front();
    }
}

void KeptSamples::clear()
{
    entries.clear();
    wholes.clear();
    filteredRing = {};
    rawRing = {};
    capacity = 0;
    begin = end;
}

void KeptSamples::forEachFrom(
    qint64 from,
    const std::function<void(qint64, const Block&, const Block&)>& visit) const
{
    auto whole = wholes.cbegin();
    for (const Entry& entry : entries) {
        const bool inRings = entry.at >= 0;
        if (entry.first + entry.count > from) {
            if (inRings)
                visit(entry.first, entry.hasRaw ? take(rawRing, entry.at, entry.count) : Block(),
                      take(filteredRing, entry.at, entry.count));
            else
                visit(entry.first, whole->raw, whole->filtered);
        }
        if (!inRings)
            ++whole;
    }
}

bool KeptSamples::fitsRings(const Block& block, qint64 count) const
{
    return block.size() == channels
           && std::all_of(block.cbegin(), block.cend(),
                          [count](const QList<float>& channel) { return channel.size() == count; });
}

void KeptSamples::makeRoom(qint64 samples)
{
    // A device rebuilt at a lower rate keeps its processor, and so these rings: halve them
    // once a quarter would do, or a minute at the old rate stays held until a start; the
    // gap between growing and halving keeps a steady stream from doing either.
    qint64 grown = std::max(capacity, SmallestCapacity);
    while (grown < samples)
        grown *= 2;
    if (grown == capacity && (capacity <= SmallestCapacity || samples > capacity / 4))
        return;
    if (grown == capacity)
        grown = capacity / 2;
    const auto move = [this, grown](std::vector<float>& ring) {
        if (ring.empty())
            return;
        std::vector<float> moved(std::size_t(grown * channels));
        for (qint64 s = begin; s < end; ++s)
            std::copy_n(ring.cbegin() + (s & (capacity - 1)) * channels, channels,
                        moved.begin() + (s & (grown - 1)) * channels);
        ring.swap(moved);
    };
    move(rawRing);
    if (filteredRing.empty())
        filteredRing.resize(std::size_t(grown * channels));
    else
        move(filteredRing);
    capacity = grown;
}

void KeptSamples::put(std::vector<float>& ring, const Block& block, qint64 at, qint64 count) const
{
    const qint64 mask = capacity - 1;
    for (int c = 0; c < channels; ++c) {
        const float* samples = block[c].constData();
        for (qint64 i = 0; i < count; ++i)
            ring[std::size_t(((at + i) & mask) * channels + c)] = samples[i];
    }
}

KeptSamples::Block KeptSamples::take(const std::vector<float>& ring, qint64 at,
                                     qint64 count) const
{
    const qint64 mask = capacity - 1;
    Block block;
    block.reserve(channels);
    for (int c = 0; c < channels; ++c) {
        QList<float> channel(count);
        float* samples = channel.data();
        for (qint64 i = 0; i < count; ++i)
            samples[i] = ring[std::size_t(((at + i) & mask) * channels + c)];
        block.append(std::move(channel));
    }
    return block;
}
