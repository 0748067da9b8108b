// The path-vertex trees' bookkeeping on hand-built trees: branch
// construction, extension (allocation, depth, path smoothness), rollback,
// the chain of passed-through surfaces, throughput and area density through
// media, and the extended-range density products.

#include "tests/engine/atlas/scripted_random.h"

#include "engine/atlas/importance_tree.h"
#include "engine/atlas/radiance_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tq::quelt;
using atlas_test::ScriptedRandom;

MaterialSampleBPT sampleOf(float smoothness, SpecF const* ior = nullptr, double pdf = 2.0, double pdfReverse = 3.0)
{
    MaterialSampleBPT s{};
    s.pdf = pdf;
    s.pdfReverse = pdfReverse;
    s.weight = specFilled(0.5f);
    s.weightReverse = specFilled(0.25f);
    s.wi = double3{0.0, 0.0, -1.0};
    s.crossedIor = ior;
    s.smoothness = smoothness;
    s.wavelengthIndex = NodeBranch::kAllLanes;
    return s;
}

NodeTree originOfClass(std::uint16_t flags)
{
    NodeTree o;
    o.branch.flags = flags;
    return o;
}

TEST(AtlasBranch, DensitiesWeightsAndFlags)
{
    SpecF const glass = specFilled(1.5f);
    NodeTree const o = originOfClass(0);
    ControlBounces const bounces{1.f, 2.f};

    // Above 0.995 the density is the selection probability alone.
    struct DensityCase {
        float smoothness;
        double pdf;
        double pdfReverse;
    };
    DensityCase const densities[] = {{0.996f, 0.25, 1.0}, {-0.999f, 0.25, 1.0}, {0.995f, 0.5, 3.0}, {0.2f, 0.5, 3.0}};
    for (DensityCase const& c : densities) {
        NodeBranch const b(o, bounces, nullptr, sampleOf(c.smoothness), 0.7, 0.25f, nullptr);
        EXPECT_DOUBLE_EQ(b.pdf, c.pdf) << c.smoothness;
        EXPECT_EQ(b.pdfReverse, c.pdfReverse) << c.smoothness;
    }

    NodeBranch const reflection(o, bounces, nullptr, sampleOf(0.3f), 0.7, 0.25f, nullptr);
    EXPECT_EQ(reflection.flags & branchNoMediumChange, branchNoMediumChange);
    EXPECT_FLOAT_EQ(reflection.weight.v[5], 2.f); // 0.5 / 0.25
    EXPECT_EQ(reflection.weightReverse.v[0], 0.25f);
    EXPECT_EQ(reflection.origin, &o);
    EXPECT_EQ(reflection.cosine, 0.7);
    EXPECT_EQ(reflection.bounces.glossy, 2.f);
    EXPECT_EQ(reflection.passThroughOf, nullptr);
    EXPECT_EQ(reflection.causticState.state, CausticState::kStart);

    MaterialSampleBPT flagged = sampleOf(0.3f, &glass);
    flagged.reserved = 1;
    NodeBranch const refraction(o, bounces, nullptr, flagged, 0.7, 1.f, nullptr);
    EXPECT_EQ(refraction.flags & (branchNoMediumChange | branchFlagged), branchFlagged);

    // A dispersive sample keeps one lane, eight times over, and the path
    // stays single-lane from then on.
    MaterialSampleBPT dispersive = sampleOf(0.9f, &glass);
    dispersive.wavelengthIndex = 3;
    NodeBranch const one(o, bounces, nullptr, dispersive, 1.0, 0.5f, nullptr);
    EXPECT_EQ(one.flags & branchSingleLane, branchSingleLane);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(one.weight.v[k], k == 3 ? 8.f : 0.f) << k;
    NodeTree const singleOrigin = originOfClass(branchSingleLane);
    NodeBranch const later(singleOrigin, bounces, nullptr, sampleOf(0.3f), 1.0, 1.f, nullptr);
    EXPECT_EQ(later.flags & branchSingleLane, branchSingleLane);
    EXPECT_FLOAT_EQ(later.weight.v[0], 0.5f);

    // The scattering mark comes from the origin or from the new medium.
    SpecF const sigma = specFilled(0.1f);
    NodeTree const scatteringOrigin = originOfClass(branchScattering);
    EXPECT_NE(NodeBranch(scatteringOrigin, bounces, nullptr, sampleOf(0.3f), 1.0, 1.f, nullptr).flags &
                  branchScattering,
              0);
    NestedBranch const foggy{nullptr, &glass, &sigma, &sigma, 0.3f, mediumVolumetric};
    NodeBranch const inFog(o, bounces, &foggy, sampleOf(0.3f), 1.0, 1.f, nullptr);
    EXPECT_NE(inFog.flags & branchScattering, 0);
    EXPECT_EQ(inFog.nestedSource, &foggy);
    EXPECT_EQ(inFog.nested.attenuation, &sigma);
    EXPECT_EQ(NodeBranch(o, bounces, nullptr, sampleOf(0.3f), 1.0, 1.f, nullptr).flags & branchScattering, 0);

    // Without a medium record the sample's context describes the medium.
    MaterialContext ctx{};
    ctx.attenuation = &sigma;
    ctx.scattering = &sigma;
    ctx.anisotropy = 0.4f;
    ctx.mediumKind = mediumRandomWalk;
    MaterialSampleBPT entering = sampleOf(0.3f, &glass);
    entering.context = &ctx;
    NodeTree surface;
    NodeBranch const into(surface, bounces, nullptr, entering, 1.0, 1.f, nullptr);
    EXPECT_EQ(into.nested.material, surface.material);
    EXPECT_EQ(into.nested.ior, &glass);
    EXPECT_EQ(into.nested.scattering, &sigma);
    EXPECT_EQ(into.nested.anisotropy, 0.4f);
    EXPECT_EQ(into.nested.mediumKind, mediumRandomWalk);
    EXPECT_NE(into.flags & branchScattering, 0);
}

