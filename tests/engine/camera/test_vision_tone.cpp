// The vision tone mapper: adaptation, vibrance, contrast, the gamut step, and
// the refusals of its templates.

#include "engine/camera/tonemapping_colour.h"
#include "engine/camera/vision_tone.h"
#include "engine/camera/vision_tone_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using Mapper = visionTone::VisionToneMapper<float>;
using Space = visionTone::LinearRGBSpace<float>;
using M3 = visionTone::SimpleMatrix::Matrix3x3<float>;
using V3 = visionTone::SimpleMatrix::Vector3<float>;

// Red, green and blue chromaticities of Rec. 709, then the D65 white. The mappers built directly
// in these tests all use this space.
Space rec709() { return Space({0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}); }

visionTone::CIE_XYZ_1931_Color<float> d65(float y)
{
    // X = x / y · Y and Z = (1 - x - y) / y · Y, so Y = 1 gives about (0.9505, 1, 1.0891).
    return {0.3127f / 0.3290f * y, y, (1.0f - 0.3127f - 0.3290f) / 0.3290f * y};
}

// A spread of inputs: greys, saturated primaries far outside the display
// gamut, and very bright colours.
std::vector<visionTone::CIE_XYZ_1931_Color<float>> samples()
{
    return {{0.0f, 0.0f, 0.0f},   {0.95f, 1.0f, 1.09f}, {0.6f, 0.2f, 0.05f}, {0.05f, 0.3f, 0.02f},
            {0.1f, 0.05f, 0.9f},  {40.0f, 20.0f, 1.0f}, {0.2f, 0.9f, 0.0f},  {3.0f, 3.0f, 3.0f},
            {0.01f, 0.0f, 0.4f}};
}

