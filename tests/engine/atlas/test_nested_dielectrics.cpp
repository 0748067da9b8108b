// The nesting rules of dielectric interiors, the camera aperture material
// and the path utilities (ray-origin offset, segment visibility).

#include "tests/engine/atlas/scripted_random.h"
#include "tests/engine/embree_test_quad.h"

#include "engine/atlas/importance_tree.h"
#include "engine/atlas/pt_utils.h"
#include "engine/base/instance.h"
#include "engine/base/space_partition.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;

// A material that only carries a priority and flags.
class PriorityMaterial : public Material {
public:
    // The priority and flags are written straight into the base class fields, and the empty
    // onPrepare leaves them as given. A smaller number means a stronger interior.
    explicit PriorityMaterial(std::int32_t p, std::uint8_t f = 0) : Material(tq::quelt_sdk::Node())
    {
        priority = p;
        flags = f;
    }
    void onPrepare() override {}
    using Material::onEvaluate;
    using Material::onSample;
    // The empty overrides only make the class concrete. The using declarations above them keep the
    // base's other overloads visible, which an override of the same name would otherwise hide.
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
};

// Fixture with six instances whose index equals their slot in the table, so a test can name an
// interior by its number. The instances are owned by unique_ptr, which keeps their addresses fixed
// while the vectors grow.
class AtlasNested : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(nested.create(512));
        for (Index i = 0; i < 6; ++i) {
            auto instance = std::make_unique<Instance>();
            instance->index = i;
            table.push_back(instance.get());
            instances.push_back(std::move(instance));
        }
        // The view borrows the vector's storage, so it may only be set after the last push_back; a
        // later one could move the storage and leave the view pointing at freed memory.
        tableView.borrow(table.data(), table.size());
    }

    Instance& instance(Index i) { return *instances[i]; }

    static Impact hitOn(Index i)
    {
        Impact impact;
        impact.element = 0;
        impact.instance = i;
        return impact;
    }

    // Builds the request for one surface hit: the material is that of the surface, the priority
    // that of the medium the path is in. updateOnImpact writes its answer into the same struct, so
    // tests make a fresh one when an earlier answer could show through.
    NestedDielectricsUpdate update(Material const& hit, std::int32_t priority)
    {
        NestedDielectricsUpdate u;
        u.iorOutside = &vacuum;
        u.attenuationOutside = nullptr;
        u.material = &hit;
        u.priority = priority;
        return u;
    }

    NestedDielectrics nested;
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<Instance*> table;
    Vector<Instance*, true> tableView;
    // The tests compare spectra by address, not by value, so each medium has an object of its own.
    SpecF vacuum = specFilled(1.f);
    SpecF glassIor = specFilled(1.5f);
    SpecF waterIor = specFilled(1.33f);
};

TEST_F(AtlasNested, OnImpactCountsStrongerSurfacesAndRemembersWeakerOnes)
{
    PriorityMaterial const glass(5);
    PriorityMaterial const weaker(7);
    PriorityMaterial const tie(5);
    // The path is inside instance 1, while the hits below are on instances 2 and 3, so none of
    // them leaves the current interior.
    nested.current = 1;

    // Ties count: the path switches interiors there.
    NestedDielectricsUpdate u = update(tie, 5);
    // Priority 5 against 5 is a tie and counts as a real surface. Nothing is remembered, and no
    // medium beyond is filled in because the path is not leaving instance 1.
    EXPECT_TRUE(nested.updateOnImpact(u, hitOn(2), instance(2)));
    EXPECT_EQ(nested.deferred.size, 0u);
    EXPECT_EQ(u.iorBeyond, nullptr);

    // A weaker interior is passed through and remembered; crossing it
    // again leaves it.
    u = update(weaker, 5);
    // 7 is weaker than 5, so the return value is false and the surface is to be ignored, yet the
    // entry has to be kept in case the path leaves the stronger interior while still inside this
    // one.
    EXPECT_FALSE(nested.updateOnImpact(u, hitOn(3), instance(3)));
    ASSERT_EQ(nested.deferred.size, 1u);
    EXPECT_EQ(nested.deferred.data[0].instance, &instance(3));
    EXPECT_EQ(nested.deferred.data[0].material, &weaker);
    // The second crossing of the same instance removes the entry instead of adding another, so the
    // list holds the interiors the path is in at that moment.
    EXPECT_FALSE(nested.updateOnImpact(u, hitOn(3), instance(3)));
    EXPECT_EQ(nested.deferred.size, 0u);
    EXPECT_EQ(u.material, &weaker);
}