TEST(AtlasBranch, RayClassFollowsTheSmoothnessRamp)
{
    SpecF const glass = specFilled(1.5f);
    // The chance of a smooth class at s = 0.65: (5.0000005 s - 2.7500002)^2.
    float const r65 = 5.0000005f * 0.65f - 2.7500002f;
    double const q65 = double(r65 * r65);
    ASSERT_NEAR(q65, 0.25, 1e-6);

    struct Case {
        std::uint16_t originClass;
        float smoothness;
        bool refracts;
        bool withSource;
        double u;
        std::uint16_t expected;
        std::size_t draws;
    };
    Case const cases[] = {
        {rayCamera, 0.55f, false, true, 0.0, rayDiffuse, 1},       // rough: always the diffuse class
        {rayCamera, 0.75f, false, true, 0.999, rayReflection, 1},  // smooth: always kept
        {rayCamera, 0.9f, true, true, 0.999, rayRefraction, 1},
        {rayCamera, 0.65f, false, true, q65 - 1e-3, rayReflection, 1},
        {rayCamera, 0.65f, false, true, q65 + 1e-3, rayDiffuse, 1},
        {rayReflection, 0.8f, true, true, 0.1, rayReflection, 1},  // a smooth class is kept as it is
        {rayRefraction, 0.6f, false, true, 0.1, rayDiffuse, 1},
        {rayDiffuse, 0.99f, true, true, 0.0, rayDiffuse, 0},       // diffuse stays, without a draw
        {rayCamera, 0.99f, true, false, 0.0, rayCamera, 0},        // no source keeps the class
        {rayRefraction, 0.1f, false, false, 0.0, rayRefraction, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.originClass << " s " << c.smoothness << " u " << c.u);
        ScriptedRandom random({c.u});
        NodeTree const o = originOfClass(c.originClass);
        NodeBranch const b(o, ControlBounces{}, nullptr, sampleOf(c.smoothness, c.refracts ? &glass : nullptr), 1.0,
                           1.f, c.withSource ? &random : nullptr);
        EXPECT_EQ(b.rayClass(), c.expected);
        EXPECT_EQ(random.drawn, c.draws);
    }

    // A pass-through keeps the class and names the branch that really left
    // a surface: the origin's own, or the one its origin passed on.
    ScriptedRandom random({0.0});
    NodeTree first = originOfClass(std::uint16_t(rayRefraction) | branchFlagged);
    NodeBranch const through(first, ControlBounces{}, nullptr, sampleOf(NodeBranch::kPassThrough, &glass), 1.0, 1.f,
                             &random);
    EXPECT_EQ(through.rayClass(), rayRefraction);
    EXPECT_EQ(through.passThroughOf, &first.branch);
    EXPECT_EQ(random.drawn, 0u);
    NodeTree second;
    second.branch = through;
    NodeBranch const again(second, ControlBounces{}, nullptr, sampleOf(NodeBranch::kPassThrough, &glass), 1.0, 1.f,
                           &random);
    EXPECT_EQ(again.passThroughOf, &first.branch);
}

