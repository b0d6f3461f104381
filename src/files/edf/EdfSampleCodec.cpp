/*
 * Converts arrays of double or float values to the little-endian two- or three-byte integers of
 * EDF and BDF samples, and back. Encode and Decode first call the vector code built for the
 * running CPU, which returns how many samples it finished; the scalar loops then carry on from
 * that index to the end. Both paths must use the same formula, clamping and rounding, or a
 * sample's result would depend on its place in the array. The vector part is compiled once for
 * each target, the rest a single time.
 */
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each target, so the string must change if the file
// is moved or renamed.
#define HWY_TARGET_INCLUDE "files/edf/EdfSampleCodec.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "files/edf/EdfSampleCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace tarvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The vectors of one pass: the computation in double, the samples of type T and the
// digital values as 32 and 16 bits, all with the same number of lanes.
template<typename T>
struct Tags
{
    using D = hn::CappedTag<double, 8>;
    // The cap of 8 lets eight 16-bit lanes fit in 128 bits; with 256-bit vectors there are 4
    // doubles, paired with 4 lanes of each narrower type.
    D d;
    hn::Rebind<T, D> dt;
    hn::Rebind<std::int32_t, D> di;
    hn::Rebind<std::int16_t, D> d16;
};

// Whole vectors of EDF samples; returns how many were done, the rest is left to the
// scalar loop.
template<typename T>
std::size_t EncodeVectors(const T* HWY_RESTRICT values, std::size_t count, double factor,
                          const EdfSampleCodec::Scale& s, unsigned char* HWY_RESTRICT out)
{
    // Three-byte samples have no vector form here; returning 0 leaves the whole array to the
    // scalar loop.
    if (s.bytesPerSample != 2)
        return 0;
    const Tags<T> t;
    const auto& [d, dt, di, d16] = t;
    const std::size_t lanes = hn::Lanes(d);
    const auto f = hn::Set(d, factor);
    const auto bit = hn::Set(d, s.bitValue);
    const auto offset = hn::Set(d, s.offset);
    const auto low = hn::Set(d, double(s.digitalMinimum));
    const auto high = hn::Set(d, double(s.digitalMaximum));
    std::size_t i = 0;
    // Only full vectors are taken, so nothing is read or written past count: 10 samples with 4
    // lanes stop at 8 and leave two.
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(d)> v;
        if constexpr (sizeof(T) == sizeof(double))
            v = hn::LoadU(d, reinterpret_cast<const double*>(values) + i);
        else
            v = hn::PromoteTo(d, hn::LoadU(dt, values + i));
        // Same formula as digitalOf(). With factor 1, bitValue 0.5 and offset 10, the value 7.25
        // gives 14.5 - 10 = 4.5, which rounds to 4 and decodes to 7.0.
        const auto digital = hn::Sub(hn::Div(hn::Mul(v, f), bit), offset);
        // Clamping comes before the conversion to integers, so infinities and huge values end at a
        // limit. NaN is unequal to itself, which is how the next step finds it and puts the
        // minimum in its place.
        const auto clamped = hn::Min(hn::Max(digital, low), high);
        // To the nearest step: a reader sees every sample within half a step.
        const auto kept = hn::IfThenElse(hn::Eq(digital, digital), hn::Round(clamped), low);
        const auto words = hn::DemoteTo(d16, hn::DemoteTo(di, kept));
        hn::StoreU(words, d16, reinterpret_cast<std::int16_t*>(out + 2 * i));
    }
    return i;
}

// HWY_EXPORT takes the name of a plain function, so each instance of the template gets one.
std::size_t EncodeDoubles(const double* HWY_RESTRICT values, std::size_t count, double factor,
                          const EdfSampleCodec::Scale& s, unsigned char* HWY_RESTRICT out)
{
    return EncodeVectors(values, count, factor, s, out);
}

std::size_t EncodeFloats(const float* HWY_RESTRICT values, std::size_t count, double factor,
                         const EdfSampleCodec::Scale& s, unsigned char* HWY_RESTRICT out)
{
    return EncodeVectors(values, count, factor, s, out);
}

template<typename T>
std::size_t DecodeVectors(const unsigned char* HWY_RESTRICT bytes, std::size_t count,
                          const EdfSampleCodec::Scale& s, double factor, T* HWY_RESTRICT out)
{
    if (s.bytesPerSample != 2)
        return 0;
    const Tags<T> t;
    const auto& [d, dt, di, d16] = t;
    const std::size_t lanes = hn::Lanes(d);
    // Stored numbers outside the digital range are clamped as integers, as valueOf() does.
    const auto low = hn::Set(di, s.digitalMinimum);
    const auto high = hn::Set(di, s.digitalMaximum);
    const auto offset = hn::Set(d, s.offset);
    const auto bit = hn::Set(d, s.bitValue);
    const auto f = hn::Set(d, factor);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto words = hn::LoadU(d16, reinterpret_cast<const std::int16_t*>(bytes + 2 * i));
        const auto digital = hn::Min(hn::Max(hn::PromoteTo(di, words), low), high);
        // Undoes the encoding: the offset is added before scaling, in the same order of operations
        // as valueOf().
        const auto value = hn::Mul(hn::Mul(hn::Add(hn::PromoteTo(d, digital), offset), bit), f);
        if constexpr (sizeof(T) == sizeof(double))
            hn::StoreU(value, d, reinterpret_cast<double*>(out) + i);
        else
            hn::StoreU(hn::DemoteTo(dt, value), dt, out + i);
    }
    return i;
}