TEST_F(AtlasNested, LeavingAnInteriorChoosesTheStrongestRemembered)
{
    PriorityMaterial const glass(1);
    PriorityMaterial const p5(5);
    PriorityMaterial const p3(3);
    PriorityMaterial const p3b(3);
    PriorityMaterial const never(NestedDielectrics::kWeakestPriority);

    // Nothing remembered: the outside medium of the first segment.
    nested.current = 1;
    // The hit instance equals the current one, which is what makes this a departure and asks for a
    // medium beyond.
    NestedDielectricsUpdate u = update(glass, 1);
    EXPECT_TRUE(nested.updateOnImpact(u, hitOn(1), instance(1)));
    EXPECT_EQ(u.iorBeyond, &vacuum);
    EXPECT_EQ(u.material, &glass);
    EXPECT_EQ(u.deferredIndex, noIndex);

    // A priority of 2147483647 is never chosen.
    nested.toggle(&instance(5), &never);
    // A new request is needed, since the call before has already written the medium beyond into
    // the old one.
    u = update(glass, 1);
    EXPECT_TRUE(nested.updateOnImpact(u, hitOn(1), instance(1)));
    EXPECT_EQ(u.iorBeyond, &vacuum);
    EXPECT_EQ(u.deferredIndex, noIndex);

    // Priorities 5 and 3 (and a later 3): the first 3 lies beyond.
    nested.toggle(&instance(2), &p5);
    // The list now reads never, 5, 3, 3 at slots 0 to 3. The smallest number wins and the earlier
    // of two equals is kept, so slot 2 is expected.
    nested.toggle(&instance(3), &p3);
    nested.toggle(&instance(4), &p3b);
    u = update(glass, 1);
    EXPECT_TRUE(nested.updateOnImpact(u, hitOn(1), instance(1)));
    EXPECT_EQ(u.iorBeyond, nullptr);
    EXPECT_EQ(u.material, &p3);
    ASSERT_EQ(u.deferredIndex, 2u);

    // Transmitted into it: the path is in its interior and it is no longer
    // remembered; the last entry filled the gap.
    NestedBranch const current{&glass, &glassIor, nullptr, nullptr, 0.f, mediumNone};
    NestedBranch const outside{nullptr, &vacuum, nullptr, nullptr, 0.f, mediumNone};
    // The index found on impact is handed on after transmission, so the list must not change
    // between the two calls. The null result means that neither the current nor the outside branch
    // describes the medium entered.
    EXPECT_EQ(nested.updateAfterBtdf(tableView, current, outside, u.deferredIndex, 1, &waterIor), nullptr);
    EXPECT_EQ(nested.current, 3u);
    // Four entries become three. The last one moves from slot 3 into slot 2, so indices taken
    // before a removal may name another entry afterwards. The glass is not added, as the path has
    // left it.
    ASSERT_EQ(nested.deferred.size, 3u);
    EXPECT_EQ(nested.deferred.data[2].material, &p3b);
    for (auto const& e : nested.deferred)
        EXPECT_NE(e.material, &p3);
}

