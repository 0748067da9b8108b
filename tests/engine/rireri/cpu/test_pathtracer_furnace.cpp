// The path tracer end to end on the scene kit's scenes, rendered through its
// render loop to the sample limit and read back as mean XYZ per pixel:
// white furnaces, where every surface must show the lights' radiance, and
// Lambert surfaces whose radiance has a closed form.

#include "tests/engine/engine_test_util.h"
#include "tests/engine/lossless_standards.h"
#include "tests/engine/scene_kit.h"

#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectral_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using scene_kit::Kit;
using scene_kit::RenderOutcome;
using scene_kit::RenderSettings;
using tq::quelt::double3;
using tq::quelt::float3;
using tq::quelt::Matrix4d;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";
constexpr double pi = 3.141592653589793;

// Renders to the sample limit at the lowest noise target. `typicalY`, when
// given, is the pixel value the scene is expected to show: the camera is
// exposed so that it lands mid-range, where the noise that decides when a
// pixel has enough samples is measured.
// `bounces` limits every kind of scattering, a random walk's steps too.
RenderOutcome renderKit(Kit& kit, double samples, double typicalY = 0.0, long long bounces = 8)
{
    RenderOutcome out;
    // A few path threads: the suite runs many test programs at once. The
    // watchdog only catches a render that never ends.
    tq_test::runWithWatchdog("kit render", [&] {
        RenderSettings settings;
        settings.samples = samples;
        settings.threads = 4;
        settings.targetNoise = 0;
        settings.bounces = bounces;
        // The camera's exposure is 1e-4 / 2^ev.
        if (typicalY > 0.0)
            settings.ev = std::clamp(std::log2(1e-4 * typicalY / 0.25), -10.0, 30.0);
        out = kit.render(settings);
    }, std::chrono::seconds(300));
    return out;
}

// A camera as the kit places it.
struct View {
    float3 eye, target, up;
    float fov;
    tq::quelt::uint2 resolution;

    void apply(Kit& kit) const { kit.camera(eye, target, up, fov, resolution); }
};

// Mean Y of a white surface of radiance 1 filling the view: the scale of the
// camera's pixel values, which depends on the lens and the field of view.
double unitRadianceY(View const& view)
{
    Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    scene_kit::viewFillingEmitter(kit, view.eye, view.target, 1.f);
    view.apply(kit);
    RenderOutcome const out = renderKit(kit, 64);
    EXPECT_TRUE(out.ended && !out.failed);
    return out.image.meanY(0, 0, view.resolution.x, view.resolution.y);
}

TEST(PathTracerFurnace, AWhiteSphereInsideTheLightBoxShowsTheLightsRadiance)
{
    // The sphere fills the centre of the view, the walls its corners.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = unitRadianceY(view);
    ASSERT_GT(unit, 0.0);
    for (int split : {1, 2, 4}) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, split, 2.f);
        kit.sphere(0.5f, double3{0, 0, 0}, *kit.lambert(tq::quelt::Rgb{1.f, 1.f, 1.f}));
        view.apply(kit);
        RenderOutcome const out = renderKit(kit, 256, 2.0 * unit);
        ASSERT_TRUE(out.ended && !out.failed) << split;
        double const sphere = out.image.meanY(10, 10, 22, 22);
        double const walls =
            (out.image.meanY(0, 0, 4, 4) + out.image.meanY(28, 0, 32, 4) + out.image.meanY(0, 28, 4, 32) +
             out.image.meanY(28, 28, 32, 32)) /
            4.0;
        double const expected = 2.0 * unit;
        EXPECT_NEAR(walls, expected, 0.01 * expected) << 6 * split * split << " emitters";
        EXPECT_NEAR(sphere, expected, 0.01 * expected) << 6 * split * split << " emitters";
    }
}

