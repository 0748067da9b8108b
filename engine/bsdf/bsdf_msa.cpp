// The microfacet lobe's slots, its per-hit set-up, and what evaluation and
// sampling share: microfacet normals with retries and the Fresnel term.

#include "engine/bsdf/bsdf_msa.h"

#include "engine/bsdf/bsdf_msa_hit.h"
#include "engine/bsdf/bsdf_msa_normal.h"
#include "engine/bsdf/bsdf_msa_ops.h"
#include "engine/bsdf/microfacet_ggx_vndf.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace tq::quelt {

using namespace impl;

// A lobe context is handed around as the common head every lobe context
// starts with; the distribution's part must line up with it.
static_assert(std::is_standard_layout_v<MicrofacetGGX::Context> && std::is_standard_layout_v<BsdfContext>);
static_assert(offsetof(MicrofacetGGX::Context, iorIncident) == offsetof(BsdfContext, iorNear) &&
              offsetof(MicrofacetGGX::Context, iorFar) == offsetof(BsdfContext, iorFar) &&
              offsetof(MicrofacetGGX::Context, materialContext) == offsetof(BsdfContext, material) &&
              offsetof(MicrofacetGGX::Context, kFar) == offsetof(BsdfContext, own));

BsdfMSA::BsdfMSA() = default;

bool BsdfMSA::onHasBrdf() const
{
    return true;
}

bool BsdfMSA::onHasBtdf() const
{
    return microfacet.isDielectric;
}

// A dielectric is either a refracting interface, with sheetIor 0, or a thin sheet, with sheetIor
// above 0. Both transmit, but only the first bends rays.
bool BsdfMSA::onRefractive() const
{
    return microfacet.isDielectric && sheetIor == 0.f;
}

bool BsdfMSA::onTransparent() const
{
    return sheetIor > 0.f;
}

float BsdfMSA::onLowestSmoothness() const
{
    return lowestSmoothness;
}

float BsdfMSA::onHighestSmoothness() const
{
    return highestSmoothness;
}

bool BsdfMSA::onHasTextureReflectance() const
{
    // The null test guards the connected() call below; only a conductor seen from vacuum can take
    // its reflectance from a texture.
    if (microfacet.isDielectric || !microfacet.conductorFromVacuum || microfacet.reflectanceInput.isNull())
        return false;
    return microfacet.reflectanceInput.connected();
}

std::uint32_t BsdfMSA::onPrepare()
{
    microfacet.onPrepare();
    // The size is that of the full Context, not of the common head, because onHit casts the
    // storage back to Context.
    return static_cast<std::uint32_t>(sizeof(Context));
}

void BsdfMSA::onHit(BsdfContext& lobe, MaterialContext& mc, SpecF const& outerIor, SpecF const* innerIor,
                    unsigned wavelengthIndex, bool setupMedium) const
{
    // The material keeps a whole Context at this address; BsdfContext is
    // only the common head every lobe context starts with.
    hit(reinterpret_cast<Context&>(lobe), mc, outerIor, innerIor, wavelengthIndex, setupMedium);
}

// Sets up the surface for every lobe, then the interior medium only for a dielectric when the
// caller asks. The medium pointers left in mc point into ctx, so ctx must stay alive and in place
// as long as mc is used.
void BsdfMSA::hit(Context& ctx, MaterialContext& mc, SpecF const& outerIor, SpecF const* innerIor,
                  unsigned wavelengthIndex, bool setupMedium) const
{
    hitSurface(*this, ctx, mc, outerIor, innerIor, wavelengthIndex);
    if (!microfacet.isDielectric || !setupMedium)
        return;
    // With an inner index supplied, the hit carries no medium; all four fields are cleared so that
    // no earlier values survive in mc.
    if (innerIor != nullptr) {
        mc.attenuation = nullptr;
        mc.scattering = nullptr;
        mc.anisotropy = 0.f;
        mc.mediumKind = mediumNone;
        return;
    }
    VectorizedData const& vd = *mc.spectral;
    bool const canEvaluate = mc.evalContext != nullptr;
    // Cleared first, so it stays null when the depth is unset, there is no evaluation context to
    // dereference, or the computation reports nothing.
    mc.attenuation = nullptr;
    if (medium.inverseDepth != 0.f && canEvaluate &&
        medium.computeVolumeAttenuation(ctx.transmittance, *mc.evalContext, vd))
        mc.attenuation = &ctx.transmittance;
    // A medium that scatters without attenuation of its own uses the scattering spectrum for both.
    // One that only attenuates keeps its attenuation pointer, though its kind is mediumNone.
    if (medium.computeScattering(ctx.scattering, vd)) {
        if (mc.attenuation == nullptr)
            mc.attenuation = &ctx.scattering;
        mc.scattering = &ctx.scattering;
        mc.mediumKind = mediumDielectric;
        mc.anisotropy = medium.anisotropy;
    } else {
        mc.scattering = nullptr;
        mc.anisotropy = 0.f;
        mc.mediumKind = mediumNone;
    }
}

