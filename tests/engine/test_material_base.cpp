// The base behaviours every material inherits: the hit set-up, the id colour,
// the default sampling and evaluation, and the BPT shadow transparency.

#include "material_fixture.h"

#include "engine/evaluate_context.h"

#include "engine/materials/emitter.h"
#include "engine/materials/material.h"

#include <limits>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::String;
using tq::quelt_sdk::AttrType;

// The base alone, with the pure operations producing nothing.
class PlainMaterial final : public Material {
public:
    explicit PlainMaterial(tq::quelt_sdk::Node node) : Material(std::move(node)) { initializeCommon(this->node); }
    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override { flags |= prepared; }
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
};

class PlainEmitter final : public Emitter {
public:
    explicit PlainEmitter(tq::quelt_sdk::Node node) : Emitter(std::move(node)) {}
    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override { flags |= prepared; }
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    double onTrace(SpecF&, double3&, double3&, double3&, TangentFrame const&, double2) const override { return 0; }
    bool onRadianceRequireChannelsUV() const override { return false; }
    void onRadianceByHit(SpecF&, MaterialContext const&, float3) const override {}
    void onTraceRadiance(SpecF&, VectorizedData const&, EmitterSample const&, float3, float2 const*) const override {}
};

// The base operations never read the wavelength set.
VectorizedData const& unreadSpectral()
{
    static VectorizedData const spectral{};
    return spectral;
}

class MaterialBase : public MaterialNodesTest {};

