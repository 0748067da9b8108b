// The layered material of the Atlas integrator: how its node becomes a
// variant, the coat medium's constants, its hit (the coat's presence, the
// indices handed to each lobe) and the extended impact that draws every
// random decision of a hit once.

#include "tests/engine/bsdf_harness.h"
#include "tests/engine/bsdf_msa_fixture.h"
#include "tests/engine/material_fixture.h"
#include "tests/support/log_capture.h"

#include "engine/base/instance.h"
#include "engine/bsdf/microfacet_ggx.h"
#include "engine/bsdf/reflectance.h"
#include "engine/materials/material_layer.h"
#include "engine/materials/material_math.h"
#include "engine/materials/material_std_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using tq::LogType;
using tq::String;
using tq::math::Rgbad;
using V = MaterialLayer::Variant;

VectorizedData const& lanes()
{
    return engine_test::primaryLanes();
}

float3 const up{0.f, 0.f, 1.f};
float3 const slanted{0.f, 0.6f, 0.8f};

// The kinds of draw a material can ask for.
enum class Draw { uDouble, uDouble2, uFloat, uFloat2, rFloat, rFloat2, rDouble, rDouble2, uint };

// Records each draw and its kind; every number is `value`.
class LoggingRandom final : public RandomManager {
public:
    explicit LoggingRandom(double value = 0.5) : m_value(value) {}

    std::uint32_t uniformUint() override { return log(Draw::uint), 0u; }
    std::uint32_t uniformUint(unsigned int) override { return log(Draw::uint), 0u; }
    double uniformDouble() override { return log(Draw::uDouble), m_value; }
    double2 uniformDouble2() override { return log(Draw::uDouble2), double2{m_value, m_value}; }
    float uniformFloat() override { return log(Draw::uFloat), float(m_value); }
    float2 uniformFloat2() override { return log(Draw::uFloat2), float2{float(m_value), float(m_value)}; }
    float uniformRandomFloat() override { return log(Draw::rFloat), float(m_value); }
    float2 uniformRandomFloat2() override { return log(Draw::rFloat2), float2{float(m_value), float(m_value)}; }
    double uniformRandomDouble() override { return log(Draw::rDouble), m_value; }
    double2 uniformRandomDouble2() override { return log(Draw::rDouble2), double2{m_value, m_value}; }

    std::vector<Draw> draws;

private:
    void log(Draw d) { draws.push_back(d); }
    double m_value;
};

// A context of exactly `bytes` bytes, as the smallest room that fits the
// material, header filled as the integrator fills it.
struct Room {
    explicit Room(std::uint32_t bytes) : size(bytes)
    {
        memory = static_cast<std::byte*>(::operator new(bytes, std::align_val_t(32)));
        std::memset(memory, 0, bytes);
        ctx().frame = TangentFrame(up);
        ctx().frameBlend = 1.f;
        ctx().spectral = &lanes();
    }
    ~Room() { ::operator delete(memory, std::align_val_t(32)); }
    Room(Room const&) = delete;
    Room& operator=(Room const&) = delete;

    MaterialContext& ctx() { return *reinterpret_cast<MaterialContext*>(memory); }

    std::byte* memory;
    std::uint32_t size;
};

// A hit in a room of the material's context size.
struct Hit {
    explicit Hit(MaterialLayer const& m) : room(m.contextSize), material(m) {}

    bool on(RandomManager& rng, bool fromInside = false, float3 wo = slanted)
    {
        return material.onHit(room.ctx(), rng, wo, up, outer, fromInside ? &inner : nullptr, 0, false);
    }
    bool on(bool fromInside = false)
    {
        LoggingRandom rng;
        return on(rng, fromInside);
    }
    // The extended impact with the given random source.
    void impact(RandomManager& rng)
    {
        MaterialSamplesBPT samples{};
        samples.random = double2{0.25, 0.75};
        samples.randomManager = &rng;
        material.onExtendedImpact(samples, room.ctx());
    }

    MaterialContext& ctx() { return room.ctx(); }
    MaterialLayer::Context& rec() { return MaterialLayer::layeredOf(room.ctx()); }
    BsdfMSA::Context& coat() { return MaterialLayer::layerContextOf(room.ctx()); }
    BsdfContext& below() { return *static_cast<BsdfContext*>(material.substrateContextOf(room.ctx())); }

    Room room;
    MaterialLayer const& material;
    SpecF outer = specFilled(1.f);
    SpecF inner = specFilled(1.5f);
};

class MaterialLayerTest : public MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        // A substrate type the substrate material knows no lobe for.
        ASSERT_TRUE(sdk->parseDefs(String(R"({ "testSubstrate": { "bases": [ "substrate" ] } })")));
    }

    Node node(char const* type)
    {
        Node n = make(type, (std::string(type) + std::to_string(counter++)).c_str());
        keep.push_back(n);
        return n;
    }

    // A coat over the node, with the given surface opacity (%) and medium
    // opacity.
    Node coat(Node& over, double surfaceOpacity = 100.0, char const* mediumOpacity = "inherit")
    {
        Node layer = node("layer");
        set(layer, "surfaceOpacity", surfaceOpacity);
        EXPECT_TRUE(layer.findInput(String("mediumOpacity")).set(String(mediumOpacity)));
        EXPECT_TRUE(over.findInput(String("layer")).set(layer));
        return layer;
    }

    Node scattering(Node& on, double albedo)
    {
        Node s = node("scattering");
        set(s, "albedo", albedo);
        EXPECT_TRUE(on.findInput(String("scattering")).set(s));
        return s;
    }

    Node coated(char const* type, double surfaceOpacity = 100.0, char const* mediumOpacity = "inherit")
    {
        Node n = node(type);
        coat(n, surfaceOpacity, mediumOpacity);
        return n;
    }

    static std::unique_ptr<MaterialLayer> build(Node const& n)
    {
        auto m = std::make_unique<MaterialLayer>(n);
        m->onPrepare();
        return m;
    }

    static void set(Node& n, char const* input, double value)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(value)) << input;
    }
    static void colour(Node& n, char const* input, double r, double g, double b)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(Rgbad{{r, g, b, 1.0}})) << input;
    }

    int counter = 0;
};

