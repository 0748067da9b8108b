// The weights by integrator mode and switch on the fixed path: the modes
// without competing strategies, the equal shares of "disableMis", the
// "uniqueUnion" override, emitters seen from the camera, emitters that do
// not emit toward the vertex, bent shading frames, light vertices on
// surfaces that cast no shadows, and the end terms at the emitter root.

#include "tests/engine/atlas/mis_test_path.h"

#include <limits>

namespace {

using mis_test::MisPath;
using mis_test::PathOptions;
using namespace tq::quelt;

// NaN marks a table cell with no expected weight. It compares unequal even to itself, so such a
// cell has to be found with std::isnan and never with ==.
constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();
// Weights of a few terms, rounded to single precision on the way.
constexpr double kWeightTolerance = 1e-6;

// Fixture holding one default path per test. gtest makes a new fixture object for every test, so a
// test may change the mode, the switches, the instance flags or the nodes without restoring them,
// as long as no pointer to one of its locals is followed later.
class AtlasMisModes : public MisPath {
protected:
    // A fatal failure inside build only returns from build. The wrapper turns it into a failure of
    // SetUp, and gtest then skips the test body instead of running it on a half-built path.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(PathOptions{})); }

    // The names count from one on the camera side, so v2 is element 1 of cameraSide. On the light
    // side the index matches the name: node 0 is the emitter root y0, and y1 is the first vertex
    // after it.
    ImportanceNode const& v2() const { return *cameraSide[1]; }
    RadianceNode const& y1() const { return thread.radianceTree.nodes[1]; }
    RadianceNode const& y2() const { return thread.radianceTree.nodes[2]; }

    // The aperture join of the light vertex next to the emitter.
    TreeConnection apertureOfY1() const
    {
        // Only the node is exchanged. The evaluations stay those of the fixture's own aperture
        // join, so this copy suits checks of equal shares or of zero against non-zero, not of
        // exact balanced weights.
        TreeConnection c = aperture;
        c.radianceNode = &y1();
        return c;
    }
};

TEST_F(AtlasMisModes, ModesAndSwitchesTable)
{
    // One row holds the three settings and the weight expected from each of the four functions, in
    // the order in which got, expected and names are filled below.
    struct Case {
        char const* what;
        std::uint32_t mode;
        bool disableMis;
        bool uniqueUnion;
        double hit;
        double directLight;
        double aperture;
        double indirect;
    };
    // With "disableMis" the bpt shares are one over the number of strategies for that path length:
    // 1/4 for the hit at depth 4, 1/(3+1) for direct light, 1/(2+1) for the aperture and 1/(3+2)
    // for the join. The lengths differ, so the row adds up to about 1.033 and not to one. In ptmis
    // only two strategies compete, hence 0.5 each.
    Case const cases[] = {
        {"ppt", kTikiPpt, false, false, 1.0, 0.0, 0.0, 0.0},
        {"ptdl", kTikiPtdl, false, false, 0.0, 1.0, 0.0, 0.0},
        {"lt", kTikiLt, false, false, 0.0, 0.0, 1.0, 0.0},
        {"ptmis disableMis", kTikiPtmis, true, false, 0.5, 0.5, 0.0, 0.0},
        // Hit at depth 4, direct light from depth 3, the light vertex of
        // depth 2 to the aperture, camera depth 3 joined to light depth 2.
        {"bpt disableMis", kTikiBpt, true, false, 0.25, 0.25, 1.0 / 3.0, 0.2},
        {"ppt uniqueUnion disableMis", kTikiPpt, true, true, 1.0, 1.0, 1.0, 1.0},
        {"bpt uniqueUnion disableMis", kTikiBpt, true, true, 1.0, 1.0, 1.0, 1.0},
        {"ptmis uniqueUnion alone", kTikiPtmis, false, true, kUnchecked, kUnchecked, 0.0, 0.0},
    };
    SpecF const ones = specFilled(1.f);
    TreeConnection const ap = apertureOfY1();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row writes all three settings, so no row depends on what the one before it left
        // behind.
        tiki->tikiMode = c.mode;
        tiki->disableMis = c.disableMis;
        tiki->uniqueUnion = c.uniqueUnion;
        double const got[] = {
            tiki->computeMisImpactEmitter(thread, emitterHit(), ones),
            tiki->computeMisDirectLighting(thread, directLight, 0, false, ones),
            tiki->computeMisDirectAperture(thread, thread.radianceTree, ap, eye, 0),
            tiki->computeMisIndirectConnection(thread, v2(), y1(), indirect, 0, 0, nullptr, nullptr),
        };
        double const expected[] = {c.hit, c.directLight, c.aperture, c.indirect};
        char const* const names[] = {"hit", "direct light", "aperture", "indirect"};
        for (int k = 0; k < 4; ++k) {
            // EXPECT_NEAR against NaN fails for any result, so unchecked cells must be skipped
            // here.
            if (!std::isnan(expected[k])) {
                EXPECT_NEAR(got[k], expected[k], kWeightTolerance) << names[k];
            }
        }
    }
}

