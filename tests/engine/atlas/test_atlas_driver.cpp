// The per-sample driver in whole renders: a small lit square in an empty
// scene, so most camera rays meet nothing. Every pixel still takes its
// samples; in light tracing the square's light reaches the film only
// through splats on the aperture, and each lands at the pixel its device
// position falls in: inside the square's image, never in pixels that see
// nothing. A render names once the materials it cannot sample. A camera
// that blocks some of its rays still has every sample of a pixel counted, so
// that blocked rays darken the pixel.

#include "tests/engine/atlas/atlas_kit_render.h"
#include "tests/support/log_capture.h"

#include "engine/camera/camera_thin_lens.h"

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

TEST(AtlasDriver, ABlockedCameraRayStillCountsItsSample)
{
    constexpr std::uint32_t kSize = 32;
    constexpr int kSub = 8; // sub-pixel positions per side for the open share
    // Down at the floor and the walls, the light out of view: no pixel on
    // the vignetting circle holds a sharp edge whose open part could differ
    // much from the whole.
    View const view{{-0.5f, -0.5f, 0.6f}, {0.4f, 0.3f, -1.f}, {0.f, 0.f, 1.f}, 70.f, {kSize, kSize}};
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    lambertBox(kit, view, 0.5f);
    ASSERT_TRUE(kit.finish()) << kit.error();

    AtlasSettings s;
    s.mode = kTikiPtmis;
    s.samples = 256;
    RenderOutcome const open = renderAtlas(kit, s);
    ASSERT_TRUE(sound(open, s.samples));

    // Optical vignetting blocks every ray more than the vignetting circle's
    // angle off the axis: here 25 degrees, well inside the corners. The
    // share of each pixel's footprint that stays open, and which pixels lie
    // wholly on one side with a margin of a quarter pixel.
    CameraThinLens& camera = kit.scene().thinLensCamera;
    float3 const axis = camera.frame.normal;
    double const limit = std::tan(25.0 * 3.141592653589793 / 180.0);
    auto const openAt = [&](float x, float y) {
        float3 o, d;
        kit.pixelRay(o, d, x, y);
        double const c = double(d.x * axis.x + d.y * axis.y + d.z * axis.z);
        return std::sqrt(std::max(0.0, 1.0 - c * c)) < limit * c;
    };
    enum Side { kEdge, kOpen, kShut };
    std::vector<double> openShare(kSize * kSize, 0.0);
    std::vector<Side> side(kSize * kSize, kEdge);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i)
                    if (openAt(float(x) + (float(i) + 0.5f) / kSub, float(y) + (float(j) + 0.5f) / kSub))
                        openShare[y * kSize + x] += 1.0 / (kSub * kSub);
            int open = 0;
            for (int j = 0; j <= kSub; ++j)
                for (int i = 0; i <= kSub; ++i)
                    open += openAt(float(x) - 0.25f + 1.5f * float(i) / kSub, float(y) - 0.25f + 1.5f * float(j) / kSub);
            if (open == 0)
                side[y * kSize + x] = kShut;
            else if (open == (kSub + 1) * (kSub + 1))
                side[y * kSize + x] = kOpen;
        }
    camera.opticalVignetting = 1.f;
    camera.vignettingDistance = 1.f;
    camera.vignettingRadius2 = float(limit * limit);
    RenderOutcome const blocked = renderAtlas(kit, s);
    // Every pixel took its samples, also those whose rays were all blocked.
    ASSERT_TRUE(sound(blocked, s.samples));

    // A fully blocked pixel stays black; an open one is the open render's;
    // a pixel on the circle keeps its open share, the blocked samples
    // counting as nothing.
    double shut = 0.0;
    double sums[2][2] = {}; // [open, edge][blocked, expected]
    int counts[3] = {};
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            std::size_t const i = std::size_t(y) * kSize + x;
            double const got = blocked.image.at(x, y).y;
            ++counts[side[i]];
            if (side[i] == kShut) {
                shut = std::max(shut, got);
                continue;
            }
            int const k = side[i] == kOpen ? 0 : 1;
            sums[k][0] += got;
            sums[k][1] += openShare[i] * open.image.at(x, y).y;
        }
    std::printf("%d open, %d on the circle (%.5f against %.5f), %d shut\n", counts[kOpen], counts[kEdge],
                sums[1][0], sums[1][1], counts[kShut]);
    ASSERT_GT(counts[kOpen], 100);
    ASSERT_GT(counts[kEdge], 20);
    ASSERT_GT(counts[kShut], 100);
    EXPECT_EQ(shut, 0.0);
    EXPECT_NEAR(sums[0][0], sums[0][1], 0.02 * sums[0][1]);
    EXPECT_NEAR(sums[1][0], sums[1][1], 0.04 * sums[1][1]);
}

} // namespace
