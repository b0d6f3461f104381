#include "analysis/ecg/BlockArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

// Every mapping made while a hold lives: as many as a detection has block-long arrays at
// once, with room to spare. One that finds no room is mapped and unmapped as before.
constexpr int Slots = 64;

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

void* fresh(std::size_t bytes)
{
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    mapsMade.fetch_add(1, std::memory_order_relaxed);
    return pages;
}

} // namespace

void* BlockMappings::map(std::size_t bytes)
{
    const std::size_t length = wholePages(bytes);
    std::unique_lock<std::mutex> locked(lock);
    if (holds == 0) {
        locked.unlock();
        return fresh(length);
    }
    // The smallest kept mapping that fits; else the largest kept one that does not goes,
    // so the kept mappings never outnumber the arrays a detection holds at once.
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
    Mapping* slot = tooSmall ? tooSmall : empty;
    if (!slot) {
        locked.unlock();
        return fresh(length);
    }
    if (slot->pages)
        munmap(slot->pages, slot->bytes);
    *slot = Mapping{};
    void* pages = fresh(length);
    *slot = Mapping{pages, length, true};
    return pages;
}

void BlockMappings::unmap(void* pages, std::size_t bytes) noexcept
{
    {
        const std::lock_guard<std::mutex> locked(lock);
        for (Mapping& m : mappings) {
            if (m.pages != pages)
                continue;
            if (holds > 0) {
                m.inUse = false;
                return;
            }
            bytes = m.bytes;
            m = Mapping{};
            break;
        }
    }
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
