// The film's final production image: exposure, tone mapping, the reduction of
// the sub-pixel image, grain and noise, and the guards against caller errors.

#include "engine/film/aa_recovery.h"
#include "engine/colour/colour_conversion.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/threads/types.h"
#include "tests/engine/film_fixture.h"
#include "tests/support/log_capture.h"

#if QUELT_OIDN_SHIM
#include "engine/film/oidn_shim/oidn_shim_hooks.h"
#endif

#include <gtest/gtest.h>

#include <cmath>

using namespace film_test;
using tq::LogType;
using tq::quelt::ImageFloat;
using tq::quelt::ImageFloat3;
using tq::quelt::ThreadRegion;
using tq::quelt::qsi::EnumTonemappingMode;
using tq::quelt::qsi::kTonemappingClamped;
using tq::quelt::qsi::kTonemappingClampedRecovered;
using tq::quelt::qsi::kTonemappingUnclamped;

namespace {

// XYZ sums and luminance images for a film of `size`.
struct Inputs {
    ImageFloat3 xyz;
    ImageFloat lum1x1;
    ImageFloat lum2x2;

    // A constructor cannot use the ASSERT_ macros, which return from the function, so a failed
    // allocation is recorded here and the test goes on.
    explicit Inputs(uint2 size)
    {
        EXPECT_TRUE(xyz.create(size));
        EXPECT_TRUE(lum1x1.create(size));
        EXPECT_TRUE(lum2x2.create(uint2{size.x * 2, size.y * 2}));
    }
    // Gives both luminance images the same value, so a test can compare the 1x1 and 2x2 paths
    // without the input being the cause of a difference. The sums and the luminance are
    // independent: the Y of the sums need not equal it.
    void uniform(float3 sums, float luminance)
    {
        fill(xyz.image, sums);
        lum1x1.set(luminance);
        lum2x2.set(luminance);
    }
};

// Runs the CPU path over the whole film, leaving the result in image1x1. The flag use1x1 selects
// the path and, by default, the luminance image that matches it. A non-null luminance replaces
// just that image, so a test can pair the 1x1 path with sub-pixel luminance.
void produce(TestFilm& film, Inputs const& in, bool use1x1, EnumTonemappingMode mode = kTonemappingClamped,
             float exposure = 1.0f, ImageFloat const* luminance = nullptr)
{
    static Identity const identity;
    uint2 const size{film.image1x1.width, film.image1x1.height};
    ImageFloat const& lum = luminance ? *luminance : use1x1 ? in.lum1x1 : in.lum2x2;
    film.generateImageFromPRO_CPU(false, identity, in.xyz, lum, {0, 0}, size, exposure, mode, use1x1);
}

} // namespace

// The sums have Y = 0 while the luminance image says 0.5, so scaling the sums by luminance / Y
// would divide by zero. The two paths resolve this differently and the test pins both results.
TEST(QsiProduction, AZeroLuminanceReferencePassesIn1x1AndIsBlackIn2x2)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({2, 2}));
    Inputs in({2, 2});
    in.uniform(float3{0.3f, 0.0f, 0.2f}, 0.5f);

    produce(film, in, true);
    // The raw sums are converted with no luminance factor: that is what passing through means on
    // the 1x1 path.
    tq::quelt::Rgb const rgb = tq::quelt::ColorConversion::XyzToRgb(tq::quelt::Xyz{0.3f, 0.0f, 0.2f});
    // The default mode of produce is the clamped one, so the expected colour has to be limited to
    // 0..1 as well.
    auto unit = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    EXPECT_TRUE(near3(film.image1x1(1, 1), float3{unit(rgb.r), unit(rgb.g), unit(rgb.b)}, 1e-6f));

    produce(film, in, false);
    EXPECT_TRUE(near3(film.image1x1(1, 1), float3{0.0f, 0.0f, 0.0f}, 0.0f));
}

