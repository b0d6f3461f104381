#include "signal/spectrum/FftwPlanner.h"

std::mutex& fftwPlannerLock()
{
    // Made on first use, before the plans kept for the process, so it outlives them.
    static std::mutex lock;
    return lock;
}
