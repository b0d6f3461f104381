#pragma once

// Hands the heap's free pages back to the system. The allocator keeps what a burst freed
// (below its trim threshold, and in every thread's arena) for later use, so a process that
// served a flood would otherwise stay at the flood's size.
namespace FreeMemory {
void giveBack();
}