TEST(PathTracerFurnace, AVolumeThatOnlyScattersInsideTheLightBoxShowsTheLightsRadiance)
{
    // A sphere of medium of optical diameter about 1 and albedo 1: in a
    // uniform field nothing is lost, so it shows the walls' radiance, once
    // for even and once for forward scattering. The same sphere absorbing as
    // much as it scatters shows clearly less, so the medium is there.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = unitRadianceY(view);
    ASSERT_GT(unit, 0.0);
    for (float g : {0.f, 0.6f}) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, 2.f);
        kit.sphere(0.5f, double3{0, 0, 0}, *kit.volume(tq::quelt::Rgb{1.f, 1.f, 1.f}, 1.f, 0.f, g));
        view.apply(kit);
        RenderOutcome const out = renderKit(kit, 256, 2.0 * unit);
        ASSERT_TRUE(out.ended && !out.failed) << g;
        double const expected = 2.0 * unit;
        EXPECT_NEAR(out.image.meanY(10, 10, 22, 22), expected, 0.02 * expected) << "g " << g;
        EXPECT_NEAR(out.image.meanY(0, 0, 4, 4), expected, 0.02 * expected) << "g " << g;
    }
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::furnaceBox(kit, 1, 2.f);
    kit.sphere(0.5f, double3{0, 0, 0}, *kit.volume(tq::quelt::Rgb{1.f, 1.f, 1.f}, 1.f, 1.f));
    view.apply(kit);
    RenderOutcome const out = renderKit(kit, 64, 2.0 * unit);
    ASSERT_TRUE(out.ended && !out.failed);
    EXPECT_LT(out.image.meanY(10, 10, 22, 22), 0.8 * 2.0 * unit);
}

TEST(PathTracerFurnace, StandardMaterialsThatKeepAllLightShowTheLightsRadiance)
{
    // A white conductor (reflectance 1, so F = 1, energy compensation on)
    // and a lossless clear dielectric, each a sphere inside the light box.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = unitRadianceY(view);
    ASSERT_GT(unit, 0.0);
    for (scene_kit::LosslessStandard const& c : scene_kit::losslessStandards()) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, 2.f);
        kit.sphere(0.5f, double3{0, 0, 0}, *kit.standard(c.type, c.setUp));
        ASSERT_TRUE(kit.ok()) << kit.error();
        view.apply(kit);
        RenderOutcome const out = renderKit(kit, 256, 2.0 * unit);
        ASSERT_TRUE(out.ended && !out.failed) << c.type;
        double const expected = 2.0 * unit;
        EXPECT_NEAR(out.image.meanY(10, 10, 22, 22), expected, 0.02 * expected) << c.type;
    }
}

TEST(PathTracerFurnace, BlendsOfLosslessMaterialsShowTheLightsRadiance)
{
    // A smooth and a rough clear dielectric blended on one sphere. Laid 80
    // over 80 in order they leave 4 % of the surface uncovered, which light
    // crosses unchanged; shared 100 and 100 they cover all of it.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = unitRadianceY(view);
    ASSERT_GT(unit, 0.0);
    struct Case {
        bool ordered;
        double opacity;
    } const cases[] = {{true, 80.0}, {false, 100.0}};
    for (Case const& c : cases) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, 2.f);
        auto* glass = kit.standard("dielectric", [](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("transmittance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
            EXPECT_TRUE(n.findInput("roughness").set(0.0));
        });
        auto* frosted = kit.standard("dielectric", [](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("transmittance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
            EXPECT_TRUE(n.findInput("roughness").set(30.0));
            EXPECT_TRUE(n.findInput("ior").set(1.33));
        });
        auto* blend = kit.blend(c.ordered, {{glass, c.opacity}, {frosted, c.opacity}});
        ASSERT_TRUE(kit.ok()) << kit.error();
        kit.sphere(0.5f, double3{0, 0, 0}, *blend);
        view.apply(kit);
        RenderOutcome const out = renderKit(kit, 256, 2.0 * unit);
        ASSERT_TRUE(out.ended && !out.failed) << c.ordered;
        double const expected = 2.0 * unit;
        EXPECT_NEAR(out.image.meanY(10, 10, 22, 22), expected, 0.02 * expected)
            << (c.ordered ? "ordered" : "unordered");
    }
}

