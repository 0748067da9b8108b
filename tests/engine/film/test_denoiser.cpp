// The films' denoiser calls: the guide images built from the sums, the exact
// sequence of calls each of the four functions makes, the shared and the
// copy path, failures reported by every call, and how much noise the
// denoiser removes from a Monte Carlo image.

#include "engine/film/denoiser.h"
#include "engine/film/qsi_buffers.h"
#include "tests/engine/denoise_scene_fixture.h"
#include "tests/support/log_capture.h"

#if QUELT_OIDN_SHIM
#include "engine/film/oidn_shim/oidn_shim_hooks.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <functional>
#include <string>
#include <vector>

using tq::LogType;
using tq::quelt::float3;
using tq::quelt::half;
using tq::quelt::half3;
using tq::quelt::QsiBuffers;
using tq::quelt::uint2;
using tq::quelt::Vector2d;
using tq::quelt::qsi::Denoiser;

namespace {

using Image = Vector2d<float3, true>;

void fillFrom(Image& image, uint2 size, std::vector<float3> const& pixels)
{
    ASSERT_TRUE(image.create(size));
    std::memcpy(image.data, pixels.data(), pixels.size() * sizeof(float3));
}

// Sizes are compared first, so memcmp stays within both images. The comparison is by bits: 0 and
// -0 count as different, and a NaN equals the same NaN.
bool sameBytes(Image const& a, Image const& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data, b.data, std::size_t(a.width) * a.height * sizeof(float3)) == 0;
}

// Compares by value, so a NaN in either argument gives false. The guide checks depend on that to
// catch a division by a zero count.
bool sameFloat3(float3 a, float3 b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A small noisy image with slightly noisy guides (so cleaning them shows).
struct Small {
    Image image, albedo, normal;
    // The expected call logs are built on this size: 12 pixels of 12 bytes make a row of 144
    // bytes, and 8 rows make the 1152 bytes of each buffer.
    uint2 size{12, 8};

    // The arguments and the generator's start are constants, so two instances hold the same bytes.
    // Tests use a fresh Small as the untouched original of one that has been through the denoiser.
    Small()
    {
        denoise_test::Scene scene;
        scene.width = int(size.x);
        scene.height = int(size.y);
        auto const noisy = scene.render(2, 7);
        fillFrom(image, size, noisy.color);
        fillFrom(albedo, size, noisy.albedo);
        fillFrom(normal, size, noisy.normal);
        denoise_test::Pcg rng(3);
        for (std::uint32_t i = 0; i < size.x * size.y; ++i) {
            // Albedo is only raised, and capped at 1 so that it stays a valid guide; a value
            // already at 1 doesn't change.
            albedo.data[i].x = std::min(1.0f, albedo.data[i].x + 0.05f * rng.next());
            normal.data[i].y += 0.1f * (rng.next() - 0.5f);
        }
    }
};

} // namespace