TEST_F(AtlasMisModes, AnEmitterSeenFromTheCameraTakesTheWholeWeightInEveryMode)
{
    // The copy is hung directly below the camera root, and its pass-through link is cleared so
    // that nothing still ties it to the longer path it came from. The fixture's own hit stays as
    // it was.
    ImportanceNode seen = emitterHit();
    seen.branch.origin = &thread.importanceTree.nodes[0];
    seen.branch.passThroughOf = nullptr;
    for (std::uint32_t mode : {kTikiPpt, kTikiPtdl, kTikiPtmis, kTikiLt, kTikiBpt})
        for (bool disable : {false, true}) {
            tiki->tikiMode = mode;
            tiki->disableMis = disable;
            // The comparison is exact because no other strategy enters the weight. Even kTikiLt
            // gives 1 here, although the table above expects 0 from it for the hit at depth 4.
            EXPECT_EQ(tiki->computeMisImpactEmitter(thread, seen, specFilled(1.f)), 1.f) << mode << " " << disable;
        }
}

TEST_F(AtlasMisModes, NoEmissionTowardTheVertexGivesNoBidirectionalWeight)
{
    SpecF const ones = specFilled(1.f);
    // The hit: the emitter's context looks at its back.
    ImportanceNode behind = emitterHit();
    // The node stores a pointer to this context, so the copy has to live until the last weight of
    // the test is computed. Negating all three components turns the direction to the other side of
    // the surface.
    MaterialContext ctx = emitterContext;
    ctx.woLocal = float3{-ctx.woLocal.x, -ctx.woLocal.y, -ctx.woLocal.z};
    behind.materialContext = &ctx;
    // Direct lighting: a connection arriving from behind the light.
    TreeConnection fromBehind = directLight;
    // Only the direction is reversed; the sampled point and the evaluations remain, so a change in
    // the weight comes from the side of the light alone.
    fromBehind.direction = -fromBehind.direction;
    for (std::uint32_t mode : {kTikiPtmis, kTikiBpt}) {
        tiki->tikiMode = mode;
        bool const bidirectional = mode == kTikiBpt;
        float const hit = tiki->computeMisImpactEmitter(thread, behind, ones);
        float const dl = tiki->computeMisDirectLighting(thread, fromBehind, 0, false, ones);
        if (bidirectional) {
            EXPECT_EQ(hit, 0.f);
            EXPECT_EQ(dl, 0.f);
        } else {
            // Without light paths the emission does not enter.
            EXPECT_GT(hit, 0.f);
            EXPECT_GT(dl, 0.f);
        }
    }
}

TEST_F(AtlasMisModes, BentShadingFramesAndTheExclusionFlagLeaveOutTheLightSide)
{
    SpecF const ones = specFilled(1.f);
    tiki->tikiMode = kTikiPtmis;
    // The ptmis weight serves as the reference: its denominator holds the hit and direct lighting
    // but no strategy that starts at the light.
    float const cameraOnly = tiki->computeMisDirectLighting(thread, directLight, 0, false, ones);
    tiki->tikiMode = kTikiBpt;
    float const all = tiki->computeMisDirectLighting(thread, directLight, 0, false, ones);
    // Light-side terms only add to the denominator, so the full bidirectional weight must be the
    // smaller one. This also makes sure the equalities below compare two different figures.
    EXPECT_GT(cameraOnly, all);
    // The flag set to true must give the ptmis weight to the last bit while the mode is still bpt.
    EXPECT_EQ(tiki->computeMisDirectLighting(thread, directLight, 0, true, ones), cameraOnly);

    MaterialContext bent{};
    bent.hitFlags = hitFrameBent;
    // The bent frame is set on v2, the vertex that direct lighting starts from. The context is a
    // local, so the pointer is set back to null below before the test ends.
    cameraSide[1]->materialContext = &bent;
    EXPECT_EQ(tiki->computeMisDirectLighting(thread, directLight, 0, false, ones), cameraOnly);
    tiki->disableMis = true;
    // The count of strategies follows the same rule as the densities: two remain at a bent frame,
    // giving 1/2, and four return once the context is removed, giving 1/4.
    EXPECT_EQ(tiki->computeMisDirectLighting(thread, directLight, 0, false, ones), 0.5f);
    cameraSide[1]->materialContext = nullptr;
    EXPECT_EQ(tiki->computeMisDirectLighting(thread, directLight, 0, false, ones), 0.25f);
}

