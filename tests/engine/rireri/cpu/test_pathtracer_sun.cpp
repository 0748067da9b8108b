// A sun in path-traced renders: a Lambert plane under the kit's sun (the
// directional light of a "sun" node on its far disc) shows rho E cos(theta)
// / pi in radiance units, the irradiance the sun declares.

#include "tests/engine/atlas/atlas_kit_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

TEST(PathTracerSun, APlaneUnderTheSunShowsItsDeclaredIrradiance)
{
    constexpr double kPi = 3.141592653589793;
    constexpr float kAlbedo = 0.5f;
    constexpr float kIrradiance = 4.f;
    constexpr std::uint32_t kSize = 32;
    View const view{{0.f, 0.f, 2.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 40.f, {kSize, kSize}};
    double const unit = pathTracerUnit(view);
    ASSERT_GT(unit, 0.0);
    for (double const cosine : {1.0, 0.6}) {
        SCOPED_TRACE(testing::Message() << "cosine " << cosine);
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::lambertPlane(kit, 20.f, kAlbedo);
        double const sine = std::sqrt(1.0 - cosine * cosine);
        ASSERT_NE(kit.sun(double3{sine, 0.0, cosine}, Rgb{1.f, 1.f, 1.f}, kIrradiance), nullptr) << kit.error();
        view.apply(kit);
        scene_kit::RenderSettings s;
        s.samples = 64;
        s.threads = 4;
        s.targetNoise = 0;
        RenderOutcome out;
        tq_test::runWithWatchdog("path tracer render", [&] { out = kit.render(s); }, std::chrono::seconds(600));
        ASSERT_TRUE(out.ended && !out.failed);
        RegionStats const plane = regionStats(out.image, 0, 0, out.image.width, out.image.height);
        double const expected = kAlbedo * kIrradiance * cosine / kPi;
        std::printf("cosine %.1f: %.5f (se %.5f) against %.5f\n", cosine, plane.mean / unit,
                    plane.standardError / unit, expected);
        EXPECT_NEAR(plane.mean / unit, expected, 0.02 * expected);
    }
}

} // namespace
