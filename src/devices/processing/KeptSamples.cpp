#include "devices/processing/KeptSamples.h"

#include "core/platform/LargePages.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// A chunk's memory (ChunkSamples floats a channel: 4 KiB) starts on a page, so that it spans
// whole pages only.
constexpr std::size_t ChunkAlignment = 4096;

// The chunks let go by every device's kept samples, newest last, for the next chunk of their
// size. Memory new to the process costs a page fault a page, and on a virtual machine a
// fault costs more than filling the page: two dozen devices started again would map their
// minute (some 11 MiB) afresh. At most LetGoBytes are held; the oldest go first.

struct LetGoChunks
{
    std::mutex mutex;
    std::vector<std::pair<std::size_t, float*>> chunks;
    std::size_t bytes = 0;
};

LetGoChunks& letGo()
{
    // Never destroyed: a device's kept samples may be let go while the program ends.
    static auto* chunks = new LetGoChunks;
    return *chunks;
}

}

bool KeptSamples::add(qint64 first, const Block& raw, const Block& filtered)
{
    if (filtered.isEmpty() || filtered.first().isEmpty())
        return false;
    const qint64 count = filtered.first().size();
    Entry entry{first, count, -1, !raw.isEmpty()};
    // The chunks take another number of channels once none of their samples is kept.
    if (begin == end && filtered.size() != channels) {
        channels = int(filtered.size());
        chunks.clear();
    }
    if (fitsChunks(filtered, count) && (raw.isEmpty() || fitsChunks(raw, count))) {
        reach(end + count - 1, entry.hasRaw);
        put(&Chunk::filtered, filtered, end, count);
        if (entry.hasRaw)
            put(&Chunk::raw, raw, end, count);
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
    while (!chunks.empty() && (firstChunk + 1) * ChunkSamples <= begin) {
        chunks.pop_front();
        ++firstChunk;
    }
}

void KeptSamples::clear()
{
    entries.clear();
    wholes.clear();
    chunks.clear();
    begin = end;
}

qint64 KeptSamples::room() const
{
    return qint64(chunks.size()) * ChunkSamples;
}

void KeptSamples::forEachFrom(
    qint64 from,
    const std::function<void(qint64, const Block&, const Block&)>& visit) const
{
    auto whole = wholes.cbegin();
    for (const Entry& entry : entries) {
        const bool inChunks = entry.at >= 0;
        if (entry.first + entry.count > from) {
            if (inChunks)
                visit(entry.first,
                      entry.hasRaw ? take(&Chunk::raw, entry.at, entry.count) : Block(),
                      take(&Chunk::filtered, entry.at, entry.count));
            else
                visit(entry.first, whole->raw, whole->filtered);
        }
        if (!inChunks)
            ++whole;
    }
}

bool KeptSamples::fitsChunks(const Block& block, qint64 count) const
{
    return block.size() == channels
           && std::all_of(block.cbegin(), block.cend(),
                          [count](const QList<float>& channel) { return channel.size() == count; });
}

std::size_t KeptSamples::letGoBytes()
{
    LetGoChunks& all = letGo();
    const std::lock_guard lock(all.mutex);
    return all.bytes;
}

void KeptSamples::LetGo::operator()(float* memory) const
{
    LetGoChunks& all = letGo();
    const std::lock_guard lock(all.mutex);
    try {
        all.chunks.emplace_back(bytes, memory);
    } catch (const std::bad_alloc&) {
        // No room to note it: given back at once.
        std::free(memory);
        return;
    }
    all.bytes += bytes;
    std::size_t oldest = 0;
    for (; all.bytes > LetGoBytes; ++oldest) {
        std::free(all.chunks[oldest].second);
        all.bytes -= all.chunks[oldest].first;
    }
    all.chunks.erase(all.chunks.begin(), all.chunks.begin() + std::ptrdiff_t(oldest));
}

KeptSamples::Memory KeptSamples::chunkMemory() const
{
    static_assert(ChunkSamples * sizeof(float) % ChunkAlignment == 0);
    const std::size_t bytes = std::size_t(ChunkSamples * channels) * sizeof(float);
    {
        // The newest let go of this size, the likeliest to be in the cache still.
        LetGoChunks& all = letGo();
        const std::lock_guard lock(all.mutex);
        for (auto chunk = all.chunks.rbegin(); chunk != all.chunks.rend(); ++chunk) {
            if (chunk->first == bytes) {
                float* memory = chunk->second;
                all.bytes -= bytes;
                all.chunks.erase(std::next(chunk).base());
                return Memory(memory, LetGo{bytes});
            }
        }
    }
    auto* memory = static_cast<float*>(std::aligned_alloc(ChunkAlignment, bytes));
    if (!memory)
        throw std::bad_alloc();
    // Left unset: every value is written before it is read. Its pages are mapped in one call
    // instead of one fault each as the blocks reach them: on a virtual machine a fault costs
    // more than filling the page, and the first minute of every device fills a chunk every
    // four seconds (two dozen devices: a chunk every 170 ms).
    LargePages::populate(memory, bytes);
    return Memory(memory, LetGo{bytes});
}

void KeptSamples::reach(qint64 last, bool withRaw)
{
    if (chunks.empty())
        firstChunk = end / ChunkSamples;
    while ((firstChunk + qint64(chunks.size())) * ChunkSamples <= last) {
        // Made before the chunk is added: one that failed leaves no chunk without memory.
        Memory memory = chunkMemory();
        chunks.emplace_back().filtered = std::move(memory);
    }
    if (!withRaw)
        return;
    for (qint64 c = end / ChunkSamples; c <= last / ChunkSamples; ++c) {
        Chunk& chunk = chunks[std::size_t(c - firstChunk)];
        if (!chunk.raw)
            chunk.raw = chunkMemory();
    }
}

void KeptSamples::put(Memory Chunk::*part, const Block& block, qint64 at,
                      qint64 count)
{
    // Piece by piece, each within one chunk.
    for (qint64 done = 0; done < count;) {
        const qint64 s = at + done;
        const qint64 within = s % ChunkSamples;
        const qint64 n = std::min(count - done, ChunkSamples - within);
        float* into = (chunks[std::size_t(s / ChunkSamples - firstChunk)].*part).get() + within;
        for (int c = 0; c < channels; ++c)
            std::copy_n(block[c].constData() + done, n, into + c * ChunkSamples);
        done += n;
    }
}

KeptSamples::Block KeptSamples::take(Memory Chunk::*part, qint64 at,
                                     qint64 count) const
{
    Block block(channels);
    for (QList<float>& channel : block)
        channel.resize(count);
    for (qint64 done = 0; done < count;) {
        const qint64 s = at + done;
        const qint64 within = s % ChunkSamples;
        const qint64 n = std::min(count - done, ChunkSamples - within);
        const float* from =
            (chunks[std::size_t(s / ChunkSamples - firstChunk)].*part).get() + within;
        for (int c = 0; c < channels; ++c)
            std::copy_n(from + c * ChunkSamples, n, block[c].data() + done);
        done += n;
    }
    return block;
}
