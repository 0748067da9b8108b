// The blend material: how nested blends and smart materials flatten into
// leaves with their opacity and normal inputs, the shares of the mixing
// modes, the choice of a leaf per sample, the densities of evaluations, and
// what shadow rays see through a blend.

#include "tests/engine/bsdf_msa_fixture.h"
#include "tests/engine/material_fixture.h"
#include "tests/support/log_capture.h"

#include "engine/base/engine_types.h"
#include "engine/base/evaluate_context.h"
#include "engine/base/instance.h"
#include "engine/base/material_evaluation.h"
#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_composition.h"
#include "engine/materials/material_std.h"
#include "engine/util/logdev.h"
#include "quelt_sdk/model/direct_colour.h"

#include "core/io/linear_texels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Input;

float3 const up{0.f, 0.f, 1.f};
float3 const slanted{0.f, 0.6f, 0.8f};
std::uint32_t const header = sizeof(MaterialContext);

// A leaf whose answers the test sets. Its hit is the base material's; its
// sample and its one contribution carry a fixed density and value; it draws
// no random numbers.
struct ProbeLeaf final : Material {
    explicit ProbeLeaf(Node n, float pdf_ = 0.5f, float value_ = 0.8f) : Material(n), pdf(pdf_), value(value_)
    {
        initializeCommon(node);
    }

    void onPrepare() override
    {
        contextSize = header + sizeof(SpecF);
        sides = sideReflects;
        lowestSmoothness = highestSmoothness = 0.5f;
        hitNeeds = 0;
        flags |= prepared;
    }
    bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outer, SpecF const* inner,
               unsigned wavelength, bool lightPath) const override
    {
        ++calls.hits;
        if (!colourInput.isNull()) {
            seen = colourTexels != nullptr ? evaluateRgb(ctx, colourInput, colourTexels)
                                           : evaluateRgb(ctx, colourInput);
            if (afterRead)
                afterRead();
        }
        return !refuse && Material::onHit(ctx, rng, wo, n, outer, inner, wavelength, lightPath);
    }
    void onExtendedImpact(MaterialContext&, RandomManager&) const override { ++calls.impacts; }
    void onExtendedImpact(MaterialSamplesBPT&, MaterialContext&) const override { ++calls.impacts; }
    void onSample(MaterialSample& s, RandomManager&, MaterialContext const& ctx) const override
    {
        ++calls.samples;
        s.pdf = pdf;
        s.weight = specFilled(value);
        s.wi = up;
        s.crossedIor = nullptr;
        s.smoothness = 0.5f;
        s.wavelengthIndex = 0xff;
        s.context = &ctx;
    }
    void onEvaluate(MaterialEvaluate& e, MaterialContext const& ctx, float3, float3) const override
    {
        ++calls.evaluations;
        MaterialContribution* c = e.append();
        c->pdf = pdf;
        c->value = specFilled(value);
        c->context = &ctx;
        c->smoothness = 0.5f;
    }
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override
    {
        ++calls.samples;
        MaterialSampleBPT* s = samples.append();
        *s = MaterialSampleBPT{};
        s->pdf = pdf;
        s->pdfReverse = 2.0 * pdf;
        s->weight = s->weightReverse = specFilled(value);
        s->context = &ctx;
    }
    void onEvaluate(MaterialEvaluateBPT& e, double3 const&, double3 const&, MaterialContext const& ctx) const override
    {
        ++calls.evaluations;
        MaterialContributionBPT* c = e.append();
        c->pdf = pdf;
        c->pdfReverse = 2.0 * pdf;
        c->value = specFilled(value);
        c->valueReverse = specFilled(2.f * value);
        c->context = &ctx;
    }
    SpecF const* onImpactTransparencyBPT(SpecF& t, VectorizedData const&, SpecF const*& crossed, Instance const&,
                                         double3 const&, Impact const&, TangentFrame const&, Array<float2, 16> const&,
                                         SpecF const& outer, SpecF const*, SpecF const*, float) const override
    {
        if (passes < 0.f)
            return nullptr;
        t = specFilled(passes);
        crossed = nullptr;
        return &outer;
    }
    bool onAlbedo(SpecF& albedo, MaterialContext const&) const override
    {
        ++calls.albedos;
        albedo = specFilled(value);
        return true;
    }

    float pdf;
    float value;
    bool refuse = false;
    // What the leaf lets through where it is; below 0 it blocks.
    float passes = -1.f;
    // A colour the leaf's hit reads, as a lobe reads its colour, and what
    // it read last.
    Input colourInput;
    mutable Rgb seen{};
    // The texels the colour is read from straight, where it has them, and
    // what the test does right after the read.
    tq::quelt_sdk::DirectColour const* colourTexels = nullptr;
    std::function<void()> afterRead;
    // How often each operation was asked.
    struct Calls {
        int hits = 0, impacts = 0, samples = 0, evaluations = 0, albedos = 0;
        int total() const { return hits + impacts + samples + evaluations + albedos; }
    };
    mutable Calls calls;
};

// Leaves a texture's colours as they are.
struct KeptColours final : tq::imageio::Processor {
    void apply(float*) const override {}
};

// "out" of a "testCounted" node: grey at its "value", counting the reads.
int countedReads = 0;

bool testCountedEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    ++countedReads;
    Node const node(ctx->output->node());
    double const v = node.findInput(String("value")).asReal(false, nullptr);
    *static_cast<tq::math::Rgbad*>(out) = tq::math::Rgbad{{v, v, v, 1.0}};
    return true;
}

// "outNormal" of a "testMappedNormal" node: the node's own "value" input.
bool testMappedNormalEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    Node const node(ctx->output->node());
    *static_cast<tq::math::Vec3d*>(out) = node.findInput(String("value")).asVec3(false, nullptr);
    return true;
}

// Counts the numbers drawn: single floats apart from all others.
class CountingDraws final : public RandomManager {
public:
    std::uint32_t uniformUint() override { return ++others, 0u; }
    std::uint32_t uniformUint(unsigned int) override { return ++others, 0u; }
    double uniformDouble() override { return ++others, 0.5; }
    double2 uniformDouble2() override { return ++others, double2{0.5, 0.5}; }
    float uniformFloat() override { return ++floats, 0.5f; }
    float2 uniformFloat2() override { return ++others, float2{0.5f, 0.5f}; }
    float uniformRandomFloat() override { return ++others, 0.5f; }
    float2 uniformRandomFloat2() override { return ++others, float2{0.5f, 0.5f}; }
    double uniformRandomDouble() override { return ++others, 0.5; }
    double2 uniformRandomDouble2() override { return ++others, double2{0.5, 0.5}; }

    int floats = 0;
    int others = 0;
};

