// Drawing bins from cumulative tables: the image dome draws from the 2^21-bin
// table for every direct-light sample, path guiding and instance scattering
// from the general one, so the cost per draw bounds those loops.

#include "core/math/tq_cdf.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace tq::quelt;

namespace {

// Cheap uniform numbers, so the generator does not dominate the timing.
struct Uniform {
    std::uint32_t s = 0x12345678u;
    float next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s >> 8) * 0x1.0p-24f;
    }
};

// A sky-like importance map: a bright spot over a smooth gradient, with some
// empty rows (below the horizon).
double weightAt(std::uint64_t i, std::uint64_t width)
{
    std::uint64_t const row = i / width, col = i % width;
    double const base = double(row % 512) / 512.0 + 0.1;
    bool const spot = row > 100 && row < 110 && col > 300 && col < 320;
    bool const empty = (row / 64) % 5 == 4;
    return empty ? 0.0 : base + (spot ? 5000.0 : 0.0);
}

void fillWeights(PdfValuesDouble& pdf, std::uint64_t n, std::uint64_t width)
{
    pdf.create(n);
    for (std::uint64_t i = 0; i < n; ++i)
        pdf[i] = weightAt(i, width);
}

void opt2mbChoose(benchmark::State& state)
{
    PdfValuesDouble pdf;
    fillWeights(pdf, CdfValuesOpt2MB::binCount, 2048);
    CdfValuesOpt2MB table;
    table.createFromPdf(pdf);
    Uniform u;
    for (auto _ : state) {
        unsigned int bin;
        float const d = table.choose(bin, u.next());
        benchmark::DoNotOptimize(bin);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(opt2mbChoose);

void opt2mbBuild(benchmark::State& state)
{
    PdfValuesDouble pdf;
    fillWeights(pdf, CdfValuesOpt2MB::binCount, 2048);
    CdfValuesOpt2MB table;
    for (auto _ : state) {
        table.createFromPdf(pdf);
        benchmark::DoNotOptimize(table.total);
    }
    state.SetItemsProcessed(state.iterations() * CdfValuesOpt2MB::binCount);
}
BENCHMARK(opt2mbBuild)->Unit(benchmark::kMillisecond);

// Argument: number of double weights (512 x 512 guiding cells, a mesh's quads).
void cdfFloatChoose(benchmark::State& state)
{
    std::uint64_t const n = std::uint64_t(state.range(0));
    PdfValuesDouble pdf;
    fillWeights(pdf, n, 512);
    CdfValuesFloat table;
    table.createFromPdf(pdf);
    Uniform u;
    for (auto _ : state) {
        unsigned int bin;
        double const d = table.choose(bin, u.next());
        benchmark::DoNotOptimize(bin);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cdfFloatChoose)->Arg(100)->Arg(12345)->Arg(262144)->Arg(1000003);

void cdfFloatBuild(benchmark::State& state)
{
    std::uint64_t const n = std::uint64_t(state.range(0));
    PdfValuesDouble pdf;
    fillWeights(pdf, n, 512);
    CdfValuesFloat table;
    for (auto _ : state) {
        table.createFromPdf(pdf);
        benchmark::DoNotOptimize(table.invLast);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(cdfFloatBuild)->Arg(262144)->Unit(benchmark::kMicrosecond);

} // namespace
