// Opening a layer from a package against opening the same layer as a plain
// file: a text mesh of about a million triangles (its index and point lists),
// written once as mesh.usda and once as the stored first entry of mesh.usdz,
// then opened through the layer registry per iteration (each layer is let go
// again, so every open reads). The package reads its entry in place of the
// file; the target is BM_UsdzMesh1M within 1.2 times BM_UsdaFileMesh1M.

#include "tests/support/temp_dir.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <zlib.h>

namespace {

using namespace tq::usd;

constexpr int kSide = 709; // 2 (kSide - 1)^2 triangles, just over a million

std::string meshText()
{
    std::string t = "#usda 1.0\n\ndef Mesh \"Grid\"\n{\n    int[] faceVertexIndices = [";
    int const cells = kSide - 1;
    for (int i = 0; i < cells * cells; ++i) {
        int const a = (i / cells) * kSide + i % cells, c = a + kSide;
        for (int v : {a, a + 1, c + 1, a, c + 1, c})
            t += (t.back() == '[' ? "" : ", ") + std::to_string(v);
    }
    t += "]\n    point3f[] points = [";
    for (int i = 0; i < kSide * kSide; ++i)
        t += (i ? ", (" : "(") + std::to_string(i % kSide) + ", " + std::to_string(i / kSide) + ", 0)";
    t += "]\n}\n";
    return t;
}

void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A zip archive of one stored entry, as packages store their layers.
std::string storedPackage(std::string const& name, std::string const& data)
{
    constexpr std::uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50;
    auto const crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<Bytef const*>(data.data()), static_cast<uInt>(data.size())));
    auto const size = static_cast<std::uint32_t>(data.size());
    std::string zip;
    put32(zip, kLocal);
    for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) // version, flags, method (stored), time, date
        put16(zip, v);
    put32(zip, crc);
    put32(zip, size);
    put32(zip, size);
    put16(zip, static_cast<std::uint32_t>(name.size()));
    put16(zip, 0);
    zip += name;
    zip += data;
    std::uint32_t const central = static_cast<std::uint32_t>(zip.size());
    put32(zip, kCentral);
    for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) // made by, needed, flags, method, time, date
        put16(zip, v);
    put32(zip, crc);
    put32(zip, size);
    put32(zip, size);
    for (std::uint32_t v : {static_cast<std::uint32_t>(name.size()), 0u, 0u, 0u, 0u})
        put16(zip, v); // name, extra, comment, disk, internal attributes
    put32(zip, 0);     // external attributes
    put32(zip, 0);     // the local header's offset
    zip += name;
    std::uint32_t const centralSize = static_cast<std::uint32_t>(zip.size()) - central;
    put32(zip, kEnd);
    for (std::uint32_t v : {0u, 0u, 1u, 1u})
        put16(zip, v);
    put32(zip, centralSize);
    put32(zip, central);
    put16(zip, 0);
    return zip;
}

struct MeshFiles {
    tq_test::TempDir dir{"bench-usdz"};
    std::string text = meshText();
    std::string plain = dir / "mesh.usda";
    std::string package = dir / "mesh.usdz";
    MeshFiles()
    {
        std::ofstream(plain, std::ios::binary) << text;
        std::ofstream(package, std::ios::binary) << storedPackage("mesh.usda", text);
    }
};

MeshFiles const& meshFiles()
{
    static MeshFiles const files;
    return files;
}

void openEach(benchmark::State& state, std::string const& path)
{
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    for (auto _ : state) {
        SdfLayerRefPtr const layer = SdfLayer::FindOrOpen(path);
        if (!layer) {
            state.SkipWithError("the mesh layer did not open");
            break;
        }
        benchmark::DoNotOptimize(layer->GetData().GetSpecCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * meshFiles().text.size()));
}

void BM_UsdaFileMesh1M(benchmark::State& state)
{
    openEach(state, meshFiles().plain);
}
BENCHMARK(BM_UsdaFileMesh1M)->Unit(benchmark::kMillisecond);

void BM_UsdzMesh1M(benchmark::State& state)
{
    openEach(state, meshFiles().package);
}
BENCHMARK(BM_UsdzMesh1M)->Unit(benchmark::kMillisecond);

} // namespace