class MaterialCompositionTest : public MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "testNormal": { "bases": [ "normalTexture" ] },
            "testMappedNormal": {
                "inputs": { "uvCoord": { "type": "vec2" }, "value": { "type": "vec3" } },
                "outputs": { "outNormal": { "type": "vec3" } }
            },
            "testCounted": {
                "inputs": { "value": { "type": "real" } },
                "outputs": { "out": { "type": "rgba" } }
            }
        })")));
    }

    // A colour source whose reads the test counts.
    tq::quelt_sdk::Output countedOutput(std::string const& name, double value)
    {
        auto& lib = engine_test::materialTestProcedures();
        lib.add("testCountedInit", reinterpret_cast<void*>(&engine_test::noInit));
        lib.add("testCountedFree", reinterpret_cast<void*>(&engine_test::noFree));
        lib.add("testCountedEval", reinterpret_cast<void*>(&testCountedEval));
        Node n(sdk->createNode(String("testCounted"), String(name.c_str()), String()));
        EXPECT_FALSE(n.isNull());
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(n.get()))
            internal->initLibInfo(&lib);
        EXPECT_TRUE(n.findInput(String("value")).set(value));
        keep.push_back(n);
        return n.output(String("out"));
    }

    // The leaf's colour, read at its hits from `source`.
    void readColour(ProbeLeaf& l, tq::quelt_sdk::Output const& source)
    {
        l.colourInput = add(l.node, "tint", tq::quelt_sdk::AttrType::Rgba, tq::math::Rgbad{{0.0, 0.0, 0.0, 1.0}});
        EXPECT_TRUE(l.colourInput.connect(source));
    }

    Node node(char const* type, std::string const& name)
    {
        Node n = make(type, name.c_str());
        keep.push_back(n);
        return n;
    }

    Node blend(std::string const& name, char const* mixing = "ordered")
    {
        Node b = node("blendMaterial", name);
        EXPECT_TRUE(b.findInput(String("mixing")).set(String(mixing)));
        return b;
    }

    // A coat the quick plastic's two leaves share.
    struct Coat {
        char const* name;
        double roughness, surfaceOpacity;
        bool scattering;
    };
    // The rough coat rejects every candidate normal at some hits, where the
    // walk's impact draws fewer numbers than at others.
    static constexpr Coat kPlasticCoats[] = {{"a clear coat", 20.0, 100.0, false},
                                            {"a rough coat", 100.0, 100.0, false},
                                            {"half a coat", 20.0, 50.0, false},
                                            {"a scattering coat", 20.0, 100.0, true}};

    // The quick plastic's leaves under one coat: a coated random walk and a
    // coated Oren-Nayar base, their nodes named with `prefix` and `k`.
    struct PlasticLeaves {
        Node walk, base;
    };
    PlasticLeaves plasticLeaves(Coat const& c, std::string const& prefix, std::string const& k)
    {
        Node layer = node("layer", prefix + "coat" + k);
        EXPECT_TRUE(layer.findInput(String("roughness")).set(c.roughness));
        EXPECT_TRUE(layer.findInput(String("surfaceOpacity")).set(c.surfaceOpacity));
        EXPECT_TRUE(layer.findInput(String("mediumOpacity")).set(String("ignore")));
        if (c.scattering) {
            Node medium = node("scattering", prefix + "medium" + k);
            EXPECT_TRUE(medium.findInput(String("albedo")).set(0.5));
            EXPECT_TRUE(layer.findInput(String("scattering")).set(medium));
        }
        PlasticLeaves leaves{node("subsurface", prefix + "walk" + k), node("orenNayar", prefix + "base" + k)};
        EXPECT_TRUE(leaves.walk.findInput(String("layer")).set(layer));
        EXPECT_TRUE(leaves.base.findInput(String("layer")).set(layer));
        return leaves;
    }

    // Appends an element naming `material` (none for an empty node) at the
    // opacity in percent; the element's input handle comes back.
    static Input element(Node& blendNode, Node const& material, double opacity = 100.0)
    {
        Input e = blendNode.findInput(String("materials")).appendElement();
        Input target = e.input(String("material"));
        if (!material.isNull() && target.accepts(material)) {
            EXPECT_TRUE(target.set(material));
        } else if (!material.isNull()) {
            // The tests' stand-in smart type is none of the types a blend
            // names; it goes in as a scene file can hold it.
            target.get()->setNode(material.get());
        }
        EXPECT_TRUE(e.input(String("opacity")).set(opacity));
        return e;
    }

    // A leaf material object for a substrate node of the scene.
    ProbeLeaf& leaf(std::string const& name, float pdf = 0.5f, float value = 0.8f)
    {
        Node n = node("conductor", name);
        leaves.push_back(std::make_unique<ProbeLeaf>(n, pdf, value));
        ProbeLeaf& l = *leaves.back();
        byNode.set(n, &l);
        return l;
    }

    // An unordered blend of two probe leaves covering half the surface each,
    // reading their colours from `first` and `second`, the names of the
    // blend and its leaves made of `prefix` and `suffix`.
    struct HalvedBlend {
        Node top;
        ProbeLeaf& a;
        ProbeLeaf& b;
    };
    HalvedBlend halvedBlend(std::string const& prefix, std::string const& suffix,
                            tq::quelt_sdk::Output const& first, tq::quelt_sdk::Output const& second)
    {
        HalvedBlend h{blend(prefix + suffix, "unordered"), leaf(prefix + "a" + suffix), leaf(prefix + "b" + suffix)};
        element(h.top, h.a.node, 50.0);
        element(h.top, h.b.node, 50.0);
        readColour(h.a, first);
        readColour(h.b, second);
        return h;
    }

    // The blend of the node, built and prepared after its leaves.
    std::unique_ptr<MaterialComposition> build(Node const& blendNode)
    {
        for (auto& l : leaves) {
            if (!l->isPrepared())
                l->onPrepare();
        }
        auto m = std::make_unique<MaterialComposition>(blendNode);
        EXPECT_TRUE(m->initialize(byNode));
        m->onPrepare();
        return m;
    }

    void connect(Input input, double value)
    {
        EXPECT_TRUE(input.connect(valueOutput(("v" + std::to_string(values++)).c_str(), value)));
    }

    // A normal map of the material's own, read through the hit's context at
    // UV channel 0, as the base's hit reads one: (0, 0.6, 0.8) everywhere.
    void mapOwnNormal(Material& m, std::string const& name)
    {
        auto& lib = engine_test::materialTestProcedures();
        lib.add("testMappedNormalInit", reinterpret_cast<void*>(&engine_test::noInit));
        lib.add("testMappedNormalFree", reinterpret_cast<void*>(&engine_test::noFree));
        lib.add("testMappedNormalEval", reinterpret_cast<void*>(&testMappedNormalEval));
        Node map = node("testMappedNormal", name + "Map");
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(map.get()))
            internal->initLibInfo(&lib);
        EXPECT_TRUE(map.findInput(String("value")).set(tq::math::Vec3d{{5, 5, 5}}));
        EXPECT_TRUE(map.findInput(String("value")).set(tq::math::Vec3d{{0, 3, 4}}));
        Node uvs = node("defaultUVs", name + "Uvs");
        EXPECT_TRUE(map.findInput(String("uvCoord")).connect(uvs.output(String("uv0"))));
        Node holder = node("conductor", name + "Holder");
        m.normalInput = holder.findInput(String("normal"));
        EXPECT_TRUE(m.normalInput.connect(map.output(String("outNormal"))));
        m.uvSourceNode = uvs;
    }

    void connectNormal(Node& n)
    {
        Node source = node("testNormal", "bump" + std::to_string(values++));
        EXPECT_TRUE(n.findInput(String("normal")).connect(source.output(String("outNormal"))));
    }

    // A standard material made of `n` and prepared, for blends to name.
    MaterialStd& standardLeaf(Node const& n)
    {
        standard.push_back(std::make_unique<MaterialStd>(n));
        standard.back()->onPrepare();
        byNode.set(n, standard.back().get());
        return *standard.back();
    }

    // Head-on, slanted, grazing and from below (no leaf faces it): the
    // views and lights of the tests that compare standard leaves.
    static std::vector<float3> standardDirections()
    {
        auto const unit = [](float x, float y, float z) {
            float const r = std::sqrt(x * x + y * y + z * z);
            return float3{x / r, y / r, z / r};
        };
        return {up, slanted, unit(0.5f, -0.5f, 0.7f), unit(-0.9f, 0.1f, 0.4f), unit(0.f, 1.f, 0.01f),
                unit(0.2f, 0.3f, -0.9f)};
    }

    std::vector<std::unique_ptr<ProbeLeaf>> leaves;
    std::vector<std::unique_ptr<MaterialStd>> standard;
    tq::ds::HashMap<Node, Material*> byNode;
    int values = 0;
};

// An input by its path: its node's name, then the input inside it (list
// elements count from 1 there).
std::string describe(Input const& input)
{
    return input.path().buf();
}

std::vector<std::string> describe(std::vector<Input> const& inputs)
{
    std::vector<std::string> out;
    for (Input const& i : inputs)
        out.push_back(describe(i));
    return out;
}

// A hit on a blend in a path slot's room.
struct Hit {
    std::unique_ptr<MaterialContextBig> big = makeContext();
    MaterialContext& ctx = big->context;
    EvaluateContext eval{};
    SpecF outer = specFilled(1.f);

    bool on(Material const& m, RandomManager& rng, float3 wo = slanted)
    {
        ctx.spectral = &engine_test::primaryLanes();
        ctx.evalContext = &eval;
        return m.onHit(ctx, rng, wo, up, outer, nullptr, 0, false);
    }
    bool on(MaterialComposition const& m)
    {
        ScriptedRandom rng;
        return on(m, rng);
    }
};

TEST_F(MaterialCompositionTest, FlatteningFindsEveryLeafWithTheInputsMetOnTheWay)
{
    struct Leaf {
        std::string node;
        std::vector<std::string> opacities;
        float constant;
        std::vector<std::string> normals;
    };
    struct Case {
        char const* name;
        std::function<Node()> build;
        std::vector<Leaf> leaves;
        // Every message the flattening logs, warnings and errors alike.
        std::vector<std::string> messages;
    };
    Case const cases[] = {
        {"a smart node standing for an unordered blend",
         [&] {
             Node top = blend("top");
             connect(top.findInput(String("opacity")), 0.9);
             Node hidden = blend("hidden", "unordered");
             connect(hidden.findInput(String("opacity")), 0.8);
             connect(element(hidden, leaf("c1").node).input(String("opacity")), 0.7);
             connect(element(hidden, leaf("c2").node).input(String("opacity")), 0.6);
             Node smart = makeSmart("quick", "hidden");
             // The smart node's own opacity stays out.
             connect(smart.findInput(String("opacity")), 0.5);
             connect(element(top, smart).input(String("opacity")), 0.4);
             return top;
         },
         // The top blend's own opacity scales the mix and is no leaf's.
         {{"c1", {"top.materials[1].opacity", "hidden.opacity", "hidden.materials[1].opacity"}, 1.f, {}},
          {"c2", {"top.materials[1].opacity", "hidden.opacity", "hidden.materials[2].opacity"}, 1.f, {}}},
         {}},
        {"an opacity at its default adds nothing, one below it adds its value",
         [&] {
             Node top = blend("top");
             element(top, leaf("full").node, 100.0);
             element(top, leaf("part").node, 40.0);
             return top;
         },
         {{"full", {}, 1.f, {}}, {"part", {}, 0.4f, {}}},
         {}},
        {"a nested blend's normal reaches its leaves only when connected",
         [&] {
             Node top = blend("top");
             Node plain = blend("plain");
             element(plain, leaf("a").node);
             Node bumped = blend("bumped");
             connectNormal(bumped);
             element(bumped, leaf("b").node);
             element(bumped, leaf("c").node);
             element(top, plain);
             element(top, bumped);
             return top;
         },
         {{"a", {}, 1.f, {}}, {"b", {}, 1.f, {"bumped.normal"}}, {"c", {}, 1.f, {"bumped.normal"}}},
         {}},
        {"lights and Lamberts are skipped by name, empty elements silently",
         [&] {
             Node top = blend("top");
             element(top, node("lambert", "matte"));
             element(top, Node());
             element(top, node("pointLight", "lamp"));
             element(top, leaf("kept").node);
             return top;
         },
         {{"kept", {}, 1.f, {}}},
         {"skipping unsupported 'matte' in blend 'top'.", "skipping unsupported 'lamp' in blend 'top'."}},
        // The scene refuses a node input that closes a cycle; a smart node
        // names its hidden node by text, so cycles come through them.
        {"a blend listing itself through a smart node",
         [&] {
             Node top = blend("top");
             element(top, makeSmart("self", "top"));
             element(top, leaf("kept").node);
             return top;
         },
         {{"kept", {}, 1.f, {}}},
         {"cannot assign 'top' to itself."}},
        {"a cycle A, B, A ends once",
         [&] {
             Node a = blend("A");
             Node b = blend("B");
             element(a, b);
             element(b, makeSmart("back", "A"));
             element(b, leaf("kept").node);
             return a;
         },
         {{"kept", {}, 1.f, {}}},
         {"cannot assign 'A' to itself."}},
        {"a longer cycle below the top is cut where it closes",
         [&] {
             Node top = blend("top");
             Node b = blend("B");
             Node c = blend("C");
             element(top, b);
             element(b, c);
             element(c, makeSmart("round", "B"));
             element(c, leaf("kept").node);
             return top;
         },
         {{"kept", {}, 1.f, {}}},
         {"cannot assign 'B' to itself."}},
        {"a smart node without its hidden node",
         [&] {
             Node top = blend("top");
             Node smart = makeSmart("lost", "nowhere");
             element(top, smart);
             return top;
         },
         {},
         {"internal outNode not found for smart node 'lost'."}},
        {"a leaf the scene has no material for",
         [&] {
             Node top = blend("top");
             element(top, node("sheet", "unbuilt"));
             element(top, leaf("kept").node);
             return top;
         },
         {{"kept", {}, 1.f, {}}},
         {"blend 'top' skips 'unbuilt': the scene holds no material for it."}},
        {"leaves after the seventh",
         [&] {
             Node top = blend("top");
             for (int i = 0; i < 8; ++i)
                 element(top, leaf("l" + std::to_string(i)).node);
             return top;
         },
         {{"l0", {}, 1.f, {}},
          {"l1", {}, 1.f, {}},
          {"l2", {}, 1.f, {}},
          {"l3", {}, 1.f, {}},
          {"l4", {}, 1.f, {}},
          {"l5", {}, 1.f, {}},
          {"l6", {}, 1.f, {}}},
         {"blend 'top' blends at most 7 materials: 'l7' is ignored."}},
    };
    for (Case const& c : cases) {
        // A fresh scene for each case, so names repeat freely.
        leaves.clear();
        byNode = {};
        keep.clear();
        SetUp();
        Node const top = c.build();
        tq_test::LogCapture log;
        auto const m = build(top);
        std::vector<std::string> messages;
        for (auto const& [type, text] : log.entries())
            if (type == LogType::Warning || type == LogType::Error)
                messages.push_back(text);
        EXPECT_EQ(messages, c.messages) << c.name;
        ASSERT_EQ(m->subMaterialCount, c.leaves.size()) << c.name;
        for (std::size_t i = 0; i < c.leaves.size(); ++i) {
            MaterialComposition::SubMaterialData const& s = m->subMaterials[i];
            Leaf const& want = c.leaves[i];
            EXPECT_EQ(s.material->node.name().buf(), want.node) << c.name;
            EXPECT_EQ(describe(s.varyingOpacities), want.opacities) << c.name << ", leaf " << want.node;
            EXPECT_EQ(s.opacityConstant, want.opacities.empty()) << c.name;
            EXPECT_FLOAT_EQ(s.constantOpacity, want.constant) << c.name << ", leaf " << want.node;
            EXPECT_EQ(describe(s.normalInputs), want.normals) << c.name << ", leaf " << want.node;
            EXPECT_EQ(s.hasNormals, !want.normals.empty()) << c.name;
        }
    }
}

