// The base behaviours every material inherits: the hit set-up, the id colour,
// the default sampling and evaluation, and the BPT shadow transparency.

#include "tests/engine/material_fixture.h"

#include "engine/base/evaluate_context.h"

#include "engine/base/emitter.h"
#include "engine/base/material.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

namespace {

// "outNormal" of a "testNormalMap" node: the node's own "value" input.
bool testNormalEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    Node const node(ctx->output->node());
    *static_cast<tq::math::Vec3d*>(out) = node.findInput(String("value")).asVec3(false, nullptr);
    return true;
}

class MaterialCommon : public MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "testNormalMap": {
                "inputs": { "uvCoord": { "type": "vec2" }, "value": { "type": "vec3" } },
                "outputs": { "outNormal": { "type": "vec3" } }
            },
            "testBevel": {
                "bases": [ "bevel" ],
                "inputs": {
                    "samples": { "type": "uint" }, "radius": { "type": "real" }, "interaction": { "type": "string" }
                }
            }
        })")));
        auto& lib = engine_test::materialTestProcedures();
        lib.add("testNormalMapInit", reinterpret_cast<void*>(&engine_test::noInit));
        lib.add("testNormalMapFree", reinterpret_cast<void*>(&engine_test::noFree));
        lib.add("testNormalMapEval", reinterpret_cast<void*>(&testNormalEval));
    }

    // A material whose "normal" reads a map fed by UV channel 0.
    Node mappedMaterial(char const* name, tq::math::Vec3d value)
    {
        Node map = make("testNormalMap", (std::string(name) + "Map").c_str());
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(map.get()))
            internal->initLibInfo(&engine_test::materialTestProcedures());
        // Via another value: a write within 1e-12 of the stored one is no change.
        EXPECT_TRUE(map.findInput(String("value")).set(tq::math::Vec3d{{5, 5, 5}}));
        EXPECT_TRUE(map.findInput(String("value")).set(value));
        Node uvs = make("defaultUVs", (std::string(name) + "Uvs").c_str());
        EXPECT_TRUE(map.findInput(String("uvCoord")).connect(uvs.output(String("uv0"))));
        Node node = make("testMaterial", name);
        EXPECT_TRUE(add(node, "normal", AttrType::Vec3, tq::math::Vec3d{{0, 0, 1}})
                        .connect(map.output(String("outNormal"))));
        return node;
    }
};

