// The film's set-up and settings, its interactive image and its 8-bit images.

#include "engine/colour/colour_conversion.h"
#include "engine/film/dithering.h"
#include "engine/film/filter_reducing.h"
#include "engine/vulkan/programgenerateimage.h"
#include "engine/images/image_float3.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/engine/film_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace film_test;
using tq::quelt::ColorConversion;
using tq::quelt::ImageFloat3;
using tq::quelt::Rgb;
using tq::quelt::Xyz;
using tq::quelt::qsi::Dithering;
using tq::quelt::qsi::FilterReducing;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

namespace {

// Compares bit for bit, so no tolerance hides a weight that differs only in its last digit.
bool sameWeights(FilterReducing const& a, FilterReducing const& b)
{
    return std::memcmp(a.weights, b.weights, sizeof(a.weights)) == 0;
}

} // namespace

// Null device arguments select processor mode, which is why the program stays null for each mode.
// Alpha is allocated for "embedded" and "separate" whatever the case of their letters, while
// "none" and the empty mode leave its data null.
TEST(QsiFilm, CreateAllocatesAlphaOnlyForModesThatAskForIt)
{
    struct Case {
        char const* mode;
        bool alpha;
    } const cases[] = {{"embedded", true}, {"Embedded", true}, {"SEPARATE", true}, {"none", false}, {"", false}};
    for (Case const& c : cases) {
        TestFilm film;
        ASSERT_TRUE(film.create({3, 2}, String(c.mode), nullptr, nullptr, nullptr)) << c.mode;
        EXPECT_EQ(film.alpha.data != nullptr, c.alpha) << c.mode;
        EXPECT_EQ(film.alphaMode, String(c.mode));
        EXPECT_EQ(film.program, nullptr);
    }
}

// Both dimensions change between the two calls, so an image kept from the first create fails on
// its size. The sums and the 2x2 images hold two sub-pixels in each direction: a 5 by 7 film has
// 10 by 14 of them, while alpha and the final images stay at 5 by 7.
TEST(QsiFilm, ASecondCreateReplacesEveryImage)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({4, 3}, "embedded"));
    ASSERT_TRUE(film.create({5, 7}, String("separate"), nullptr, nullptr, nullptr));
    struct Image {
        char const* name;
        std::uint32_t w, h;
        uint2 expected;
    } const images[] = {
        {"alpha", film.alpha.width, film.alpha.height, {5, 7}},
        {"albedoSums", film.albedoSums.width, film.albedoSums.height, {10, 14}},
        {"normalSums", film.normalSums.width, film.normalSums.height, {10, 14}},
        {"image2x2", film.image2x2.width, film.image2x2.height, {10, 14}},
        {"albedo2x2", film.albedo2x2.width, film.albedo2x2.height, {10, 14}},
        {"normal2x2", film.normal2x2.width, film.normal2x2.height, {10, 14}},
        {"image1x1", film.image1x1.width, film.image1x1.height, {5, 7}},
        {"imageOutput", film.imageOutput.width, film.imageOutput.height, {5, 7}},
        {"imageRgba8", film.imageRgba8.width, film.imageRgba8.height, {5, 7}},
    };
    for (Image const& i : images) {
        EXPECT_EQ(i.w, i.expected.x) << i.name;
        EXPECT_EQ(i.h, i.expected.y) << i.name;
    }
    // The sample counts belong to the subclass: the base leaves them.
    EXPECT_EQ(film.sampleCounts.width, 4u);
    film.free();
    EXPECT_EQ(film.image1x1.data, nullptr);
    EXPECT_TRUE(film.alphaMode.isEmpty());
}

TEST(QsiFilm, CreateRefusesImagesOfMoreThan32BitElementCounts)
{
    // Neither is allocated: the element count is refused first.
    for (uint2 size : {uint2{70000, 70000}, uint2{40000, 40000}}) {
        // 70000 * 70000 is 4.9e9, already above the 2^32 - 1 that a 32-bit count holds. 40000 *
        // 40000 is 1.6e9 and would fit, but the doubled images need 80000 * 80000 = 6.4e9. A check
        // of the output size alone would let the second case through.
        TestFilm film;
        EXPECT_FALSE(film.create(size, String("none"), nullptr, nullptr, nullptr)) << size.x;
    }
}

