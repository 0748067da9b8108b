// The film's image steps at display and print sizes.
//
// generateImageRgba8 runs on the solver's thread after every preview, so the
// aim is at most 100 ms for a 3840 x 2160 frame. The pool steps
// (fromImageRgbToRgba8, the 2x2 production image) are timed with 1 to 16
// workers; the aim is at least 8 times the one-worker rate at 16. saveImage
// is timed whole and through its own preparation (colour transform and, for
// PNG, the dithered 8-bit conversion), which should cost no more than the
// encoding that OpenImageIO adds.

#include "engine/camera/tonemapping.h"
#include "engine/film/qsi.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "quelt_sdk/colour/colortransform.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace tq::quelt;
using tq::String;

class Filmic final : public Tonemapping {
public:
    float3 onCompute(float3 xyz) const override
    {
        return {xyz.x / (1.0f + xyz.y), xyz.y / (1.0f + xyz.y), xyz.z / (1.0f + xyz.y)};
    }
};

// A film of `size` whose output image is a smooth ramp.
void makeFilm(qsi::Qsi& film, uint2 size)
{
    if (!film.create(size, String("none"), nullptr, nullptr, nullptr))
        std::abort();
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            film.image1x1(x, y) =
                float3{float(x) / size.x, float(y) / size.y, 0.25f + 0.5f * float(x + y) / (size.x + size.y)};
}

void BM_GenerateImageRgba8(benchmark::State& state)
{
    qsi::Qsi film;
    makeFilm(film, {3840, 2160});
    for (auto _ : state) {
        film.generateImageRgba8(String("sRGB"), nullptr, false);
        benchmark::DoNotOptimize(film.imageRgba8.data);
    }
    state.SetItemsProcessed(state.iterations() * 3840 * 2160);
}
BENCHMARK(BM_GenerateImageRgba8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour transform inside generateImageRgba8, on its own.
void BM_TransformToSrgb(benchmark::State& state)
{
    qsi::Qsi film;
    makeFilm(film, {3840, 2160});
    for (auto _ : state) {
        tq::quelt_sdk::colorConfigTransformRgb(film.image1x1, film.imageOutput, String("sRGB"));
        benchmark::DoNotOptimize(film.imageOutput.data);
    }
}
BENCHMARK(BM_TransformToSrgb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FromImageRgbToRgba8(benchmark::State& state)
{
    qsi::Qsi film;
    makeFilm(film, {3840, 2160});
    film.createThreads(unsigned(state.range(0)));
    Vector2d<Rgba8, true> out;
    if (!out.create({3840, 2160}))
        std::abort();
    for (auto _ : state) {
        film.fromImageRgbToRgba8(out, film.image1x1);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * 3840 * 2160);
}
BENCHMARK(BM_FromImageRgbToRgba8)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GenerateImageFromPRO_CPU(benchmark::State& state)
{
    uint2 const size{std::uint32_t(state.range(0)), std::uint32_t(state.range(0) * 9 / 16)};
    qsi::Qsi film;
    makeFilm(film, size);
    film.createThreads(unsigned(state.range(1)));
    ImageFloat3 xyz;
    ImageFloat luminance;
    if (!xyz.create(size) || !luminance.create({size.x * 2, size.y * 2}))
        std::abort();
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x)
            xyz.image(x, y) = float3{0.3f + 0.1f * float(x % 7), 0.35f, 0.2f + 0.1f * float(y % 5)};
    for (std::uint32_t y = 0; y < size.y * 2; ++y)
        for (std::uint32_t x = 0; x < size.x * 2; ++x)
            luminance.at(x, y) = 0.01f * float((x * 13 + y * 7) % 300);
    Filmic const tonemapping;
    for (auto _ : state) {
        film.generateImageFromPRO_CPU(false, tonemapping, xyz, luminance, {0, 0}, size, 1.0f,
                                      qsi::kTonemappingClamped, false);
        benchmark::DoNotOptimize(film.image1x1.data);
    }
    state.SetItemsProcessed(state.iterations() * size.x * size.y);
}
BENCHMARK(BM_GenerateImageFromPRO_CPU)
    ->ArgsProduct({{1920, 3840}, {1, 2, 4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string benchPath(char const* name)
{
    return (std::filesystem::temp_directory_path() / ("quelt_bench_" + std::to_string(::getpid()) + name)).string();
}

// state.range(0): 8 for PNG 8-bit, 16 for EXR 16-bit.
void BM_SaveImage(benchmark::State& state)
{
    bool const png = state.range(0) == 8;
    qsi::Qsi film;
    makeFilm(film, {3840, 2160});
    film.createThreads(0);
    std::string const file = benchPath(png ? ".png" : ".exr");
    for (auto _ : state) {
        if (!film.saveImage(tq::quelt_sdk::Node(), String(file.c_str()), png ? 8 : 16, String(), nullptr))
            state.SkipWithError("write failed");
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_SaveImage)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer's own share of BM_SaveImage: colour transform, and at 8 bits
// the dithered conversion on the pool.
void BM_SaveImagePreparation(benchmark::State& state)
{
    bool const png = state.range(0) == 8;
    qsi::Qsi film;
    makeFilm(film, {3840, 2160});
    film.createThreads(0);
    Vector2d<float3, true> rgb;
    Vector2d<Rgba8, true> rgba8;
    if (!rgb.create({3840, 2160}) || !rgba8.create({3840, 2160}))
        std::abort();
    for (auto _ : state) {
        tq::quelt_sdk::colorConfigTransformRgb(film.image1x1, rgb, String(png ? "sRGB" : "linear"));
        if (png)
            film.fromImageRgbToRgba8(rgba8, rgb);
        benchmark::DoNotOptimize(rgba8.data);
    }
}
BENCHMARK(BM_SaveImagePreparation)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