std::size_t DecodeDoubles(const unsigned char* HWY_RESTRICT bytes, std::size_t count,
                          const EdfSampleCodec::Scale& s, double factor, double* HWY_RESTRICT out)
{
    return DecodeVectors(bytes, count, s, factor, out);
}

std::size_t DecodeFloats(const unsigned char* HWY_RESTRICT bytes, std::size_t count,
                         const EdfSampleCodec::Scale& s, double factor, float* HWY_RESTRICT out)
{
    return DecodeVectors(bytes, count, s, factor, out);
}

} // namespace HWY_NAMESPACE
} // namespace tarvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvex {
// Each export builds a table of the per-target versions, from which HWY_DYNAMIC_DISPATCH picks at
// run time.
HWY_EXPORT(EncodeDoubles);
HWY_EXPORT(EncodeFloats);
HWY_EXPORT(DecodeDoubles);
HWY_EXPORT(DecodeFloats);
}

// The conversion sample by sample, for what does not fill a vector and for BDF.
namespace EdfCodecScalar {

inline int digitalOf(double value, double factor, const EdfSampleCodec::Scale& s)
{
    const double digital = value * factor / s.bitValue - s.offset;
    // NaN and the limits are settled while the number is still a double, because casting NaN or an
    // out-of-range double to int is undefined.
    if (std::isnan(digital) || digital <= s.digitalMinimum)
        return s.digitalMinimum;
    if (digital >= s.digitalMaximum)
        return s.digitalMaximum;
    // Ties to even, as the vector path rounds.
    return static_cast<int>(std::nearbyint(digital));
}

// Writes the low byte first, in two's complement: -2 becomes FE FF, with a third FF when bytes is
// 3.
inline void put(int digital, int bytes, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(digital & 0xFF);
    out[1] = static_cast<unsigned char>((digital >> 8) & 0xFF);
    if (bytes == 3)
        out[2] = static_cast<unsigned char>((digital >> 16) & 0xFF);
}

inline int get(const unsigned char* in, int bytes)
{
    // The cast to 16 bits restores the sign: FE FF is read as 65534 and becomes -2.
    if (bytes == 2)
        return static_cast<std::int16_t>(in[0] | (in[1] << 8));
    std::int32_t value = in[0] | (in[1] << 8) | (in[2] << 16);
    // Bit 23 is the sign of a three-byte sample; setting the top eight bits extends it, so FFFFFE
    // becomes -2.
    if (value & 0x800000)
        value |= ~0xFFFFFF;
    return value;
}

inline double valueOf(int digital, double factor, const EdfSampleCodec::Scale& s)
{
    if (digital < s.digitalMinimum)
        digital = s.digitalMinimum;
    else if (digital > s.digitalMaximum)
        digital = s.digitalMaximum;
    return (digital + s.offset) * s.bitValue * factor;
}

}

namespace {

// Index i counts from the start of the whole array, so callers pass the original pointers, not
// advanced ones.
template<typename T>
void encodeRest(const T* values, std::size_t from, std::size_t count, double factor,
                const EdfSampleCodec::Scale& s, unsigned char* out)
{
    for (std::size_t i = from; i < count; ++i)
        EdfCodecScalar::put(EdfCodecScalar::digitalOf(values[i], factor, s), s.bytesPerSample,
                            out + i * std::size_t(s.bytesPerSample));
}

template<typename T>
void decodeRest(const unsigned char* bytes, std::size_t from, std::size_t count,
                const EdfSampleCodec::Scale& s, double factor, T* out)
{
    for (std::size_t i = from; i < count; ++i)
        out[i] = T(EdfCodecScalar::valueOf(
            EdfCodecScalar::get(bytes + i * std::size_t(s.bytesPerSample), s.bytesPerSample),
            factor, s));
}

}

// The output needs count * bytesPerSample bytes and must not overlap the values, since the vector
// code takes both pointers as restrict.
void EdfSampleCodec::Encode(const double* values, std::size_t count, double factor,
                            const Scale& scale, unsigned char* out)
{
    const std::size_t done =
        HWY_DYNAMIC_DISPATCH(tarvex::EncodeDoubles)(values, count, factor, scale, out);
    encodeRest(values, done, count, factor, scale, out);
}

void EdfSampleCodec::Encode(const float* values, std::size_t count, double factor,
                            const Scale& scale, unsigned char* out)
{
    const std::size_t done =
        HWY_DYNAMIC_DISPATCH(tarvex::EncodeFloats)(values, count, factor, scale, out);
    encodeRest(values, done, count, factor, scale, out);
}

// The factor multiplies here too, so undoing an Encode with factor 1000 takes 0.001.
void EdfSampleCodec::Decode(const unsigned char* bytes, std::size_t count, const Scale& scale,
                            double factor, double* out)
{
    const std::size_t done =
        HWY_DYNAMIC_DISPATCH(tarvex::DecodeDoubles)(bytes, count, scale, factor, out);
    decodeRest(bytes, done, count, scale, factor, out);
}

// The arithmetic stays in double and is narrowed to float only when a result is stored.
void EdfSampleCodec::Decode(const unsigned char* bytes, std::size_t count, const Scale& scale,
                            double factor, float* out)
{
    const std::size_t done =
        HWY_DYNAMIC_DISPATCH(tarvex::DecodeFloats)(bytes, count, scale, factor, out);
    decodeRest(bytes, done, count, scale, factor, out);
}
#endif