TEST_F(AtlasNested, AfterTransmissionAndItsAttenuationTwin)
{
    PriorityMaterial const glass(1);
    PriorityMaterial const water(2);
    // The flag exempts this material from the nesting: a path that leaves it for a new interior
    // does not remember it.
    PriorityMaterial const light(0, noMediumBoundary);
    SpecF const fogA = specFilled(0.1f);
    SpecF const fogS = specFilled(0.2f);
    SpecF const outA = specFilled(0.01f);
    SpecF const sampleA = specFilled(0.7f);
    NestedBranch const inGlass{&glass, &glassIor, &fogA, &fogS, 0.f, mediumNone};
    // The outside has attenuation but no scattering, so a result of null for scattering tells it
    // apart from the glass, which has both.
    NestedBranch const outside{nullptr, &vacuum, &outA, nullptr, 0.f, mediumNone};

    // One row feeds the same inputs to both functions. The last two columns belong to the twin,
    // the three before them to updateAfterBtdf.
    struct Case {
        char const* what;
        Index current;
        NestedBranch medium;
        Index deferredIndex;
        Index instance;
        SpecF const* sampleIor;
        NestedBranch const* expected;
        Index currentAfter;
        std::uint64_t deferredAfter;
        SpecF const* attenuation;
        SpecF const* scattering;
    };
    // Hitting the current instance leads outside, and a sample that carries the medium's own index
    // of refraction stays in it. Otherwise the path enters the hit instance, and the interior left
    // behind is remembered only if there was one and its material is not exempt: one entry in the
    // third row, none in the last two.
    Case const cases[] = {
        {"leaves to the outside", 1, inGlass, noIndex, 1, &vacuum, &outside, noIndex, 0, &outA, nullptr},
        {"stays in its medium", 1, inGlass, noIndex, 2, &glassIor, &inGlass, 1, 0, &fogA, &fogS},
        {"enters a new interior", 1, inGlass, noIndex, 2, &waterIor, nullptr, 2, 1, &sampleA, &sampleA},
        {"enters from an exempt medium", 1, NestedBranch{&light, &vacuum, nullptr, nullptr, 0.f, mediumNone},
         noIndex, 2, &waterIor, nullptr, 2, 0, &sampleA, &sampleA},
        {"enters from outside", noIndex, inGlass, noIndex, 2, &waterIor, nullptr, 2, 0, &sampleA, &sampleA},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset comes first because it also clears the current interior, which the row then sets.
        nested.reset();
        nested.current = c.current;
        // Both pointers start at the sample's own spectrum, so rows that expect it back check that
        // the twin left them alone.
        SpecF const* attenuation = &sampleA;
        SpecF const* scattering = &sampleA;
        // The twin has to run first: it reads the state from before the transmission, which
        // updateAfterBtdf then changes.
        nested.attenuationAndScatteringAfterBtdf(attenuation, scattering, c.medium, outside, c.deferredIndex,
                                                 c.instance, c.sampleIor);
        EXPECT_EQ(attenuation, c.attenuation);
        EXPECT_EQ(scattering, c.scattering);
        EXPECT_EQ(nested.deferred.size, 0u); // the twin changes nothing
        NestedBranch const* r =
            nested.updateAfterBtdf(tableView, c.medium, outside, c.deferredIndex, c.instance, c.sampleIor);
        // The function returns the address of the branch it was given. That is the copy inside the
        // table row, so &inGlass only stands for "the current medium" and cannot be compared
        // directly.
        if (c.expected == &inGlass)
            EXPECT_EQ(r, &c.medium);
        else
            EXPECT_EQ(r, c.expected);
        EXPECT_EQ(nested.current, c.currentAfter);
        EXPECT_EQ(nested.deferred.size, c.deferredAfter);
    }
    // The interior left behind is remembered with its instance.
    nested.reset();
    nested.current = 1;
    (void)nested.updateAfterBtdf(tableView, inGlass, outside, noIndex, 2, &waterIor);
    ASSERT_EQ(nested.deferred.size, 1u);
    EXPECT_EQ(nested.deferred.data[0].instance, &instance(1));
    EXPECT_EQ(nested.deferred.data[0].material, &glass);

    // Into a remembered interior: the twin leaves the sample's medium.
    SpecF const* attenuation = &sampleA;
    SpecF const* scattering = nullptr;
    // Slot 0 holds instance 1 from the step before. The two pointers start out different, one set
    // and one null, so a write to either would show.
    nested.attenuationAndScatteringAfterBtdf(attenuation, scattering, inGlass, outside, 0, 2, &glassIor);
    EXPECT_EQ(attenuation, &sampleA);
    EXPECT_EQ(scattering, nullptr);
    EXPECT_EQ(nested.updateAfterBtdf(tableView, inGlass, outside, 0, 2, &glassIor), nullptr);
    // The current interior goes from 2 back to 1. Its entry leaves the list, and the interior just
    // left is not added, so the list ends empty.
    EXPECT_EQ(nested.current, 1u);
    EXPECT_EQ(nested.deferred.size, 0u);
}

