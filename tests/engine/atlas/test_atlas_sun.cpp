// A sun in Atlas renders. A Lambert plane under the kit's sun shows
// rho E cos(theta) / pi in radiance units; in a room lit through a window,
// directional guiding starts the sun's light paths where they were useful
// more often and weights them by that density: on or off, the image is the
// same.

#include "tests/engine/atlas/atlas_render_sets.h"

#include "engine/atlas/guiding_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

// Even, so that the guiding test can split the image into two halves of 16 rows each.
constexpr std::uint32_t kSize = 32;

// Compares rendered means with a closed form: the image mean divided by atlasUnit must match
// albedo times irradiance times cosine over pi, in both render modes.
TEST(AtlasSun, APlaneUnderTheSunShowsItsIrradiance)
{
    constexpr double kPi = 3.141592653589793;
    constexpr float kAlbedo = 0.5f;
    constexpr float kIrradiance = 4.f;
    View const view{{0.f, 0.f, 2.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 40.f, {kSize, kSize}};
    double const unit = atlasUnit(view);
    ASSERT_GT(unit, 0.0);
    struct Case {
        char const* name;
        std::uint32_t mode;
    };
    // The cosine also fixes the sun's direction: 0.6 gives a sine of 0.8 and the unit vector (0.8,
    // 0, 0.6). The expected radiance is 0.5 * 4 * 1 / pi = 0.6366 for the overhead sun and 0.3820
    // for the tilted one.
    for (double const cosine : {1.0, 0.6}) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::lambertPlane(kit, 20.f, kAlbedo);
        double const sine = std::sqrt(1.0 - cosine * cosine);
        ASSERT_NE(kit.sun(double3{sine, 0.0, cosine}, Rgb{1.f, 1.f, 1.f}, kIrradiance), nullptr) << kit.error();
        view.apply(kit);
        double const expected = kAlbedo * kIrradiance * cosine / kPi;
        for (Case const& c : {Case{"ptdl", kTikiPtdl}, Case{"bpt", kTikiBpt}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", cosine " << cosine);
            AtlasSettings s;
            s.mode = c.mode;
            s.samples = 16;
            RenderOutcome const out = renderAtlas(kit, s);
            ASSERT_TRUE(sound(out, s.samples));
            // The mean covers the whole image, so the plane has to fill the view; background
            // pixels would pull it away from the expected value.
            RegionStats const plane = regionStats(out.image, 0, 0, kSize, kSize);
            std::printf("%s, cosine %.1f: %.5f (se %.5f) against %.5f\n", c.name, cosine, plane.mean / unit,
                        plane.standardError / unit, expected);
            EXPECT_NEAR(plane.mean / unit, expected, 0.01 * expected);
        }
    }
}

// Renders the same room in pairs that differ only in directionalGuiding, then compares the means
// of the two sets. It also checks that guiding really took place, since two unguided sets would
// agree trivially.
TEST(AtlasSun, DirectionalGuidingOnAndOffAgree)
{
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::SunRoom const room = scene_kit::sunRoom(kit, uint2{kSize, kSize}, 0.25f, 0.5f, 10.f);
    ASSERT_TRUE(kit.finish()) << kit.error();
    ASSERT_NE(room.sun, nullptr);

    constexpr std::uint32_t kRenders = 24;
    std::vector<scene_kit::Image> on, off;
    // How often the guided disc starts paths toward the window's centre and
    // toward a point below the room, relative to uniform, after each render.
    bool guided = false;
    double towardWindow = 0.0;
    double pastTheRoom = 0.0;
    for (std::uint32_t k = 0; k < kRenders; ++k) {
        AtlasSettings s;
        s.mode = kTikiBpt;
        s.samples = 64;
        // Both renders of a pair share this id, while each pair gets its own.
        s.hostId = 2000 + k;
        s.afterRender = [&](Tiki& tiki) {
            guided = tiki.guiding.directionalEmitters.size == 1 && tiki.guiding.directionalEmitters[0].active;
            // Leaves before element 0 is read when there is not exactly one emitter. Such a render
            // adds nothing to the sums, though the printed averages still divide by kRenders.
            if (!guided)
                return;
            // The fourth column of the sun's matrix is its translation, taken here as the disc's
            // position.
            auto const& m = room.sun->matrix.m;
            double3 const disc{m[0][3], m[1][3], m[2][3]};
            SceneRenderData const& data = kit.scene().renderData;
            auto const& sun = tiki.guiding.directionalEmitters[0];
            towardWindow += sun.computePdf(disc, double3{1.0, 0.0, scene_kit::SunRoom::kWindowHeight},
                                           data.sphereCentre, data.inverseSphereRadius);
            pastTheRoom += sun.computePdf(disc, double3{0.0, -1.2, -1.5}, data.sphereCentre, data.inverseSphereRadius);
        };
        RenderOutcome const a = renderAtlas(kit, s);
        ASSERT_TRUE(sound(a, s.samples));
        // Has to come before the second render: s keeps its callback, which would overwrite
        // guided.
        EXPECT_TRUE(guided) << "the sun's disc was never guided";
        on.push_back(a.image);
        s.directionalGuiding = false;
        RenderOutcome const b = renderAtlas(kit, s);
        ASSERT_TRUE(sound(b, s.samples));
        off.push_back(b.image);
    }
    std::printf("guided density toward the window %.3f, past the room %.3f\n", towardWindow / kRenders,
                pastTheRoom / kRenders);
    // Both sums run over the same renders, so their ratio needs no division by kRenders.
    EXPECT_GT(towardWindow, 1.5 * pastTheRoom) << "the disc did not learn where the window is";
    char const* const names[2] = {"top", "bottom"};
    for (std::uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        // Multiplies before dividing: k = 1 gives 32 / 2 = 16, so the halves are rows 0 to 15 and
        // 16 to 31.
        std::uint32_t const y0 = k * kSize / 2;
        RegionStats const g = meanOverRenders(on, 0, y0, kSize, y0 + kSize / 2);
        RegionStats const u = meanOverRenders(off, 0, y0, kSize, y0 + kSize / 2);
        std::printf("%s: %.5f (se %.5f) guided, %.5f (se %.5f) not\n", names[k], g.mean, g.standardError, u.mean,
                    u.standardError);
        // Requires four standard errors of the difference to fit inside the 2 % tolerance, so
        // noise alone is unlikely to fail the next check. For a mean of 1 the error must stay
        // below 0.005.
        EXPECT_LT(4.0 * differenceError(g, u), 0.02 * u.mean) << "too few samples for the bound";
        EXPECT_NEAR(g.mean, u.mean, 0.02 * u.mean);
    }
}

} // namespace
