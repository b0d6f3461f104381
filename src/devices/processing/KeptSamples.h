#pragma once

#include <QList>

#include <deque>
#include <functional>
#include <vector>

// The blocks a device processor handled while not recording, held for a start asked for
// before they came (up to a minute back). Their samples are copied into rings that the
// blocks reuse one after another, the channels of a sample side by side: holding each
// block's own lists instead made every block allocate, and free a minute later lists long
// out of the cache, which at two dozen devices cost more than filtering the block.
class KeptSamples
{
public:
    using Block = QList<QList<float>>;

    // Keeps a block whose samples start at the device's count first; raw may be empty.
    // False, and nothing kept, when filtered holds no sample.
    bool add(qint64 first, const Block& raw, const Block& filtered);
    // Lets go, oldest first, the blocks whose last sample lies before oldest.
    void dropBefore(qint64 oldest);
    // Lets go of every block and of the rings' memory.
    void clear();

    bool isEmpty() const { return entries.empty(); }
    // The samples the rings have room for, however few are kept.
    qint64 room() const { return capacity; }
    // The first sample of the oldest block kept; 0 when none is.
    qint64 first() const { return entries.empty() ? 0 : entries.front().first; }
    // Each block kept that holds a sample from from on, oldest first, as it was added.
    void forEachFrom(qint64 from,
                     const std::function<void(qint64 first, const Block& raw,
                                              const Block& filtered)>& visit) const;

private:
    struct Entry
    {
        qint64 first = 0;
        qint64 count = 0;
        // Where its samples start in the rings, counted over every sample put in them;
        // negative for a block held as it came.
        qint64 at = -1;
        bool hasRaw = false;
    };
    // A block whose channels differ in number or length from the rings' is held as it came.
    struct Whole
    {
        Block raw;
        Block filtered;
    };

    bool fitsRings(const Block& block, qint64 count) const;
    void makeRoom(qint64 samples);
    void put(std::vector<float>& ring, const Block& block, qint64 at, qint64 count) const;
    Block take(const std::vector<float>& ring, qint64 at, qint64 count) const;

    std::deque<Entry> entries;
    std::deque<Whole> wholes;
    int channels = 0;
    // In samples, a power of two; a ring holds capacity * channels values.
    qint64 capacity = 0;
    std::vector<float> filteredRing;
    // Sized like filteredRing once a block with raw samples came.
    std::vector<float> rawRing;
    // The samples put in the rings so far, and the first of them still kept.
    qint64 end = 0;
    qint64 begin = 0;
};