TEST_F(AtlasMisModes, DirectionalGuidingScalesTheLightSideDensityOfDirectLightingAndHits)
{
    SpecF const ones = specFilled(1.f);
    // The reference weights must be taken before the sun is set up, since the guiding tables
    // change what the same calls return afterwards.
    double const unguided = tiki->computeMisDirectLighting(thread, directLight, 0, false, ones);
    double const cameraOnly = tiki->computeMisDirectLighting(thread, directLight, 0, true, ones);
    double const hitUnguided = tiki->computeMisImpactEmitter(thread, emitterHit(), ones);
    tiki->tikiMode = kTikiPtmis;
    double const hitCameraOnly = tiki->computeMisImpactEmitter(thread, emitterHit(), ones);
    // The guided weights below are compared with the unguided ones, so the mode has to return to
    // bpt after the ptmis reference was taken.
    tiki->tikiMode = kTikiBpt;

    // The light as a guided sun whose disk favours one quadrant.
    guiding::Manager& g = tiki->guiding;
    ASSERT_TRUE(g.directionalEmitters.create(1));
    std::uint64_t const n = kit->scene().renderData.emitters.size;
    ASSERT_TRUE(g.directionalOfEmitter.create(n));
    // Each emitter needs an entry: a slot in directionalEmitters or kNone. All start as kNone,
    // then the light alone is given slot 0.
    for (std::uint64_t i = 0; i < n; ++i)
        g.directionalOfEmitter[i] = guiding::Manager::kNone;
    g.directionalOfEmitter[light->emitterData->listIndex] = 0;
    guiding::QuadTreeFullDepth tree;
    ASSERT_TRUE(tree.create());
    // Level 1 of the tree has four cells. Giving the whole contribution to the first makes the
    // distribution uneven, so the density differs from that of an unguided sun.
    for (std::uint32_t i = 0; i < 4; ++i) {
        guiding::DirectionalContribution& node = tree.nodes[guiding::QuadTreeFullDepth::levelStart(1) + i];
        node = guiding::DirectionalContribution{i == 0 ? 640.f : 0.f, 64.f};
    }
    guiding::DirectionalEmitter& sun = g.directionalEmitters[0];
    ASSERT_TRUE(sun.updateCdf(tree, 1));
    sun.active = true;
    SceneRenderData const& data = kit->scene().renderData;
    double const f = sun.computePdf(sample.position, v2().position, data.sphereCentre, data.inverseSphereRadius);
    // If the factor were close to 1, the ratio below would come out right even with guiding
    // ignored.
    ASSERT_GT(std::fabs(f - 1.0), 0.05);

    // The light-side terms, and only they, scale with the density squared.
    double const guided = tiki->computeMisDirectLighting(thread, directLight, 0, false, ones);
    // One over a weight is the sum of all terms divided by the strategy's own, so subtracting the
    // camera-only figure leaves the light-side terms. With weights of 0.5 camera-only and 0.25
    // unguided that part is 4 - 2 = 2; a factor f of 1.5 makes it 4.5, and 4.5 / 2 is 2.25, which
    // is f squared.
    double const ratio = (1.0 / guided - 1.0 / cameraOnly) / (1.0 / unguided - 1.0 / cameraOnly);
    EXPECT_NEAR(ratio, f * f, 1e-4 * f * f);

    // So do those of the hit, by the density of the cell its segment
    // crosses: every strategy starting a light path on the sun agrees on it.
    double const fHit = sun.computePdf(emitterHit().position, mis::parentOf(emitterHit())->position,
                                       data.sphereCentre, data.inverseSphereRadius);
    ASSERT_GT(std::fabs(fHit - 1.0), 0.05);
    double const hitGuided = tiki->computeMisImpactEmitter(thread, emitterHit(), ones);
    double const hitRatio = (1.0 / hitGuided - 1.0 / hitCameraOnly) / (1.0 / hitUnguided - 1.0 / hitCameraOnly);
    EXPECT_NEAR(hitRatio, fHit * fHit, 1e-4 * fHit * fHit);
}

