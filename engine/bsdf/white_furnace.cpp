// Energy-compensation lookups: one or two table reads after truncating the
// roughness, the cosine and (dielectrics) the relative index. No
// interpolation; every factor is returned as a reciprocal so callers
// multiply their densities.

#include "engine/bsdf/white_furnace.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

// Corrects the values and densities of a microfacet lobe for light scattered more than once, using
// tables shared as static state. Create has to run before the tables can have any effect: while
// they are empty, the conductor and interface paths return density factors of 1. Entry joins a
// roughness row and a cosine column into an index, and dielectrics put the Slice of their relative
// index above it. The one-way functions read the entry of wo alone, while the BPT pair reads those
// of wi and wo and corrects a value together with its reverse.
Vector<WhiteFurnaceFactor, true> BsdfMSAWhiteFurnace::S_vDataConductorCosAngle;
Vector<WhiteFurnaceFactor, true> BsdfMSAWhiteFurnace::S_vDataConductorUniform;
Vector<WhiteFurnaceFactor, true> BsdfMSAWhiteFurnace::S_vDataDielectricEnter;
Vector<WhiteFurnaceFactor, true> BsdfMSAWhiteFurnace::S_vDataDielectricExit;
float BsdfMSAWhiteFurnace::S_aIors[slices] = {};
std::uint8_t BsdfMSAWhiteFurnace::S_aIorsMapping[128] = {};

namespace {

constexpr float minAlpha = 1.f / 256.f;

// One smooth axis is enough, so the pair (0.001, 0.5) is left uncorrected although its effective
// roughness is large.
bool tooSmooth(float2 alpha) noexcept
{
    return alpha.x < minAlpha || alpha.y < minAlpha;
}

bool allocate(Vector<WhiteFurnaceFactor, true>& v, std::uint64_t n)
{
    // A table that already has its size keeps its contents, so calling Create again neither clears
    // filled factors nor repeats work after a partial failure.
    if (v.size == n && v.data != nullptr)
        return true;
    if (!v.create(n))
        return false;
    std::fill(v.begin(), v.end(), WhiteFurnaceFactor{1.f, 0.f});
    return true;
}

void addScaled(SpecF& w, SpecF const& f0, float t) noexcept
{
    for (int l = 0; l < 8; ++l)
        w.v[l] += f0.v[l] * t;
}

void scale(SpecF& w, float k) noexcept
{
    for (int l = 0; l < 8; ++l)
        w.v[l] *= k;
}

} // namespace

bool BsdfMSAWhiteFurnace::Create()
{
    if (!allocate(S_vDataConductorCosAngle, sliceEntries) || !allocate(S_vDataConductorUniform, sliceEntries) ||
        !allocate(S_vDataDielectricEnter, std::uint64_t(slices) * sliceEntries) ||
        !allocate(S_vDataDielectricExit, std::uint64_t(slices) * sliceEntries))
        return false;
    // The upper bounds of the slices grow geometrically, from about 1.09 for slice 0 to 4.0009375
    // for slice 15, which makes the slices narrowest near an index of 1.
    for (std::uint32_t k = 0; k < slices; ++k)
        S_aIors[k] = static_cast<float>(std::pow(4.0009375, double(k + 1) / 16.0));
    // Cell i stores how many of the first 15 bounds lie at or below its left edge, 1 + i ·
    // 0.02344. A cell is narrower than any slice, so at most one bound falls inside it, and Slice
    // needs only one comparison after the lookup.
    for (std::uint32_t i = 0; i < 128; ++i) {
        float const x = float(float(i) * 0.0078125f) * 3.0009372f + 1.0f;
        std::uint8_t n = 0;
        for (std::uint32_t k = 0; k < slices - 1; ++k)
            n = static_cast<std::uint8_t>(n + (S_aIors[k] <= x ? 1 : 0));
        S_aIorsMapping[i] = n;
    }
    return true;
}

