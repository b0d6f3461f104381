/*
 * Replaces the C library's allocation functions for the whole program and forwards to glibc's
 * internal entry points, so memory still comes from the usual heap and free needs no counterpart.
 */
#include "support/AllocationCounter.h"

#include <cstddef>

namespace {

// Per thread, so other threads' allocations do not disturb a count. Both have constant initial
// values, so reading them inside malloc runs no initialiser that could allocate in turn.
thread_local bool counting = false;
thread_local long counted = 0;

}

// AddressSanitizer (as GCC builds it) owns malloc itself.
#if !defined(__SANITIZE_ADDRESS__)

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    if (counting)
        ++counted;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (counting)
        ++counted;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    if (counting)
        ++counted;
    return __libc_realloc(pointer, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    if (counting)
        ++counted;
    return __libc_memalign(alignment, size);
}
}

namespace AllocationCounter {

bool available()
{
    return true;
}

}

#else

namespace AllocationCounter {

bool available()
{
    return false;
}

}

#endif

namespace AllocationCounter {

void start()
{
    counted = 0;
    counting = true;
}

long stop()
{
    counting = false;
    return counted;
}

}
