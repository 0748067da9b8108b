// The medium stacks of paths and shadow rays, driven surface by surface as
// the hit, material-sampling and shadow-ray stages drive them, with small
// test materials standing in for glass, water and the like: each has a
// priority, an interior index and optionally an absorption.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_nested.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/geometry/ground_surface.h"
#include "engine/materials/material_boolean.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;

// A boundary of a clear or absorbing medium of one index in every lane.
class MediumMaterial final : public Material {
public:
    MediumMaterial(std::int32_t priority_, float ior_, float sigma_ = -1.f) : Material(tq::quelt_sdk::Node())
    {
        priority = priority_;
        ior = specFilled(ior_);
        sigma = sigma_;
        flags = static_cast<std::uint8_t>(flags | hasTransparency | trickyTransparency);
    }
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    bool onComputeAttenuationAndIorWoN(SpecF& i, SpecF& a, MaterialContext const&) const override
    {
        i = ior;
        a = specFilled(sigma);
        return true;
    }
    bool onComputeAttenuation(SpecF& a, EvaluateContext&, VectorizedData const&) const override
    {
        a = specFilled(sigma);
        return true;
    }
    bool onComputeEnteringTransparencyIorWoN(SpecF& i, SpecF const&, EvaluateContext&, VectorizedData const&,
                                             std::uint8_t) const override
    {
        i = ior;
        return true;
    }
    float onTrickyTransparencyFactor(EvaluateContext&) const override { return 1.f; }
    // A clear surface: full coverage, everything passes.
    float onComputeSurfaceTransparency(SpecF& t, float, EvaluateContext&, VectorizedData const&, SpecF const&,
                                       SpecF const*, std::uint8_t) const override
    {
        t = specFilled(1.f);
        return 1.f;
    }
    void onMediumVolume(NestedMedium& m, EvaluateContext&, VectorizedData const&) const override
    {
        m.ior = ior;
        m.flags = NestedMedium::used | NestedMedium::hasIor;
        if (sigma >= 0.f) {
            m.extinction = specFilled(sigma);
            m.flags |= NestedMedium::absorbing;
        }
    }

    SpecF ior;
    float sigma;
};

std::unique_ptr<Instance> makeInstance(Index index, Material const& material, Flags flags = 0)
{
    auto i = std::make_unique<Instance>();
    i->index = index;
    i->material = &material;
    i->flags = flags;
    return i;
}

struct Nested : ::testing::Test {
    Nested()
    {
        slot->mediums.reset(&skip);
        slot->wavelengths = &wavelengths;
        slot->sample.crossedIor = nullptr;
    }

    NestedMediums& m() { return slot->mediums; }

    // The hit stage meets a surface of `i`, with its own material on it.
    bool surface(Instance const& i, float u = 0.f, float v = 0.f)
    {
        slot->instance = &i;
        slot->material = i.material;
        slot->rayHit.hit.u = u;
        slot->rayHit.hit.v = v;
        slot->rayHit.hit.primID = 7;
        return m().hit(*slot);
    }

    // A sample crossed the surface last met, into `crossed`, with the
    // interior coefficients of `ctx`.
    void cross(SpecF const* crossed, MaterialContext const& ctx)
    {
        slot->sample.crossedIor = crossed;
        m().updateAfterBtdf(scene->view(), *slot, ctx);
    }
    void cross(SpecF const* crossed) { cross(crossed, clear); }

    Instance const* currentInstance() { return m().records[m().current].instance; }
    Instance const* nextInstance() { return m().records[m().next].instance; }
    float farLane0() { return m().farIor != nullptr ? m().farIor->v[0] : 0.f; }

    MaterialBoolean skip{tq::quelt_sdk::Node()};
    VectorizedData wavelengths{};
    MaterialContext clear{};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::unique_ptr<EstimationWarp> slot = std::make_unique<EstimationWarp>();
};

