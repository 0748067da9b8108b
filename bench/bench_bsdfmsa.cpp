// The microfacet lobe's per-call cost on one thread: evaluate and sample in
// both precisions for a rough conductor, dielectric reflection and
// transmission, and an anisotropic rotated lobe. Nothing here may allocate:
// an allocation inside a timed loop fails the run.

#include "engine/bsdf/bsdf_msa.h"
#include "engine/sampling/random_manager.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;

// A deterministic generator for the sampling benchmarks: the overrides all draw from next(),
// directly or through one another, and the state lives in the object, so a draw touches no heap.
class BenchRandom final : public RandomManager {
public:
    std::uint32_t uniformUint() override { return static_cast<std::uint32_t>(next() >> 32); }
    // Scales a double in [0, 1) and truncates, giving 0 to n - 1: with n = 10, a draw of 0.75
    // gives 7. n = 0 gives 0.
    std::uint32_t uniformUint(unsigned int n) override { return static_cast<std::uint32_t>(uniformDouble() * n); }
    // Keeps the top 53 bits, as many as a double's significand holds, so the conversion is exact
    // and the result stays below 1.
    double uniformDouble() override { return double(next() >> 11) * 0x1.0p-53; }
    double2 uniformDouble2() override { return {uniformDouble(), uniformDouble()}; }
    // Keeps 24 bits for the same reason: converting more could round up to exactly 1.
    float uniformFloat() override { return float(next() >> 40) * 0x1.0p-24f; }
    float2 uniformFloat2() override
    {
        float const x = uniformFloat();
        return {x, uniformFloat()};
    }
    float uniformRandomFloat() override { return uniformFloat(); }
    float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return uniformDouble(); }
    double2 uniformRandomDouble2() override { return uniformDouble2(); }

private:
    // One SplitMix64 step: the state advances by an odd constant, so it takes all 2^64 values
    // before repeating, and the shifts and multiplications mix the copy that is returned.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The fixed seed gives every new generator the same sequence, so runs compare like with like.
    std::uint64_t m_state = 12345;
};

// The benchmark argument is cast straight to this type, so the order here must match the numbers
// registered at the end.
enum Kind { conductor, dielectricReflection, dielectricTransmission, anisotropic };

// One lobe with one hand-filled hit.
struct Setup {
    BsdfMSA lobe;
    MaterialContext material{};
    VectorizedData vd{};
    SpecF outer = specFilled(1.f);
    SpecF inner = specFilled(1.5f);
    // Holds pointers to this Setup's own members, among them its own iorValues, so a copied or
    // moved Setup would still point into the old one. The benchmarks build it in place and leave
    // it there.
    BsdfMSA::Context ctx{};
    float3 wo{0.3f, 0.1f, 0.9486833f};
    float3 wi{};

    explicit Setup(Kind kind)
    {
        for (int l = 0; l < 8; ++l) {
            // Eight lanes from 400 to 680 in steps of 40, with indices 16, 48 and so on up to 240.
            vd.wavelength[l] = 400.f + 40.f * float(l);
            vd.index[l] = static_cast<std::uint32_t>(l * 32 + 16);
        }
        material.spectral = &vd;
        material.frameBlend = 1.f;
        ctx.materialContext = &material;
        ctx.hitRoughness = float2{0.4f, 0.4f};
        // Follows from the roughness of 0.4: 1 - 0.396 = 0.604.
        ctx.hitSmoothness = 1.f - 0.99f * 0.4f;
        ctx.filmIorAtHit = 1.f;
        ctx.transmittance = specFilled(1.f);
        ctx.iorIncident = &outer;
        if (kind == conductor || kind == anisotropic) {
            lobe.microfacet.isDielectric = false;
            ctx.iorValues = specFilled(0.2f);
            ctx.kValues = specFilled(3.f);
            ctx.iorFar = &ctx.iorValues;
            ctx.kFar = &ctx.kValues;
        } else {
            lobe.microfacet.isDielectric = true;
            ctx.iorValues = inner;
            ctx.kValues = specFilled(0.f);
            ctx.iorFar = &inner;
            // A dielectric has no absorption on the far side, which is passed as a null pointer
            // beside the zero kValues.
            ctx.kFar = nullptr;
        }
        if (kind == anisotropic) {
            ctx.hitRoughness = float2{0.2f, 0.6f};
            ctx.hitRotation = 0.7f;
        }
        // Transmission needs wi below the surface (negative z), opposite wo; the other kinds keep
        // both directions above it.
        wi = kind == dielectricTransmission ? float3{-0.2f, -0.05f, -0.9783149f} : float3{-0.25f, -0.1f, 0.9630680f};
    }
};

void evaluateFloat(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<Kind>(state.range(0)));
    // Read after the Setup is built, since make_unique itself allocates and must not count against
    // the lobe.
    long const before = bench::allocations();
    for (auto _ : state) {
        BsdfContribution out;
        s->lobe.evaluate(out, s->wi, s->wo, s->ctx, -1.f);
        benchmark::DoNotOptimize(out);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the lobe allocated");
}

void evaluateDouble(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<Kind>(state.range(0)));
    // Widened once, outside the loop, so that the conversion is not timed.
    double3 const wi{s->wi.x, s->wi.y, s->wi.z}, wo{s->wo.x, s->wo.y, s->wo.z};
    long const before = bench::allocations();
    for (auto _ : state) {
        BsdfContributionBPT out;
        s->lobe.evaluateBPT(out, wi, wo, s->ctx, true, true, -1.f);
        benchmark::DoNotOptimize(out);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the lobe allocated");
}

void sampleFloat(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<Kind>(state.range(0)));
    // Lives across iterations, so successive samples use fresh numbers rather than repeating one
    // path through the lobe.
    BenchRandom rng;
    long const before = bench::allocations();
    for (auto _ : state) {
        BsdfSample out;
        SpecF f;
        s->lobe.sample(out, f, rng, s->ctx, s->wo);
        benchmark::DoNotOptimize(out);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the lobe allocated");
}

void sampleDouble(benchmark::State& state)
{
    auto const s = std::make_unique<Setup>(static_cast<Kind>(state.range(0)));
    BenchRandom rng;
    double3 const wo{s->wo.x, s->wo.y, s->wo.z};
    long const before = bench::allocations();
    for (auto _ : state) {
        BsdfSampleBPT out;
        SpecF f;
        // The pair of uniforms is drawn inside the loop, so its small cost is part of the figure.
        bool const ok = s->lobe.sample(out, f, rng, s->ctx, wo, rng.uniformDouble2(), true, true);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    if (bench::allocations() != before)
        state.SkipWithError("the lobe allocated");
}

// 0 rough conductor, 1 dielectric reflection, 2 dielectric transmission,
// 3 anisotropic rotated conductor. Sampling a dielectric picks either event,
// so its two kinds give the same figure.
BENCHMARK(evaluateFloat)->DenseRange(0, 3)->ArgName("kind");
BENCHMARK(evaluateDouble)->DenseRange(0, 3)->ArgName("kind");
// Kinds 1 and 2 differ only in wi, which the sampling loops never read, so 2 is left out.
BENCHMARK(sampleFloat)->Arg(0)->Arg(1)->Arg(3)->ArgName("kind");
BENCHMARK(sampleDouble)->Arg(0)->Arg(1)->Arg(3)->ArgName("kind");

} // namespace
