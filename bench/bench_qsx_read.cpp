// Reading the qsx command streams of qsx_bench_stream.h into a fresh scene:
// 100,000 nodes of mixed values, and 10,000 nodes with mesh-sized buffers.
// Reading is bounded by parsing and node building, not by the disk: the file
// is written once and stays in the page cache. The throughput counter is
// bytes of qsx per second.

#include "bench/qsx_bench_stream.h"
#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/qnd/qndparser.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"
#include "quelt_sdk/scenefile/qsx_reader.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

namespace impl = tq::quelt_sdk::impl;
using qsx_bench::kDefs;
using qsx_bench::StreamFile;
using tq::String;

// Reads the stream into a fresh scene per iteration. Making the scene and
// tearing it down are not reading and stay outside the timing.
void readStream(benchmark::State& state, StreamFile const& stream)
{
    for (auto _ : state) {
        state.PauseTiming();
        tq::RefersTo<impl::Scene> scene(new impl::Scene());
        impl::QndParser::parseDefs(scene.get(), String(kDefs), nullptr);
        scene.get()->setReading(true);
        state.ResumeTiming();

        tq::File file;
        bool ok = file.open(String(stream.path.c_str()), tq::File::Mode::Read, tq::File::Format::Binary);
        ok = ok && impl::QsxFileID().read(file);
        ok = ok && impl::parseQsx(scene.get(), file, nullptr);
        if (!ok || scene.get()->nodeCount() != static_cast<unsigned long long>(stream.nodes)) {
            state.SkipWithError("the stream did not read back");
            break;
        }

        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.bytes));
    state.counters["stream_MB"] = static_cast<double>(stream.bytes) / 1e6;
}

// The stream the target is set for: 100,000 nodes of mixed values, each
// with a buffer of 32 points.
void BM_QsxRead100kNodes(benchmark::State& state)
{
    static StreamFile const stream(100000, 32);
    readStream(state, stream);
}

// Fewer nodes carrying mesh-sized buffers (1024 points): the share of
// buffer bytes that scene files of real geometry have.
void BM_QsxRead10kMeshNodes(benchmark::State& state)
{
    static StreamFile const stream(10000, 1024);
    readStream(state, stream);
}

BENCHMARK(BM_QsxRead100kNodes)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_QsxRead10kMeshNodes)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
