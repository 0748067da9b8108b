// The legacy film at HD and UHD. Its render-state file: a whole save, a
// whole load, and zlib deflating the same body bytes at its default level,
// which a save should stay within 1.2 times of (the rest is the framing, the
// guides' conversion to binary16 and the count rows). Its production image
// with camera effects off (tone mapping, recovery, reduction and the 8-bit
// image), and what starting and joining the band threads of one pass costs,
// which should stay within a tenth of a tone-mapping pass at HD.

#include "engine/camera/tonemapping.h"
#include "engine/film/old_tile_layout.h"
#include "engine/film/qsi_old.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tq::quelt;
using tq::String;

// A film of `size` with smooth sums and counts that vary, so the count rows
// are written too.
void makeFilm(QsiOld& film, uint2 size)
{
    film.createProduction(size, 50.0f, nullptr);
    film.header.iterations = 64;
    auto& sums = film.buffers.newProduction;
    for (std::uint32_t i = 0; i < sums.xyzSums.width * sums.xyzSums.height; ++i)
        sums.xyzSums.data[i] = float3{float(i % 977), float(i % 511) * 0.5f, 3.0f};
    for (std::uint32_t i = 0; i < sums.luminance2x2.width * sums.luminance2x2.height; ++i)
        sums.luminance2x2.data[i] = float(i % 1013);
    auto& p = film.buffers.production;
    for (std::uint32_t i = 0; i < p.normalSums.width * p.normalSums.height; ++i) {
        p.normalSums.data[i] = float4{0.0f, 0.0f, 16.0f, 16.0f};
        p.albedoSums.data[i] = float3{8.0f, float(i % 16), 4.0f};
    }
    for (std::uint32_t i = 0; i < p.sampleCounts.width * p.sampleCounts.height; ++i)
        p.sampleCounts.data[i] = 60 + i % 9;
}

std::string benchPath()
{
    return "/tmp/bench_qsi_old_" + std::to_string(::getpid()) + ".qsi";
}

void BM_Save(benchmark::State& state)
{
    uint2 const size{std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    QsiOld film;
    makeFilm(film, size);
    std::string const path = benchPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(film.save(tq::quelt_sdk::Node(), String(path.c_str()), nullptr));
    std::remove(path.c_str());
}

void BM_Load(benchmark::State& state)
{
    uint2 const size{std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    QsiOld film;
    makeFilm(film, size);
    std::string const path = benchPath();
    film.save(tq::quelt_sdk::Node(), String(path.c_str()), nullptr);
    QsiOld back;
    back.createProduction(size, 50.0f, nullptr);
    for (auto _ : state) {
        QsiHeader header;
        benchmark::DoNotOptimize(back.loadCompatible(header, String(path.c_str()), 0, false, nullptr));
    }
    std::remove(path.c_str());
}

// The deflate of the same bytes alone: the sums, the guides as binary16 and
// the count rows.
void BM_DeflateSameBytes(benchmark::State& state)
{
    uint2 const size{std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    QsiOld film;
    makeFilm(film, size);
    auto const& sums = film.buffers.newProduction;
    std::size_t const guides = std::size_t(4) * size.x * size.y;
    std::vector<std::pair<void const*, std::size_t>> blocks{
        {sums.xyzSums.data, std::size_t(sums.xyzSums.width) * sums.xyzSums.height * sizeof(float3)},
        {sums.luminance2x2.data, std::size_t(sums.luminance2x2.width) * sums.luminance2x2.height * sizeof(float)}};
    std::vector<half3> albedo(guides, half3{half(8.0f), half(1.0f), half(4.0f)});
    std::vector<half4> normal(guides, half4{half(0.0f), half(0.0f), half(16.0f), half(16.0f)});
    blocks.emplace_back(albedo.data(), guides * sizeof(half3));
    blocks.emplace_back(normal.data(), guides * sizeof(half4));
    std::vector<std::uint16_t> counts(std::size_t(size.x) * size.y, 61);
    blocks.emplace_back(counts.data(), counts.size() * sizeof(std::uint16_t));
    std::vector<unsigned char> out;
    for (auto _ : state) {
        for (auto const& [data, n] : blocks) {
            uLongf len = compressBound(uLong(n));
            out.resize(len);
            compress2(out.data(), &len, static_cast<Bytef const*>(data), uLong(n), Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out.data());
        }
    }
}

// The whole production image; range(2) is the full-processing flag.
void BM_GenerateProduction(benchmark::State& state)
{
    uint2 const size{std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    QsiOld film;
    makeFilm(film, size);
    Reinhard const reinhard;
    bool const full = state.range(2) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(film.generateImage(false, String("sRGB"), reinhard, 0.0f, full, false));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * size.x * size.y);
}

// One tone-mapping pass over the first tile of an HD film, and the same
// pass's band threads started and joined with nothing to do.
void BM_TonemapPass(benchmark::State& state)
{
    QsiOld film;
    makeFilm(film, uint2{1920, 1080});
    Reinhard const reinhard;
    QsiGenerate::Tile const t = QsiGenerate::TileLayout(uint2{1920, 1080}).tile(0, 0);
    uint2 const end{t.origin.x + t.size.x, t.origin.y + t.size.y};
    bool const empty = state.range(0) != 0;
    for (auto _ : state) {
        ThreadImageRegionSystemT<ThreadImageRegionOld> system;
        system.create(0, t.origin, end);
        if (empty)
            system.run([](ThreadImageRegionOld& band) { benchmark::DoNotOptimize(band.index); });
        else
            system.run([&](ThreadImageRegionOld& band) {
                film.generateProductionRegionTM(band, reinhard, 1.0f, t.origin, QsiOld::kTonemapBoth);
            });
        system.join();
    }
}

} // namespace

BENCHMARK(BM_GenerateProduction)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TonemapPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateSameBytes)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
