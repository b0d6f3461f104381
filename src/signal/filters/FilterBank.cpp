// Built once per SIMD target (Highway's foreach_target); the dispatcher picks the best
// one the processor supports. Compiled without floating-point contraction, so every
// target rounds like the single-channel filters.
#undef HWY_TARGET_INCLUDE
// foreach_target includes this path again for every target, so the code down to
// HWY_AFTER_NAMESPACE is compiled several times, each in its own HWY_NAMESPACE. The path must keep
// naming this very file, and anything that may exist only once belongs under HWY_ONCE.
#define HWY_TARGET_INCLUDE "signal/filters/FilterBank.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "signal/filters/FilterBank.h"

#include <algorithm>
#include <cstring>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace tarvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One section over count rows of the tile for K vectors of channels side by side, the
// state held in registers; the K recurrences run interleaved.
template<std::size_t K, class D>
HWY_INLINE void SectionPass(D d, const double* HWY_RESTRICT c, double* HWY_RESTRICT z,
                            const double* HWY_RESTRICT passes, bool mixed, std::size_t p,
                            float* HWY_RESTRICT tile, std::size_t count)
{
    using V = hn::Vec<D>;
    const hn::Rebind<float, D> df;
    const std::size_t lanes = hn::Lanes(d);
    V b0[K], b1[K], b2[K], c1[K], c2[K], x1[K], x2[K], y1[K], y2[K];
    hn::Mask<D> pass[K];
    // Unrolled, so that the K recurrences live in registers.
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        // Each table row is p doubles long, so the same channel's next coefficient lies p further
        // on: with 4 lanes, the second vector reads b1 at c + p + 4. Load needs aligned addresses,
        // which hold because the tables start on 64 bytes and p is a multiple of 8 doubles.
        const std::size_t at = k * lanes;
        b0[k] = hn::Load(d, c + at);
        b1[k] = hn::Load(d, c + p + at);
        b2[k] = hn::Load(d, c + 2 * p + at);
        c1[k] = hn::Load(d, c + 3 * p + at);
        c2[k] = hn::Load(d, c + 4 * p + at);
        x1[k] = hn::Load(d, z + at);
        x2[k] = hn::Load(d, z + p + at);
        y1[k] = hn::Load(d, z + 2 * p + at);
        y2[k] = hn::Load(d, z + 3 * p + at);
        // A lane must be all zeros or all ones to become a mask; configure writes just these two
        // patterns.
        pass[k] = hn::MaskFromVec(hn::Load(d, passes + at));
    }
    for (std::size_t i = 0; i < count; ++i) {
        float* row = tile + i * p;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < K; ++k) {
            const V x = hn::PromoteTo(d, hn::LoadU(df, row + k * lanes));
            // The terms are added in the same order as in processChannel. A different order or a
            // fused multiply-add could round differently and make the two paths disagree. Lanes
            // without this section have zero coefficients; their y is dropped and x is handed on
            // through the mask.
            V y = hn::Mul(b0[k], x);
            y = hn::Add(y, hn::Mul(b1[k], x1[k]));
            y = hn::Add(y, hn::Mul(b2[k], x2[k]));
            y = hn::Add(y, hn::Mul(c1[k], y1[k]));
            y = hn::Add(y, hn::Mul(c2[k], y2[k]));
            // The older value moves first; after the reverse order both would hold the newest
            // sample.
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = y;
            // Each section hands on a float, as the single-channel filters do.
            hn::StoreU(hn::DemoteTo(df, mixed ? hn::IfThenElse(pass[k], x, y) : y), df,
                       row + k * lanes);
        }
    }
#pragma GCC unroll 4
    // The histories go back to the state table, so the next tile continues where this one ended.
    for (std::size_t k = 0; k < K; ++k) {
        const std::size_t at = k * lanes;
        hn::Store(x1[k], d, z + at);
        hn::Store(x2[k], d, z + p + at);
        hn::Store(y1[k], d, z + 2 * p + at);
        hn::Store(y2[k], d, z + 3 * p + at);
    }
}

