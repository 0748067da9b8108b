#pragma once

// Hand-filled hits of the microfacet lobe: a wavelength set, the indices on
// both sides and a lobe context filled as the distribution's per-hit fill
// would, so tests choose roughness, indices and flags directly.

#include "material_fixture.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/bsdf/bsdf_msa.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace engine_test {

using tq::quelt::BsdfMSA;
using tq::quelt::double3;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::SpecF;

inline double3 unitD(double x, double y, double z)
{
    double const l = std::sqrt(x * x + y * y + z * z);
    return double3{x / l, y / l, z / l};
}

inline float3 toF(double3 const& v)
{
    return float3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

inline double3 toD(float3 v)
{
    return double3{v.x, v.y, v.z};
}

inline double3 negD(double3 const& v)
{
    return double3{-v.x, -v.y, -v.z};
}

inline SpecF oneMinusF(SpecF const& f)
{
    SpecF r;
    for (int l = 0; l < 8; ++l)
        r.v[l] = 1.f - f.v[l];
    return r;
}

// A direction at cosine `c` from the normal, azimuth `phi`.
inline double3 fromCosine(double c, double phi = 0.0)
{
    double const s = std::sqrt(std::max(0.0, 1.0 - c * c));
    return double3{s * std::cos(phi), s * std::sin(phi), c};
}

// One hit of a hand-built lobe. Keep it in place: the context points into it.
struct LobeHit {
    std::unique_ptr<tq::quelt::MaterialContextBig> big = makeContext();
    tq::quelt::VectorizedData vd{};
    SpecF outer = tq::quelt::specFilled(1.f);
    SpecF inner = tq::quelt::specFilled(1.5f);
    BsdfMSA::Context ctx{};

    LobeHit()
    {
        vd = engine_test::primaryLanes();
        big->context.spectral = &vd;
        big->context.frameBlend = 1.f;
        ctx.materialContext = &big->context;
        ctx.hitRotation = 0.f;
        ctx.filmThicknessAtHit = 0.f;
        ctx.filmIorAtHit = 1.f;
        ctx.heroLane = 0;
        ctx.asLambert = false;
        ctx.transmittance = tq::quelt::specFilled(1.f);
        ctx.scattering = tq::quelt::specFilled(0.f);
        roughness(0.5f, 0.5f);
    }
    LobeHit(LobeHit const&) = delete;
    LobeHit& operator=(LobeHit const&) = delete;

    tq::quelt::MaterialContext& material() { return big->context; }

    LobeHit& roughness(float ax, float ay)
    {
        ctx.hitRoughness = float2{ax, ay};
        ctx.hitSmoothness = 1.f - 0.99f * std::max(ax, ay);
        return *this;
    }

    // A conductor n + i·k against the near side.
    LobeHit& conductor(float n, float k)
    {
        ctx.iorValues = tq::quelt::specFilled(n);
        ctx.kValues = tq::quelt::specFilled(k);
        ctx.iorIncident = &outer;
        ctx.iorFar = &ctx.iorValues;
        ctx.kFar = &ctx.kValues;
        return *this;
    }

    // A dielectric seen from the near index into the far one.
    LobeHit& dielectric(float near, float far)
    {
        outer = tq::quelt::specFilled(near);
        inner = tq::quelt::specFilled(far);
        ctx.iorValues = inner;
        ctx.kValues = tq::quelt::specFilled(0.f);
        ctx.iorIncident = &outer;
        ctx.iorFar = &inner;
        ctx.kFar = nullptr;
        return *this;
    }
};

inline BsdfMSA& conductorLobe(BsdfMSA& lobe)
{
    lobe.microfacet.isDielectric = false;
    lobe.microfacet.conductorFromVacuum = false;
    return lobe;
}

inline BsdfMSA& dielectricLobe(BsdfMSA& lobe, bool multipleScattering = true)
{
    lobe.microfacet.isDielectric = true;
    lobe.microfacet.conductorFromVacuum = false;
    lobe.multipleScattering = multipleScattering;
    return lobe;
}

// Whether the energy-compensation tables are loaded. They are generated
// data; until they are built, and after a test put the identity back (it
// is not decoded again), the lookups answer identity and no lobe is
// compensated.
inline bool compensationTablesReady()
{
    using Tables = BsdfMSA::WhiteFurnace;
    if (!tq::quelt::BsdfData::Prepare() || Tables::S_vDataConductorCosAngle.size == 0)
        return false;
    for (std::size_t i = 0; i < Tables::S_vDataConductorCosAngle.size; i += 97)
        if (Tables::S_vDataConductorCosAngle[i].compensation != 0.f)
            return true;
    return false;
}

// Uniform numbers from a fixed seed through the random-manager interface.
class SeededRandom final : public tq::quelt::RandomManager {
public:
    explicit SeededRandom(std::uint64_t seed) : m_state(seed * 6364136223846793005ull + 1442695040888963407ull) {}

    std::uint32_t uniformUint() override { return static_cast<std::uint32_t>(nextBits() >> 32); }
    std::uint32_t uniformUint(unsigned int n) override { return static_cast<std::uint32_t>(uniformDouble() * n); }
    double uniformDouble() override { return double(nextBits() >> 11) * 0x1.0p-53; }
    tq::quelt::double2 uniformDouble2() override { return {uniformDouble(), uniformDouble()}; }
    float uniformFloat() override { return float(nextBits() >> 40) * 0x1.0p-24f; }
    tq::quelt::float2 uniformFloat2() override
    {
        float const x = uniformFloat();
        return {x, uniformFloat()};
    }
    float uniformRandomFloat() override { return uniformFloat(); }
    tq::quelt::float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return uniformDouble(); }
    tq::quelt::double2 uniformRandomDouble2() override { return uniformDouble2(); }

private:
    // splitmix64
    std::uint64_t nextBits()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t m_state;
};

} // namespace engine_test
