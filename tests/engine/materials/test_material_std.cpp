// The standard material: how its nodes become shapes, lobes and medium
// tables; its hit record (the coat's presence, the medium at the path's
// wavelengths, the indices handed to the lobes); and its answers about light
// going straight through its surface and into its interior.

#include "tests/engine/bsdf_msa_fixture.h"
#include "tests/engine/material_fixture.h"
#include "tests/support/log_capture.h"

#include "engine/base/evaluate_context.h"
#include "engine/materials/material_std.h"
#include "engine/util/logdev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::SeededRandom;
using tq::LogType;
using tq::String;
using tq::math::Rgbad;

// The lanes shared by the hits and queries below. Eight lanes each hold an index into the
// materials' spectral tables, which is how a table entry such as absorption[index[l]] becomes the
// value expected in lane l.
VectorizedData const& lanes()
{
    return engine_test::primaryLanes();
}

// The shading normal of the hits made here, and by default a view direction of unit length (0.36 +
// 0.64 = 1) whose cosine to that normal is 0.8. A direction with negative z lies below the
// surface.
float3 const up{0.f, 0.f, 1.f};
float3 const slanted{0.f, 0.6f, 0.8f};

// The context of a query without a hit, as the nested-media tracking makes
// one.
EvaluateContext& noContext()
{
    // Built on the first call and then shared by reference, because the queries take a context
    // they could modify. The null argument is what makes it a context without a hit.
    static EvaluateContext context = EvaluateContext::make(tq::quelt_sdk::Path(), tq::quelt_sdk::Input(), nullptr, false);
    return context;
}

// A fixed number for every draw, counting the draws.
class CountingRandom final : public RandomManager {
public:
    explicit CountingRandom(double value = 0.5) : m_value(value) {}

    // The comma operator bumps the counter first and then yields the value, so each override stays
    // a single return statement.
    std::uint32_t uniformUint() override { return ++draws, 0u; }
    std::uint32_t uniformUint(unsigned int) override { return ++draws, 0u; }
    double uniformDouble() override { return ++draws, m_value; }
    // A pair counts as two draws, so the total is in single numbers however the material asks for
    // them.
    double2 uniformDouble2() override { return draws += 2, double2{m_value, m_value}; }
    float uniformFloat() override { return ++draws, float(m_value); }
    float2 uniformFloat2() override { return draws += 2, float2{float(m_value), float(m_value)}; }
    // The "Random" variants forward to the plain ones, so a draw is counted once whichever name
    // the material calls.
    float uniformRandomFloat() override { return uniformFloat(); }
    float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return uniformDouble(); }
    double2 uniformRandomDouble2() override { return uniformDouble2(); }

    int draws = 0;

private:
    double m_value;
};

// A hit on a material in a path slot's room.
struct Hit {
    // Must stay declared before ctx: members are initialised in declaration order, and ctx binds
    // to the object this pointer owns.
    std::unique_ptr<MaterialContextBig> big = makeContext();
    MaterialContext& ctx = big->context;
    SpecF outer = specFilled(1.f);
    SpecF inner = specFilled(1.5f);

    // Returns whether the material accepted the hit. A null inner index is how onHit learns that
    // the path arrives from outside; from inside it receives the address of inner, 1.5 in every
    // lane.
    bool on(MaterialStd const& m, RandomManager& rng, bool fromInside = false, float3 wo = slanted)
    {
        ctx.spectral = &lanes();
        return m.onHit(ctx, rng, wo, up, outer, fromInside ? &inner : nullptr, 0, false);
    }
    bool on(MaterialStd const& m, bool fromInside = false)
    {
        // Uses the generator's default of 0.5 for each draw, so a coat covering more than half the
        // surface counts as present.
        CountingRandom rng;
        return on(m, rng, fromInside);
    }
};

class MaterialStdTest : public MaterialNodesTest {
protected:
    // Makes a node under a unique name by appending the running counter, for example "conductor0"
    // and then "conductor1", so one test can hold several nodes of a type. A copy also goes into
    // keep.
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

    // Links a scattering node under a coat or directly under a sheet. The albedo is passed on
    // unclamped, so tests can use values out of range.
    Node scattering(Node& on, double albedo)
    {
        Node s = node("scattering");
        set(s, "albedo", albedo);
        EXPECT_TRUE(on.findInput(String("scattering")).set(s));
        return s;
    }

    // Creates the material and prepares it, the state in which contextSize is valid and hits can
    // be taken. Tests that look only at what initialisation decides, such as flags or priority,
    // construct MaterialStd directly instead.
    static std::unique_ptr<MaterialStd> build(Node const& n)
    {
        auto m = std::make_unique<MaterialStd>(n);
        m->onPrepare();
        return m;
    }

    static void set(Node& n, char const* input, double value)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(value)) << input;
    }
    // Sets an RGB input with alpha fixed at 1. The input's name is streamed into a failure
    // message, since the helper is shared by many cases.
    static void colour(Node& n, char const* input, double r, double g, double b)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(Rgbad{{r, g, b, 1.0}})) << input;
    }

    // The straight pass of a material at cosine c, hero lane 0.
    static float pass(MaterialStd const& m, SpecF& t, float c, SpecF const& from, SpecF const* beyond = nullptr)
    {
        return m.onComputeSurfaceTransparency(t, c, noContext(), lanes(), from, beyond, 0);
    }

    int counter = 0;
};

