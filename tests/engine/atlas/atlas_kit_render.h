#pragma once

// Whole Atlas renders of the scene kit's scenes for the tests: a view the
// kit places, the render under a watchdog, the check every render must pass
// (it ended without a worker's failure, every pixel of the region took its
// samples and holds finite, non-negative XYZ) and the scale of the pixel
// values, the image of a unit-radiance emitter filling the view, for the
// Atlas and for the path tracer.

#include "tests/engine/engine_test_util.h"
#include "tests/engine/scene_kit.h"

#include "engine/solvers/tiki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace atlas_kit {

using scene_kit::AtlasSettings;
using scene_kit::Kit;
using scene_kit::RenderOutcome;
using tq::quelt::float3;
using tq::quelt::uint2;

inline std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

struct View {
    float3 eye, target, up;
    float fov;
    uint2 resolution;

    void apply(Kit& kit) const { kit.camera(eye, target, up, fov, resolution); }
};

inline RenderOutcome renderAtlas(Kit& kit, AtlasSettings const& settings)
{
    RenderOutcome out;
    tq_test::runWithWatchdog("atlas render", [&] { out = kit.renderAtlas(settings); }, std::chrono::seconds(600));
    return out;
}

// The checks of every render: ended, no worker failed (a floating-point
// error in a worker fails the render), `samples` in every pixel of the
// image and finite, non-negative XYZ everywhere.
inline ::testing::AssertionResult sound(RenderOutcome const& out, std::uint32_t samples)
{
    if (!out.ended)
        return ::testing::AssertionFailure() << "the render did not end";
    if (out.failed)
        return ::testing::AssertionFailure() << "the render failed";
    if (out.image.xyz.empty())
        return ::testing::AssertionFailure() << "no image";
    for (std::size_t i = 0; i < out.image.xyz.size(); ++i) {
        float3 const v = out.image.xyz[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || v.x < 0.f || v.y < 0.f || v.z < 0.f)
            return ::testing::AssertionFailure() << "pixel " << i << " holds " << v.x << ", " << v.y << ", " << v.z;
        if (out.image.samples[i] != samples)
            return ::testing::AssertionFailure() << "pixel " << i << " took " << out.image.samples[i] << " samples";
    }
    return ::testing::AssertionSuccess();
}

// The mean Y of the pixels of [x0, x1) × [y0, y1) and its standard error
// from their spread (the pixels' samples are independent of one another).
struct RegionStats {
    double mean = 0.0;
    double standardError = 0.0;
};
inline RegionStats regionStats(scene_kit::Image const& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                               std::uint32_t y1)
{
    double sum = 0.0;
    double squares = 0.0;
    double n = 0.0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            double const v = image.at(x, y).y;
            sum += v;
            squares += v * v;
            n += 1.0;
        }
    RegionStats r;
    if (n < 2.0)
        return r;
    r.mean = sum / n;
    double const variance = std::max(0.0, (squares - sum * r.mean) / (n - 1.0));
    r.standardError = std::sqrt(variance / n);
    return r;
}

inline double meanY(RenderOutcome const& out)
{
    return out.image.meanY(0, 0, out.image.width, out.image.height);
}

// The Atlas's image (in bidirectional mode) of a unit-radiance emitter
// filling the view: the scale of each pixel's value, which depends on the
// view's field and on where the pixel lies in it.
inline RenderOutcome atlasUnitRender(View const& view)
{
    Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    scene_kit::viewFillingEmitter(kit, view.eye, view.target, 1.f);
    view.apply(kit);
    AtlasSettings s;
    s.samples = 4;
    RenderOutcome out = renderAtlas(kit, s);
    EXPECT_TRUE(sound(out, s.samples));
    return out;
}

// Its mean Y: the Atlas's radiance unit for the view.
inline double atlasUnit(View const& view)
{
    return meanY(atlasUnitRender(view));
}

inline double pathTracerUnit(View const& view)
{
    Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    scene_kit::viewFillingEmitter(kit, view.eye, view.target, 1.f);
    view.apply(kit);
    scene_kit::RenderSettings s;
    s.samples = 16;
    s.threads = 4;
    s.targetNoise = 0;
    RenderOutcome out;
    tq_test::runWithWatchdog("path tracer render", [&] { out = kit.render(s); }, std::chrono::seconds(600));
    EXPECT_TRUE(out.ended && !out.failed);
    return meanY(out);
}

// A closed Lambert box of side 2 around the origin (albedo 0.5), a square
// downward area light of side `light` and radiance 20 under its ceiling.
// The path tracer passes on through an emitter it hits while the Atlas
// ends the path there, so a light inside the box reflects nothing in one
// and lets the ceiling behind it reflect in the other: with `plugged` the
// light fills an opening of its own size in the ceiling, behind which both
// lose the path alike.
inline void lambertBox(Kit& kit, View const& view, float light, bool plugged = false)
{
    using tq::quelt::double3;
    tq::quelt::Material const& wall = *kit.lambert(tq::quelt::Rgb{0.5f, 0.5f, 0.5f});
    struct Face {
        double3 out, tangent;
    };
    Face const faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},
                           {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    constexpr double kLightX = 0.3;
    constexpr double kLightY = 0.2;
    for (Face const& f : faces) {
        if (plugged && f.out.z > 0.0) {
            // The ceiling as four strips around the light's opening.
            double const h = 0.5 * double(light);
            struct Strip {
                double x0, x1, y0, y1;
            } const strips[4] = {{-1.0, kLightX - h, -1.0, 1.0},
                                 {kLightX + h, 1.0, -1.0, 1.0},
                                 {kLightX - h, kLightX + h, -1.0, kLightY - h},
                                 {kLightX - h, kLightX + h, kLightY + h, 1.0}};
            for (Strip const& r : strips)
                kit.rectangle(float(r.x1 - r.x0), float(r.y1 - r.y0),
                              scene_kit::placeRectangle({0.5 * (r.x0 + r.x1), 0.5 * (r.y0 + r.y1), 1.0}, {0, 0, -1},
                                                        {1, 0, 0}),
                              wall);
            continue;
        }
        kit.rectangle(2.f, 2.f, scene_kit::placeRectangle(f.out, double3{-f.out.x, -f.out.y, -f.out.z}, f.tangent),
                      wall);
    }
    constexpr float kRadiance = 20.f;
    // Plugged, the light sits a hair inside its opening.
    double const z = plugged ? 0.999 : 0.99;
    kit.rectangle(light, light, scene_kit::placeRectangle({kLightX, kLightY, z}, {0, 0, -1}, {1, 0, 0}),
                  *kit.areaEmitter(tq::quelt::Rgb{1.f, 1.f, 1.f}, kRadiance));
    view.apply(kit);
}

} // namespace atlas_kit