TEST_F(AtlasMisModes, AChromaticMediumAtTheJoinDropsTheStrategiesTowardTheCamera)
{
    // On this path the strategy beyond the join toward the camera is the
    // aperture join: without it the others share what it took.
    Weights const all = weights();
    // The context is attached to the fixture's own connections rather than to copies, because
    // weights() takes no arguments and works on those.
    MaterialContext chromatic{};
    chromatic.mediumKind = mediumRandomWalk;
    directLight.evaluationA.contributions[0].context = &chromatic;
    indirect.evaluationB.contributions[0].context = &chromatic;
    Weights const w = weights();
    // With the aperture's share gone, the others grow by 1 / (1 - share): a share of 0.2 would
    // turn a weight of 0.3 into 0.3 / 0.8 = 0.375. The hit keeps its former weight, so the sum is
    // not checked here.
    double const rest = 1.0 - all.aperture;
    EXPECT_NEAR(w.directLight, all.directLight / rest, kWeightTolerance);
    EXPECT_NEAR(w.indirect, all.indirect / rest, kWeightTolerance);
    EXPECT_NEAR(w.hit, all.hit, kWeightTolerance) << "the hit has no join";
}

TEST_F(AtlasMisModes, LightVerticesOnSurfacesThatCastNoShadowsGetNoApertureWeight)
{
    float const before = tiki->computeMisDirectAperture(thread, thread.radianceTree, aperture, eye, 0);
    // A positive weight beforehand shows that the zero below comes from the cleared flag and not
    // from the path itself.
    EXPECT_GT(before, 0.f);
    floor->flags &= ~Flags(instanceCastShadows);
    EXPECT_EQ(tiki->computeMisDirectAperture(thread, thread.radianceTree, aperture, eye, 0), 0.f);
    // The vertex next to the emitter is not tested.
    wall->flags &= ~Flags(instanceCastShadows);
    // By now neither the floor nor the wall casts shadows, and the join at y1 must still get a
    // weight.
    TreeConnection const ap = apertureOfY1();
    EXPECT_GT(tiki->computeMisDirectAperture(thread, thread.radianceTree, ap, eye, 0), 0.f);
}

TEST_F(AtlasMisModes, EndTermsAtTheEmitterRoot)
{
    RadianceNode const& y0 = thread.radianceTree.nodes[0];
    MaterialEvaluateBPT evaluation{};
    evaluation.count = 1;
    // This is a reference into the evaluation that the end term points at, so each row of the loop
    // changes what the function sees without rebuilding anything.
    MaterialContributionBPT& e = evaluation.contributions[0];
    e = aperture.evaluationB.contributions[0];
    TreeEval const end{0.5, &y1(), nullptr, &evaluation};
    PdfAreaProduct const camera = PdfAreaProduct::of(3.0);

    Impact hit;
    hit.element = y0.element;
    hit.uv = y0.uv;
    hit.instance = light->index;
    // The density is taken with every emitter allowed, so it stays the same for the masked row and
    // can serve as the fixed part of the expected values.
    double const q = tiki->pdfEmitterAreaSampleDL(y1(), hit, y0.position, false, ~0ull);
    ASSERT_GT(q, 0.0);
    // Terms enter the sum as squared densities: with q = 2 and the camera density 3 this would be
    // 36.
    double const directLightTerm = (q * 3.0) * (q * 3.0);

    struct Case {
        char const* what;
        double pdfReverse;
        float smoothness;
        bool masked;
        bool withHit;
    };
    // The table copies the original reverse density before the loop overwrites it. The row with
    // both terms must stay first, since it yields the hit term that the masked row is compared
    // with.
    Case const cases[] = {
        {"both terms", e.pdfReverse, 0.f, false, true},
        {"reverse density 0: no hit", 0.0, 0.f, false, false},
        {"negative smoothness: no hit", e.pdfReverse, -0.5f, false, false},
        {"masked: the hit alone", e.pdfReverse, 0.f, true, true},
    };
    double hitTerm = 0.0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        e.pdfReverse = c.pdfReverse;
        e.smoothness = c.smoothness;
        // Clearing the light's bit takes it out of direct lighting. The shift needs a list index
        // below 64.
        region.activePrimary = c.masked ? ~(std::uint64_t(1) << light->emitterData->listIndex) : ~0ull;
        PdfAreaProduct const r =
            tiki->computeRemainingMisDirectApertureTowardsEmitterDL(thread, y1(), y0, camera, 1, end, 0);
        double const value = std::ldexp(r.mantissa, int(r.exponent));
        if (c.masked) {
            EXPECT_NEAR(value, hitTerm, 1e-12 * hitTerm);
        } else if (!c.withHit) {
            EXPECT_NEAR(value, directLightTerm, 1e-12 * directLightTerm);
        } else {
            // The hit term has no separate formula here; it is what remains of the full sum once
            // the direct lighting term is taken away.
            hitTerm = value - directLightTerm;
            EXPECT_GT(hitTerm, 0.0);
        }
    }
}

} // namespace
