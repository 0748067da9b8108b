// Writing a scene of 100,000 nodes as a qsx command stream: each node holds a
// mix of plain values, a text, a matrix, a node value, an array element, a
// float buffer and (every fourth node) a byte buffer that travels compressed,
// and is connected to and refers to a node before it; the mix of the reading
// benchmark. The connections fan out from the first nodes rather than forming
// one long chain, whose every link would make connecting (which rules out
// cycles) walk the whole chain: building the scene is not what is measured.
// Writing is bounded by encoding, not by the disk: the file stays in the page
// cache. A second run writes to /dev/null, which leaves the encoding alone.
// The throughput counter is bytes of qsx per second.

#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/qnd/qndparser.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsx_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::DataType;
using tq::String;
using tq::quelt_sdk::AttrType;

constexpr int kNodes = 100000;

char const* const kDefs = R"({
    "node": { "inputs": { "name": { "type": "string" } } },
    "mat": {
        "inputs": {
            "r": { "type": "real", "value": 1 },
            "v": { "type": "vec3" },
            "s": { "type": "string" },
            "c": { "type": "real" },
            "color": { "type": "rgba" },
            "flag": { "type": "bool" },
            "count": { "type": "int" },
            "m4": { "type": "mat4" },
            "link": { "type": "node" },
            "points": { "type": "vec3[]" },
            "b": { "type": "vec3f[]" },
            "bytes": { "type": "byte[]" }
        },
        "outputs": { "out": { "type": "real" } }
    }
})";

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

struct BenchScene {
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    bool ok = true;
    std::uint64_t streamBytes = 0; // the size of the scene's qsx stream

    BenchScene()
    {
        impl::Scene* scene = ref.get();
        ok = impl::QndParser::parseDefs(scene, String(kDefs), nullptr);
        std::vector<unsigned char> bytes(256);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>((i * 7) & 0x3F);
        std::vector<float> floats(96);

        constexpr int kSources = 64;
        std::vector<ifc::INode*> sources;
        for (int i = 0; ok && i < kNodes; ++i) {
            ifc::INode* node = scene->createNode(String("mat"), String::format("n%d", i), String());
            if (!node) {
                ok = false;
                break;
            }
            double const x = i * 0.001;
            auto input = [node](char const* name) { return node->findInput(String(name)); };
            ok = ok && input("r")->setReal(x);
            ok = ok && input("v")->setVec3(tq::math::Vec3d{x, x + 1, x + 2});
            ok = ok && input("s")->setString(String::format("material number %d", i));
            ok = ok && input("color")->setRgba(tq::math::Rgbad{0.5, 0.25, x, 1});
            ok = ok && input("flag")->setBool((i & 1) != 0);
            ok = ok && input("count")->setInt(i);
            tq::math::Mat4d m4 = tq::math::Mat4d::identity;
            m4[12] = m4[13] = m4[14] = x;
            ok = ok && input("m4")->setMat4(m4);
            ifc::IInput* points = input("points");
            ifc::IInput* point = points->inputCount() ? points->inputAt(0) : points->appendElement();
            ok = ok && point && point->setVec3(tq::math::Vec3d{x, 0, 0});
            for (int k = 0; k < 96; ++k)
                floats[k] = static_cast<float>(k + i);
            tq::BufRef buffer;
            buffer.ptr = floats.data();
            buffer.type = DataType::Vec3f;
            buffer.count = 32;
            ok = ok && input("b")->setBuffer(buffer);
            if (i % 4 == 0) {
                buffer.ptr = bytes.data();
                buffer.type = DataType::Byte;
                buffer.count = bytes.size();
                ok = ok && input("bytes")->setBuffer(buffer);
            }
            if (i < kSources) {
                sources.push_back(node);
            } else {
                ifc::INode* source = sources[static_cast<std::size_t>(i % kSources)];
                ok = ok && input("link")->setNode(source);
                ok = ok && input("c")->connect(source->outputNamed(String("out")));
            }
        }
        std::string const path = tempPath();
        ok = ok && writeTo(scene, path);
        streamBytes = ok ? std::filesystem::file_size(path) : 0;
        std::remove(path.c_str());
    }
};

BenchScene const& benchScene()
{
    static BenchScene const scene;
    return scene;
}

// Argument 0: a temporary file; 1: /dev/null.
void BM_QsxWrite100kNodes(benchmark::State& state)
{
    tq::flushStartupMessages();
    BenchScene const& scene = benchScene();
    if (!scene.ok) {
        state.SkipWithError("the scene could not be built");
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

BENCHMARK(BM_QsxWrite100kNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
