#include "signal/spectrum/RealFft.h"

#include "signal/spectrum/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace {

// Measured plans: FFTW times its candidate algorithms once per size and process, which
// makes the transform of the sizes a spectrum uses up to twice as fast as an estimated
// plan. Results may differ from run to run in the last bits only. Beyond the sizes of
// everyday windows, and past the time limit, planning falls back to estimating.
constexpr unsigned PlanFlags = FFTW_MEASURE;
constexpr int LargestMeasuredSize = 1 << 16;
constexpr double PlanningSecondsLimit = 0.25;

// The plans of the process by size, measured and estimated, destroyed with it, so that
// nothing FFTW holds outlives it.
struct SizePlans
{
    fftwf_plan measured = nullptr;
    fftwf_plan estimated = nullptr;
};

struct SharedPlans
{
    std::map<int, SizePlans> plans;
    ~SharedPlans()
    {
        const std::lock_guard<std::mutex> locked(fftwPlannerLock());
        for (const auto& entry : plans) {
            for (const fftwf_plan plan : {entry.second.measured, entry.second.estimated}) {
                if (plan)
                    fftwf_destroy_plan(plan);
            }
        }
        fftwf_cleanup();
    }
};

fftwf_plan sharedPlan(int half, fftwf_complex* in, fftwf_complex* out, RealFft::Planning planning)
{
    const std::lock_guard<std::mutex> locked(fftwPlannerLock());
    static SharedPlans shared;
    SizePlans& plans = shared.plans[half];
    if (plans.measured)
        return plans.measured;
    const bool measure = planning == RealFft::Planning::Measured && 2 * half <= LargestMeasuredSize;
    if (!measure) {
        if (!plans.estimated)
            plans.estimated = fftwf_plan_dft_1d(half, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
        return plans.estimated;
    }
    // Measuring overwrites the arrays; they hold nothing yet. The limit is FFTW's global
    // state: others planning in this process get theirs back.
    fftwf_set_timelimit(PlanningSecondsLimit);
    plans.measured = fftwf_plan_dft_1d(half, in, out, FFTW_FORWARD, PlanFlags);
    fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    return plans.measured ? plans.measured : plans.estimated;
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
    fftwf_free(twiddles);
    in = nullptr;
    out = nullptr;
    twiddles = nullptr;
    plan = nullptr;
    n = 0;
    half = 0;
}

bool RealFft::setSize(int size, Planning planning)
{
    if (size == n && (plan || size == 0))
        return true;
    release();
    if (size < 1)
        return size == 0;
    // One point is transformed as two, the second zero.
    const int pairs = std::max(1, size / 2);
    // fftwf_malloc aligns every array alike, as executing a shared plan requires.
    auto* pairsIn = fftwf_alloc_complex(std::size_t(pairs));
    auto* pairsOut = fftwf_alloc_complex(std::size_t(pairs) + 1);
    in = reinterpret_cast<float*>(pairsIn);
    out = reinterpret_cast<std::complex<float>*>(pairsOut);
    twiddles = fftwf_alloc_real(2 * std::size_t(pairs + 1));
    plan = pairsIn && pairsOut && twiddles ? sharedPlan(pairs, pairsIn, pairsOut, planning)
                                           : nullptr;
    if (!plan) {
        release();
        return false;
    }
    const int points = 2 * pairs;
    for (int k = 0; k <= pairs; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / points;
        twiddles[k] = float(std::cos(angle));
        twiddles[pairs + 1 + k] = float(-std::sin(angle));
    }
    std::fill(in, in + points, 0.0f);
    n = size;
    half = pairs;
    return true;
}

void RealFft::transform()
{
    if (!plan)
        return;
    fftwf_execute_dft(static_cast<fftwf_plan>(plan), reinterpret_cast<fftwf_complex*>(in),
                      reinterpret_cast<fftwf_complex*>(out));
    out[half] = out[0];
}