TEST(PathTracerFurnace, RandomWalksGiveBackTheirColour)
{
    // A grey walk returns what a grey diffuse surface does, for even and for
    // forward scattering (the quick plastic's 0.5); so does a blend of a
    // diffuse base and a walk, whose walks leave through the walk's share of
    // the surface, not the base's; a white walk returns the light box, but
    // for the walks cut at the scattering limit (250 steps: 8 % of the light
    // in a lossless interior of this sphere, 0.921 of the box; forward
    // scattering walks longer and keeps 0.845). The walks trace their steps
    // in the sphere's own space: a sphere of half the radius, turned and
    // scaled to the same size, returns the same. The grey walks come out
    // 1.0 % above the diffuse surface, the blend 0.1 %; the bands are a few
    // times the spread of the renders (a tenth of a per cent), so that a
    // walk that loses or gains a few per cent fails.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = unitRadianceY(view);
    ASSERT_GT(unit, 0.0);
    double const grey = 0.4;
    Matrix4d turned = Matrix4d::identity();
    double const c = std::cos(0.7), s = std::sin(0.7);
    turned.m[0][0] = 2.0 * c;
    turned.m[0][2] = 2.0 * s;
    turned.m[2][0] = -2.0 * s;
    turned.m[2][2] = 2.0 * c;
    turned.m[1][1] = 2.0;
    auto render = [&](auto const& material, bool placedTurned = false) {
        Kit kit(kDefinitions);
        EXPECT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, 2.f);
        tq::quelt::Material* m = material(kit);
        EXPECT_TRUE(kit.ok()) << kit.error();
        if (placedTurned)
            kit.sphere(0.25f, turned, *m);
        else
            kit.sphere(0.5f, double3{0, 0, 0}, *m);
        view.apply(kit);
        // A walk takes many steps: the scattering limit at its largest.
        RenderOutcome const out = renderKit(kit, 256, 2.0 * grey * unit, 250);
        EXPECT_TRUE(out.ended && !out.failed);
        return out.image.meanY(10, 10, 22, 22);
    };
    auto diffuse = [](Kit& kit, double reflectance) {
        return kit.standard("orenNayar", [reflectance](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("reflectance").set(tq::math::Rgbad{{reflectance, reflectance, reflectance, 1.0}}));
            EXPECT_TRUE(n.findInput("gd").set(0.0));
        });
    };
    auto walk = [](Kit& kit, double colour, double anisotropy) {
        return kit.standard("subsurface", [colour, anisotropy](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("color").set(tq::math::Rgbad{{colour, colour, colour, 1.0}}));
            EXPECT_TRUE(n.findInput("anisotropy").set(anisotropy));
        });
    };
    double const base = render([&](Kit& kit) { return diffuse(kit, grey); });
    ASSERT_GT(base, 0.0);
    struct Case {
        char const* what;
        std::function<tq::quelt::Material*(Kit&)> material;
        double expected, below, above;
        bool placedTurned = false;
    } const cases[] = {
        {"grey walk", [&](Kit& kit) { return walk(kit, grey, 0.0); }, base, 0.015, 0.025},
        {"grey walk, forward", [&](Kit& kit) { return walk(kit, grey, 0.5); }, base, 0.015, 0.025},
        {"grey walk, forward, turned and scaled sphere", [&](Kit& kit) { return walk(kit, grey, 0.5); }, base,
         0.015, 0.025, true},
        {"grey base and walk",
         [&](Kit& kit) { return kit.blend(false, {{diffuse(kit, grey), 80.0}, {walk(kit, grey, 0.5), 20.0}}); }, base,
         0.02, 0.02},
        {"white walk", [&](Kit& kit) { return walk(kit, 1.0, 0.0); }, 0.921 * 2.0 * unit, 0.02, 0.02},
        {"white walk, forward", [&](Kit& kit) { return walk(kit, 1.0, 0.5); }, 0.845 * 2.0 * unit, 0.02, 0.02},
    };
    for (Case const& c : cases) {
        double const got = render(c.material, c.placedTurned);
        std::printf("%s: %.5f of %.5f\n", c.what, got / c.expected, c.expected);
        EXPECT_GT(got, (1.0 - c.below) * c.expected) << c.what;
        EXPECT_LT(got, (1.0 + c.above) * c.expected) << c.what;
    }
}