TEST(QsiFilm, CreateForcesSharpness50AndUpdatesOnlyOnChange)
{
    TestFilm film;
    // Before create the sharpness is -1, so the first update to 50 counts as a change and the
    // kernel gets computed.
    EXPECT_EQ(film.sharpness, -1.0f);
    ASSERT_TRUE(film.createCpu({2, 2}));
    EXPECT_EQ(film.sharpness, 50.0f);
    FilterReducing at50;
    at50.compute(50.0f);
    EXPECT_TRUE(sameWeights(film.filterReducing, at50));

    // A marked weight shows whether the kernel was recomputed.
    film.filterReducing.weights[0] = 123.0f;
    // Neither call may touch the kernel. 50 equals the current value, and NaN compares unequal to
    // everything, so a plain inequality test would let it in and spoil the weights.
    film.updateSharpness(50.0f);
    film.updateSharpness(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(film.filterReducing.weights[0], 123.0f);
    EXPECT_EQ(film.sharpness, 50.0f);
    film.updateSharpness(20.0f);
    EXPECT_EQ(film.sharpness, 20.0f);
    EXPECT_NE(film.filterReducing.weights[0], 123.0f);

    // The next create forces 50 again.
    ASSERT_TRUE(film.createCpu({2, 2}));
    EXPECT_EQ(film.sharpness, 50.0f);
}

TEST(QsiFilm, FailedDeviceCreateFallsBackToAWorkingProcessorFilm)
{
    // A default-constructed context has no device, so this create fails without depending on the
    // hardware of the machine that runs the test.
    tq::quelt::vulkan::VulkanContext context;
    tq::quelt::vulkan::VulkanStagingBuffer<float> samplesA;
    tq::quelt::vulkan::VulkanStagingBuffer<float> samplesB;
    TestFilm film;
    EXPECT_FALSE(film.create({4, 4}, String("embedded"), &context, &samplesA, &samplesB));
    // The solver's retry.
    film.free();
    EXPECT_EQ(film.program, nullptr);
    ASSERT_TRUE(film.createCpu({4, 4}, "embedded"));
    EXPECT_EQ(film.program, nullptr);
    EXPECT_FALSE(film.image1x1.borrowed);
    EXPECT_NE(film.image2x2.data, nullptr);

    // A whole conversion on the retried film shows that the failed device attempt left nothing
    // behind that blocks processor rendering. The grey XYZ input converts to a clearly positive
    // red, so the last pixel's byte cannot be 0.
    ImageFloat3 xyz;
    ASSERT_TRUE(xyz.create({4, 4}));
    fill(xyz.image, float3{0.2f, 0.2f, 0.2f});
    Identity identity;
    film.generateImageFromIPR_CPU(false, String("linear"), identity, 0, xyz, {0, 0}, {4, 4}, 1.0f, false);
    EXPECT_NE(film.imageRgba8(3, 3).r, 0);
}

TEST(QsiFilm, ClearZeroesTheSumsOnly)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({2, 1}, "separate"));
    // Each buffer checked below first gets a nonzero value, since one that was zero already would
    // pass without clear().
    fill(film.alpha, 3.0f);
    fill(film.sampleCounts, 7u);
    fill(film.image1x1, float3{0.5f, 0.5f, 0.5f});
    // The sums of a 2 by 1 film are 4 by 2, so (3, 1) is their last element: a clear that used the
    // film's own size would miss it.
    film.albedoSums(3, 1) = tq::quelt::half3{tq::quelt::half(1.0f), tq::quelt::half(1.0f), tq::quelt::half(1.0f)};
    film.clear();
    EXPECT_EQ(film.alpha(1, 0), 0.0f);
    EXPECT_EQ(film.sampleCounts(1, 0), 0u);
    EXPECT_EQ(float(film.albedoSums(3, 1).x), 0.0f);
    EXPECT_EQ(film.image1x1(1, 0).x, 0.5f);
}

