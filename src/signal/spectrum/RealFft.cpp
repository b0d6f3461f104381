#include "signal/spectrum/RealFft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

namespace {

// Measured plans: FFTW times its candidate algorithms once per size and process, which
// makes the transform of the sizes a spectrum uses up to twice as fast as an estimated
// plan. Results may differ from run to run in the last bits only. Beyond the sizes of
// everyday windows, and past the time limit, planning falls back to estimating.
constexpr unsigned PlanFlags = FFTW_MEASURE;
constexpr int LargestMeasuredSize = 1 << 16;
constexpr double PlanningSecondsLimit = 0.25;

// FFTW's planner is not thread-safe; executing a plan on new arrays is.
std::mutex plannerLock;

// The plans of the process, destroyed with it, so that nothing FFTW holds outlives it.
struct SharedPlans
{
    std::map<int, fftwf_plan> plans;
    ~SharedPlans()
    {
        for (const auto& entry : plans)
            fftwf_destroy_plan(entry.second);
        fftwf_cleanup();
    }
};

fftwf_plan sharedPlan(int n, float* in, fftwf_complex* out)
{
    const std::lock_guard<std::mutex> locked(plannerLock);
    static SharedPlans shared;
    std::map<int, fftwf_plan>& plans = shared.plans;
    const auto known = plans.find(n);
    if (known != plans.end())
        return known->second;
    // Measuring overwrites the arrays; they hold nothing yet.
    fftwf_set_timelimit(PlanningSecondsLimit);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(
        n, in, out, n <= LargestMeasuredSize ? PlanFlags : FFTW_ESTIMATE);
    if (plan)
        plans.emplace(n, plan);
    return plan;
}

}

RealFft::~RealFft()
{
    release();
}

void RealFft::release()
{
    fftwf_free(in);
    fftwf_free(out);
    in = nullptr;
    out = nullptr;
    plan = nullptr;
    n = 0;
}

bool RealFft::setSize(int size)
{
    if (size == n && (plan || size == 0))
        return true;
    release();
    if (size < 1)
        return size == 0;
    // fftwf_malloc aligns every array alike, as executing a shared plan requires.
    in = fftwf_alloc_real(std::size_t(size));
    auto* bins = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    out = reinterpret_cast<std::complex<float>*>(bins);
    plan = in && bins ? sharedPlan(size, in, bins) : nullptr;
    if (!plan) {
        release();
        return false;
    }
    n = size;
    return true;
}

void RealFft::transform()
{
    if (plan)
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan), in,
                              reinterpret_cast<fftwf_complex*>(out));
}
