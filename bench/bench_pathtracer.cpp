// The path tracer on the Cornell box of Embree's tutorial data, rebuilt by
// the test scene kit (geometry, camera and point light of the tutorial),
// rendered through the render loop to its sample limit with the beauty
// pass's defaults and a bounce limit of 8. Counters: camera paths per second
// per path thread (samples taken over the wall time of the render) and the
// wall time; the 1920×1080 run also reports the time to the first preview
// and the process's peak resident memory.
//
// The peer figure is Embree's own path tracer on the same data:
//   pathtracer -c <models>/cornell_box.ecs --size 512 512 --spp 64 --max-path-length 8 -o out.tga
// (bench/compare-embree.sh runs both).
//
// QUELT_BENCH_PPM=<file> writes the 512×512 image of the last run as a PPM
// (mean XYZ mapped to sRGB, clipped) to look at.

#include "tests/engine/scene_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using scene_kit::Kit;
using scene_kit::RenderOutcome;
using scene_kit::RenderSettings;

// Peak resident memory of the process, MiB.
double peakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        std::getline(status, key);
    }
    return 0.0;
}

void writePpm(char const* path, scene_kit::Image const& image)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return;
    std::fprintf(f, "P6\n%u %u\n255\n", image.width, image.height);
    // A fixed exposure that puts the lit back wall near the top of the range.
    double peak = 0.0;
    for (auto const& c : image.xyz)
        peak = std::max(peak, double(c.y));
    double const scale = peak > 0.0 ? 4.0 / peak : 1.0;
    for (auto const& c : image.xyz) {
        double const X = c.x * scale, Y = c.y * scale, Z = c.z * scale;
        double const rgb[3] = {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                               -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                               0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
        for (double v : rgb) {
            v = std::clamp(v, 0.0, 1.0);
            v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            std::fputc(int(v * 255.0 + 0.5), f);
        }
    }
    std::fclose(f);
}

// The exposure that shows the box's mean pixel value mid-range (the camera's
// exposure is 1e-4 / 2^ev), from a short render of a few samples. Pixels
// stop taking samples when their noise on the exposed image is low enough:
// an image exposed to black would stop them all at the first check.
double exposureFor(Kit& kit)
{
    RenderSettings probe;
    probe.samples = 4;
    scene_kit::Image const image = kit.render(probe).image;
    double const y = image.meanY(0, 0, image.width, image.height);
    return y > 0.0 ? std::clamp(std::log2(1e-4 * y / 0.18), -10.0, 30.0) : 14.0;
}

void renderCornellBox(benchmark::State& state, std::uint32_t width, std::uint32_t height, double samples,
                      long long threads, bool reportFirstImage)
{
    std::string const obj = scene_kit::cornellBoxObj();
    if (obj.empty()) {
        state.SkipWithError("Embree's tutorial data is missing (scripts/install-deps brings embree-tools)");
        return;
    }
    Kit kit(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
    scene_kit::cornellBox(kit, obj, {width, height}, 100000.f);
    if (!kit.finish()) {
        state.SkipWithError(kit.error().c_str());
        return;
    }
    RenderSettings settings;
    settings.samples = samples;
    settings.threads = threads;
    settings.bounces = 8;
    settings.ev = exposureFor(kit);
    unsigned const pathThreads =
        threads > 0 ? unsigned(threads) : std::max(1u, std::thread::hardware_concurrency());
    RenderOutcome last;
    for (auto _ : state) {
        last = kit.render(settings);
        if (!last.ended || last.failed) {
            state.SkipWithError("the render failed");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["wall_s"] = last.seconds;
    state.counters["paths_per_s_per_thread"] = double(last.paths) / last.seconds / pathThreads;
    state.counters["samples_per_pixel"] = double(last.paths) / (double(width) * height);
    state.counters["path_threads"] = pathThreads;
    if (reportFirstImage) {
        state.counters["first_preview_s"] = last.firstImageSeconds;
        state.counters["peak_rss_MiB"] = peakResidentMiB();
    }
    if (char const* ppm = std::getenv("QUELT_BENCH_PPM"); ppm != nullptr && *ppm != 0 && width == 512)
        writePpm(ppm, last.image);
}

// First, so that the process's peak memory is this render's.
void BM_CornellBox1080pPreviewAndMemory(benchmark::State& state)
{
    renderCornellBox(state, 1920, 1080, 16, 0, true);
}
BENCHMARK(BM_CornellBox1080pPreviewAndMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CornellBox512AllThreads(benchmark::State& state)
{
    renderCornellBox(state, 512, 512, 64, 0, false);
}
BENCHMARK(BM_CornellBox512AllThreads)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CornellBox512OneThread(benchmark::State& state)
{
    renderCornellBox(state, 512, 512, 64, 1, false);
}
BENCHMARK(BM_CornellBox512OneThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The peer: Embree's own path tracer on the same data, same size, samples
// and path length, on every core; wall time of the whole command.
void BM_EmbreePathtracer512(benchmark::State& state)
{
    std::string const obj = scene_kit::cornellBoxObj();
    std::string const ecs = obj.empty() ? std::string() : obj.substr(0, obj.size() - 4) + ".ecs";
    if (ecs.empty() || std::system("command -v pathtracer >/dev/null 2>&1") != 0) {
        state.SkipWithError("Embree's pathtracer or its Cornell box is missing (scripts/install-deps)");
        return;
    }
    std::string const out = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                            "/bench-pathtracer-peer.tga";
    std::string const command = "pathtracer -c " + ecs +
                                " --size 512 512 --spp 64 --max-path-length 8 -o " + out + " >/dev/null 2>&1";
    double seconds = 0.0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("Embree's pathtracer failed");
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    std::remove(out.c_str());
    unsigned const threads = std::max(1u, std::thread::hardware_concurrency());
    state.counters["wall_s"] = seconds;
    state.counters["paths_per_s_per_thread"] = 512.0 * 512.0 * 64.0 / seconds / threads;
}
BENCHMARK(BM_EmbreePathtracer512)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
