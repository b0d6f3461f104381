#include "analysis/ecg/BlockArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

// Every mapping made while a hold lives: as many as the detectors of an open analysis (a
// processor and a page's scan) have arrays of 16 KB and more at once, with room to spare.
// A block-long array that finds no room is mapped and unmapped as before; a smaller one
// comes from the heap.
constexpr int Slots = 256;

struct Mapping
{
    void* pages = nullptr;
    std::size_t bytes = 0; // as mapped, whole pages
    bool inUse = false;
};

std::mutex lock;
std::array<Mapping, Slots> mappings;
int holds = 0;
std::atomic<long> mapsMade{0};

std::size_t wholePages(std::size_t bytes)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// The size of a huge page on x86-64 and ARM64 with 4 KB pages.
constexpr std::size_t HugePage = std::size_t(2) << 20;

// A mapping of whole pages. One of a huge page and more starts on a huge page's boundary
// and asks for huge pages, which the kernel gives where it has them (its setting "madvise"
// gives them only to who asks): a block-long array then faults in 2 MB at a time, not 4 KB.
// The first analysis of a process touches every page of its arrays once; for an hour of ECG
// that was some 17,000 faults, most of the detection's time on a busy machine. Where huge
// pages are off, nothing changes.
void* fresh(std::size_t bytes)
{
    const bool huge = bytes >= HugePage;
    // With a huge page to spare, trimmed below to the boundary.
    const std::size_t mapped = huge ? bytes + HugePage : bytes;
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    mapsMade.fetch_add(1, std::memory_order_relaxed);
    if (!huge)
        return pages;
    char* start = static_cast<char*>(pages);
    const std::size_t head =
        (HugePage - reinterpret_cast<std::uintptr_t>(start) % HugePage) % HugePage;
    if (head > 0)
        munmap(start, head);
    if (mapped - head > bytes)
        munmap(start + head + bytes, mapped - head - bytes);
    madvise(start + head, bytes, MADV_HUGEPAGE);
    return start + head;
}

} // namespace

namespace {

// Under the lock, while a hold lives: the smallest kept mapping that fits, else a new one
// in an empty room, else in the room of the largest kept one that does not fit; null when
// every room is in use. A kept mapping gives way only when the rooms run out: a call takes
// its arrays in an order of its own, and one dropped for a larger array would be mapped
// again, faulting anew, in the next call.
void* keptMapping(std::size_t length)
{
    Mapping* fits = nullptr;
    Mapping* tooSmall = nullptr;
    Mapping* empty = nullptr;
    for (Mapping& m : mappings) {
        if (!m.pages) {
            empty = empty ? empty : &m;
        } else if (!m.inUse && m.bytes >= length) {
            if (!fits || m.bytes < fits->bytes)
                fits = &m;
        } else if (!m.inUse && (!tooSmall || m.bytes > tooSmall->bytes)) {
            tooSmall = &m;
        }
    }
    if (fits) {
        fits->inUse = true;
        return fits->pages;
    }
    Mapping* slot = empty ? empty : tooSmall;
    if (!slot)
        return nullptr;
    if (slot->pages)
        munmap(slot->pages, slot->bytes);
    *slot = Mapping{};
    void* pages = fresh(length);
    *slot = Mapping{pages, length, true};
    return pages;
}

} // namespace

void* BlockMappings::map(std::size_t bytes)
{
    const std::size_t length = wholePages(bytes);
    {
        const std::lock_guard<std::mutex> locked(lock);
        if (holds > 0) {
            if (void* pages = keptMapping(length))
                return pages;
        }
    }
    return fresh(length);
}

void* BlockMappings::mapWhileHeld(std::size_t bytes)
{
    const std::lock_guard<std::mutex> locked(lock);
    return holds > 0 ? keptMapping(wholePages(bytes)) : nullptr;
}

bool BlockMappings::unmapIfMapped(void* pages) noexcept
{
    Mapping freed;
    {
        const std::lock_guard<std::mutex> locked(lock);
        for (Mapping& m : mappings) {
            if (m.pages != pages)
                continue;
            if (holds > 0) {
                m.inUse = false;
                return true;
            }
            freed = std::exchange(m, Mapping{});
            break;
        }
    }
    if (!freed.pages)
        return false;
    munmap(freed.pages, freed.bytes);
    return true;
}

void BlockMappings::unmap(void* pages, std::size_t bytes) noexcept
{
    if (!unmapIfMapped(pages))
        munmap(pages, wholePages(bytes));
}

long BlockMappings::made()
{
    return mapsMade.load(std::memory_order_relaxed);
}

std::size_t BlockMappings::keptBytes()
{
    const std::lock_guard<std::mutex> locked(lock);
    std::size_t bytes = 0;
    for (const Mapping& m : mappings) {
        if (m.pages && !m.inUse)
            bytes += m.bytes;
    }
    return bytes;
}

BlockMappings::Hold::Hold()
{
    const std::lock_guard<std::mutex> locked(lock);
    ++holds;
}

void BlockMappings::dropKept()
{
    std::array<Mapping, Slots> freed{};
    {
        const std::lock_guard<std::mutex> locked(lock);
        for (int i = 0; i < Slots; ++i) {
            if (mappings[i].pages && !mappings[i].inUse)
                freed[i] = std::exchange(mappings[i], Mapping{});
        }
    }
    for (const Mapping& m : freed) {
        if (m.pages)
            munmap(m.pages, m.bytes);
    }
}

BlockMappings::Hold::~Hold()
{
    {
        const std::lock_guard<std::mutex> locked(lock);
        if (--holds > 0)
            return;
    }
    dropKept();
}