namespace {

inline bool acceptD(double3 const& m, double3 const& wo, double c) noexcept
{
    return m.z >= msaEpsilonD && c >= msaEpsilonD && 2.0 * c * m.z - wo.z >= msaEpsilonD;
}

constexpr unsigned maxCandidates = BsdfMSA::candidateCount;

} // namespace

float BsdfMSA::generateM(float3& m, unsigned& tries, RandomManager& rng, float3 wo, Context const& ctx,
                         float2 u) const
{
    return generateNormal(*this, m, tries, rng, wo, ctx, u);
}

// Tries the caller's u first and draws from rng only after a rejection. Returns the cosine between
// m and wo, or 0 once the candidates run out; then tries is not written and m holds the last
// rejected normal.
double BsdfMSA::generateM(double3& m, unsigned& tries, RandomManager& rng, double3 const& wo, Context const& ctx,
                          float2 u) const
{
    double2 uu{u.x, u.y};
    for (unsigned n = 1;; ++n) {
        microfacet.onGenerateM(m, wo, ctx.hitRoughness, uu);
        double const c = dot(m, wo);
        if (acceptD(m, wo, c)) {
            tries = n;
            return c;
        }
        // Tested before drawing, so the last failure consumes no further random numbers.
        if (n == maxCandidates)
            return 0.0;
        float2 const next = rng.uniformFloat2();
        uu = double2{next.x, next.y};
    }
}

// Takes its candidates from u instead of a generator; u must hold maxCandidates entries, since a
// run of rejections reads them all.
float BsdfMSA::generateM(float3& m, unsigned& tries, float3 wo, Context const& ctx, float2 const* u) const
{
    unsigned first = 0;
    if (roughestSheet(*this, ctx)) {
        m = roughestSheetNormal(wo, u[0]);
        float const c = dot(m, wo);
        if (acceptF(m, wo, c)) [[likely]] {
            tries = 1;
            return c;
        }
        // u[0] is spent, so the loop starts at u[1]; a normal accepted there reports two tries.
        first = 1;
    }
    // Depends only on wo and the roughness, so one frame serves all candidates.
    ggx::VisibleFrame const frame = ggx::visibleFrame(wo, ctx.hitRoughness);
    for (unsigned n = first; n < maxCandidates; ++n) {
        m = ggx::visibleNormal(frame, u[n]);
        float const c = dot(m, wo);
        if (acceptF(m, wo, c)) {
            tries = n + 1;
            return c;
        }
    }
    return 0.f;
}

double BsdfMSA::generateM(double3& m, unsigned& tries, double3 const& wo, Context const& ctx, float2 const* u) const
{
    // Candidate n always uses u[n], so the entry accepted is u[tries - 1].
    for (unsigned n = 0; n < maxCandidates; ++n) {
        microfacet.onGenerateM(m, wo, ctx.hitRoughness, double2{u[n].x, u[n].y});
        double const c = dot(m, wo);
        if (acceptD(m, wo, c)) {
            tries = n + 1;
            return c;
        }
    }
    return 0.0;
}

