// Weights of caustic paths on hand-built camera-side trees: caustics under
// glass seen in a mirror and seen directly, the caustics settings, the
// solid-angle fade of direct lighting, and the chain rules of the state.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/solver_test_support.h"

#include "engine/atlas/caustic_state.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/tree_connection.h"
#include "engine/solvers/tiki.h"

#include <cmath>
#include <vector>

namespace {

using namespace tq::quelt;
using atlas_test::PlainMaterial;

class AtlasCausticWeights : public solver_test::SolverScene {
protected:
    void SetUp() override
    {
        SolverScene::SetUp();
        tiki = std::make_unique<Tiki>(beauty);
        camera.kind = nodeCamera;
        camera.depth = 1;
        rough.lowestSmoothness = 0.2f;
        smooth.lowestSmoothness = 1.f;
    }

    // A camera path whose vertices have the given kinds and materials and
    // are reached by branches of the given smoothness, each segment 1 long;
    // `flags` of each vertex.
    struct Step {
        std::uint8_t kind;
        Material const* material;
        float smoothness;
        std::uint16_t flags;
    };
    ImportanceNode const& path(std::vector<Step> const& steps)
    {
        nodes.assign(steps.size(), ImportanceNode{});
        NodeTree const* parent = &camera;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            ImportanceNode& v = nodes[i];
            v.kind = steps[i].kind;
            v.material = steps[i].material;
            v.flags = steps[i].flags;
            v.t = 1.0;
            v.depth = int(i) + 2;
            v.branch.origin = parent;
            v.branch.smoothness = steps[i].smoothness;
            parent = &v;
        }
        return nodes.back();
    }

    float reach(ImportanceNode const& x, double projectedArea)
    {
        CausticState state;
        return tiki->computeWeightResumingCausticPath(state, x, projectedArea, SolverOld::ReachEmitter);
    }

    std::unique_ptr<Tiki> tiki;
    ImportanceNode camera;
    std::vector<ImportanceNode> nodes;
    PlainMaterial rough{sideReflects};
    PlainMaterial smooth{sideReflects | sideTransmits};
    PlainMaterial light{sideReflects, isEmitter};
};

TEST_F(AtlasCausticWeights, CausticsUnderGlassSeenInAMirrorAndDirectly)
{
    // Camera, mirror, rough floor (reached by the mirror's smooth
    // reflection), glass, emitter: photon gathering at the floor covers it.
    ImportanceNode const& mirrored = path({{nodeSurface, &smooth, 0.f, 0},
                                           {nodeSurface, &rough, 1.f, nodeSmoothReflection},
                                           {nodeSurface, &smooth, 0.2f, nodeDiffuseBounce},
                                           {nodeEmitter, &light, 1.f, 0}});
    for (std::uint32_t mode : {SolverParameters::kComplexityBased, SolverParameters::kAll, SolverParameters::kNone}) {
        tiki->parameters.caustics = mode;
        EXPECT_EQ(reach(mirrored, 1.0), 0.f) << mode;
    }

    // Camera, rough floor, glass, emitter: the floor is seen directly.
    ImportanceNode const& direct = path({{nodeSurface, &rough, 0.f, 0},
                                         {nodeSurface, &smooth, 0.2f, nodeDiffuseBounce},
                                         {nodeEmitter, &light, 1.f, 0}});
    struct Case {
        std::uint32_t mode;
        float expected;
    };
    Case const modes[] = {{SolverParameters::kAll, 1.f}, {SolverParameters::kOnlyDirect, 1.f},
                          {SolverParameters::kNone, 0.f}};
    for (Case const& c : modes) {
        tiki->parameters.caustics = c.mode;
        EXPECT_EQ(reach(direct, 1.0), c.expected) << c.mode;
    }
    // Complexity-based: the fade of the light's solid angle over the chain
    // (two segments: distance 2).
    tiki->parameters.caustics = SolverParameters::kComplexityBased;
    tiki->parameters.causticsComplexity = 0.5f;
    double const t = std::exp2(-9.966466 * 0.5 - 3.3256357);
    for (double w : {0.5 * t, 1.2 * t, 1.7 * t, 3.0 * t}) {
        double const a = std::clamp((w - 0.5 * t) / (1.5 * t), 0.0, 1.0);
        EXPECT_NEAR(reach(direct, w * 4.0), a, 5e-3) << w / t;
    }

    // A rough wall before the floor changes the product: not seen directly.
    ImportanceNode const& walled = path({{nodeSurface, &rough, 0.f, 0},
                                         {nodeSurface, &rough, 0.3f, nodeDiffuseBounce},
                                         {nodeSurface, &smooth, 0.2f, nodeDiffuseBounce},
                                         {nodeEmitter, &light, 1.f, 0}});
    tiki->parameters.caustics = SolverParameters::kOnlyDirect;
    EXPECT_EQ(reach(walled, 1.0), 0.f);
    // No smooth chain at all: not a caustic path.
    ImportanceNode const& plain = path({{nodeSurface, &rough, 0.f, 0}, {nodeEmitter, &light, 0.3f, 0}});
    tiki->parameters.caustics = SolverParameters::kNone;
    EXPECT_EQ(reach(plain, 1.0), 1.f);
}

