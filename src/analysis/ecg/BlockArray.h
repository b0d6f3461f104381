#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// The detectors' arrays: those of a megabyte and more, as long as a block or a record,
// live in pages of their own, mapped when made and handed back to the system when freed.
// From the heap they would leave the detection thread's allocator arena with a free top
// of tens of MB once an analysis has closed, which no trim gives back.
template <typename T>
struct BlockPages
{
    using value_type = T;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer guards the ends of what comes from the heap, not of mapped pages.
    static constexpr std::size_t MappedBytes = ~std::size_t(0);
#else
    static constexpr std::size_t MappedBytes = std::size_t(1) << 20;
#endif

    BlockPages() noexcept = default;
    template <typename U>
    BlockPages(const BlockPages<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > ~std::size_t(0) / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) < MappedBytes)
            return std::allocator<T>().allocate(n);
        void* pages = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(pages);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < MappedBytes)
            std::allocator<T>().deallocate(p, n);
        else
            munmap(p, n * sizeof(T));
    }

    friend bool operator==(const BlockPages&, const BlockPages&) noexcept { return true; }
};

template <typename T>
using BlockArray = std::vector<T, BlockPages<T>>;