// The glass-in-water walk, surface by surface: what counts, what the surface
// shows, the far indices and the stack after the sample.
TEST_F(Nested, GlassInWaterStepByStep)
{
    MediumMaterial water(5, 1.33f), glass(0, 1.5f);
    auto w = makeInstance(1, water);
    auto g = makeInstance(2, glass);
    auto g2 = makeInstance(3, glass);

    enum Into { own, far };
    struct Step {
        char const* what;
        Instance const* surface;
        Material const* shown;
        float farIor; // 0: the material uses its own
        Into into;
        Instance const* current;
        Instance const* next;
    } const steps[] = {
        {"enter water", w.get(), &water, 0.f, own, w.get(), nullptr},
        {"enter glass", g.get(), &glass, 0.f, own, g.get(), w.get()},
        {"leave glass", g.get(), &water, 1.33f, far, w.get(), nullptr},
        {"another glass", g2.get(), &glass, 0.f, own, g2.get(), w.get()},
        {"leave it", g2.get(), &water, 1.33f, far, w.get(), nullptr},
        {"leave water", w.get(), &water, 1.f, far, nullptr, nullptr},
    };
    for (Step const& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(surface(*s.surface));
        EXPECT_EQ(slot->material, s.shown);
        EXPECT_EQ(farLane0(), s.farIor);
        auto const* own = &static_cast<MediumMaterial const*>(s.surface->material)->ior;
        cross(s.into == far ? m().farIor : own);
        EXPECT_EQ(currentInstance(), s.current);
        EXPECT_EQ(nextInstance(), s.next);
    }
    EXPECT_EQ(m().current, 0u);
}

