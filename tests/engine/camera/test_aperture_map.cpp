// The aperture map: the area a circular opening lets through, independence
// from the thread count, the grating multiplied in, a turned bladed
// opening, and the settings that have no map.

#include "engine/camera/qsi_camera.h"
#include "engine/images/image_float.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace camera_test;
using tq::quelt::ImageFloat;
using tq::quelt::QsiCamera;
using tq::quelt::uint2;

// Sums in double over every pixel, so small float values aren't lost in a large map. An image
// without pixels gives 0/0, a NaN that no comparison below accepts.
double mean(ImageFloat const& image)
{
    double s = 0.0;
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::uint32_t x = 0; x < image.width(); ++x)
            s += image.at(x, y);
    return s / double(image.pixelCount());
}

// Sizes are compared first, so memcmp never runs past the smaller image. The comparison is of
// bits, stricter than a float compare: 0 and -0 count as different.
bool identical(ImageFloat const& a, ImageFloat const& b)
{
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.image.data, b.image.data, sizeof(float) * a.pixelCount()) == 0;
}

TEST(ApertureMap, CircleCoversItsAreaWhateverTheThreads)
{
    QsiCamera camera;
    // d acts as the opening's radius and e as the side of the square map: π·2²/4.04² ≈ 0.77 of the
    // map is open. The circle, 4 across, just fits, leaving the corner pixel dark.
    constexpr float d = 2.0f, e = 2.02f * d;
    ImageFloat one, eight;
    ASSERT_TRUE(camera.computeApertureMap(one, ImageFloat(), 1.0f, d, e, 128, 1));
    ASSERT_TRUE(camera.computeApertureMap(eight, ImageFloat(), 1.0f, d, e, 128, 8));
    // Bit equality, not a tolerance: splitting the work over threads must not change even the
    // rounding.
    EXPECT_TRUE(identical(one, eight));
    EXPECT_NEAR(mean(one), M_PI * d * d / (e * e), 0.01);
    EXPECT_FLOAT_EQ(one.at(64, 64), 1.0f);
    EXPECT_FLOAT_EQ(one.at(0, 0), 0.0f);
    // No thread renders nothing.
    ImageFloat none;
    ASSERT_TRUE(camera.computeApertureMap(none, ImageFloat(), 1.0f, d, e, 64, 0));
    // An exact 0 also shows that the map has pixels, since the mean of an empty image would be
    // NaN.
    EXPECT_EQ(mean(none), 0.0);
}

TEST(ApertureMap, GratingMultipliesTheOpening)
{
    QsiCamera camera;
    ImageFloat black, white, open, through, blocked;
    ASSERT_TRUE(black.create(uint2{16, 16}));
    black.set(0.0f);
    ASSERT_TRUE(white.create(uint2{16, 16}));
    white.set(1.0f);
    ASSERT_TRUE(camera.computeApertureMap(open, ImageFloat(), 1.0f, 1.0f, 4.0f, 64, 3));
    // The 16×16 gratings are coarser than the 64×64 map, so they are stretched over it. A factor
    // of 1 must leave the opening as it was and a factor of 0 must darken it completely.
    ASSERT_TRUE(camera.computeApertureMap(through, white, 1.0f, 1.0f, 4.0f, 64, 3));
    ASSERT_TRUE(camera.computeApertureMap(blocked, black, 1.0f, 1.0f, 4.0f, 64, 3));
    EXPECT_EQ(mean(blocked), 0.0);
    EXPECT_NEAR(mean(through), mean(open), 1e-6);
}

TEST(ApertureMap, SettingsWithoutAMapFailAndWriteNothing)
{
    QsiCamera camera;
    float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one value: d is zero, infinite or negative, e is zero or NaN, or the map
    // side m is 0.
    struct Case {
        float d, e;
        unsigned m;
    } const cases[] = {{0.0f, 4.0f, 64}, {1.0f, 0.0f, 64}, {inf, 4.0f, 64}, {1.0f, nan, 64}, {1.0f, 4.0f, 0},
                       {-1.0f, 4.0f, 64}};
    for (Case const& c : cases) {
        ImageFloat out;
        // The 2×2 image filled with 7 is a marker: if its width and value survive, the failed call
        // neither resized nor wrote the output.
        ASSERT_TRUE(out.create(uint2{2, 2}));
        out.set(7.0f);
        EXPECT_FALSE(camera.computeApertureMap(out, ImageFloat(), 1.0f, c.d, c.e, c.m, 2)) << c.d << " " << c.e;
        EXPECT_EQ(out.width(), 2u);
        EXPECT_EQ(out.at(1, 1), 7.0f);
    }
}