TEST_F(MaterialCompositionTest, SharesFollowTheMixingMode)
{
    struct Case {
        char const* name;
        char const* mixing;
        double blendOpacity;
        std::vector<double> opacities;
        std::vector<float> shares;
        float total;
    };
    Case const cases[] = {
        {"unordered, full and full", "unordered", 100, {100, 100}, {0.5f, 0.5f}, 1.f},
        {"ordered, 80 over 80", "ordered", 100, {80, 80}, {0.8f, 0.16f}, 0.96f},
        {"unordered, 30 and 20", "unordered", 100, {30, 20}, {0.3f, 0.2f}, 0.5f},
        {"the blend at 50 over one full leaf", "unordered", 50, {100}, {0.5f}, 0.5f},
        {"ordered, a full leaf hides the rest", "ordered", 100, {100, 60}, {1.f, 0.f}, 1.f},
        // The blend's own opacity covers its share of the mix as it is at
        // 100 %: a quick plastic's subsurface at 25 % beside its base at
        // 100 %, and two full ordered leaves, are half there at 50 %.
        {"unordered 25 and 100 under the blend at 50", "unordered", 50, {25, 100}, {0.1f, 0.4f}, 0.5f},
        {"ordered full over full under the blend at 50", "ordered", 50, {100, 100}, {0.5f, 0.f}, 0.5f},
        {"ordered 80 over 80 under the blend at 25", "ordered", 25, {80, 80}, {0.2f, 0.04f}, 0.24f},
    };
    int n = 0;
    for (Case const& c : cases) {
        Node top = blend("b" + std::to_string(n++), c.mixing);
        EXPECT_TRUE(top.findInput(String("opacity")).set(c.blendOpacity));
        for (double o : c.opacities)
            element(top, leaf("l" + std::to_string(n++)).node, o);
        auto const m = build(top);
        ASSERT_EQ(m->subMaterialCount, c.shares.size()) << c.name;
        EXPECT_FALSE(m->varyingOpacity) << c.name;
        EXPECT_NEAR(m->constantTotal, c.total, 1e-6f) << c.name;
        EXPECT_EQ((m->flags & hasTransparency) == 0, c.total >= 0.999999f) << c.name;

        Hit hit;
        ASSERT_TRUE(hit.on(*m)) << c.name;
        EXPECT_NEAR(hit.ctx.opacity, c.total, 1e-6f) << c.name;
        for (std::size_t i = 0; i < c.shares.size(); ++i) {
            EXPECT_NEAR(m->subMaterials[i].share, c.shares[i], 1e-6f) << c.name;
            EXPECT_NEAR(MaterialComposition::sharesOf(hit.ctx)[i], c.shares[i], 1e-6f) << c.name;
            // The consumers read a leaf's share from its own context.
            EXPECT_NEAR(m->leafContext(hit.ctx, unsigned(i)).opacity, c.shares[i], 1e-6f) << c.name;
        }
    }
}

TEST_F(MaterialCompositionTest, ContextLayoutAndTheBlendWithoutLeaves)
{
    auto const empty = build(blend("empty"));
    EXPECT_EQ(empty->contextSize, header + 7 * sizeof(float));
    EXPECT_EQ(empty->lobeCount, 0u);
    EXPECT_EQ(empty->constantTotal, 0.f);
    Hit none;
    EXPECT_FALSE(none.on(*empty));
    EXPECT_EQ(none.ctx.opacity, 0.f);

    Node top = blend("two");
    element(top, leaf("a").node);
    element(top, leaf("b").node);
    auto const m = build(top);
    // Each leaf's context behind the shares, on a header's alignment.
    std::uint32_t const first = MaterialComposition::firstLeafOffset();
    EXPECT_GE(first, header + 7 * sizeof(float));
    EXPECT_EQ(first % alignof(MaterialContext), 0u);
    EXPECT_EQ(m->subMaterials[0].contextOffset, first);
    EXPECT_EQ(m->subMaterials[1].contextOffset, first + leaves[0]->contextSize);
    EXPECT_EQ(m->contextSize, first + leaves[0]->contextSize + leaves[1]->contextSize);
    EXPECT_EQ(m->lobeCount, 2u);
    EXPECT_EQ(m->sides, sideReflects);
    EXPECT_EQ(m->hitNeeds, 0u) << "nothing to evaluate at a hit";

    // Leaves whose contexts do not fit the room of a path slot are dropped
    // from the first that does not fit, with a warning.
    Node big = blend("big");
    for (int i = 0; i < 3; ++i) {
        ProbeLeaf& l = leaf("wide" + std::to_string(i));
        l.onPrepare();
        l.contextSize = 30000;
        element(big, l.node);
    }
    tq_test::LogCapture log;
    auto const trimmed = build(big);
    EXPECT_EQ(trimmed->subMaterialCount, 2u);
    EXPECT_TRUE(log.has(LogType::Warning,
                        "blend 'big' keeps 2 of its 3 materials: the contexts of the others do not fit."));
    EXPECT_LE(trimmed->contextSize, sizeof(MaterialContextBig));
    EXPECT_NEAR(trimmed->constantTotal, 1.f, 1e-6f);

    // A leaf that is not prepared is reported and the preparation goes on.
    ProbeLeaf late(leaves[1]->node);
    late.contextSize = header;
    byNode.set(late.node, &late);
    clearRuntimeAsserts();
    MaterialComposition unready(top);
    unready.initialize(byNode);
    for (int i = 0; i < 3; ++i)
        unready.onPrepare();
    EXPECT_TRUE(runtimeAssertHasOccurred());
    EXPECT_TRUE(unready.isPrepared());
    clearRuntimeAsserts();
}

TEST_F(MaterialCompositionTest, TexturedOpacitiesAreEvaluatedAtEveryHit)
{
    Node top = blend("top", "unordered");
    element(top, leaf("plain").node, 30.0);
    connect(element(top, leaf("textured").node).input(String("opacity")), 0.25);
    auto const m = build(top);
    EXPECT_TRUE(m->varyingOpacity);
    EXPECT_EQ(m->subMaterials[1].share, -1.f);
    EXPECT_NE(m->flags & hasTransparency, 0);
    EXPECT_EQ(m->hitNeeds & needsHitContext, needsHitContext);

    Hit hit;
    ASSERT_TRUE(hit.on(*m));
    EXPECT_NEAR(MaterialComposition::sharesOf(hit.ctx)[0], 0.3f, 1e-6f);
    EXPECT_NEAR(MaterialComposition::sharesOf(hit.ctx)[1], 0.25f, 1e-6f);
    EXPECT_NEAR(hit.ctx.opacity, 0.55f, 1e-6f);

    // The same shares without a hit, through an evaluation context.
    MaterialComposition::Shares shares{};
    EXPECT_NEAR(m->computeOpacities(shares, hit.eval), 0.55f, 1e-6f);
    EXPECT_NEAR(shares[1], 0.25f, 1e-6f);

    // A textured opacity of the blend's own scales the mixed shares at the
    // hit: 25 % and 100 % mix to 0.2 and 0.8, then half of each.
    Node scaled = blend("scaled", "unordered");
    connect(scaled.findInput(String("opacity")), 0.5);
    element(scaled, leaf("thin").node, 25.0);
    element(scaled, leaf("full").node);
    auto const s = build(scaled);
    EXPECT_TRUE(s->varyingOpacity);
    EXPECT_NE(s->flags & hasTransparency, 0);
    Hit scaledHit;
    ASSERT_TRUE(scaledHit.on(*s));
    EXPECT_NEAR(MaterialComposition::sharesOf(scaledHit.ctx)[0], 0.1f, 1e-6f);
    EXPECT_NEAR(MaterialComposition::sharesOf(scaledHit.ctx)[1], 0.4f, 1e-6f);
    EXPECT_NEAR(scaledHit.ctx.opacity, 0.5f, 1e-6f);
    EXPECT_NEAR(s->computeOpacities(shares, scaledHit.eval), 0.5f, 1e-6f);
}

// One textured opacity routed into the own opacity of every listed leaf, as
// a quick material's network has it, is read once a hit and serves each leaf
// under its own constant factor; another source is read for itself.
TEST_F(MaterialCompositionTest, LeavesReadingOneOpacitySourceShareItsValue)
{
    struct Case {
        char const* name;
        char const* suffix;
        bool sameSource;
        double second; // the second source's value when it is its own
    };
    for (Case const& c : {Case{"one source", "One", true, 0.0}, Case{"two sources", "Two", false, 0.6}}) {
        Node top = blend(std::string("top") + c.suffix, "unordered");
        Node first = leaf(std::string("first") + c.suffix).node;
        Node second = leaf(std::string("second") + c.suffix).node;
        element(top, first, 40.0);
        element(top, second);
        tq::quelt_sdk::Output const alpha = valueOutput((std::string("alpha") + c.suffix).c_str(), 0.5);
        EXPECT_TRUE(first.findInput(String("opacity")).connect(alpha));
        if (c.sameSource)
            EXPECT_TRUE(second.findInput(String("opacity")).connect(alpha));
        else
            connect(second.findInput(String("opacity")), c.second);
        auto const m = build(top);
        EXPECT_EQ(m->subMaterials[1].sameOpacitySourceAs, c.sameSource ? 0 : -1) << c.name;

        Hit hit;
        ASSERT_TRUE(hit.on(*m)) << c.name;
        float const want = c.sameSource ? 0.5f : float(c.second);
        EXPECT_NEAR(MaterialComposition::sharesOf(hit.ctx)[0], 0.4f * 0.5f, 1e-6f) << c.name;
        EXPECT_NEAR(MaterialComposition::sharesOf(hit.ctx)[1], want, 1e-6f) << c.name;
        // The same as the blend's reading of each leaf on its own.
        MaterialComposition::Shares shares{};
        m->computeOpacities(shares, hit.eval);
        EXPECT_EQ(shares[1], MaterialComposition::sharesOf(hit.ctx)[1]) << c.name;
    }
}