TEST(QsiFilm, DenoiserGuideSumsGoWhenNotWantedAndComeBackZeroed)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({3, 2}, "disabled"));
    EXPECT_TRUE(film.hasDenoiserGuides()) << "kept unless asked otherwise";

    // Turning the guides off releases both sums immediately, not at the next create, so code that
    // reads them has to ask hasDenoiserGuides() first.
    ASSERT_TRUE(film.keepDenoiserGuides(false));
    EXPECT_FALSE(film.hasDenoiserGuides());
    EXPECT_EQ(film.albedoSums.data, nullptr);
    EXPECT_EQ(film.normalSums.data, nullptr);
    film.clear(); // nothing to zero, nothing to fault on
    ASSERT_TRUE(film.createCpu({3, 2}, "disabled"));
    EXPECT_FALSE(film.hasDenoiserGuides()) << "a new film keeps the wish";
    EXPECT_EQ(film.image2x2.width, 6u) << "the rest of the film is made";

    // Turning them on again allocates at once, at twice the film in each direction: 3 by 2 gives 6
    // by 4. The memory has to start at zero because samples are added to it.
    ASSERT_TRUE(film.keepDenoiserGuides(true));
    ASSERT_TRUE(film.hasDenoiserGuides());
    EXPECT_EQ(film.albedoSums.width, 6u);
    EXPECT_EQ(film.normalSums.height, 4u);
    for (std::uint32_t i = 0; i < film.albedoSums.count; ++i) {
        EXPECT_EQ(float(film.albedoSums.data[i].y), 0.0f) << i;
        EXPECT_EQ(float(film.normalSums.data[i].z), 0.0f) << i;
    }
    // Asked again, the sums stay as they are.
    film.albedoSums(5, 3) = tq::quelt::half3{tq::quelt::half(1.0f), tq::quelt::half(1.0f), tq::quelt::half(1.0f)};
    // A repeated request must neither reallocate nor clear, or the samples gathered so far would
    // be lost. The 1 in the last element would then read 0.
    ASSERT_TRUE(film.keepDenoiserGuides(true));
    EXPECT_EQ(float(film.albedoSums(5, 3).x), 1.0f);
}

TEST(QsiFilm, GrainAndNoiseSettings)
{
    TestFilm film;
    EXPECT_EQ(film.grainParameters.averageRadius, 0.025f);
    film.setGrain(true, 0.5f, 0.25f, 0.75f);
    EXPECT_EQ(film.grainParameters.averageRadius, 0.5f);
    EXPECT_EQ(film.grainParameters.deviation, 0.25f);
    EXPECT_EQ(film.grainParameters.chromaticity, 0.75f);
    // Switching grain off sets the radius to 0 and ignores the other arguments: deviation and
    // chromaticity keep 0.25 and 0.75 instead of taking the 9s.
    film.setGrain(false, 9.0f, 9.0f, 9.0f);
    EXPECT_EQ(film.grainParameters.averageRadius, 0.0f);
    EXPECT_EQ(film.grainParameters.deviation, 0.25f);
    EXPECT_EQ(film.grainParameters.chromaticity, 0.75f);

    struct Case {
        bool on;
        char const* type;
        float strength;
        std::uint32_t expectedType;
        float gaussian, poisson, chromaticity; // after the call, from (0, 0, 0)
    } const cases[] = {
        {true, "gaussian", 2.0f, 1, 0.125f, 0.0f, 0.5f},
        {true, "poisson", 2.0f, 2, 0.0f, 0.375f, 0.5f},
        {true, "gaussian", 0.0f, 0, 0.0f, 0.0f, 0.0f}, // no strength: c not stored
        {true, "Gaussian", 1.0f, 0, 0.0f, 0.0f, 0.5f}, // exact names: off, c stored
        {true, "other", 1.0f, 0, 0.0f, 0.0f, 0.5f},
        {false, "gaussian", 1.0f, 0, 0.0f, 0.0f, 0.0f},
        {true, "gaussian", std::numeric_limits<float>::quiet_NaN(), 0, 0.0f, 0.0f, 0.0f},
    };
    for (Case const& c : cases) {
        TestFilm f;
        // The type starts at 2, so a row that expects 0 fails if setNoise returns early without
        // switching the noise off. A strength of 2 becomes 0.125 for gaussian or 0.375 for
        // poisson, and the other kind's strength stays 0. NaN counts as no strength and does not
        // reach the parameters.
        f.noiseParameters.type = 2;
        f.setNoise(c.on, String(c.type), c.strength, 0.5f);
        EXPECT_EQ(f.noiseParameters.type, c.expectedType) << c.type << " " << c.strength;
        EXPECT_EQ(f.noiseParameters.gaussianStrength, c.gaussian) << c.type;
        EXPECT_EQ(f.noiseParameters.poissonStrength, c.poisson) << c.type;
        EXPECT_EQ(f.noiseParameters.chromaticity, c.chromaticity) << c.type << " " << c.strength;
    }
}