TEST(AtlasPdfAreaProduct, RenormalisesExactlyBySteps)
{
    PdfAreaProduct p{1e60, 0};
    p.multiply(1e10);
    EXPECT_EQ(p.exponent, 128);
    EXPECT_EQ(p.mantissa, std::ldexp(1e60 * 1e10, -128));

    // A large density is reduced on its own before the product.
    PdfAreaProduct q{0.5, 0};
    q.multiply(1e300);
    EXPECT_EQ(q.exponent, 896);
    EXPECT_EQ(q.mantissa, 0.5 * std::ldexp(1e300, -896));
    EXPECT_LE(q.mantissa, PdfAreaProduct::kLimit);

    PdfAreaProduct r{1e60, 128};
    r.multiply(PdfAreaProduct{1e60, 256});
    EXPECT_EQ(r.exponent, 128 + 256 + 256);
    EXPECT_EQ(r.mantissa, std::ldexp(1e60 * 1e60, -256));

    // At most 1e64 stays as it is; a small density is raised by the same
    // exact steps, so products far below the double range keep their value.
    PdfAreaProduct s{1.0, 0};
    s.multiply(1e64);
    EXPECT_EQ(s.mantissa, 1e64);
    EXPECT_EQ(s.exponent, 0);
    s.multiply(1e-300);
    EXPECT_EQ(s.exponent, -896);
    EXPECT_EQ(s.mantissa, 1e64 * std::ldexp(1e-300, 896));
    s.multiply(1e-300);
    EXPECT_GE(s.mantissa, PdfAreaProduct::kLowLimit);
    EXPECT_NEAR(std::log10(s.mantissa) + s.exponent * std::log10(2.0), 64.0 - 600.0, 1e-9);
    // Zero stays zero.
    PdfAreaProduct z{1.0, 0};
    z.multiply(0.0);
    EXPECT_EQ(z.mantissa, 0.0);
    EXPECT_EQ(z.exponent, 0);
}

class AtlasTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.create(RadianceTree::kCapacity));
        tree.resetForSample(1);
        root().depth = 1;
        root().kind = nodeEmitter;
        root().pdfArea = PdfAreaProduct{1.0, 0};
        root().throughput = specFilled(2.f);
    }

    RadianceNode& root() { return tree.nodes.data[0]; }

    NodeBranch branchFrom(NodeTree const& from, float smoothness, NestedBranch const* medium = nullptr)
    {
        return NodeBranch(from, ControlBounces{}, medium, sampleOf(smoothness), 1.0, 1.f, nullptr);
    }

    // A vertex placed by a generator: distance, facing the branch head-on.
    static void place(NodeTree& v, double t)
    {
        v.t = t;
        v.inverseDistanceSquared = 1.0 / (t * t);
        v.geometricNormal = float3{0.f, 0.f, 1.f};
        v.kind = nodeSurface;
    }

    RadianceTree tree;
};