// Leaves whose colours read one output, as a plastic's base and walk read
// its colour texture, read it once a hit and see the same value; another
// output is read for itself, and a normal map that moves the context after
// the first leaf makes the second read again. The record ends with the hit.
TEST_F(MaterialCompositionTest, LeavesReadingOneColourSourceReadItOnceAHit)
{
    struct Case {
        char const* name;
        bool sameSource;
        bool firstHasNormal;
        int reads; // a hit's reads
    };
    Case const cases[] = {
        {"one source", true, false, 1},
        {"two sources", false, false, 2},
        {"one source, the first leaf's normal map between", true, true, 2},
    };
    int n = 0;
    for (Case const& c : cases) {
        std::string const suffix = std::to_string(n++);
        tq::quelt_sdk::Output const shared = countedOutput("colour" + suffix, 0.25);
        auto [top, a, b] =
            halvedBlend("top", suffix, shared, c.sameSource ? shared : countedOutput("other" + suffix, 0.25));
        if (c.firstHasNormal)
            connectNormal(a.node);
        auto const m = build(top);

        Hit hit;
        for (int h = 0; h < 3; ++h) {
            countedReads = 0;
            ASSERT_TRUE(hit.on(*m)) << c.name;
            EXPECT_EQ(countedReads, c.reads) << c.name << ", hit " << h;
            EXPECT_EQ(a.seen.r, 0.25f) << c.name;
            EXPECT_EQ(b.seen.r, 0.25f) << c.name;
            for (unsigned i = 0; i < 2; ++i)
                EXPECT_EQ(m->leafContext(hit.ctx, i).hitFlags & hitSharesReads, 0u) << c.name;
        }
    }
}

// Leaves that read their colours straight from one texture's texels, as a
// plastic's base and walk do, read them once a hit: the second leaf gets
// the first one's colour even where the texels changed between the reads.
// A leaf with texels of its own reads them, and the next hit reads anew.
TEST_F(MaterialCompositionTest, LeavesReadingOneTexelBindingReadItOnceAHit)
{
    auto const texels = [](float r, float g, float b) {
        std::unique_ptr<tq::imageio::LinearTexel[]> room = tq::imageio::LinearTexels::room(1, 1, 1 << 10);
        room[0] = tq::imageio::LinearTexel{{r, g, b, 1.f}};
        return tq::imageio::LinearTexels::convert(std::move(room), 1, 1, KeptColours());
    };
    auto const red = texels(0.5f, 0.f, 0.f), blue = texels(0.f, 0.f, 0.5f);
    ASSERT_TRUE(red && blue);
    float2 const uvs[16] = {{0.5f, 0.5f}};
    int n = 0;
    for (bool const one : {true, false}) {
        SCOPED_TRACE(one ? "one binding" : "two bindings");
        std::string const suffix = std::to_string(n++);
        tq::quelt_sdk::Output const source = countedOutput("texelColour" + suffix, 0.25);
        auto [top, a, b] = halvedBlend("texels", suffix, source, source);
        tq::quelt_sdk::DirectColour shared{}, own{};
        shared.texels = red.get();
        own.texels = blue.get();
        a.colourTexels = &shared;
        b.colourTexels = one ? &shared : &own;
        // The first leaf's read turns the shared texels blue.
        a.afterRead = [&] { shared.texels = blue.get(); };
        auto const m = build(top);

        Hit hit;
        hit.eval.uvs = uvs;
        hit.eval.uvCount = 16;
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(h);
            shared.texels = red.get();
            countedReads = 0;
            ASSERT_TRUE(hit.on(*m));
            // Exact: each colour is a texel's stored value, copied, and no
            // node is evaluated (an integer count).
            EXPECT_EQ(a.seen.r, 0.5f);
            EXPECT_EQ(b.seen.r, one ? 0.5f : 0.f);
            EXPECT_EQ(b.seen.b, one ? 0.f : 0.5f);
            EXPECT_EQ(countedReads, 0);
            for (unsigned i = 0; i < 2; ++i)
                EXPECT_EQ(m->leafContext(hit.ctx, i).hitFlags & (hitSharesReads | hitSharesTexels), 0u);
        }
    }
}

TEST_F(MaterialCompositionTest, HitsGiveEveryLeafItsOwnContext)
{
    Node top = blend("top");
    ProbeLeaf& a = leaf("a");
    ProbeLeaf& b = leaf("b");
    element(top, a.node, 50.0);
    element(top, b.node);
    auto const m = build(top);

    Hit hit;
    hit.ctx.hitFlags = 0x02 | 0x20 | hitFrameBent | hitOpenedVolume;
    hit.ctx.pathFactor = 0.25f;
    // What a leaf's hit left in its room from an earlier path, of another
    // material's leaf that opened a random walk there.
    SpecF const stale = specFilled(3.f);
    MaterialContext& room = m->leafContext(hit.ctx, 1);
    room.hitFlags = hitOpenedVolume;
    room.attenuation = room.scattering = &stale;
    room.anisotropy = 0.5f;
    room.mediumKind = mediumRandomWalk;
    ASSERT_TRUE(hit.on(*m));
    for (unsigned i = 0; i < 2; ++i) {
        MaterialContext const& leafCtx = m->leafContext(hit.ctx, i);
        EXPECT_EQ(leafCtx.spectral, hit.ctx.spectral);
        EXPECT_EQ(leafCtx.evalContext, hit.ctx.evalContext);
        EXPECT_EQ(leafCtx.pathFactor, 0.25f);
        EXPECT_EQ(leafCtx.outerIor, &hit.outer);
        EXPECT_NEAR(leafCtx.woLocal.z, slanted.z, 1e-6f);
        // The integrator's bits reach the leaf, with the mark that the blend
        // reads its opacity; nothing else of before does.
        EXPECT_EQ(leafCtx.hitFlags, 0x02u | 0x20u | hitOpacityFromBlend | hitNoInnerIor) << i;
        // Neither leaf opens an interior, whatever its room held.
        EXPECT_EQ(leafCtx.mediumKind, mediumNone) << i;
        EXPECT_EQ(leafCtx.attenuation, nullptr) << i;
        EXPECT_EQ(leafCtx.scattering, nullptr) << i;
        EXPECT_EQ(leafCtx.anisotropy, 0.f) << i;
    }
    EXPECT_EQ(hit.ctx.hitFlags & hitNoInnerIor, hitNoInnerIor);

    // A leaf whose hit fails keeps its share but is not hit; the blend is
    // while another leaf is.
    b.refuse = true;
    ASSERT_TRUE(hit.on(*m));
    EXPECT_EQ(m->leafContext(hit.ctx, 1).spectral, nullptr);
    EXPECT_NEAR(m->leafContext(hit.ctx, 1).opacity, 0.5f, 1e-6f);
    a.refuse = true;
    EXPECT_FALSE(hit.on(*m));
}

