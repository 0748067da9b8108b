// The per-sample driver in whole renders: a small lit square in an empty
// scene, so most camera rays meet nothing. Every pixel still takes its
// samples; in light tracing the square's light reaches the film only
// through splats on the aperture, and each lands at the pixel its device
// position falls in: inside the square's image, never in pixels that see
// nothing. A render names once the materials it cannot sample.

#include "tests/engine/atlas/atlas_kit_render.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

TEST(AtlasDriver, SplatsLandInThePixelsTheirPointsAreSeenIn)
{
    constexpr std::uint32_t kSize = 32;
    View const view{{0.f, -0.5f, 3.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 40.f, {kSize, kSize}};
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    // Off the view's centre, so a splat at a mirrored or shifted pixel
    // would land where nothing is seen.
    Instance* square = kit.rectangle(0.5f, 0.5f, scene_kit::placeRectangle({0.45, 0.3, 0}, {0, 0, 1}, {1, 0, 0}),
                                     *kit.lambert(Rgb{0.8f, 0.8f, 0.8f}));
    // Beside and below the camera's view, facing the square.
    kit.rectangle(0.3f, 0.3f, scene_kit::placeRectangle({0, -2.5, 1.0}, {0, 0.928477, -0.371391}, {1, 0, 0}),
                  *kit.areaEmitter(Rgb{1.f, 1.f, 1.f}, 200.f));
    view.apply(kit);
    ASSERT_TRUE(kit.finish()) << kit.error();
    ASSERT_NE(square, nullptr);

    // What each pixel's centre sees: 1 the square, 0 nothing, 2 the light.
    std::vector<int> seen(kSize * kSize, 0);
    std::uint32_t squareId = 0;
    {
        float3 const to{0.45f - view.eye.x, 0.3f - view.eye.y, -view.eye.z};
        float const len = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        float t = 0.f;
        ASSERT_TRUE(kit.trace(view.eye, float3{to.x / len, to.y / len, to.z / len}, squareId, t));
    }
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            float3 o, d;
            kit.pixelRay(o, d, float(x) + 0.5f, float(y) + 0.5f);
            std::uint32_t id = 0;
            float t = 0.f;
            if (kit.trace(o, d, id, t))
                seen[y * kSize + x] = id == squareId ? 1 : 2;
        }
    // A pixel whose neighbours all see the same.
    auto const uniform = [&](std::uint32_t x, std::uint32_t y, int what) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int const nx = int(x) + dx;
                int const ny = int(y) + dy;
                if (nx < 0 || ny < 0 || nx >= int(kSize) || ny >= int(kSize) || seen[ny * kSize + nx] != what)
                    return false;
            }
        return true;
    };

    AtlasSettings s;
    s.mode = kTikiLt;
    s.samples = 16;
    RenderOutcome const out = renderAtlas(kit, s);
    // Every pixel took its samples, those whose rays met nothing included.
    ASSERT_TRUE(sound(out, s.samples));
    int inside = 0;
    int outside = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            if (uniform(x, y, 1)) {
                ++inside;
                EXPECT_GT(out.image.at(x, y).y, 0.f) << x << ", " << y;
            } else if (uniform(x, y, 0)) {
                ++outside;
                EXPECT_EQ(out.image.at(x, y).y, 0.f) << x << ", " << y;
            }
        }
    std::printf("%d pixels inside, %d outside\n", inside, outside);
    EXPECT_GT(inside, 10);
    EXPECT_GT(outside, 20);
}

// The path tracer's form of a standard node left in an Atlas scene renders
// black: each render names it once, beside standard materials of the kit
// (which render in their layered form) and Lambert walls, which it does not.
TEST(AtlasDriver, EachRenderNamesOnceAMaterialItCannotSample)
{
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {16, 16}};
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::furnaceBox(kit, 1, 1.f);
    auto const mirror = [](tq::quelt_sdk::Node& n) {
        EXPECT_TRUE(n.findInput("reflectance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
    };
    tq::quelt_sdk::Node node(kit.scene().sdkScene.get()->createNode(tq::String("conductor"), tq::String("bare"),
                                                                     tq::String()));
    ASSERT_FALSE(node.isNull());
    mirror(node);
    auto* bare = new MaterialStd(node);
    *kit.scene().materials.add() = bare;
    kit.sphere(0.3f, double3{-0.4, 0, 0}, *bare);
    kit.sphere(0.3f, double3{0.4, 0, 0}, *kit.standard("conductor", mirror));
    // Both spheres twice: still one material to name.
    kit.sphere(0.1f, double3{0, 0.6, 0}, *bare);
    view.apply(kit);
    ASSERT_TRUE(kit.ok()) << kit.error();

    tq_test::LogCapture log;
    for (int render = 1; render <= 2; ++render) {
        // The log drops a message that repeats the one before it.
        tq::logNewLine();
        AtlasSettings s;
        s.samples = 4;
        RenderOutcome const out = renderAtlas(kit, s);
        ASSERT_TRUE(sound(out, s.samples));
        EXPECT_EQ(log.count(tq::LogType::Warning,
                            "Atlas: the material 'bare' has no Atlas sampling; its surfaces render black."),
                  std::size_t(render));
    }
    EXPECT_FALSE(log.contains("others have no Atlas sampling"));
}

} // namespace