TEST(QsiFilm, InteractiveImageExposesTonemapsAndLimitsInsideTheRegionOnly)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({4, 3}));
    ImageFloat3 xyz;
    ASSERT_TRUE(xyz.create({4, 3}));
    Rgb const colours[] = {{0.1f, 0.2f, 0.3f}, {0.4f, -0.2f, 0.05f}, {0.6f, 0.3f, 0.9f}, {2.0f, 0.25f, 0.0f}};
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // The film takes XYZ, so the colours are converted first and the expected values can
            // be written in RGB. The tolerance of 2e-5 below absorbs the rounding of the way there
            // and back.
            Xyz const v = ColorConversion::RgbToXyz(colours[(x + y) % 4]);
            xyz.image(x, y) = float3{v.x, v.y, v.z};
        }
    }
    float3 const kept{0.125f, 0.25f, 0.5f};
    fill(film.image1x1, kept);
    Identity identity;
    // The region starts at (1, 1) and is 2 by 2, so it covers x and y from 1 to 2. Pixel (1, 1)
    // has colour 2, {0.6, 0.3, 0.9}; exposure 2 gives {1.2, 0.6, 1.8}, limited to {1, 0.6, 1}.
    // Pixels outside must keep what image1x1 held before.
    film.generateImageFromIPR_CPU(false, String("linear"), identity, 0, xyz, {1, 1}, {2, 2}, 2.0f, false);
    auto unit = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            bool const inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            Rgb const c = colours[(x + y) % 4];
            float3 const expected =
                inside ? float3{unit(c.r * 2.0f), unit(c.g * 2.0f), unit(c.b * 2.0f)} : kept;
            EXPECT_TRUE(near3(film.image1x1(x, y), expected, 2e-5f)) << x << ", " << y;
        }
    }
}

TEST(QsiFilm, EmptyInteractiveRegionStillRebuildsThe8BitImage)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({3, 2}));
    ImageFloat3 xyz;
    ASSERT_TRUE(xyz.create({3, 2}));
    // White input would show as 1 in image1x1 if the empty region were taken for the whole image.
    // The 8-bit image starts at 9, so a 0 with alpha 255 proves that it was converted again from
    // the unchanged black pixels.
    fill(xyz.image, float3{1.0f, 1.0f, 1.0f});
    fill(film.image1x1, float3{0.0f, 0.0f, 0.0f});
    fill(film.imageRgba8, Rgba8{9, 9, 9, 9});
    Identity identity;
    film.generateImageFromIPR_CPU(false, String("linear"), identity, 0, xyz, {1, 1}, {0, 0}, 1.0f, false);
    EXPECT_EQ(film.image1x1(1, 1).x, 0.0f);
    EXPECT_EQ(film.imageRgba8(1, 1).r, 0);
    EXPECT_EQ(film.imageRgba8(1, 1).a, 255);
}

TEST(QsiFilm, DitheringSpreadsExactlyTheGivenError)
{
    Dithering d;
    // Nine pixels plus a margin of two on each side make 13 entries, so spreading to x - 2 and x +
    // 2 at the ends of a row stays inside the buffer.
    ASSERT_TRUE(d.create(9));
    EXPECT_EQ(d.rowLength, 13u);
    // An error of 48 makes each share equal its weight in 48ths; the three rows of weights add up
    // to 12, 23 and 13, together 48. The y lane gets -96 and must receive -2 times the weights,
    // which shows that lanes do not mix and signs survive.
    d.add(float4{48.0f, -96.0f, 4.8f, 1.0f}, 4);
    // Row, column offset from x, weight in 48ths.
    int const expected[3][5] = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
    float total = 0.0f;
    for (int r = 0; r < 3; ++r) {
        for (std::uint32_t i = 0; i < d.rowLength; ++i) {
            float4 const e = d.errors[r * d.rowLength + i];
            // Subtracting the margin of 2 and the pixel's x of 4 turns a buffer index into a
            // column offset: index 8 is offset 2, with weight 5 in row 0. Entries more than two
            // columns away must be zero.
            int const offset = int(i) - 2 - 4;
            int const w = offset >= -2 && offset <= 2 ? expected[r][offset + 2] : 0;
            EXPECT_FLOAT_EQ(e.x, float(w)) << r << " " << offset;
            EXPECT_FLOAT_EQ(e.y, -2.0f * float(w)) << r << " " << offset;
            total += e.x;
        }
    }
    EXPECT_FLOAT_EQ(total, 48.0f);
    // shift() moves the rows up by one and leaves an empty last row. Pixel 4 then reads the 7 that
    // was stored straight below it, and its place in the new last row, index 4 + 2, holds 0.
    d.shift();
    EXPECT_FLOAT_EQ(d.error(4).x, 7.0f); // old row 1
    EXPECT_FLOAT_EQ(d.errors[2 * d.rowLength + 6].x, 0.0f);
}

