// The film's sub-pixels through whole renders: a pixel whose sub-pixels see
// different things keeps each one's own radiance, whatever share of the
// pixel's samples fell into it, and the pixel is the mean over its area.
//
// The camera looks at a grey emitter with bright horizontal stripes in front
// of it, each stripe the top half (or the top quarter) of a row of pixels:
// every pixel of such a row is cut by an edge in the same place, and each
// has its own run of the sequence, so a row of them is many renders of that
// pixel with different sequence offsets.

#include "tests/engine/scene_kit.h"

#include "engine/rireri/cpu/rirericpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace tq::quelt;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

constexpr uint2 kResolution{96, 72};
constexpr float kBright = 9.f;
constexpr float kGrey = 1.f;
// Rows 0 to 7 are wholly bright, rows 8 to 15 wholly grey; from row 16 on
// the rows alternate between a stripe over their top half and one over their
// top quarter.
constexpr std::uint32_t kBrightRows = 8;
constexpr std::uint32_t kFirstStriped = 16;

// The merged luminance of every sub-pixel, row by row (2w x 2h).
using SubPixels = std::vector<float>;

// The plane z = depth in front of the camera, at image row y (in pixels).
double rowHeight(Kit& kit, float y, double depth)
{
    float3 o, d;
    kit.pixelRay(o, d, 0.5f * float(kResolution.x), y);
    return double(o.y) + double(d.y) * (depth - double(o.z)) / double(d.z);
}