TEST_F(AtlasNested, IgnoredChainsReplayTheirInteriorsAndStatesCopy)
{
    PriorityMaterial const weak(9);
    NodeTree first;
    NodeTree second;
    first.instance = &instance(2);
    first.material = &weak;
    first.firstIgnored = &second;
    second.instance = &instance(3);
    second.material = &weak;
    // Instance 3 is remembered before the replay, so the second node of the chain must remove it
    // while the first adds instance 2. Replaying the first node alone would leave two entries.
    nested.toggle(&instance(3), &weak);

    nested.updateNestedIgnoredNodes(&first);
    ASSERT_EQ(nested.deferred.size, 1u);
    EXPECT_EQ(nested.deferred.data[0].instance, &instance(2));

    nested.current = 4;
    NestedDielectrics saved;
    // The copy is created with far less room than the fixture's 512. One entry fits, so the
    // overflow flag must stay clear.
    ASSERT_TRUE(saved.create(2));
    ASSERT_TRUE(saved.copyFrom(nested));
    EXPECT_EQ(saved.current, 4u);
    ASSERT_EQ(saved.deferred.size, 1u);
    EXPECT_EQ(saved.deferred.data[0], nested.deferred.data[0]);
    EXPECT_FALSE(saved.overflow);
}

TEST_F(AtlasNested, CameraRayEnteringADielectricFromTheLensRemembersNothing)
{
    ImportanceTree tree;
    MaterialAperture const& aperture = tree.aperture;
    // This is the weakest priority there is, so even glass with priority 1000000 counts as a
    // surface when seen from the lens.
    EXPECT_EQ(aperture.priority, 0x7FFFFFFF);
    EXPECT_NE(aperture.flags & noMediumBoundary, 0);

    // The first surface seen from the lens always counts.
    PriorityMaterial const glass(1000000);
    NestedDielectricsUpdate u = update(glass, aperture.priority);
    EXPECT_TRUE(nested.updateOnImpact(u, hitOn(2), instance(2)));

    NestedBranch const lens{&aperture, &tree.iorVacuum, nullptr, nullptr, 0.f, mediumNone};
    nested.current = 0; // even inside something, the lens's medium is no interior
    // The lens is exempt, so entering the glass at instance 2 adds nothing to the list even though
    // a current interior was set. Null again stands for a newly entered medium.
    EXPECT_EQ(nested.updateAfterBtdf(tableView, lens, lens, noIndex, 2, &glassIor), nullptr);
    EXPECT_EQ(nested.deferred.size, 0u);
    EXPECT_EQ(nested.current, 2u);
}

TEST(AtlasAperture, SamplesNothingEvaluatesNothingAndAcceptsEveryHit)
{
    ImportanceTree tree;
    MaterialAperture const& aperture = tree.aperture;
    MaterialContext ctx{};

    MaterialSamplesBPT samples{};
    aperture.onSample(samples, ctx);
    EXPECT_EQ(samples.count, 0u);

    MaterialEvaluateBPT evaluate{};
    // The fields are given values first, because an evaluation left at zero could not show whether
    // the call overwrote it.
    evaluate.count = 3;
    evaluate.contributions[0].pdf = 0.25;
    evaluate.frontOnly = true;
    aperture.onEvaluate(evaluate, double3{0, 0, 1}, double3{0, 1, 0}, ctx);
    EXPECT_EQ(evaluate.count, 3u);
    EXPECT_EQ(evaluate.contributions[0].pdf, 0.25);
    EXPECT_TRUE(evaluate.frontOnly);

    atlas_test::ScriptedRandom random;
    // An arbitrary pattern, checked again after the call, shows that accepting the hit leaves the
    // flags alone. The scripted source counts its draws, so a random number used up here would be
    // noticed as well.
    ctx.hitFlags = 0x5A;
    EXPECT_TRUE(aperture.onHit(ctx, random, float3{0, 0, 1}, float3{0, 0, 1}, tree.iorVacuum, nullptr, 0, false));
    EXPECT_EQ(ctx.hitFlags, 0x5Au);
    EXPECT_EQ(random.drawn, 0u);

    // The tree's camera sample and context: vacuum, unit densities.
    EXPECT_EQ(tree.cameraSample.pdf, 1.0);
    EXPECT_EQ(tree.cameraSample.pdfReverse, 1.0);
    // The sample and the context point at members of the same tree, so these addresses hold only
    // while the tree stays where it is.
    EXPECT_EQ(tree.cameraSample.crossedIor, &tree.iorVacuum);
    EXPECT_EQ(tree.cameraSample.wavelengthIndex, 255);
    EXPECT_EQ(tree.cameraSample.context, &tree.cameraContext);
    EXPECT_EQ(tree.cameraSample.weight.v[4], 0.f);
    EXPECT_EQ(tree.cameraContext.outerIor, &tree.iorVacuum);
    EXPECT_EQ(tree.cameraContext.attenuation, nullptr);
    EXPECT_EQ(tree.cameraContext.scattering, nullptr);
    EXPECT_EQ(tree.cameraContext.mediumKind, mediumNone);
    EXPECT_EQ(tree.cameraContext.frameBlend, 1.f);
    for (float v : tree.iorVacuum.v)
        EXPECT_EQ(v, 1.f);
    EXPECT_EQ(tree.regularizeRoughness, 0);
    // A new tree starts outside every interior.
    EXPECT_EQ(tree.nested.current, noIndex);
}