namespace {

// The conversion as written down: per pixel and channel, through add() and
// the error of the current row, with the alpha lane's "error" 1.
void referenceConversion(Vector2d<float3, true> const& source, Vector2d<Rgba8, true>& out)
{
    // About 255.99985, just under 256, so that 1.0 truncates to 255 and not to 256, which would
    // not fit a byte.
    float const k = 256.0f - 10.0f / 65536.0f;
    Dithering d;
    ASSERT_TRUE(d.create(source.width));
    // Two passes over the first row fill the error rows before a pixel is written, so the top of
    // the image does not start from zero errors. Only the residue is spread: 0.5 * 255 is 127.5,
    // truncated to 127, which leaves 0.5 - 127 / 255, about 0.002.
    for (int prime = 0; prime < 2; ++prime) {
        for (std::uint32_t x = 0; x < source.width; ++x) {
            float3 const p = source(x, 0);
            auto residual = [](float v) { return v - std::trunc(v * 255.0f) / 255.0f; };
            d.add(float4{residual(p.x), residual(p.y), residual(p.z), 1.0f}, x);
        }
        d.shift();
    }
    for (std::uint32_t y = 0; y < source.height; ++y) {
        for (std::uint32_t x = 0; x < source.width; ++x) {
            // By now this error holds the shares of the pixels to the left and of the rows above,
            // so columns must run left to right and the rows downwards.
            float4 const e = d.error(x);
            float3 const p = source(x, y);
            float v[3] = {p.x * k + e.x, p.y * k + e.y, p.z * k + e.z};
            std::uint8_t b[3];
            for (int c = 0; c < 3; ++c) {
                // Limiting comes before the byte is taken, so the cast stays in range and the
                // remainder lies between 0 and 1. A value of 300 becomes 255 with a remainder of
                // about 0.99985; the excess above k is not passed on to the neighbours.
                v[c] = std::min(std::max(v[c], 0.0f), k);
                b[c] = static_cast<std::uint8_t>(v[c]);
                v[c] -= float(b[c]);
            }
            d.add(float4{v[0], v[1], v[2], 1.0f}, x);
            out(x, y) = Rgba8{b[0], b[1], b[2], 255};
        }
        d.shift();
    }
}

} // namespace

TEST(QsiFilm, DisplayImageFollowsTheDiffusionRule)
{
    TestFilm film;
    uint2 const size{23, 17};
    ASSERT_TRUE(film.createCpu(size));
    // A fixed seed gives the same image in each run. next() uses the upper 24 bits, which a float
    // holds exactly, and returns values from 0 up to but not including 1.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    // Red runs from -0.1 to 1.1 to reach both limits, green covers the whole range, and blue stays
    // below 0.02, where only the lowest few bytes occur and the spread error matters most. The
    // braces evaluate the three calls from left to right, so the sequence is fixed.
    for (std::uint32_t i = 0; i < size.x * size.y; ++i)
        film.image1x1.data[i] = float3{next() * 1.2f - 0.1f, next(), next() * 0.02f};
    film.generateImageRgba8(String("linear"), nullptr, false);
    Vector2d<Rgba8, true> expected;
    ASSERT_TRUE(expected.create(size));
    referenceConversion(film.image1x1, expected);
    EXPECT_TRUE(sameBytes(film.imageRgba8, expected));
}