TEST_F(AtlasTree, ExtensionAllocatesUpToCapacityThenTheScratchVertex)
{
    EXPECT_EQ(tree.capacity(), 512u);
    EXPECT_EQ(tree.scratch.depth, -1);
    RadianceNode* parent = &root();
    for (std::uint32_t i = 1; i < 512; ++i) {
        RadianceNode& v = tree.extend(*parent, branchFrom(*parent, 0.5f));
        ASSERT_FALSE(tree.isScratch(v)) << i;
        EXPECT_EQ(&v, &tree.nodes.data[i]);
        EXPECT_EQ(v.depth, std::int32_t(i) + 1);
        EXPECT_EQ(parent->childCount, 1u);
        EXPECT_EQ(parent->children[0], i);
        parent = &v;
    }
    EXPECT_EQ(tree.count, 512u);
    // The 513th: no vertex, nothing changed.
    RadianceNode& full = tree.extend(*parent, branchFrom(*parent, 0.5f));
    EXPECT_TRUE(tree.isScratch(full));
    EXPECT_EQ(full.depth, -1);
    EXPECT_EQ(tree.count, 512u);
    EXPECT_EQ(parent->childCount, 0u);
    tree.rollback(*parent, full);
    EXPECT_EQ(tree.count, 512u);

    // A parent holds at most four children.
    tree.resetForSample(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(tree.isScratch(tree.extend(root(), branchFrom(root(), 0.5f))));
    EXPECT_TRUE(tree.isScratch(tree.extend(root(), branchFrom(root(), 0.5f))));
    EXPECT_EQ(root().childCount, 4u);
}

TEST_F(AtlasTree, PassThroughKeepsDepthAndClassAndUsesTheProducingDensity)
{
    ScriptedRandom random({0.0});
    SpecF const glass = specFilled(1.5f);
    // A smooth refraction from the root, then two surfaces crossed straight.
    MaterialSampleBPT smooth = sampleOf(0.9f, &glass, 4.0);
    NodeBranch const b1(root(), ControlBounces{}, nullptr, smooth, 1.0, 0.5f, &random);
    RadianceNode& v1 = tree.extend(root(), b1);
    place(v1, 1.0);
    ASSERT_TRUE(tree.completeExtension(root(), v1, nullptr));
    EXPECT_EQ(v1.depth, 2);
    EXPECT_EQ(v1.branch.rayClass(), rayRefraction);
    v1.pdfArea = PdfAreaProduct{99.0, 0}; // must not enter the vertex beyond

    NodeBranch const b2(v1, ControlBounces{}, nullptr, sampleOf(NodeBranch::kPassThrough, &glass), 1.0, 1.f, &random);
    RadianceNode& v2 = tree.extend(v1, b2);
    EXPECT_EQ(v2.depth, 2);
    EXPECT_EQ(v2.branch.rayClass(), rayRefraction);
    EXPECT_EQ(v2.branch.passThroughOf, &v1.branch);
    place(v2, 2.0);
    ASSERT_TRUE(tree.completeExtension(v1, v2, nullptr));
    // b1's density (0.5 x 4) x |cos| 1 / t^2 from the root's product.
    EXPECT_DOUBLE_EQ(v2.pdfArea.mantissa, 2.0 / 4.0);
    EXPECT_EQ(&v2.producingBranch(), &v1.branch);

    NodeBranch const b3(v2, ControlBounces{}, nullptr, sampleOf(NodeBranch::kPassThrough, &glass), 1.0, 1.f, &random);
    EXPECT_EQ(tree.extend(v2, b3).branch.passThroughOf, &v1.branch);
}

TEST_F(AtlasTree, PathSmoothnessCombinesTheLowerWithTheHigher)
{
    struct Case {
        float parent;
        float branch;
        float expected;
    };
    Case const cases[] = {
        {-1.f, 0.6f, 0.6f},
        {0.7f, -1.f, 0.7f},
        {0.5f, 0.8f, 0.5f * 0.96f},  // the higher one 0.2 off the mirror
        {0.9f, 0.3f, 0.3f * 0.99f},
        {0.2f, 0.2f, 0.2f * 0.5f},   // never below half the lower one
    };
    RadianceNode& mid = tree.extend(root(), branchFrom(root(), 0.5f));
    EXPECT_EQ(mid.pathSmoothness, -1.f); // first vertex after the root
    for (Case const& c : cases) {
        mid.pathSmoothness = c.parent;
        RadianceNode& v = tree.extend(mid, branchFrom(mid, c.branch));
        EXPECT_NEAR(v.pathSmoothness, c.expected, 1e-6f) << c.parent << " " << c.branch;
        tree.rollback(mid, v);
    }
}

TEST_F(AtlasTree, FailedVerticesRollBackAndIgnoredOnesStayChained)
{
    RadianceNode& failed = tree.extend(root(), branchFrom(root(), 0.5f));
    auto const bytes = static_cast<std::uint32_t>(sizeof(MaterialContext) + 100);
    failed.materialContext = tree.takeContext(bytes);
    ASSERT_NE(failed.materialContext, nullptr);
    // Header and data, in whole 32-byte blocks.
    EXPECT_EQ(tree.arenaUsed, MaterialContextRooms::roomFor(bytes));
    EXPECT_EQ(tree.arenaUsed % 32, 0u);
    tree.rollback(root(), failed);
    EXPECT_EQ(tree.count, 1u);
    EXPECT_EQ(root().childCount, 0u);
    EXPECT_EQ(root().children[0], noIndex);
    EXPECT_EQ(tree.arenaUsed, 0u);

    // Two surfaces passed through, then the vertex beyond them.
    RadianceNode& first = tree.extend(root(), branchFrom(root(), 0.5f));
    EXPECT_EQ(&first, &failed); // the slot is reused
    first.kind = nodeNestedIgnored;
    tree.chainIgnored(root(), first);
    RadianceNode& second = tree.extend(root(), branchFrom(root(), 0.5f));
    second.kind = nodeNestedIgnored;
    tree.chainIgnored(root(), second);
    EXPECT_EQ(tree.count, 3u);
    EXPECT_EQ(root().childCount, 0u);
    EXPECT_EQ(tree.nested.ignoredHead, &first);
    EXPECT_EQ(tree.nested.ignoredTail, &second);

    RadianceNode& beyond = tree.extend(root(), branchFrom(root(), 0.5f));
    EXPECT_EQ(&beyond, &tree.nodes.data[3]);
    place(beyond, 1.0);
    ASSERT_TRUE(tree.completeExtension(root(), beyond, nullptr));
    EXPECT_EQ(beyond.firstIgnored, &first);
    EXPECT_EQ(first.firstIgnored, &second);
    EXPECT_EQ(second.firstIgnored, nullptr);
    EXPECT_EQ(tree.nested.ignoredHead, nullptr);
    EXPECT_EQ(tree.nested.ignoredTail, nullptr);
    EXPECT_EQ(root().childCount, 1u);
    EXPECT_EQ(root().children[0], 3u);
}

TEST(AtlasTreeArena, ContextsLargerThanTheSlotFailAndSlotsGrowWithTheScene)
{
    RadianceTree small;
    ASSERT_TRUE(small.create(4));
    EXPECT_EQ(small.arenaBytes(), 4u * 7168u);
    EXPECT_EQ(small.takeContext(7168 + 1), nullptr);
    EXPECT_EQ(small.takeContext(~0u), nullptr); // unknown size: the largest room
    for (int i = 0; i < 4; ++i) {
        MaterialContext* ctx = small.takeContext(7168);
        ASSERT_NE(ctx, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ctx) % 32, 0u);
        EXPECT_EQ(ctx->hitFlags, 0u);
    }
    EXPECT_EQ(small.takeContext(32), nullptr); // the arena is used up

    RadianceTree large;
    ASSERT_TRUE(large.create(4, 20001));
    EXPECT_EQ(large.contextSlot, 20032u);
    EXPECT_NE(large.takeContext(20001), nullptr);
}