TEST(PathTracerFurnace, ThinWalksGiveBackAllTheLightTheyDoNotAbsorb)
{
    // Slabs of 0.1, 0.5 and 1 mm with a random-walk interior (mean free path
    // 1 mm) face the camera inside the light box. Below 1.5 mm a crossing's
    // absorption is taken over an effective length longer than the
    // crossing, so thin parts keep their tint. White ones absorb nothing and
    // show the box; with the whole extinction over that length they showed
    // 0.665, 0.847 and 0.970 of it. Black ones only absorb: all they show is
    // what crosses them unscattered, the mean over the diffuse entry of the
    // effective length's transmittance (exp(-0.0146036 (d/mu)^0.35 / mfp),
    // the true length's past 1.5 mm), as before; over the true length alone
    // they would show 0.833 and 0.443.
    View const view{{0.f, 0.f, -0.9f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 90.f, {32, 32}};
    double const unit = unitRadianceY(view);
    ASSERT_GT(unit, 0.0);
    struct Case {
        double colour;
        double thickness;
        double expected;
        double tolerance;
    } const cases[] = {{1.0, 1e-4, 1.0, 0.015},     {1.0, 5e-4, 1.0, 0.015},     {1.0, 1e-3, 1.0, 0.015},
                       {0.0, 1e-4, 0.49892, 0.02}, {0.0, 5e-4, 0.29173, 0.02}};
    for (Case const& c : cases) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::furnaceBox(kit, 1, 2.f);
        auto* walk = kit.standard("subsurface", [&c](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("color").set(tq::math::Rgbad{{c.colour, c.colour, c.colour, 1.0}}));
        });
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::box(kit, "slab", double3{0, 0, 0}, double3{0.45, 0.45, 0.5 * c.thickness}, *walk);
        view.apply(kit);
        RenderOutcome const out = renderKit(kit, 256, 2.0 * unit, 250);
        ASSERT_TRUE(out.ended && !out.failed);
        double const got = out.image.meanY(10, 10, 22, 22) / (2.0 * unit);
        std::printf("slab of colour %g, %g mm: %.5f of the box, expected %.5f\n", c.colour, 1000.0 * c.thickness, got,
                    c.expected);
        EXPECT_NEAR(got, c.expected, c.tolerance * c.expected) << "colour " << c.colour << ", " << c.thickness;
    }
}

TEST(PathTracerFurnace, ClosedSphereAroundAPointLightSumsEveryBounce)
{
    // Inside a closed sphere of albedo ρ around a point light of intensity I
    // at its centre the wall's radiance is ρ/π · I/R² · 1/(1 − ρ); eight
    // bounces leave out ρ⁸ of it.
    double const rho = 0.3, intensity = 2.0, radius = 1.5;
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::closedSphere(kit, float(radius), float(rho), float(intensity));
    View const view{{0.f, 0.f, 0.3f}, {0.f, 0.f, -1.f}, {0.f, 1.f, 0.f}, 60.f, {16, 16}};
    view.apply(kit);
    double const expected = rho / pi * intensity / (radius * radius) / (1.0 - rho) * unitRadianceY(view);
    RenderOutcome const out = renderKit(kit, 256, expected);
    ASSERT_TRUE(out.ended && !out.failed);
    EXPECT_NEAR(out.image.meanY(0, 0, 16, 16), expected, 0.015 * expected);
}