class ApertureRig : public CameraRig {};

TEST_F(ApertureRig, TurnedBladesTurnTheMap)
{
    // Six blades 1 mm from the axis (f 42 mm at f/21), over 4 mm.
    ASSERT_TRUE(lensIn("aperture", "shape").set("straight"));
    ASSERT_TRUE(lensIn("aperture", "blades").set(6ull));
    ASSERT_TRUE(lensStep("fStop").set(21.0));
    ASSERT_TRUE(cameraIn("exposureMode").set("manual"));
    constexpr unsigned m = 128;
    constexpr float e = 4.0f;
    // The rotation is set before setScene, which builds the blade polygon from the scene, and a
    // new camera is used per angle. The lambda returns void because the ASSERT macros need that.
    auto render = [&](double degrees, ImageFloat& out) {
        ASSERT_TRUE(lensIn("aperture", "rotation").set(degrees));
        QsiCamera camera;
        camera.setScene(scene);
        ASSERT_EQ(camera.aperturePolygon.size, 6u);
        ASSERT_TRUE(camera.computeApertureMap(out, ImageFloat(), 1.0f, 1.0f, e, m, 4));
    };
    ImageFloat straight, turned;
    render(0.0, straight);
    // A hexagon repeats every 60°, so 30° gives the largest change; a turn of 60° would give the
    // same map again.
    render(30.0, turned);
    // Even with its corners at 1 mm the hexagon covers about 2.6 of 16 mm², or 0.16, so this rules
    // out two empty maps agreeing.
    EXPECT_GT(mean(straight), 0.1);
    EXPECT_NEAR(mean(turned), mean(straight), 1e-3);
    // Each pixel of the turned map is the unturned map 30° back.
    double const c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    double worst = 0.0, total = 0.0;
    for (std::uint32_t y = 0; y < m; ++y) {
        for (std::uint32_t x = 0; x < m; ++x) {
            double const px = x + 0.5 - m / 2.0, py = y + 0.5 - m / 2.0;
            // Turns the pixel centre back by 30° about the map's centre. For px = 31.5, py = 0.5
            // it gives bx ≈ 91.5, by ≈ 48.7, which atBilinear takes as fractions of the side,
            // 0.715 and 0.380.
            double const bx = c * px + s * py + m / 2.0, by = -s * px + c * py + m / 2.0;
            float const back = straight.atBilinear(float(bx / m), float(by / m));
            double const diff = std::fabs(double(turned.at(x, y)) - back);
            worst = std::max(worst, diff);
            total += diff;
        }
    }
    EXPECT_LT(total / (m * m), 0.01);
    // Interpolation blurs the blade edges, so a single edge pixel may be far off while the average
    // above stays small.
    EXPECT_LT(worst, 0.5);
    // The unturned hexagon differs from the turned one.
    EXPECT_FALSE(identical(straight, turned));
}

TEST_F(ApertureRig, GratingFilterNodeGivesTheGratingMap)
{
    QsiCamera camera;
    camera.setScene(scene);
    // No grating among the lens filters: no rotation, nothing read.
    camera.gratingRotation = 1.0f;
    // Having no grating counts as success, not as an error.
    EXPECT_TRUE(camera.loadGratingFilter());
    // The 1 stored beforehand makes the reset visible.
    EXPECT_EQ(camera.gratingRotation, 0.0f);
    EXPECT_TRUE(camera.gratingMap.empty());

    Node grating = scene.createNode(String("gratingFilter"), String("grating"), String());
    ASSERT_FALSE(grating.isNull());
    ASSERT_TRUE(grating[String("opacity")].set(0.0));
    ASSERT_TRUE(grating[String("resolution")].set(1024ull));
    ASSERT_TRUE(grating[String("rotation")].set(90.0));
    ASSERT_TRUE(lens[String("filters")].appendElement().setNode(grating));
    grating.nodePrep();
    // The same camera finds the new filter without another setScene.
    ASSERT_TRUE(camera.loadGratingFilter());
    // The node holds degrees, the camera radians.
    EXPECT_FLOAT_EQ(camera.gratingRotation, float(M_PI / 2));
    ASSERT_EQ(camera.gratingMap.width(), 1024u);
    ASSERT_EQ(camera.gratingMap.height(), 1024u);
    // A clear grating passes all light: every byte 255 is 1.
    for (std::uint32_t y = 0; y < 1024; y += 37)
        for (std::uint32_t x = 0; x < 1024; x += 41)
            ASSERT_FLOAT_EQ(camera.gratingMap.at(x, y), 1.0f) << x << ", " << y;
}

} // namespace
