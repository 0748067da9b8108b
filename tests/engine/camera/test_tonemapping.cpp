// The tone-mapping operators: closed forms of each curve and what the film's
// kernels are told about the active one.

#include "engine/camera/tonemapping.h"
#include "engine/camera/tonemapping_colour.h"
#include "engine/camera/vision_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;

float3 rgbToXyz(float r, float g, float b) { return impl::tonemapRgbToXyz({r, g, b}); }
float3 xyzToRgb(float3 c) { return impl::tonemapXyzToRgb(c); }

void expectNear(float3 got, float3 want, float tol, char const* what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST(Tonemapping, ReinhardCompressesLuminanceAndKeepsChromaticity)
{
    Reinhard op;
    op.exposure = 1.0f;
    op.burn = 0.0f;
    expectNear(op.onCompute({0.8f, 1.0f, 1.2f}), {0.4f, 0.5f, 0.6f}, 1e-7f, "burn 0 halves at Y = 1");
    expectNear(op.onCompute({0.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 0.0f}, 0.0f, "black");

    // Burn 1 is the linear operator, exactly.
    op.burn = 1.0f;
    op.exposure = 2.5f;
    for (float3 c : {float3{0.3f, 0.7f, 2.0f}, float3{1e4f, 3e4f, 5.0f}, float3{0.0f, 1e-20f, 7.0f}}) {
        float3 const r = op.onCompute(c);
        EXPECT_EQ(r.x, c.x * 2.5f);
        EXPECT_EQ(r.y, c.y * 2.5f);
        EXPECT_EQ(r.z, c.z * 2.5f);
    }
}

TEST(Tonemapping, AcesClosedForms)
{
    Aces2 op;
    op.exposure = 1.0f;
    // Each row: RGB in, RGB expected per component after the curve.
    struct Row {
        float in;
        float out;
        float tol;
    } const rows[] = {
        {1.0f, 0.6191f, 2e-4f},     // white
        {0.0f, -0.00038f, 1e-5f},   // black dips just below zero
        {1e6f, 1.0165f, 1e-4f},     // the limit 1 / 0.983729
    };
    for (Row const& row : rows) {
        float3 const rgb = xyzToRgb(op.onCompute(rgbToXyz(row.in, row.in, row.in)));
        expectNear(rgb, {row.out, row.out, row.out}, row.tol, "aces grey");
    }
    // Exposure scales the input before the curve.
    op.exposure = 4.0f;
    Aces2 unit;
    expectNear(op.onCompute(rgbToXyz(0.25f, 0.25f, 0.25f)), unit.onCompute(rgbToXyz(1.0f, 1.0f, 1.0f)), 1e-5f,
               "exposure");
}

TEST(Tonemapping, FilmicUncharted2AndCustomWhite)
{
    FilmicHable op;
    op.exposureBias = 7.0f; // whatever the node says, uncharted2 uses 2
    op.setUncharted2();
    EXPECT_EQ(op.exposureBias, 2.0f);
    EXPECT_NEAR(op.curve(2.0f), 0.35743f, 1e-5f);
    float3 const white = rgbToXyz(1.0f, 1.0f, 1.0f);
    float3 const out = op.onCompute(white);
    expectNear(out, {white.x * 0.4929f, white.y * 0.4929f, white.z * 0.4929f}, 1e-4f, "uncharted2 white");
    // Its fixed white scale is that of the white point 11.2.
    EXPECT_NEAR(op.whiteScale, 1.0f / op.curve(11.2f), 1e-5f);

    // Custom: the white point itself maps to 1; negative RGB counts as 0.
    op.setParameters(0.22f, 0.3f, 0.1f, 0.2f, 0.01f, 0.3f, 1.0f, 4.0f);
    expectNear(xyzToRgb(op.onCompute(rgbToXyz(4.0f, 4.0f, 4.0f))), {1.0f, 1.0f, 1.0f}, 1e-4f, "custom white");
    expectNear(xyzToRgb(op.onCompute(rgbToXyz(-1.0f, -1.0f, -1.0f))), {0.0f, 0.0f, 0.0f}, 1e-6f, "negative");
}

TEST(Tonemapping, FalseColorRamp)
{
    FalseColor op;
    op.initialize(1.0f, 1.0f);
    struct Row {
        float y;
        float3 rgb;
    } const rows[] = {
        {0.05f, {0.0f, 0.0f, 0.5f}},          // half-way up the black-to-blue part
        {0.5f, {0.0f, 1.0f, 2.0f / 3.0f}},    // hue 160
        {1.0f, {1.0f, 1.0f, 0.0f}},           // yellow
        {1.5f, {1.0f, 0.5f, 0.0f}},           // hue 30
        {3.0f, {1.0f, 0.0f, 0.0f}},           // red
        {0.0f, {0.0f, 0.0f, 0.0f}},
        {-0.5f, {0.0f, 0.0f, 0.0f}},          // below zero shows as black
    };
    for (Row const& row : rows)
        expectNear(xyzToRgb(op.onCompute({0.3f, row.y, 0.9f})), row.rgb, 2e-5f, "false colour row");

    // A fractional gamma of a negative luminance must not become NaN.
    op.initialize(1.0f, 0.45f);
    float3 const dark = op.onCompute({0.0f, -2.0f, 0.0f});
    EXPECT_FALSE(std::isnan(dark.x) || std::isnan(dark.y) || std::isnan(dark.z));
    expectNear(xyzToRgb(dark), {0.0f, 0.0f, 0.0f}, 1e-6f, "negative under gamma");
}

TEST(Tonemapping, KernelModeAndParametersPerClass)
{
    Reinhard reinhard;
    reinhard.exposure = 2.0f;
    reinhard.burn = 0.25f;
    Aces2 aces;
    aces.exposure = 3.0f;
    FilmicHable filmic;
    filmic.setUncharted2();
    FalseColor falseColor;
    falseColor.initialize(1.5f, 0.5f);
    VisionTone vision;

    struct Row {
        Tonemapping const* op;
        std::uint32_t mode;
        std::vector<float> params;
    } const rows[] = {
        {&reinhard, 0, {2.0f, 0.25f}},
        {&aces, 1, {3.0f}},
        {&filmic, 2, {0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 1.37906432f}},
        {&falseColor, 3, {1.5f, 0.5f}},
        {&vision, 0, {1.0f, 1.0f}},
        {nullptr, 0, {1.0f, 1.0f}},
    };
    for (Row const& row : rows) {
        TonemappingKernelParams const p = tonemappingKernelParams(row.op);
        EXPECT_EQ(p.mode, row.mode);
        ASSERT_EQ(p.count, row.params.size());
        for (std::size_t i = 0; i < row.params.size(); ++i)
            EXPECT_EQ(p.params[i], row.params[i]) << "mode " << row.mode << " parameter " << i;
    }
}

} // namespace