// Keeps the allocations and the slice bounds. Lookups take no lock, so none may be running during
// this call.
void BsdfMSAWhiteFurnace::ResetToIdentity() noexcept
{
    for (auto* v : {&S_vDataConductorCosAngle, &S_vDataConductorUniform, &S_vDataDielectricEnter,
                    &S_vDataDielectricExit})
        std::fill(v->begin(), v->end(), WhiteFurnaceFactor{1.f, 0.f});
}

std::uint32_t BsdfMSAWhiteFurnace::Bin(float v) noexcept
{
    // Explicit tests: a negative or NaN value never reaches the conversion.
    if (!(v >= 0.f) || v >= 1.f)
        return bins - 1;
    return std::min(static_cast<std::uint32_t>(v * 256.f), bins - 1);
}

float BsdfMSAWhiteFurnace::EffectiveRoughness(float2 alpha) noexcept
{
    if (alpha.x == alpha.y)
        return alpha.x;
    float const lo = std::min(alpha.x, alpha.y), hi = std::max(alpha.x, alpha.y);
    float const d = (hi - lo) * 0.25f;
    // Equals the mean plus a quarter of the squared difference: for (0.2, 0.6), d is 0.1 and the
    // result 0.6 · 0.6 + 0.4 · 0.2 = 0.44, against a mean of 0.4.
    return (0.5f + d) * hi + (0.5f - d) * lo;
}

std::uint32_t BsdfMSAWhiteFurnace::Entry(float2 alpha, float cosine) noexcept
{
    // The shift of 8 relies on bins being 256. Roughness 0.5 and cosine 0.25 give (128 << 8) | 64
    // = 32832. A negative cosine lands in column 255, so callers that mean its magnitude must take
    // it first.
    return (Bin(EffectiveRoughness(alpha)) << 8) | Bin(cosine);
}

std::uint32_t BsdfMSAWhiteFurnace::Slice(float x) noexcept
{
    if (x >= S_aIors[14])
        return 15;
    // Turns x into a cell of the mapping, the inverse of the edge formula in Create. For x = 1.5
    // this is 21.3, cell 21 stores 4, and x is below S_aIors[4] (about 1.54), so the slice is 4.
    float const at = (128.f * x - 128.f) / (S_aIors[15] - 1.f);
    // Below 1 (and NaN) the first mapping entry holds.
    std::uint32_t const i = at >= 0.f ? std::min(static_cast<std::uint32_t>(at), 127u) : 0u;
    std::uint32_t const k = S_aIorsMapping[i];
    return x >= S_aIors[k] ? k + 1 : k;
}

// Adds the multiple-scattering term, tinted by f0, to the weight and returns the factor for the
// caller's density. A cosineWeight of 1 or more uses the cosine table alone, 0 or less the uniform
// one, and values between blend the two.
float BsdfMSAWhiteFurnace::AdjustConductor(SpecF& weight, float, SpecF const& f0, float3 wi, float3 wo, float2 alpha,
                                           float cosineWeight) noexcept
{
    if (tooSmooth(alpha) || S_vDataConductorCosAngle.size == 0)
        return 1.f;
    std::uint32_t const e = Entry(alpha, wo.z);
    WhiteFurnaceFactor const C = S_vDataConductorCosAngle[e];
    WhiteFurnaceFactor const U = S_vDataConductorUniform[e];
    float t = 0.f, n = 1.f;
    if (cosineWeight >= 1.f) {
        t = C.compensation * wi.z;
        n = C.normalization;
    } else if (cosineWeight > 0.f) {
        // The cosine table's term always carries the cosine of wi, also in a
        // blend: without it the weight could gain that term whole.
        t = U.compensation * (1.f - cosineWeight) + C.compensation * wi.z * cosineWeight;
        // The normalisations are blended before the reciprocal is taken; blending the two
        // reciprocals would give a different density.
        n = U.normalization * (1.f - cosineWeight) + C.normalization * cosineWeight;
    } else {
        t = U.compensation;
        n = U.normalization;
    }
    addScaled(weight, f0, t);
    return 1.f / n;
}