TEST_F(MaterialCommon, InitializeCommonReadsTheCommonInputs)
{
    struct Case {
        double opacity;
        long long priority;
        float expectedOpacity;
        bool transparent;
        std::int32_t expectedPriority;
    } const cases[] = {
        {100.0, 2000000, 1.f, false, 1000000},
        {99.9, -2000000, 0.999f, true, -1000000},
        {-5.0, 12, 0.f, true, 12},
        {250.0, 0, 1.f, false, 0},
    };
    for (Case const& c : cases) {
        Node node = make("testMaterial", ("m" + std::to_string(c.priority)).c_str());
        add(node, "opacity", AttrType::Real, c.opacity);
        add(node, "priority", AttrType::Int, c.priority);
        PlainMaterial m{node};
        EXPECT_FLOAT_EQ(m.opacity, c.expectedOpacity) << c.opacity;
        EXPECT_EQ((m.flags & hasTransparency) != 0, c.transparent) << c.opacity;
        EXPECT_EQ(m.priority, c.expectedPriority);
        EXPECT_EQ(m.uvIndex, 0u); // neither normal nor reflectance connected
        EXPECT_EQ(m.bevelSamples, 0);
    }

    // Bevel: samples limited to 255, radius in millimetres, the interaction
    // compared without case; a scene whose settings say "DISABLED" has none.
    struct Bevel {
        unsigned long long samples;
        char const* interaction;
        char const* setting;
        std::uint8_t expectedSamples;
        float expectedRadius;
        bool selfOnly;
    } const bevels[] = {
        {300, "Self", "enabled", 255, 0.002f, true},
        {4, "any", "", 4, 0.002f, false},
        {0, "self", "enabled", 0, 0.f, true},
        {8, "self", "DISABLED", 0, 0.f, false},
    };
    int i = 0;
    for (Bevel const& b : bevels) {
        add(settings, "bevel", AttrType::String, String(b.setting));
        std::string const id = std::to_string(i++);
        Node bevel = make("testBevel", ("b" + id).c_str());
        EXPECT_TRUE(bevel.findInput(String("samples")).set(b.samples));
        EXPECT_TRUE(bevel.findInput(String("radius")).set(2.0));
        EXPECT_TRUE(bevel.findInput(String("interaction")).set(String(b.interaction)));
        Node node = make("testMaterial", ("bm" + id).c_str());
        add(node, "bevel", AttrType::Node, bevel);
        PlainMaterial m{node};
        EXPECT_EQ(m.bevelSamples, b.expectedSamples) << id;
        EXPECT_FLOAT_EQ(m.bevelRadius, b.expectedRadius) << id;
        EXPECT_EQ(m.bevelSelfOnly, b.selfOnly) << id;
    }

    // A radius past any edge is held where its probes stay rays the
    // intersector takes (3e38 mm aborted the render); a negative one keeps
    // its sign, the same rounding mirrored.
    add(settings, "bevel", AttrType::String, String("enabled"));
    struct Radius {
        double millimetres;
        float expected;
    } const radii[] = {{3.0e38, 1e15f}, {-3.0e38, -1e15f}, {1.0e18, 1e15f}, {-2.0, -0.002f}};
    for (Radius const& r : radii) {
        std::string const id = "r" + std::to_string(i++);
        Node bevel = make("testBevel", ("b" + id).c_str());
        EXPECT_TRUE(bevel.findInput(String("samples")).set(4ull));
        EXPECT_TRUE(bevel.findInput(String("radius")).set(r.millimetres));
        Node node = make("testMaterial", ("bm" + id).c_str());
        add(node, "bevel", AttrType::Node, bevel);
        PlainMaterial m{node};
        EXPECT_FLOAT_EQ(m.bevelRadius, r.expected) << r.millimetres;
    }

    // An environment keeps no UV channel; a node-less material is left alone.
    PlainMaterial environment{make("colorDome", "dome")};
    EXPECT_EQ(environment.uvIndex, tq::quelt_sdk::uvIndexNone);
    PlainMaterial nodeless{Node()};
    EXPECT_EQ(nodeless.uvIndex, tq::quelt_sdk::uvIndexNone);
    EXPECT_EQ(nodeless.opacity, 1.f);
}