class AtlasTreeMedium : public AtlasTree {
protected:
    void SetUp() override
    {
        AtlasTree::SetUp();
        for (unsigned k = 0; k < 8; ++k) {
            sigma.v[k] = 0.1f * float(k + 1);
            lanes.v[k] = float(k + 1) / 36.f;
        }
    }

    // The vertex at distance t beyond a branch of density 2 (probability 1)
    // and weight 0.5 through `medium`.
    RadianceNode& reach(NestedBranch const& medium, double t)
    {
        MaterialSampleBPT const s = sampleOf(0.3f, nullptr, 2.0);
        RadianceNode& v = tree.extend(root(), NodeBranch(root(), ControlBounces{}, &medium, s, 1.0, 1.f, nullptr));
        place(v, t);
        return v;
    }

    static void transmittance(SpecF& out, SpecF const& s, double length)
    {
        for (unsigned k = 0; k < 8; ++k)
            out.v[k] = std::exp(-float(length) * s.v[k]);
    }

    SpecF sigma{};
    SpecF lanes{};
};

TEST_F(AtlasTreeMedium, ThroughputAndDensityThroughAbsorbingAndScatteringMedia)
{
    double const t = 2.0;
    SpecF expectedT;
    transmittance(expectedT, sigma, t);

    NestedBranch const absorbing{nullptr, nullptr, &sigma, nullptr, 0.f, mediumDielectric};
    RadianceNode& a = reach(absorbing, t);
    ASSERT_TRUE(tree.completeExtension(root(), a, &lanes)); // no scattering: the lanes do not matter
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(a.throughput.v[k], 2.f * 0.5f * expectedT.v[k], 1e-6f) << k;
    EXPECT_DOUBLE_EQ(a.pdfArea.mantissa, 2.0 / 4.0);
    tree.rollback(root(), a);

    // Scattering: divided by the chance m of crossing unscattered, which
    // the density takes on.
    NestedBranch const foggy{nullptr, nullptr, &sigma, &sigma, 0.f, mediumVolumetric};
    double mean = 0.0;
    double weighted = 0.0;
    for (unsigned k = 0; k < 8; ++k) {
        mean += expectedT.v[k] / 8.0;
        weighted += double(expectedT.v[k]) * lanes.v[k];
    }
    struct Case {
        SpecF const* lanes;
        double m;
    };
    Case const cases[] = {{nullptr, mean}, {&lanes, weighted}};
    for (Case const& c : cases) {
        RadianceNode& v = reach(foggy, t);
        ASSERT_TRUE(tree.completeExtension(root(), v, c.lanes));
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_NEAR(v.throughput.v[k], expectedT.v[k] / c.m, 1e-5 * expectedT.v[k] / c.m) << k;
        EXPECT_NEAR(v.pdfArea.mantissa, 2.0 * c.m / 4.0, 1e-7);
        tree.rollback(root(), v);
    }
}

