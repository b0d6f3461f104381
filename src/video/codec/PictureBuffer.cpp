#include "video/codec/PictureBuffer.h"

#include "core/platform/LargePages.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

struct PictureBuffer::Block
{
    char* memory = nullptr;
    qsizetype capacity = 0;
};

namespace {

// Blocks given back, kept for the next pictures: memory new to the process costs far more to
// write than memory used before (a page fault per page, and on a virtual machine the host's
// own faults on top), so a camera's pictures, a recording's and the next recording's, go
// into the same few blocks. At most KeptBytes of them, the oldest given back go first.
constexpr qsizetype KeptBytes = qsizetype(64) << 20;

struct Kept
{
    std::mutex mutex;
    std::deque<PictureBuffer::Block*> blocks;
    qsizetype bytes = 0;
};

Kept& kept()
{
    // Never destroyed: a picture may be let go while the program ends.
    static Kept* blocks = new Kept;
    return *blocks;
}

void release(PictureBuffer::Block* block)
{
    LargePages::release(block->memory, size_t(block->capacity));
    delete block;
}

void keep(PictureBuffer::Block* block)
{
    std::vector<PictureBuffer::Block*> going;
    {
        Kept& all = kept();
        std::lock_guard lock(all.mutex);
        all.blocks.push_back(block);
        all.bytes += block->capacity;
        while (all.bytes > KeptBytes) {
            going.push_back(all.blocks.front());
            all.bytes -= all.blocks.front()->capacity;
            all.blocks.pop_front();
        }
    }
    for (PictureBuffer::Block* old : going)
        release(old);
}

// Whether a kept block serves a picture that needs granted bytes: it holds them, and it is not
// more than twice as large (a smaller picture would tie up a large block).
bool fits(const PictureBuffer::Block* block, qsizetype granted)
{
    return block->capacity >= granted && block->capacity <= 2 * granted;
}

PictureBuffer::Block* fresh(qsizetype bytes)
{
    auto* block = new PictureBuffer::Block;
    block->memory = static_cast<char*>(LargePages::allocate(size_t(bytes)));
    block->capacity = qsizetype(LargePages::granted(size_t(bytes)));
    if (!block->memory) {
        delete block;
        return nullptr;
    }
    return block;
}

// A kept block for bytes, the smallest that fits; else a new one.
PictureBuffer::Block* take(qsizetype bytes)
{
    const auto granted = qsizetype(LargePages::granted(size_t(bytes)));
    {
        Kept& all = kept();
        std::lock_guard lock(all.mutex);
        auto best = all.blocks.end();
        for (auto it = all.blocks.begin(); it != all.blocks.end(); ++it) {
            if (fits(*it, granted)
                && (best == all.blocks.end() || (*it)->capacity < (*best)->capacity))
                best = it;
        }
        if (best != all.blocks.end()) {
            PictureBuffer::Block* block = *best;
            all.bytes -= block->capacity;
            all.blocks.erase(best);
            return block;
        }
    }
    return fresh(bytes);
}

}

void PictureBuffer::prepare(qsizetype bytes, int count)
{
    if (bytes <= 0)
        return;
    const auto granted = qsizetype(LargePages::granted(size_t(bytes)));
    Kept& all = kept();
    for (;;) {
        {
            std::lock_guard lock(all.mutex);
            const auto ready = std::count_if(all.blocks.begin(), all.blocks.end(),
                                             [granted](const Block* block) {
                                                 return fits(block, granted);
                                             });
            if (ready >= count || all.bytes + granted > KeptBytes)
                return;
        }
        Block* block = fresh(bytes);
        if (!block)
            return;
        // Every page written once, so that none is new when a picture is copied in.
        for (qsizetype at = 0; at < block->capacity; at += 4096)
            block->memory[at] = 0;
        keep(block);
    }
}

PictureBuffer::PictureBuffer(qsizetype bytes)
{
    resize(bytes);
}

const char* PictureBuffer::constData() const
{
    return block ? block->memory : nullptr;
}

char* PictureBuffer::data()
{
    Q_ASSERT(isDetached());
    return block ? block->memory : nullptr;
}

void PictureBuffer::resize(qsizetype bytes)
{
    if (bytes <= 0) {
        block.reset();
        length = 0;
        return;
    }
    if (!block || !isDetached() || block->capacity < bytes) {
        block.reset();
        Block* taken = take(bytes);
        if (!taken) {
            length = 0;
            return;
        }
        block = std::shared_ptr<Block>(taken, keep);
    }
    length = bytes;
}
