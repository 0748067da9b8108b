// CAM16-UCS against known colours, and the global colour gradients.

#include "engine/colour/cam16.h"
#include "engine/colour/color_gradient.h"

#include <gtest/gtest.h>

namespace tq::quelt {
namespace {

// Checks the CAM16 conversion and four colour gradient tables against stored numbers. The first
// test calls the compression step alone with a modified copy of the default setup, and the second
// runs XYZ colours through the whole conversion to J, a' and b'. The gradient test first confirms
// that the tables hold 256 entries, because later checks read entries 127, 128 and 255 directly,
// then compares lookups with values taken from the table itself.
TEST(Cam16, PostAdaptationCompression)
{
    // A copy, so that the shared default keeps its own dRgb factors for other tests; factors of 1
    // put the three channels on equal terms.
    SetupCam16 unit = DefaultSetupCam16;
    unit.dRgb = float3{1.0f, 1.0f, 1.0f};
    float3 const r = Cam16::PostAdaptation(float3{0.0f, 100.0f, -100.0f}, &unit);
    EXPECT_NEAR(r.x, 0.1f, 1e-6f);
    EXPECT_NEAR(r.y, 11.88512f, 1e-4f);
    EXPECT_NEAR(r.z, -11.88512f + 0.2f, 1e-4f); // mirrored around 0.1
    EXPECT_NEAR(DefaultSetupCam16.aw, 35.94163f, 1e-4f);
}

TEST(Cam16, UcsOfKnownColours)
{
    struct Case {
        const char* what;
        float3 xyz;
        float j, a, b, tol;
    } const cases[] = {
        {"black", {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 1e-3f},
        // Near-neutral a' and b' are small differences of responses near 11.9,
        // so the single-precision compression shows in their third decimal.
        {"D65 white", {0.95047058f, 1.0f, 1.08882874f}, 100.0f, -1.4932f, -0.8459f, 5e-3f},
        {"grey 0.2", {0.190094116f, 0.2f, 0.217765748f}, 54.668f, 0.0f, 0.0f, 2e-3f},
        {"sRGB red", {0.4124564f, 0.2126729f, 0.0193339f}, 59.41f, 46.53f, 24.13f, 1e-2f},
    };
    for (Case const& c : cases) {
        float3 const u = Cam16::ComputeUCS(c.xyz, nullptr);
        EXPECT_NEAR(u.x, c.j, c.tol) << c.what;
        // Grey is recognised by the first letter of its name and compared in lightness alone. A
        // new case whose name starts with g would skip the a and b checks too.
        if (c.what[0] != 'g') {
            EXPECT_NEAR(u.y, c.a, c.tol) << c.what;
            EXPECT_NEAR(u.z, c.b, c.tol) << c.what;
        }
    }
}

TEST(ColorGradient, TablesDecodedAndLookedUp)
{
    struct Ends {
        const char* name;
        ColorGradient const* g;
    } const all[] = {{"magma", &ColorGradientMagma},
                     {"inferno", &ColorGradientInferno},
                     {"turbo", &ColorGradientTurbo},
                     {"viridis", &ColorGradientViridis}};
    for (Ends const& e : all)
        ASSERT_EQ(e.g->colors.size, 256u) << e.name;

    Rgb const* m = ColorGradientMagma.colors.data;
    EXPECT_NEAR(m[0].r, 0.00011316f, 1e-8f);
    EXPECT_NEAR(m[0].g, 0.000036068f, 1e-9f);
    EXPECT_NEAR(m[0].b, 0.0010732f, 1e-7f);
    EXPECT_NEAR(m[255].r, 0.97080f, 1e-5f);
    EXPECT_NEAR(m[255].g, 0.98063f, 1e-5f);
    EXPECT_NEAR(m[255].b, 0.52175f, 1e-5f);
    // Encoded check rows, through the decoding: linear 0.18995 encoded (turbo).
    EXPECT_NEAR(ColorGradientTurbo.colors.data[0].r, 0.030054f, 1e-4f);
    EXPECT_NEAR(ColorGradientViridis.colors.data[255].r, 0.98472f, 1e-4f);
    EXPECT_NEAR(ColorGradientInferno.colors.data[255].g, 0.99628f, 1e-4f);

    // Lookups spread t over 255 intervals: 0.5 * 255 = 127.5, halfway between entries 127 and 128.
    // Values of t outside 0 to 1 hold the end entries.
    struct Look {
        float t;
        Rgb expected;
    } const looks[] = {
        {-1.0f, m[0]},
        {0.0f, m[0]},
        {0.5f, {(m[127].r + m[128].r) * 0.5f, (m[127].g + m[128].g) * 0.5f, (m[127].b + m[128].b) * 0.5f}},
        {1.0f, m[255]},
        {2.0f, m[255]},
    };
    for (Look const& l : looks) {
        Rgb const c = ColorGradientMagma.lookup(l.t);
        EXPECT_NEAR(c.r, l.expected.r, 1e-6f) << l.t;
        EXPECT_NEAR(c.g, l.expected.g, 1e-6f) << l.t;
        EXPECT_NEAR(c.b, l.expected.b, 1e-6f) << l.t;
    }
}

} // namespace
} // namespace tq::quelt