TEST_F(AtlasTreeMedium, ChromaticShortSegmentsTakeTheirAbsorptionOverTheEffectiveLength)
{
    // Half of the extinction scatters: the absorbed half is taken over the
    // effective length, the scattered half over the real one. A medium that
    // only scatters crosses as a thick one does, whatever the length (it
    // lost a third of its light at 0.1 mm when all of the extinction was
    // lengthened).
    SpecF halfSigma;
    for (unsigned k = 0; k < 8; ++k)
        halfSigma.v[k] = 0.5f * sigma.v[k];
    NestedBranch const chromatic{nullptr, nullptr, &sigma, &halfSigma, 0.f, mediumRandomWalk};
    NestedBranch const white{nullptr, nullptr, &sigma, &sigma, 0.f, mediumRandomWalk};
    double const t = 0.001;
    double const lengthened = 0.0146036 * std::pow(t, 0.35);

    struct Case {
        NestedBranch const* medium;
        double t;
        std::uint8_t parentKind;
        bool effective;
    };
    Case const cases[] = {
        {&chromatic, t, nodeEmitter, true},
        {&chromatic, t, nodeMedium, false}, // from a scattering event: the real length
        {&chromatic, 0.0015, nodeEmitter, false},
        {&white, t, nodeEmitter, false},
        {&white, 0.0001, nodeEmitter, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " parent kind " << int(c.parentKind)
                                        << (c.medium == &white ? " white" : ""));
        root().kind = c.parentKind;
        RadianceNode& v = reach(*c.medium, c.t);
        ASSERT_TRUE(tree.completeExtension(root(), v, &lanes));
        SpecF realT;
        transmittance(realT, sigma, c.t);
        double mm = 0.0;
        for (unsigned k = 0; k < 8; ++k)
            mm += double(realT.v[k]) * lanes.v[k];
        for (unsigned k = 0; k < 8; ++k) {
            double const absorbed = sigma.v[k] - c.medium->scattering->v[k];
            double const crossed =
                c.effective ? std::exp(-absorbed * lengthened - double(c.medium->scattering->v[k]) * c.t)
                            : double(realT.v[k]);
            EXPECT_NEAR(v.throughput.v[k], crossed / mm, 1e-5 * crossed / mm) << k;
            if (c.effective) {
                EXPECT_LT(crossed, realT.v[k]) << k << ": a longer effective path tints more";
            }
        }
        // The density always takes the real chance.
        EXPECT_NEAR(v.pdfArea.mantissa, 2.0 * mm / (c.t * c.t), 1e-6 * 2.0 * mm / (c.t * c.t));
        tree.rollback(root(), v);
    }
}