TEST_F(MaterialCompositionTest, SamplesChooseLeavesByTheirShares)
{
    Node top = blend("top");
    ProbeLeaf& a = leaf("a", 0.5f);
    ProbeLeaf& b = leaf("b", 0.25f);
    element(top, a.node, 80.0);
    element(top, b.node, 80.0);
    auto const m = build(top);
    Hit hit;
    ASSERT_TRUE(hit.on(*m));
    float const total = hit.ctx.opacity;
    ASSERT_NEAR(total, 0.96f, 1e-6f);
    float const shares[2] = {0.8f, 0.16f};

    // The integrator lets 1 − T through before it asks: among the covered
    // part, a leaf is chosen with its share over T.
    engine_test::SeededRandom rng(7);
    int const draws = 40000;
    int counts[2] = {0, 0};
    for (int k = 0; k < draws; ++k) {
        MaterialSample s{};
        m->onSample(s, rng, hit.ctx);
        ASSERT_GE(s.pdf, 1e-6f);
        unsigned const i = s.context == &m->leafContext(hit.ctx, 0) ? 0u : 1u;
        ASSERT_EQ(s.context, &m->leafContext(hit.ctx, i));
        ++counts[i];
        float const leafPdf = i == 0 ? a.pdf : b.pdf;
        EXPECT_NEAR(s.pdf, leafPdf * shares[i] / total, 1e-6f);
    }
    double chi2 = 0.0;
    for (unsigned i = 0; i < 2; ++i) {
        double const expected = draws * double(shares[i] / total);
        chi2 += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    // One degree of freedom: 10.8 is exceeded with probability 0.001.
    EXPECT_LT(chi2, 10.83) << counts[0] << " / " << counts[1];

    struct Case {
        char const* name;
        double u;
        unsigned leaf;
    };
    Case const picks[] = {{"the start", 0.0, 0u}, {"just below a's part", 0.83, 0u}, {"just above", 0.84, 1u},
                          {"the end", 0.9999999, 1u}};
    for (Case const& c : picks) {
        ScriptedRandom scripted({c.u});
        MaterialSample s{};
        m->onSample(s, scripted, hit.ctx);
        EXPECT_EQ(s.context, &m->leafContext(hit.ctx, c.leaf)) << c.name;
    }

    // One number per sample: the leaves here draw none.
    CountingDraws counting;
    MaterialSample s{};
    m->onSample(s, counting, hit.ctx);
    EXPECT_EQ(counting.floats, 1);
    EXPECT_EQ(counting.others, 0);

    // A chosen leaf that was not hit gives no sample, as does a surface
    // without cover.
    b.refuse = true;
    ASSERT_TRUE(hit.on(*m));
    ScriptedRandom last({0.99});
    m->onSample(s, last, hit.ctx);
    EXPECT_EQ(s.pdf, 0.f);
    MaterialSample none{};
    none.pdf = 1.f;
    MaterialComposition::sharesOf(hit.ctx) = MaterialComposition::Shares{};
    ScriptedRandom first({0.0});
    m->onSample(none, first, hit.ctx);
    EXPECT_EQ(none.pdf, 0.f);
}

TEST_F(MaterialCompositionTest, EvaluationsKeepEachLeafsValueAndWeighItsDensity)
{
    Node top = blend("top", "unordered");
    ProbeLeaf& a = leaf("a", 0.5f, 0.8f);
    ProbeLeaf& b = leaf("b", 0.25f, 0.3f);
    element(top, a.node, 30.0);
    element(top, b.node, 20.0);
    auto const m = build(top);
    Hit hit;
    ASSERT_TRUE(hit.on(*m));
    float const shares[2] = {0.3f, 0.2f};
    ProbeLeaf const* probes[2] = {&a, &b};

    clearRuntimeAsserts();
    for (int round = 0; round < 3; ++round) {
        MaterialEvaluate e{};
        m->onEvaluate(e, hit.ctx, float3{0.f, 0.f, 1.f}, up);
        ASSERT_EQ(e.count, 2u);
        for (unsigned i = 0; i < 2; ++i) {
            MaterialContribution const& c = e.contributions[i];
            EXPECT_EQ(c.context, &m->leafContext(hit.ctx, i));
            EXPECT_NEAR(c.pdf, probes[i]->pdf * shares[i], 1e-6f);
            EXPECT_NEAR(c.value.v[3] * c.pdf, probes[i]->value * probes[i]->pdf, 1e-6f);
        }

        MaterialEvaluateBPT eb{};
        m->onEvaluate(eb, double3{0, 0, 1}, double3{0, 0, 1}, hit.ctx);
        ASSERT_EQ(eb.count, 2u);
        for (unsigned i = 0; i < 2; ++i) {
            MaterialContributionBPT const& c = eb.contributions[i];
            EXPECT_NEAR(c.pdf, probes[i]->pdf * shares[i], 1e-6);
            EXPECT_NEAR(c.pdfReverse, 2.0 * probes[i]->pdf * shares[i], 1e-6);
            EXPECT_NEAR(c.value.v[0] * c.pdf, probes[i]->value * probes[i]->pdf, 1e-6);
            EXPECT_NEAR(c.valueReverse.v[0] * c.pdfReverse, 4.0 * probes[i]->value * probes[i]->pdf, 1e-6);
        }
    }
    // The contributions counted match the record's every time.
    EXPECT_FALSE(runtimeAssertHasOccurred());

    // The albedo is the leaves' weighted by their shares.
    SpecF albedo;
    ASSERT_TRUE(m->onAlbedo(albedo, hit.ctx));
    EXPECT_NEAR(albedo.v[0], 0.3f * 0.8f + 0.2f * 0.3f, 1e-6f);

    // A leaf that was not hit adds nothing.
    b.refuse = true;
    ASSERT_TRUE(hit.on(*m));
    MaterialEvaluate e{};
    m->onEvaluate(e, hit.ctx, float3{0.f, 0.f, 1.f}, up);
    EXPECT_EQ(e.count, 1u);
}

// A leaf whose share is 0 at every hit, by its constant opacity or under an
// ordered leaf that covers everything, is neither hit nor sampled, and
// neither evaluation nor albedo asks it; the blend answers as the other leaf
// alone does under its share.
TEST_F(MaterialCompositionTest, ALeafThatCoversNothingIsNeverAsked)
{
    struct Case {
        char const* name;
        char const* mixing;
        double idleOpacity, otherOpacity;
        bool idleFirst;
        // The idle leaf's own opacity textured (under the element's 0 %), or
        // the blend's own.
        bool texturedLeaf, texturedBlend;
        float otherShare;
    };
    Case const cases[] = {
        {"unordered, 0 % first", "unordered", 0.0, 100.0, true, false, false, 1.f},
        {"unordered, 0 % last", "unordered", 0.0, 60.0, false, false, false, 0.6f},
        {"ordered, under a leaf that covers all", "ordered", 100.0, 100.0, false, false, false, 1.f},
        {"0 % over a textured opacity of its own", "unordered", 0.0, 100.0, true, true, false, 1.f},
        {"0 % under the blend's textured opacity", "ordered", 0.0, 100.0, true, false, true, 0.5f},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Node top = blend("idle" + std::to_string(n++), c.mixing);
        ProbeLeaf& idle = leaf("i" + std::to_string(n), 0.5f, 0.9f);
        ProbeLeaf& other = leaf("o" + std::to_string(n), 0.25f, 0.4f);
        if (c.texturedLeaf)
            connect(idle.node.findInput(String("opacity")), 0.7);
        if (c.texturedBlend)
            connect(top.findInput(String("opacity")), 0.5);
        if (c.idleFirst)
            element(top, idle.node, c.idleOpacity);
        element(top, other.node, c.otherOpacity);
        if (!c.idleFirst)
            element(top, idle.node, c.idleOpacity);
        auto const m = build(top);
        unsigned const i = c.idleFirst ? 0u : 1u;
        unsigned const j = 1u - i;
        ASSERT_EQ(m->subMaterialCount, 2u);
        EXPECT_TRUE(m->subMaterials[i].idle);
        EXPECT_FALSE(m->subMaterials[j].idle);

        engine_test::SeededRandom rng(11);
        Hit hit;
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(hit.on(*m, rng));
            m->onExtendedImpact(hit.ctx, rng);
            MaterialSamplesBPT impact{};
            m->onExtendedImpact(impact, hit.ctx);
            EXPECT_EQ(m->leafContext(hit.ctx, i).spectral, nullptr);
            EXPECT_EQ(m->leafContext(hit.ctx, i).opacity, 0.f);
            EXPECT_EQ(MaterialComposition::sharesOf(hit.ctx)[i], 0.f);
            EXPECT_NEAR(MaterialComposition::sharesOf(hit.ctx)[j], c.otherShare, 1e-6f);
            EXPECT_NEAR(hit.ctx.opacity, c.otherShare, 1e-6f);
            for (int k = 0; k < 20; ++k) {
                MaterialSample sample{};
                m->onSample(sample, rng, hit.ctx);
                EXPECT_EQ(sample.context, &m->leafContext(hit.ctx, j));
                EXPECT_NEAR(sample.pdf, other.pdf, 1e-6f);
                MaterialSamplesBPT samples{};
                samples.randomManager = &rng;
                m->onSample(samples, hit.ctx);
                ASSERT_EQ(samples.count, 1u);
                EXPECT_EQ(samples.samples[0].context, &m->leafContext(hit.ctx, j));
            }
            MaterialEvaluate e{};
            m->onEvaluate(e, hit.ctx, up, up);
            ASSERT_EQ(e.count, 1u);
            EXPECT_EQ(e.contributions[0].context, &m->leafContext(hit.ctx, j));
            EXPECT_NEAR(e.contributions[0].pdf, other.pdf * c.otherShare, 1e-6f);
            MaterialEvaluateBPT eb{};
            m->onEvaluate(eb, double3{0, 0, 1}, double3{0, 0, 1}, hit.ctx);
            EXPECT_EQ(eb.count, 1u);
            SpecF albedo;
            ASSERT_TRUE(m->onAlbedo(albedo, hit.ctx));
            EXPECT_NEAR(albedo.v[0], other.value * c.otherShare, 1e-6f);
        }
        EXPECT_EQ(idle.calls.total(), 0);
        EXPECT_EQ(other.calls.hits, 3);
        EXPECT_EQ(other.calls.impacts, 6);
        EXPECT_EQ(other.calls.samples, 120);
        EXPECT_EQ(other.calls.evaluations, 6);
        EXPECT_EQ(other.calls.albedos, 3);
    }

    // The blend is hit where its idle leaf would have been, as when that
    // leaf was hit for nothing: a blend of idle leaves alone covers nothing.
    Node alone = blend("alone", "unordered");
    ProbeLeaf& only = leaf("only");
    element(alone, only.node, 0.0);
    auto const a = build(alone);
    Hit hit;
    EXPECT_TRUE(hit.on(*a));
    EXPECT_EQ(hit.ctx.opacity, 0.f);
    EXPECT_EQ(only.calls.total(), 0);
}

// What an idle leaf could do at a surface never happens there: a plastic
// without translucence keeps its walk leaf at share 0, and that leaf's
// crossing must not make the surface one that paths cross (every ray would
// then take a watertight query of an instance of its own), nor its
// transparency or smoothness count for the blend.
TEST_F(MaterialCompositionTest, AnIdleLeafLendsTheBlendNoneOfItsSides)
{
    Node top = blend("idleSides");
    ProbeLeaf& walk = leaf("idleWalk");
    ProbeLeaf& base = leaf("idleBase");
    walk.onPrepare();
    walk.sides = sideReflects | sideTransmits;
    walk.flags |= hasTransparency;
    walk.lowestSmoothness = 0.f;
    walk.highestSmoothness = 1.f;
    walk.hitNeeds = needsHitContext;
    element(top, walk.node, 0.0);
    element(top, base.node, 100.0);
    auto const idle = build(top);
    ASSERT_TRUE(idle->subMaterials[0].idle);
    EXPECT_EQ(idle->sides, sideReflects);
    EXPECT_EQ(idle->flags & hasTransparency, 0u);
    EXPECT_EQ(idle->lowestSmoothness, 0.5f);
    EXPECT_EQ(idle->highestSmoothness, 0.5f);
    // It is still asked whether it faces the ray, so what its hit needs stays.
    EXPECT_EQ(idle->hitNeeds & needsHitContext, needsHitContext);

    // At any share above 0 it lends them all.
    Node shown = blend("shownSides");
    element(shown, walk.node, 20.0);
    element(shown, base.node, 100.0);
    auto const m = build(shown);
    ASSERT_FALSE(m->subMaterials[0].idle);
    EXPECT_EQ(m->sides, sideReflects | sideTransmits);
    EXPECT_NE(m->flags & hasTransparency, 0u);
    EXPECT_EQ(m->lowestSmoothness, 0.f);
    EXPECT_EQ(m->highestSmoothness, 1.f);
}