TEST(QsiFilm, EightBitValuesOfConstantImages)
{
    struct Case {
        float value;
        std::set<int> bytes;
        // Bytes that may appear: 0.5 gives 128 with a rare 127, which keeps
        // the mean at 0.5 * 255.99985.
    } const cases[] = {{1.0f, {255}}, {2.0f, {255}}, {0.0f, {0}}, {-1.0f, {0}}, {0.5f, {127, 128}}};
    // The second image is a single row high, so there is no later row to take the errors spread
    // downwards.
    for (uint2 size : {uint2{32, 32}, uint2{7, 1}}) {
        for (Case const& c : cases) {
            TestFilm film;
            ASSERT_TRUE(film.createCpu(size));
            fill(film.image1x1, float3{c.value, c.value, c.value});
            film.generateImageRgba8(String("linear"), nullptr, false);
            std::set<int> seen;
            double sum = 0.0;
            for (std::uint32_t i = 0; i < size.x * size.y; ++i) {
                Rgba8 const p = film.imageRgba8.data[i];
                seen.insert({p.r, p.g, p.b});
                sum += p.r;
                EXPECT_EQ(p.a, 255);
            }
            // The bytes seen must be a subset of those allowed, so an image of nothing but 128
            // passes too. std::includes needs sorted ranges, which std::set provides.
            EXPECT_TRUE(std::includes(c.bytes.begin(), c.bytes.end(), seen.begin(), seen.end()))
                << c.value << " height " << size.y;
            // The mean is judged on the 32 by 32 image only. Among seven pixels a single 127 would
            // move it by 1/7, about 0.14, beyond the 0.05 allowed, while 1024 pixels may contain
            // about fifty of them.
            if (c.value == 0.5f && size.y > 1) {
                EXPECT_NEAR(sum / (size.x * size.y), 0.5 * 255.99985, 0.05);
            }
        }
    }
}

TEST(QsiFilm, DisplayTransformSwitchChoosesTheColourSpace)
{
    // The film receives a pointer to this switch, so the variable lives outside the loop and
    // outlasts each film.
    bool enabled = false;
    struct Case {
        bool switchOn;
        bool respect;
        int expected; // 0.5 linear: 127/128; in sRGB: 187/188
    } const cases[] = {{false, true, 128}, {false, false, 188}, {true, true, 188}};
    // With respect set, a switch that is off leaves the values linear. With respect false the
    // switch is ignored and sRGB applies, where 0.5 becomes about 0.735 and so 188. The allowance
    // of 1 covers the dithering.
    for (Case const& c : cases) {
        TestFilm film;
        ASSERT_TRUE(film.createCpu({16, 16}));
        enabled = c.switchOn;
        film.displayTransformEnabled = &enabled;
        fill(film.image1x1, float3{0.5f, 0.5f, 0.5f});
        film.generateImageRgba8(String("sRGB"), nullptr, c.respect);
        EXPECT_NEAR(film.imageRgba8(8, 8).g, c.expected, 1) << c.switchOn << c.respect;
    }
}

TEST(QsiFilm, AlphaOfTheDisplayImage)
{
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Node const beauty = scene.createNode(String("beautyPass"), String("beauty"), String());
    Node const other = scene.createNode(String("xform"), String("other"), String());
    ASSERT_FALSE(beauty.isNull());

    struct Case {
        char const* what;
        Node pass;
        char const* mode;
        float alphaSum;
        unsigned int count;
        bool resizeAlpha;
        int expected;
    } const cases[] = {
        {"quarter transparent", beauty, "embedded", 1.0f, 4, false, 191}, // floor(255 * 0.75)
        {"any case", beauty, "EMBEDDED", 3.0f, 10, false, 178},           // floor(255 * 0.7)
        {"no samples", beauty, "embedded", 5.0f, 0, false, 255},
        {"fully transparent", beauty, "embedded", 6.0f, 6, false, 0},
        {"separate", beauty, "separate", 1.0f, 4, false, 255},
        {"not a beauty pass", other, "embedded", 1.0f, 4, false, 255},
        {"alpha of another size", beauty, "embedded", 1.0f, 4, true, 255},
    };
    // The alpha sum counts transparency: the byte is 255 * (1 - sum / count), rounded down, so 3
    // of 10 gives 178.5 and then 178. A count of 0 leaves nothing to divide by, and the pixel is
    // opaque. Separate mode, another kind of pass and an alpha of the wrong size also end in 255.
    for (Case const& c : cases) {
        TestFilm film;
        ASSERT_TRUE(film.createCpu({3, 2}, c.mode));
        if (c.resizeAlpha) {
            // Replaces the 3 by 2 alpha with a narrower one, which the film's own coordinates
            // would no longer fit.
            ASSERT_TRUE(film.alpha.create({2, 2}));
        }
        fill(film.alpha, c.alphaSum);
        fill(film.sampleCounts, c.count);
        fill(film.image1x1, float3{0.5f, 0.5f, 0.5f});
        film.generateImageRgba8WithAlpha(c.pass, String("linear"), nullptr, false);
        EXPECT_EQ(film.imageRgba8(1, 1).a, c.expected) << c.what;
        EXPECT_EQ(film.imageRgba8(0, 0).a, c.expected) << c.what;
    }
}