TEST_F(AtlasTreeMedium, AnOpaqueScatteringMediumStopsTheTracing)
{
    SpecF const dense = specFilled(100.f);
    NestedBranch const fog{nullptr, nullptr, &dense, &dense, 0.f, mediumVolumetric};
    RadianceNode& v = reach(fog, 1.0);
    EXPECT_FALSE(tree.completeExtension(root(), v, nullptr));
}

} // namespace

namespace {

using namespace tq::quelt;

TEST(AtlasControlBounces, WeightFallsWithTheExcessOverTheLimits)
{
    // Emitter root, a first vertex reached by the emission (never counted),
    // and a vertex behind one diffuse bounce.
    RadianceTree tree;
    RadianceNode root;
    root.kind = nodeEmitter;
    RadianceNode first;
    first.kind = nodeSurface;
    first.branch.origin = &root;
    first.branch.smoothness = 0.9f;
    RadianceNode second;
    second.kind = nodeSurface;
    second.branch.origin = &first;
    second.branch.smoothness = 0.2f;

    struct Case {
        float s;
        unsigned diffuse;
        unsigned glossy;
        float expected;
    };
    Case const cases[] = {
        {0.2f, 2, 5, 1.f},     // exactly the diffuse limit
        {0.2f, 1, 5, 0.f},     // one over
        {0.9f, 5, 0, 0.f},     // one glossy over the glossy limit
        {0.65f, 1, 5, 0.75f},  // half a diffuse bounce over: 1 - 0.5^2
        {0.65f, 5, 0, 0.75f},  // and half a glossy one
        {-1.f, 1, 0, 1.f},     // a pass-through counts nothing
    };
    for (Case const& c : cases)
        EXPECT_NEAR(tree.computeControlBouncesWeight(second, ControlBounces{}, c.s, c.diffuse, c.glossy), c.expected,
                    1e-5f)
            << c.s << " " << c.diffuse << " " << c.glossy;
    // The counts handed in count too.
    EXPECT_EQ(tree.computeControlBouncesWeight(second, ControlBounces{1.f, 0.f}, 0.2f, 2, 5), 0.f);

    // Without limits the path is not walked at all: a chain that never
    // reaches an emitter still gives 1.
    RadianceNode loop;
    loop.kind = nodeSurface;
    loop.branch.origin = &loop;
    EXPECT_EQ(tree.computeControlBouncesWeight(loop, ControlBounces{}, 0.2f, 1024, 1024), 1.f);
}

} // namespace