TEST(VisionTone, SpaceMatricesAndSeparator)
{
    Space const s = rec709();
    float const want[3][3] = {{0.41239f, 0.35758f, 0.18048f}, {0.21264f, 0.71517f, 0.07219f},
                              {0.01933f, 0.11919f, 0.95053f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(s.rgbToXyz.m[i][j], want[i][j], 2e-5f);
    M3 const id = s.xyzToRgb * s.rgbToXyz;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    float const t = 1.0f / 3.0f;
    // The result is the identity less a third in every element: it sends the first vector, grey,
    // to zero and leaves the other two unchanged.
    M3 const sep = visionTone::SimpleMatrix::separator(V3{{1, 1, 1}}, V3{{0, t, -t}}, V3{{t, -t, 0}});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(sep.m[i][j], i == j ? 2.0f / 3.0f : -1.0f / 3.0f, 1e-6f) << i << "," << j;
}

TEST(VisionTone, BlackWhiteAndContrast)
{
    Mapper const m(rec709(), 5.0f, 2.0f, 1.0f);
    auto const black = m({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(black.r, 0.0f);
    EXPECT_EQ(black.g, 0.0f);
    EXPECT_EQ(black.b, 0.0f);
    EXPECT_NEAR(m.whiteNorm, 1.0f, 1e-5f);

    // The D65 white at Y = 1 has every cone response 1: (5/6)^2 after the curve.
    auto const white = m(d65(1.0f));
    for (float c : {white.r, white.g, white.b})
        EXPECT_NEAR(c, 25.0f / 36.0f, 1e-4f);

    // Contrast 0: the curve is flat at a quarter, black included.
    Mapper const flat(rec709(), 5.0f, 0.0f, 1.0f);
    // x^0 is 1 even for x = 0, so every cone response is (1 / (1 + 1))² = 0.25 whatever the input.
    for (auto const& c : samples()) {
        auto const r = flat(c);
        for (float v : {r.r, r.g, r.b})
            EXPECT_NEAR(v, 0.25f, 1e-4f);
    }

    // The operator hands the result back as XYZ; never initialised it passes
    // its input through.
    VisionTone op;
    float3 const in{0.3f, 0.4f, 0.5f};
    float3 const passed = op.onCompute(in);
    EXPECT_EQ(passed.x, in.x);
    EXPECT_EQ(passed.z, in.z);
    op.initialize(5.0f, 2.0f, 1.0f);
    ASSERT_NE(op.mapper(), nullptr);
    float3 const grey = impl::tonemapXyzToRgb(op.onCompute({d65(1.0f).X, 1.0f, d65(1.0f).Z}));
    EXPECT_NEAR(grey.x, 0.6944f, 2e-4f);
    EXPECT_NEAR(grey.y, 0.6944f, 2e-4f);
    EXPECT_NEAR(grey.z, 0.6944f, 2e-4f);
}

TEST(VisionTone, VibranceZeroIsNeutral)
{
    Mapper const m(rec709(), 5.0f, 2.0f, 0.0f);
    for (auto const& c : samples()) {
        auto const r = m(c);
        // With vibrance 0 the colour differences are gone, so the three channels agree even for
        // saturated inputs; the tolerance absorbs matrix rounding.
        EXPECT_NEAR(r.r, r.g, 1e-4f);
        EXPECT_NEAR(r.g, r.b, 1e-4f);
    }
}

TEST(VisionTone, GamutStepCutsTowardsGrey)
{
    Mapper const m(rec709(), 5.0f, 2.0f, 2.0f);
    int outside = 0;
    int inside = 0;
    for (auto const& c : samples()) {
        // The unclipped colour and its grey, from the mapper's own matrices.
        V3 const lms = m.xyzToConeVibrant * V3{{c.X, c.Y, c.Z}};
        float resp[3];
        for (int i = 0; i < 3; ++i) {
            // Negative responses are cut to 0 first, since pow of a negative base with a
            // fractional exponent is NaN.
            float const x = std::max(m.exposure * lms[i], 0.0f);
            float const xp = std::pow(x, m.contrast * 0.5f);
            resp[i] = (xp / (xp + 1.0f)) * (xp / (xp + 1.0f));
        }
        V3 const raw = m.coneToRgb * V3{{resp[0], resp[1], resp[2]}};
        // The grey point is the mean cone response, scaled by the white norm and limited to 0..1.
        // It therefore lies in the cube and gives the cut a point to move towards.
        float const q = std::clamp(m.whiteNorm * 0.33333334f * (resp[0] + resp[1] + resp[2]), 0.0f, 1.0f);
        auto const got = m(c);
        float const gotv[3] = {got.r, got.g, got.b};
        bool const inCube = std::all_of(&raw.v[0], &raw.v[3], [](float v) { return v >= 0.0f && v <= 1.0f; });
        if (inCube) {
            ++inside;
            // Compared exactly: a colour already inside the cube must not be moved by the gamut
            // step at all.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(gotv[i], raw[i]);
            continue;
        }
        ++outside;
        // On the cube's surface...
        float lo = 1.0f, hi = 0.0f;
        for (float v : gotv) {
            EXPECT_GE(v, -1e-6f);
            EXPECT_LE(v, 1.0f + 1e-6f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // At least one channel touches 0 or 1; a result strictly inside would have been cut
        // further than needed.
        EXPECT_TRUE(std::fabs(lo) < 1e-5f || std::fabs(hi - 1.0f) < 1e-5f);
        // ...on the line from the grey point towards the colour, grey kept.
        int k = 0;
        // The channel farthest from grey gives the steadiest quotient. Its distance cannot be 0,
        // since the raw colour lies outside the cube and q does not.
        for (int i = 1; i < 3; ++i)
            if (std::fabs(raw[i] - q) > std::fabs(raw[k] - q))
                k = i;
        // t is the share of the way from grey to the raw colour: with q = 0.4 and a raw channel of
        // 1.6 cut to 1, t = 0.6 / 1.2 = 0.5. All three channels must share it, or the colour would
        // leave the line to grey.
        float const t = (gotv[k] - q) / (raw[k] - q);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(gotv[i], q + t * (raw[i] - q), 1e-5f);
    }
    // Both counts must be above zero, or one branch of the loop was never tested.
    EXPECT_GT(outside, 0);
    EXPECT_GT(inside, 0);
}

TEST(VisionTone, TemplateRefusals)
{
    using visionTone::SimpleMatrix::inverse;
    using visionTone::SimpleMatrix::separator;
    // Returns the exception's text, or a marker when nothing is thrown; other exception types pass
    // through and fail the test.
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (std::runtime_error const& e) {
            return e.what();
        }
        return "no error";
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Three equal primaries span no area, so their matrix cannot be inverted.
    EXPECT_EQ(message([] { Space({0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}, {0.3127f, 0.329f}); }),
              "Color space is close to degenerate.");
    EXPECT_EQ(message([] { Space({0.64f, 0.33f}, {0.3f, 0.6f}, {0.15f, 0.06f}, {0.3f, 0.0f}); }),
              "Color space is close to degenerate.");
    EXPECT_EQ(message([] { inverse(M3{{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}}); }), "Matrix determinant is zero.");
    // NaN == 0 is false, so the determinant check has to refuse NaN as well as zero.
    EXPECT_EQ(message([&] { inverse(M3{{{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}}); }), "Matrix determinant is zero.");
    // The second vector is twice the first, so the three span no volume.
    EXPECT_EQ(message([] { separator(V3{{1, 1, 1}}, V3{{2, 2, 2}}, V3{{1, 0, 0}}); }),
              "Separator matrix not defined.");
    EXPECT_EQ(message([] { visionTone::receptor<float>({1, 1, 1}, {0.3f, 0.0f}); }),
              "Chroma cannot be converted.");
    EXPECT_EQ(message([] { Mapper(rec709(), 5.0f, 2.0f, 1.0f); }), "no error");
}

} // namespace
