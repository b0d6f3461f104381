#include "signal/spectrum/RealFft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

namespace {

// Estimated rather than measured plans: they are made at once and give the same
// results in every run.
constexpr unsigned PlanFlags = FFTW_ESTIMATE;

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
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, PlanFlags);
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
