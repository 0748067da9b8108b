// The library's own denoiser behind its C interface: handles and their
// counts, the first-error slots, argument checks, in-place and strided
// images, cleaning a guide on its own, and the filter itself (noise removed,
// edges kept, the same bytes for any thread count). Only built against the
// shim: a real library has its own tests.

#if QUELT_OIDN_SHIM

#include "engine/film/oidn_shim/edge_filter.h"
#include "engine/film/oidn_shim/oidn_shim_hooks.h"
#include "tests/engine/denoise_scene_fixture.h"

#include <OpenImageDenoise/oidn.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using tq::quelt::float3;
namespace shim = tq::quelt::oidn_shim;

namespace {

// Fixture for the tests that go through the C interface. A test starts with one committed CPU
// device that has no pending error, and it must give back the handles it creates: TearDown
// releases the device and then expects the live count to be zero, so a forgotten buffer or filter
// fails the test that leaked it. A test that releases the device itself has to set `device` to
// null.
struct OidnShim : ::testing::Test {
    OIDNDevice device = nullptr;

    void SetUp() override
    {
        shim::resetHooks();
        device = oidnNewDevice(OIDN_DEVICE_TYPE_CPU);
        ASSERT_NE(device, nullptr);
        oidnCommitDevice(device);
        ASSERT_EQ(oidnGetDeviceError(device, nullptr), OIDN_ERROR_NONE);
    }
    void TearDown() override
    {
        // Null is accepted here, which a test that gave up its device relies on. The count is read
        // after this call because the device is itself a live handle.
        oidnReleaseDevice(device);
        EXPECT_EQ(shim::liveHandles(), 0);
        shim::resetHooks();
    }

    // Returns the pending error and clears it, so a second call reports only what failed in
    // between. The text is copied into the caller's string; with no error pending it is empty, not
    // null.
    OIDNError error(std::string* message = nullptr)
    {
        char const* text = nullptr;
        OIDNError const code = oidnGetDeviceError(device, &text);
        if (message != nullptr)
            *message = text;
        return code;
    }