TEST(QsiProduction, LuminanceAtEitherResolutionGivesTheSame1x1Image)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({3, 2}));
    Inputs in({3, 2});
    in.uniform(float3{0.2f, 0.4f, 0.1f}, 0.3f);
    // Both calls take the 1x1 path and differ just in the resolution of the luminance they read.
    // The exposure of 1.5 makes sure that it is applied in either case.
    produce(film, in, true, kTonemappingClamped, 1.5f, &in.lum1x1);
    float3 const fromFilm = film.image1x1(2, 1);
    produce(film, in, true, kTonemappingClamped, 1.5f, &in.lum2x2);
    EXPECT_TRUE(near3(film.image1x1(2, 1), fromFilm, 1e-6f));
    // The chromaticity of the sums carries luminance L * exposure.
    float const k = 0.3f * 1.5f / 0.4f;
    // Here k = 0.3 * 1.5 / 0.4 = 1.125, which gives XYZ (0.225, 0.45, 0.1125). Its Y of 0.45 is
    // the luminance 0.3 times the exposure 1.5.
    tq::quelt::Rgb const rgb = tq::quelt::ColorConversion::XyzToRgb(tq::quelt::Xyz{0.2f * k, 0.4f * k, 0.1f * k});
    auto unit = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    EXPECT_TRUE(near3(fromFilm, float3{unit(rgb.r), unit(rgb.g), unit(rgb.b)}, 1e-5f));
}

// On a uniform film the reduction must give back its input, which needs weights that sum to one.
// The loop covers the border pixels too, where part of the window falls outside the image: taps
// dropped there without compensation would make the border darker than the centre.
TEST(QsiProduction, AUniformFilmIsTheSameThrough1x1And2x2)
{
    for (EnumTonemappingMode mode : {kTonemappingUnclamped, kTonemappingClamped, kTonemappingClampedRecovered}) {
        TestFilm film;
        ASSERT_TRUE(film.createCpu({5, 4}));
        Inputs in({5, 4});
        in.uniform(float3{0.3f, 0.25f, 0.2f}, 0.4f);
        produce(film, in, true, mode);
        // Copied by value, because the next produce overwrites image1x1.
        float3 const one = film.image1x1(2, 2);
        produce(film, in, false, mode);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                EXPECT_TRUE(near3(film.image1x1(x, y), one, 1e-5f)) << int(mode) << " " << x << ", " << y;
    }
}

TEST(QsiProduction, ModesDecideWhatTheReductionSees)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({4, 3}));
    Inputs in({4, 3});
    // Sums of one with luminance 3 scale to XYZ (3, 3, 3), so the green checked below stays above
    // 2.5 unless something limits it.
    in.uniform(float3{1.0f, 1.0f, 1.0f}, 3.0f); // well above display white

    produce(film, in, false, kTonemappingUnclamped);
    EXPECT_GT(film.image1x1(1, 1).y, 2.5f);

    produce(film, in, false, kTonemappingClamped);
    // The limit has to act on the sub-pixels before they are reduced, so the check looks at all 48
    // of them in image2x2. A limit applied after the reduction would leave values near 3 here.
    for (std::uint32_t i = 0; i < film.image2x2.width * film.image2x2.height; ++i) {
        float3 const p = film.image2x2.data[i];
        ASSERT_LE(std::max({p.x, p.y, p.z}), 1.0f) << i;
    }
    // The weighted sum of values up to 1 may exceed 1 by rounding, hence the small allowance.
    EXPECT_LE(film.image1x1(1, 1).y, 1.0f + 1e-6f);

    // Mode 2 keeps both sub-pixel images and rebuilds from them.
    produce(film, in, false, kTonemappingClampedRecovered);
    Vector2d<float3, true> expected;
    ASSERT_TRUE(expected.create({8, 6}));
    ThreadRegion region;
    ASSERT_TRUE(region.setRegion({0, 0}, {8, 6}, 1, false));
    // Repeats the recovery on the two images that produce has just left behind. The result must
    // match image2x2 byte for byte, so nothing may run on the film between that produce and this
    // call.
    tq::quelt::qsi::AA::RecoverySpatialDomain(region, expected, film.albedo2x2, film.normal2x2);
    EXPECT_TRUE(sameBytes(film.image2x2, expected));
    // In this mode albedo2x2 holds the unclamped sub-pixels and normal2x2 the clamped ones, as
    // these two limits show.
    EXPECT_GT(film.albedo2x2(3, 3).y, 2.5f);
    EXPECT_LE(film.normal2x2(3, 3).y, 1.0f);
}

