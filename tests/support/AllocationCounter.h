#pragma once

// Counts the heap allocations the calling thread makes between start and stop, for tests
// of code that must allocate nothing once warm (per-frame work). It stands in for malloc
// and its kin in the test program and hands every call on to the C library; under the
// sanitizers, which keep the heap to themselves, it counts nothing.
namespace AllocationCounter {

bool available();
void start();
// The allocations since start.
long stop();

}