#if HWY_TARGET != HWY_SCALAR
// Transposes the 8x8 block r (eight vectors of eight floats) in place.
template<class DF, class V>
HWY_INLINE void Transpose8(DF df, V* r)
{
    const hn::Repartition<std::uint64_t, DF> du;
    V t[8];
    // With rows a and b, the first interleave gives a0 b0 a1 b1 in the low 128-bit half and a4 b4
    // a5 b5 in the high one, since interleaving stays within each half.
    for (int k = 0; k < 8; k += 2) {
        t[k] = hn::InterleaveLower(df, r[k], r[k + 1]);
        t[k + 1] = hn::InterleaveUpper(df, r[k], r[k + 1]);
    }
    V u[8];
    // Pairs are joined as 64-bit units, so u[0] holds a0 b0 c0 d0 and a4 b4 c4 d4. In general u[j]
    // carries column j low and column j + 4 high, for the first four rows; u[4 + j] does so for
    // the last four.
    for (int k = 0; k < 8; k += 4) {
        for (int j = 0; j < 2; ++j) {
            const auto a = hn::BitCast(du, t[k + j]);
            const auto b = hn::BitCast(du, t[k + 2 + j]);
            u[k + 2 * j] = hn::BitCast(df, hn::InterleaveLower(du, a, b));
            u[k + 2 * j + 1] = hn::BitCast(df, hn::InterleaveUpper(du, a, b));
        }
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = hn::ConcatLowerLower(df, u[k + 4], u[k]);
        r[k + 4] = hn::ConcatUpperUpper(df, u[k + 4], u[k]);
    }
}
#endif

// Copies count samples from start of every channel into the tile (toTile) or back.
// Whole 8x8 blocks go through vector transposes, the edges sample by sample.
void MoveTile(float* const* HWY_RESTRICT data, std::size_t start, std::size_t channels,
              float* HWY_RESTRICT tile, std::size_t p, std::size_t count, bool toTile)
{
    std::size_t c0 = 0;
    std::size_t i0 = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<float, 8> df;
    // Targets with narrower vectors cannot hold a row of eight; c0 and i0 then stay 0 and the loop
    // at the end copies everything.
    if (hn::Lanes(df) == 8) {
        using V = hn::Vec<decltype(df)>;
        V r[8];
        for (; c0 + 8 <= channels; c0 += 8) {
            for (std::size_t i = 0; i + 8 <= count; i += 8) {
                for (int k = 0; k < 8; ++k)
                    r[k] = toTile ? hn::LoadU(df, data[c0 + k] + start + i)
                                  : hn::LoadU(df, tile + (i + k) * p + c0);
                Transpose8(df, r);
                for (int k = 0; k < 8; ++k) {
                    if (toTile)
                        hn::StoreU(r[k], df, tile + (i + k) * p + c0);
                    else
                        hn::StoreU(r[k], df, data[c0 + k] + start + i);
                }
            }
        }
        // For 20 samples this is 16, so channels below c0 still need samples 16 to 19, while the
        // channels from c0 on are copied whole.
        i0 = count / 8 * 8;
    }
#endif
    // Padding columns beyond the last channel are neither filled nor copied back.
    for (std::size_t c = 0; c < channels; ++c) {
        // Channels of whole blocks lack only the last samples.
        const std::size_t from = c < c0 ? i0 : 0;
        float* samples = data[c] + start;
        for (std::size_t i = from; i < count; ++i) {
            if (toTile)
                tile[i * p + c] = samples[i];
            else
                samples[i] = tile[i * p + c];
        }
    }
}