TEST(QsiProduction, ReductionRepeatsTheEdgeSubPixels)
{
    // Sub-pixel (sx, sy) holds (sx, sy, 1) / 8, below 1 so that both row
    // preparations keep it; a kernel with a single tap shows which sub-pixel
    // lands in an output pixel.
    TestFilm film;
    ASSERT_TRUE(film.createCpu({3, 2}));
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            film.image2x2(x, y) = float3{float(x) / 8, float(y) / 8, 1.0f / 8};
    struct Case {
        // The 4 x 4 window of pixel (px, py) starts at sub-pixel (2 * px - 1, 2 * py - 1), one up
        // and left of the pixel's own block. Tap 15 is row 3, column 3: for pixel (2, 1) it points
        // at (6, 4), outside the 6 x 4 image, and is moved back to (5, 3).
        int tap; // 4 * window row + window column
        // The repeated edge is that of the region, not of the film. With origin (1, 1), tap 0 of
        // pixel (1, 1) points at sub-pixel (1, 1), which exists, yet (2, 2) is expected because
        // the region's sub-pixels start there.
        uint2 origin, size;
        uint2 pixel;
        uint2 subPixel;
    } const cases[] = {
        {0, {0, 0}, {3, 2}, {0, 0}, {0, 0}},  // up-left of the first pixel: itself
        {0, {0, 0}, {3, 2}, {1, 1}, {1, 1}},  // inside: the true neighbour
        {15, {0, 0}, {3, 2}, {2, 1}, {5, 3}}, // down-right of the last: itself
        {15, {0, 0}, {3, 2}, {0, 0}, {2, 2}},
        {5, {0, 0}, {3, 2}, {2, 1}, {4, 2}}, // own top-left sub-pixel
        {0, {1, 1}, {2, 1}, {1, 1}, {2, 2}}, // a region's first pixel repeats its own
        {3, {1, 0}, {1, 2}, {1, 1}, {3, 1}}, // one column: the right neighbour repeats too
    };
    for (bool ldr : {true, false}) {
        for (Case const& c : cases) {
            std::fill(std::begin(film.filterReducing.weights), std::end(film.filterReducing.weights), 0.0f);
            film.filterReducing.weights[c.tap] = 1.0f;
            // A negative fill cannot equal an expected value, so a pixel the reduction skipped is
            // noticed.
            fill(film.image1x1, float3{-1.0f, -1.0f, -1.0f});
            // The limit is exclusive: origin (1, 1) with size (2, 1) ends at (3, 2), the size of
            // the film.
            uint2 const limit{c.origin.x + c.size.x, c.origin.y + c.size.y};
            // Called directly rather than through produce, since tone mapping would overwrite the
            // pattern in image2x2.
            film.reduceImageAfterTM({0, 0}, c.origin, limit, c.origin, limit, ldr);
            // Eighths are exact in binary floating point, so the comparison can use a tolerance of
            // zero.
            float3 const expected{float(c.subPixel.x) / 8, float(c.subPixel.y) / 8, 1.0f / 8};
            EXPECT_TRUE(near3(film.image1x1(c.pixel.x, c.pixel.y), expected, 0.0f))
                << "tap " << c.tap << " pixel " << c.pixel.x << ", " << c.pixel.y << " ldr " << ldr;
        }
    }
    // Values above 1 reach the kernel only without the limit.
    film.image2x2(2, 2) = float3{4.0f, 4.0f, 4.0f};
    std::fill(std::begin(film.filterReducing.weights), std::end(film.filterReducing.weights), 0.0f);
    // For pixel (1, 1) the window starts at (1, 1), so tap 5, at row 1 and column 1, reads the
    // sub-pixel (2, 2) that was just set to 4.
    film.filterReducing.weights[5] = 1.0f;
    film.reduceImageAfterTM({0, 0}, {0, 0}, {3, 2}, {0, 0}, {3, 2}, true);
    EXPECT_EQ(film.image1x1(1, 1).x, 1.0f);
    film.reduceImageAfterTM({0, 0}, {0, 0}, {3, 2}, {0, 0}, {3, 2}, false);
    EXPECT_EQ(film.image1x1(1, 1).x, 4.0f);
}

