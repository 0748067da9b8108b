// The pass-through material on both integrator paths.

#include "tests/engine/material_fixture.h"

#include "engine/base/evaluate_context.h"

#include "engine/materials/material_boolean.h"

#include <limits>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::Node;
using engine_test::ScriptedRandom;

// Stands in for the wavelength data in the shadow-ray call, whose expected result is the same
// whatever the wavelengths are. It is static, so the returned reference stays valid after the
// call.
VectorizedData const& unreadSpectral()
{
    static VectorizedData const spectral{};
    return spectral;
}

TEST(MaterialBoolean, FieldsAfterInitialisation)
{
    // Not const, because onPrepare() is called below. The fields are checked before that call, so
    // the constructor alone must have set them.
    MaterialBoolean m{Node()};
    EXPECT_EQ(m.priority, std::numeric_limits<std::int32_t>::min() + 1);
    EXPECT_EQ(m.lowestSmoothness, 1.f);
    EXPECT_EQ(m.highestSmoothness, 1.f);
    EXPECT_EQ(m.lobeCount, 1u);
    // Masking with both bits and comparing with one checks two things at once: hasTransparency is
    // set and trickyTransparency is clear.
    EXPECT_EQ(m.flags & (hasTransparency | trickyTransparency), hasTransparency);
    // The lower bound leaves room for one SpecF behind the header; the upper one keeps the context
    // within a MaterialContextBig.
    EXPECT_GE(m.contextSize, sizeof(MaterialContext) + sizeof(SpecF));
    EXPECT_LE(m.contextSize, sizeof(MaterialContextBig));
    m.onPrepare();
    EXPECT_TRUE(m.isPrepared());
}

TEST(MaterialBoolean, HitCarriesTheOuterIndexOver)
{
    // Const and never prepared: hits and samples have to work from the constructed state alone.
    MaterialBoolean const m{Node()};
    ScriptedRandom rng;
    // Eight different values, so a copy that repeats or swaps wavelengths fails the loop below.
    SpecF const outer{{1.f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f}};
    SpecF const inner = specFilled(1.5f);
    SpecF const medium = specFilled(0.2f);
    float3 const wo{0.f, 0.6f, 0.8f};

    // Without an inner index: a copy of the outer one, and no medium.
    auto big = makeContext();
    MaterialContext& ctx = big->context;
    // Set to non-null first, so the null pointers checked after the hit show that onHit() cleared
    // them.
    ctx.attenuation = &medium;
    ctx.scattering = &medium;
    ASSERT_TRUE(m.onHit(ctx, rng, wo, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
    EXPECT_EQ(ctx.outerIor, &outer);
    ASSERT_NE(ctx.innerIor, &outer);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ((*ctx.innerIor)[i], outer[i]);
    EXPECT_EQ(ctx.attenuation, nullptr);
    EXPECT_EQ(ctx.scattering, nullptr);

    // With one: kept, and the caller's medium stays.
    ctx.attenuation = &medium;
    // The first hit nulled both pointers, so they are set again before checking that this one
    // leaves them alone.
    ctx.scattering = &medium;
    ASSERT_TRUE(m.onHit(ctx, rng, wo, float3{0.f, 0.f, 1.f}, outer, &inner, 0, false));
    EXPECT_EQ(ctx.innerIor, &inner);
    EXPECT_EQ(ctx.attenuation, &medium);
    EXPECT_EQ(ctx.scattering, &medium);

    // The back of the frame fails and leaves the context as it was.
    ctx.innerIor = nullptr;
    // The view's z is -1 against a normal of +1, so it lies behind the surface. The 0.8 checked
    // next is left from the previous hit.
    EXPECT_FALSE(m.onHit(ctx, rng, float3{0.f, 0.f, -1.f}, float3{0.f, 0.f, 1.f}, outer, &inner, 0, false));
    EXPECT_EQ(ctx.woLocal.z, 0.8f);
}

TEST(MaterialBoolean, SamplesGoStraightOnBothPaths)
{
    MaterialBoolean const m{Node()};
    ScriptedRandom rng;
    SpecF const outer = specFilled(1.f);
    SpecF const inner = specFilled(1.5f);
    auto big = makeContext();
    MaterialContext& ctx = big->context;
    // Sampling reads the context this hit fills, so the test stops here if it fails.
    ASSERT_TRUE(m.onHit(ctx, rng, float3{0.f, 0.6f, 0.8f}, float3{0.f, 0.f, 1.f}, outer, &inner, 0, false));

    MaterialSample s{};
    m.onSample(s, rng, ctx);
    EXPECT_EQ(s.pdf, 1.f);
    for (float w : s.weight.v)
        EXPECT_EQ(w, 1.f);
    EXPECT_FLOAT_EQ(s.wi.y, -0.6f);
    EXPECT_FLOAT_EQ(s.wi.z, -0.8f);
    // Compares addresses: the sample names the caller's own inner index, not a copy.
    EXPECT_EQ(s.crossedIor, &inner);
    EXPECT_EQ(s.smoothness, -1.f);
    EXPECT_EQ(s.wavelengthIndex, 0xff);
    EXPECT_EQ(s.context, &ctx);

    // Light-path flags change nothing.
    MaterialSamplesBPT samples{};
    samples.frontOnly = samples.restricted = samples.cosineWeighted = true;
    m.onSample(samples, ctx);
    ASSERT_EQ(samples.count, 1u);
    MaterialSampleBPT const& b = samples.samples[0];
    EXPECT_EQ(b.pdf, 1.0);
    EXPECT_EQ(b.pdfReverse, 1.0);
    EXPECT_EQ(b.weight[7], 1.f);
    EXPECT_EQ(b.weightReverse[0], 1.f);
    // Straight on: exactly the reverse of the float path's local direction,
    // which carries the z-up frame's rounding (a tangent of 0.99999994 on
    // some processors) and so is compared with -0.6 in float above.
    EXPECT_EQ(b.wi.x, -double(ctx.woLocal.x));
    EXPECT_EQ(b.wi.y, -double(ctx.woLocal.y));
    EXPECT_EQ(b.wi.z, -double(ctx.woLocal.z));
    EXPECT_EQ(b.crossedIor, &inner);
    EXPECT_EQ(b.smoothness, -1.f);
    EXPECT_EQ(b.wavelengthIndex, 0xff);
    EXPECT_EQ(b.reserved, 0);
    EXPECT_EQ(b.context, &ctx);

    // Evaluation adds no contribution on either path, so the straight direction comes from
    // sampling alone.
    MaterialEvaluate e{};
    m.onEvaluate(e, ctx, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f});
    EXPECT_EQ(e.count, 0u);
    MaterialEvaluateBPT eb{};
    m.onEvaluate(eb, double3{0, 0, 1}, double3{0, 0, 1}, ctx);
    EXPECT_EQ(eb.count, 0u);
}

TEST(MaterialBoolean, ShadowRaysKeepAllTheirEnergy)
{
    MaterialBoolean const m{Node()};
    // Starts at 0, so the ones checked below must have been written by the call.
    SpecF t = specFilled(0.f);
    SpecF const outer = specFilled(1.f);
    EvaluateContext eval{};
    // The returned opacity is 0 while t becomes 1 on each wavelength. No hit or material context
    // is needed first.
    EXPECT_EQ(m.onComputeSurfaceTransparency(t, 0.5f, eval, unreadSpectral(), outer, nullptr, 0), 0.f);
    for (float v : t.v)
        EXPECT_EQ(v, 1.f);
}

} // namespace