TEST(DenoiserGuides, BuildersScaleBySampleCountAndPackAtFilmWidth)
{
    // A 3 x 2 film: sums at 6 x 4, guides written into wider arrays. Each
    // sub-pixel holds two samples, its pixel eight.
    Vector2d<half3, true> albedoSums, normalSums;
    // counts holds one entry per film pixel, subCounts one per sub-pixel at twice the width and
    // height.
    Vector2d<unsigned int, true> counts, subCounts;
    ASSERT_TRUE(albedoSums.create({6, 4}));
    ASSERT_TRUE(normalSums.create({6, 4}));
    ASSERT_TRUE(counts.create({3, 2}));
    ASSERT_TRUE(subCounts.create({6, 4}));
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Chosen to hit both limits: over two samples the albedo is 1.5, 0.25 and -0.5, expected
        // as 1, 0.25 and 0. At film resolution four sub-pixels sum to 12, and 12 / 8 is again 1.5.
        // All the values are exact in half precision, so the checks can ask for equality.
        albedoSums.data[i] = {half(3.0f), half(0.5f), half(-1.0f)};
        normalSums.data[i] = {half(3.0f), half(-4.0f), half(1.0f)};
        subCounts.data[i] = 2;
    }
    for (std::uint32_t i = 0; i < 6; ++i)
        counts.data[i] = 8;
    // A pixel outside the render region.
    counts(2, 1) = 0;
    // Pixel (2, 1) covers columns 4 and 5 of rows 2 and 3. Its sums stay nonzero, so a guide of 0
    // there can only come from the zero count.
    for (std::uint32_t v : {2u, 3u})
        for (std::uint32_t u : {4u, 5u})
            subCounts(u, v) = 0;

    Image albedo, normal;
    ASSERT_TRUE(albedo.create({6, 4}));
    ASSERT_TRUE(normal.create({6, 4}));
    // No expected guide value is -7, so an entry that was never written stands out.
    float3 const sentinel{-7.0f, -7.0f, -7.0f};
    for (std::uint32_t i = 0; i < 24; ++i)
        albedo.data[i] = normal.data[i] = sentinel;

    Denoiser::GenerateAlbedoAndNormalForDenoiser2x2(albedo, normal, albedoSums, normalSums, counts, &subCounts);
    EXPECT_TRUE(sameFloat3(albedo(0, 0), {1.0f, 0.25f, 0.0f}));
    EXPECT_TRUE(sameFloat3(normal(1, 1), {1.5f, -2.0f, 0.5f})) << "normals are not limited";
    EXPECT_TRUE(sameFloat3(albedo(5, 3), {0.0f, 0.0f, 0.0f})) << "no samples: guide 0, not NaN";
    EXPECT_TRUE(sameFloat3(normal(4, 2), {0.0f, 0.0f, 0.0f}));

    // Both arrays are reset, since values left by the sub-pixel builder would hide what the
    // film-resolution one writes.
    for (std::uint32_t i = 0; i < 24; ++i)
        albedo.data[i] = normal.data[i] = sentinel;
    Denoiser::GenerateAlbedoAndNormalForDenoiser1x1_from2x2(albedo, normal, albedoSums, normalSums, counts);
    for (std::uint32_t k = 0; k < 6; ++k) {
        bool const empty = k == 5; // pixel (2, 1) at row length 3
        EXPECT_TRUE(sameFloat3(albedo.data[k], empty ? float3{0, 0, 0} : float3{1.0f, 0.25f, 0.0f})) << k;
        EXPECT_TRUE(sameFloat3(normal.data[k], empty ? float3{0, 0, 0} : float3{1.5f, -2.0f, 0.5f})) << k;
    }
    // The film-resolution guide fills 3 * 2 = 6 entries from the start of the array. The other 18
    // must keep the sentinel, which shows that rows are packed at the film's width and not at the
    // array's 6.
    for (std::uint32_t k = 6; k < 24; ++k)
        EXPECT_TRUE(sameFloat3(albedo.data[k], sentinel) && sameFloat3(normal.data[k], sentinel)) << k;
}

