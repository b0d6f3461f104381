#pragma once

#include <QList>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

// The blocks a device processor handled while not recording, held for a start asked for
// before they came (up to a minute back). Their samples are copied into chunks of a fixed
// number of samples that the blocks fill one after another, each channel's samples in a run
// of their own (a block's channel goes in with one copy): holding each block's own lists
// instead made every block allocate, and free a minute later lists long out of the cache,
// which at two dozen devices cost more than filtering the block. A chunk whose samples are
// all let go is given to the process's chunks let go, where the next chunk of its size, this
// device's or another's, is taken from: a steady stream allocates nothing once a minute is
// held, a device started again finds its memory mapped already, and what is held is never
// copied to grow (a ring grown by doubling wrote and first touched nearly twice a minute's
// memory, one fault a page, while the blocks waited).
class KeptSamples
{
public:
    using Block = QList<QList<float>>;

    // Samples per channel in one chunk: four seconds of a 250 Hz device, so that a minute
    // is held in some sixteen of them and what is held past it stays small.
    static constexpr qint64 ChunkSamples = 1024;

    // Keeps a block whose samples start at the device's count first; raw may be empty.
    // False, and nothing kept, when filtered holds no sample.
    bool add(qint64 first, const Block& raw, const Block& filtered);
    // Lets go, oldest first, the blocks whose last sample lies before oldest.
    void dropBefore(qint64 oldest);
    // Lets go of every block and of the chunks.
    void clear();

    bool isEmpty() const { return entries.empty(); }
    // The samples the chunks held have room for, however few are kept.
    qint64 room() const;
    // The most the chunks let go by every kept samples of the process may hold for the next
    // ones, and what they hold.
    static constexpr std::size_t LetGoBytes = std::size_t(16) << 20;
    static std::size_t letGoBytes();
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
        // Where its samples start in the chunks, counted over every sample put in them;
        // negative for a block held as it came.
        qint64 at = -1;
        bool hasRaw = false;
    };
    // A block whose channels differ in number or length from the chunks' is held as it came.
    struct Whole
    {
        Block raw;
        Block filtered;
    };
    // Gives a chunk's memory to the chunks let go.
    struct LetGo
    {
        // The chunk's size. No member initialiser: within this class it would keep an empty
        // Memory from being made.
        std::size_t bytes;
        void operator()(float* memory) const;
    };
    using Memory = std::unique_ptr<float[], LetGo>;
    // ChunkSamples samples of every channel, channel after channel; raw made with the first
    // block that has some.
    struct Chunk
    {
        Memory filtered;
        Memory raw;
    };

    bool fitsChunks(const Block& block, qint64 count) const;
    // Chunks up to the one that holds sample last; raw ones too when withRaw.
    void reach(qint64 last, bool withRaw);
    Memory chunkMemory() const;
    void put(Memory Chunk::*part, const Block& block, qint64 at,
             qint64 count);
    Block take(Memory Chunk::*part, qint64 at, qint64 count) const;

    std::deque<Entry> entries;
    std::deque<Whole> wholes;
    int channels = 0;
    // Sample s of the chunks lies in chunks[s / ChunkSamples - firstChunk].
    std::deque<Chunk> chunks;
    qint64 firstChunk = 0;
    // The samples put in the chunks so far, and the first of them still kept.
    qint64 end = 0;
    qint64 begin = 0;
};