TEST_F(MaterialBase, HitSetsIndicesFlagsAndLocalDirection)
{
    PlainMaterial m{Node()};
    SpecF const outer = specFilled(1.f);
    SpecF const inner = specFilled(1.5f);
    ScriptedRandom rng;

    // A null inner index: the inner one is the outer, and flag 0x04 says so.
    auto big = makeContext();
    MaterialContext& ctx = big->context;
    ctx.hitFlags = 0x02 | 0x20;
    ASSERT_TRUE(m.onHit(ctx, rng, float3{0.f, 0.6f, 0.8f}, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
    EXPECT_EQ(ctx.outerIor, &outer);
    EXPECT_EQ(ctx.innerIor, &outer);
    EXPECT_EQ(ctx.hitFlags, 0x02u | 0x20u | 0x04u);
    EXPECT_FLOAT_EQ(ctx.woLocal.y, 0.6f);
    EXPECT_FLOAT_EQ(ctx.woLocal.z, 0.8f);
    EXPECT_EQ(ctx.opacity, 1.f);

    // With an inner index the flag goes again; frameBlend 0 bends nothing.
    ctx.frameBlend = 0.f;
    ASSERT_TRUE(m.onHit(ctx, rng, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f}, outer, &inner, 0, false));
    EXPECT_EQ(ctx.innerIor, &inner);
    EXPECT_EQ(ctx.hitFlags, 0x02u | 0x20u);
    EXPECT_EQ(ctx.frame.normal.z, 1.f);

    // The back of the frame, and the tangent plane itself, fail and leave
    // woLocal as it was.
    for (float3 const wo : {float3{0.f, 0.f, -1.f}, float3{1.f, 0.f, 0.f}, float3{0.f, 1.f, 1e-7f}}) {
        ctx.woLocal = float3{7.f, 7.f, 7.f};
        EXPECT_FALSE(m.onHit(ctx, rng, wo, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
        EXPECT_EQ(ctx.woLocal.x, 7.f);
        EXPECT_EQ(ctx.woLocal.z, 7.f);
    }
}

TEST_F(MaterialBase, ConnectedOpacityIsEvaluatedAtTheHit)
{
    Node node = make("testMaterial", "m");
    add(node, "opacity", AttrType::Real, 100.0).connect(valueOutput("v", 0.25));
    PlainMaterial m{node};
    EXPECT_NE(m.flags & hasTransparency, 0);
    auto big = makeContext();
    EvaluateContext eval{};
    eval.flags = 0x04;
    big->context.evalContext = &eval;
    SpecF const outer = specFilled(1.f);
    ScriptedRandom rng;
    ASSERT_TRUE(m.onHit(big->context, rng, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
    EXPECT_FLOAT_EQ(big->context.opacity, 0.25f);
    // Read through the hit's context, as a plain float.
    EXPECT_EQ(eval.input, m.opacityInput.get());
    EXPECT_EQ(eval.flags & 0x06u, 0x02u);

    // Above 1 it is limited to 1.
    Node other = make("testMaterial", "n");
    add(other, "opacity", AttrType::Real, 100.0).connect(valueOutput("w", 3.0));
    PlainMaterial clamped{other};
    ASSERT_TRUE(
        clamped.onHit(big->context, rng, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
    EXPECT_EQ(big->context.opacity, 1.f);
}

TEST_F(MaterialBase, IdColourPriorityAndDefaults)
{
    Node node = make("testMaterial", "m");
    add(node, "id", AttrType::Rgba, tq::math::Rgbad{{2.0, 0.5, 3.0, 0.7}});
    add(node, "priority", AttrType::Int, 5000000ll);
    PlainMaterial m{node};
    EXPECT_EQ(m.idColor.x, 1.f);
    EXPECT_EQ(m.idColor.y, 0.5f);
    EXPECT_EQ(m.idColor.z, 1.f);
    EXPECT_FLOAT_EQ(m.idColor.w, 0.7f);
    EXPECT_EQ(m.priority, 1000000);
    EXPECT_EQ(m.needsPrepare, 1);
    EXPECT_EQ(m.sceneIndex, noIndex);
    EXPECT_EQ(m.lowestSmoothness, -1.f);
    EXPECT_EQ(m.lobeCount, ~0u);

    // The float path's defaults: no sample, no contribution.
    auto big = makeContext();
    ScriptedRandom rng;
    MaterialSample sample{};
    sample.pdf = 5.f;
    m.onSample(sample, rng, big->context);
    EXPECT_EQ(sample.pdf, 0.f);
    MaterialEvaluate evaluate{};
    m.onEvaluate(evaluate, big->context, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f});
    EXPECT_EQ(evaluate.count, 0u);

    // A light never wins a priority contest, whatever its node says.
    Node light = make("emitter", "e");
    add(light, "priority", AttrType::Int, 7ll);
    PlainEmitter e{light};
    EXPECT_EQ(e.priority, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(e.flags & (isEmitter | noMediumBoundary), isEmitter | noMediumBoundary);
}

TEST_F(MaterialBase, ImpactTransparencyOfTheBptPath)
{
    SpecF const outer = specFilled(1.f);
    SpecF const inner = specFilled(1.33f);
    Array<float2, 16> const uvs{};
    Impact const impact{};
    TangentFrame const frame(float3{0.f, 0.f, 1.f});
    // Only a connected opacity reads the instance; this material has none.
    alignas(16) static unsigned char unreadInstance[4096] = {};
    Instance const* noInstance = reinterpret_cast<Instance const*>(unreadInstance);

    Node node = make("testMaterial", "m");
    add(node, "opacity", AttrType::Real, 30.0);
    PlainMaterial m{node};
    ASSERT_FLOAT_EQ(m.opacity, 0.3f);

    struct Case {
        float mode;
        SpecF const* innerIor;
        SpecF const* result;
        float t;
    } const cases[] = {
        {1.f, &inner, nullptr, 0.f},   // the caller applies the opacity: blocked
        {0.f, nullptr, nullptr, 0.f},  // likewise
        {-1.f, &inner, &inner, 0.7f},  // own opacity: the rest passes into the inner medium
        {-1.f, nullptr, &outer, 0.7f}, // without an inner index the outer one goes on
    };
    for (Case const& c : cases) {
        SpecF t = specFilled(9.f);
        SpecF const* crossed = &outer;
        SpecF const* r = m.onImpactTransparencyBPT(t, unreadSpectral(), crossed, *noInstance, double3{0, 0, 0},
                                                   impact, frame, uvs, outer, c.innerIor, nullptr, c.mode);
        EXPECT_EQ(r, c.result) << c.mode;
        EXPECT_EQ(crossed, nullptr) << c.mode;
        for (float v : t.v)
            EXPECT_FLOAT_EQ(v, c.t) << c.mode;
    }

    // An opaque material blocks and leaves t alone.
    PlainMaterial opaque{Node()};
    SpecF t = specFilled(9.f);
    SpecF const* crossed = &outer;
    EXPECT_EQ(opaque.onImpactTransparencyBPT(t, unreadSpectral(), crossed, *noInstance, double3{0, 0, 0}, impact,
                                             frame, uvs, outer, &inner, nullptr, -1.f),
              nullptr);
    EXPECT_EQ(t[0], 9.f);
    EXPECT_EQ(crossed, &outer);
}

} // namespace
