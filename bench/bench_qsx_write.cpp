// Writing the scenes of the reading benchmarks (qsx_bench_stream.h) as qsx:
// 100,000 nodes of mixed values, and 10,000 nodes with mesh-sized buffers.
// Each stream is read once into a scene, which every iteration writes.
// Writing is bounded by encoding, not by the disk: the file stays in the page
// cache, and a second run of each writes to /dev/null, which leaves the
// encoding alone. The throughput counter is bytes of qsx per second.

#include "bench/qsx_bench_stream.h"
#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/qnd/qndparser.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"
#include "quelt_sdk/scenefile/qsx_reader.h"
#include "quelt_sdk/scenefile/qsx_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::String;

std::string tempPath()
{
    return (std::filesystem::temp_directory_path() / ("bench_qsx_write_" + std::to_string(::getpid()) + ".qsx"))
        .string();
}

bool writeTo(impl::Scene const* scene, std::string const& path)
{
    tq::File file;
    return file.open(String(path.c_str()), tq::File::Mode::Write, tq::File::Format::Binary) &&
           impl::writeQsx(scene, file, false, nullptr);
}

// The generated stream read into a scene, and the size of the stream the
// writer makes of it.
struct BenchScene {
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    std::uint64_t streamBytes = 0;
    bool ok = false;

    BenchScene(int nodes, int points)
    {
        impl::Scene* scene = ref.get();
        qsx_bench::StreamFile const stream(nodes, points);
        tq::File file;
        scene->setReading(true);
        ok = impl::QndParser::parseDefs(scene, String(qsx_bench::kDefs), nullptr) &&
             file.open(String(stream.path.c_str()), tq::File::Mode::Read, tq::File::Format::Binary) &&
             impl::QsxFileID().read(file) && impl::parseQsx(scene, file, nullptr) &&
             scene->nodeCount() == static_cast<unsigned long long>(nodes);
        scene->setReading(false);

        std::string const path = tempPath();
        ok = ok && writeTo(scene, path);
        streamBytes = ok ? std::filesystem::file_size(path) : 0;
        std::remove(path.c_str());
    }
};

// Argument 0: a temporary file; 1: /dev/null.
void writeScene(benchmark::State& state, BenchScene const& scene)
{
    tq::flushStartupMessages();
    if (!scene.ok) {
        state.SkipWithError("the scene could not be read and written");
        return;
    }
    bool const toFile = state.range(0) == 0;
    std::string const path = toFile ? tempPath() : std::string("/dev/null");
    state.SetLabel(toFile ? "file" : "/dev/null");
    for (auto _ : state) {
        if (!writeTo(scene.ref.get(), path)) {
            state.SkipWithError("the scene could not be written");
            break;
        }
    }
    if (toFile)
        std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.streamBytes));
    state.counters["stream_MB"] = static_cast<double>(scene.streamBytes) / 1e6;
}

// The scene the target is set for: 100,000 nodes of mixed values, each with
// a buffer of 32 points.
void BM_QsxWrite100kNodes(benchmark::State& state)
{
    static BenchScene const scene(100000, 32);
    writeScene(state, scene);
}

// Fewer nodes carrying mesh-sized buffers (1024 points).
void BM_QsxWrite10kMeshNodes(benchmark::State& state)
{
    static BenchScene const scene(10000, 1024);
    writeScene(state, scene);
}

BENCHMARK(BM_QsxWrite100kNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_QsxWrite10kMeshNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