TEST_F(AtlasCausticWeights, DirectLightingFadesBySolidAngle)
{
    // Camera, rough floor, mirror; the mirror is lit directly along a lobe
    // of smoothness 1 over a connection 1 long: the chain is 2 long.
    ImportanceNode const& mirror = path({{nodeSurface, &rough, 0.f, 0}, {nodeSurface, &smooth, 0.2f, 0}});
    TreeConnection c;
    c.distance = 1.0;
    c.cosineB = 1.0;
    tiki->parameters.causticsComplexity = 0.5f;
    struct Case {
        double solidAngle;
        float expected;
        float tolerance;
    };
    Case const cases[] = {{0.01, 1.f, 0.f}, {0.001, 1.f / 3.f, 0.01f}, {0.0002, 0.f, 0.f}};
    for (Case const& k : cases) {
        tiki->parameters.caustics = SolverParameters::kComplexityBased;
        float const w = tiki->computeWeightCausticPathDL(mirror, c, 1.f, float(k.solidAngle * 4.0));
        EXPECT_NEAR(w, k.expected, k.tolerance) << k.solidAngle;
        // A rough lobe toward the light is no caustic in any mode.
        for (std::uint32_t mode : {SolverParameters::kComplexityBased, SolverParameters::kAll,
                                   SolverParameters::kOnlyDirect, SolverParameters::kNone}) {
            tiki->parameters.caustics = mode;
            EXPECT_EQ(tiki->computeWeightCausticPathDL(mirror, c, 0.5f, 1.f), 1.f);
        }
    }
}

TEST_F(AtlasCausticWeights, ChainsAndTheOtherConnections)
{
    // 0.85 keeps a chain unfaded, 0.55 starts none.
    CausticState s;
    s.advance(1.0, 0.55f);
    EXPECT_EQ(s.state, CausticState::kNotCaustic);
    s = CausticState{};
    s.advance(1.0, 0.7f);
    EXPECT_EQ(s.state, CausticState::kInsideChain);
    EXPECT_NEAR(s.weight, 3.3333333f * 0.7f - 1.8333334f, 1e-6f);
    s.advance(2.0, 0.85f);
    EXPECT_EQ(s.state, CausticState::kInsideChain);
    EXPECT_EQ(s.distance, 3.0);
    float const w = s.weight;
    s.advance(0.5, 0.7f);
    EXPECT_EQ(s.state, CausticState::kCaustic);
    EXPECT_EQ(s.distance, 3.5);
    EXPECT_EQ(s.product, -1.f);
    EXPECT_NEAR(s.weight, w * (1.f - CausticState::fade(0.7f)), 1e-6f);
    s.advance(1.0, 0.5f);
    s.advance(1.0, -1.f);
    EXPECT_EQ(s.product, -0.5f);
    EXPECT_EQ(s.distance, 3.5);

    // Aperture and indirect connections of a caustic light path: 1 when
    // complexity-based, 0 without caustics.
    RadianceTree tree;
    RadianceNode l;
    l.t = 1.0;
    l.branch.causticState.state = CausticState::kCaustic;
    l.branch.causticState.product = -1.f;
    l.branch.causticState.distance = 2.0;
    ImportanceNode const& x = path({{nodeSurface, &rough, 0.f, 0}});
    tiki->parameters.caustics = SolverParameters::kComplexityBased;
    EXPECT_EQ(tiki->computeWeightCausticPathDA(tree, l, 0.3f), 1.f);
    EXPECT_EQ(tiki->computeWeightCausticPathIndirect(tree, x, l, 0.3f, 0.3f, 1.0), 1.f);
    tiki->parameters.caustics = SolverParameters::kNone;
    EXPECT_EQ(tiki->computeWeightCausticPathDA(tree, l, 0.3f), 0.f);
    EXPECT_EQ(tiki->computeWeightCausticPathIndirect(tree, x, l, 0.3f, 0.3f, 1.0), 0.f);
    // Seen by the aperture along a smooth lobe, a light path inside its
    // chain is not a caustic yet; its rough end is.
    tiki->parameters.caustics = SolverParameters::kOnlyDirect;
    l.branch.causticState.state = CausticState::kInsideChain;
    EXPECT_EQ(tiki->computeWeightCausticPathDA(tree, l, 0.9f), 1.f);
    EXPECT_EQ(tiki->computeWeightCausticPathDA(tree, l, 0.3f), 1.f);
    tiki->parameters.caustics = SolverParameters::kNone;
    EXPECT_EQ(tiki->computeWeightCausticPathDA(tree, l, 0.3f), 0.f);
}

} // namespace