// The radiance a Lambert plane at z = 0 shows, averaged over the points a
// block of pixels sees (4 × 4 rays per pixel), against the block's mean.
// Blocks that see anything but the plane are left out.
struct PlaneCheck {
    int checked = 0;
    double worst = 0.0;
};

template <class Radiance>
PlaneCheck comparePlane(Kit& kit, View const& view, scene_kit::Image const& image, tq::quelt::Instance const& plane,
                        std::uint32_t block, Radiance radiance, double tolerance)
{
    PlaneCheck check;
    double const unit = unitRadianceY(view);
    constexpr int rays = 4;
    for (std::uint32_t by = 0; by + block <= image.height; by += block)
        for (std::uint32_t bx = 0; bx + block <= image.width; bx += block) {
            double expected = 0.0;
            bool onPlane = true;
            for (std::uint32_t j = 0; j < block * rays && onPlane; ++j)
                for (std::uint32_t i = 0; i < block * rays && onPlane; ++i) {
                    float3 o, d;
                    kit.pixelRay(o, d, float(bx) + (float(i) + 0.5f) / rays, float(by) + (float(j) + 0.5f) / rays);
                    std::uint32_t instance = 0;
                    float t = 0.f;
                    onPlane = kit.trace(o, d, instance, t) && instance == plane.index;
                    expected += radiance(double(o.x + t * d.x), double(o.y + t * d.y));
                }
            if (!onPlane)
                continue;
            expected *= unit / double(block * block * rays * rays);
            double const got = image.meanY(bx, by, bx + block, by + block);
            EXPECT_NEAR(got, expected, tolerance * expected) << "block at " << bx << ", " << by;
            check.worst = std::max(check.worst, std::fabs(got / expected - 1.0));
            ++check.checked;
        }
    return check;
}