    // Runs an "RT" filter over packed images; returns the device's error.
    OIDNError run(std::vector<float3> const& color, std::vector<float3>* out, int w, int h, bool hdr,
                  std::vector<std::pair<char const*, int>> const& ints = {},
                  std::vector<std::pair<char const*, bool>> const& bools = {})
    {
        std::size_t const bytes = color.size() * sizeof(float3);
        // Sized before the shared buffer is made, since that buffer keeps the raw pointer and a
        // later resize could move the storage.
        out->resize(color.size());
        OIDNBuffer in = oidnNewBuffer(device, bytes);
        // The input is copied into memory the device owns, while the output buffer wraps the
        // caller's vector, so results land in `out` with no read-back.
        oidnWriteBuffer(in, 0, bytes, color.data());
        OIDNBuffer result = oidnNewSharedBuffer(device, out->data(), bytes);
        OIDNFilter filter = oidnNewFilter(device, "RT");
        // Zero strides mean packed: 12 bytes a pixel and 12 * w bytes a row.
        oidnSetFilterImage(filter, "color", in, OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
        oidnSetFilterImage(filter, "output", result, OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
        // The filter holds its own references to both buffers, so they can be released before it
        // runs.
        oidnReleaseBuffer(in);
        oidnReleaseBuffer(result);
        oidnSetFilterBool(filter, "hdr", hdr);
        // Parameters go in before the commit, because a change after it makes the execution fail.
        for (auto const& [name, value] : ints)
            oidnSetFilterInt(filter, name, value);
        for (auto const& [name, value] : bools)
            oidnSetFilterBool(filter, name, value);
        oidnCommitFilter(filter);
        oidnExecuteFilter(filter);
        oidnReleaseFilter(filter);
        // Errors are kept by the device, not the filter, so a failure in any call above can still
        // be read after the filter is gone.
        return error();
    }
};

// Left half 0.2, right half 0.8, with Gaussian-like noise of deviation 0.05.
std::vector<float3> noisyEdge(int w, int h, float scale, std::uint64_t seed)
{
    std::vector<float3> pixels(std::size_t(w) * h);
    denoise_test::Pcg rng(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float const base = x < w / 2 ? 0.2f : 0.8f;
            float noise = 0.0f;
            for (int i = 0; i < 4; ++i)
                noise += rng.next() - 0.5f;
            float const v = scale * (base + 0.05f * noise * 1.7320508f);
            pixels[std::size_t(y) * w + x] = {v, v, v};
        }
    }
    return pixels;
}

bool sameBytes(std::vector<float3> const& a, std::vector<float3> const& b)
{
    // Compares bits, with no tolerance. The sizes are checked first so that memcmp never reads
    // past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float3)) == 0;
}

} // namespace

TEST_F(OidnShim, DevicesOfBothTypesAndErrorsWithoutADevice)
{
    OIDNDevice byDefault = oidnNewDevice(OIDN_DEVICE_TYPE_DEFAULT);
    ASSERT_NE(byDefault, nullptr);
    // Asked before the commit and with an unknown name: the answer is false, and the error check
    // below shows that this leaves no error behind.
    EXPECT_FALSE(oidnGetDeviceBool(byDefault, "noSuchParameter"));
    oidnCommitDevice(byDefault);
    EXPECT_TRUE(oidnGetDeviceBool(byDefault, "systemMemorySupported"));
    EXPECT_EQ(oidnGetDeviceError(byDefault, nullptr), OIDN_ERROR_NONE);
    oidnReleaseDevice(byDefault);

    // A failed creation returns no device that could carry the error, so it is read through the
    // null device instead.
    EXPECT_EQ(oidnNewDevice(OIDNDeviceType(3)), nullptr);
    char const* message = nullptr;
    EXPECT_EQ(oidnGetDeviceError(nullptr, &message), OIDN_ERROR_UNSUPPORTED_HARDWARE);
    EXPECT_STREQ(message, "no device of that type");
    EXPECT_EQ(oidnGetDeviceError(nullptr, &message), OIDN_ERROR_NONE) << "the query clears the slot";

    // The slot without a device belongs to the thread that made the call.
    std::thread([] { oidnCommitDevice(nullptr); }).join();
    // The other thread has been joined, so its failed commit has certainly happened, yet this
    // thread's slot is still empty. The same call made here then fills it.
    EXPECT_EQ(oidnGetDeviceError(nullptr, nullptr), OIDN_ERROR_NONE);
    oidnCommitDevice(nullptr);
    EXPECT_EQ(oidnGetDeviceError(nullptr, nullptr), OIDN_ERROR_INVALID_ARGUMENT);
}

TEST_F(OidnShim, TheFirstErrorIsKeptUntilQueried)
{
    OIDNDevice fresh = oidnNewDevice(OIDN_DEVICE_TYPE_CPU);
    // Two different failures follow with no query between them: this one is an invalid operation,
    // the unknown filter type an invalid argument. Only the first is reported, and the second is
    // dropped rather than queued, as the next query finds nothing.
    EXPECT_EQ(oidnNewBuffer(fresh, 16), nullptr); // not committed
    oidnCommitDevice(fresh);
    EXPECT_EQ(oidnNewFilter(fresh, "XX"), nullptr);
    char const* text = nullptr;
    EXPECT_EQ(oidnGetDeviceError(fresh, &text), OIDN_ERROR_INVALID_OPERATION);
    EXPECT_STREQ(text, "the device is not committed");
    EXPECT_EQ(oidnGetDeviceError(fresh, &text), OIDN_ERROR_NONE);
    EXPECT_STREQ(text, "");
    oidnReleaseDevice(fresh);
}

TEST_F(OidnShim, HandlesAreCountedAndHoldWhatTheyUse)
{
    // A second name for the same handle, not a new device: retain and release cancel out and the
    // live count stays at 1.
    OIDNDevice extra = device;
    oidnRetainDevice(extra);
    oidnReleaseDevice(extra);
    EXPECT_EQ(shim::liveHandles(), 1) << "one reference left";

    std::vector<float3> pixels = noisyEdge(8, 4, 1.0f, 1);
    OIDNBuffer buffer = oidnNewSharedBuffer(device, pixels.data(), pixels.size() * sizeof(float3));
    OIDNFilter filter = oidnNewFilter(device, "RT");
    oidnSetFilterImage(filter, "color", buffer, OIDN_FORMAT_FLOAT3, 8, 4, 0, 0, 0);
    oidnSetFilterImage(filter, "output", buffer, OIDN_FORMAT_FLOAT3, 8, 4, 0, 0, 0);
    oidnReleaseBuffer(buffer); // the filter still holds it
    oidnReleaseDevice(device); // and the device
    // The test's reference is gone, so TearDown must not release it again.
    device = nullptr;
    // Device, buffer and filter are all still alive, the first two only through the filter's
    // references.
    EXPECT_EQ(shim::liveHandles(), 3);
    oidnCommitFilter(filter);
    oidnExecuteFilter(filter);
    oidnReleaseFilter(filter);
    // Releasing the filter drops the last references to the buffer and the device as well.
    EXPECT_EQ(shim::liveHandles(), 0);
    oidnReleaseDevice(nullptr);
    oidnReleaseFilter(nullptr);
    oidnReleaseBuffer(nullptr);
}

TEST_F(OidnShim, ArgumentsAreChecked)
{
    std::vector<float3> pixels(64);
    // 64 pixels of 12 bytes are 768 bytes, exactly one packed 8 x 8 image, so any offset pushes
    // such an image past the end.
    std::size_t const bytes = pixels.size() * sizeof(float3);
    struct Case {
        char const* what;
        // Receives a fresh filter and buffer and should fail at one point only, as the device
        // reports just the first error.
        std::function<void(OIDNFilter, OIDNBuffer)> act;
        OIDNError code;
        char const* message;
    };
    auto const image = [](OIDNFilter f, char const* name, OIDNBuffer b, std::size_t w, std::size_t h,
                          std::size_t offset = 0, std::size_t ps = 0, std::size_t rs = 0,
                          OIDNFormat format = OIDN_FORMAT_FLOAT3) {
        oidnSetFilterImage(f, name, b, format, w, h, offset, ps, rs);
    };
    // The numbers are picked to break one rule at a time. Offset 4 with a packed 8 x 8 image ends
    // at 772 of 768 bytes. A row of 8 pixels needs 96 bytes but gets a stride of 48, and a pixel
    // needs 12 but gets 8; both of those use only 4 rows, so the buffer is large enough and the
    // stride is what fails. The write of 768 bytes at offset 8 ends at 776, and the read starts at
    // the very end.
    Case const cases[] = {
        {"unknown filter type", [&](OIDNFilter, OIDNBuffer) { oidnNewFilter(device, "RTLightmap"); },
         OIDN_ERROR_INVALID_ARGUMENT, "unknown filter type"},
        {"format other than FLOAT3", [&](OIDNFilter f, OIDNBuffer b) { image(f, "color", b, 8, 8, 0, 0, 0, OIDNFormat(2)); },
         OIDN_ERROR_INVALID_ARGUMENT, "unsupported image format"},
        {"unknown image name", [&](OIDNFilter f, OIDNBuffer b) { image(f, "colour", b, 8, 8); },
         OIDN_ERROR_INVALID_ARGUMENT, "unknown image name"},
        {"past the end by the offset", [&](OIDNFilter f, OIDNBuffer b) { image(f, "color", b, 8, 8, 4); },
         OIDN_ERROR_INVALID_ARGUMENT, "the image lies outside its buffer"},
        {"rows overlapping", [&](OIDNFilter f, OIDNBuffer b) { image(f, "color", b, 8, 4, 0, 12, 48); },
         OIDN_ERROR_INVALID_ARGUMENT, "invalid row stride"},
        {"pixels overlapping", [&](OIDNFilter f, OIDNBuffer b) { image(f, "color", b, 8, 4, 0, 8); },
         OIDN_ERROR_INVALID_ARGUMENT, "invalid image size or pixel stride"},
        {"quality unknown", [&](OIDNFilter f, OIDNBuffer) { oidnSetFilterInt(f, "quality", 3); },
         OIDN_ERROR_INVALID_ARGUMENT, "unknown quality"},
        {"commit without output",
         [&](OIDNFilter f, OIDNBuffer b) {
             image(f, "color", b, 8, 8);
             oidnCommitFilter(f);
         },
         OIDN_ERROR_INVALID_OPERATION, "the filter has no output image"},
        {"commit without input",
         [&](OIDNFilter f, OIDNBuffer b) {
             image(f, "output", b, 8, 8);
             oidnCommitFilter(f);
         },
         OIDN_ERROR_INVALID_OPERATION, "the filter has no input image"},
        {"two guides without colour",
         [&](OIDNFilter f, OIDNBuffer b) {
             image(f, "albedo", b, 8, 8);
             image(f, "normal", b, 8, 8);
             image(f, "output", b, 8, 8);
             oidnCommitFilter(f);
         },
         OIDN_ERROR_INVALID_OPERATION, "without a colour image the filter cleans one guide: albedo or normal"},
        {"sizes differ",
         [&](OIDNFilter f, OIDNBuffer b) {
             image(f, "color", b, 8, 8);
             // 8 x 7 fits the buffer, so setting the image succeeds and the mismatch only shows at
             // the commit.
             image(f, "output", b, 8, 7);
             oidnCommitFilter(f);
         },
         OIDN_ERROR_INVALID_OPERATION, "the filter's images differ in size"},
        {"execute before commit",
         [&](OIDNFilter f, OIDNBuffer b) {
             image(f, "color", b, 8, 8);
             image(f, "output", b, 8, 8);
             oidnExecuteFilter(f);
         },
         OIDN_ERROR_INVALID_OPERATION, "the filter's changes are not committed"},
        {"a change after the commit",
         [&](OIDNFilter f, OIDNBuffer b) {
             image(f, "color", b, 8, 8);
             image(f, "output", b, 8, 8);
             oidnCommitFilter(f);
             // The commit before this succeeded; setting a parameter marks the filter as changed
             // again, and it needs another commit before it may run.
             oidnSetFilterBool(f, "hdr", true);
             oidnExecuteFilter(f);
         },
         OIDN_ERROR_INVALID_OPERATION, "the filter's changes are not committed"},
        {"write past the end", [&](OIDNFilter, OIDNBuffer b) { oidnWriteBuffer(b, 8, bytes, pixels.data()); },
         OIDN_ERROR_INVALID_ARGUMENT, "the region lies outside the buffer"},
        {"read past the end", [&](OIDNFilter, OIDNBuffer b) { oidnReadBuffer(b, bytes, 1, pixels.data()); },
         OIDN_ERROR_INVALID_ARGUMENT, "the region lies outside the buffer"},
    };
    for (auto const& c : cases) {
        OIDNBuffer buffer = oidnNewBuffer(device, bytes);
        OIDNFilter filter = oidnNewFilter(device, "RT");
        // Shows that the setup raised nothing, so the error read below comes from the case itself.
        ASSERT_EQ(error(), OIDN_ERROR_NONE) << c.what;
        c.act(filter, buffer);
        std::string message;
        EXPECT_EQ(error(&message), c.code) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        oidnReleaseFilter(filter);
        oidnReleaseBuffer(buffer);
    }
}

TEST_F(OidnShim, UnknownParametersAreIgnoredAndColourMayBeTheOutput)
{
    int const w = 32, h = 16;
    std::vector<float3> const input = noisyEdge(w, h, 1.0f, 5);
    std::vector<float3> plain, extra;
    ASSERT_EQ(run(input, &plain, w, h, false), OIDN_ERROR_NONE);
    // None of these settings may alter a single byte of the result, nor raise an error.
    ASSERT_EQ(run(input, &extra, w, h, false, {{"tileAlignment", 1}, {"tileOverlap", 32}, {"maxMemoryMB", 10}},
                  {{"noSuchSwitch", true}}),
              OIDN_ERROR_NONE);
    EXPECT_TRUE(sameBytes(plain, extra));

    // In place: the colour buffer is also the output.
    std::vector<float3> inPlace = input;
    // The buffer shares the vector's memory, so the filter overwrites its own input. Matching the
    // separate-output result shows that pixels already written do not feed into neighbours still
    // to be filtered.
    OIDNBuffer buffer = oidnNewSharedBuffer(device, inPlace.data(), inPlace.size() * sizeof(float3));
    OIDNFilter filter = oidnNewFilter(device, "RT");
    oidnSetFilterImage(filter, "color", buffer, OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
    oidnSetFilterImage(filter, "output", buffer, OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
    oidnCommitFilter(filter);
    oidnExecuteFilter(filter);
    oidnReleaseFilter(filter);
    oidnReleaseBuffer(buffer);
    EXPECT_EQ(error(), OIDN_ERROR_NONE);
    EXPECT_TRUE(sameBytes(plain, inPlace));
}

TEST_F(OidnShim, StridedImagesGiveThePackedResult)
{
    int const w = 24, h = 12;
    std::vector<float3> const input = noisyEdge(w, h, 1.0f, 9);
    std::vector<float3> packed;
    ASSERT_EQ(run(input, &packed, w, h, true), OIDN_ERROR_NONE);

    // Four floats a pixel, two spare pixels a row, and an offset of one row.
    std::size_t const pixel = 16, row = (w + 2) * pixel;
    // A row is 26 * 16 = 416 bytes, and 13 of them make 1352 floats: one row skipped by the
    // offset, then 12 image rows. The fill of -1 marks whatever the filter should leave alone.
    std::vector<float> memory((row * (h + 1)) / sizeof(float), -1.0f);
    auto* base = reinterpret_cast<std::byte*>(memory.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(base + row + y * row + x * pixel, &input[std::size_t(y) * w + x], sizeof(float3));
    OIDNBuffer buffer = oidnNewSharedBuffer(device, base, memory.size() * sizeof(float));
    OIDNFilter filter = oidnNewFilter(device, "RT");
    oidnSetFilterImage(filter, "color", buffer, OIDN_FORMAT_FLOAT3, w, h, row, pixel, row);
    oidnSetFilterImage(filter, "output", buffer, OIDN_FORMAT_FLOAT3, w, h, row, pixel, row);
    oidnSetFilterBool(filter, "hdr", true);
    oidnCommitFilter(filter);
    oidnExecuteFilter(filter);
    oidnReleaseFilter(filter);
    oidnReleaseBuffer(buffer);
    ASSERT_EQ(error(), OIDN_ERROR_NONE);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float3 v;
            std::memcpy(&v, base + row + y * row + x * pixel, sizeof v);
            ASSERT_EQ(std::memcmp(&v, &packed[std::size_t(y) * w + x], sizeof v), 0) << x << " " << y;
            float pad;
            // Bytes 12 to 15 of a pixel lie between its three floats and the next pixel; writing
            // four floats at a time would destroy the marker.
            std::memcpy(&pad, base + row + y * row + x * pixel + 12, sizeof pad);
            ASSERT_EQ(pad, -1.0f) << "padding untouched";
        }
    }
}

// A guide alone with an output is cleaned by itself: noise falls, its edges
// stay where they are; two guides without colour are refused above.
TEST_F(OidnShim, AGuideIsCleanedOnItsOwn)
{
    int const w = 48, h = 32;
    denoise_test::Scene scene;
    scene.width = w;
    scene.height = h;
    auto const exact = scene.render(256, 1);
    // Shared by both passes, so the normals get different noise from the albedo.
    denoise_test::Pcg rng(4);
    for (char const* name : {"albedo", "normal"}) {
        bool const isAlbedo = std::string(name) == "albedo";
        std::vector<float3> const& clean = isAlbedo ? exact.albedo : exact.normal;
        std::vector<float3> noisy = clean;
        for (auto& p : noisy) {
            // Uniform noise of up to 0.03 either way has variance 0.0003 a channel, so the noisy
            // guide's error, summed over three channels, is near 0.0009.
            p.x += 0.06f * (rng.next() - 0.5f);
            p.y += 0.06f * (rng.next() - 0.5f);
            p.z += 0.06f * (rng.next() - 0.5f);
        }
        std::vector<float3> out(noisy.size());
        std::size_t const bytes = noisy.size() * sizeof(float3);
        OIDNBuffer in = oidnNewSharedBuffer(device, noisy.data(), bytes);
        OIDNBuffer result = oidnNewSharedBuffer(device, out.data(), bytes);
        OIDNFilter filter = oidnNewFilter(device, "RT");
        oidnSetFilterImage(filter, name, in, OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
        oidnSetFilterImage(filter, "output", result, OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
        oidnSetFilterInt(filter, "quality", OIDN_QUALITY_HIGH);
        oidnCommitFilter(filter);
        oidnExecuteFilter(filter);
        oidnReleaseFilter(filter);
        oidnReleaseBuffer(in);
        oidnReleaseBuffer(result);
        ASSERT_EQ(error(), OIDN_ERROR_NONE) << name;
        auto const mse = [&](std::vector<float3> const& v) {
            double sum = 0.0;
            for (std::size_t i = 0; i < v.size(); ++i) {
                double const dx = v[i].x - clean[i].x, dy = v[i].y - clean[i].y, dz = v[i].z - clean[i].z;
                sum += dx * dx + dy * dy + dz * dz;
            }
            return sum / double(v.size());
        };
        // The error must at least halve. Blurred edges would raise it too, so this also guards the
        // guide's edges.
        EXPECT_LT(mse(out) * 2.0, mse(noisy)) << name;
    }
}

TEST(OidnShimFilter, RemovesNoiseAndKeepsAnEdge)
{
    using namespace tq::quelt::oidn_shim::impl;
    int const w = 64, h = 48;
    for (bool hdr : {false, true}) {
        // The HDR pass sees values around 4 and 16. Deviations are divided by the same scale, so
        // both passes share their limits.
        float const scale = hdr ? 20.0f : 1.0f;
        std::vector<float3> pixels = noisyEdge(w, h, scale, 11);
        EdgeFilterSettings settings;
        settings.width = w;
        settings.height = h;
        settings.hdr = hdr;
        PixelView view{reinterpret_cast<std::byte*>(pixels.data()), 12, std::size_t(w) * 12};
        // The same view is input and output, so the filter runs in place, here without guides.
        ASSERT_TRUE(denoiseColor(settings, view, nullptr, nullptr, view));

        // Deviation from the true value, per column, over the rows.
        auto const rmsAt = [&](int x) {
            float const truth = scale * (x < w / 2 ? 0.2f : 0.8f);
            double sum = 0.0;
            for (int y = 0; y < h; ++y) {
                double const d = pixels[std::size_t(y) * w + x].y - truth;
                sum += d * d;
            }
            return std::sqrt(sum / h) / scale;
        };
        // These columns lie 15 or more pixels from the edge between columns 31 and 32. The
        // remaining deviation must be below 0.0125, a quarter of the noise put in. At the edge
        // itself the limit is 0.05, while mixing both sides evenly would give 0.5 and miss by 0.3.
        for (int x : {4, 16, 48, 60})
            EXPECT_LT(rmsAt(x), 0.05 / 4.0) << "flat column " << x << " hdr " << hdr;
        // The two columns at the edge keep their sides' values.
        for (int x : {w / 2 - 1, w / 2})
            EXPECT_LT(rmsAt(x), 0.05) << "edge column " << x << " hdr " << hdr;
    }
}

TEST(OidnShimFilter, TheSameBytesForAnyThreadCount)
{
    using namespace tq::quelt::oidn_shim::impl;
    denoise_test::Scene scene;
    scene.width = 80;
    scene.height = 56;
    auto const noisy = scene.render(2, 3);
    std::vector<std::vector<float3>> results;
    for (int threads : {1, 3, 16}) {
        // The limit lasts only as long as this object, so it must stay in scope until the three
        // filter calls are done.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
        // Fresh copies for every thread count, because the calls below overwrite their input.
        std::vector<float3> color = noisy.color, albedo = noisy.albedo, normal = noisy.normal;
        EdgeFilterSettings settings;
        settings.width = 80;
        settings.height = 56;
        settings.hdr = true;
        settings.cleanAux = true;
        std::size_t const row = 80 * 12;
        PixelView c{reinterpret_cast<std::byte*>(color.data()), 12, row};
        PixelView a{reinterpret_cast<std::byte*>(albedo.data()), 12, row};
        PixelView n{reinterpret_cast<std::byte*>(normal.data()), 12, row};
        // Both guides are cleaned before the colour pass reads them, which is what `cleanAux`
        // promises; the order therefore affects the colour result.
        ASSERT_TRUE(denoiseAux(settings, AuxKind::Albedo, a, a));
        ASSERT_TRUE(denoiseAux(settings, AuxKind::Normal, n, n));
        ASSERT_TRUE(denoiseColor(settings, c, &a, &n, c));
        results.push_back(color);
        results.push_back(albedo);
        results.push_back(normal);
    }
    // Results come in threes: colour, albedo, normal. The first three are the single-thread run,
    // and i % 3 finds the matching image there: entry 7, the albedo with 16 threads, is compared
    // with entry 1.
    for (std::size_t i = 3; i < results.size(); ++i)
        EXPECT_TRUE(sameBytes(results[i], results[i % 3])) << i;
}

#endif
