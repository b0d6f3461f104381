#include "video/codec/PictureBuffer.h"

#include "core/platform/LargePages.h"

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

// A kept block for bytes: the smallest that holds them, unless it is more than twice as large
// (a smaller picture would tie up a large block); else a new one.
PictureBuffer::Block* take(qsizetype bytes)
{
    const auto granted = qsizetype(LargePages::granted(size_t(bytes)));
    {
        Kept& all = kept();
        std::lock_guard lock(all.mutex);
        auto best = all.blocks.end();
        for (auto it = all.blocks.begin(); it != all.blocks.end(); ++it) {
            if ((*it)->capacity >= granted && (*it)->capacity <= 2 * granted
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
    auto* block = new PictureBuffer::Block;
    block->memory = static_cast<char*>(LargePages::allocate(size_t(bytes)));
    block->capacity = granted;
    if (!block->memory) {
        delete block;
        return nullptr;
    }
    return block;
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
