#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Storage for SIMD loops: whole vectors of the widest registers never straddle the
// start of the block.
inline constexpr std::size_t SimdAlignment = 64;

template<typename T>
struct AlignedAllocator
{
    using value_type = T;

    AlignedAllocator() = default;
    template<typename U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(SimdAlignment)));
    }
    void deallocate(T* p, std::size_t) noexcept
    {
        ::operator delete(p, std::align_val_t(SimdAlignment));
    }

    template<typename U>
    bool operator==(const AlignedAllocator<U>&) const noexcept
    {
        return true;
    }
};

template<typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;
