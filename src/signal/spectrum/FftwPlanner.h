#pragma once

#include <mutex>

// FFTW's planner keeps process-wide state (one per precision) that making and destroying
// plans change, and is not thread-safe; running a plan is. Every plan of the process is made
// and destroyed under this one lock, whichever part of the program wants it: a lock of each
// user's own would let two of them plan at once on two threads.
std::mutex& fftwPlannerLock();