SubPixels render(int samples)
{
    Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    kit.camera({0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, {0.f, 1.f, 0.f}, 40.f, kResolution);
    auto const* grey = kit.areaEmitter(Rgb{1.f, 1.f, 1.f}, kGrey);
    auto const* bright = kit.areaEmitter(Rgb{1.f, 1.f, 1.f}, kBright);
    double3 const towardsCamera{0, 0, -1};
    double3 const across{1, 0, 0};
    constexpr double depth = 5000.0;
    kit.rectangle(1e5f, 1e5f, scene_kit::placeRectangle({0, 0, 2.0 * depth}, towardsCamera, across), *grey);
    // A band of image rows [top, bottom) in the stripes' plane, wider than
    // the view.
    auto band = [&](float top, float bottom) {
        double const y0 = rowHeight(kit, top, depth);
        double const y1 = rowHeight(kit, bottom, depth);
        kit.rectangle(float(10.0 * depth), float(std::fabs(y0 - y1)),
                      scene_kit::placeRectangle({0, 0.5 * (y0 + y1), depth}, towardsCamera, across), *bright);
    };
    band(0.f, float(kBrightRows));
    for (std::uint32_t row = kFirstStriped; row < kResolution.y; ++row)
        band(float(row), float(row) + ((row - kFirstStriped) % 2 == 0 ? 0.5f : 0.25f));

    SubPixels merged;
    scene_kit::RenderSettings s;
    s.samples = samples;
    s.threads = 4;
    s.targetNoise = 0;
    s.bounces = 0;
    s.afterRender = [&merged](rireri::cpu::Solver& solver) {
        solver.mergeIlluminances(solver.film.threads);
        ImageFloat const& m = solver.mergedIlluminance;
        merged.assign(m.image.data, m.image.data + std::size_t(m.width()) * m.height());
    };
    scene_kit::RenderOutcome const out = kit.render(s);
    EXPECT_TRUE(out.ended && !out.failed) << kit.error();
    EXPECT_EQ(merged.size(), std::size_t(4) * kResolution.x * kResolution.y);
    return merged;
}

float at(SubPixels const& m, std::uint32_t sx, std::uint32_t sy)
{
    return m[std::size_t(sy) * 2 * kResolution.x + sx];
}

// The mean of a set of values and its standard error.
struct Estimate {
    double mean = 0.0;
    double error = 0.0;
};

template <class Value>
Estimate estimate(std::uint32_t first, std::uint32_t end, std::uint32_t step, std::uint32_t perRow, Value value)
{
    double sum = 0.0, squares = 0.0;
    std::uint32_t n = 0;
    for (std::uint32_t y = first; y < end; y += step)
        for (std::uint32_t i = 0; i < perRow; ++i, ++n) {
            double const v = value(y, i);
            sum += v;
            squares += v * v;
        }
    double const mean = sum / n;
    return {mean, std::sqrt(std::max(squares / n - mean * mean, 0.0) / n)};
}

// Sub-pixel row j (0 top, 1 bottom) of the pixel rows [first, end), every
// step-th.
Estimate subPixelRows(SubPixels const& m, std::uint32_t first, std::uint32_t end, std::uint32_t j, std::uint32_t step)
{
    return estimate(first, end, step, 2 * kResolution.x,
                    [&](std::uint32_t y, std::uint32_t sx) { return double(at(m, sx, 2 * y + j)); });
}

// The pixels of the same rows, each the mean of its four sub-pixels.
Estimate pixelRows(SubPixels const& m, std::uint32_t first, std::uint32_t end, std::uint32_t step)
{
    return estimate(first, end, step, kResolution.x, [&](std::uint32_t y, std::uint32_t x) {
        double pixel = 0.0;
        for (std::uint32_t q = 0; q < 4; ++q)
            pixel += 0.25 * double(at(m, 2 * x + (q & 1u), 2 * y + (q >> 1)));
        return pixel;
    });
}

// The estimates the test compares: sub-pixel rows and pixels of the striped
// rows.
struct Classes {
    Estimate halfTop, halfBottom, halfPixels, quarterTop, quarterBottom, quarterPixels;
};

Classes classesOf(SubPixels const& m)
{
    return {subPixelRows(m, kFirstStriped, kResolution.y, 0, 2), subPixelRows(m, kFirstStriped, kResolution.y, 1, 2),
            pixelRows(m, kFirstStriped, kResolution.y, 2),      subPixelRows(m, kFirstStriped + 1, kResolution.y, 0, 2),
            subPixelRows(m, kFirstStriped + 1, kResolution.y, 1, 2), pixelRows(m, kFirstStriped + 1, kResolution.y, 2)};
}

// At 8, 16 and 40 samples the sub-pixels of a pixel hold unequal shares of
// its samples (at 40, 8 to 12 each, in a pattern of the pixel's own, and
// their rows unevenly on average too). Split by the ratio of the sub-pixels'
// own means, the pixel's mean of all its samples put those shares into every
// sub-pixel: beside an edge between 9 and 1 on the sub-pixels' border the
// bright ones came out 23 % high at 40 samples and 22 % at 8, the pixels 3
// to 7 % off. Each sub-pixel's own mean agrees with a render of 1024
// samples a pixel, where every sub-pixel holds a quarter of them within a
// few, sub-pixel by sub-pixel and pixel by pixel. (The reference, not the
// stripes' areas: each edge of the image moves a few per cent of the step
// across it into the sub-pixel beyond, at every sample count.) Each check
// holds its estimate to four standard errors of both renders.
TEST(PathTracerSubPixels, AnEdgeAcrossAPixelKeepsEachSubPixelsOwnRadiance)
{
    SubPixels const converged = render(1024);
    ASSERT_FALSE(converged.empty());
    Classes const want = classesOf(converged);
    for (int samples : {8, 16, 40}) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        SubPixels const m = render(samples);
        ASSERT_FALSE(m.empty());
        Classes const got = classesOf(m);
        // An edge through a sub-pixel is measured by where its few samples
        // fall: at 8 samples, about two a sub-pixel, at positions the
        // pixels of a row share too closely to average out (6 to 8 % off).
        struct Row {
            char const* what;
            Estimate got;
            Estimate expected;
            int fromSamples;
        } const rows[] = {
            {"half rows, top sub-pixels", got.halfTop, want.halfTop, 8},
            {"half rows, bottom sub-pixels", got.halfBottom, want.halfBottom, 8},
            {"half rows, pixels", got.halfPixels, want.halfPixels, 8},
            {"quarter rows, top sub-pixels", got.quarterTop, want.quarterTop, 16},
            {"quarter rows, bottom sub-pixels", got.quarterBottom, want.quarterBottom, 16},
            {"quarter rows, pixels", got.quarterPixels, want.quarterPixels, 16},
        };
        for (Row const& r : rows) {
            if (samples < r.fromSamples)
                continue;
            double const bound = 4.0 * (r.got.error + r.expected.error);
            std::printf("%d samples, %s: %.5f of the converged render's (bound %.5f)\n", samples, r.what,
                        r.got.mean / r.expected.mean, bound / r.expected.mean);
            EXPECT_NEAR(r.got.mean, r.expected.mean, bound) << r.what;
        }
    }
}

} // namespace