TEST_F(MaterialCommon, TangentFrameUpdate)
{
    PlainMaterial plain{Node()};
    float3 const up{0.f, 0.f, 1.f};
    float const s = std::sqrt(0.5f);
    auto dot = [](float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto finite = [](TangentFrame const& f) {
        for (float v : {f.normal.x, f.normal.y, f.normal.z, f.tangent.x, f.bitangent.z})
            if (!std::isfinite(v))
                return false;
        return true;
    };

    struct Case {
        char const* what;
        float3 normal; // the shading normal before the update
        float3 wo;
        bool bent;
    } const cases[] = {
        {"already facing wo", up, float3{0.f, s, s}, false},
        {"n.wo = 2e-6 is kept", up, float3{0.f, 1.f, 2e-6f}, false},
        {"facing away", float3{0.f, s, s}, float3{0.f, -0.8f, 0.1f}, true},
        {"n.wo = 0 is bent", float3{0.f, s, s}, float3{0.f, s, -s}, true},
        {"n = -ng", float3{0.f, 0.f, -1.f}, float3{0.f, 0.f, 1.f}, true},
    };
    for (Case const& c : cases) {
        float const len = std::sqrt(c.wo.x * c.wo.x + c.wo.y * c.wo.y + c.wo.z * c.wo.z);
        float3 const wo{c.wo.x / len, c.wo.y / len, c.wo.z / len};
        TangentFrame frame(c.normal);
        EvaluateContext eval{};
        EXPECT_EQ(plain.updateTangentFrame(frame, &eval, wo, up, false), c.bent) << c.what;
        ASSERT_TRUE(finite(frame)) << c.what;
        if (!c.bent) {
            EXPECT_EQ(frame.normal.z, c.normal.z) << c.what;
            continue;
        }
        if (c.normal.z == -1.f) {
            // Nothing between n and ng to start from: the geometric normal.
            EXPECT_EQ(frame.normal.z, 1.f);
            continue;
        }
        // Bent normals lie 0.1° on wo's side of the plane perpendicular to wo.
        EXPECT_NEAR(dot(frame.normal, wo), std::sin(0.1 * 3.141592653589793 / 180.0), 2e-5) << c.what;
        EXPECT_NEAR(dot(frame.normal, frame.normal), 1.f, 1e-5f) << c.what;
    }

    // A light path without a map changes nothing.
    TangentFrame frame(float3{0.f, s, s});
    EXPECT_FALSE(plain.updateTangentFrame(frame, nullptr, float3{0.f, -1.f, 0.f}, up, true));
    EXPECT_EQ(frame.normal.y, s);

    // A map: it reads through the hit's context as a normal; a zero map gives
    // the x axis, a tiny one the axis of its largest component.
    struct MapCase {
        tq::math::Vec3d value;
        float3 expected;
    } const maps[] = {
        {{{0, 0, 0}}, {1.f, 0.f, 0.f}},
        {{{0, -1e-30, 1e-30}}, {0.f, -1.f, 0.f}},
        {{{0, 3, 4}}, {0.f, 0.6f, 0.8f}},
    };
    int i = 0;
    for (MapCase const& c : maps) {
        PlainMaterial m{mappedMaterial(("mapped" + std::to_string(i++)).c_str(), c.value)};
        ASSERT_FALSE(m.uvSourceNode.isNull());
        EXPECT_EQ(m.uvIndex, 0u);
        TangentFrame f(up);
        EvaluateContext eval{};
        // On a light path the map is applied without any bending.
        EXPECT_FALSE(m.updateTangentFrame(f, &eval, float3{0.f, 0.f, 1.f}, up, true));
        EXPECT_EQ(eval.flags & 0x06u, 0x04u);
        EXPECT_NEAR(f.normal.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(f.normal.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(f.normal.z, c.expected.z, 1e-6f);
    }
}

// The hit calls the frame update only where the frame may change (a map,
// or wo below the frame's plane); everywhere it must give, bit for bit, what
// updating the frame first and then taking wo into it gives.
TEST_F(MaterialCommon, HitUpdatesTheFrameAsTheUpdateItselfDoes)
{
    PlainMaterial plain{Node()};
    PlainMaterial mapped{mappedMaterial("hitMapped", tq::math::Vec3d{{0, 3, 4}})};
    float3 const up{0.f, 0.f, 1.f};
    float const s = std::sqrt(0.5f);
    auto unit = [](float3 v) {
        float const len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return float3{v.x / len, v.y / len, v.z / len};
    };
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    float3 const normals[] = {up, unit(float3{0.f, s, s}), unit(float3{0.3f, -0.2f, 0.9f})};
    float3 const wos[] = {unit(float3{0.f, s, s}),       unit(float3{0.f, -0.8f, 0.1f}), up,
                          unit(float3{0.f, 1.f, 2e-6f}), unit(float3{0.5f, 0.5f, -0.1f})};
    SpecF const outer = specFilled(1.f);
    ScriptedRandom rng;
    for (PlainMaterial const* m : {&plain, &mapped}) {
        for (float3 const& normal : normals) {
            for (float3 const& wo : wos) {
                for (bool const lightPath : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << (m == &plain ? "plain" : "mapped") << ", n.z " << normal.z
                                                      << ", wo " << wo.x << " " << wo.y << " " << wo.z
                                                      << (lightPath ? ", light path" : ""));
                    EvaluateContext evalReference{};
                    TangentFrame expected(normal);
                    bool const bent = m->updateTangentFrame(expected, &evalReference, wo, up, lightPath);
                    float3 const local{dot(expected.tangent, wo), dot(expected.bitangent, wo),
                                       dot(expected.normal, wo)};

                    auto big = makeContext();
                    MaterialContext& ctx = big->context;
                    EvaluateContext eval{};
                    ctx.evalContext = &eval;
                    ctx.frame = TangentFrame(normal);
                    ctx.frameBlend = 1.f;
                    ctx.hitFlags = hitOpacityFromBlend;
                    ctx.woLocal = float3{7.f, 7.f, 7.f};
                    bool const hit = m->onHit(ctx, rng, wo, up, outer, nullptr, 0, lightPath);
                    EXPECT_EQ(hit, !(local.z < cosineEpsilon));
                    EXPECT_EQ((ctx.hitFlags & hitFrameBent) != 0, bent);
                    EXPECT_TRUE(same(ctx.frame.normal.x, expected.normal.x) &&
                                same(ctx.frame.normal.y, expected.normal.y) &&
                                same(ctx.frame.normal.z, expected.normal.z));
                    if (hit)
                        EXPECT_TRUE(same(ctx.woLocal.x, local.x) && same(ctx.woLocal.y, local.y) &&
                                    same(ctx.woLocal.z, local.z));
                    else
                        EXPECT_EQ(ctx.woLocal.z, 7.f);
                }
            }
        }
    }
}

TEST_F(MaterialCommon, LocalDirectionForTheBptEvaluation)
{
    PlainMaterial m{Node()};
    auto big = makeContext();
    double3 local{};
    struct Case {
        std::uint8_t sides;
        double3 w;
        double3 ng;
        bool expected;
    } const cases[] = {
        {sideReflects, {0, 0.6, 0.8}, {0, 0, 1}, true},
        {sideReflects, {0, 0.6, -0.8}, {0, 0, 1}, false},                // reflect-only
        {sideReflects | sideTransmits, {0, 0.6, -0.8}, {0, 0, 1}, true}, // same side of both
        // Within and just beyond the band of ±1e-6 around the surface, away
        // from its edge: the z-up frame's tangent is 1 on some processors and
        // 0.99999994 on others, which moves a direction at -1e-6 across it.
        {sideReflects | sideTransmits, {1, 0, -0.5e-6}, {0, 0, 1}, false},
        {sideReflects | sideTransmits, {1, 0, -2e-6}, {0, 0, 1}, true},
        {sideReflects, {0, 0.6, 0.8}, {0, 0, -1}, false},                // opposite geometric side
    };
    for (Case const& c : cases) {
        m.sides = c.sides;
        EXPECT_EQ(m.transformWoToLocalForEvaluate(local, c.w, c.ng, big->context), c.expected) << c.w.z;
    }
}

TEST_F(MaterialCommon, ComplexIorAsDielectric)
{
    std::vector<tq::math::VecT<2ull, double>> n{{{400, 1.5}}, {{500, 1.5}}, {{600, 1.5}}, {{700, 1.5}}};
    auto view = [](std::vector<tq::math::VecT<2ull, double>>& v) {
        tq::BufRefT<tq::math::VecT<2ull, double>> r;
        r.ptr = v.empty() ? nullptr : v.data();
        r.count = v.size();
        return r;
    };
    std::vector<tq::math::VecT<2ull, double>> high{{{400, 0.01}}, {{700, 0.5}}};
    std::vector<tq::math::VecT<2ull, double>> low{{{400, 0.005}}, {{700, 0.5}}};
    std::vector<tq::math::VecT<2ull, double>> none;
    EXPECT_FALSE(Material::AnalyzeComplexIorForConsiderDielectric(view(n), view(high)));
    EXPECT_TRUE(Material::AnalyzeComplexIorForConsiderDielectric(view(n), view(low)));
    EXPECT_FALSE(Material::AnalyzeComplexIorForConsiderDielectric(view(n), view(none)));
    std::vector<tq::math::VecT<2ull, double>> three{{{400, 1.5}}, {{500, 1.5}}, {{600, 1.5}}};
    EXPECT_FALSE(Material::AnalyzeComplexIorForConsiderDielectric(view(three), view(low)));
}

} // namespace
