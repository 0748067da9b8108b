// The path tracer and the compute device: without a discrete GPU the
// bring-up answers "no device" on the developer channel only and the render
// is the processor film's; with the test device brought up instead, the
// path threads' samples reach the GPU film through the deferred batches and
// the film makes its images there, which must agree with the processor
// film's images of the same samples.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/base/quelt_observer.h"
#include "engine/vulkan/vulkan_device.h"
#include "tests/engine/scene_kit.h"
#include "tests/engine/vulkan/cpu_device.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using tq::LogType;
using tq::quelt::float3;
using tq::quelt::Rgba8;
using tq::quelt::rireri::cpu::Solver;

namespace {

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

bool bringUpCpuDevice(tq::quelt::vulkan::VulkanContext& context)
{
    vulkan_test::CpuDevice const cpu = vulkan_test::findCpuDevice();
    return !cpu.device.isNull() && context.initVulkanOnDeviceForTesting(cpu.group, cpu.device, false);
}

// The test device for as long as it lives.
struct TestDeviceSwitch {
    TestDeviceSwitch() { Solver::vulkanBringUpForTesting = &bringUpCpuDevice; }
    ~TestDeviceSwitch() { Solver::vulkanBringUpForTesting = nullptr; }
};

// The float image of the first delivery: the first navigation preview.
class FirstPreview final : public tq::quelt::QueltObserver {
public:
    void onStart(tq::String) override {}
    void onStatus(tq::String, tq::String) override {}
    void onError(tq::String, tq::String) override {}
    void onProgress(tq::String, tq::quelt_sdk::Progress) override {}
    void onImage(tq::String, tq::quelt_sdk::Image image) override
    {
        if (taken.exchange(true) || !image.isValid())
            return;
        std::size_t const n = std::size_t(image.width()) * image.height();
        for (std::size_t i = 0; i < n; ++i) {
            auto const& c = image.rgbf()[i];
            rgb.push_back(float3{c.r(), c.g(), c.b()});
        }
    }
    void onPause(tq::String) override {}
    void onStop(tq::String) override {}
    void onAbort(tq::String) override {}
    void onEnd(tq::String) override {}
    void doEvents() override {}