TEST(PathTracerAnalytic, LambertPlaneUnderAPointLight)
{
    // E = I h / d³ at distance d from a light at height h; L = ρ/π · E.
    double const rho = 0.5, intensity = 3.0, h = 1.0;
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    tq::quelt::Instance* plane = scene_kit::lambertPlane(kit, 8.f, float(rho));
    kit.pointLight(double3{0, 0, h}, *kit.pointEmitter(tq::quelt::Rgb{1.f, 1.f, 1.f}, float(intensity)));
    View const view{{0.f, 0.f, 3.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 70.f, {24, 24}};
    view.apply(kit);
    RenderOutcome const out = renderKit(kit, 256, rho / pi * intensity / (h * h) * unitRadianceY(view));
    ASSERT_TRUE(out.ended && !out.failed);
    PlaneCheck const check = comparePlane(kit, view, out.image, *plane, 4, [&](double x, double y) {
        double const d = std::sqrt(x * x + y * y + h * h);
        return rho / pi * intensity * h / (d * d * d);
    }, 0.02);
    EXPECT_EQ(check.checked, 36);
}

TEST(PathTracerAnalytic, LambertPlaneUnderARectangleLight)
{
    // A 1 × 1 light at height 1 facing down; the irradiance of a rectangle
    // parallel to the plane is the signed sum of four rectangles over the
    // point, each by its corner factor.
    double const rho = 0.5, radiance = 4.0, h = 1.0;
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    tq::quelt::Instance* plane = scene_kit::lambertPlane(kit, 8.f, float(rho));
    kit.rectangle(1.f, 1.f, scene_kit::placeRectangle(double3{0, 0, h}, double3{0, 0, -1}, double3{1, 0, 0}),
                  *kit.areaEmitter(tq::quelt::Rgb{1.f, 1.f, 1.f}, float(radiance)));
    // From the side, so that the light hides little of the plane.
    View const view{{0.f, -3.f, 2.f}, {0.f, 0.5f, 0.f}, {0.f, 0.f, 1.f}, 60.f, {36, 36}};
    view.apply(kit);
    RenderOutcome const out = renderKit(kit, 1024, rho * radiance * 0.5 * unitRadianceY(view));
    ASSERT_TRUE(out.ended && !out.failed);
    auto corner = [h](double a, double b) {
        double const A = std::fabs(a) / h, B = std::fabs(b) / h;
        double const sa = std::sqrt(1 + A * A), sb = std::sqrt(1 + B * B);
        double const f = (A / sa * std::atan(B / sa) + B / sb * std::atan(A / sb)) / (2 * pi);
        return (a < 0 ? -f : f) * (b < 0 ? -1 : 1);
    };
    // Blocks of 6 × 6 pixels: an area light this near is the noisiest case.
    PlaneCheck const check = comparePlane(kit, view, out.image, *plane, 6, [&](double x, double y) {
        double const x0 = -0.5 - x, x1 = 0.5 - x, y0 = -0.5 - y, y1 = 0.5 - y;
        double const E = pi * radiance * (corner(x1, y1) - corner(x0, y1) - corner(x1, y0) + corner(x0, y0));
        return rho / pi * E;
    }, 0.03);
    EXPECT_GE(check.checked, 20);
}

// A saturated colour's share of white's luminance, in direct light of the
// emission white: its reflectance basis weighed by the colour-matching
// weights over every wavelength set. A flat lit plane shows no noise, so the
// render stops after a few dozen samples, a few wavelength sets a pixel;
// the share must hold all the same.
TEST(PathTracerAnalytic, SaturatedPlanesKeepTheirColoursShareOfWhite)
{
    tq::quelt::ColorConversion const conversion(tq::quelt::ColorConversion::CIE_1964_10deg);
    tq::quelt::Vector<tq::quelt::SpectralConversion::VectorizedData, true> sets;
    ASSERT_TRUE(tq::quelt::SpectralConversion::ComputeVectorizedData_1964(sets, conversion.spectrumToXyz, 0));
    struct Case {
        tq::quelt::Rgb colour;
        double share = 0.0;
    } cases[] = {{{1.f, 0.f, 0.f}}, {{0.f, 1.f, 0.f}}, {{0.f, 0.f, 1.f}}};
    double white = 0.0;
    for (std::uint64_t i = 0; i < sets.size; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            auto const& w = sets[i];
            double const e = double(w.emissionRed[k]) + w.emissionGreen[k] + w.emissionBlue[k];
            white += e * w.cieY[k];
            cases[0].share += w.reflectanceRed[k] * e * w.cieY[k];
            cases[1].share += w.reflectanceGreen[k] * e * w.cieY[k];
            cases[2].share += w.reflectanceBlue[k] * e * w.cieY[k];
        }
    View const view{{0.f, -0.5f, 3.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 30.f, {24, 24}};
    auto const render = [&](tq::quelt::Rgb colour) {
        Kit kit(kDefinitions);
        EXPECT_TRUE(kit.ok()) << kit.error();
        kit.rectangle(4.f, 4.f, Matrix4d::identity(), *kit.lambert(colour));
        kit.pointLight(double3{0, 0, 2}, *kit.pointEmitter(tq::quelt::Rgb{1.f, 1.f, 1.f}, 10.f));
        view.apply(kit);
        RenderOutcome const out = renderKit(kit, 256, 10.0 / (4.0 * pi) * unitRadianceY(view));
        EXPECT_TRUE(out.ended && !out.failed);
        return out.image.meanY(0, 0, view.resolution.x, view.resolution.y);
    };
    double const whiteY = render(tq::quelt::Rgb{1.f, 1.f, 1.f});
    ASSERT_GT(whiteY, 0.0);
    for (Case const& c : cases) {
        double const expected = c.share / white;
        EXPECT_NEAR(render(c.colour) / whiteY, expected, 0.005 * expected)
            << c.colour.r << ", " << c.colour.g << ", " << c.colour.b;
    }
}

} // namespace
