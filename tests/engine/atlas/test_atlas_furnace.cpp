// Atlas renders whose answer has a closed form, in radiance units (each
// image over the Atlas's own image of a unit-radiance emitter filling the
// view): a white sphere inside the kit's light box shows the lights'
// radiance everywhere, and the wall of a closed Lambert sphere around a
// point light leaves rho I / (pi R^2 (1 - rho)).

#include "tests/engine/atlas/atlas_kit_render.h"
#include "tests/engine/lossless_standards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

constexpr double kPi = 3.141592653589793;

struct ModeCase {
    char const* name;
    std::uint32_t mode;
    std::uint32_t samples;
};

TEST(AtlasFurnace, AWhiteSphereInsideTheLightBoxShowsTheLightsRadianceInEveryMode)
{
    // The sphere fills the centre of the view, the walls its corners.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = atlasUnit(view);
    ASSERT_GT(unit, 0.0);
    constexpr float kRadiance = 2.f;
    // Camera-side paths alone see every sample end on a light: no noise.
    // Direct lighting alone ("ptdl") and light tracing alone ("lt") sample
    // these large, close lights with a spread about 10 and 20 times that of
    // the weighted modes; the 1 % bound would take some 5,000 and 25,000
    // samples a pixel, so they are held to four standard errors of their own
    // image (about 2 % and 5 % at 1024 samples), the weighted modes to 1 %.
    struct Case {
        char const* name;
        std::uint32_t mode;
        std::uint32_t samples;
        bool boundByItsNoise;
    } const modes[] = {{"ppt", kTikiPpt, 16, false},
                       {"ptdl", kTikiPtdl, 1024, true},
                       {"ptmis", kTikiPtmis, 512, false},
                       {"lt", kTikiLt, 1024, true},
                       {"bpt", kTikiBpt, 512, false}};
    for (int split : {1, 4}) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, split, kRadiance);
        kit.sphere(0.5f, double3{0, 0, 0}, *kit.lambert(Rgb{1.f, 1.f, 1.f}));
        view.apply(kit);
        for (Case const& m : modes) {
            SCOPED_TRACE(testing::Message() << m.name << ", " << 6 * split * split << " emitters");
            AtlasSettings s;
            s.mode = m.mode;
            s.samples = m.samples;
            RenderOutcome const out = renderAtlas(kit, s);
            ASSERT_TRUE(sound(out, s.samples));
            RegionStats const sphere = regionStats(out.image, 10, 10, 22, 22);
            double const walls = (out.image.meanY(0, 0, 4, 4) + out.image.meanY(28, 0, 32, 4) +
                                  out.image.meanY(0, 28, 4, 32) + out.image.meanY(28, 28, 32, 32)) /
                                 (4.0 * unit);
            double const bound =
                m.boundByItsNoise ? 4.0 * sphere.standardError / unit : 0.01 * kRadiance;
            std::printf("furnace %s %d: sphere %.5f (se %.5f) walls %.5f (%.2f s)\n", m.name, 6 * split * split,
                        sphere.mean / unit, sphere.standardError / unit, walls, out.seconds);
            EXPECT_NEAR(walls, kRadiance, 0.01 * kRadiance);
            EXPECT_NEAR(sphere.mean / unit, kRadiance, bound);
        }
    }
}

// The kit's standard materials render in the Atlas in their layered form:
// a white conductor and a lossless clear dielectric inside the light box
// keep all its light, as in the path tracer's furnace.
TEST(AtlasFurnace, StandardMaterialsThatKeepAllLightShowTheLightsRadiance)
{
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = atlasUnit(view);
    ASSERT_GT(unit, 0.0);
    constexpr float kRadiance = 2.f;
    for (scene_kit::LosslessStandard const& c : scene_kit::losslessStandards()) {
        SCOPED_TRACE(c.type);
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, kRadiance);
        kit.sphere(0.5f, double3{0, 0, 0}, *kit.standard(c.type, c.setUp));
        ASSERT_TRUE(kit.ok()) << kit.error();
        view.apply(kit);
        AtlasSettings s;
        s.mode = kTikiBpt;
        s.samples = 256;
        RenderOutcome const out = renderAtlas(kit, s);
        ASSERT_TRUE(sound(out, s.samples));
        double const sphere = out.image.meanY(10, 10, 22, 22) / unit;
        std::printf("furnace %s: sphere %.5f (%.2f s)\n", c.type, sphere, out.seconds);
        EXPECT_NEAR(sphere, kRadiance, 0.02 * kRadiance);
    }
}

