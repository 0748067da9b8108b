// Numbers to text and back: the scene writers and readers go through these
// once per attribute value, so they bound how fast large scenes save and load.

#include "core/text/tq_string.h"

#include <benchmark/benchmark.h>

using tq::String;

namespace {

// Each formatting run builds and destroys a String per pass from a value that keeps changing;
// handing buf() to DoNotOptimize keeps the conversion from being dropped as unused.
void formatDouble(benchmark::State& state)
{
    double v = 0.123456789;
    for (auto _ : state) {
        String s = String::format(v);
        benchmark::DoNotOptimize(s.buf());
        // Moves the whole part and the fraction together: 0.123456789, then 1.123556789, then
        // 2.123656789.
        v += 1.0001;
    }
}
BENCHMARK(formatDouble);

void formatFloat(benchmark::State& state)
{
    float v = 0.5f;
    for (auto _ : state) {
        String s(v);
        benchmark::DoNotOptimize(s.buf());
        v += 0.25f;
    }
}
BENCHMARK(formatFloat);

void formatInt(benchmark::State& state)
{
    // Negative at first, so the sign is formatted too; after 142,858 steps of 7 the value reaches
    // 6.
    int v = -1000000;
    for (auto _ : state) {
        String s(v);
        benchmark::DoNotOptimize(s.buf());
        v += 7;
    }
}
BENCHMARK(formatInt);

void formatHex(benchmark::State& state)
{
    // Four hex digits for the first 256 passes, then five from 0x10000 on.
    unsigned int v = 0xFF00;
    for (auto _ : state) {
        String s = String::format(v, String::Hex);
        benchmark::DoNotOptimize(s.buf());
        ++v;
    }
}
BENCHMARK(formatHex);

void parseDouble(benchmark::State& state)
{
    String const text("1234.56789e-3");
    double v = 0;
    for (auto _ : state) {
        // The text stays the same, so both the result and v are marked as used to keep the
        // repeated parse in the loop.
        benchmark::DoNotOptimize(String::parse(text, v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(parseDouble);

void parseInt(benchmark::State& state)
{
    String const text("-123456");
    int v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(String::parse(text, v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(parseInt);

void formatDuration(benchmark::State& state)
{
    unsigned long long t = 61005123;
    for (auto _ : state) {
        String s = String::formatMicroSeconds(t++, false);
        benchmark::DoNotOptimize(s.buf());
    }
}
BENCHMARK(formatDuration);

} // namespace