    std::atomic<bool> taken{false};
    std::vector<float3> rgb;
};

struct Picture {
    std::vector<float3> rgb;
    std::vector<Rgba8> rgba8;
};

// What one render of the Cornell box leaves.
struct Outcome {
    bool rendered = false;
    bool gpuFed = false;
    bool filmOnGpu = false;
    scene_kit::Image sums;
    std::vector<float3> preview;
    // The navigation pass that renders each pixel.
    std::vector<std::uint32_t> passes;
    Picture display1x1;
    Picture final2x2;
};

Picture picture(Solver const& s)
{
    // In its GPU mode the film's image is a view of mapped device memory.
    auto pixels = [](auto const& image) { return std::size_t(image.width) * image.height; };
    Picture p;
    p.rgb.assign(s.film.image1x1.data, s.film.image1x1.data + pixels(s.film.image1x1));
    p.rgba8.assign(s.film.imageRgba8.data, s.film.imageRgba8.data + pixels(s.film.imageRgba8));
    return p;
}

constexpr tq::quelt::uint2 kSize{32, 32};
// A light and an exposure that spread the images over the display range,
// the light itself and its reflections clipped.
constexpr float kIntensity = 1e5f;
constexpr double kEv = -4.0;

Outcome renderCornellBox(std::string const& obj, tq_test::LogCapture& log)
{
    Outcome out;
    scene_kit::Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    scene_kit::cornellBox(kit, obj, kSize, kIntensity);
    FirstPreview first;
    scene_kit::RenderSettings settings;
    settings.samples = 16;
    settings.ev = kEv;
    // One path thread: every pixel's samples come in the same order in both
    // renders, so both films receive the same samples.
    settings.threads = 1;
    settings.observer = &first;
    settings.afterRender = [&](Solver& s) {
        out.gpuFed = s.gpuFed;
        out.filmOnGpu = s.film.program != nullptr;
        out.passes.assign(s.firstPhaseTable.data, s.firstPhaseTable.data + s.firstPhaseTable.count);
        s.mergeIlluminances(s.film.threads);
        s.generateImage(s.film.threads, Solver::GENERATE_DISPLAY_1X1, false);
        out.display1x1 = picture(s);
        s.generateImage(s.film.threads, Solver::GENERATE_FINAL, false);
        out.final2x2 = picture(s);
    };
    scene_kit::RenderOutcome const r = kit.render(settings);
    EXPECT_TRUE(r.ended && !r.failed) << log.dump();
    out.rendered = r.ended && !r.failed;
    out.sums = r.image;
    out.preview = first.rgb;
    return out;
}

// The reconstruction filter of the first navigation pass on the host: the
// B-spline-weighted mean of the rendered pixels within six pixels, black
// ones counting half.
float3 reconstructed(std::vector<float3> const& rgb, std::vector<std::uint32_t> const& passes, int x, int y)
{
    constexpr int kRadius = 6;
    constexpr float kFactor = 2.0f / float(kRadius + 1);
    auto bspline = [](float u) {
        float const a = std::fabs(u);
        if (a < 1.0f)
            return 2.0f / 3.0f + u * u * (a * 0.5f - 1.0f);
        float const t = 2.0f - a;
        return a < 2.0f ? t * t * t / 6.0f : 0.0f;
    };
    int const w = int(kSize.x);
    int const h = int(kSize.y);
    float3 sum{0.f, 0.f, 0.f};
    float weights = 0.f;
    for (int dy = -kRadius; dy <= kRadius; ++dy)
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            int const nx = x + dx;
            int const ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || passes[std::size_t(ny * w + nx)] != 0)
                continue;
            float3 const c = rgb[std::size_t(ny * w + nx)];
            float k = bspline(kFactor * float(dx)) * bspline(kFactor * float(dy));
            if (c.x == 0.f && c.y == 0.f && c.z == 0.f)
                k *= 0.5f;
            sum = float3{sum.x + k * c.x, sum.y + k * c.y, sum.z + k * c.z};
            weights += k;
        }
    return weights > 0.f ? float3{sum.x / weights, sum.y / weights, sum.z / weights} : rgb[std::size_t(y * w + x)];
}

void expectSameImage(Picture const& gpu, Picture const& cpu, bool interiorOnly, char const* what)
{
    constexpr float kTolerance = 1e-3f;
    ASSERT_EQ(gpu.rgb.size(), std::size_t(kSize.x) * kSize.y) << what;
    ASSERT_EQ(cpu.rgb.size(), gpu.rgb.size()) << what;
    ASSERT_EQ(gpu.rgba8.size(), gpu.rgb.size()) << what;
    ASSERT_EQ(cpu.rgba8.size(), gpu.rgb.size()) << what;
    unsigned compared = 0;
    for (std::uint32_t y = 0; y < kSize.y; ++y)
        for (std::uint32_t x = 0; x < kSize.x; ++x) {
            if (interiorOnly && (x == 0 || y == 0 || x + 1 == kSize.x || y + 1 == kSize.y))
                continue;
            std::size_t const i = std::size_t(y) * kSize.x + x;
            ASSERT_NEAR(gpu.rgb[i].x, cpu.rgb[i].x, kTolerance) << what << " at " << x << ", " << y;
            ASSERT_NEAR(gpu.rgb[i].y, cpu.rgb[i].y, kTolerance) << what << " at " << x << ", " << y;
            ASSERT_NEAR(gpu.rgb[i].z, cpu.rgb[i].z, kTolerance) << what << " at " << x << ", " << y;
            Rgba8 const a = gpu.rgba8[i];
            Rgba8 const b = cpu.rgba8[i];
            ASSERT_LE(std::abs(int(a.r) - int(b.r)), 1) << what << " at " << x << ", " << y;
            ASSERT_LE(std::abs(int(a.g) - int(b.g)), 1) << what << " at " << x << ", " << y;
            ASSERT_LE(std::abs(int(a.b) - int(b.b)), 1) << what << " at " << x << ", " << y;
            ASSERT_EQ(a.a, b.a) << what << " at " << x << ", " << y;
            ++compared;
        }
    EXPECT_GT(compared, 0u);
}