namespace {

// Row-interpolated tabulated film reflectance; both rows clamped to the
// last, so a grazing cosine never reads past the table.
void tabulatedReflectance(SpecF& f, Vector<UniformSpec256, true> const& table, VectorizedData const& vd,
                          float cosine) noexcept
{
    auto const n = static_cast<std::uint32_t>(table.size);
    // Without this, n - 1 below would wrap around.
    if (n == 0) {
        f = specFilled(0.f);
        return;
    }
    // Keeps acos within its domain; a NaN fails the first comparison and becomes 0.
    float const c = cosine >= 0.f ? (cosine <= 1.f ? cosine : 1.f) : 0.f;
    // The factor is 2/π, so rows are evenly spaced in angle: cosine 1 falls on row 0 and cosine 0
    // on the last. With 91 rows, cosine 0.5 is 60 degrees and lands at about row 60.
    float const x = float(n - 1) * 0.63661977f * std::acos(c);
    auto const i = static_cast<std::uint32_t>(x);
    float const t = x - float(i);
    std::uint32_t const i0 = std::min(i, n - 1);
    std::uint32_t const i1 = std::min(i + 1, n - 1);
    for (int l = 0; l < 8; ++l) {
        // The mask keeps the column within the 256 entries of a row.
        std::uint32_t const b = vd.index[l] & 0xffu;
        f.v[l] = table[i0][b] * (1.f - t) + table[i1][b] * t;
    }
}

} // namespace

// The cases are tested in order: conductor, thin sheet, tabulated film, plain interface. The
// conductor and sheet cases ignore fromOutside.
void BsdfMSA::computeFresnel(SpecF& f, float cosine, Context const& ctx, bool fromOutside) const
{
    MaterialContext const& mc = *ctx.materialContext;
    WavelengthArray const wl = wavelengthsOf(mc);
    if (!microfacet.isDielectric) {
        Reflectance::ComputeFresnel(f, cosine, *ctx.iorIncident, *ctx.iorFar, nullptr, ctx.kFar, wl,
                                    ctx.filmThicknessAtHit, ctx.filmIorAtHit, microfacet.conductorFromVacuum);
        return;
    }
    if (sheetIor > 0.f) {
        SpecF const sheet = specFilled(sheetIor);
        Reflectance::ComputeFresnel(f, cosine, *ctx.iorIncident, sheet, nullptr, nullptr, wl, ctx.filmThicknessAtHit,
                                    ctx.filmIorAtHit, false);
        return;
    }
    if (microfacet.cache.ercTable.size > 0) {
        // External reflection when the path came from outside without an
        // inner index, internal otherwise.
        bool const external = (mc.hitFlags & hitNoInnerIor) != 0;
        tabulatedReflectance(f, external ? microfacet.cache.ercTable : microfacet.cache.ircTable, *mc.spectral,
                             cosine);
        return;
    }
    // The side the ray travels in comes first. For 1.0 outside and 1.5 inside, a ray from outside
    // passes 1.0 then 1.5, and one from inside 1.5 then 1.0.
    SpecF const& first = fromOutside ? *ctx.iorIncident : *ctx.iorFar;
    SpecF const& second = fromOutside ? *ctx.iorFar : *ctx.iorIncident;
    Reflectance::ComputeFresnel(f, cosine, first, second, nullptr, nullptr, wl, ctx.filmThicknessAtHit,
                                ctx.filmIorAtHit, false);
}

void BsdfMSA::computeFresnel(SpecF& f, double cosine, Context const& ctx, bool fromOutside) const
{
    // Only the cosine arrives in double; the reflectance is evaluated from its float value.
    auto const c = static_cast<float>(cosine);
    MaterialContext const& mc = *ctx.materialContext;
    WavelengthArray const wl = wavelengthsOf(mc);
    if (!microfacet.isDielectric) {
        Reflectance::ComputeFresnel(f, c, *ctx.iorIncident, *ctx.iorFar, nullptr, ctx.kFar, wl,
                                    ctx.filmThicknessAtHit, ctx.filmIorAtHit, microfacet.conductorFromVacuum);
        return;
    }
    if (sheetIor > 0.f) {
        SpecF const sheet = specFilled(sheetIor);
        Reflectance::ComputeFresnel(f, c, *ctx.iorIncident, sheet, nullptr, nullptr, wl, ctx.filmThicknessAtHit,
                                    ctx.filmIorAtHit, false);
        return;
    }
    // Swapped for a ray from inside, so that the first index is that of the side it comes from.
    SpecF const& first = fromOutside ? *ctx.iorIncident : *ctx.iorFar;
    SpecF const& second = fromOutside ? *ctx.iorFar : *ctx.iorIncident;
    Reflectance::ComputeFresnel(f, c, first, second, nullptr, nullptr, wl, ctx.filmThicknessAtHit, ctx.filmIorAtHit,
                                false);
}

} // namespace tq::quelt
