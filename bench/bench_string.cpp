/*
 * Times the basic costs of tq::String (hashing, construction, copying, comparison and
 * replacement), with inputs that outlive an iteration built before the timed loop.
 */
#include "core/text/tq_string.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_HashBytes(benchmark::State& state)
{
    std::string const text(static_cast<size_t>(state.range(0)), 'q');
    for (auto _ : state)
        benchmark::DoNotOptimize(tq::hash(text.data(), text.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HashBytes)->Arg(8)->Arg(32)->Arg(191)->Arg(192)->Arg(4096);

void BM_ConstructShort(benchmark::State& state)
{
    for (auto _ : state) {
        tq::String s("baseColor");
        benchmark::DoNotOptimize(s.hash());
    }
}
BENCHMARK(BM_ConstructShort);

void BM_CopyShared(benchmark::State& state)
{
    tq::String const s("baseColor");
    for (auto _ : state) {
        // The copy also ends inside the loop, so its destruction is timed too, while s keeps the
        // text alive throughout.
        tq::String copy = s;
        benchmark::DoNotOptimize(copy.buf());
    }
}
BENCHMARK(BM_CopyShared);

// Equal texts in distinct objects: the hash check passes, bytes are compared.
void BM_EqualDistinctTexts(benchmark::State& state)
{
    tq::String const a("node/material/baseColor");
    tq::String const b("node/material/baseColor");
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_EqualDistinctTexts);

// Unequal texts of one length: settled by the stored hashes.
void BM_UnequalTexts(benchmark::State& state)
{
    tq::String const a("node/material/baseColor");
    // Only the last character differs, so a bytewise comparison would have to run to the end to
    // tell them apart.
    tq::String const b("node/material/baseColos");
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_UnequalTexts);

void BM_ReplaceRepeat(benchmark::State& state)
{
    // One pass over separate pairs would turn the runs of two, three, four and five slashes into
    // one, two, two and three, leaving pairs for a repeated replacement.
    tq::String const path("a//b///c////d/////e");
    tq::String const from("//");
    tq::String const to("/");
    for (auto _ : state)
        benchmark::DoNotOptimize(path.replace(from, to, true).len());
}
BENCHMARK(BM_ReplaceRepeat);

} // namespace
