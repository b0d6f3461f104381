/*
 * Convolves a grid of counts with a square stamp through FFTW, prepared for one picture size at a
 * time. setStamp stores the weights and drops what was prepared; blur calls prepare, which builds
 * plans and the stamp's transform when the size changes and returns at once when it does not. One
 * real grid serves in turn as input for the stamp, input for the counts and output for the sums.
 * Nothing here locks these buffers, so calls on one object must not overlap.
 */
#include "tracking/heatmap/HeatMapBlur.h"

#include "signal/spectrum/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

HeatMapBlur::~HeatMapBlur()
{
    release();
}

void HeatMapBlur::release()
{
    {
        // FFTW lets threads execute plans side by side, but not create or destroy them. The lock
        // is not recursive, so prepare calls release only outside its own locked block.
        const std::lock_guard<std::mutex> locked(fftwPlannerLock());
        if (forward)
            fftw_destroy_plan(static_cast<fftw_plan>(forward));
        if (backward)
            fftw_destroy_plan(static_cast<fftw_plan>(backward));
    }
    fftw_free(grid);
    fftw_free(spectrum);
    fftw_free(stampSpectrum);
    forward = nullptr;
    backward = nullptr;
    grid = nullptr;
    spectrum = nullptr;
    stampSpectrum = nullptr;
    preparedWidth = 0;
    preparedHeight = 0;
    rows = 0;
    columns = 0;
}

void HeatMapBlur::setStamp(const unsigned char* weights, int value)
{
    // The grid's size depends on the radius and stampSpectrum on the weights, so neither outlives
    // a new stamp.
    release();
    radius = value;
    const int n = 2 * std::max(value, 0) + 1;
    stamp.assign(weights, weights + (value >= 0 ? size_t(n) * size_t(n) : 0));
}

int HeatMapBlur::goodLength(int minimum)
{
    for (int n = std::max(minimum, 1);; ++n) {
        // From 110 a factor 11 is left over, from 111 a 37; 112 = 2 x 2 x 2 x 2 x 7 comes down to
        // 1 and is returned.
        int rest = n;
        for (const int factor : {2, 3, 5, 7})
            while (rest % factor == 0)
                rest /= factor;
        if (rest == 1)
            return n;
    }
}

bool HeatMapBlur::prepare(int width, int height)
{
    if (width == preparedWidth && height == preparedHeight && forward)
        return true;
    release();
    // Sums wrap around the grid; offsets reach radius on either side, so width + radius
    // columns keep every wrapped stamp off the picture, and 2 x radius keep it whole.
    const int r = std::max(radius, 0);
    const int gridRows = goodLength(std::max(height + r, 2 * r));
    // Width 100 and radius 10 need 110 columns and get 112; a stamp at column 0 then wraps to
    // columns 102 to 111, past the picture.
    const int gridColumns = goodLength(std::max(width + r, 2 * r));
    const size_t cells = size_t(gridRows) * size_t(gridColumns);
    // The spectrum of real input is symmetric, so FFTW stores columns / 2 + 1 bins per row.
    const size_t bins = size_t(gridRows) * size_t(gridColumns / 2 + 1);
    grid = fftw_alloc_real(cells);
    auto* transformed = fftw_alloc_complex(bins);
    auto* stampTransformed = fftw_alloc_complex(bins);
    spectrum = transformed;
    stampSpectrum = stampTransformed;
    if (!grid || !transformed || !stampTransformed) {
        release();
        return false;
    }
    {
        const std::lock_guard<std::mutex> locked(fftwPlannerLock());
        // Estimated plans: measuring would stall the first picture of every size.
        forward = fftw_plan_dft_r2c_2d(gridRows, gridColumns, grid, transformed, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_2d(gridRows, gridColumns, transformed, grid, FFTW_ESTIMATE);
    }
    if (!forward || !backward) {
        release();
        return false;
    }
    rows = gridRows;
    columns = gridColumns;
    preparedWidth = width;
    preparedHeight = height;
    // The stamp's offset (dx, dy) sits at (dx mod columns, dy mod rows); the scale of
    // the unnormalised round trip is folded into its transform.
    std::fill(grid, grid + cells, 0.0);
    const int n = 2 * r + 1;
    const double scale = 1.0 / double(cells);
    for (int dy = -r; dy < r; ++dy) {
        double* line = grid + size_t((dy + rows) % rows) * size_t(columns);
        const unsigned char* weights = stamp.data() + size_t(r + dy) * size_t(n) + r;
        for (int dx = -r; dx < r; ++dx)
            line[(dx + columns) % columns] = double(weights[dx]) * scale;
    }
    // The plan was made for the other spectrum array; it may run on this one because both come
    // from FFTW's allocator and so share their alignment.
    fftw_execute_dft_r2c(static_cast<fftw_plan>(forward), grid, stampTransformed);
    return true;
}

const double* HeatMapBlur::blur(const std::vector<int>& counts, int width, int height)
{
    if (radius < 0 || width < 1 || height < 1 || !prepare(width, height))
        return nullptr;
    const size_t cells = size_t(rows) * size_t(columns);
    // The grid still holds the stamp or the last sums, and the cells beyond the picture must be
    // zero.
    std::fill(grid, grid + cells, 0.0);
    for (int y = 0; y < height; ++y) {
        const int* row = counts.data() + size_t(y) * size_t(width);
        double* line = grid + size_t(y) * size_t(columns);
        for (int x = 0; x < width; ++x)
            line[x] = double(row[x]);
    }
    auto* transformed = static_cast<fftw_complex*>(spectrum);
    fftw_execute_dft_r2c(static_cast<fftw_plan>(forward), grid, transformed);
    // Written out: std::complex's product checks for infinities bin by bin.
    const auto* weights = static_cast<const fftw_complex*>(stampSpectrum);
    const size_t binCount = size_t(rows) * size_t(columns / 2 + 1);
    for (size_t i = 0; i < binCount; ++i) {
        const double re = transformed[i][0];
        const double im = transformed[i][1];
        transformed[i][0] = re * weights[i][0] - im * weights[i][1];
        transformed[i][1] = re * weights[i][1] + im * weights[i][0];
    }
    // This transform destroys its input, which the next call refills; stampSpectrum is only read
    // and so lasts.
    fftw_execute_dft_c2r(static_cast<fftw_plan>(backward), transformed, grid);
    for (int y = 0; y < height; ++y) {
        double* line = grid + size_t(y) * size_t(columns);
        for (int x = 0; x < width; ++x)
            line[x] = std::nearbyint(line[x]);
    }
    return grid;
}
