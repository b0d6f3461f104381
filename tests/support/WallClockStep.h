#pragma once

// The wall clock of the program that includes this (in one of its files only), as a user
// or a time service would step it: every reader of it (clock_gettime with CLOCK_REALTIME,
// as the standard library reads it, gettimeofday, as Qt's QDateTime does, and time) sees it
// moved by wallStepUs, while the clocks that never go back run on,
// and so do the system's own stamps of the packets it receives (as for packets stamped
// before a step and read after it). sleptUs moves it and CLOCK_BOOTTIME alike, as a
// machine suspended for that long finds them when it wakes (the monotonic clock, which
// timers run on, does not count the sleep). Defined in the program itself, so that it
// stands before the C library's for the shared libraries too.

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

inline std::atomic<long long> wallStepUs {0};
inline std::atomic<long long> sleptUs {0};

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id,
                                                                    timespec* value) noexcept
{
    using Real = int (*)(clockid_t, timespec*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(id, value);
    const bool wall = id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
    const bool boot = id == CLOCK_BOOTTIME;
    const long long step = (wall ? wallStepUs.load() : 0) + (wall || boot ? sleptUs.load() : 0);
    if (result == 0 && step != 0) {
        const long long ns = (long long)value->tv_sec * 1000000000LL + value->tv_nsec + step * 1000LL;
        value->tv_sec = ns / 1000000000LL;
        value->tv_nsec = ns % 1000000000LL;
    }
    return result;
}

extern "C" __attribute__((visibility("default"))) int gettimeofday(timeval* __restrict value,
                                                                   void* __restrict) noexcept
{
    timespec now {};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0) {
        value->tv_sec = now.tv_sec;
        value->tv_usec = now.tv_nsec / 1000;
    }
    return result;
}

extern "C" __attribute__((visibility("default"))) time_t time(time_t* out) noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out)
        *out = now.tv_sec;
    return now.tv_sec;
}