// Thin random-walk slabs (mean free path 1 mm) in the light box, as in the
// path tracer's furnace: white ones absorb nothing and show the box (with
// the effective length of a short segment over the whole extinction they
// showed 0.659, 0.843 and 0.970 of it at 0.1, 0.5 and 1 mm); a black one
// only absorbs and shows what crosses it over the effective length (0.512
// against the path tracer's 0.503 at 0.1 mm; over the true length it
// would show 0.833).
TEST(AtlasFurnace, ThinWalksGiveBackAllTheLightTheyDoNotAbsorb)
{
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = atlasUnit(view);
    ASSERT_GT(unit, 0.0);
    constexpr float kRadiance = 2.f;
    struct Case {
        double colour;
        double thickness;
        double expected;
        double tolerance;
    } const cases[] = {{1.0, 1e-4, 1.0, 0.015}, {1.0, 5e-4, 1.0, 0.015}, {1.0, 1e-3, 1.0, 0.015},
                       {0.0, 1e-4, 0.49892, 0.04}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << ", " << c.thickness);
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, kRadiance);
        auto* walk = kit.standard("subsurface", [&c](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("color").set(tq::math::Rgbad{{c.colour, c.colour, c.colour, 1.0}}));
        });
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::box(kit, "slab", double3{0, 0, 0}, double3{0.45, 0.45, 0.5 * c.thickness}, *walk);
        view.apply(kit);
        AtlasSettings s;
        s.mode = kTikiBpt;
        s.samples = 256;
        RenderOutcome const out = renderAtlas(kit, s);
        ASSERT_TRUE(sound(out, s.samples));
        RegionStats const slab = regionStats(out.image, 10, 10, 22, 22);
        double const got = slab.mean / unit / kRadiance;
        std::printf("atlas slab of colour %g, %g mm: %.5f of the box (se %.5f), expected %.5f\n", c.colour,
                    1000.0 * c.thickness, got, slab.standardError / unit / kRadiance, c.expected);
        EXPECT_NEAR(got, c.expected, c.tolerance * c.expected);
    }
}

// The wall of a closed Lambert sphere of radius R and albedo rho around a
// point light of intensity I, seen from its centre, against its closed
// form, in every mode of `modes`.
void expectClosedSphere(float radius, float rho, float intensity, std::vector<ModeCase> const& modes)
{
    View const view{{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, 40.f, {32, 32}};
    double const unit = atlasUnit(view);
    ASSERT_GT(unit, 0.0);
    double const expected = rho * intensity / (kPi * radius * radius * (1.0 - rho));
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::closedSphere(kit, radius, rho, intensity);
    view.apply(kit);
    for (ModeCase const& m : modes) {
        SCOPED_TRACE(m.name);
        AtlasSettings s;
        s.mode = m.mode;
        s.samples = m.samples;
        RenderOutcome const out = renderAtlas(kit, s);
        ASSERT_TRUE(sound(out, s.samples));
        double const level = meanY(out) / unit;
        std::printf("sphere R %g rho %g %s: %.5f expected %.5f (%.2f s)\n", radius, rho, m.name, level, expected,
                    out.seconds);
        EXPECT_NEAR(level, expected, 0.015 * expected);
    }
}

TEST(AtlasFurnace, TheClosedSphereLeavesItsClosedFormRadiance)
{
    View const view{{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, 40.f, {32, 32}};
    std::printf("units: atlas %.6g path tracer %.6g ratio %.6g\n", atlasUnit(view), pathTracerUnit(view),
                atlasUnit(view) / pathTracerUnit(view));
    constexpr float kRho = 0.3f;
    constexpr float kRadius = 2.f;
    constexpr float kIntensity = 10.f;
    expectClosedSphere(kRadius, kRho, kIntensity,
                       {{"ptdl", kTikiPtdl, 64}, {"ptmis", kTikiPtmis, 64}, {"lt", kTikiLt, 1024},
                        {"bpt", kTikiBpt, 32}});
    // A point light cannot be hit: the camera-side paths alone see nothing.
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::closedSphere(kit, kRadius, kRho, kIntensity);
    view.apply(kit);
    AtlasSettings s;
    s.mode = kTikiPpt;
    s.samples = 4;
    RenderOutcome const out = renderAtlas(kit, s);
    ASSERT_TRUE(sound(out, s.samples));
    EXPECT_EQ(meanY(out), 0.0);
}

// Hundreds of units across, each bounce has an area density near 1e-7:
// the weights of the strategies that mix must still see paths of sixty
// bounces, which an albedo of 0.9 leaves a sixth of the light to.
TEST(AtlasFurnace, ALargeBrightClosedSphereKeepsItsLongPaths)
{
    constexpr float kRadius = 500.f;
    expectClosedSphere(kRadius, 0.9f, 10.f * kRadius * kRadius, {{"ptmis", kTikiPtmis, 64}, {"bpt", kTikiBpt, 32}});
}

} // namespace
