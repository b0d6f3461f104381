#include "core/platform/LargePages.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace LargePages {

namespace {

constexpr std::size_t LargePage = std::size_t(2) << 20;

}

std::size_t granted(std::size_t bytes)
{
    if (bytes < LargePage / 2)
        return bytes;
    return (bytes + LargePage - 1) / LargePage * LargePage;
}

void* allocate(std::size_t bytes)
{
    const std::size_t size = granted(bytes);
    if (size == 0)
        return nullptr;
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    if (size >= LargePage) {
        // Mapped with a large page's worth more, then cut to a large page's boundary: the
        // system gives large pages only to aligned ranges.
        const std::size_t mapped = size + LargePage;
        void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
        if (area == MAP_FAILED)
            return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + LargePage - 1) & ~(LargePage - 1);
        if (aligned > start)
            munmap(area, aligned - start);
        const std::size_t tail = mapped - (aligned - start) - size;
        if (tail > 0)
            munmap(reinterpret_cast<void*>(aligned + size), tail);
        void* block = reinterpret_cast<void*>(aligned);
        // Only advice: where the system has no large page free, small ones serve.
        madvise(block, size, MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(size);
}

void populate(void* block, std::size_t bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    // An older kernel refuses the advice; the pages then come as they are written.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(block);
    Q_UNUSED(bytes);
#endif
}

void release(void* block, std::size_t bytes)
{
    if (!block)
        return;
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    const std::size_t size = granted(bytes);
    if (size >= LargePage) {
        munmap(block, size);
        return;
    }
#else
    Q_UNUSED(bytes);
#endif
    std::free(block);
}

} // namespace LargePages
