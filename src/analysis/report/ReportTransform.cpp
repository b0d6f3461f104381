#include "analysis/report/ReportTransform.h"

#include "signal/spectrum/FftwPlanner.h"

#include <fftw3.h>

#include <map>

namespace {

// Estimated plans: a report's transforms are a handful of sizes, and measuring them would
// cost the first report of a process more time and fresh pages than it saves on it.
constexpr unsigned PlanFlags = FFTW_ESTIMATE;

struct Plans
{
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

// The plans of the process by size, destroyed with it.
struct SharedPlans
{
    std::map<int, Plans> bySize;
    ~SharedPlans()
    {
        const std::lock_guard<std::mutex> locked(fftwPlannerLock());
        for (const auto& entry : bySize) {
            fftw_destroy_plan(entry.second.forward);
            fftw_destroy_plan(entry.second.inverse);
        }
    }
};

// Plans for n points, made on the given arrays the first time (estimating leaves them as
// they are); null plans when FFTW cannot make them.
Plans sharedPlans(int n, double* real, fftw_complex* bins, fftw_complex* band, double* signal)
{
    const std::lock_guard<std::mutex> locked(fftwPlannerLock());
    static SharedPlans shared;
    const auto known = shared.bySize.find(n);
    if (known != shared.bySize.end())
        return known->second;
    Plans plans;
    plans.forward = fftw_plan_dft_r2c_1d(n, real, bins, PlanFlags);
    plans.inverse = fftw_plan_dft_c2r_1d(n, band, signal, PlanFlags);
    if (plans.forward && plans.inverse) {
        shared.bySize.emplace(n, plans);
        return plans;
    }
    if (plans.forward)
        fftw_destroy_plan(plans.forward);
    if (plans.inverse)
        fftw_destroy_plan(plans.inverse);
    return {};
}

}

ReportTransform::~ReportTransform()
{
    release();
}

void ReportTransform::release()
{
    fftw_free(real);
    fftw_free(spectrum);
    fftw_free(band);
    fftw_free(signal);
    real = nullptr;
    spectrum = nullptr;
    band = nullptr;
    signal = nullptr;
    forwardPlan = nullptr;
    inversePlan = nullptr;
    n = 0;
}

bool ReportTransform::setSize(int size)
{
    if (size == n && forwardPlan)
        return true;
    release();
    if (size < 1 || (size & (size - 1)) != 0)
        return false;
    const std::size_t bins = std::size_t(size / 2 + 1);
    real = fftw_alloc_real(std::size_t(size));
    signal = fftw_alloc_real(std::size_t(size));
    auto* forwardBins = fftw_alloc_complex(bins);
    auto* inverseBins = fftw_alloc_complex(bins);
    spectrum = reinterpret_cast<ReportComplex*>(forwardBins);
    band = reinterpret_cast<ReportComplex*>(inverseBins);
    if (!real || !signal || !forwardBins || !inverseBins) {
        release();
        return false;
    }
    const Plans plans = sharedPlans(size, real, forwardBins, inverseBins, signal);
    if (!plans.forward) {
        release();
        return false;
    }
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;
    n = size;
    return true;
}

void ReportTransform::forward()
{
    if (forwardPlan)
        fftw_execute_dft_r2c(static_cast<fftw_plan>(forwardPlan), real,
                             reinterpret_cast<fftw_complex*>(spectrum));
}

void ReportTransform::inverse()
{
    if (inversePlan)
        fftw_execute_dft_c2r(static_cast<fftw_plan>(inversePlan),
                             reinterpret_cast<fftw_complex*>(band), signal);
}