// The quick plastic without translucence: a coated walk at 0 % beside a
// coated diffuse base under the same coat. The walk takes none of the path's
// numbers, so with the same numbers the blend samples, evaluates and
// reflects bit for bit as the blend of the base alone, and leaves the path's
// source where that blend leaves it.
TEST_F(MaterialCompositionTest, AZeroShareLeafLeavesTheBlendAsWithoutIt)
{
    ASSERT_TRUE(BsdfData::Prepare());
    auto const unit = [](float x, float y, float z) {
        float const r = std::sqrt(x * x + y * y + z * z);
        return float3{x / r, y / r, z / r};
    };
    float3 const directions[] = {up, slanted, unit(0.5f, -0.5f, 0.7f), unit(-0.9f, 0.1f, 0.4f)};
    auto const material = [&](Node const& n) -> MaterialStd& { return standardLeaf(n); };
    auto const same = [](SpecF const& a, SpecF const& b) {
        for (unsigned l = 0; l < 8; ++l)
            if (a.v[l] != b.v[l])
                return false;
        return true;
    };
    int n = 0;
    for (Coat const& c : kPlasticCoats) {
        SCOPED_TRACE(c.name);
        std::string const k = std::to_string(n++);
        auto [walk, base] = plasticLeaves(c, "", k);
        ASSERT_EQ(material(walk).shape(), MaterialStd::Shape::coatedRandomWalk);
        material(base);

        Node withIdle = blend("plastic" + k, "unordered");
        element(withIdle, walk, 0.0);
        element(withIdle, base, 100.0);
        Node baseOnly = blend("base" + k, "unordered");
        element(baseOnly, base, 100.0);
        auto const plastic = build(withIdle);
        auto const alone = build(baseOnly);
        ASSERT_TRUE(plastic->subMaterials[0].idle);

        for (float3 const wo : directions) {
            for (std::uint64_t seed = 1; seed <= 40; ++seed) {
                engine_test::SeededRandom r1(seed), r2(seed);
                Hit h1, h2;
                bool const hit1 = h1.on(*plastic, r1, wo);
                if (hit1)
                    plastic->onExtendedImpact(h1.ctx, r1);
                bool const hit2 = h2.on(*alone, r2, wo);
                ASSERT_EQ(hit1, hit2);
                if (!hit2)
                    continue;
                alone->onExtendedImpact(h2.ctx, r2);
                ASSERT_EQ(h1.ctx.opacity, h2.ctx.opacity);
                ASSERT_EQ(r1.uniformFloat(), r2.uniformFloat()) << "seed " << seed;

                engine_test::SeededRandom s1(seed + 1000), s2(seed + 1000);
                MaterialSample a{}, b{};
                plastic->onSample(a, s1, h1.ctx);
                alone->onSample(b, s2, h2.ctx);
                EXPECT_EQ(a.pdf, b.pdf);
                EXPECT_TRUE(same(a.weight, b.weight));
                EXPECT_EQ(a.wi.x, b.wi.x);
                EXPECT_EQ(a.wi.z, b.wi.z);
                for (float3 const wi : directions) {
                    MaterialEvaluate e1{}, e2{};
                    plastic->onEvaluate(e1, h1.ctx, wi, up);
                    alone->onEvaluate(e2, h2.ctx, wi, up);
                    ASSERT_EQ(e1.count, e2.count);
                    for (std::uint32_t q = 0; q < e1.count; ++q) {
                        EXPECT_EQ(e1.contributions[q].pdf, e2.contributions[q].pdf);
                        EXPECT_TRUE(same(e1.contributions[q].value, e2.contributions[q].value));
                    }
                }
                SpecF albedo1, albedo2;
                EXPECT_EQ(plastic->onAlbedo(albedo1, h1.ctx), alone->onAlbedo(albedo2, h2.ctx));
                EXPECT_TRUE(same(albedo1, albedo2));
            }
        }
    }
}

// A blend whose one live leaf covers the whole surface at every hit, with a
// share of exactly 1, goes to that leaf alone; any blend that may mix at some
// hit, or bends the frame its leaf starts from, keeps the mixing.
TEST_F(MaterialCompositionTest, OnlyABlendThatCannotMixHasASoleLeaf)
{
    struct Case {
        char const* name;
        char const* mixing;
        std::vector<double> opacities;
        int sole;
        // The blend's own opacity in percent; a textured opacity (reading 1)
        // on leaf `texturedLeaf`, or a normal map routed to leaf `mapped`.
        double blendOpacity = 100.0;
        int texturedLeaf = -1;
        bool texturedBlend = false;
        int mapped = -1;
    };
    Case const cases[] = {
        {"a plastic without translucence", "unordered", {0.0, 100.0}, 1},
        {"the idle leaf last", "unordered", {100.0, 0.0}, 0},
        {"one leaf alone", "unordered", {100.0}, 0},
        {"ordered under a full first leaf", "ordered", {100.0, 100.0, 30.0}, 0},
        {"ordered, the full leaf second", "ordered", {0.0, 100.0, 60.0}, 1},
        {"a live leaf below full", "unordered", {0.0, 60.0}, -1},
        {"two live leaves", "unordered", {100.0, 100.0}, -1},
        {"ordered, two live leaves", "ordered", {50.0, 100.0}, -1},
        {"idle leaves alone", "unordered", {0.0, 0.0}, -1},
        {"the blend half there", "unordered", {0.0, 100.0}, -1, 50.0},
        {"the live leaf's opacity textured", "unordered", {0.0, 100.0}, -1, 100.0, 1},
        {"the blend's opacity textured", "unordered", {0.0, 100.0}, -1, 100.0, -1, true},
        {"a normal map on the live leaf", "unordered", {0.0, 100.0}, -1, 100.0, -1, false, 1},
        {"a normal map on the idle leaf", "unordered", {0.0, 100.0}, 1, 100.0, -1, false, 0},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Node top = blend("sole" + std::to_string(n++), c.mixing);
        EXPECT_TRUE(top.findInput(String("opacity")).set(c.blendOpacity));
        if (c.texturedBlend)
            connect(top.findInput(String("opacity")), 1.0);
        for (std::size_t i = 0; i < c.opacities.size(); ++i) {
            ProbeLeaf& l = leaf("s" + std::to_string(n++));
            if (int(i) == c.mapped)
                connectNormal(l.node);
            Input const e = element(top, l.node, c.opacities[i]);
            if (int(i) == c.texturedLeaf)
                connect(e.input(String("opacity")), 1.0);
        }
        auto const m = build(top);
        ASSERT_EQ(m->subMaterialCount, c.opacities.size());
        EXPECT_EQ(m->soleLeaf(), c.sole);
    }
}

// The hit stage asks for the texels a blend's hit will read while the
// hit waits in a later stage: those of the first live leaf that names any,
// whether the blend mixes or has a sole leaf; an idle leaf's hit never runs.
TEST_F(MaterialCompositionTest, ABlendAsksAheadForTheTexelsOfItsFirstLiveLeafThatReadsAny)
{
    tq::quelt_sdk::DirectColour const first{}, second{};
    struct Case {
        char const* name;
        std::vector<double> opacities;
        std::vector<tq::quelt_sdk::DirectColour const*> texels;
        tq::quelt_sdk::DirectColour const* expected;
    };
    Case const cases[] = {
        {"a sole live leaf", {0.0, 100.0}, {nullptr, &second}, &second},
        {"an idle leaf's texels", {0.0, 100.0}, {&first, nullptr}, nullptr},
        {"two live leaves, the first reads none", {100.0, 100.0}, {nullptr, &second}, &second},
        {"two live leaves, both read", {60.0, 100.0}, {&first, &second}, &first},
        {"no leaf reads", {100.0, 100.0}, {nullptr, nullptr}, nullptr},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Node top = blend("ahead" + std::to_string(n++), "unordered");
        for (std::size_t i = 0; i < c.opacities.size(); ++i) {
            ProbeLeaf& l = leaf("a" + std::to_string(n++));
            l.texelsAhead = c.texels[i];
            element(top, l.node, c.opacities[i]);
        }
        auto const m = build(top);
        EXPECT_EQ(m->texelsAhead, c.expected);
    }
}

// A light sample is traced before it is evaluated only where the material
// answers for its evaluation: a blend answers through a sole leaf alone,
// whose evaluation is its own, and only one that answers itself; the
// stages ask that leaf in its own context.
TEST_F(MaterialCompositionTest, ABlendAnswersAheadOnlyThroughASoleLeaf)
{
    struct Case {
        char const* name;
        std::vector<double> opacities;
        std::vector<bool> answers;
        int expected; // the leaf asked, -1 for none
    };
    Case const cases[] = {
        {"a sole live leaf that answers", {0.0, 100.0}, {false, true}, 1},
        {"a sole live leaf that does not", {0.0, 100.0}, {true, false}, -1},
        {"two live leaves that answer", {60.0, 100.0}, {true, true}, -1},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Node top = blend("answers" + std::to_string(n++), "unordered");
        std::vector<ProbeLeaf*> leaves;
        for (std::size_t i = 0; i < c.opacities.size(); ++i) {
            ProbeLeaf& l = leaf("q" + std::to_string(n++));
            l.evaluatesAhead = c.answers[i] ? &l : nullptr;
            leaves.push_back(&l);
            element(top, l.node, c.opacities[i]);
        }
        auto const m = build(top);
        if (c.expected < 0) {
            EXPECT_EQ(m->evaluatesAhead, nullptr);
            continue;
        }
        EXPECT_EQ(m->evaluatesAhead, leaves[std::size_t(c.expected)]);
        EXPECT_EQ(m->evaluatesAheadOffset, m->subMaterials[std::size_t(c.expected)].contextOffset);
    }
}

// Where the sole leaf's hit fails the blend is still hit where an idle leaf
// faces the ray, as the mixing has it; nothing is then sampled or evaluated,
// and the choice still takes its one number. The sole leaf's choice does not
// read that number, which no source gives at 1: one that rounds up to 1
// chooses nothing in the mixing, but still takes one number in both.
TEST_F(MaterialCompositionTest, ASoleLeafThatIsNotHitGivesWhatTheMixingGives)
{
    Node shortcut = blend("shortcut", "unordered");
    Node mixing = blend("mixing", "unordered");
    ProbeLeaf& idle = leaf("shortcutIdle");
    ProbeLeaf& live = leaf("shortcutLive", 0.5f, 0.7f);
    element(shortcut, idle.node, 0.0);
    element(shortcut, live.node, 100.0);
    // The same leaves, the live one's opacity read from a texture that
    // gives 1 everywhere: the mixing runs and shares as the shortcut.
    element(mixing, idle.node, 0.0);
    connect(element(mixing, live.node, 100.0).input(String("opacity")), 1.0);
    auto const a = build(shortcut);
    auto const b = build(mixing);
    ASSERT_EQ(a->soleLeaf(), 1);
    ASSERT_EQ(b->soleLeaf(), -1);

    for (bool const refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the live leaf refuses" : "the live leaf is hit");
        live.refuse = refuse;
        Hit ha, hb;
        ASSERT_TRUE(ha.on(*a));
        ASSERT_TRUE(hb.on(*b));
        EXPECT_EQ(ha.ctx.opacity, hb.ctx.opacity);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_EQ(a->leafContext(ha.ctx, i).spectral == nullptr, b->leafContext(hb.ctx, i).spectral == nullptr);
            EXPECT_EQ(a->leafContext(ha.ctx, i).opacity, b->leafContext(hb.ctx, i).opacity);
            EXPECT_EQ(MaterialComposition::sharesOf(ha.ctx)[i], MaterialComposition::sharesOf(hb.ctx)[i]);
        }
        // Past its missing spectral data nothing reads an idle leaf's context.
        EXPECT_EQ(a->leafContext(ha.ctx, 1).hitFlags, b->leafContext(hb.ctx, 1).hitFlags);
        for (double const u : {0.0, 0.5, 0.99999999}) {
            CountingDraws ca, cb;
            ScriptedRandom sa({u}), sb({u});
            MaterialSample x{}, y{};
            x.pdf = y.pdf = 1.f;
            a->onSample(x, sa, ha.ctx);
            b->onSample(y, sb, hb.ctx);
            if (static_cast<float>(u) < 1.f) {
                EXPECT_EQ(x.pdf, y.pdf) << u;
                EXPECT_EQ(x.context, y.pdf > 0.f ? &a->leafContext(ha.ctx, 1) : x.context) << u;
            }
            a->onSample(x, ca, ha.ctx);
            b->onSample(y, cb, hb.ctx);
            EXPECT_EQ(ca.floats, 1);
            EXPECT_EQ(cb.floats, 1);
        }
        MaterialEvaluate ea{}, eb{};
        a->onEvaluate(ea, ha.ctx, up, up);
        b->onEvaluate(eb, hb.ctx, up, up);
        ASSERT_EQ(ea.count, eb.count);
        EXPECT_EQ(ea.count, refuse ? 0u : 1u);
        SpecF albedoA, albedoB;
        EXPECT_EQ(a->onAlbedo(albedoA, ha.ctx), b->onAlbedo(albedoB, hb.ctx));
    }
    EXPECT_EQ(idle.calls.total(), 0);

    // The shortcut lets the leaf write its albedo in place: a negative zero
    // comes out positive, as from the mixing's sum.
    live.refuse = false;
    for (float const v : {0.7f, -0.f}) {
        SCOPED_TRACE(v);
        live.value = v;
        Hit ha, hb;
        ASSERT_TRUE(ha.on(*a));
        ASSERT_TRUE(hb.on(*b));
        SpecF albedoA, albedoB;
        ASSERT_TRUE(a->onAlbedo(albedoA, ha.ctx));
        ASSERT_TRUE(b->onAlbedo(albedoB, hb.ctx));
        for (unsigned l = 0; l < 8; ++l) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(albedoA.v[l]), std::bit_cast<std::uint32_t>(albedoB.v[l]));
            EXPECT_FALSE(std::signbit(albedoA.v[l]));
        }
    }

    // Where no leaf faces the ray, neither blend is hit.
    live.refuse = true;
    Hit ha, hb;
    float3 const below{0.f, 0.6f, -0.8f};
    ScriptedRandom ra, rb;
    EXPECT_FALSE(ha.on(*a, ra, below));
    EXPECT_FALSE(hb.on(*b, rb, below));
}

