// Texture lookups and image-file cache hits.
//
// Aims: a bilinear lookup of a Float3 image in at most 20 ns and a bicubic
// one in at most 80 ns on one core; a cache hit from 16 threads costing at
// most twice the path resolution it needs (BM_PathResolve).

#include "core/system/tq_path.h"
#include "engine/images/image_file_system.h"

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tq::String;
using tq::quelt::float2;
using tq::quelt::Image;
using tq::quelt::ImageFileSystem;
using tq::quelt::ImageSmart;

void makeImage(Image& image)
{
    image.create({1024, 1024}, Image::Float3);
    auto* p = reinterpret_cast<float*>(image.data.data);
    // Values run from 0 to 250/251. A row holds 3072 floats, which is no multiple of 251, so each
    // row starts 60 steps further into the pattern than the one above.
    for (std::size_t i = 0; i < std::size_t(1024) * 1024 * 3; ++i)
        p[i] = float(i % 251) / 251.0f;
}

template <bool Bicubic>
void BM_Lookup(benchmark::State& state)
{
    Image image;
    makeImage(image);
    float u = 0.37f, v = 0.11f;
    float rgba[4];
    for (auto _ : state) {
        if constexpr (Bicubic)
            image.rgbaBicubic(rgba, float2{u, v});
        else
            image.rgbaBilinear(rgba, float2{u, v});
        benchmark::DoNotOptimize(rgba);
        // The uneven steps keep changing both the texel and the fraction within it. u passes 1024
        // at the 141st step and resumes at about 7.08, not at 0.37, so sweeps differ.
        u += 7.31f;
        v += 3.17f;
        if (u >= 1024.0f)
            u -= 1024.0f;
        if (v >= 1024.0f)
            v -= 1024.0f;
    }
}
BENCHMARK(BM_Lookup<false>)->Name("BM_Bilinear");
BENCHMARK(BM_Lookup<true>)->Name("BM_Bicubic");

std::string const& testFile()
{
    // A static local is initialised once even when 16 threads arrive together, so one thread
    // writes the file and the others wait. The process id keeps concurrent runs apart.
    static std::string const path = [] {
        std::string p = (std::filesystem::temp_directory_path() / ("quelt-bench-" + std::to_string(::getpid()) + ".png")).string();
        auto out = OIIO::ImageOutput::create(p);
        OIIO::ImageSpec spec(64, 64, 3, OIIO::TypeDesc::UINT8);
        std::vector<unsigned char> pixels(64 * 64 * 3, 128);
        out->open(p, spec);
        out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
        out->close();
        return p;
    }();
    return path;
}

ImageFileSystem& cache()
{
    static ImageFileSystem s_cache;
    return s_cache;
}

void BM_CacheHit(benchmark::State& state)
{
    String const path(testFile().c_str());
    ImageSmart keep; // keeps the entry alive between iterations
    tq::imageio::FileSpec spec;
    ImageFileSystem::EnumResult result;
    // Fills the cache before timing starts, so the loop measures hits and not the decoding of the
    // file.
    cache().read(keep, spec, result, path, false);
    ImageSmart handle;
    for (auto _ : state) {
        cache().read(handle, spec, result, path, false);
        // Empties the handle so that the next read has to fetch the entry again; keep still holds
        // it.
        handle.detach();
    }
    keep.detach();
}
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(16)->UseRealTime();

// Runs with the same path and thread counts as BM_CacheHit, so the two wall times can be compared
// directly.
void BM_PathResolve(benchmark::State& state)
{
    String const path(testFile().c_str());
    for (auto _ : state) {
        tq::Path const p(path, true);
        benchmark::DoNotOptimize(p.isFile());
    }
}
BENCHMARK(BM_PathResolve)->Threads(1)->Threads(16)->UseRealTime();

} // namespace