TEST(QsiProduction, OneAndSixteenWorkersGiveTheSameImage)
{
    uint2 const size{9, 5}; // fewer rows than workers
    Inputs in(size);
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            in.xyz.image(x, y) = float3{0.1f * x, 0.2f + 0.01f * y, 0.3f};
    // The luminance jumps between neighbouring sub-pixels, for example from 0 at (0, 0) to 0.35 at
    // (1, 0), so a window read from the wrong row or column at a worker boundary changes the
    // result.
    for (std::uint32_t y = 0; y < size.y * 2; ++y)
        for (std::uint32_t x = 0; x < size.x * 2; ++x)
            in.lum2x2.at(x, y) = 0.05f * float((x * 7 + y * 3) % 23);
    Vector2d<float3, true> results[2];
    unsigned int const workers[2] = {1, 16};
    for (int i = 0; i < 2; ++i) {
        TestFilm film;
        ASSERT_TRUE(film.createCpu(size));
        film.updateSharpness(30.0f);
        film.createThreads(workers[i]);
        // Left unclamped so that differences above 1 are not flattened to the same value.
        produce(film, in, false, kTonemappingUnclamped);
        ASSERT_TRUE(results[i].create(size));
        // The film ends with this pass of the loop, so its pixels are copied out for the
        // comparison.
        std::memcpy(results[i].data, film.image1x1.data, sizeof(float3) * size.x * size.y);
    }
    // Byte equality, with no tolerance: how the rows are divided among workers must not affect the
    // arithmetic of a pixel.
    EXPECT_TRUE(sameBytes(results[0], results[1]));
}

TEST(QsiProduction, ReleasedScratchIsMadeAgainForTheSameImage)
{
    uint2 const size{6, 4};
    Inputs in(size);
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            in.xyz.image(x, y) = float3{0.1f * x, 0.2f + 0.05f * y, 0.3f};
    for (std::uint32_t y = 0; y < size.y * 2; ++y)
        for (std::uint32_t x = 0; x < size.x * 2; ++x)
            in.lum2x2.at(x, y) = 0.04f * float((x * 5 + y * 3) % 17);
    TestFilm film;
    ASSERT_TRUE(film.createCpu(size));
    produce(film, in, false);
    Vector2d<float3, true> before;
    ASSERT_TRUE(before.create(size));
    std::memcpy(before.data, film.image1x1.data, sizeof(float3) * size.x * size.y);

    // Frees the sub-pixel image. The 2x2 path has to allocate it again when it next runs, and the
    // width of 12 checked below is twice the film's 6.
    film.releaseScratch();
    EXPECT_EQ(film.image2x2.data, nullptr);
    produce(film, in, true); // the 1x1 path does without it
    EXPECT_EQ(film.image2x2.data, nullptr);
    produce(film, in, false);
    ASSERT_EQ(film.image2x2.width, 12u);
    // Equality with the first image shows that the 2x2 path does not depend on anything kept in
    // the released memory.
    EXPECT_TRUE(sameBytes(before, film.image1x1));
}

TEST(QsiProduction, DenoiserFailureIsLoggedAndTheImageFinished)
{
#if !QUELT_OIDN_SHIM
    GTEST_SKIP() << "a real denoiser cannot be made to fail on demand";
#else
    for (bool use1x1 : {true, false}) {
        TestFilm plain;
        TestFilm denoised;
        ASSERT_TRUE(plain.createCpu({4, 4}));
        ASSERT_TRUE(denoised.createCpu({4, 4}));
        denoised.denoise = true;
        Inputs in({4, 4});
        in.uniform(float3{0.3f, 0.3f, 0.3f}, 0.2f);
        produce(plain, in, use1x1);
        // Opened after the plain film is produced, so the count below covers the denoised film
        // alone.
        tq_test::LogCapture log;
        // Hooks are global to the shim: they are reset before use to drop earlier settings, and
        // again after produce so that the failure does not reach later tests.
        tq::quelt::oidn_shim::resetHooks();
        tq::quelt::oidn_shim::injectFailure("oidnNewDevice", 0, OIDN_ERROR_UNSUPPORTED_HARDWARE);
        produce(denoised, in, use1x1);
        tq::quelt::oidn_shim::resetHooks();
        EXPECT_EQ(log.count(LogType::Error, "Denoiser failed."), 1u) << use1x1;
        // With no device the film must fall back to the image it would have made with denoising
        // off, on either path.
        EXPECT_TRUE(sameBytes(plain.image1x1, denoised.image1x1)) << use1x1;
        // The path asks only its own slot.
        EXPECT_EQ(denoised.asked1x1from2x2, use1x1 ? 1 : 0);
        EXPECT_EQ(denoised.asked2x2, use1x1 ? 0 : 1);
    }
#endif
}