// The shortcut against the mixing it stands for, and against the leaf on
// its own: a quick plastic without translucence (a coated walk at 0 % beside
// a coated diffuse base) hits, impacts, samples, evaluates and reflects bit
// for bit as the same blend made to mix by an opacity texture reading 1, and
// as its base alone but for the one number the choice of the leaf takes.
TEST_F(MaterialCompositionTest, ASoleLeafAnswersBitForBitAsTheMixingAndTheLeafAlone)
{
    ASSERT_TRUE(BsdfData::Prepare());
    std::vector<float3> const directions = standardDirections();
    auto const material = [&](Node const& n) -> MaterialStd& { return standardLeaf(n); };
    auto const same = [](SpecF const& a, SpecF const& b) {
        for (unsigned l = 0; l < 8; ++l)
            if (std::memcmp(&a.v[l], &b.v[l], sizeof(float)) != 0)
                return false;
        return true;
    };
    int n = 0;
    for (Coat const& c : kPlasticCoats) {
        SCOPED_TRACE(c.name);
        std::string const k = std::to_string(n++);
        auto [walk, base] = plasticLeaves(c, "sole", k);
        material(walk);
        MaterialStd const& baseLeaf = material(base);

        Node shortcutNode = blend("solePlastic" + k, "unordered");
        element(shortcutNode, walk, 0.0);
        element(shortcutNode, base, 100.0);
        Node mixingNode = blend("soleMixing" + k, "unordered");
        element(mixingNode, walk, 0.0);
        connect(element(mixingNode, base, 100.0).input(String("opacity")), 1.0);
        auto const shortcut = build(shortcutNode);
        auto const mixing = build(mixingNode);
        ASSERT_EQ(shortcut->soleLeaf(), 1);
        ASSERT_EQ(mixing->soleLeaf(), -1);
        MaterialContext const* sole[2] = {};

        for (float3 const wo : directions) {
            for (std::uint64_t seed = 1; seed <= 24; ++seed) {
                engine_test::SeededRandom r1(seed), r2(seed), r3(seed);
                Hit h1, h2, h3;
                bool const hit1 = h1.on(*shortcut, r1, wo);
                bool const hit2 = h2.on(*mixing, r2, wo);
                bool const hit3 = h3.on(baseLeaf, r3, wo);
                ASSERT_EQ(hit1, hit2);
                ASSERT_EQ(hit1, hit3);
                if (!hit1)
                    continue;
                shortcut->onExtendedImpact(h1.ctx, r1);
                mixing->onExtendedImpact(h2.ctx, r2);
                baseLeaf.onExtendedImpact(h3.ctx, r3);
                ASSERT_EQ(h1.ctx.opacity, h2.ctx.opacity);
                ASSERT_EQ(h1.ctx.opacity, h3.ctx.opacity);
                // The hits and impacts took the same numbers.
                float const next = r1.uniformFloat();
                ASSERT_EQ(next, r2.uniformFloat()) << "seed " << seed;
                ASSERT_EQ(next, r3.uniformFloat()) << "seed " << seed;
                sole[0] = &shortcut->leafContext(h1.ctx, 1);
                sole[1] = &mixing->leafContext(h2.ctx, 1);

                engine_test::SeededRandom s1(seed + 1000), s2(seed + 1000), s3(seed + 1000);
                (void)s3.uniformFloat();
                MaterialSample a{}, b{}, l{};
                shortcut->onSample(a, s1, h1.ctx);
                mixing->onSample(b, s2, h2.ctx);
                baseLeaf.onSample(l, s3, h3.ctx);
                for (MaterialSample const* other : {&b, &l}) {
                    EXPECT_EQ(a.pdf, other->pdf);
                    EXPECT_TRUE(same(a.weight, other->weight));
                    EXPECT_EQ(a.wi.x, other->wi.x);
                    EXPECT_EQ(a.wi.y, other->wi.y);
                    EXPECT_EQ(a.wi.z, other->wi.z);
                    EXPECT_EQ(a.smoothness, other->smoothness);
                }
                EXPECT_EQ(a.context == sole[0], b.context == sole[1]);
                EXPECT_EQ(s1.uniformFloat(), s3.uniformFloat());

                for (float3 const wi : directions) {
                    MaterialEvaluate e1{}, e2{}, e3{};
                    shortcut->onEvaluate(e1, h1.ctx, wi, up);
                    mixing->onEvaluate(e2, h2.ctx, wi, up);
                    baseLeaf.onEvaluate(e3, h3.ctx, wi, up);
                    ASSERT_EQ(e1.count, e2.count);
                    ASSERT_EQ(e1.count, e3.count);
                    for (std::uint32_t q = 0; q < e1.count; ++q) {
                        for (MaterialEvaluate const* other : {&e2, &e3}) {
                            EXPECT_EQ(e1.contributions[q].pdf, other->contributions[q].pdf);
                            EXPECT_TRUE(same(e1.contributions[q].value, other->contributions[q].value));
                            EXPECT_EQ(e1.contributions[q].smoothness, other->contributions[q].smoothness);
                        }
                        EXPECT_EQ(e1.contributions[q].context->opacity, e2.contributions[q].context->opacity);
                    }
                }
                SpecF albedo1, albedo2, albedo3;
                bool const has1 = shortcut->onAlbedo(albedo1, h1.ctx);
                EXPECT_EQ(has1, mixing->onAlbedo(albedo2, h2.ctx));
                EXPECT_EQ(has1, baseLeaf.onAlbedo(albedo3, h3.ctx));
                if (has1) {
                    EXPECT_TRUE(same(albedo1, albedo2));
                    EXPECT_TRUE(same(albedo1, albedo3));
                }
            }
        }
    }
}

// The leaves of a plastic carry one clear coat over two bases, and the blend
// lets the second take the coat's term toward a light from the first. Each
// contribution must be what the leaf alone makes, weighed by its share, bit
// for bit: with one coat, and with coats that differ only in roughness or in
// index, where nothing may be shared.
TEST_F(MaterialCompositionTest, LeavesUnderOneCoatGiveWhatEachGivesAlone)
{
    ASSERT_TRUE(BsdfData::Prepare());
    std::vector<float3> const directions = standardDirections();
    auto const same = [](SpecF const& a, SpecF const& b) { return std::memcmp(&a, &b, sizeof(SpecF)) == 0; };
    struct Case {
        char const* name;
        double walkRoughness, baseRoughness, walkIor, baseIor;
    };
    Case const cases[] = {{"one coat", 20.0, 20.0, 1.5, 1.5},
                          {"one rough coat", 100.0, 100.0, 1.5, 1.5},
                          {"coats of two roughnesses", 20.0, 30.0, 1.5, 1.5},
                          {"coats of two indices", 20.0, 20.0, 1.5, 1.6}};
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const k = std::to_string(n++);
        Node walkCoat = node("layer", "shareWalkCoat" + k);
        Node baseCoat = c.walkRoughness == c.baseRoughness && c.walkIor == c.baseIor
                            ? walkCoat
                            : node("layer", "shareBaseCoat" + k);
        for (auto [coat, roughness, ior] : {std::tuple{walkCoat, c.walkRoughness, c.walkIor},
                                            std::tuple{baseCoat, c.baseRoughness, c.baseIor}}) {
            EXPECT_TRUE(coat.findInput(String("roughness")).set(roughness));
            EXPECT_TRUE(coat.findInput(String("ior")).set(ior));
            EXPECT_TRUE(coat.findInput(String("mediumOpacity")).set(String("ignore")));
        }
        Node walk = node("subsurface", "shareWalk" + k);
        Node base = node("orenNayar", "shareBase" + k);
        EXPECT_TRUE(walk.findInput(String("layer")).set(walkCoat));
        EXPECT_TRUE(base.findInput(String("layer")).set(baseCoat));
        standardLeaf(walk);
        standardLeaf(base);
        Node plasticNode = blend("sharePlastic" + k, "unordered");
        element(plasticNode, walk, 20.0);
        element(plasticNode, base, 80.0);
        auto const plastic = build(plasticNode);
        ASSERT_EQ(plastic->soleLeaf(), -1);

        int compared = 0;
        for (float3 const wo : directions) {
            for (std::uint64_t seed = 1; seed <= 16; ++seed) {
                engine_test::SeededRandom rng(seed);
                Hit h;
                if (!h.on(*plastic, rng, wo))
                    continue;
                plastic->onExtendedImpact(h.ctx, rng);
                auto const& shares = MaterialComposition::sharesOf(h.ctx);
                for (float3 const wi : directions) {
                    MaterialEvaluate mixed{};
                    plastic->onEvaluate(mixed, h.ctx, wi, up);
                    EXPECT_EQ(mixed.sheetShare, nullptr);
                    MaterialEvaluate alone{};
                    for (unsigned i = 0; i < plastic->subMaterialCount; ++i) {
                        MaterialContext const& leaf = plastic->leafContext(h.ctx, i);
                        if (leaf.spectral == nullptr || shares[i] < pdfEpsilon)
                            continue;
                        std::uint32_t const before = alone.count;
                        plastic->subMaterials[i].material->onEvaluate(alone, leaf, wi, up);
                        float const inverse = 1.f / shares[i];
                        for (std::uint32_t q = before; q < alone.count; ++q) {
                            alone.contributions[q].pdf *= shares[i];
                            for (float& v : alone.contributions[q].value.v)
                                v *= inverse;
                        }
                    }
                    ASSERT_EQ(mixed.count, alone.count);
                    for (std::uint32_t q = 0; q < mixed.count; ++q) {
                        EXPECT_EQ(mixed.contributions[q].pdf, alone.contributions[q].pdf);
                        EXPECT_TRUE(same(mixed.contributions[q].value, alone.contributions[q].value));
                        EXPECT_EQ(mixed.contributions[q].context, alone.contributions[q].context);
                        EXPECT_EQ(mixed.contributions[q].smoothness, alone.contributions[q].smoothness);
                        ++compared;
                    }
                }
            }
        }
        EXPECT_GT(compared, 200);
    }
}

