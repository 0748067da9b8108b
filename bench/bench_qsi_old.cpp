// The legacy film's render-state file at HD and UHD: a whole save, a whole
// load, and zlib deflating the same body bytes at its default level, which a
// save should stay within 1.2 times of (the rest is the framing, the guides'
// conversion to binary16 and the count rows).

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

} // namespace

BENCHMARK(BM_Save)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateSameBytes)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
