// Reading usda text into a layer: a one-million-triangle mesh (points,
// face-vertex counts and indices) written as text once, then read per
// iteration. BM_UsdaNumbersOnly runs a plain std::from_chars loop over the
// same numbers in the same bytes, the floor any text reader stands on; the
// reader's target is at most twice its time. The throughput counter is bytes
// of text per second.

#include "usd/sdk/sdf_layer.h"
#include "usd/sdk/tf_diagnostic.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <string>

namespace {

using namespace tq::usd;

// A grid of kSide x kSide points cut into 2 (kSide - 1)^2 triangles: just
// over a million.
constexpr int kSide = 709;

struct MeshText {
    std::string text;
    // Where the integer lists and the point list begin and end.
    std::size_t intsBegin = 0, intsEnd = 0, pointsBegin = 0, pointsEnd = 0;
};

void appendNumber(std::string& out, double v)
{
    char buffer[32];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 7).ptr;
    out.append(buffer, end);
}

MeshText const& meshText()
{
    static MeshText const mesh = [] {
        MeshText m;
        std::string& t = m.text;
        t = "#usda 1.0\n(\n    defaultPrim = \"Grid\"\n)\n\ndef Mesh \"Grid\"\n{\n";
        int const cells = kSide - 1;
        t += "    int[] faceVertexCounts = [";
        m.intsBegin = t.size();
        for (int i = 0; i < 2 * cells * cells; ++i)
            t += i == 0 ? "3" : ", 3";
        t += "]\n    int[] faceVertexIndices = [";
        bool first = true;
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                int const a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
                for (int v : {a, b, d, a, d, c}) {
                    if (!first)
                        t += ", ";
                    t += std::to_string(v);
                    first = false;
                }
            }
        m.intsEnd = t.size();
        t += "]\n    point3f[] points = [";
        m.pointsBegin = t.size();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                t += (x | y) ? ", (" : "(";
                appendNumber(t, x * 0.0137);
                t += ", ";
                appendNumber(t, y * -0.0211);
                t += ", ";
                appendNumber(t, 0.001 * ((x * 31 + y * 17) % 97));
                t += ")";
            }
        m.pointsEnd = t.size();
        t += "]\n}\n";
        return m;
    }();
    return mesh;
}

void BM_UsdaMesh1M(benchmark::State& state)
{
    MeshText const& mesh = meshText();
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    for (auto _ : state) {
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        bool const ok = layer->ImportFromString(mesh.text);
        if (!ok)
            state.SkipWithError("the mesh text did not read");
        benchmark::DoNotOptimize(layer->GetData().GetSpecCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.text.size()));
}
BENCHMARK(BM_UsdaMesh1M)->Unit(benchmark::kMillisecond);

bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '-'; }

// Every number of the lists, found by its first byte and read as what it is.
template <class T>
double sumNumbers(char const* p, char const* end)
{
    double sum = 0.0;
    while (p < end) {
        if (!startsNumber(*p)) {
            ++p;
            continue;
        }
        T v{};
        p = std::from_chars(p, end, v).ptr;
        sum += static_cast<double>(v);
    }
    return sum;
}

void BM_UsdaNumbersOnly(benchmark::State& state)
{
    MeshText const& mesh = meshText();
    char const* const base = mesh.text.data();
    for (auto _ : state) {
        double const sum = sumNumbers<int>(base + mesh.intsBegin, base + mesh.intsEnd)
            + sumNumbers<float>(base + mesh.pointsBegin, base + mesh.pointsEnd);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.text.size()));
}
BENCHMARK(BM_UsdaNumbersOnly)->Unit(benchmark::kMillisecond);

} // namespace