// Every path multiplies the weight by k exactly once, including those that find nothing to
// correct, so the caller must not apply k again.
float BsdfMSAWhiteFurnace::AdjustDielectric(SpecF& weight, float3, float3 wo, float2 alpha, float iorNear,
                                            float iorFar, float sheetIor, float k, bool addCompensation) noexcept
{
    // A sheet gets no additive term, whatever addCompensation says. This test precedes the one for
    // empty tables because SheetNormalization handles those itself and needs no table at full
    // roughness.
    if (sheetIor > 0.f) {
        scale(weight, k);
        return SheetNormalization(alpha, wo.z);
    }
    if (S_vDataConductorCosAngle.size == 0) {
        scale(weight, k);
        return 1.f;
    }
    float const ratio = iorNear / iorFar;
    // Within about one percent of equal indices there is no correction. The negated comparison
    // also catches a NaN ratio.
    if (tooSmooth(alpha) || (ratio >= 0.990099f && ratio <= 1.01f) || !(ratio > 0.f)) {
        scale(weight, k);
        return 1.f;
    }
    bool const entering = ratio < 1.f;
    Vector<WhiteFurnaceFactor, true> const& table = entering ? S_vDataDielectricEnter : S_vDataDielectricExit;
    // Slices exist for indices of at least 1, so entering uses the inverse: from 1 into 1.5 the
    // ratio is 0.667, and Slice receives 1.5.
    std::uint32_t const slice = Slice(entering ? 1.f / ratio : ratio);
    WhiteFurnaceFactor const E = table[(slice << 16) | Entry(alpha, wo.z)];
    // Scaling comes before the addition, so k does not reach the compensation term.
    scale(weight, k);
    if (addCompensation)
        for (int l = 0; l < 8; ++l)
            weight.v[l] += E.compensation;
    return 1.f / E.normalization;
}

// Corrects a value and its reverse together. rescaleFirst selects which of the two is multiplied
// by the ratio of normalisations; the other receives only its additive term.
std::pair<float, float> BsdfMSAWhiteFurnace::AdjustConductorBPT(SpecF& value, SpecF& valueReverse, double, double,
                                                                SpecF const& f0, double3 const& wi,
                                                                double3 const& wo, float2 alpha, bool rescaleFirst,
                                                                bool cosineWeighted) noexcept
{
    if (tooSmooth(alpha) || S_vDataConductorCosAngle.size == 0)
        return {1.f, 1.f};
    Vector<WhiteFurnaceFactor, true> const& T = cosineWeighted ? S_vDataConductorCosAngle : S_vDataConductorUniform;
    auto const mu1 = static_cast<float>(wi.z), mu2 = static_cast<float>(wo.z);
    WhiteFurnaceFactor const e1 = T[Entry(alpha, mu1)];
    WhiteFurnaceFactor const e2 = T[Entry(alpha, mu2)];
    float const N1 = e1.normalization, N2 = e2.normalization, T1 = e1.compensation, T2 = e2.compensation;
    if (cosineWeighted) {
        if (rescaleFirst) {
            // The ratio has to be applied before the term is added, or the term would be scaled as
            // well. With N1 = 0.8 and N2 = 0.9 the value grows by 1.125.
            scale(value, N2 / N1);
            addScaled(value, f0, static_cast<float>(wi.z * double(T1)));
            addScaled(valueReverse, f0, static_cast<float>(wo.z * double(T2)));
        } else {
            addScaled(value, f0, static_cast<float>(wi.z * double(T2)));
            scale(valueReverse, N1 / N2);
            addScaled(valueReverse, f0, static_cast<float>(wo.z * double(T1)));
        }
    } else if (rescaleFirst) {
        scale(value, N2 / N1);
        // The cap keeps a grazing wo from inflating the term: cosines 0.8 and 0.01 have a ratio of
        // 80, which is cut to 16.
        addScaled(value, f0, T1 * std::min(static_cast<float>(wi.z / wo.z), 16.f));
        addScaled(valueReverse, f0, T2);
    } else {
        addScaled(value, f0, T2);
        scale(valueReverse, N1 / N2);
        addScaled(valueReverse, f0, T1 * std::min(static_cast<float>(wo.z / wi.z), 16.f));
    }
    // The first factor comes from the entry of wo, as in AdjustConductor, and the second from that
    // of wi.
    return {1.f / N2, 1.f / N1};
}