// A path inside the base medium alone meets every surface as a real
// interface with its own indices, whatever its precedence (the lowest one
// included, which ties with the base's), and a boolean's surface as the skip
// material; so does a new path whose slot's last path walked media.
TEST_F(Nested, BaseMediumAloneMeetsEverySurface)
{
    MediumMaterial water(5, 1.33f);
    auto const w = makeInstance(1, water);
    struct Case {
        char const* what;
        std::int32_t priority;
        Flags flags;
        bool afterWater;
    } const cases[] = {
        {"plain", 0, 0, false},
        {"lowest precedence", std::numeric_limits<std::int32_t>::max(), 0, false},
        {"remove", 3, instanceBooleanRemove, false},
        {"subtract", 3, instanceBooleanSubtract, false},
        {"plain after water", 0, 0, true},
        {"lowest precedence after water", std::numeric_limits<std::int32_t>::max(), 0, true},
        {"subtract after water", 3, instanceBooleanSubtract, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        slot->mediums.reset(&skip);
        if (c.afterWater) {
            ASSERT_TRUE(surface(*w));
            cross(&water.ior);
            ASSERT_TRUE(surface(*w));
            cross(m().farIor);
            ASSERT_EQ(currentInstance(), nullptr);
            m().startPath();
        }
        MediumMaterial material(c.priority, 1.5f);
        auto const i = makeInstance(2, material, c.flags);
        EXPECT_TRUE(surface(*i));
        bool const boolean = (c.flags & (instanceBooleanRemove | instanceBooleanSubtract)) != 0;
        EXPECT_EQ(slot->material, boolean ? static_cast<Material const*>(&skip) : &material);
        EXPECT_EQ(m().farIor, nullptr);
        EXPECT_EQ(slot->interfaceMedium, nullptr);
    }
}

// Water entered from inside the glass is a false interface; it becomes
// current, with the sample's indices and the context's absorption, when the
// path leaves the glass into it.
TEST_F(Nested, FalseInterfaceBecomesCurrentOnLeaving)
{
    MediumMaterial water(5, 1.33f), glass(0, 1.5f);
    auto w = makeInstance(1, water);
    auto g = makeInstance(2, glass);

    ASSERT_TRUE(surface(*g));
    cross(&glass.ior);
    EXPECT_FALSE(surface(*w, 0.25f, 0.5f)) << "passed";
    NestedMedium const& rec = m().records[2];
    EXPECT_EQ(rec.instance, w.get());
    EXPECT_EQ(rec.flags, NestedMedium::used) << "no indices yet";
    EXPECT_EQ(rec.entryUv.x, 0.25f);
    EXPECT_EQ(rec.entryPrimitive, 7u);
    EXPECT_EQ(nextInstance(), w.get());

    ASSERT_TRUE(surface(*g));
    EXPECT_EQ(slot->material, &water);
    EXPECT_EQ(m().farIor, nullptr) << "the water's indices are not known yet";
    SpecF const sigma = specFilled(0.7f);
    MaterialContext ctx{};
    ctx.attenuation = &sigma;
    cross(&water.ior, ctx);
    EXPECT_EQ(currentInstance(), w.get());
    EXPECT_EQ(m().next, 0u);
    EXPECT_EQ(rec.flags, NestedMedium::used | NestedMedium::hasIor | NestedMedium::absorbing);
    EXPECT_EQ(rec.ior.v[3], 1.33f);
    EXPECT_EQ(rec.extinction.v[5], 0.7f);
}

// Equal priorities: entering the second sphere counts, leaving the first
// while inside the second does not and frees its record. A priority-10
// sphere inside a priority-0 one is pushed and freed without any surface
// counting.
TEST_F(Nested, EqualAndLowerPrecedence)
{
    MediumMaterial a(0, 1.5f), b(0, 1.6f), inner(10, 1.2f);
    auto ia = makeInstance(1, a);
    auto ib = makeInstance(2, b);
    auto ic = makeInstance(3, inner);

    ASSERT_TRUE(surface(*ia));
    cross(&a.ior);
    EXPECT_TRUE(surface(*ib)) << "equal priority is a real interface";
    EXPECT_EQ(m().farIor, nullptr);
    cross(&b.ior);
    EXPECT_EQ(currentInstance(), ib.get());
    EXPECT_EQ(nextInstance(), ia.get());
    EXPECT_FALSE(surface(*ia)) << "leaving the first inside the second";
    EXPECT_FALSE(m().records[1].flags & NestedMedium::used);
    EXPECT_EQ(m().next, 0u);

    slot->mediums.reset(&skip);
    ASSERT_TRUE(surface(*ia));
    cross(&a.ior);
    EXPECT_FALSE(surface(*ic)) << "in";
    EXPECT_EQ(nextInstance(), ic.get());
    EXPECT_FALSE(surface(*ic)) << "out";
    EXPECT_EQ(m().next, 0u);
    EXPECT_EQ(currentInstance(), ia.get());
}

// Leaving a false-interface medium that was `next` chooses again: smallest
// priority, the later record on a tie.
TEST_F(Nested, LeavingNextChoosesAgain)
{
    MediumMaterial glass(0, 1.5f), oil(3, 1.4f), water(5, 1.33f);
    auto g = makeInstance(1, glass);
    auto o = makeInstance(2, oil);
    auto w1 = makeInstance(3, water);
    auto w2 = makeInstance(4, water);
    auto w3 = makeInstance(5, water);

    ASSERT_TRUE(surface(*g));
    cross(&glass.ior);
    for (auto* i : {w1.get(), w2.get(), o.get(), w3.get()})
        EXPECT_FALSE(surface(*i));
    EXPECT_EQ(nextInstance(), o.get()) << "oil ranks before water";
    EXPECT_FALSE(surface(*o));
    EXPECT_EQ(nextInstance(), w3.get()) << "the latest water on a tie";
    EXPECT_FALSE(surface(*w3));
    EXPECT_EQ(nextInstance(), w2.get());
    EXPECT_FALSE(surface(*w1)) << "not next: next stays";
    EXPECT_EQ(nextInstance(), w2.get());
}

// Eight records, no more: a ninth medium is ignored both as a false
// interface and as a real one.
TEST_F(Nested, NinthMediumIsIgnored)
{
    MediumMaterial glass(0, 1.5f), water(5, 1.33f), diamond(-5, 2.4f);
    auto g = makeInstance(1, glass);
    auto d = makeInstance(2, diamond);
    std::vector<std::unique_ptr<Instance>> waters;
    ASSERT_TRUE(surface(*g));
    cross(&glass.ior);
    for (Index k = 0; k < 7; ++k) {
        waters.push_back(makeInstance(10 + k, water));
        EXPECT_FALSE(surface(*waters.back()));
    }
    EXPECT_EQ(m().count, 8u);
    Instance const* before = nextInstance();
    EXPECT_EQ(before, waters[5].get()) << "the seventh did not fit";

    ASSERT_TRUE(surface(*d)) << "higher precedence counts";
    cross(&diamond.ior);
    EXPECT_EQ(currentInstance(), g.get()) << "but cannot be entered";

    // A freed record is handed out again.
    EXPECT_FALSE(surface(*waters[2]));
    EXPECT_FALSE(surface(*waters[6]));
    EXPECT_EQ(m().records[4].instance, waters[6].get());
}

// A camera inside the water: the first surface is the water's own boundary,
// seen with the base medium's indices beyond.
TEST_F(Nested, CameraInsideWater)
{
    MediumMaterial water(5, 1.33f, 0.2f);
    auto w = makeInstance(1, water);
    m().startPath();
    m().addStarterMedium(w.get(), wavelengths);
    EXPECT_EQ(currentInstance(), w.get());
    EXPECT_EQ(m().next, 0u);
    EXPECT_EQ(m().currentRecord().ior.v[0], 1.33f);
    EXPECT_TRUE(m().currentRecord().flags & NestedMedium::absorbing);

    ASSERT_TRUE(surface(*w));
    EXPECT_EQ(slot->material, &water);
    EXPECT_EQ(farLane0(), 1.f);
    cross(m().farIor);
    EXPECT_EQ(m().current, 0u);

    // A material that says nothing of its interior gives an index-matched,
    // clear medium.
    m().records[1].ior = specFilled(7.f);
    auto quiet = makeInstance(2, skip);
    m().startPath();
    m().addStarterMedium(quiet.get(), wavelengths);
    EXPECT_EQ(currentInstance(), quiet.get());
    EXPECT_EQ(m().currentRecord().ior.v[0], 1.f);
    EXPECT_EQ(m().currentRecord().flags, NestedMedium::used | NestedMedium::hasIor);
}

// What the surface of a boolean instance shows where the path leaves it,
// inside an object entered as a false interface.
TEST_F(Nested, BooleanExitMaterials)
{
    MediumMaterial cutter(0, 1.f), object(0, 1.5f);
    struct Case {
        char const* what;
        Flags flags;
        bool inObject;
        Material const* shown; // null: the skip material
        bool entryCoordinates;
    } const cases[] = {
        {"remove", instanceBooleanRemove, true, nullptr, false},
        {"subtract", instanceBooleanSubtract, true, &object, true},
        {"subtract, nothing inside", instanceBooleanSubtract, false, nullptr, false},
        {"subtract, own exit material", instanceBooleanSubtract | instanceMaterialFound, true, &cutter, false},
        {"cut, own exit material", instanceBooleanCut | instanceMaterialFound, true, &object, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        slot->mediums.reset(&skip);
        auto s = makeInstance(1, cutter, c.flags);
        auto x = makeInstance(2, object);
        ASSERT_TRUE(surface(*s));
        EXPECT_EQ(slot->material, &skip);
        SpecF const outside = m().currentRecord().ior;
        cross(&outside);
        EXPECT_EQ(currentInstance(), s.get());
        if (c.inObject) {
            bool const counts = surface(*x, 0.125f, 0.75f);
            EXPECT_FALSE(counts) << "inside the cutter the object's surface is passed";
            bool const recorded = nextInstance() == x.get();
            EXPECT_EQ(recorded, (c.flags & instanceBooleanRemove) == 0);
        }
        ASSERT_TRUE(surface(*s));
        EXPECT_EQ(slot->material, c.shown != nullptr ? c.shown : &skip);
        ASSERT_EQ(slot->interfaceMedium != nullptr, c.entryCoordinates);
        if (c.entryCoordinates) {
            EXPECT_EQ(slot->interfaceMedium->instance, x.get());
            EXPECT_EQ(slot->interfaceMedium->entryUv.x, 0.125f);
            EXPECT_EQ(slot->interfaceMedium->entryUv.y, 0.75f);
        }
    }
}

// A gem leaving through its own surface into a setting entered as a false
// interface: the exit is undone and the same surface comes back once with
// the setting's material.
TEST_F(Nested, AutoBooleanExitLeavesThePendingMaterial)
{
    MediumMaterial gem(1 - 50000000, 2.4f), setting(0, 1.f);
    gem.flags |= 0x80;
    auto g = makeInstance(1, gem);
    auto s = makeInstance(2, setting);

    ASSERT_TRUE(surface(*g));
    cross(&gem.ior);
    EXPECT_FALSE(surface(*s));
    ASSERT_TRUE(surface(*g));
    EXPECT_EQ(slot->material, &gem) << "the gem keeps its own surface";
    EXPECT_EQ(m().farIor, &m().records[0].ior);
    cross(m().farIor);
    EXPECT_EQ(currentInstance(), g.get()) << "exit undone";
    EXPECT_EQ(nextInstance(), s.get());
    EXPECT_EQ(m().pendingMaterial, &setting);

    ASSERT_TRUE(m().hit(*slot));
    EXPECT_EQ(slot->material, &setting);
    EXPECT_EQ(m().pendingMaterial, nullptr);
    EXPECT_EQ(m().farIor, nullptr);
}

// The interior coefficients a sample carries into the medium: absorption,
// scattering with its albedo (none where nothing is absorbed), the random
// walk, and none at all.
TEST_F(Nested, InteriorCoefficientsFromTheContext)
{
    MediumMaterial milk(0, 1.35f);
    auto i = makeInstance(1, milk);
    SpecF extinction = specFilled(2.f);
    extinction.v[7] = 0.f;
    SpecF const scattering = specFilled(1.5f);
    MaterialContext ctx{};
    ctx.attenuation = &extinction;
    ctx.scattering = &scattering;
    ctx.anisotropy = 0.3f;
    ctx.mediumKind = mediumRandomWalk;

    ASSERT_TRUE(surface(*i));
    cross(&milk.ior, ctx);
    NestedMedium const& r = m().currentRecord();
    EXPECT_EQ(r.flags, NestedMedium::used | NestedMedium::hasIor | NestedMedium::absorbing | NestedMedium::scatters |
                           NestedMedium::subsurface);
    EXPECT_FLOAT_EQ(r.albedo.v[0], 0.75f);
    EXPECT_EQ(r.albedo.v[7], 0.f);
    EXPECT_EQ(r.anisotropy, 0.3f);

    // A sample that stays in the medium it is in (an index-matched surface
    // of equal priority) changes nothing.
    auto j = makeInstance(2, milk);
    ASSERT_TRUE(surface(*j));
    cross(&m().records[m().current].ior);
    EXPECT_EQ(currentInstance(), i.get());
    EXPECT_EQ(m().count, 2u);
}

// ---- shadow rays ----

struct ShadowNested : Nested {
    NestedMediumsDL& t() { return slot->mediumsDL; }

    // The tracker set up at the slot's vertex.
    void start(bool frontSide)
    {
        slot->dlSampleIndex = 0;
        slot->dlSamples[0] = {};
        slot->dlSamples[0].flags = frontSide ? SampleEmitterDL::flagFrontSide : 0u;
        t().resetForRay();
        t().initialize(slot->evaluateContext, *slot, clear);
    }

    // The shadow ray crosses a surface of `i` whose normal makes `cosine`
    // with it.
    bool crossSurface(Instance const& i, float cosine)
    {
        if (!t().hit(i, *i.material, skip))
            return true;
        float const s = std::sqrt(1.f - cosine * cosine);
        return t().updateAfterBtdf(slot->evaluateContext, wavelengths, {s, 0.f, cosine}, {0.f, 0.f, 1.f}, 1.f, 0,
                                   false);
    }
};

// A light behind the vertex: the shadow ray enters the vertex's own medium
// first, with the material's interior; in front of it the ray stays out.
TEST_F(ShadowNested, SampleBehindTheVertexEntersItsMedium)
{
    MediumMaterial glass(0, 1.5f, 0.4f);
    auto g = makeInstance(1, glass);
    slot->instance = g.get();
    slot->material = &glass;

    start(true);
    EXPECT_EQ(t().count, 1u);
    EXPECT_EQ(t().current, 0u);

    start(false);
    EXPECT_EQ(t().count, 2u);
    NestedMediumsDL::Record const& r = t().records[t().current];
    EXPECT_EQ(r.instance, g.get());
    EXPECT_EQ(r.ior.v[0], 1.5f);
    EXPECT_EQ(r.extinction.v[0], 0.4f);
    EXPECT_TRUE(r.flags & NestedMedium::absorbing);
    EXPECT_EQ(t().trickyCount, 0u) << "the vertex's own surface is not weighted";
}

// The approximate transmittance of smooth refracting crossings.
TEST_F(ShadowNested, TrickyTransmittanceFactor)
{
    float const cosine = 0.6f;
    float const c = cosine;
    struct Case {
        char const* what;
        float ior; // 0: no crossing
        float expected;
    } const cases[] = {
        {"no crossing", 0.f, 1.f},
        {"ratio 1/1.5", 1.5f, c},
        {"ratio 0.995", 1.f / 0.995f, c + (1.f - c) * 0.745f},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        slot->mediums.reset(&skip);
        slot->instance = nullptr;
        slot->material = nullptr;
        start(true);
        MediumMaterial glass(0, k.ior);
        auto g = makeInstance(1, glass);
        if (k.ior > 0.f) {
            ASSERT_TRUE(crossSurface(*g, cosine));
            EXPECT_EQ(t().trickyCount, 1u);
        }
        EXPECT_NEAR(t().getTrickyTransmittanceFactorDL({0.f, 0.f, 1.f}), k.expected, 2e-4f);
    }
}

// In and out of a glass: the factor of the two crossings is the product of
// their weights, and the exit brings the tracker back to the base medium.
TEST_F(ShadowNested, InAndOutOfAGlass)
{
    MediumMaterial glass(0, 1.5f, 0.f);
    auto g = makeInstance(1, glass);
    start(true);
    ASSERT_TRUE(crossSurface(*g, 1.f));
    EXPECT_EQ(t().current, 1u);
    EXPECT_TRUE(t().records[1].flags & NestedMedium::absorbing);
    ASSERT_TRUE(crossSurface(*g, 1.f));
    EXPECT_EQ(t().current, 0u);
    EXPECT_EQ(t().trickyCount, 2u);
    // Parallel faces: the second crossing weights by min(1000 |cos|, 1).
    EXPECT_EQ(t().getTrickyTransmittanceFactorDL({0.f, 0.f, 1.f}), 1.f);
}

// The shadow tracker's own priority rules: a false interface remembers the
// engine scene's exit-material flag, and a boolean exit reads the record's
// flags.
TEST_F(ShadowNested, FalseInterfacesAndBooleanExits)
{
    MediumMaterial glass(0, 1.5f), water(5, 1.33f), cutter(0, 1.f);
    auto g = makeInstance(1, glass);
    auto w = makeInstance(2, water, instanceMaterialFound);
    auto s = makeInstance(3, cutter, instanceBooleanSubtract);
    start(true);
    ASSERT_TRUE(crossSurface(*g, 1.f));
    EXPECT_FALSE(t().hit(*w, water, skip));
    EXPECT_EQ(t().records[2].flags, NestedMedium::used | NestedMediumsDL::flagExitMaterial);
    EXPECT_EQ(t().next, 2u);
    EXPECT_FALSE(t().hit(*w, water, skip)) << "left again";
    EXPECT_EQ(t().next, 0u);

    // Boolean volumes come from the path's stack: a subtract instance with
    // and without an object entered inside it.
    auto x = makeInstance(4, glass);
    for (bool object : {false, true}) {
        SCOPED_TRACE(object ? "object inside" : "nothing inside");
        slot->mediums.reset(&skip);
        ASSERT_TRUE(surface(*s));
        SpecF const outside = m().currentRecord().ior;
        cross(&outside);
        if (object) {
            EXPECT_FALSE(surface(*x));
        }
        start(true);
        EXPECT_TRUE(t().records[t().current].flags & NestedMedium::subtract);
        EXPECT_TRUE(t().hit(*s, cutter, skip));
        EXPECT_EQ(t().material, object ? static_cast<Material const*>(&glass) : &skip);
    }
}

// One boolean instance at a time: meeting a second while inside the first
// switches to it.
TEST_F(ShadowNested, HitBooleanSwitchesInstances)
{
    MediumMaterial plain(0, 1.f);
    auto b1 = makeInstance(4, plain, instanceBooleanRemove);
    auto b2 = makeInstance(9, plain, instanceBooleanSubtract);
    auto x = makeInstance(2, plain);
    struct Case {
        char const* what;
        std::vector<Instance const*> before;
        bool blocks;
    } const cases[] = {
        {"outside", {}, true},
        {"inside one", {b1.get()}, false},
        {"in and out", {b1.get(), b1.get()}, true},
        {"switched, out through the second", {b1.get(), b2.get(), b2.get()}, true},
        {"switched, the first again", {b1.get(), b2.get(), b1.get()}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        t().resetForRay();
        for (Instance const* i : c.before)
            EXPECT_FALSE(t().hitBoolean(*i));
        EXPECT_EQ(t().hitBoolean(*x), c.blocks);
    }
}

// ---- through the hit stage ----

// The plane z = 0 seen from either side: the test puts the slab's faces
// where its rays end.
class Faces final : public Intersector {
public:
    std::uint64_t onGetNumElements() const override { return 1; }
    void onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const override {}
    bool onSimpleHit(float3& normal, float2*, RTCRayHit const& hit, Instance const&, bool) const override
    {
        normal = {0.f, 0.f, hit.ray.dir_z > 0.f ? -1.f : 1.f};
        return true;
    }
    bool onHit(float3& position, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const&, Material const&) const override
    {
        float3 const p = tq::quelt::rireri::cpu::impl::rayEnd(hit.ray);
        float3 const n{0.f, 0.f, hit.ray.dir_z > 0.f ? -1.f : 1.f};
        position = p;
        hitPoint.position = p;
        hitPoint.normal = n;
        hitPoint.kind = HitPoint::kindSurface;
        frame = TangentFrame(n);
        for (int i = 0; i < 16; ++i)
            uvs[i] = {hit.hit.u, hit.hit.v};
        return true;
    }
};

// A solver with one instance, whose surface lies where the test's rays end,
// and an empty ray-tracing scene (shadow rays meet only the ground plane).
struct ThroughStages : ::testing::Test {
    ThroughStages()
    {
        halton->sampler.init_random(7369937085ULL);
        solver.scene = &scene->view();
        solver.camera = &scene->thinLensCamera;
        EXPECT_TRUE(solver.spectralData.create(1));
        EXPECT_TRUE(ready);
        thread.warp->seedSlots(&*halton, &scene->passThroughMaterial);
        // The tests reach slots directly rather than through their hand-out.
        thread.warp->readySlot(ControlWarp::slotCount - 1);
        EXPECT_TRUE(scene->instances.create(1));
        // The scene owns its instances.
        slab = makeInstance(0, slabMaterial, instanceVisibleToCamera | instanceVisibleToIndirect |
                                                 instanceVisibleInReflection | instanceVisibleInRefraction |
                                                 instancePathVisible | instanceCastShadows)
                   .release();
        slab->intersector = &faces;
        scene->instances[0] = slab;
        device = rtcNewDevice(nullptr);
        embree = rtcNewScene(device);
        rtcCommitScene(embree);
        scene->spacePartition.embreeScene = embree;

        w.wavelengths = &solver.spectralData[0];
        w.depth = 1;
        w.flags = 0;
        w.sample.smoothness = -1.f;
        w.prevSmoothness = -1.f;
        w.throughput = specFilled(1.f);
        w.segmentLength = 0.f;
        w.mediums.startPath();
    }
    ~ThroughStages() override
    {
        scene->spacePartition.embreeScene = nullptr;
        scene->spacePartition.groundIntersector = nullptr;
        scene->spacePartition.groundInstance = nullptr;
        rtcReleaseScene(embree);
        rtcReleaseDevice(device);
    }

    // The hit stage on a ray straight down from height z that ends after
    // `length` on the slab's surface.
    void hitDown(float z, float length)
    {
        tq::quelt::rireri::cpu::impl::startRay(w.rayHit, {0.f, 0.f, z}, {0.f, 0.f, -1.f}, length);
        w.rayHit.hit.geomID = 0;
        w.rayHit.hit.primID = 0;
        w.rayHit.hit.instID[0] = 0;
        thread.warp->resetQueues();
        thread.warp->push(QueueHit, 0);
        ASSERT_TRUE(solver.hitWarp(thread, true));
        ASSERT_EQ(thread.warp->counts[QueueHitMaterials], 1u);
    }

    float const sigma = 1.7f;
    MediumMaterial slabMaterial{0, 1.f, sigma};
    Faces faces;
    std::unique_ptr<HaltonData> halton = std::make_unique<HaltonData>(4, 4);
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    tq::quelt::rireri::cpu::Solver solver{false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node()};
    tq::quelt::rireri::cpu::Thread thread;
    // The slots exist before `w` is bound to the first.
    bool ready = thread.create() && thread.warp->materialContexts.create(ControlWarp::slotCount);
    Instance* slab = nullptr;
    RTCDevice device = nullptr;
    RTCScene embree = nullptr;
    EstimationWarp& w = thread.warp->slots[0];
};

// An index-matched absorbing slab of thickness d, crossed straight down: the
// hit stage at the far face leaves exp(−σd) of the throughput.
TEST_F(ThroughStages, AbsorbingSlabTransmitsExponentially)
{
    float const d = 0.8f;
    hitDown(1.f, 1.f);
    EXPECT_EQ(w.throughput.v[0], 1.f) << "nothing absorbed in air";
    // The sample passes the index-matched face; the slab's interior comes
    // with it.
    MaterialContext& mc = thread.warp->materialContexts[0].context;
    SpecF const matched = specFilled(1.f);
    SpecF const extinction = specFilled(sigma);
    mc.attenuation = &extinction;
    mc.scattering = nullptr;
    w.sample.crossedIor = &matched;
    w.mediums.updateAfterBtdf(scene->view(), w, mc);
    w.segmentLength = 0.f;

    hitDown(-1e-6f, d);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(w.throughput.v[k], std::exp(-sigma * d), 0.005f * std::exp(-sigma * d));
    EXPECT_EQ(w.mediums.farIor, &w.mediums.records[0].ior) << "air beyond the far face";
}

// A vertex inside the absorbing medium (the camera's), lit from outside: the
// shadow ray starts from the path's stack, is absorbed up to the medium's
// surface (the ground plane here) and leaves it.
TEST_F(ThroughStages, ShadowRayLeavesAnAbsorbingMedium)
{
    GroundSurface ground;
    ground.height = 0.6f;
    scene->spacePartition.groundIntersector = &ground;
    scene->spacePartition.groundInstance = slab;
    w.mediums.addStarterMedium(slab, *w.wavelengths);
    w.instance = nullptr;
    w.material = nullptr;
    w.hitPoint = {};
    w.hitPoint.kind = HitPoint::kindSurfaceless;

    Instance light;
    SampleEmitterDL& sample = w.dlSamples[0];
    sample = {};
    sample.instance = &light;
    sample.point = {0.f, 0.f, 5.f};
    sample.direction = {0.f, 0.f, 1.f};
    sample.distance = 5.f;
    sample.flags = SampleEmitterDL::flagSurfaceless;
    sample.prepareRay(w.auxRayHit, w.hitPoint);
    w.dlSampleIndex = 0;
    w.mediumsDL.resetForRay();
    thread.warp->resetQueues();
    thread.warp->push(QueueTraceRaysDL, 0);

    ASSERT_TRUE(solver.traceRaysDirectLightingWarp(thread, true));
    ASSERT_EQ(thread.warp->counts[QueueTraceRaysDL], 1u) << "passed the surface";
    EXPECT_EQ(w.mediumsDL.current, 0u) << "out in the open";
    ASSERT_TRUE(solver.traceRaysDirectLightingWarp(thread, true));
    ASSERT_EQ(thread.warp->counts[QueueComputeDL], 1u);
    EXPECT_EQ(thread.warp->batchEntry(QueueComputeDL, 0), 0u) << "visible";
    ASSERT_TRUE(w.flags & EstimationWarp::flagDLTransmittance);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(w.dlTransmittance.v[k], std::exp(-sigma * 0.6f), 1e-4f);
    EXPECT_FLOAT_EQ(w.mediumsDL.getTrickyTransmittanceFactorDL({0.f, 0.f, 1.f}), 1.f) << "index-matched";
}

// A gem (automatic boolean) set into a setting it entered as a false
// interface: leaving the gem, the hit stage shows the setting's material on
// the same surface, without tracing again.
TEST_F(ThroughStages, AutoBooleanExitComesBackWithTheSetting)
{
    slabMaterial.flags |= 0x80;
    slabMaterial.priority = 1 - 50000000;
    MediumMaterial settingMaterial(0, 1.f);
    std::unique_ptr<Instance> setting = makeInstance(7, settingMaterial);
    MaterialContext& mc = thread.warp->materialContexts[0].context;
    mc.attenuation = nullptr;
    mc.scattering = nullptr;

    hitDown(1.f, 1.f);
    w.sample.crossedIor = &slabMaterial.ior;
    w.mediums.updateAfterBtdf(scene->view(), w, mc);
    w.instance = setting.get();
    w.material = &settingMaterial;
    ASSERT_FALSE(w.mediums.hit(w)) << "the setting inside the gem";

    hitDown(-1e-6f, 0.5f);
    EXPECT_EQ(w.material, &slabMaterial);
    w.sample.crossedIor = w.mediums.farIor;
    w.mediums.updateAfterBtdf(scene->view(), w, mc);
    ASSERT_EQ(w.mediums.pendingMaterial, &settingMaterial);

    // What material sampling does with a pending material.
    thread.warp->resetQueues();
    thread.warp->push(QueueHit, 0);
    ASSERT_TRUE(solver.hitWarp(thread, true));
    EXPECT_EQ(thread.warp->counts[QueueHitMaterials], 1u);
    EXPECT_EQ(w.material, &settingMaterial);
    EXPECT_EQ(w.instance, slab) << "on the gem's own surface";
    EXPECT_EQ(w.mediums.pendingMaterial, nullptr);
}

} // namespace