// tile: count rows of padded floats, channels side by side. Section after section
// passes over the whole tile. At most 8 lanes, so a group of the stage table always
// covers whole vectors.
void RunSections(const double* HWY_RESTRICT coefficients, double* HWY_RESTRICT state,
                 const double* HWY_RESTRICT passes, const std::uint8_t* HWY_RESTRICT modes,
                 std::size_t stages, std::size_t padded, std::size_t group,
                 float* HWY_RESTRICT tile, std::size_t count)
{
    const hn::CappedTag<double, 8> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t groups = padded / group;
    const std::size_t p = padded;
    constexpr std::size_t Together = 4;
    for (std::size_t s = 0; s < stages; ++s) {
        // Every table starts a stage at a fixed stride: one mode per group, 5 coefficient rows, 4
        // history rows and one pass row of p entries.
        const std::uint8_t* mode = modes + s * groups;
        const double* c = coefficients + s * 5 * p;
        double* z = state + s * 4 * p;
        const double* pass = passes + s * p;
        for (std::size_t v = 0; v < padded;) {
            // At most four vectors are taken at a time. With 24 padded channels and 8 lanes, three
            // vectors remain: k is 3, two of them run now and the last one in the next round.
            const std::size_t k = std::min(Together, (padded - v) / lanes);
            // The groups these vectors touch decide whether lanes must be passed.
            bool any = false;
            bool mixed = false;
            const std::size_t first = v / group;
            // The range covers all k vectors, even if only two of three run. The extra group can
            // at most cause an unneeded pass or select, not a wrong result.
            const std::size_t last = (v + k * lanes - 1) / group;
            for (std::size_t g = first; g <= last; ++g) {
                any = any || mode[g] != 0;
                // Idle next to Full also counts as mixed: the idle lanes get computed along with
                // the others and must come out unchanged. The 2 is StageMode's Mixed.
                mixed = mixed || mode[g] != mode[first] || mode[g] == 2;
            }
            if (any) {
                if (k == 4)
                    SectionPass<4>(d, c + v, z + v, pass + v, mixed, p, tile + v, count);
                else if (k >= 2)
                    SectionPass<2>(d, c + v, z + v, pass + v, mixed, p, tile + v, count);
                else
                    SectionPass<1>(d, c + v, z + v, pass + v, mixed, p, tile + v, count);
            }
            // The step must match the width chosen above, also when the vectors were skipped as
            // idle.
            v += (k == 4 ? 4 : (k >= 2 ? 2 : 1)) * lanes;
        }
    }
}

} // namespace HWY_NAMESPACE
} // namespace tarvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvex {
HWY_EXPORT(RunSections);
HWY_EXPORT(MoveTile);
} // namespace tarvex

namespace {

// The order of both enums is the row order SectionPass loads and stores, so they can only change
// together with it.
enum Slot { B0, B1, B2, C1, C2 };
enum History { X1, X2, Y1, Y2 };

}

void FilterBank::clear()
{
    // With no chains the channel count is 0, which makes process and processChannel return at
    // once.
    configure({});
}

void FilterBank::configure(const std::vector<Chain>& chains)
{
    channels = int(chains.size());
    // Rounds up to whole groups: 5 channels give 8, 16 stay 16, and 0 stays 0.
    padded = (channels + Group - 1) / Group * Group;
    stages = 0;
    lengths.assign(chains.size(), 0);
    for (std::size_t c = 0; c < chains.size(); ++c) {
        lengths[c] = int(chains[c].size());
        stages = std::max(stages, lengths[c]);
    }
    const std::size_t p = std::size_t(padded);
    coefficients.assign(std::size_t(stages) * 5 * p, 0.0);
    state.assign(std::size_t(stages) * 4 * p, 0.0);
    // Read as a number this pattern is a NaN, so it is built from bits and serves only as a mask.
    // Every entry starts as passing; the loop below clears it where a section exists.
    double allBits;
    const std::uint64_t ones = std::numeric_limits<std::uint64_t>::max();
    std::memcpy(&allBits, &ones, sizeof allBits);
    passes.assign(std::size_t(stages) * p, allBits);
    const int groups = padded / Group;
    modes.assign(std::size_t(stages) * groups, Idle);

    for (int s = 0; s < stages; ++s) {
        for (int c = 0; c < channels; ++c) {
            // A shorter chain keeps zero coefficients and its pass mask in the later stages, so
            // its samples travel through them unchanged.
            if (s >= lengths[c])
                continue;
            const Section& section = chains[std::size_t(c)][std::size_t(s)];
            // Points at b0 of this stage and channel, with the other coefficients p apart: for
            // stage 1, channel 3 and p = 8, b0 is entry 43 and b1 entry 51.
            double* k = coefficients.data() + std::size_t(s) * 5 * p + c;
            k[B0 * p] = section.b0;
            k[B1 * p] = section.b1;
            k[B2 * p] = section.b2;
            k[C1 * p] = section.c1;
            k[C2 * p] = section.c2;
            passes[std::size_t(s) * p + c] = 0.0;
        }
        for (int g = 0; g < groups; ++g) {
            int active = 0;
            // Padding channels count as inactive, so a partly filled last group is never Full: 5
            // channels with one section each make it Mixed. Testing c < channels first also keeps
            // the read of lengths in range.
            for (int c = g * Group; c < (g + 1) * Group; ++c)
                active += c < channels && s < lengths[c];
            modes[std::size_t(s) * groups + g] =
                active == 0 ? Idle : (active == Group ? Full : Mixed);
        }
    }
}