// A pixel's samples do not land a quarter in each sub-pixel. Where every
// sample saw the same albedo and normal, every guide pixel is that albedo
// and normal however the samples spread, a sub-pixel no sample landed in
// included; without sub-pixel counts an even spread is taken. Divided by the
// pixel's count, the sub-pixel guides came out a quarter of the albedo and
// uneven, and the film-resolution one a quarter.
TEST(DenoiserGuides, AConstantImageGivesConstantGuidesHoweverTheSamplesSpread)
{
    // All components lie within [0, 1] for the albedo, so limiting plays no part. Times the sample
    // counts used here they are exact in half precision: 0.75 * 12 = 9.
    float3 const albedoSeen{0.5f, 0.25f, 0.75f};
    float3 const normalSeen{0.0f, -0.5f, 0.75f};
    struct Case {
        char const* what;
        std::uint32_t spread[4]; // the samples of sub-pixels 0 to 3 (column q & 1, row q >> 1)
        // False passes a null pointer for the sub-pixel counts. Only an even spread can then give
        // exact guides, so that case uses 3, 3, 3, 3.
        bool ownCounts;
    } const cases[] = {
        {"ten samples spread 4, 3, 2, 1", {4, 3, 2, 1}, true},
        {"forty spread 12, 8, 11, 9", {12, 8, 11, 9}, true},
        {"three samples, two sub-pixels without", {2, 0, 1, 0}, true},
        {"one sample", {0, 0, 1, 0}, true},
        {"an even spread without sub-pixel counts", {3, 3, 3, 3}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A 2 x 1 film whose two pixels spread their samples alike.
        Vector2d<half3, true> albedoSums, normalSums;
        Vector2d<unsigned int, true> counts, subCounts;
        ASSERT_TRUE(albedoSums.create({4, 2}));
        ASSERT_TRUE(normalSums.create({4, 2}));
        ASSERT_TRUE(counts.create({2, 1}));
        ASSERT_TRUE(subCounts.create({4, 2}));
        // The pixel's count must equal the sum of its sub-pixel counts, 10 for the spread 4, 3, 2,
        // 1, as the film-resolution guide is the pixel's whole sum over it.
        std::uint32_t const total = c.spread[0] + c.spread[1] + c.spread[2] + c.spread[3];
        for (std::uint32_t x = 0; x < 2; ++x) {
            counts(x, 0) = total;
            for (std::uint32_t q = 0; q < 4; ++q) {
                // Sub-pixel q = 3 of pixel x = 1 lands at column 2 * 1 + 1 = 3, row 1.
                std::uint32_t const u = 2 * x + (q & 1u);
                std::uint32_t const v = q >> 1;
                // A sum is the seen value times the number of samples, so a sub-pixel without
                // samples has a sum of zero. Its guide is still expected to equal the seen value,
                // which its own sum and count can't supply.
                float const k = float(c.spread[q]);
                subCounts(u, v) = c.spread[q];
                albedoSums(u, v) = {half(albedoSeen.x * k), half(albedoSeen.y * k), half(albedoSeen.z * k)};
                normalSums(u, v) = {half(normalSeen.x * k), half(normalSeen.y * k), half(normalSeen.z * k)};
            }
        }
        Image albedo, normal;
        ASSERT_TRUE(albedo.create({4, 2}));
        ASSERT_TRUE(normal.create({4, 2}));
        // Reads entries in memory order from the start. That fits both layouts: 8 covers the full
        // 4 x 2 sub-pixel guide, 2 the film-resolution guide packed at the front.
        auto expectSeen = [&](std::uint32_t pixels, char const* guide) {
            for (std::uint32_t i = 0; i < pixels; ++i) {
                float3 const a = albedo.data[i];
                float3 const n = normal.data[i];
                EXPECT_NEAR(a.x, albedoSeen.x, 1e-6f) << guide << " pixel " << i;
                EXPECT_NEAR(a.y, albedoSeen.y, 1e-6f) << guide << " pixel " << i;
                EXPECT_NEAR(a.z, albedoSeen.z, 1e-6f) << guide << " pixel " << i;
                EXPECT_NEAR(n.x, normalSeen.x, 1e-6f) << guide << " pixel " << i;
                EXPECT_NEAR(n.y, normalSeen.y, 1e-6f) << guide << " pixel " << i;
                EXPECT_NEAR(n.z, normalSeen.z, 1e-6f) << guide << " pixel " << i;
            }
        };
        Denoiser::GenerateAlbedoAndNormalForDenoiser2x2(albedo, normal, albedoSums, normalSums, counts,
                                                        c.ownCounts ? &subCounts : nullptr);
        expectSeen(8, "sub-pixel");
        Denoiser::GenerateAlbedoAndNormalForDenoiser1x1_from2x2(albedo, normal, albedoSums, normalSums, counts);
        expectSeen(2, "film-resolution");
    }
}

// With exact guides the denoised 4-sample image must be at least four times
// closer to the 4096-sample reference than the noisy one, in both films'
// entry points, with "hdr" and (samples in [0, 1]) without.
TEST(DenoiserQuality, RelativeErrorFallsFourfold)
{
    for (bool hdr : {true, false}) {
        denoise_test::Scene scene;
        scene.width = 96;
        scene.height = 64;
        scene.hdr = hdr;
        // The reference has 1024 times the samples of the noisy image, so its own variance is
        // about a thousandth and hardly affects the measured error.
        auto const reference = scene.render(4096, 1);
        auto const noisy = scene.render(4, 2);
        uint2 const size{96, 64};
        double const before = denoise_test::relMse(noisy.color.data(), reference.color);

        for (bool twoByTwo : {false, true}) {
            // The images are made anew for each entry point because the denoiser writes its result
            // into the image; reusing them would measure an image denoised twice.
            Image image, albedo, normal;
            fillFrom(image, size, noisy.color);
            if (twoByTwo) {
                fillFrom(albedo, size, noisy.albedo);
                fillFrom(normal, size, noisy.normal);
            } else {
                // As the film passes them: packed into arrays of twice the size.
                ASSERT_TRUE(albedo.create({2 * size.x, 2 * size.y}));
                ASSERT_TRUE(normal.create({2 * size.x, 2 * size.y}));
                // Only the first 96 * 64 entries of the 192 x 128 array are filled, with rows
                // following each other every 96 pixels. Compute1x1 has to take the row length from
                // the content size, not from the array's width.
                std::memcpy(albedo.data, noisy.albedo.data(), noisy.albedo.size() * sizeof(float3));
                std::memcpy(normal.data, noisy.normal.data(), noisy.normal.size() * sizeof(float3));
            }
            bool const ok = twoByTwo ? Denoiser::Compute2x2(false, image, albedo, normal, size, hdr)
                                     : Denoiser::Compute1x1(false, image, albedo, normal, size, hdr);
            // Has to stop here on failure, as the error measured next means nothing unless the
            // image was denoised.
            ASSERT_TRUE(ok);
            double const after = denoise_test::relMse(image.data, reference.color);
            EXPECT_LT(after * 4.0, before) << "hdr " << hdr << " 2x2 " << twoByTwo << ": " << before << " -> "
                                           << after;
        }
    }
}

#if QUELT_OIDN_SHIM

namespace {

namespace shim = tq::quelt::oidn_shim;

// The hooks are shared by the whole process, so each test starts and ends with a reset. The handle
// check in SetUp catches a leak from earlier work before it can spoil this test's own counts; a
// fatal failure there skips the test body.
struct Hooked : ::testing::Test {
    void SetUp() override
    {
        shim::resetHooks();
        ASSERT_EQ(shim::liveHandles(), 0);
    }
    // Runs after a failed ASSERT too, so a test that stops early can't leave its injected failure
    // or the copy path switched on for the next one.
    void TearDown() override { shim::resetHooks(); }
};

// The log is copied before the closing reset, and the opening reset keeps earlier calls out of it.
// EXPECT is used because ASSERT can't appear in a function that returns a value.
std::vector<std::string> logOf(std::function<bool()> const& call)
{
    shim::resetHooks();
    shim::setCallLogging(true);
    EXPECT_TRUE(call());
    auto log = shim::callLog();
    shim::resetHooks();
    return log;
}

// The calls that make and clean one guide with the main filter's row length.
std::vector<std::string> guideCalls(std::string const& name, std::string const& dims)
{
    // The guide is both input and output of its own filter, so one buffer serves for both. The
    // second image call sets the cleaned guide on the main filter. The buffer can be released
    // right after that, since OIDN objects are reference counted. The 1152 ties this list to the
    // size of Small.
    return {"oidnGetDeviceBool(systemMemorySupported)",
            "oidnNewSharedBuffer(1152)",
            "oidnNewFilter(RT)",
            "oidnSetFilterImage(" + name + ", 3, " + dims + ")",
            "oidnSetFilterImage(output, 3, " + dims + ")",
            "oidnSetFilterInt(tileAlignment, 1)",
            "oidnSetFilterInt(quality, 6)",
            "oidnCommitFilter",
            "oidnExecuteFilter",
            "oidnReleaseFilter",
            "oidnSetFilterImage(" + name + ", 3, " + dims + ")",
            "oidnReleaseBuffer"};
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> const& parts)
{
    std::vector<std::string> all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

using DenoiserCalls = Hooked;

TEST_F(DenoiserCalls, EachFunctionMakesItsCallsInOrder)
{
    Small s;
    // Width, height, byte offset, bytes per pixel and bytes per row, as they follow the format in
    // each image call.
    std::string const dims = "12, 8, 0, 12, 144";
    std::vector<std::string> const open = {"oidnNewDevice(1)", "oidnCommitDevice", "oidnNewFilter(RT)"};
    // The main filter is created first but committed last: both guides have to be cleaned before
    // it runs, because cleanAux tells it to take them as free of noise.
    std::vector<std::string> const guided = concat(
        {open, guideCalls("albedo", dims), guideCalls("normal", dims),
         {"oidnGetDeviceBool(systemMemorySupported)", "oidnNewSharedBuffer(1152)",
          "oidnSetFilterImage(color, 3, " + dims + ")", "oidnSetFilterImage(output, 3, " + dims + ")",
          "oidnSetFilterBool(hdr, 1)", "oidnSetFilterInt(tileAlignment, 1)", "oidnSetFilterInt(quality, 6)",
          "oidnSetFilterBool(cleanAux, 1)", "oidnCommitFilter", "oidnExecuteFilter", "oidnReleaseBuffer",
          "oidnReleaseFilter", "oidnReleaseDevice"}});
    // One Small serves all the runs. Each run changes its pixels, but the calls depend on sizes
    // and flags only, so the logs stay comparable.
    EXPECT_EQ(logOf([&] { return Denoiser::Compute1x1(false, s.image, s.albedo, s.normal, s.size, true); }), guided);
    EXPECT_EQ(logOf([&] { return Denoiser::Compute2x2(false, s.image, s.albedo, s.normal, s.size, true); }), guided);

    QsiBuffers::Denoiser legacy;
    // Here the guides go straight to the main filter after the colour image, so there is one
    // execute instead of three. The colour buffer is held until the filter has run, as the output
    // uses it too.
    std::vector<std::string> const legacy2x2 = concat(
        {open,
         {"oidnGetDeviceBool(systemMemorySupported)", "oidnNewSharedBuffer(1152)",
          "oidnSetFilterImage(color, 3, " + dims + ")", "oidnGetDeviceBool(systemMemorySupported)",
          "oidnNewSharedBuffer(1152)", "oidnSetFilterImage(albedo, 3, " + dims + ")", "oidnReleaseBuffer",
          "oidnGetDeviceBool(systemMemorySupported)", "oidnNewSharedBuffer(1152)",
          "oidnSetFilterImage(normal, 3, " + dims + ")", "oidnReleaseBuffer",
          "oidnSetFilterImage(output, 3, " + dims + ")", "oidnSetFilterBool(hdr, 0)",
          "oidnSetFilterInt(tileAlignment, 1)", "oidnSetFilterInt(tileOverlap, 32)", "oidnSetFilterInt(quality, 6)",
          "oidnSetFilterBool(cleanAux, 1)", "oidnCommitFilter", "oidnExecuteFilter", "oidnReleaseBuffer",
          "oidnReleaseFilter", "oidnReleaseDevice"}});
    EXPECT_EQ(logOf([&] { return legacy.compute2x2(false, s.image, s.albedo, s.normal, s.size, false); }), legacy2x2);

    // Takes no guides. The zero strides mean tightly packed pixels and rows, which for this image
    // is the same layout as the explicit 12 and 144 above.
    std::vector<std::string> const legacy1x1 = {"oidnNewDevice(0)",
                                                "oidnCommitDevice",
                                                "oidnNewFilter(RT)",
                                                "oidnGetDeviceBool(systemMemorySupported)",
                                                "oidnNewSharedBuffer(1152)",
                                                "oidnSetFilterImage(color, 3, 12, 8, 0, 0, 0)",
                                                "oidnSetFilterImage(output, 3, 12, 8, 0, 0, 0)",
                                                "oidnSetFilterBool(hdr, 0)",
                                                "oidnSetFilterInt(quality, 5)",
                                                "oidnSetFilterBool(cleanAux, 1)",
                                                "oidnCommitFilter",
                                                "oidnExecuteFilter",
                                                "oidnReleaseBuffer",
                                                "oidnReleaseFilter",
                                                "oidnReleaseDevice"};
    EXPECT_EQ(logOf([&] { return legacy.compute1x1(true, s.image); }), legacy1x1) << "useGpu asks for the default";
    EXPECT_EQ(shim::liveHandles(), 0);
}

TEST_F(DenoiserCalls, SharedAndCopyPathsAgreeOnTheImageAndDifferOnTheGuides)
{
    Small shared, copied;
    ASSERT_TRUE(Denoiser::Compute2x2(false, shared.image, shared.albedo, shared.normal, shared.size, true));
    // Set only after the first run, which therefore takes the shared path. Logging starts here as
    // well, so the counts below belong to the copy path alone.
    shim::setSystemMemorySupported(false);
    shim::setCallLogging(true);
    ASSERT_TRUE(Denoiser::Compute2x2(false, copied.image, copied.albedo, copied.normal, copied.size, true));
    auto const log = shim::callLog();
    EXPECT_TRUE(sameBytes(shared.image, copied.image)) << "the copy path reads the result back";
    // Three writes carry the colour and the two guides into the denoiser's memory, and the single
    // read fetches the result. Cleaned guides are never read back.
    EXPECT_EQ(std::count(log.begin(), log.end(), "oidnReadBuffer(0, 1152)"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "oidnWriteBuffer(0, 1152)"), 3);

    Small original;
    EXPECT_TRUE(sameBytes(copied.albedo, original.albedo) && sameBytes(copied.normal, original.normal))
        << "copied guides are cleaned in the denoiser's memory only";
    EXPECT_FALSE(sameBytes(shared.albedo, original.albedo)) << "shared guides are cleaned in place";
    EXPECT_FALSE(sameBytes(shared.normal, original.normal));
    // Without this check the two paths would also agree if neither had changed the image.
    EXPECT_FALSE(sameBytes(shared.image, original.image));
}

TEST_F(DenoiserCalls, AnEmptyAlbedoSkipsThatGuide)
{
    Small s;
    // Never created, so it has no pixels; the function has to leave out both the cleaning filter
    // and the guide's place in the main filter.
    Image none;
    shim::setCallLogging(true);
    ASSERT_TRUE(Denoiser::Compute2x2(false, s.image, none, s.normal, s.size, true));
    auto const log = shim::callLog();
    for (auto const& line : log)
        EXPECT_EQ(line.find("albedo"), std::string::npos) << line;
    // One guide is enough for the flag: the normal was still cleaned before the main filter ran.
    EXPECT_EQ(std::count(log.begin(), log.end(), "oidnSetFilterBool(cleanAux, 1)"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "oidnExecuteFilter"), 2) << "normal prefilter and main filter";
}

// Every call of every function, failing in turn with each code: the function
// answers false with the code's exact message, releases every handle and,
// on the copy path, leaves the image as it was.
TEST_F(DenoiserCalls, EveryFailureIsReportedAndCleanedUp)
{
    // Indexed by the numeric error code. Code 0 means no error and is never injected, hence the
    // empty first name.
    static char const* const names[] = {"", "Unknown", "InvalidArgument", "InvalidOperation", "OutOfMemory",
                                        "UnsupportedHardware", "Cancelled"};
    QsiBuffers::Denoiser legacy;
    struct Entry {
        char const* what;
        std::function<bool(Small&)> call;
    };
    std::vector<Entry> const entries = {
        {"Compute1x1", [](Small& s) { return Denoiser::Compute1x1(false, s.image, s.albedo, s.normal, s.size, true); }},
        {"Compute2x2", [](Small& s) { return Denoiser::Compute2x2(false, s.image, s.albedo, s.normal, s.size, true); }},
        {"compute2x2", [&](Small& s) { return legacy.compute2x2(false, s.image, s.albedo, s.normal, s.size, false); }},
        {"compute1x1", [&](Small& s) { return legacy.compute1x1(false, s.image); }},
    };
    // Runs on across all four functions, so the codes keep rotating instead of starting again with
    // each function.
    int cases = 0;
    for (auto const& entry : entries) {
        // The calls this function makes on the copy path.
        Small probe;
        // The probe has to run on the same path as the failing runs below. Otherwise the
        // occurrence numbers taken from its log would point at different calls.
        shim::setSystemMemorySupported(false);
        shim::setCallLogging(true);
        ASSERT_TRUE(entry.call(probe));
        std::vector<std::string> calls = shim::callLog();
        shim::resetHooks();

        std::map<std::string, int> seen;
        for (auto const& line : calls) {
            // A line without arguments, such as oidnCommitDevice, has no bracket; find then
            // returns npos and substr keeps the whole line.
            std::string const function = line.substr(0, line.find('('));
            // Counts from zero per function name, so the third oidnSetFilterImage in the log is
            // occurrence 2.
            int const occurrence = seen[function]++;
            if (function.rfind("oidnRelease", 0) == 0)
                continue; // releases report nothing
            // Steps through codes 1 to 6: case 0 gets 1, case 5 gets 6 and case 6 gets 1 again.
            // Each call fails once, with one code.
            auto const code = OIDNError(1 + cases % 6);
            ++cases;
            Small s;
            // Built the same way as s, it keeps the bytes that the image must still have after the
            // failure, even when the read of the finished result is what fails.
            Small const original;
            shim::setSystemMemorySupported(false);
            shim::injectFailure(function, occurrence, code);
            tq_test::LogCapture log;
            EXPECT_FALSE(entry.call(s)) << entry.what << " " << line;
            std::string const message =
                std::string("An OIDN '") + names[code] + "' error occurred: 'injected failure'";
            // Exactly one entry: the failure must be logged, and not a second time while the
            // function backs out.
            EXPECT_EQ(log.count(LogType::Error, message), 1u) << entry.what << " " << line;
            EXPECT_EQ(shim::liveHandles(), 0) << entry.what << " " << line;
            EXPECT_TRUE(sameBytes(s.image, original.image)) << entry.what << " " << line;
            shim::resetHooks();
        }
    }
    // Guards against an empty call log, with which the inner loop would check nothing and the test
    // would still pass.
    EXPECT_GT(cases, 40);
}

TEST_F(DenoiserCalls, ValidationErrorsGiveTheirCodes)
{
    Small s;
    Image tooSmall;
    // Holds 4 pixels, 48 bytes, where the content of 12 x 8 needs 1152.
    ASSERT_TRUE(tooSmall.create({2, 2}));
    struct Case {
        char const* what;
        std::function<bool()> call;
        char const* message;
    };
    // The first case asks for 9 rows of an image that has 8, or 1296 bytes out of 1152. These runs
    // use the shared path, as no hook turns it off.
    Case const cases[] = {
        {"content larger than the image",
         [&] { return Denoiser::Compute2x2(false, s.image, s.albedo, s.normal, {12, 9}, true); },
         "An OIDN 'InvalidArgument' error occurred: 'the image lies outside its buffer'"},
        {"guide smaller than the content",
         [&] { return Denoiser::Compute1x1(false, s.image, tooSmall, s.normal, s.size, true); },
         "An OIDN 'InvalidArgument' error occurred: 'the image lies outside its buffer'"},
        {"empty image",
         [&] {
             // Never created, so there is no pixel memory to share, and the buffer call is the one
             // that fails.
             Image empty;
             return QsiBuffers::Denoiser().compute1x1(false, empty);
         },
         "An OIDN 'InvalidArgument' error occurred: 'the shared memory is null'"},
    };
    for (auto const& c : cases) {
        // A new capture for each case, so that the message shared by the first two can't satisfy
        // the second from the first one's log.
        tq_test::LogCapture log;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_TRUE(log.has(LogType::Error, c.message)) << c.what;
        EXPECT_EQ(shim::liveHandles(), 0) << c.what;
    }
}

#endif
