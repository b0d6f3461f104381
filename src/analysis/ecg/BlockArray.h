#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// The mappings behind the detectors' block-long arrays. While an analysis holds them, a
// freed mapping is kept for the next array that fits in it: an array of a block's beats
// just above the mapping threshold, made afresh in every block, would otherwise fault in
// every page anew each time. When the last hold ends, the kept mappings go back to the
// system.
namespace BlockMappings {
void* map(std::size_t bytes);
void unmap(void* pages, std::size_t bytes) noexcept;
// While a hold lives, a kept mapping (or a new one kept from then on) for an array below
// the mapping threshold; null when nothing holds the mappings or all their room is taken,
// and the array comes from the heap.
void* mapWhileHeld(std::size_t bytes);
// Gives back what mapWhileHeld() handed out, as unmap() does; false when the array is not
// one of its mappings (it came from the heap).
bool unmapIfMapped(void* pages) noexcept;

// Mappings made so far in this process, kept ones reused not counted.
long made();
// Bytes of freed mappings kept for reuse.
std::size_t keptBytes();
// Hands the kept mappings back to the system, as when a shorter record follows a longer one.
void dropKept();

class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};
} // namespace BlockMappings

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
    static constexpr std::size_t HeldBytes = ~std::size_t(0);
#else
    static constexpr std::size_t MappedBytes = std::size_t(1) << 20;
    // While an analysis is open, arrays from this size up (a block's beats, a few hundred
    // of them and more) come from the kept mappings too. From the heap, the arrays each
    // call makes and frees in an order of their own leave gaps the next call's do not
    // fit, so the heap grows by a few pages in one call after another, each page a fault.
    static constexpr std::size_t HeldBytes = std::size_t(4) << 10;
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
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= MappedBytes)
            return static_cast<T*>(BlockMappings::map(bytes));
        if (bytes >= HeldBytes) {
            if (void* pages = BlockMappings::mapWhileHeld(bytes))
                return static_cast<T*>(pages);
        }
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= MappedBytes)
            BlockMappings::unmap(p, bytes);
        else if (bytes < HeldBytes || !BlockMappings::unmapIfMapped(p))
            std::allocator<T>().deallocate(p, n);
    }

    friend bool operator==(const BlockPages&, const BlockPages&) noexcept { return true; }
};

template <typename T>
using BlockArray = std::vector<T, BlockPages<T>>;