void FilterBank::reset()
{
    // Only the histories are cleared; coefficients, masks and modes stay as configured.
    std::fill(state.begin(), state.end(), 0.0);
}

int FilterBank::sectionCount(int channel) const
{
    return channel >= 0 && channel < channels ? lengths[std::size_t(channel)] : 0;
}

void FilterBank::process(float* const* data, int count)
{
    if (channels == 0 || stages == 0 || count <= 0 || !data)
        return;
    const std::size_t p = std::size_t(padded);
    // The buffer only grows, so repeated calls with one configuration allocate once. The row
    // stride is p, not the buffer size, so a larger buffer left from an earlier configuration fits
    // too.
    if (interleaved.size() < std::size_t(Tile) * p)
        interleaved.assign(std::size_t(Tile) * p, 0.0f);
    float* rows = interleaved.data();
    // A tile of samples of every channel stays in the first-level cache while it is
    // turned sample-major, filtered and turned back.
    for (int start = 0; start < count; start += Tile) {
        // A block of 150 samples runs as 64, 64 and 22; the state table joins the tiles without a
        // seam.
        const int n = std::min(Tile, count - start);
        HWY_DYNAMIC_DISPATCH(tarvex::MoveTile)(data, std::size_t(start), std::size_t(channels),
                                               rows, p, std::size_t(n), true);
        HWY_DYNAMIC_DISPATCH(tarvex::RunSections)(coefficients.data(), state.data(),
                                                  passes.data(), modes.data(),
                                                  std::size_t(stages), p, std::size_t(Group),
                                                  rows, std::size_t(n));
        HWY_DYNAMIC_DISPATCH(tarvex::MoveTile)(data, std::size_t(start), std::size_t(channels),
                                               rows, p, std::size_t(n), false);
    }
}

void FilterBank::processChannel(int channel, float* data, int count)
{
    if (channel < 0 || channel >= channels || !data)
        return;
    const std::size_t p = std::size_t(padded);
    const int sections = lengths[std::size_t(channel)];
    // Works on the same state table as process, so blocks may alternate between the two calls.
    // Here each sample runs through all sections before the next one, which gives the same values
    // because a section depends only on its own input and history.
    for (int i = 0; i < count; ++i) {
        float x = data[i];
        for (int s = 0; s < sections; ++s) {
            const double* k = coefficients.data() + std::size_t(s) * 5 * p + channel;
            double* z = state.data() + std::size_t(s) * 4 * p + channel;
            const double y = k[B0 * p] * x + k[B1 * p] * z[X1 * p] + k[B2 * p] * z[X2 * p]
                             + k[C1 * p] * z[Y1 * p] + k[C2 * p] * z[Y2 * p];
            // As in SectionPass, the older entries are overwritten first, after y has used them.
            z[X2 * p] = z[X1 * p];
            z[X1 * p] = x;
            z[Y2 * p] = z[Y1 * p];
            z[Y1 * p] = y;
            x = float(y);
        }
        data[i] = x;
    }
}
#endif // HWY_ONCE