TEST(QsiFilm, PoolConversionMatchesTheSerialOne)
{
    TestFilm film;
    uint2 const size{37, 64};
    ASSERT_TRUE(film.createCpu(size));
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            film.image1x1(x, y) = float3{float(x) / size.x, float(y) / size.y, 0.37f + 0.001f * float(x * y % 17)};
    film.generateImageRgba8(String("linear"), nullptr, false);
    Vector2d<Rgba8, true> serial;
    ASSERT_TRUE(serial.create(size));
    std::memcpy(serial.data, film.imageRgba8.data, sizeof(Rgba8) * size.x * size.y);

    Vector2d<Rgba8, true> pooled;
    ASSERT_TRUE(pooled.create(size));
    // One thread means a single band that starts as the serial conversion does, hence the exact
    // comparison.
    film.createThreads(1);
    film.fromImageRgbToRgba8(pooled, film.image1x1);
    EXPECT_TRUE(sameBytes(pooled, serial));

    // Sixteen bands of four rows: the first starts as the serial conversion
    // does; the others start from a buffer primed by the two rows above.
    fill(pooled, Rgba8{1, 2, 3, 4});
    film.createThreads(16);
    film.fromImageRgbToRgba8(pooled, film.image1x1);
    // Only the first band, 37 * 4 pixels, is compared byte for byte. Later bands start with other
    // errors than the serial run carries at that row, so their red may differ by one step. Alpha
    // 255 instead of the 4 filled in before shows that each pixel was written.
    EXPECT_EQ(std::memcmp(pooled.data, serial.data, sizeof(Rgba8) * size.x * 4), 0);
    for (std::uint32_t i = 0; i < size.x * size.y; ++i) {
        EXPECT_EQ(pooled.data[i].a, 255);
        EXPECT_LE(std::abs(int(pooled.data[i].r) - int(serial.data[i].r)), 1) << i;
    }

    // RGBA sources dither their alpha like the colours.
    Vector2d<float4, true> rgba;
    ASSERT_TRUE(rgba.create(size));
    fill(rgba, float4{0.5f, 0.25f, 1.0f, 0.5f});
    film.fromImageRgbaToRgba8(pooled, rgba);
    std::set<int> alphas;
    for (std::uint32_t i = 0; i < size.x * size.y; ++i)
        alphas.insert(pooled.data[i].a);
    std::set<int> const allowed{127, 128};
    EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), alphas.begin(), alphas.end()));
}

TEST(QsiFilm, PoolConversionOfTooSmallImagesWritesNothing)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({8, 4}));
    fill(film.image1x1, float3{1.0f, 1.0f, 1.0f});
    struct Case {
        char const* what;
        uint2 source, destination;
    } const cases[] = {{"narrow source", {7, 4}, {8, 4}},
                       {"narrow destination", {8, 4}, {7, 4}},
                       {"short source", {8, 3}, {8, 4}},
                       {"empty source", {0, 0}, {8, 4}}};
    // The film is 8 by 4, and in each case the source or the destination falls short of that in at
    // least one dimension. The pair is then refused as a whole: even the first pixel, which would
    // fit, keeps its 7.
    for (Case const& c : cases) {
        Vector2d<float3, true> source;
        Vector2d<Rgba8, true> destination;
        if (c.source.x != 0) {
            ASSERT_TRUE(source.create(c.source));
        }
        ASSERT_TRUE(destination.create(c.destination));
        fill(source, float3{1.0f, 1.0f, 1.0f});
        fill(destination, Rgba8{7, 7, 7, 7});
        film.fromImageRgbToRgba8(destination, source);
        EXPECT_EQ(destination(0, 0).r, 7) << c.what;
    }
}