TEST_F(MaterialLayerTest, VariantsFromNodes)
{
    struct Case {
        char const* what;
        std::function<Node()> make;
        V variant;
        std::uint32_t lobes;
        std::uint8_t sides;
    };
    Case const cases[] = {
        {"bare conductor renders through its substrate material", [&] { return node("conductor"); }, V::uncoated, 1,
         1},
        {"invisible inheriting coat is dropped", [&] { return coated("conductor", 0.0); }, V::uncoated, 1, 1},
        {"invisible coat whose medium stays", [&] { return coated("conductor", 0.0, "ignore"); }, V::nr, 2, 1},
        {"an invisible sheet keeps its coat",
         [&] {
             Node n = node("sheet");
             set(n, "surfaceOpacity", 0.0);
             return n;
         },
         V::sheet, 2, 7},
        {"coated dielectric", [&] { return coated("dielectric"); }, V::r, 2, 7},
        {"coated complex material", [&] { return coated("complexMaterial"); }, V::nr, 2, 1},
        {"coated diffuse", [&] { return coated("orenNayar"); }, V::nr, 2, 1},
        {"coated subsurface", [&] { return coated("subsurface"); }, V::rw, 2, 3},
        {"sheet", [&] { return node("sheet"); }, V::sheet, 2, 7},
        // A layer but neither sheet nor substrate: the last lobe row.
        {"complex sheet", [&] { return node("complexSheet"); }, V::sheet, 2, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const m = build(c.make());
        EXPECT_FALSE(m->initFailed);
        EXPECT_EQ(m->variant(), c.variant);
        EXPECT_EQ(m->lobeCount, c.lobes);
        EXPECT_EQ(m->sides, c.sides);
        EXPECT_EQ(m->hasSubstrate, c.variant != V::sheet);
        EXPECT_EQ(m->isDielectric, c.variant == V::r);
        EXPECT_EQ(m->isSubsurface, c.variant == V::rw);
        if (c.variant == V::uncoated) {
            EXPECT_EQ(m->contextSize, m->substrateMaterial.contextSize);
            EXPECT_EQ(m->lowestSmoothness, m->substrateMaterial.lowestSmoothness);
            EXPECT_EQ(m->highestSmoothness, m->substrateMaterial.highestSmoothness);
        } else {
            EXPECT_GT(m->contextSize, sizeof(MaterialLayer::Context) + sizeof(BsdfMSA::Context));
        }
    }

    // Diffuse and random-walk substrates bring the lowest smoothness to 0.
    EXPECT_EQ(build(coated("orenNayar"))->lowestSmoothness, 0.f);
    EXPECT_EQ(build(coated("subsurface"))->lowestSmoothness, 0.f);

    // Medium opacities by name, in any case; both non-inheriting kinds that
    // close the medium drop its transmittance and scattering.
    struct Opacity {
        char const* text;
        MaterialLayer::MediumOpacity kind;
    } const opacities[] = {{"Inherit", MaterialLayer::mediumInherit},
                           {"IGNORE", MaterialLayer::mediumIgnore},
                           {"Opaque", MaterialLayer::mediumOpaque},
                           {"none", MaterialLayer::mediumDisabled}};
    for (Opacity const& o : opacities) {
        SCOPED_TRACE(o.text);
        Node n = node("conductor");
        Node layer = coat(n, 100.0, o.text);
        scattering(layer, 0.5);
        MaterialLayer const m(n);
        EXPECT_EQ(m.mediumOpacity, o.kind);
        bool const closed = o.kind == MaterialLayer::mediumOpaque || o.kind == MaterialLayer::mediumDisabled;
        EXPECT_EQ(m.transmittanceInput.isNull(), closed);
        EXPECT_EQ(m.scatteringNode.isNull(), closed);
    }

    // The priority is taken unclamped.
    Node far = coated("conductor");
    EXPECT_TRUE(far.findInput(String("priority")).set(5000000ll));
    EXPECT_EQ(MaterialLayer(far).priority, 5000000);
}

TEST_F(MaterialLayerTest, SheetTransparency)
{
    struct Case {
        char const* what;
        double opacity;
        char const* mediumOpacity;
        double albedo; // < 0: no scattering node
        bool transparent;
    } const cases[] = {
        {"full albedo, full opacity", 100.0, "inherit", 1.0, false},
        {"albedo 0.99", 100.0, "inherit", 0.99, true},
        {"opacity 90%", 90.0, "inherit", 1.0, true},
        {"opacity 90% with its own medium", 90.0, "ignore", 1.0, false},
        {"no scattering", 100.0, "inherit", -1.0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node n = node("sheet");
        set(n, "surfaceOpacity", c.opacity);
        EXPECT_TRUE(n.findInput(String("mediumOpacity")).set(String(c.mediumOpacity)));
        if (c.albedo >= 0.0)
            scattering(n, c.albedo);
        MaterialLayer const m(n);
        EXPECT_EQ((m.flags & hasTransparency) != 0, c.transparent);
    }
}

TEST_F(MaterialLayerTest, InitialisationFailuresSayWhy)
{
    struct Case {
        char const* what;
        std::function<Node()> make;
        std::vector<std::string> errors;
    } const cases[] = {
        {"emitter", [&] { return node("emitter"); }, {"Cannot create MaterialLayerOld from an emitter."}},
        {"lambert", [&] { return node("lambert"); }, {"Cannot create MaterialLayerOld from a lambert."}},
        {"no node", [] { return Node(); },
         {"Cannot retrieve layer from null material.", "Cannot render base material with no layers."}},
        {"no material", [&] { return node("testImage"); },
         {"Cannot retrieve layer from node of type testImage.", "Cannot render base material with no layers."}},
        {"neither substrate nor layer", [&] { return node("testMaterial"); },
         {"Cannot render base material with no layers."}},
        // The substrate material fails quietly; the layered one must not
        // forward hits to it.
        {"substrate without a lobe", [&] { return node("testSubstrate"); }, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node const n = c.make();
        tq_test::LogCapture log;
        MaterialLayer m(n);
        EXPECT_TRUE(m.initFailed);
        EXPECT_FALSE(m.hasLayer());
        std::vector<std::string> errors;
        for (auto const& [type, text] : log.entries())
            if (type == LogType::Error)
                errors.push_back(text);
        EXPECT_EQ(errors, c.errors) << log.dump();
        m.onPrepare();
        EXPECT_TRUE(m.isPrepared());
        Hit hit(m);
        EXPECT_FALSE(hit.on());

        // The node became a conductor: a second initialisation succeeds and
        // clears the failure.
        m.node = node("conductor");
        EXPECT_TRUE(m.initialize());
        EXPECT_FALSE(m.initFailed);
    }
}

TEST_F(MaterialLayerTest, PreparedAbsorption)
{
    float const black = 27.631021f;
    struct Case {
        char const* what;
        char const* type;
        char const* mediumOpacity;
        Rgbad transmittance;
        bool scatters;
        bool medium;
        float absorption; // per bin, < 0: not checked
    } const cases[] = {
        {"opaque over a conductor: light crosses twice", "conductor", "opaque", {{1, 1, 1, 1}}, false, true,
         black * 0.5f},
        {"opaque over a dielectric", "dielectric", "opaque", {{1, 1, 1, 1}}, false, true, black},
        {"white without scattering is clear", "conductor", "inherit", {{1, 1, 1, 1}}, false, false, -1.f},
        {"white with scattering absorbs nothing", "conductor", "inherit", {{1, 1, 1, 1}}, true, true, 0.f},
        {"disabled", "conductor", "none", {{0.2, 0.2, 0.2, 1}}, false, false, -1.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node n = node(c.type);
        Node layer = coat(n, 100.0, c.mediumOpacity);
        EXPECT_TRUE(layer.findInput(String("transmittance")).set(c.transmittance));
        if (c.scatters)
            scattering(layer, 0.5);
        auto const m = build(n);
        EXPECT_EQ(m->hasMedium, c.medium);
        if (c.absorption >= 0.f) {
            for (unsigned i : {0u, 100u, 255u})
                EXPECT_NEAR(m->absorption[i], c.absorption, 1e-5f) << i;
            EXPECT_NEAR(m->meanAbsorption, c.absorption, 1e-5f);
        }
    }

    // A scattering node with albedo 0 does not scatter.
    Node n = node("conductor");
    Node layer = coat(n);
    scattering(layer, 0.0);
    auto const m = build(n);
    EXPECT_TRUE(m->hasMedium);
    EXPECT_FALSE(m->hasScattering);
}

// Every variant's hit and extended impact stay inside a room of exactly the
// material's context size (the sanitizer build catches a write beyond it),
// and a usable hit keeps its wavelength set.
TEST_F(MaterialLayerTest, HitAndImpactFitTheContext)
{
    struct Case {
        char const* what;
        std::function<Node()> make;
        bool fromInside;
    } const cases[] = {
        {"NR conductor", [&] { return coated("conductor"); }, false},
        {"NR diffuse", [&] { return coated("orenNayar"); }, false},
        {"R from outside", [&] { return coated("dielectric"); }, false},
        {"R from inside", [&] { return coated("dielectric"); }, true},
        {"RW from outside", [&] { return coated("subsurface"); }, false},
        {"RW from inside", [&] { return coated("subsurface"); }, true},
        {"sheet from outside", [&] { return node("sheet"); }, false},
        {"sheet from inside", [&] { return node("sheet"); }, true},
        {"scattering NR",
         [&] {
             Node n = node("conductor");
             Node layer = coat(n);
             colour(layer, "transmittance", 0.5, 0.6, 0.7);
             scattering(layer, 0.5);
             return n;
         },
         false},
        {"scattering R",
         [&] {
             Node n = node("dielectric");
             Node layer = coat(n);
             colour(layer, "transmittance", 0.5, 0.6, 0.7);
             scattering(layer, 0.5);
             return n;
         },
         false},
        {"scattering sheet",
         [&] {
             Node n = node("sheet");
             colour(n, "transmittance", 0.5, 0.6, 0.7);
             scattering(n, 0.5);
             return n;
         },
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const m = build(c.make());
        Hit hit(*m);
        LoggingRandom rng(0.3);
        ASSERT_TRUE(hit.on(rng, c.fromInside));
        hit.impact(rng);
        EXPECT_NE(hit.ctx().spectral, nullptr);
    }
}

TEST_F(MaterialLayerTest, CoatPresenceAndMedium)
{
    // Full opacity draws nothing and never skips; 40% skips a draw of at
    // least 0.4.
    struct Case {
        double opacity;
        double draw;
        std::size_t draws;
        bool skipped;
    } const cases[] = {{100.0, 0.9, 0, false}, {40.0, 0.5, 1, true}, {40.0, 0.3, 1, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.opacity);
        SCOPED_TRACE(c.draw);
        auto const m = build(coated("conductor", c.opacity));
        Hit hit(*m);
        LoggingRandom rng(c.draw);
        ASSERT_TRUE(hit.on(rng));
        EXPECT_EQ(rng.draws.size(), c.draws);
        EXPECT_EQ(hit.rec().layer.skipped, c.skipped);
        EXPECT_FLOAT_EQ(hit.rec().layer.surfaceOpacity, float(c.opacity * 0.01));
    }

    // The medium at the path's lanes: a black coat over a dielectric at the
    // full absorption in every lane, the scattering constants as given, a
    // coat without tabulated indices one unit thick.
    Node n = node("dielectric");
    Node layer = coat(n, 100.0, "ignore");
    colour(layer, "transmittance", 0.0, 0.0, 0.0);
    Node s = scattering(layer, 0.25);
    set(s, "anisotropy", 0.5);
    auto const m = build(n);
    ASSERT_TRUE(m->hasScattering);
    Hit hit(*m);
    ASSERT_TRUE(hit.on());
    MaterialLayer::Context::Medium const& medium = hit.rec().medium;
    for (float a : medium.absorption.v)
        EXPECT_NEAR(a, 27.631021f, 1e-4f);
    EXPECT_FLOAT_EQ(medium.albedo, 0.25f);
    EXPECT_FLOAT_EQ(medium.anisotropy, 0.5f);
    EXPECT_FLOAT_EQ(medium.thickness, 1.f);
    EXPECT_FLOAT_EQ(medium.maxDistance, 10.555f);
}

// The indices each lobe sees: which side a path arrives from decides which
// interface it meets first and what lies beyond each.
TEST_F(MaterialLayerTest, LobeHitsTakeTheIndicesOfTheirSides)
{
    enum Ref { outer, inner, coatValues, coatCopy, none };
    struct Case {
        char const* what;
        std::function<Node()> make;
        bool fromInside;
        Ref coatIncident, coatFar, belowIncident, belowFar;
        Ref ctxFar;
    };
    Case const cases[] = {
        {"NR conductor", [&] { return coated("conductor"); }, false, outer, outer, coatValues, none, outer},
        {"NR conductor hit from inside counts as outside", [&] { return coated("conductor"); }, true, outer, outer,
         coatValues, none, outer},
        {"R from outside", [&] { return coated("dielectric"); }, false, outer, coatCopy, coatValues, none, none},
        {"R from inside", [&] { return coated("dielectric"); }, true, coatValues, inner, outer, coatValues, inner},
        {"sheet from outside", [&] { return node("sheet"); }, false, outer, outer, outer, outer, outer},
        {"sheet from inside", [&] { return node("sheet"); }, true, inner, inner, outer, inner, inner},
        {"RW from inside", [&] { return coated("subsurface"); }, true, inner, inner, coatValues, inner, inner},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const m = build(c.make());
        Hit hit(*m);
        ASSERT_TRUE(hit.on(c.fromInside));
        BsdfMSA::Context const& coat = hit.coat();
        BsdfContext const& below = hit.below();
        auto const resolve = [&](Ref r, SpecF const* own) -> SpecF const* {
            switch (r) {
            case outer: return &hit.outer;
            case inner: return &hit.inner;
            case coatValues: return &coat.iorValues;
            case coatCopy: return own;
            case none: return own;
            }
            return nullptr;
        };
        EXPECT_EQ(coat.iorIncident, resolve(c.coatIncident, nullptr));
        if (c.coatFar != coatCopy) {
            EXPECT_EQ(coat.iorFar, resolve(c.coatFar, nullptr));
        }
        EXPECT_EQ(below.iorNear, resolve(c.belowIncident, nullptr));
        if (c.belowFar != none) {
            EXPECT_EQ(below.iorFar, resolve(c.belowFar, nullptr));
        }
        if (c.ctxFar != none) {
            EXPECT_EQ(hit.ctx().innerIor, resolve(c.ctxFar, nullptr));
        }
        EXPECT_EQ(hit.ctx().outerIor, &hit.outer);
        EXPECT_EQ(hit.ctx().scattering, nullptr);
    }
}

TEST_F(MaterialLayerTest, AlbedoForTheDenoiser)
{
    // A coated mirror conductor shows its surroundings; a rough one its
    // reflectance at normal incidence.
    Node mirror = coated("conductor");
    set(mirror, "roughness", 0.0);
    auto const smooth = build(mirror);
    Hit a(*smooth);
    ASSERT_TRUE(a.on());
    SpecF out = specFilled(-7.f);
    ASSERT_TRUE(smooth->onAlbedo(out, a.ctx()));
    for (float v : out.v)
        EXPECT_EQ(v, 1.f);

    Node roughNode = coated("conductor");
    set(roughNode, "roughness", 40.0);
    auto const rough = build(roughNode);
    Hit b(*rough);
    ASSERT_TRUE(b.on());
    ASSERT_TRUE(rough->onAlbedo(out, b.ctx()));
    auto const& SC = *static_cast<BsdfMSA::Context const*>(rough->substrateContextOf(b.ctx()));
    SpecF expected;
    WavelengthArray wl{};
    std::memcpy(wl.elems, lanes().wavelength, sizeof(wl.elems));
    Reflectance::ComputeFresnel(expected, 1.f, *SC.iorIncident, *SC.iorFar, nullptr, nullptr, wl,
                                SC.filmThicknessAtHit, SC.filmIorAtHit,
                                rough->substrateLobe.microfacet.conductorFromVacuum);
    for (unsigned l = 0; l < 8; ++l)
        EXPECT_FLOAT_EQ(out.v[l], expected.v[l]) << l;
    EXPECT_LT(out.v[0], 1.f);

    // A dielectric is white, a coated diffuse or subsurface surface gives none.
    auto const glass = build(coated("dielectric"));
    Hit c(*glass);
    ASSERT_TRUE(c.on());
    ASSERT_TRUE(glass->onAlbedo(out, c.ctx()));
    EXPECT_EQ(out.v[3], 1.f);
    for (char const* type : {"orenNayar", "subsurface"}) {
        auto const m = build(coated(type));
        Hit h(*m);
        ASSERT_TRUE(h.on());
        EXPECT_FALSE(m->onAlbedo(out, h.ctx())) << type;
    }
}

TEST_F(MaterialLayerTest, ImpactDrawOrder)
{
    using D = Draw;
    auto const eight = [](std::vector<D>& v, D first) {
        v.push_back(first);
        v.insert(v.end(), 7, D::rFloat2);
    };
    // NR over a microfacet substrate, clear coat: the coat's pairs, its
    // choice, the substrate's pairs (the first is the record's presampled
    // pair), the exit pairs; no medium numbers.
    {
        auto const m = build(coated("conductor"));
        Hit hit(*m);
        ASSERT_TRUE(hit.on());
        LoggingRandom rng(0.3);
        hit.impact(rng);
        ASSERT_NE(hit.ctx().spectral, nullptr);
        std::vector<D> want;
        eight(want, D::uFloat2);
        want.push_back(D::uDouble);
        want.insert(want.end(), 7, D::rFloat2);
        eight(want, D::uFloat2);
        EXPECT_EQ(rng.draws, want);
        EXPECT_FLOAT_EQ(hit.rec().bottomRandoms[0].x, 0.25f);
        EXPECT_FLOAT_EQ(hit.rec().bottomRandoms[0].y, 0.75f);
        EXPECT_EQ(hit.rec().medium.transmittanceProbability, 1.f);
        EXPECT_EQ(hit.rec().medium.transmittance.v[5], 1.f);
    }
    // NR with a scattering medium: the substrate's first pair comes from the
    // sequence, then the two medium numbers and the phase-function pair.
    {
        Node n = node("conductor");
        Node layer = coat(n);
        scattering(layer, 0.5);
        auto const m = build(n);
        Hit hit(*m);
        ASSERT_TRUE(hit.on());
        LoggingRandom rng(0.3);
        hit.impact(rng);
        ASSERT_NE(hit.ctx().spectral, nullptr);
        std::vector<D> want;
        eight(want, D::uFloat2);
        want.push_back(D::uDouble);
        eight(want, D::uFloat2);
        eight(want, D::uFloat2);
        want.insert(want.end(), {D::uDouble, D::uDouble, D::uDouble2});
        EXPECT_EQ(rng.draws, want);
    }
    // NR over the diffuse lobe: one substrate pair, the exit pairs, the
    // lobe's own pair.
    {
        auto const m = build(coated("orenNayar"));
        Hit hit(*m);
        ASSERT_TRUE(hit.on());
        LoggingRandom rng(0.3);
        hit.impact(rng);
        std::vector<D> want;
        eight(want, D::uFloat2);
        want.push_back(D::uDouble);
        eight(want, D::uFloat2);
        want.push_back(D::uDouble2);
        EXPECT_EQ(rng.draws, want);
    }
    // RW from outside: the coat's pairs and its choice; from inside the
    // walk's exit from one pair.
    {
        auto const m = build(coated("subsurface"));
        Hit out(*m);
        ASSERT_TRUE(out.on());
        LoggingRandom rng(0.3);
        out.impact(rng);
        std::vector<D> want;
        eight(want, D::uFloat2);
        want.push_back(D::uDouble);
        EXPECT_EQ(rng.draws, want);

        Hit in(*m);
        ASSERT_TRUE(in.on(true));
        LoggingRandom rng2(0.3);
        in.impact(rng2);
        EXPECT_EQ(rng2.draws, std::vector<D>{D::uDouble2});
        EXPECT_NE(in.ctx().spectral, nullptr);
    }
    // R from outside: the first interface's pairs and choice, then the
    // second's (its first pair presampled) and the exit pairs, then its
    // choice; a sheet takes the second interface's first pair from the
    // sequence.
    for (bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "R");
        auto const m = build(sheet ? node("sheet") : coated("dielectric"));
        Hit hit(*m);
        ASSERT_TRUE(hit.on());
        LoggingRandom rng(0.9);
        hit.impact(rng);
        ASSERT_NE(hit.ctx().spectral, nullptr);
        std::vector<D> want;
        eight(want, D::uFloat2);
        want.push_back(D::uDouble);
        if (hit.rec().layer.enterSample.pdf >= double(1e-6f)) {
            if (sheet)
                eight(want, D::uFloat2);
            else
                want.insert(want.end(), 7, D::rFloat2);
            eight(want, D::uFloat2);
            want.push_back(D::uDouble);
        }
        EXPECT_EQ(rng.draws, want);
    }
}

TEST_F(MaterialLayerTest, SkippedCoatAndItsMedium)
{
    // A coat that is absent at this hit takes an inherited medium with it:
    // no medium numbers, a clear crossing; an ignoring medium stays.
    for (char const* mode : {"inherit", "ignore"}) {
        SCOPED_TRACE(mode);
        Node n = node("conductor");
        Node layer = coat(n, 40.0, mode);
        colour(layer, "transmittance", 0.5, 0.5, 0.5);
        auto const m = build(n);
        ASSERT_TRUE(m->hasMedium);
        Hit hit(*m);
        LoggingRandom rng(0.9);
        ASSERT_TRUE(hit.on(rng));
        ASSERT_TRUE(hit.rec().layer.skipped);
        std::size_t const before = rng.draws.size();
        hit.impact(rng);
        ASSERT_NE(hit.ctx().spectral, nullptr);
        std::size_t const drawn = rng.draws.size() - before;
        bool const inherit = std::string(mode) == "inherit";
        // 8 + 1 + 7 + 8 without the medium, two more with it.
        EXPECT_EQ(drawn, inherit ? 24u : 26u);
        MaterialLayer::Context::Medium const& medium = hit.rec().medium;
        if (inherit) {
            EXPECT_EQ(medium.transmittanceProbability, 1.f);
            EXPECT_EQ(medium.transmittance.v[2], 1.f);
        } else {
            EXPECT_LT(medium.transmittance.v[2], 1.f);
        }
        // The skipped coat reflects nothing: its reflection is never chosen.
        for (float f : hit.rec().layer.fresnel.v)
            EXPECT_EQ(f, 0.f);
        EXPECT_EQ(hit.rec().layer.probabilityBrdf, 0.f);
        EXPECT_FALSE(hit.rec().layer.chooseBrdf);
    }
}

TEST(MaterialLayerRules, CoatChoiceAndInterfaceSmoothness)
{
    // F = 0.04 over Fb = 0.9: the coat's share 0.0442 is raised to the
    // least probability a lobe keeps; a lane where neither reflects gives a
    // NaN mean, which chooses the coat never.
    EXPECT_FLOAT_EQ(MicrofacetGGX::ComputeProbabilityBRDF(0.04f / (0.04f + 0.96f * 0.9f)), 0.125f);
    EXPECT_EQ(MicrofacetGGX::ComputeProbabilityBRDF(std::numeric_limits<float>::quiet_NaN()), 0.f);
    float const zero = 0.f;
    EXPECT_TRUE(std::isnan(zero / (zero + (1.f - zero) * zero)));

    SpecF a = specFilled(1.f);
    struct Case {
        float far;
        float roughness;
        float smoothness;
    } const cases[] = {{1.f, 0.4f, 1.f}, {1.05f, 0.4f, 0.98f}, {1.3f, 0.4f, 0.78f}, {2.f, 0.4f, 0.6f},
                       {1.f / 1.3f, 0.4f, 0.78f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.far);
        SpecF b = specFilled(c.far);
        BsdfMSA::Context ctx{};
        ctx.iorIncident = &a;
        ctx.iorFar = &b;
        ctx.hitRoughness = float2{c.roughness, 0.1f};
        ctx.heroLane = 3;
        EXPECT_NEAR(MaterialLayer::interfaceSmoothness(ctx, 1.f), c.smoothness, 2e-6f);
    }
}


// A hit's full cycle for the double-precision queries.
struct Cycle {
    explicit Cycle(MaterialLayer const& m, std::uint64_t seed) : hit(m), rng(seed) {}

    bool start(float3 wo)
    {
        if (!hit.on(rng, false, wo))
            return false;
        hit.impact(rng);
        return hit.ctx().spectral != nullptr;
    }
    MaterialEvaluateBPT evaluate(double3 const& wi)
    {
        MaterialEvaluateBPT e{};
        hit.material.evaluate(e, wi, hit.ctx());
        return e;
    }
    MaterialSamplesBPT sample()
    {
        MaterialSamplesBPT s{};
        s.random = rng.uniformDouble2();
        s.randomManager = &rng;
        hit.material.onSample(s, hit.ctx());
        return s;
    }

    Hit hit;
    engine_test::SeededRandom rng;
};

// The response times the cosine, summed over the contributions.
SpecF responseOf(MaterialEvaluateBPT const& e, bool reverse)
{
    SpecF sum = specFilled(0.f);
    for (std::uint32_t i = 0; i < e.count; ++i) {
        MaterialContributionBPT const& c = e.contributions[i];
        for (unsigned l = 0; l < 8; ++l)
            sum.v[l] += float((reverse ? c.valueReverse.v[l] * c.pdfReverse : c.value.v[l] * c.pdf));
    }
    return sum;
}

class MaterialLayerBsdfTest : public MaterialLayerTest {
protected:
    // White diffuse under a smooth coat of the incident index, no medium.
    Node matchedCoat()
    {
        Node n = node("orenNayar");
        colour(n, "reflectance", 1.0, 1.0, 1.0);
        Node layer = coat(n);
        set(layer, "ior", 1.0);
        set(layer, "roughness", 0.0);
        return n;
    }
};

TEST_F(MaterialLayerBsdfTest, IndexMatchedCoatIsTheBareSubstrate)
{
    auto const coated = build(matchedCoat());
    ASSERT_EQ(coated->variant(), V::nr);
    ASSERT_FALSE(coated->hasMedium);
    Node bareNode = node("orenNayar");
    colour(bareNode, "reflectance", 1.0, 1.0, 1.0);
    auto const bare = build(bareNode);
    ASSERT_EQ(bare->variant(), V::uncoated);

    float3 const wos[] = {slanted, float3{0.3f, -0.2f, 0.9327379f}, float3{0.8f, 0.f, 0.6f}};
    double3 const wis[] = {double3{0.0, 0.0, 1.0}, double3{0.6, 0.0, 0.8}, double3{-0.48, 0.6, 0.64}};
    for (float3 wo : wos) {
        Cycle a(*coated, 7), b(*bare, 7);
        ASSERT_TRUE(a.start(wo));
        ASSERT_TRUE(b.start(wo));
        for (double3 const& wi : wis) {
            MaterialEvaluateBPT ea{}, eb{};
            coated->onEvaluate(ea, wi, double3{0.0, 0.0, 1.0}, a.hit.ctx());
            bare->onEvaluate(eb, wi, double3{0.0, 0.0, 1.0}, b.hit.ctx());
            ASSERT_GT(eb.count, 0u);
            SpecF const fa = responseOf(ea, false), ra = responseOf(ea, true);
            SpecF const fb = responseOf(eb, false), rb = responseOf(eb, true);
            for (unsigned l = 0; l < 8; ++l) {
                EXPECT_NEAR(fa.v[l], fb.v[l], 1e-5f * std::max(1.f, fb.v[l])) << l;
                EXPECT_NEAR(ra.v[l], rb.v[l], 1e-5f * std::max(1.f, rb.v[l])) << l;
            }
        }
    }
}

TEST_F(MaterialLayerBsdfTest, WhiteFurnaceAndEnergyBound)
{
    // The energy-compensation tables, as a render has them, when they are
    // there.
    bool const compensated = engine_test::compensationTablesReady();
    // An index-matched clear coat over white diffuse returns all light; no
    // white, clear stack returns more than it receives, and none loses more
    // than its rough interfaces' share.
    struct Case {
        char const* what;
        std::function<Node()> make;
        double low, high;
    };
    Case const cases[] = {
        {"index-matched coat over white diffuse", [&] { return matchedCoat(); }, 0.995, 1.005},
        {"clear rough coat over white diffuse",
         [&] {
             Node n = node("orenNayar");
             colour(n, "reflectance", 1.0, 1.0, 1.0);
             Node layer = coat(n);
             set(layer, "roughness", 30.0);
             return n;
         },
         0.95, 1.005},
        // The substrate's reflection that the impact draws at its stored
        // microfacet carries the conductor's energy compensation at a mean
        // weight of about 1.013 (the lobe's own sampling: 0.9997), which
        // the coat passes on: about 1.011 overall; without the tables 0.9965.
        {"clear coat over a white conductor",
         [&] {
             Node n = node("conductor");
             colour(n, "reflectance", 1.0, 1.0, 1.0);
             set(n, "roughness", 40.0);
             Node layer = coat(n);
             set(layer, "roughness", 20.0);
             return n;
         },
         0.95, compensated ? 1.015 : 1.005},
        {"clear coat over subsurface", [&] { return coated("subsurface"); }, 0.95, 1.005},
        {"clear rough coat over clear glass",
         [&] {
             Node n = node("dielectric");
             colour(n, "transmittance", 1.0, 1.0, 1.0);
             set(n, "roughness", 20.0);
             Node layer = coat(n);
             set(layer, "roughness", 30.0);
             return n;
         },
         0.95, 1.005},
        {"clear sheet", [&] { return node("sheet"); }, 0.95, 1.005},
    };
    constexpr int hits = 20000;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const m = build(c.make());
        Cycle cycle(*m, 11);
        double const mean = engine_test::bsdf::furnaceMean(
            [&] {
                if (!cycle.start(slanted))
                    return 0.0;
                MaterialSamplesBPT const s = cycle.sample();
                return s.count == 1 && s.samples[0].pdf > 0.0 ? engine_test::laneMean(s.samples[0].weight) : 0.0;
            },
            hits);
        EXPECT_GE(mean, c.low);
        EXPECT_LE(mean, c.high);
    }

    // The directions the index-matched coat samples follow the diffuse
    // density below it.
    auto const matched = build(matchedCoat());
    Cycle cycle(*matched, 12);
    auto const result = engine_test::bsdf::chiSquareSphere(
        [&](double3& wi) {
            if (!cycle.start(slanted))
                return false;
            MaterialSamplesBPT const s = cycle.sample();
            if (s.count != 1)
                return false;
            wi = s.samples[0].wi;
            return true;
        },
        [](double3 const& wi) { return wi.z > 0.0 ? wi.z / engine_test::bsdf::pi : 0.0; }, 50000);
    EXPECT_GT(result.pValue, engine_test::bsdf::chiSquareThreshold(1)) << result.worst;
    EXPECT_EQ(result.failed, 0u);
}

TEST_F(MaterialLayerBsdfTest, QueriesLeaveTheHitContextUntouched)
{
    Node n = node("conductor");
    Node layer = coat(n);
    set(layer, "roughness", 30.0);
    colour(layer, "transmittance", 0.6, 0.7, 0.8);
    scattering(layer, 0.5);
    for (auto const& m : {build(n), build(matchedCoat()), build(coated("subsurface"))}) {
        Cycle cycle(*m, 3);
        ASSERT_TRUE(cycle.start(slanted));
        std::vector<std::byte> before(cycle.hit.room.memory, cycle.hit.room.memory + m->contextSize);
        for (double3 const& wi : {double3{0.0, 0.0, 1.0}, double3{0.6, 0.0, 0.8}, double3{0.0, 0.6, -0.8}}) {
            MaterialEvaluateBPT const e = cycle.evaluate(wi);
            EXPECT_LE(e.count, 6u);
        }
        (void)cycle.sample();
        EXPECT_EQ(std::memcmp(before.data(), cycle.hit.room.memory, m->contextSize), 0);
    }
}

TEST_F(MaterialLayerBsdfTest, EvaluationEdges)
{
    Node n = node("conductor");
    Node layer = coat(n);
    set(layer, "roughness", 30.0);
    auto const m = build(n);
    Cycle cycle(*m, 5);
    ASSERT_TRUE(cycle.start(slanted));
    // Within 1e-6 of the plane, below an opaque substrate: nothing.
    EXPECT_EQ(cycle.evaluate(double3{0.0, 0.9999999999998750, 5e-7}).count, 0u);
    EXPECT_EQ(cycle.evaluate(double3{0.0, 0.8660254, -0.5}).count, 0u);
    EXPECT_GT(cycle.evaluate(double3{0.0, 0.6, 0.8}).count, 0u);
    // A coat that reflects all it meets leaves only its own reflection.
    float const chosen = cycle.hit.rec().layer.probabilityBrdf;
    cycle.hit.rec().layer.probabilityBrdf = 1.f;
    EXPECT_EQ(cycle.evaluate(double3{0.0, 0.6, 0.8}).count, 1u);
    cycle.hit.rec().layer.probabilityBrdf = chosen;
    // A hit whose impact failed yields nothing.
    cycle.hit.ctx().spectral = nullptr;
    EXPECT_EQ(cycle.evaluate(double3{0.0, 0.6, 0.8}).count, 0u);
    EXPECT_EQ(cycle.sample().count, 0u);
}

TEST(MaterialLayerRules, SmoothnessOfEventsInSequence)
{
    struct Row {
        float a, b, expected;
    } const rows[] = {{-1.f, 0.7f, 0.7f}, {0.6f, 0.8f, 0.576f}, {0.9f, 0.3f, 0.297f}, {0.2f, 0.1f, 0.05f}};
    for (Row const& r : rows)
        EXPECT_NEAR(combineSmoothness(r.a, r.b), r.expected, 1e-6f) << r.a << " " << r.b;
    struct G {
        float g, s;
    } const gs[] = {{0.5f, 0.0625f}, {0.99f, 0.9605961f}, {1.f, 0.995f}, {-0.3f, 0.f}};
    for (G const& g : gs)
        EXPECT_NEAR(std_ops::scatteringSmoothness(g.g), g.s, 1e-6f) << g.g;
    // An interface's own smoothness: none of its own for matched indices.
    SpecF one = specFilled(1.f);
    struct Si {
        float far, roughness, s;
    } const sis[] = {{1.33f, 0.2f, 0.8765f}, {1.05f, 0.2f, 0.99f}, {1.6f, 0.2f, 0.8f}, {1.f, 0.2f, -1.f}};
    for (Si const& si : sis) {
        SpecF b = specFilled(si.far);
        BsdfMSA::Context ctx{};
        ctx.iorIncident = &one;
        ctx.iorFar = &b;
        ctx.hitRoughness = float2{si.roughness, 0.f};
        EXPECT_NEAR(MaterialLayer::interfaceSmoothness(ctx, -1.f), si.s, 1e-5f) << si.far;
    }
}

TEST_F(MaterialLayerBsdfTest, StraightPassOfShadowRays)
{
    Array<float2, 16> uvs{};
    TangentFrame const frame(up);
    SpecF const air = specFilled(1.f);
    Impact impact{};
    Instance const instance;
    auto const pass = [&](MaterialLayer const& m, SpecF& t, double3 const& dir, float opacity = -1.f) {
        SpecF const* attenuation = &air;
        return m.onImpactTransparencyBPT(t, lanes(), attenuation, instance, dir, impact,
                                         frame, uvs, air, nullptr, nullptr, opacity);
    };
    double3 const straight{0.0, 0.0, 1.0};
    SpecF t = specFilled(-5.f);

    // A clear sheet of 1.51: both faces at cosine 0.5.
    auto const sheet = build(node("sheet"));
    ASSERT_EQ(pass(*sheet, t, straight), &air);
    for (float v : t.v)
        EXPECT_NEAR(v, 0.8266f, 2e-3f);
    // The material's own opacity blends the pass with a clear share.
    SpecF const full = t;
    ASSERT_EQ(pass(*sheet, t, straight, 0.4f), &air);
    EXPECT_NEAR(t.v[2], 0.4f * full.v[2] + 0.6f, 1e-6f);
    // A direction within 1e-6 of the plane passes nothing straight.
    EXPECT_EQ(pass(*sheet, t, double3{0.0, 1.0, 5e-7}), nullptr);

    // A sheet without its surface passes everything.
    Node open = node("sheet");
    set(open, "surfaceOpacity", 0.0);
    ASSERT_EQ(pass(*build(open), t, straight), &air);
    EXPECT_FLOAT_EQ(t.v[4], 1.f);

    // A sheet scattering three quarters and absorbing nothing lets half by.
    Node paper = node("sheet");
    set(paper, "ior", 1.0);
    scattering(paper, 0.75);
    ASSERT_EQ(pass(*build(paper), t, straight), &air);
    EXPECT_NEAR(t.v[1], 0.5f, 1e-5f);
    // Scattering everything with its own medium, it blocks.
    Node wall = node("sheet");
    EXPECT_TRUE(wall.findInput(String("mediumOpacity")).set(String("ignore")));
    scattering(wall, 1.0);
    EXPECT_EQ(pass(*build(wall), t, straight), nullptr);

    // A coated diffuse surface never passes light.
    EXPECT_EQ(pass(*build(coated("orenNayar")), t, straight), nullptr);
}


TEST_F(MaterialLayerBsdfTest, NrComponents)
{
    // Index-matched coat over white diffuse with a forced coat share: the
    // way through the coat carries 1/cT forward only.
    auto const m = build(matchedCoat());
    Cycle cycle(*m, 9);
    ASSERT_TRUE(cycle.start(slanted));
    cycle.hit.rec().layer.probabilityBrdf = 0.25f;
    MaterialEvaluateBPT const e = cycle.evaluate(double3{0.6, 0.0, 0.8});
    ASSERT_EQ(e.count, 1u);
    MaterialContributionBPT const& c = e.contributions[0];
    EXPECT_NEAR(c.value.v[3], 1.f / 0.75f, 1e-5f);
    EXPECT_NEAR(c.valueReverse.v[3], 1.f, 1e-5f);
    EXPECT_NEAR(c.pdf, 0.75 * 0.8 / M_PI, 1e-6);
    EXPECT_EQ(c.context, &cycle.hit.ctx());

    // With a scattering medium and a rough coat: the coat's reflection
    // first, then single-scattering entries with one density both ways.
    Node n = node("conductor");
    set(n, "roughness", 40.0);
    Node layer = coat(n);
    set(layer, "roughness", 30.0);
    colour(layer, "transmittance", 0.6, 0.7, 0.8);
    scattering(layer, 0.6);
    auto const s = build(n);
    Cycle scatter(*s, 4);
    ASSERT_TRUE(scatter.start(slanted));
    MaterialEvaluateBPT const f = scatter.evaluate(double3{0.3, 0.1, 0.9486833});
    ASSERT_GE(f.count, 3u);
    EXPECT_LE(f.count, 6u);
    for (std::uint32_t i = 1; i + 1 < f.count; ++i)
        EXPECT_EQ(f.contributions[i].pdf, f.contributions[i].pdfReverse) << i;
}

TEST_F(MaterialLayerBsdfTest, SamplingFollowsTheStoredWalk)
{
    // A coat over a dielectric whose entry chose reflection returns the
    // stored reflection, owned by the hit.
    Node glassNode = coated("dielectric");
    Node glassCoat(glassNode.findInput(String("layer")).asNode(false, nullptr));
    set(glassCoat, "roughness", 20.0);
    auto const glass = build(glassNode);
    Cycle r(*glass, 21);
    ASSERT_TRUE(r.start(slanted));
    r.hit.rec().layer.chooseBrdf = true;
    BsdfSampleBPT const& RS = r.hit.rec().layer.reflectSample;
    MaterialSamplesBPT const sr = r.sample();
    if (RS.pdf >= double(1e-6f)) {
        ASSERT_EQ(sr.count, 1u);
        EXPECT_EQ(sr.samples[0].pdf, RS.pdf);
        EXPECT_EQ(sr.samples[0].wi.z, RS.wi.z);
        EXPECT_EQ(sr.samples[0].crossedIor, nullptr);
        EXPECT_EQ(sr.samples[0].context, &r.hit.ctx());
    }

    // A random-walk hit from inside returns the walk's stored exit.
    auto const rw = build(coated("subsurface"));
    Cycle in(*rw, 2);
    ASSERT_TRUE(in.hit.on(in.rng, true));
    in.hit.impact(in.rng);
    ASSERT_NE(in.hit.ctx().spectral, nullptr);
    MaterialSamplesBPT const si = in.sample();
    ASSERT_EQ(si.count, 1u);
    EXPECT_EQ(si.samples[0].wi.z, in.hit.rec().layer.enterSample.wi.z);
    EXPECT_EQ(si.samples[0].pdf, in.hit.rec().layer.enterSample.pdf);

    // A skipped coat lets the walk out unchanged.
    auto const& I = glass->interfacesOf(r.hit.ctx());
    r.hit.rec().layer.skipped = true;
    MaterialSamplesBPT record{};
    record.randomManager = &r.rng;
    BsdfSampleBPT X{};
    SpecF F;
    double3 const w{0.0, 0.6, 0.8};
    ASSERT_TRUE(glass->sampleExit0(record, X, F, w, r.hit.ctx(), I.ctx0, I.lobe0));
    EXPECT_EQ(X.pdf, 1.0);
    EXPECT_EQ(X.pdfReverse, 1.0);
    EXPECT_EQ(X.weight.v[0], 1.f);
    EXPECT_EQ(X.wi.z, -0.8);
    EXPECT_EQ(record.count, 0u);
}

TEST_F(MaterialLayerBsdfTest, NrBackwardScatteringNeedsADownwardDirection)
{
    Node n = node("conductor");
    Node layer = coat(n);
    colour(layer, "transmittance", 0.6, 0.7, 0.8);
    scattering(layer, 0.9);
    auto const m = build(n);
    for (double z : {-5e-7, -0.5}) {
        SCOPED_TRACE(z);
        Cycle cycle(*m, 8);
        ASSERT_TRUE(cycle.start(slanted));
        MaterialLayer::Context& rec = cycle.hit.rec();
        // Entered, scattered back up on the way in.
        rec.layer.probabilityBrdf = 0.f;
        rec.medium.transmitRandom = 0.9f;
        rec.medium.transmittanceProbability = 0.1f;
        rec.medium.dual.backwardMass = 1.f;
        rec.medium.dual.backwardPdf = 0.3f;
        double const t = std::sqrt(1.0 - z * z);
        rec.medium.dual.backward = float3{0.f, float(t), float(z)};
        MaterialSamplesBPT const s = cycle.sample();
        EXPECT_EQ(s.count, z <= -1e-6 ? 1u : 0u);
    }
}

TEST_F(MaterialLayerBsdfTest, MediumEventDensities)
{
    Node n = node("dielectric");
    Node layer = coat(n);
    Node sc = scattering(layer, 0.5);
    set(sc, "anisotropy", 0.4);
    auto const m = build(n);
    Cycle cycle(*m, 1);
    ASSERT_TRUE(cycle.start(slanted));
    MaterialLayer::Context::Medium const& M = cycle.hit.rec().medium;
    double3 const d{0.0, 0.6, 0.8};
    float dist = 0.f;
    double const pT = m->computeMediumTransmittanceProbability(dist, M, float3{0.f, 0.6f, 0.8f});
    ASSERT_LT(pT, 0.9);
    MaterialSamplesBPT record{};
    for (double x : {0.05, 0.95}) {
        SCOPED_TRACE(x);
        double const u = pT + x * (1.0 - pT);
        double2 const u2{0.3, 0.7};
        Scattering::DualSample D{};
        Scattering::SampleSchlickDual(D, d, M.anisotropy, u2);
        MaterialLayer::VolumetricEvent ev{};
        ASSERT_TRUE(m->sampleMedium(record, ev, M, d, u, u2, false));
        ASSERT_TRUE(ev.scattered);
        double const pB = D.backwardMass;
        double const expected = x < pB ? (1.0 - pT) * pB * double(float(D.backwardPdf / pB))
                                       : (1.0 - pT) * (1.0 - pB) * double(float(D.forwardPdf / (1.0 - pB)));
        EXPECT_NEAR(ev.pdf, expected, 1e-9);
        EXPECT_EQ(ev.direction.z < 0.0, x < pB);
    }
    // Below the crossing probability the light goes straight on.
    MaterialLayer::VolumetricEvent ev{};
    ASSERT_TRUE(m->sampleMedium(record, ev, M, d, pT * 0.5, double2{0.3, 0.7}, false));
    EXPECT_FALSE(ev.scattered);
    EXPECT_NEAR(ev.pdf, pT, 1e-7);
}

TEST_F(MaterialLayerBsdfTest, CoatedSubstratesPassOnlyThroughTheirOpacity)
{
    Array<float2, 16> uvs{};
    TangentFrame const frame(up);
    Impact impact{};
    Instance const instance;
    double3 const straight{0.0, 0.0, 1.0};
    struct Case {
        char const* what;
        float incident;
        float opacity;
        bool passes;
        float t;
    } const cases[] = {
        {"indices differ", 1.f, -1.f, false, 0.f},
        {"indices match", 1.51f, -1.f, true, 0.f},
        {"indices differ, opacity 70%", 1.f, 0.7f, true, 0.3f},
    };
    // Over a conductor nothing passes straight through the coat.
    {
        auto const metal = build(coated("conductor"));
        SpecF t = specFilled(-5.f);
        SpecF const* attenuation = nullptr;
        SpecF const air = specFilled(1.f);
        EXPECT_EQ(metal->onImpactTransparencyBPT(t, lanes(), attenuation, instance, straight, impact, frame, uvs, air,
                                                 nullptr, nullptr, -1.f),
                  nullptr);
        EXPECT_EQ(t.v[0], -5.f);
    }
    // The coat's outer index against the dielectric's inner one.
    auto const m = build(coated("dielectric"));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SpecF const incident = specFilled(c.incident);
        SpecF t = specFilled(-5.f);
        SpecF const* attenuation = &incident;
        SpecF const* beyond = m->onImpactTransparencyBPT(t, lanes(), attenuation, instance, straight, impact, frame,
                                                         uvs, incident, nullptr, nullptr, c.opacity);
        EXPECT_EQ(beyond != nullptr, c.passes);
        if (c.passes) {
            EXPECT_NEAR(t.v[6], c.t, 1e-6f);
        }
    }
}

} // namespace
