#pragma once

#include <cstddef>

// Memory for large buffers that are written afresh again and again (video pictures), in the
// system's large pages where it gives them: memory new to the process costs one page fault per
// large page (2 MiB) instead of one per 4 KiB page, and on a virtual machine a fault costs tens
// of microseconds, several times what writing the page costs.
namespace LargePages {

// Room for at least bytes, rounded up as granted() says; nullptr when there is none.
void* allocate(std::size_t bytes);
// Gives back a block of allocate(bytes).
void release(void* block, std::size_t bytes);
// The bytes a block of allocate(bytes) spans: whole large pages from half a large page on (a
// picture at least that large wastes less than it gains), else bytes.
std::size_t granted(std::size_t bytes);
// Maps the whole pages of a block just allocated in one call, where the system can: its first
// writes then take no fault per page. Only advice: elsewhere the pages come as they are
// written.
void populate(void* block, std::size_t bytes);

} // namespace LargePages
