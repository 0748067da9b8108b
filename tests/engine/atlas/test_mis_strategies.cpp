// The weights of every strategy that forms one fixed path sum to one in the
// bidirectional mode: the camera path's emitter hit, direct lighting, the
// join of a camera-side and a light-side vertex, and the join of a
// light-side vertex with the aperture; also with the light masked out of
// direct lighting where the path meets it, a point light (no hit), a mirror
// at either middle vertex (no joins there), a scattering medium on one
// segment and a light hidden from the camera path's rays (no hit).

#include "tests/engine/atlas/mis_test_path.h"

namespace {

using mis_test::MisPath;
using mis_test::PathOptions;
using namespace tq::quelt;

// The densities of the strategies are products of doubles along different
// orders, some factors rounded to single precision by the emitters.
constexpr double kSumTolerance = 1e-6;

class AtlasMisStrategies : public MisPath {};

TEST_F(AtlasMisStrategies, WeightsOfEveryStrategyFormingThePathSumToOne)
{
    struct Case {
        char const* what;
        PathOptions options;
    };
    Case const cases[] = {
        {"Lambert box, rectangle light", {}},
        {"light masked at v2", {false, 0, false, true}},
        {"point light", {true, 0, false, false}},
        {"mirror at v1", {false, 1, false, false}},
        {"mirror at v2", {false, 2, false, false}},
        {"scattering medium between v1 and v2", {false, 0, true, false}},
        {"camera sees v2", {false, 0, false, false, true}},
        // The light vertex next to the emitter joined to the aperture keeps
        // the hit's share when direct lighting cannot produce the point.
        {"camera sees v2, light masked there", {false, 0, false, true, true}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(build(c.options));
        Weights const w = weights();
        EXPECT_NEAR(w.sum(), 1.0, kSumTolerance)
            << "hit " << w.hit << " direct light " << w.directLight << " indirect " << w.indirect << " aperture "
            << w.aperture;
        // Every strategy the variant keeps takes a real share.
        if (!c.options.pointLight) {
            EXPECT_GT(w.hit, 1e-6);
        }
        if (c.options.specularAt != 1) {
            EXPECT_GT(w.aperture, 1e-6);
        }
        if (c.options.specularAt == 0 && !c.options.shortPath) {
            EXPECT_GT(w.indirect, 1e-6);
        }
        if (c.options.specularAt != 2 && !c.options.maskLightAtV2) {
            EXPECT_GT(w.directLight, 1e-6);
        }
    }
}

// A light hidden from the camera path's rays (an imported area light's
// render flags hide it from every ray past the camera's) is passed by them,
// so the emitter hit forms no path: the other strategies must share the
// whole weight. Counting a share for the hit left it unclaimed, and a card
// under a hidden panel showed a third of the light the same panel gives
// when seen.
TEST_F(AtlasMisStrategies, WithoutTheHitOnAHiddenLightTheOtherStrategiesSumToOne)
{
    for (std::uint32_t mode : {kTikiBpt, kTikiPtmis}) {
        SCOPED_TRACE(mode == kTikiBpt ? "bpt" : "ptmis");
        ASSERT_NO_FATAL_FAILURE(build(PathOptions{}));
        light->flags &= ~Flags(instanceVisibleToIndirect);
        tiki->tikiMode = mode;
        Weights const w = weights();
        EXPECT_NEAR(w.directLight + w.indirect + w.aperture, 1.0, kSumTolerance)
            << "direct light " << w.directLight << " indirect " << w.indirect << " aperture " << w.aperture;
    }
}

TEST_F(AtlasMisStrategies, CameraSideStrategiesAloneSumToOneWithoutLightPaths)
{
    // "ptmis": the emitter hit against direct lighting only.
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "open");
        ASSERT_NO_FATAL_FAILURE(build(PathOptions{false, 0, false, masked}));
        tiki->tikiMode = kTikiPtmis;
        SpecF const ones = specFilled(1.f);
        double const hit = tiki->computeMisImpactEmitter(thread, emitterHit(), ones);
        double const dl = masked ? 0.0 : tiki->computeMisDirectLighting(thread, directLight, 0, false, ones);
        EXPECT_NEAR(hit + dl, 1.0, kSumTolerance);
        if (masked) {
            EXPECT_EQ(hit, 1.0);
        }
    }
}

} // namespace