TEST(RireriGpuFilm, WithoutADiscreteGpuTheBringUpSaysNoDeviceQuietly)
{
    Solver solver(false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node());
    tq_test::LogCapture log;
    solver.createOnce();
    EXPECT_FALSE(solver.gpuAvailable);
    EXPECT_FALSE(solver.gpu.ready());
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

TEST(RireriGpuFilm, TheGpuFilmsImagesAgreeWithTheProcessorFilmsFromTheSameSamples)
{
    std::string const obj = scene_kit::cornellBoxObj();
    ASSERT_FALSE(obj.empty()) << "Embree's tutorial data is missing (scripts/install-deps brings embree-tools)";
    if (vulkan_test::findCpuDevice().device.isNull())
        GTEST_SKIP() << "no CPU-type Vulkan device";

    tq_test::LogCapture plainLog;
    Outcome const plain = renderCornellBox(obj, plainLog);
    ASSERT_TRUE(plain.rendered);
    EXPECT_FALSE(plain.gpuFed);
    EXPECT_FALSE(plain.filmOnGpu);
    EXPECT_EQ(plainLog.count(LogType::Warning), 0u) << plainLog.dump();

    TestDeviceSwitch const device;
    tq_test::LogCapture log;
    Outcome const gpu = renderCornellBox(obj, log);
    ASSERT_TRUE(gpu.rendered);
    ASSERT_TRUE(gpu.gpuFed) << log.dump();
    EXPECT_TRUE(gpu.filmOnGpu);
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();

    // The processor film still takes every sample beside the GPU's batches.
    ASSERT_EQ(gpu.sums.xyz.size(), plain.sums.xyz.size());
    for (std::size_t i = 0; i < plain.sums.xyz.size(); ++i) {
        ASSERT_EQ(gpu.sums.samples[i], plain.sums.samples[i]) << i;
        ASSERT_EQ(gpu.sums.xyz[i].y, plain.sums.xyz[i].y) << i;
    }
    std::uint64_t total = 0;
    for (std::uint32_t n : plain.sums.samples)
        total += n;
    EXPECT_EQ(total, 16u * kSize.x * kSize.y);

    expectSameImage(gpu.display1x1, plain.display1x1, false, "1x1 image");
    // The sub-pixel filter takes a missing neighbour from the pixel itself on
    // the GPU and from the nearest sub-pixel on the processor: the borders
    // differ by design.
    expectSameImage(gpu.final2x2, plain.final2x2, true, "final image");

    // The first preview: rendered pixels show their sample as on the
    // processor; the others are drawn by the reconstruction filter, where
    // the processor copies a linked pixel.
    ASSERT_EQ(gpu.preview.size(), std::size_t(kSize.x) * kSize.y);
    ASSERT_EQ(plain.preview.size(), gpu.preview.size());
    ASSERT_EQ(gpu.passes.size(), gpu.preview.size());
    unsigned rendered = 0;
    unsigned lit = 0;
    for (std::uint32_t y = 0; y < kSize.y; ++y)
        for (std::uint32_t x = 0; x < kSize.x; ++x) {
            std::size_t const i = std::size_t(y) * kSize.x + x;
            float3 const got = gpu.preview[i];
            float3 const want = gpu.passes[i] == 0 ? plain.preview[i] : reconstructed(gpu.preview, gpu.passes, x, y);
            rendered += gpu.passes[i] == 0;
            lit += got.x + got.y + got.z > 0.f;
            float const tolerance = gpu.passes[i] == 0 ? 1e-3f : 1e-4f;
            ASSERT_NEAR(got.x, want.x, tolerance) << x << ", " << y << " pass " << gpu.passes[i];
            ASSERT_NEAR(got.y, want.y, tolerance) << x << ", " << y << " pass " << gpu.passes[i];
            ASSERT_NEAR(got.z, want.z, tolerance) << x << ", " << y << " pass " << gpu.passes[i];
        }
    EXPECT_GT(rendered, 0u);
    EXPECT_LT(rendered, kSize.x * kSize.y);
    // The filter left no unrendered pixel black where light is near.
    EXPECT_GT(lit, rendered);
}

} // namespace