// The blend makes the base's part of its leaves' hits (the frame's update and
// the view in it) once a hit for the leaves that share it. Every leaf's
// context must hold what its own hit makes of it, bit for bit: a leaf with a
// normal map of its own, or whose hit does not start with the base's, makes
// its own, and the other leaves still share theirs.
TEST_F(MaterialCompositionTest, LeavesShareTheBaseHitOnlyWhereItIsTheirOwn)
{
    ASSERT_TRUE(BsdfData::Prepare());
    std::vector<float3> const directions = standardDirections();
    float const s = std::sqrt(0.5f);
    // The starting frames: the geometric normal's, and one that views from
    // below the plane bend.
    float3 const normals[] = {up, float3{0.f, s, s}, float3{0.3f, -0.2f, 0.9165151f}};
    auto bits = [](auto const& v) {
        std::vector<unsigned char> out(sizeof v);
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    };
    struct Case {
        char const* name;
        bool mapWalk, mapBase, routeBase, probeBase;
        bool walkShares, baseShares;
    } const cases[] = {
        {"a plastic's two leaves", false, false, false, false, true, true},
        {"a base with a normal map of its own", false, true, false, false, true, false},
        {"a walk with a normal map of its own", true, false, false, false, false, true},
        {"both with normal maps of their own", true, true, false, false, false, false},
        {"a base under a normal map the blend routes to it", false, false, true, false, true, false},
        {"a base whose hit is its own", false, false, false, true, true, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const k = std::to_string(n++);
        auto [walkNode, baseNode] = plasticLeaves(kPlasticCoats[0], "baseHit", k);
        if (c.routeBase)
            connectNormal(baseNode);
        MaterialStd& walk = standardLeaf(walkNode);
        Material* base = &standardLeaf(baseNode);
        if (c.probeBase)
            base = &leaf("baseHitProbe" + k);
        if (c.mapWalk)
            mapOwnNormal(walk, "baseHitWalk" + k);
        if (c.mapBase)
            mapOwnNormal(*base, "baseHitBase" + k);
        Node plasticNode = blend("baseHitPlastic" + k, "unordered");
        element(plasticNode, walkNode, 20.0);
        element(plasticNode, base->node, 80.0);
        auto const plastic = build(plasticNode);
        ASSERT_EQ(plastic->subMaterialCount, 2u);
        EXPECT_EQ(plastic->subMaterials[0].sharesBaseHit, c.walkShares);
        EXPECT_EQ(plastic->subMaterials[1].sharesBaseHit, c.baseShares);

        int compared = 0;
        for (float3 const normal : normals) {
            for (float3 const wo : directions) {
                for (bool const lightPath : {false, true}) {
                    ScriptedRandom rng;
                    Hit h;
                    h.ctx.spectral = &engine_test::primaryLanes();
                    h.ctx.evalContext = &h.eval;
                    h.ctx.frame = TangentFrame(normal);
                    h.ctx.frameBlend = 1.f;
                    h.ctx.hitFlags = 0;
                    (void)plastic->onHit(h.ctx, rng, wo, up, h.outer, nullptr, 0, lightPath);
                    for (unsigned i = 0; i < 2; ++i) {
                        MaterialContext const& mixed = plastic->leafContext(h.ctx, i);
                        Hit alone;
                        alone.ctx.spectral = &engine_test::primaryLanes();
                        alone.ctx.evalContext = &alone.eval;
                        alone.ctx.frame = TangentFrame(normal);
                        alone.ctx.frameBlend = 1.f;
                        // As the blend starts a leaf's hit.
                        alone.ctx.hitFlags = hitOpacityFromBlend;
                        ScriptedRandom own;
                        bool const hit = plastic->subMaterials[i].material->onHit(alone.ctx, own, wo, up, alone.outer,
                                                                                  nullptr, 0, lightPath);
                        ASSERT_EQ(mixed.spectral != nullptr, hit) << "leaf " << i;
                        EXPECT_EQ(bits(mixed.frame), bits(alone.ctx.frame)) << "leaf " << i;
                        EXPECT_EQ(mixed.hitFlags, alone.ctx.hitFlags) << "leaf " << i;
                        if (!hit)
                            continue;
                        EXPECT_EQ(bits(mixed.woLocal), bits(alone.ctx.woLocal)) << "leaf " << i;
                        ++compared;
                    }
                }
            }
        }
        EXPECT_GT(compared, 40);
    }
}

TEST_F(MaterialCompositionTest, DoublePrecisionSamples)
{
    Node top = blend("top");
    ProbeLeaf& a = leaf("a", 0.5f);
    element(top, a.node, 80.0);
    element(top, leaf("b", 0.25f).node, 80.0);
    auto const m = build(top);
    Hit hit;
    ASSERT_TRUE(hit.on(*m));

    ScriptedRandom rng({0.5});
    MaterialSamplesBPT samples{};
    samples.randomManager = &rng;
    m->onSample(samples, hit.ctx);
    ASSERT_EQ(samples.count, 1u);
    EXPECT_EQ(samples.samples[0].context, &m->leafContext(hit.ctx, 0));
    EXPECT_NEAR(samples.samples[0].pdf, 0.5 * 0.8 / 0.96, 1e-6);
    EXPECT_NEAR(samples.samples[0].pdfReverse, 1.0 * 0.8 / 0.96, 1e-6);

    // The restricted mode samples and evaluates nothing, and says so.
    clearRuntimeAsserts();
    MaterialSamplesBPT restricted{};
    restricted.randomManager = &rng;
    restricted.restricted = true;
    MaterialEvaluateBPT evaluate{};
    evaluate.restricted = true;
    for (int i = 0; i < 2; ++i) {
        m->onSample(restricted, hit.ctx);
        m->onEvaluate(evaluate, double3{0, 0, 1}, double3{0, 0, 1}, hit.ctx);
    }
    EXPECT_EQ(restricted.count, 0u);
    EXPECT_EQ(evaluate.count, 0u);
    EXPECT_TRUE(runtimeAssertHasOccurred());
    clearRuntimeAsserts();
}

TEST_F(MaterialCompositionTest, ShadowConnectionsSeeTheUncoveredPart)
{
    struct Case {
        char const* name;
        char const* mixing;
        std::vector<double> opacities;
        std::vector<float> passes;
        // t on every wavelength; below 0 the blend blocks.
        float t;
    };
    Case const cases[] = {
        {"ordered 80 over 80, both opaque", "ordered", {80, 80}, {-1, -1}, 0.04f},
        {"unordered and full, both opaque", "unordered", {100, 100}, {-1, -1}, -1.f},
        {"unordered and full, one half clear", "unordered", {100, 100}, {-1, 0.5f}, 0.25f},
        {"unordered 30 and 20, one clear", "unordered", {30, 20}, {1.f, -1}, 0.3f + 0.5f},
    };
    Instance instance;
    Array<float2, 16> uvs{};
    SpecF const outer = specFilled(1.f);
    SpecF const inner = specFilled(1.5f);
    int n = 0;
    for (Case const& c : cases) {
        Node top = blend("b" + std::to_string(n++), c.mixing);
        for (std::size_t i = 0; i < c.opacities.size(); ++i) {
            ProbeLeaf& l = leaf("l" + std::to_string(n++));
            l.passes = c.passes[i];
            element(top, l.node, c.opacities[i]);
        }
        auto const m = build(top);
        SpecF t = specFilled(7.f);
        SpecF const* crossed = &outer;
        SpecF const* next = m->onImpactTransparencyBPT(t, engine_test::primaryLanes(), crossed, instance,
                                                       double3{0, 0, 0}, Impact{}, TangentFrame(up), uvs, outer,
                                                       &inner, nullptr, -1.f);
        EXPECT_EQ(crossed, nullptr) << c.name;
        if (c.t < 0.f) {
            EXPECT_EQ(next, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(next, nullptr) << c.name;
        // A leaf that passes gives its own index; else the surface's inner one.
        bool const leafPasses = c.passes[0] >= 0.f || c.passes[1] >= 0.f;
        EXPECT_EQ(next, leafPasses ? &outer : &inner) << c.name;
        for (float v : t.v)
            EXPECT_NEAR(v, c.t, 1e-6f) << c.name;
    }
}

TEST_F(MaterialCompositionTest, ShadowRaysOfThePathTracer)
{
    struct Case {
        char const* name;
        char const* mixing;
        std::vector<double> opacities;
        float opacity;
    };
    Case const cases[] = {
        {"ordered 80 over 80", "ordered", {80, 80}, 0.96f},
        {"unordered and full", "unordered", {100, 100}, 1.f},
        {"unordered 30 and 20", "unordered", {30, 20}, 0.5f},
    };
    EvaluateContext eval{};
    SpecF const outer = specFilled(1.f);
    int n = 0;
    for (Case const& c : cases) {
        Node top = blend("b" + std::to_string(n++), c.mixing);
        for (double o : c.opacities)
            element(top, leaf("l" + std::to_string(n++)).node, o);
        auto const m = build(top);
        SpecF t = specFilled(7.f);
        // Opaque leaves: one opacity for all wavelengths, the total.
        EXPECT_NEAR(m->onComputeSurfaceTransparency(t, 1.f, eval, engine_test::primaryLanes(), outer, nullptr, 0),
                    c.opacity, 1e-6f)
            << c.name;
        EXPECT_LT(t.v[0], 0.f) << c.name;
        EXPECT_EQ(m->onTrickyTransparencyFactor(eval), 0.f) << c.name;
    }
}

} // namespace