TEST(AtlasPtUtils, SeparateMovesAddsNearTheOriginAndStepsBitsFarFromIt)
{
    float3 const d{1.f, -0.5f, 1.f};
    // 32 still takes the small fixed offset, while 32.5 and -40 lie beyond the limit and are moved
    // by whole float steps, 256 for a direction component of 1 and in proportion for smaller ones.
    double3 p{32.0, 32.5, -40.0};
    PtUtils::SeparateBasedOnWo(p, d);
    EXPECT_EQ(p.x, double(float(32.0 + 1.52587890625e-05)));
    // 32.5 down by 128 units in the last place; -40 toward +, by 256.
    EXPECT_EQ(p.y, double(std::bit_cast<float>(std::bit_cast<std::int32_t>(32.5f) - 128)));
    // A float's bits hold sign and magnitude, so lowering the integer of a negative number brings
    // it closer to zero, which is upward. One step near 40 is 2^-18, so 256 of them move -40 to
    // -39.9990234375.
    EXPECT_EQ(p.z, double(std::bit_cast<float>(std::bit_cast<std::int32_t>(-40.f) - 256)));
    EXPECT_GT(p.z, -40.0);
    EXPECT_LT(p.y, 32.5);

    // The result is always a single-precision point.
    double3 q{0.1, -0.3, 1.0 / 3.0};
    // A zero direction moves nothing, which leaves the rounding from double to float as the sole
    // change.
    PtUtils::SeparateBasedOnWo(q, float3{0.f, 0.f, 0.f});
    EXPECT_EQ(q.x, double(0.1f));
    EXPECT_EQ(q.z, double(float(1.0 / 3.0)));
}

TEST(AtlasPtUtils, VisibilityTracesOnlyBetweenDistinctPoints)
{
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    {
        // A quad in the plane z = 0 across the segments below.
        float const corners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        // The inner block ends the partition's life before the device that its scene was made with
        // is released.
        SpacePartition partition;
        partition.embreeScene = tq_test::oneQuadScene(device, corners);

        // The three segments differ in one respect each: the first crosses the quad, the second
        // runs above it from z = 1 to 2, and the third passes the plane at x = 3, outside the
        // quad's range of -1 to 1.
        EXPECT_FALSE(PtUtils::TestVisibility(partition, double3{0, 0, -1}, double3{0, 0, 1}));
        EXPECT_TRUE(PtUtils::TestVisibility(partition, double3{0, 0, 1}, double3{0, 0, 2}));
        EXPECT_TRUE(PtUtils::TestVisibility(partition, double3{3, 0, -1}, double3{3, 0, 1}));
        // 1e-12 apart across the quad: one point, nothing is traced.
        EXPECT_TRUE(PtUtils::TestVisibility(partition, double3{0, 0, -5e-13}, double3{0, 0, 5e-13}));
    }
    rtcReleaseDevice(device);
}

} // namespace