TEST(QsiProduction, CallerErrorsWriteNothing)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({4, 3}));
    Inputs in({4, 3});
    in.uniform(float3{0.3f, 0.3f, 0.3f}, 0.2f);
    ImageFloat odd;
    // 5 x 3 matches neither the film's 4 x 3 nor its sub-pixel size of 8 x 6, so it is refused
    // even on the 1x1 path, which accepts both of those.
    ASSERT_TRUE(odd.create({5, 3}));
    odd.set(1.0f);
    Identity identity;
    struct Case {
        char const* what;
        // The outside case starts at x = 2 and is 3 wide, so it ends at 5 on a film 4 wide.
        uint2 origin, size;
        ImageFloat const* luminance;
        bool use1x1;
        char const* message;
    } const cases[] = {
        {"empty region", {1, 1}, {0, 2}, &in.lum2x2, false, "Cannot generate the final image of an empty region."},
        {"outside", {2, 0}, {3, 3}, &in.lum2x2, false, "Cannot generate the final image: the region"},
        {"odd luminance", {0, 0}, {4, 3}, &odd, true, "Cannot generate the final image: the luminance image"},
        {"1x1 luminance for 2x2", {0, 0}, {4, 3}, &in.lum1x1, false,
         "Cannot generate the final image: the luminance image"},
    };
    for (Case const& c : cases) {
        // A marker value that survives in the first and last pixel if the call returns before
        // writing.
        fill(film.image1x1, float3{7.0f, 7.0f, 7.0f});
        tq_test::LogCapture log;
        film.generateImageFromPRO_CPU(false, identity, in.xyz, *c.luminance, c.origin, c.size, 1.0f,
                                      kTonemappingClamped, c.use1x1);
        EXPECT_TRUE(log.hasPrefix(LogType::Error, c.message)) << c.what << "\n" << log.dump();
        EXPECT_EQ(film.image1x1(0, 0).x, 7.0f) << c.what;
        EXPECT_EQ(film.image1x1(3, 2).x, 7.0f) << c.what;
    }
}

TEST(QsiProduction, TheOtherModesOperationTouchesNothing)
{
    TestFilm film;
    ASSERT_TRUE(film.createCpu({2, 2}));
    fill(film.image1x1, float3{7.0f, 7.0f, 7.0f});
    Identity identity;
    // The film was made for the CPU, so the GPU entry point must leave its image alone with either
    // value of the last flag.
    film.generateImageFromPRO_GPU(false, identity, {0, 0}, {2, 2}, 1.0f, kTonemappingClamped, false);
    film.generateImageFromPRO_GPU(false, identity, {0, 0}, {2, 2}, 1.0f, kTonemappingClamped, true);
    EXPECT_EQ(film.image1x1(1, 1).x, 7.0f);
}

TEST(QsiProduction, GrainExcludesNoise)
{
    struct Case {
        bool grain, noise;
        // The generator's type after the run: 1 once gaussian noise has been applied, 0 if it did
        // not run. The first case asks for both effects and expects 0, so grain wins; the last
        // asks for neither and confirms what 0 means.
        std::uint32_t noiseTypeSeen;
    } const cases[] = {{true, true, 0}, {false, true, 1}, {false, false, 0}};
    for (Case const& c : cases) {
        TestFilm film;
        ASSERT_TRUE(film.createCpu({3, 3}));
        fill(film.image1x1, float3{0.5f, 0.5f, 0.5f});
        film.setGrain(c.grain, 0.25f, 0.5f, 0.0f);
        film.setNoise(c.noise, String("gaussian"), 1.0f, 0.0f);
        film.applyNoiseAndGrain();
        // The noise generator keeps the parameters of its last run.
        EXPECT_EQ(film.imageNoise.type, c.noiseTypeSeen) << c.grain << c.noise;
    }
}