std::pair<float, float> BsdfMSAWhiteFurnace::AdjustDielectricBPT(SpecF& value, SpecF& valueReverse,
                                                                 double3 const& wi, double3 const& wo, float2 alpha,
                                                                 float iorNear, float iorFar, float sheetIor,
                                                                 float k, bool rescaleFirst,
                                                                 bool addCompensation) noexcept
{
    auto const scaleOnly = [&] {
        scale(value, k);
        scale(valueReverse, k);
        return std::pair<float, float>{1.f, 1.f};
    };
    double const mu1 = wi.z, mu2 = wo.z;
    if (sheetIor > 0.f) {
        // For a sheet, only a wi above the plane is corrected, with the sheet's own index as the
        // far side.
        if (mu1 <= 0.0)
            return scaleOnly();
        iorFar = sheetIor;
    }
    float const ratio = iorNear / iorFar;
    if (tooSmooth(alpha) || (ratio >= 0.990099f && ratio <= 1.01f) || !(ratio > 0.f) ||
        S_vDataDielectricEnter.size == 0)
        return scaleOnly();
    bool const entering = ratio < 1.f;
    std::uint32_t const slice = Slice(entering ? 1.f / ratio : ratio) << 16;
    Vector<WhiteFurnaceFactor, true> const& same = entering ? S_vDataDielectricEnter : S_vDataDielectricExit;
    Vector<WhiteFurnaceFactor, true> const& other = entering ? S_vDataDielectricExit : S_vDataDielectricEnter;
    WhiteFurnaceFactor const e2 = same[slice | Entry(alpha, static_cast<float>(mu2))];
    // A wi below the plane meets the interface from the other medium, so it reads the opposite
    // table at its absolute cosine. The slice stays the same because both tables are indexed by
    // the ratio taken as at least 1.
    WhiteFurnaceFactor const e1 = mu1 > 0.0 ? same[slice | Entry(alpha, static_cast<float>(mu1))]
                                            : other[slice | Entry(alpha, static_cast<float>(std::fabs(mu1)))];
    float sum = 0.f;
    for (int l = 0; l < 8; ++l)
        sum += valueReverse.v[l];
    // The mean of the reverse value over the eight wavelengths, as it will be after scaling by k.
    // It must be read before either branch changes valueReverse, and it is the divisor of the gain
    // in both.
    float const m = k * (sum * 0.125f);
    if (!(double(m) > 1e-9))
        return scaleOnly();
    float const N1 = e1.normalization, N2 = e2.normalization, T1 = e1.compensation, T2 = e2.compensation;
    if (rescaleFirst) {
        // Expresses the additive term as a gain on the mean: T1 = 0.02 with m = 0.1 gives 1.2. The
        // value thus grows by the same proportion as the reverse's mean, up to the cap of 16.
        float const g = addCompensation ? std::min((T1 + m) / m, 16.f) : 1.f;
        scale(value, (N2 / N1) * k * g);
        scale(valueReverse, k);
        if (addCompensation)
            for (int l = 0; l < 8; ++l)
                valueReverse.v[l] += T1;
    } else {
        float const g = addCompensation ? std::min((T2 + m) / m, 16.f) : 1.f;
        scale(value, k);
        if (addCompensation)
            for (int l = 0; l < 8; ++l)
                value.v[l] += T2;
        scale(valueReverse, (N1 / N2) * k * g);
    }
    return {1.f / N2, 1.f / N1};
}

} // namespace tq::quelt