// The size of a context with no lobe record behind it, which is what a failed material asks for.
std::uint32_t const header = sizeof(MaterialContext);

TEST_F(MaterialStdTest, InitialisationFailuresSayWhy)
{
    // The nodes are described by functions instead of being built in the table, so each one is
    // created inside its own iteration and traced scope.
    struct Case {
        char const* what;
        std::function<Node()> make;
        std::vector<std::string> errors;
    } const cases[] = {
        {"emitter", [&] { return node("emitter"); }, {"Cannot create MaterialLayerOld from an emitter."}},
        {"lambert", [&] { return node("lambert"); }, {"Cannot create MaterialLayerOld from a lambert."}},
        {"no node", [] { return Node(); },
         {"Cannot retrieve layer from null material.", "No Substrate or Layer defined in the material."}},
        {"no material", [&] { return node("testImage"); },
         {"Cannot retrieve layer from node of type testImage.", "No Substrate or Layer defined in the material."}},
        {"neither substrate nor layer", [&] { return node("testMaterial"); },
         {"No Substrate or Layer defined in the material."}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The node is made before the log capture starts, so the captured entries come from
        // constructing the material and not from building its input.
        Node const n = c.make();
        tq_test::LogCapture log;
        MaterialStd m(n);
        EXPECT_TRUE(m.initFailed);
        EXPECT_EQ(m.shape(), MaterialStd::Shape::failed);
        EXPECT_EQ(m.substrate, nullptr);
        // Collects errors only, in the order logged. Entries of other types do not fail the
        // comparison, but the full dump is printed if the errors differ.
        std::vector<std::string> errors;
        for (auto const& [type, text] : log.entries())
            if (type == LogType::Error)
                errors.push_back(text);
        EXPECT_EQ(errors, c.errors) << log.dump();

        // Kept by the scene and prepared all the same: it sizes the header
        // only and refuses every hit.
        m.onPrepare();
        EXPECT_TRUE(m.isPrepared());
        EXPECT_EQ(m.contextSize, header);
        Hit hit;
        // A failed material must refuse the hit because its context has room for the header alone;
        // any lobe data written would land beyond contextSize.
        EXPECT_FALSE(hit.on(m));
        SpecF t;
        // To straight light the failed material is a fully opaque blocker: opacity 1 and the −1
        // marker.
        EXPECT_EQ(pass(m, t, 1.f, hit.outer), 1.f);
        EXPECT_EQ(t.v[0], -1.f);
    }
    // A re-initialisation that succeeds clears the failure.
    Node conductor = node("conductor");
    MaterialStd m(conductor);
    EXPECT_FALSE(m.initFailed);
    EXPECT_TRUE(m.initialize());
}

TEST_F(MaterialStdTest, ShapesFromNodes)
{
    std::uint32_t const msa = sizeof(BsdfMSA::Context);
    // Each row pairs a node graph with the shape it must collapse to. Zero coverage with "inherit"
    // leaves neither surface nor medium, so the coat goes and one lobe remains. With "ignore" the
    // medium does not follow the surface's coverage, so the layered shape and its second lobe
    // stay. The roughness of the coat matters too: over subsurface, sides goes from 2 under a
    // mirror coat to 3 under a rough one, gaining the bit a bare conductor has.
    struct Case {
        char const* what;
        std::function<Node()> make;
        MaterialStd::Shape shape;
        std::uint32_t lobes;
        std::uint8_t sides;
        bool layered;
    };
    using S = MaterialStd::Shape;
    Case const cases[] = {
        {"bare conductor", [&] { return node("conductor"); }, S::single, 1, 1, false},
        {"invisible inheriting coat is dropped",
         [&] {
             Node n = node("conductor");
             coat(n, 0.0, "inherit");
             return n;
         },
         S::single, 1, 1, false},
        {"invisible coat whose medium stays",
         [&] {
             Node n = node("conductor");
             coat(n, 0.0, "ignore");
             return n;
         },
         S::coatedMicrofacet, 2, 1, true},
        {"coated dielectric renders alone",
         [&] {
             Node n = node("dielectric");
             coat(n);
             return n;
         },
         S::single, 1, 7, false},
        {"coated diffuse",
         [&] {
             Node n = node("orenNayar");
             coat(n);
             return n;
         },
         S::coatedDiffuse, 2, 1, true},
        {"subsurface under a mirror coat",
         [&] {
             Node n = node("subsurface");
             coat(n);
             return n;
         },
         S::coatedRandomWalk, 2, 2, true},
        {"subsurface under a rough coat",
         [&] {
             Node n = node("subsurface");
             Node layer = coat(n);
             set(layer, "roughness", 30.0);
             return n;
         },
         S::coatedRandomWalk, 2, 3, true},
        {"bare subsurface", [&] { return node("subsurface"); }, S::single, 1, 2, false},
        {"sheet", [&] { return node("sheet"); }, S::sheet, 2, 7, true},
        {"complex sheet", [&] { return node("complexSheet"); }, S::coatedMicrofacet, 2, 1, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const m = build(c.make());
        EXPECT_FALSE(m->initFailed);
        EXPECT_EQ(m->shape(), c.shape);
        EXPECT_EQ(m->lobeCount, c.lobes);
        EXPECT_EQ(m->sides, c.sides);
        EXPECT_EQ(m->hasLayer(), c.layered);
        // Every shape has to fit the fixed room of a path slot, since that is where hits are
        // recorded.
        EXPECT_LE(m->contextSize, sizeof(MaterialContextBig));
        // Of the single shapes, those with sides equal to 1 are the bare conductor and the one
        // whose coat was dropped. Both must pay for one lobe context only, without any layered
        // record around it.
        if (c.shape == S::single && c.sides == 1) {
            EXPECT_EQ(m->contextSize, header + msa);
        }
    }

    // The coated record differs between substrates by their contexts only.
    Node conductor = node("conductor"), diffuse = node("orenNayar"), walk = node("subsurface");
    coat(conductor);
    coat(diffuse);
    coat(walk);
    auto const a = build(conductor), b = build(diffuse), w = build(walk);
    // The sizes are unsigned, so they are converted to int first: the difference would wrap around
    // if the diffuse context were the larger one.
    EXPECT_EQ(int(a->contextSize) - int(b->contextSize), int(msa) - int(sizeof(BsdfOrenNayar::Context)));
    // Strictly greater: with the substrate contexts taken out on both sides, the random walk's
    // record is still smaller than the conductor's.
    EXPECT_GT(int(a->contextSize), int(w->contextSize) + int(sizeof(BsdfMSA::Context)) - int(sizeof(BssdfRW::Context)));
    // The objects sit on 32-byte boundaries.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % 32u, 0u);
    static_assert(alignof(MaterialStd) == 32);
}

// The keyword is matched without regard to case, and an unknown word disables the medium instead
// of failing initialisation. The scattering node is linked in every row, so a null scatteringNode
// shows that the mode discarded it.
TEST_F(MaterialStdTest, MediumOpacityKeywordsAndFlags)
{
    struct Case {
        char const* keyword;
        MaterialStd::MediumOpacity mode;
        bool keepsMedium;
    } const cases[] = {{"inherit", MaterialStd::mediumInherit, true},
                       {"IGNORE", MaterialStd::mediumIgnore, true},
                       {"Opaque", MaterialStd::mediumOpaque, false},
                       {"something", MaterialStd::mediumDisabled, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.keyword);
        Node n = node("conductor");
        Node layer = coat(n, 100.0, c.keyword);
        scattering(layer, 0.5);
        auto const m = build(n);
        EXPECT_EQ(m->mediumOpacity, c.mode);
        EXPECT_EQ(!m->transmittanceInput.isNull(), c.keepsMedium);
        EXPECT_EQ(!m->scatteringNode.isNull(), c.keepsMedium);
    }
    // An opaque medium is black: 13.8155105 in every bin over a conductor.
    Node n = node("conductor");
    // Opaque is different from disabled: the transmittance input is dropped in both, but here a
    // medium still exists and absorbs equally in every bin.
    coat(n, 100.0, "opaque");
    auto const m = build(n);
    EXPECT_TRUE(m->hasMedium);
    EXPECT_FALSE(m->hasScattering);
    for (float v : m->absorption)
        ASSERT_FLOAT_EQ(v, 13.8155105f);

    // An automatic boolean ranks below every other material.
    Node glass = node("dielectric");
    set(glass, "priority", 3.0);
    EXPECT_TRUE(glass.findInput(String("autoBoolean")).set(true));
    MaterialStd g(glass);
    // The priority of 3 set above is shifted down by 50,000,000: 3 − 50,000,000 = −49,999,997.
    EXPECT_EQ(g.priority, -49999997);
    EXPECT_NE(g.flags & stdFlag, 0);
    // Shadow rays may cross it: it is smooth and refracts.
    EXPECT_NE(g.flags & trickyTransparency, 0);
    EXPECT_EQ(g.onTrickyTransparencyFactor(noContext()), 1.f);
    set(glass, "roughness", 1.0);
    // Initialising again rereads the inputs and recomputes the flags on the same object. One
    // percent of roughness is enough to lose the flag, in line with the straight pass, which
    // blocks at that roughness too.
    EXPECT_TRUE(g.initialize());
    EXPECT_EQ(g.flags & trickyTransparency, 0);
    EXPECT_EQ(g.onTrickyTransparencyFactor(noContext()), 0.f);
    // Being a conductor is enough for a factor of 0, as nothing refracts through it.
    MaterialStd metal(node("conductor"));
    EXPECT_EQ(metal.onTrickyTransparencyFactor(noContext()), 0.f);
}

TEST_F(MaterialStdTest, MediumTables)
{
    double const ln2 = std::log(2.0);
    // Checks how a transmittance colour T becomes absorption. The random walk is crossed once and
    // gets −ln T, so grey 0.5 gives ln 2 ≈ 0.693. Other substrates send the light back through the
    // coat, so each crossing takes half: about 0.347. The black values keep the same ratio,
    // 27.631021 against 13.8155105, and stay finite although ln 0 is not.
    struct Case {
        char const* what;
        char const* substrate;
        double grey;
        // The expected mean entry; 0 without a medium.
        double mean;
        bool exact;
    } const cases[] = {
        {"grey over a conductor, crossed twice", "conductor", 0.5, 0.5 * ln2, false},
        {"grey over the random walk, crossed once", "subsurface", 0.5, ln2, false},
        {"black over the random walk", "subsurface", 0.0, 27.631021, true},
        {"black over a diffuse substrate", "orenNayar", 0.0, 13.8155105, true},
        {"clear without scattering", "orenNayar", 1.0, 0.0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node n = node(c.substrate);
        Node layer = coat(n);
        colour(layer, "transmittance", c.grey, c.grey, c.grey);
        auto const m = build(n);
        // White without scattering must yield no medium at all, not a medium with zero absorption;
        // the rest of the checks have nothing to look at then.
        EXPECT_EQ(m->hasMedium, c.mean != 0.0);
        if (c.mean == 0.0)
            continue;
        // Grey entries get 3 % of slack because a colour turned into a spectrum is only
        // approximately flat. That is still far too tight to confuse one crossing with two, which
        // differ by a factor of 2.
        EXPECT_NEAR(m->meanAbsorption, c.mean, c.exact ? 1e-5 : 0.03 * c.mean);
        if (c.exact) {
            for (float v : m->absorption)
                ASSERT_FLOAT_EQ(v, float(c.mean));
        }
    }

    // Scattering needs a medium; a clear coat that scatters has one, with
    // its colour table and constants.
    Node n = node("conductor");
    Node layer = coat(n);
    // Albedo 3 and anisotropy −2 are both out of range on purpose: they must be clamped to 1 and
    // −1.
    Node s = scattering(layer, 3.0);
    set(s, "anisotropy", -2.0);
    colour(s, "color", 1.0, 1.0, 1.0);
    auto const m = build(n);
    EXPECT_TRUE(m->hasMedium);
    EXPECT_TRUE(m->hasScattering);
    EXPECT_EQ(m->albedo, 1.f);
    EXPECT_EQ(m->anisotropy, -1.f);
    EXPECT_NEAR(m->scatteringColor[128], 1.0, 0.02);
    // Albedo 0 scatters nothing.
    set(s, "albedo", 0.0);
    // The same node graph is built afresh, so the new albedo is picked up while m keeps its old
    // state.
    EXPECT_FALSE(build(n)->hasScattering);
}

TEST_F(MaterialStdTest, SheetTransparencyFlag)
{
    // What passes the medium unscattered is 1 − coverage × albedo, and the flag must be set as
    // soon as that is above 0. Full coverage with albedo 1 leaves 0; albedo 0.99 leaves 0.01; half
    // coverage inherited by the medium leaves 1 − 0.5 × 1 = 0.5.
    struct Case {
        char const* what;
        double surfaceOpacity;
        bool scatters;
        double albedo;
        bool transparent;
    } const cases[] = {
        {"closed by a fully scattering medium", 100.0, true, 1.0, false},
        {"albedo below 1", 100.0, true, 0.99, true},
        {"no scattering", 100.0, false, 0.0, true},
        {"half its surface, inheriting", 50.0, true, 1.0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node sheet = node("sheet");
        set(sheet, "surfaceOpacity", c.surfaceOpacity);
        if (c.scatters)
            scattering(sheet, c.albedo);
        // Not prepared: the flag is already decided during construction.
        MaterialStd m(sheet);
        EXPECT_EQ((m.flags & hasTransparency) != 0, c.transparent);
    }
}

TEST_F(MaterialStdTest, HitsFitTheContextSize)
{
    // Each substrate appears bare and under a coat with absorption and scattering, so that the
    // larger records are exercised as well. The 60 % coverage also brings in the random choice of
    // the coat.
    std::vector<Node> nodes;
    for (char const* type : {"conductor", "dielectric", "orenNayar", "subsurface", "complexMaterial"}) {
        nodes.push_back(node(type));
        Node coated = node(type);
        Node layer = coat(coated, 60.0, "ignore");
        scattering(layer, 0.5);
        colour(layer, "transmittance", 0.5, 0.7, 0.9);
        nodes.push_back(coated);
    }
    nodes.push_back(node("sheet"));
    nodes.push_back(node("complexSheet"));
    for (Node const& n : nodes) {
        SCOPED_TRACE(n.name().buf());
        auto const m = build(n);
        ASSERT_FALSE(m->initFailed);
        // Both sides are tried, since the side decides which indices the record refers to and so
        // which branches write to it.
        for (bool inside : {false, true}) {
            // Exactly contextSize bytes: a write past them is caught by the
            // address sanitizer.
            std::size_t const bytes = m->contextSize;
            // The records need 32-byte alignment, and the matching aligned form of operator delete
            // must release the block.
            void* room = ::operator new(bytes, std::align_val_t{32});
            std::memset(room, 0, bytes);
            // The header is constructed at the start of the block, and onHit places the lobe data
            // behind it. The frame, its blend and the lanes are filled in by hand because this
            // block does not come from makeContext().
            auto* ctx = new (room) MaterialContext{};
            ctx->frame = TangentFrame(up);
            ctx->frameBlend = 1.f;
            ctx->spectral = &lanes();
            SpecF outer = specFilled(1.f), inner = specFilled(1.5f);
            // Seeded anew for each hit, so a failure on one node repeats independently of the
            // nodes before it.
            SeededRandom rng(5);
            EXPECT_TRUE(m->onHit(*ctx, rng, slanted, up, outer, inside ? &inner : nullptr, 3, false));
            ::operator delete(room, std::align_val_t{32});
        }
    }
}

TEST_F(MaterialStdTest, CoatPresenceIsDrawnOncePerHit)
{
    Node n = node("conductor");
    Node layer = coat(n, 100.0, "ignore");
    auto m = build(n);
    CountingRandom rng;
    Hit hit;
    ASSERT_TRUE(hit.on(*m, rng));
    // A full coat is present for certain, so no random number may be spent on it. An extra draw
    // would shift every later decision along the path.
    EXPECT_EQ(rng.draws, 0);
    EXPECT_FALSE(MaterialStd::layeredOf(hit.ctx).layer.skipped);

    // A quarter of the surface: the coat is missing where u ≥ 0.25.
    set(layer, "surfaceOpacity", 25.0);
    m = build(n);
    SeededRandom seeded(11);
    // With 4000 hits the expected count is 3000 and the standard deviation √750 ≈ 27.4, so roughly
    // 2863 to 3137 skipped coats are accepted. The fixed seed makes the outcome the same on each
    // run.
    constexpr int hits = 4000;
    int skipped = 0;
    for (int i = 0; i < hits; ++i) {
        ASSERT_TRUE(hit.on(*m, seeded));
        // The record is reused from hit to hit, so skipped has to be written every time, also when
        // the coat is present; a stale value would distort the count.
        skipped += MaterialStd::layeredOf(hit.ctx).layer.skipped ? 1 : 0;
    }
    // Five standard deviations of the binomial count.
    double const sd = std::sqrt(hits * 0.75 * 0.25);
    EXPECT_NEAR(skipped, 0.75 * hits, 5 * sd);

    // Skipped, the coat is index-matched to the incident medium and the
    // conductor sees that index as its incident one.
    CountingRandom high(0.9);
    ASSERT_TRUE(hit.on(*m, high));
    EXPECT_EQ(high.draws, 1);
    auto const& rec = MaterialStd::layeredOf(hit.ctx);
    ASSERT_TRUE(rec.layer.skipped);
    EXPECT_FLOAT_EQ(rec.layer.surfaceOpacity, 0.25f);
    // substrateContextOf is cast by hand to the context type of the substrate's lobe. The cast
    // holds only because the substrate here is a conductor; the diffuse and random-walk lobes have
    // other contexts.
    auto const& B = *static_cast<BsdfMSA::Context const*>(m->substrateContextOf(hit.ctx));
    // The comparison is of addresses: the conductor reads its incident index from the coat's
    // context inside the same record. The coat's values must therefore be filled in even when it
    // is skipped, and a record copied elsewhere would still point into the old one.
    EXPECT_EQ(B.iorIncident, &rec.layerContext.iorValues);
    for (int l = 0; l < 8; ++l) {
        EXPECT_EQ(rec.layerContext.iorValues.v[l], 1.f);
        EXPECT_EQ(rec.layerContext.kValues.v[l], 0.f);
    }
    EXPECT_EQ(rec.layerContext.filmIorAtHit, 1.f);
    // 0.1 is below 0.25, so the coat is back, and its own index of 1.35 must replace the matched
    // value of 1 left by the previous hit.
    CountingRandom low(0.1);
    ASSERT_TRUE(hit.on(*m, low));
    EXPECT_FALSE(MaterialStd::layeredOf(hit.ctx).layer.skipped);
    EXPECT_FLOAT_EQ(MaterialStd::layeredOf(hit.ctx).layerContext.iorValues.v[0], 1.35f);
}

TEST_F(MaterialStdTest, MediumAtTheHit)
{
    // A connected anisotropy in [0, 1] maps onto g in [−1, 1].
    for (auto [value, g] : {std::pair{0.5, 0.f}, std::pair{1.0, 1.f}, std::pair{0.0, -1.f}}) {
        Node n = node("conductor");
        Node layer = coat(n);
        Node s = scattering(layer, 0.5);
        ASSERT_TRUE(s.findInput(String("anisotropy")).connect(valueOutput("g", value)));
        auto const m = build(n);
        Hit hit;
        ASSERT_TRUE(hit.on(*m));
        EXPECT_FLOAT_EQ(MaterialStd::layeredOf(hit.ctx).medium.anisotropy, g) << value;
        EXPECT_FLOAT_EQ(MaterialStd::layeredOf(hit.ctx).medium.albedo, 0.5f);
    }

    // A plain coat is one unit thick; paths through it at most 10.555.
    Node n = node("orenNayar");
    Node layer = coat(n);
    colour(layer, "transmittance", 0.5, 0.5, 0.5);
    auto const m = build(n);
    Hit hit;
    ASSERT_TRUE(hit.on(*m));
    auto const& medium = MaterialStd::layeredOf(hit.ctx).medium;
    EXPECT_EQ(medium.thickness, 1.f);
    EXPECT_FLOAT_EQ(medium.maxDistance, 10.555f);
    // The record holds the table's entries at the path's wavelengths, copied exactly, while the
    // mean stays that of the whole table and not of the eight lanes.
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(medium.absorption.v[l], m->absorption[lanes().index[l]]);
    EXPECT_EQ(medium.meanAbsorption, m->meanAbsorption);
    // No scattering node is linked, so the albedo in the record must be 0 and not left over or
    // defaulted to something else.
    EXPECT_EQ(medium.albedo, 0.f);
}

TEST_F(MaterialStdTest, WhereThePathGoesBeyondTheSurface)
{
    // The random walk seen from outside points beyond into the lobe's own
    // index; from inside the record keeps the hit's inner index.
    {
        Node n = node("subsurface");
        coat(n);
        auto const m = build(n);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, false));
        auto const& walk = *static_cast<BssdfRW::Context const*>(m->substrateContextOf(hit.ctx));
        // Pointer equality again: the record must refer to the walk's own index spectrum, not to a
        // copy that happens to hold equal values.
        EXPECT_EQ(MaterialStd::layeredOf(hit.ctx).iorFar, walk.iorFar);
        EXPECT_NE(hit.ctx.hitFlags & hitOpenedVolume, 0u);
        ASSERT_TRUE(hit.on(*m, true));
        EXPECT_EQ(MaterialStd::layeredOf(hit.ctx).iorFar, &hit.inner);
    }
    // An opaque substrate is always met from outside, and nothing lies
    // beyond it but the incident medium.
    {
        Node n = node("conductor");
        coat(n);
        auto const m = build(n);
        Hit hit;
        // The hit claims to come from inside and supplies an inner index, but a conductor has no
        // interior, so that index must be ignored and flagged as absent.
        ASSERT_TRUE(hit.on(*m, true));
        EXPECT_NE(hit.ctx.hitFlags & hitNoInnerIor, 0u);
        EXPECT_EQ(MaterialStd::layeredOf(hit.ctx).iorFar, &hit.outer);
        EXPECT_EQ(MaterialStd::layeredOf(hit.ctx).iorIncident, &hit.outer);
    }
    // A sheet seen from outside: its back face's view, with the front's film.
    {
        auto const m = build(node("sheet"));
        Hit hit;
        ASSERT_TRUE(hit.on(*m, false));
        auto const& rec = MaterialStd::layeredOf(hit.ctx);
        auto const& back = *static_cast<BsdfMSA::Context const*>(m->substrateContextOf(hit.ctx));
        EXPECT_EQ(rec.iorFar, back.iorFar);
        EXPECT_EQ(back.filmIorAtHit, rec.layerContext.filmIorAtHit);
        // rec refers to the same room, so after this second hit it shows the new record. From
        // inside, the far index is the one the front face's context holds.
        ASSERT_TRUE(hit.on(*m, true));
        EXPECT_EQ(MaterialStd::layeredOf(hit.ctx).iorFar, rec.layerContext.iorFar);
    }
    // A hit below the shading surface is refused by every shape.
    auto const m = build(node("sheet"));
    Hit hit;
    CountingRandom rng;
    // The direction's cosine to the normal is −0.8. Only the sign of z differs from the default
    // direction, which the same sheet accepts.
    EXPECT_FALSE(hit.on(*m, rng, false, float3{0.f, 0.6f, -0.8f}));
}

TEST_F(MaterialStdTest, StraightPassOfASmoothDielectric)
{
    auto glass = [&](double roughness, double ior) {
        Node n = node("dielectric");
        set(n, "roughness", roughness);
        set(n, "ior", ior);
        return n;
    };
    SpecF const air = specFilled(1.f), dense = specFilled(1.5f);
    // The expected values are one minus the Fresnel reflectance. At normal incidence between 1 and
    // 1.5 that is 1 − (0.5 / 2.5)² = 0.96.
    struct Case {
        char const* what;
        double roughness;
        float cosine;
        SpecF const* from;
        SpecF const* beyond;
        // −1: blocked.
        float expected;
    } const cases[] = {
        {"normal incidence", 0.0, 1.f, &air, nullptr, 0.96f},
        {"slanted from outside", 0.0, 0.5f, &air, nullptr, 0.91081f},
        {"slanted from inside, no total reflection", 0.0, 0.5f, &dense, &air, 0.91081f},
        {"equal indices", 0.0, 0.3f, &dense, &dense, 1.f},
        {"0.3 % roughness is still smooth", 0.3, 1.f, &air, nullptr, 0.96f},
        {"0.6 % roughness blocks", 0.6, 1.f, &air, nullptr, -1.f},
        {"1 % roughness blocks", 1.0, 1.f, &air, nullptr, -1.f},
    };
    // At cosine 0.5 the refracted cosine is √(1 − 0.75 / 2.25) ≈ 0.8165, the two polarised
    // reflectances are about 0.1766 and 0.0018, and their mean leaves 0.91081. From inside,
    // Snell's law would give a sine of 1.299 and reflect everything, yet the straight pass must
    // return the same 0.91081 as from outside. Equal indices reflect nothing.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const m = build(glass(c.roughness, 1.5));
        SpecF t{};
        // The opacity stays 1 in every row, including the blocked ones: smoothness affects only
        // what is written into t.
        EXPECT_EQ(pass(*m, t, c.cosine, *c.from, c.beyond), 1.f);
        if (c.expected < 0.f) {
            EXPECT_EQ(t.v[0], -1.f);
            continue;
        }
        for (int l = 0; l < 8; ++l)
            EXPECT_NEAR(t.v[l], c.expected, 2e-5f) << l;
    }

    // With depth 0 the colour acts at the surface; with a depth it acts
    // inside and not here.
    Node coloured = glass(0.0, 1.5);
    colour(coloured, "transmittance", 0.5, 0.5, 0.5);
    set(coloured, "depth", 0.0);
    auto const atSurface = build(coloured);
    SpecF t{};
    pass(*atSurface, t, 1.f, air);
    for (int l = 0; l < 8; ++l) {
        // The expected tint is read from the lobe's own table, because a grey of 0.5 is only
        // approximately 0.5 once it is a spectrum. The result is then close to 0.96 × 0.5 = 0.48.
        float const T = atSurface->substrateLobe.medium.attenuationTable[lanes().index[l]];
        EXPECT_NEAR(t.v[l], 0.96f * T, 1e-5f) << l;
        EXPECT_NEAR(T, 0.5f, 0.05f);
    }
    set(coloured, "depth", 3.0);
    // t still holds the tinted values of about 0.48, so reading 0.96 shows both that it was
    // overwritten and that the colour was left out.
    pass(*build(coloured), t, 1.f, air);
    EXPECT_NEAR(t.v[4], 0.96f, 1e-5f);

    // The opacity is the material's own, blocked or not.
    Node cut = node("conductor");
    set(cut, "opacity", 30.0);
    auto const m = build(cut);
    // An opacity of 30 % comes back as 0.3, although the conductor itself lets nothing through.
    EXPECT_FLOAT_EQ(pass(*m, t, 1.f, air), 0.3f);
    EXPECT_EQ(t.v[0], -1.f);
}

// Smoothness alone does not open a straight pass: the mirror conductor has roughness 0, as the
// clear dielectric does, but it does not refract. Coated shapes block whatever their substrate.
TEST_F(MaterialStdTest, ShapesWithoutAStraightPassBlock)
{
    std::vector<Node> nodes;
    for (char const* type : {"conductor", "orenNayar", "subsurface"}) {
        Node n = node(type);
        coat(n);
        nodes.push_back(n);
    }
    // A bare mirror conductor does not let light through either.
    Node mirror = node("conductor");
    set(mirror, "roughness", 0.0);
    nodes.push_back(mirror);
    nodes.push_back(node("orenNayar"));
    for (Node const& n : nodes) {
        SCOPED_TRACE(n.name().buf());
        auto const m = build(n);
        // Starts from a plausible transmission, so the −1 can only come from the call itself.
        SpecF t = specFilled(0.5f);
        EXPECT_EQ(pass(*m, t, 1.f, specFilled(1.f)), 1.f);
        EXPECT_EQ(t.v[0], -1.f);
    }
}

TEST_F(MaterialStdTest, StraightPassOfASheet)
{
    // The surface part is coverage × 0.96 + (1 − coverage), so half coverage gives 0.98. The whole
    // sheet counts one Fresnel loss, not 0.96² for two faces. An inheriting medium then multiplies
    // by 1 − coverage × albedo: with both at one half, 0.98 × 0.75 = 0.735. With "ignore" the
    // medium covers everything, so albedo 1 leaves 0 and the sheet blocks.
    struct Case {
        char const* what;
        double surfaceOpacity;
        char const* mediumOpacity;
        // Below 0: no scattering node.
        double albedo;
        float cosine;
        // Below 0: blocked.
        float expected;
    } const cases[] = {
        {"clear, whole surface", 100.0, "inherit", -1.0, 1.f, 0.96f},
        {"half its surface", 50.0, "inherit", -1.0, 1.f, 0.98f},
        {"half its surface, scattering half", 50.0, "inherit", 0.5, 1.f, 0.735f},
        {"scattering all, inheriting: the bare half passes", 50.0, "inherit", 1.0, 1.f, 0.98f * 0.5f},
        {"scattering all everywhere blocks", 50.0, "ignore", 1.0, 1.f, -1.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node sheet = node("sheet");
        set(sheet, "ior", 1.5);
        set(sheet, "surfaceOpacity", c.surfaceOpacity);
        EXPECT_TRUE(sheet.findInput(String("mediumOpacity")).set(String(c.mediumOpacity)));
        if (c.albedo >= 0.0)
            scattering(sheet, c.albedo);
        auto const m = build(sheet);
        SpecF t{};
        EXPECT_EQ(pass(*m, t, c.cosine, specFilled(1.f)), 1.f);
        if (c.expected < 0.f) {
            EXPECT_EQ(t.v[0], -1.f);
            continue;
        }
        for (int l = 0; l < 8; ++l)
            EXPECT_NEAR(t.v[l], c.expected, 2e-5f) << l;
    }

    // An absorbing medium at a grazing cosine: the path is cut at 10.555
    // thicknesses, not 1/0.05 = 20.
    Node sheet = node("sheet");
    set(sheet, "ior", 1.0);
    colour(sheet, "transmittance", 0.5, 0.5, 0.5);
    auto const m = build(sheet);
    SpecF t{};
    pass(*m, t, 0.05f, specFilled(1.f));
    for (int l = 0; l < 8; ++l) {
        float const sigma = m->absorption[lanes().index[l]];
        EXPECT_NEAR(sigma, std::log(2.0), 0.05);
        // The tolerance separates the two path lengths clearly: about 6.6e−4 remains after 10.555
        // thicknesses, but only about 1e−6 after 20.
        EXPECT_NEAR(t.v[l], std::exp(-sigma * 10.555f), 1e-6f) << l;
    }
    // σ = ln 2 exactly gives 2^−10.555.
    EXPECT_NEAR(std::exp(-std::log(2.0) * 10.555), 6.647e-4, 1e-6);
}

TEST_F(MaterialStdTest, InteriorQueries)
{
    Node glassNode = node("dielectric");
    set(glassNode, "ior", 1.5);
    auto const glass = build(glassNode);
    auto const metal = build(node("conductor"));
    // Filled with a value that no answer here produces, so that a refused query can be seen to
    // leave its outputs untouched.
    SpecF attenuation = specFilled(7.f), ior = specFilled(7.f);
    SpecF const incident = specFilled(1.f);

    EXPECT_FALSE(metal->onComputeAttenuation(attenuation, noContext(), lanes()));
    EXPECT_FALSE(metal->onComputeEnteringTransparencyIorWoN(ior, incident, noContext(), lanes(), 0));
    EXPECT_EQ(attenuation.v[0], 7.f);
    EXPECT_EQ(ior.v[0], 7.f);

    // The entering index is the dielectric's own 1.5 in every lane and not the incident 1 that is
    // passed in.
    EXPECT_TRUE(glass->onComputeEnteringTransparencyIorWoN(ior, incident, noContext(), lanes(), 0));
    for (int l = 0; l < 8; ++l)
        EXPECT_FLOAT_EQ(ior.v[l], 1.5f);
    // The default depth absorbs inside.
    EXPECT_TRUE(glass->onComputeAttenuation(attenuation, noContext(), lanes()));
    EXPECT_GT(attenuation.v[0], 0.f);

    // From a hit: the inner index and the interior the lobe opened.
    Hit hit;
    ASSERT_TRUE(hit.on(*glass));
    EXPECT_TRUE(glass->onComputeAttenuationAndIorWoN(ior, attenuation, hit.ctx));
    EXPECT_EQ(ior.v[0], 1.f);
    // The same Hit is reused: the conductor's record replaces the dielectric's, and no interior
    // may be reported from what was there before.
    ASSERT_TRUE(hit.on(*metal));
    EXPECT_FALSE(metal->onComputeAttenuationAndIorWoN(ior, attenuation, hit.ctx));

    // The starting medium of an instance: the lobe's index per lane, the
    // attenuation flagged when there is one; none for other lobes.
    NestedMedium entry{};
    // Set beforehand to check that onMediumVolume adds its flags to the entry and keeps this one.
    entry.flags = NestedMedium::subtract;
    glass->onMediumVolume(entry, noContext(), lanes());
    EXPECT_EQ(entry.flags, NestedMedium::subtract | NestedMedium::used | NestedMedium::hasIor | NestedMedium::absorbing);
    for (int l = 0; l < 8; ++l)
        EXPECT_FLOAT_EQ(entry.ior.v[l], 1.5f);
    auto const diffuse = build(node("orenNayar"));
    // Called on the entry the dielectric has just filled. The absorbing flag must be taken away
    // and the index reset to 1, while subtract survives, so the method may not merely add to what
    // it finds.
    diffuse->onMediumVolume(entry, noContext(), lanes());
    EXPECT_EQ(entry.flags, NestedMedium::subtract | NestedMedium::used | NestedMedium::hasIor);
    EXPECT_EQ(entry.ior.v[5], 1.f);
}

TEST_F(MaterialStdTest, DoublePrecisionQueriesAreNotAnswered)
{
    auto const m = build(node("conductor"));
    Hit hit;
    ASSERT_TRUE(hit.on(*m));
    tq_test::LogCapture log;
    // The count of assertions outlives a single test, so it has to start from zero for the
    // threshold below to be reached at a known call.
    clearRuntimeAsserts();
    MaterialSamplesBPT samples{};
    m->onSample(samples, hit.ctx);
    MaterialEvaluateBPT evaluate{};
    m->onEvaluate(evaluate, double3{0, 0, 1}, double3{0, 0, 1}, hit.ctx);
    // Both results start out empty and must stay that way: the caller gets no samples and no
    // values, only a recorded assertion.
    EXPECT_EQ(samples.count, 0u);
    EXPECT_EQ(evaluate.count, 0u);
    // Each records one assertion: the record reports from the third on.
    EXPECT_FALSE(runtimeAssertHasOccurred());
    // The third assertion after clearing, following one from onSample and one from onEvaluate, and
    // therefore the first to be reported.
    m->onSample(samples, hit.ctx);
    EXPECT_TRUE(runtimeAssertHasOccurred());
    // Clears the record again so that the three assertions do not count towards a later test.
    clearRuntimeAsserts();
    EXPECT_FALSE(m->onDefineVolume());
}

} // namespace
