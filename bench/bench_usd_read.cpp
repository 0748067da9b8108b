// Reading layers: a one-million-triangle mesh (points, face-vertex counts
// and indices).
//
// Text: written as usda once, then read per iteration. BM_UsdaNumbersOnly
// runs a plain std::from_chars loop over the same numbers in the same bytes,
// the floor any text reader stands on; the reader's target is at most twice
// its time. The throughput counter is bytes of text per second.
//
// Binary: the same mesh written once by the tests' crate writer (int arrays
// compressed) to a file; BM_UsdcMesh1M opens it as a stage and gets the
// three arrays through the prim's attributes, BM_RawRead1M reads the file's bytes into memory (page cache
// warm). The reader's target is at most 5 times the raw read. BM_ReadMesh1M
// opens the same stage and runs the importer's mesh reader on the prim (no
// optimiser): validation, the fan cut, the unindexed buffers and the mesh
// node's inputs; its target is at most 4 times BM_UsdcMesh1M. Its throughput
// counter is decoded array bytes per second; peak_heap_MB is the most the
// heap held during one read (the file itself is mapped, file_MB beside it),
// whose target is at most twice the decoded arrays (decoded_MB).
//
// Composition: BM_ComposeRefs10k opens a stage of 10,000 prims that each
// reference the one prim of a shared layer and reads one value of every
// prim; BM_FlatPrims10k does the same with the 10,000 prims written out in
// one layer. The composed stage's target is at most 4 times the flat one.
//
// Instancing: BM_Instances10k opens a stage of 10,000 instanceable
// references to one 100-prim model (one prototype), BM_Instances10kInPlace
// the same stage without "instanceable"; the first's target is at most a
// tenth of the second's time.

#include "core/math/tq_math_mat.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/formats/usdc/crate_writer.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_stage.h"
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"
#include "usd/sdk/usd_shade/usd_shade_material_binding_api.h"
#include "quelt_sdk/import/import_usd.h"
#include "usd/importer_usd.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

// The heap in use and its peak, for the binary read's memory counter.
namespace {
std::atomic<long long> g_heapBytes{0};
std::atomic<long long> g_heapPeak{0};

void* trackedAlloc(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    long long const now = g_heapBytes.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now))
        ;
    return p;
}

void trackedFree(void* p) noexcept
{
    if (p)
        g_heapBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace

__attribute__((noinline)) void* operator new(std::size_t size) { return trackedAlloc(size); }
__attribute__((noinline)) void* operator new[](std::size_t size) { return trackedAlloc(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { trackedFree(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { trackedFree(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { trackedFree(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { trackedFree(p); }

namespace {

using namespace tq::usd;

// Schemas over a stage of 10,000 prims.
//
// Transforms: 1,000 chains of 10 Xforms (translate and rotateZ each), so
// every prim sits 1 to 10 levels deep. BM_XformCache10k asks a fresh cache
// for every prim's local-to-world matrix, parents first, as an import walk
// does; BM_XformOpsByHand reads each prim's ops and multiplies its local
// matrix with its parent's, kept by hand. The cache's target is at most
// twice the hand-kept walk.
//
// Bindings: 100 Xforms, each binding one of 10 materials, with 100 meshes
// each. BM_BoundMaterial10k resolves every mesh's material for "full" (no
// mesh binds one itself, so each climbs to its parent and, finding no
// "full" binding, resolves again for all purposes); BM_BindingRelWalk10k
// reads one relationship's targets per mesh. The resolution's target is at
// most 5 times the plain walk.

struct SchemaStage {
    tq_test::TempDir dir{"bench-usd-schemas"};
    UsdStageRefPtr stage;
    std::vector<UsdPrim> prims; // parents before children
    std::vector<int> parent;    // index into prims, -1 for a root
};

SchemaStage const& xformStage()
{
    static SchemaStage st;
    static bool const built = [] {
        constexpr int kChains = 1000, kDepth = 10;
        std::string t = "#usda 1.0\n";
        for (int c = 0; c < kChains; ++c) {
            for (int d = 0; d < kDepth; ++d) {
                t += std::string(static_cast<std::size_t>(d) * 2, ' ') + "def Xform \"X" + std::to_string(d) + "_" + std::to_string(c)
                    + "\" {\n";
                t += "double3 xformOp:translate = (" + std::to_string(d + 1) + ", " + std::to_string(c % 7) + ", 0)\n";
                t += "float xformOp:rotateZ = " + std::to_string((c + d) % 90) + "\n";
                t += "uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateZ\"]\n";
            }
            for (int d = 0; d < kDepth; ++d)
                t += "}\n";
        }
        std::string const path = st.dir.path() + "/xforms.usda";
        std::ofstream(path) << t;
        st.stage = UsdStage::Open(path);
        std::vector<std::pair<UsdPrim, int>> todo;
        for (UsdPrim const& root : st.stage->GetPseudoRoot().GetChildren())
            todo.emplace_back(root, -1);
        while (!todo.empty()) {
            auto [prim, up] = todo.back();
            todo.pop_back();
            int const index = static_cast<int>(st.prims.size());
            st.prims.push_back(prim);
            st.parent.push_back(up);
            for (UsdPrim const& child : prim.GetChildren())
                todo.emplace_back(child, index);
        }
        return true;
    }();
    (void)built;
    return st;
}

void BM_XformCache10k(benchmark::State& state)
{
    SchemaStage const& s = xformStage();
    for (auto _ : state) {
        UsdGeomXformCache cache(UsdTimeCode::EarliestTime());
        for (UsdPrim const& prim : s.prims)
            benchmark::DoNotOptimize(cache.GetLocalToWorldTransform(prim));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.prims.size()));
}
BENCHMARK(BM_XformCache10k)->Unit(benchmark::kMillisecond);

void BM_XformOpsByHand(benchmark::State& state)
{
    SchemaStage const& s = xformStage();
    std::vector<GfMatrix4d> world(s.prims.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.prims.size(); ++i) {
            bool resets = false;
            GfMatrix4d local;
            UsdGeomXformable(s.prims[i]).GetLocalTransformation(&local, &resets, UsdTimeCode::EarliestTime());
            world[i] = s.parent[i] < 0 || resets ? local : local * world[static_cast<std::size_t>(s.parent[i])];
        }
        benchmark::DoNotOptimize(world.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.prims.size()));
}
BENCHMARK(BM_XformOpsByHand)->Unit(benchmark::kMillisecond);

SchemaStage const& bindingStage()
{
    static SchemaStage st;
    static bool const built = [] {
        constexpr int kGroups = 100, kMeshes = 100, kMaterials = 10;
        std::string t = "#usda 1.0\ndef Scope \"Looks\" {\n";
        for (int m = 0; m < kMaterials; ++m)
            t += "def Material \"M" + std::to_string(m) + "\" {}\n";
        t += "}\ndef Xform \"World\" {\n";
        for (int g = 0; g < kGroups; ++g) {
            t += "def Xform \"G" + std::to_string(g) + "\" {\nrel material:binding = </Looks/M"
                + std::to_string(g % kMaterials) + ">\n";
            for (int m = 0; m < kMeshes; ++m)
                t += "def Mesh \"S" + std::to_string(m) + "\" {}\n";
            t += "}\n";
        }
        t += "}\n";
        std::string const path = st.dir.path() + "/bindings.usda";
        std::ofstream(path) << t;
        st.stage = UsdStage::Open(path);
        for (UsdPrim const& group : st.stage->GetPrimAtPath(SdfPath("/World")).GetChildren())
            for (UsdPrim const& mesh : group.GetChildren())
                st.prims.push_back(mesh);
        return true;
    }();
    (void)built;
    return st;
}

void BM_BoundMaterial10k(benchmark::State& state)
{
    SchemaStage const& s = bindingStage();
    TfToken const full("full");
    for (auto _ : state)
        for (UsdPrim const& prim : s.prims)
            benchmark::DoNotOptimize(UsdShadeMaterialBindingAPI(prim).ComputeBoundMaterial(full));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.prims.size()));
}
BENCHMARK(BM_BoundMaterial10k)->Unit(benchmark::kMillisecond);

void BM_BindingRelWalk10k(benchmark::State& state)
{
    SchemaStage const& s = bindingStage();
    TfToken const binding("material:binding");
    SdfPathVector targets;
    for (auto _ : state)
        for (UsdPrim const& prim : s.prims) {
            prim.GetParent().GetRelationship(binding).GetTargets(&targets);
            benchmark::DoNotOptimize(targets.data());
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.prims.size()));
}
BENCHMARK(BM_BindingRelWalk10k)->Unit(benchmark::kMillisecond);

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

// The mesh as a crate file of the tests' writer, written once per process.
struct MeshFile {
    tq_test::TempDir dir{"bench-usdc"};
    std::string path;
    std::size_t decodedBytes = 0;
    std::size_t fileBytes = 0;
    std::size_t elements = 0; // of the three arrays together
};

MeshFile const& meshFile()
{
    static MeshFile const* const file = [] {
        auto* f = new MeshFile;
        using Writer = tq::usd::test::CrateWriter;
        Writer w;
        w.addPrim("/Grid", "Mesh");
        int const cells = kSide - 1;
        std::vector<int> counts(static_cast<std::size_t>(2 * cells * cells), 3), indices;
        indices.reserve(counts.size() * 3);
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                int const a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
                for (int v : {a, b, d, a, d, c})
                    indices.push_back(v);
            }
        std::vector<Writer::Vec3> points;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                points.push_back({x * 0.0137f, y * -0.0211f, 0.001f * float((x * 31 + y * 17) % 97)});
        f->elements = counts.size() + indices.size() + points.size();
        f->decodedBytes = (counts.size() + indices.size()) * sizeof(int) + points.size() * sizeof(Writer::Vec3);
        w.addAttribute("/Grid", "faceVertexCounts", "int[]", std::move(counts));
        w.addAttribute("/Grid", "faceVertexIndices", "int[]", std::move(indices));
        w.addAttribute("/Grid", "points", "point3f[]", std::move(points));
        std::string const bytes = w.write();
        f->fileBytes = bytes.size();
        f->path = f->dir / "mesh.usdc";
        std::ofstream(f->path, std::ios::binary) << bytes;
        return f;
    }();
    return *file;
}

void BM_UsdcMesh1M(benchmark::State& state)
{
    MeshFile const& mesh = meshFile();
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    SdfPath const grid("/Grid");
    TfToken const counts("faceVertexCounts"), indices("faceVertexIndices"), points("points");
    long long peak = 0;
    for (auto _ : state) {
        long long const base = g_heapBytes.load();
        g_heapPeak = base;
        {
            UsdStageRefPtr const stage = UsdStage::Open(mesh.path);
            UsdPrim const prim = stage ? stage->GetPrimAtPath(grid) : UsdPrim();
            if (!prim)
                state.SkipWithError("the mesh file did not open as a stage");
            VtArray<int> c, i;
            VtArray<GfVec3f> p;
            prim.GetAttribute(counts).Get(&c, UsdTimeCode::EarliestTime());
            prim.GetAttribute(indices).Get(&i, UsdTimeCode::EarliestTime());
            prim.GetAttribute(points).Get(&p, UsdTimeCode::EarliestTime());
            std::size_t const n = c.size() + i.size() + p.size();
            if (n != mesh.elements)
                state.SkipWithError("the mesh arrays did not decode");
            benchmark::DoNotOptimize(n);
        }
        peak = std::max(peak, g_heapPeak.load() - base);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.decodedBytes));
    state.counters["file_MB"] = static_cast<double>(mesh.fileBytes) / 1e6;
    state.counters["decoded_MB"] = static_cast<double>(mesh.decodedBytes) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_UsdcMesh1M)->Unit(benchmark::kMillisecond);

void BM_ReadMesh1M(benchmark::State& state)
{
    MeshFile const& mesh = meshFile();
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    tq::quelt_sdk::Scene scene;
    if (!scene.loadDefs(tq::String("load-core-nodes-only")))
        state.SkipWithError("the core node definitions did not load");
    tq::quelt_sdk::Node root;
    tq::quelt_sdk::ImporterUsd importer(tq::String(mesh.path.c_str()), scene, root, nullptr, false);
    importer.engineOptimizeMesh = nullptr;
    tq::String const name("Grid"), path("/Grid");
    for (auto _ : state) {
        importer.stage = UsdStage::Open(mesh.path);
        UsdPrim const prim = importer.stage ? importer.stage->GetPrimAtPath(SdfPath("/Grid")) : UsdPrim();
        tq::quelt_sdk::Node const node = importer.readMesh(nullptr, tq::quelt_sdk::ImporterUsd::TraversalInfo(),
                                                          tq::quelt_sdk::Node(), prim, name, name, path);
        if (!node)
            state.SkipWithError("the mesh was not read");
        benchmark::DoNotOptimize(node.get());
        importer.stage = UsdStageRefPtr();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.decodedBytes));
}
BENCHMARK(BM_ReadMesh1M)->Unit(benchmark::kMillisecond);

// The whole import of the same file through the importer's entry, as a scene
// read runs it (analysis, root, walk, completion, path resolution), into a
// scene emptied between iterations.
void BM_ImportUsd1M(benchmark::State& state)
{
    MeshFile const& mesh = meshFile();
    tq::quelt_sdk::Scene scene;
    if (!scene.loadDefs(tq::String("load-core-nodes-only")))
        state.SkipWithError("the core node definitions did not load");
    for (auto _ : state) {
        tq::quelt_sdk::Node root;
        if (tq::quelt_sdk::importUsd(tq::String(mesh.path.c_str()), scene, root, nullptr, false) != 0)
            state.SkipWithError("the mesh file was not imported");
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        scene.clearNodes(false, tq::StringVector());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.decodedBytes));
}
BENCHMARK(BM_ImportUsd1M)->Unit(benchmark::kMillisecond);

void BM_RawRead1M(benchmark::State& state)
{
    MeshFile const& mesh = meshFile();
    std::string bytes;
    for (auto _ : state) {
        std::ifstream in(mesh.path, std::ios::binary);
        bytes.resize(mesh.fileBytes);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.fileBytes));
}
BENCHMARK(BM_RawRead1M)->Unit(benchmark::kMillisecond);

constexpr int kComposedPrims = 10000;
constexpr char kAssetBody[] = "    double size = 1\n    token purpose = \"render\"\n    float3 color = (1, 0.5, 0.25)\n";

// The two stages of the composition benchmarks, written once per process.
struct ComposeFiles {
    tq_test::TempDir dir{"bench-compose"};
    std::string refs, flat;
};

ComposeFiles const& composeFiles()
{
    static ComposeFiles const* const files = [] {
        auto* f = new ComposeFiles;
        std::ofstream(f->dir / "shared.usda") << "#usda 1.0\n\ndef Xform \"Asset\"\n{\n" << kAssetBody << "}\n";
        std::string refs = "#usda 1.0\n\n", flat = "#usda 1.0\n\n";
        for (int i = 0; i < kComposedPrims; ++i) {
            std::string const name = "P" + std::to_string(i);
            refs += "def Xform \"" + name + "\" (\n    references = @./shared.usda@</Asset>\n)\n{\n}\n";
            flat += "def Xform \"" + name + "\"\n{\n" + kAssetBody + "}\n";
        }
        f->refs = f->dir / "refs.usda";
        f->flat = f->dir / "flat.usda";
        std::ofstream(f->refs) << refs;
        std::ofstream(f->flat) << flat;
        return f;
    }();
    return *files;
}

void openAndReadEveryPrim(benchmark::State& state, std::string const& path)
{
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    TfToken const size("size");
    for (auto _ : state) {
        UsdStageRefPtr const stage = UsdStage::Open(path);
        double sum = 0.0;
        for (UsdPrim const& prim : stage ? stage->GetPseudoRoot().GetChildren() : std::vector<UsdPrim>()) {
            double v = 0.0;
            prim.GetAttribute(size).Get(&v);
            sum += v;
        }
        if (sum != kComposedPrims)
            state.SkipWithError("the stage did not compose every prim");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kComposedPrims));
}

void BM_ComposeRefs10k(benchmark::State& state)
{
    openAndReadEveryPrim(state, composeFiles().refs);
}
BENCHMARK(BM_ComposeRefs10k)->Unit(benchmark::kMillisecond);

void BM_FlatPrims10k(benchmark::State& state)
{
    openAndReadEveryPrim(state, composeFiles().flat);
}
BENCHMARK(BM_FlatPrims10k)->Unit(benchmark::kMillisecond);

constexpr int kModelPrims = 100;

struct InstanceFiles {
    tq_test::TempDir dir{"bench-instances"};
    std::string instanced, inPlace;
};

InstanceFiles const& instanceFiles()
{
    static InstanceFiles const* const files = [] {
        auto* f = new InstanceFiles;
        std::string model = "#usda 1.0\n\ndef Xform \"Model\"\n{\n";
        for (int i = 1; i < kModelPrims; ++i)
            model += "    def Mesh \"Part" + std::to_string(i) + "\"\n    {\n        int n = 1\n    }\n";
        model += "}\n";
        std::ofstream(f->dir / "model.usda") << model;
        for (bool instanceable : {true, false}) {
            std::string text = "#usda 1.0\n\n";
            for (int i = 0; i < kComposedPrims; ++i)
                text += "def Xform \"I" + std::to_string(i) + "\" (\n" + (instanceable ? "    instanceable = true\n" : "")
                    + "    references = @./model.usda@</Model>\n)\n{\n}\n";
            std::string const path = f->dir / (instanceable ? "instanced.usda" : "in_place.usda");
            std::ofstream(path) << text;
            (instanceable ? f->instanced : f->inPlace) = path;
        }
        return f;
    }();
    return *files;
}

void openInstances(benchmark::State& state, std::string const& path, std::size_t prototypes)
{
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    for (auto _ : state) {
        UsdStageRefPtr const stage = UsdStage::Open(path);
        if (!stage || stage->GetPrototypes().size() != prototypes
            || stage->GetPseudoRoot().GetChildren().size() != static_cast<std::size_t>(kComposedPrims))
            state.SkipWithError("the stage did not compose as expected");
        benchmark::DoNotOptimize(stage.get());
    }
}

void BM_Instances10k(benchmark::State& state)
{
    openInstances(state, instanceFiles().instanced, 1);
}
BENCHMARK(BM_Instances10k)->Unit(benchmark::kMillisecond);

void BM_Instances10kInPlace(benchmark::State& state)
{
    openInstances(state, instanceFiles().inPlace, 0);
}
BENCHMARK(BM_Instances10kInPlace)->Unit(benchmark::kMillisecond);

} // namespace

// ---- The prim walk ------------------------------------------------------------------------
//
// BM_WalkPrims100k walks a stage of 100,000 Xform prims, each holding one
// sphere, into a fresh scene below a root node, as the import does after
// its analysis; BM_DirectNodes100k makes the same nodes and links through
// the scene API directly: per Xform its transform node with its matrix, per
// sphere its transform node and the sphere below it. The walk's target is
// at most 4 times the direct making.

namespace {

constexpr int kWalkPrims = 100000;

struct WalkStage {
    tq_test::TempDir dir{"bench-usd-walk"};
    UsdStageRefPtr stage;
};

WalkStage const& walkStage()
{
    static WalkStage st;
    static bool const built = [] {
        std::string t = "#usda 1.0\n";
        for (int i = 0; i < kWalkPrims; ++i)
            t += "def Xform \"X" + std::to_string(i) + "\" {\n  double3 xformOp:translate = (" + std::to_string(i) +
                 ", 0, 0)\n  uniform token[] xformOpOrder = [\"xformOp:translate\"]\n  def Sphere \"S\" {}\n}\n";
        std::string const path = st.dir.path() + "/walk.usda";
        std::ofstream(path) << t;
        st.stage = UsdStage::Open(path);
        return true;
    }();
    (void)built;
    return st;
}

tq::quelt_sdk::Scene walkScene(benchmark::State& state)
{
    tq::quelt_sdk::Scene scene;
    if (!scene.loadDefs(tq::String("load-core-nodes-only")))
        state.SkipWithError("the core node definitions did not load");
    return scene;
}

void BM_WalkPrims100k(benchmark::State& state)
{
    WalkStage const& st = walkStage();
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    for (auto _ : state) {
        state.PauseTiming();
        tq::quelt_sdk::Scene scene = walkScene(state);
        tq::quelt_sdk::Node root = scene.createNode(tq::String("xform"), tq::String("R"), tq::String());
        auto importer =
            std::make_unique<tq::quelt_sdk::ImporterUsd>(tq::String("walk.usda"), scene, root, nullptr, false);
        importer->stage = st.stage;
        importer->rootId = tq::String("R");
        importer->primCount = 2.0 * kWalkPrims + 1.0;
        UsdGeomXformCache cache;
        importer->xformCache = &cache;
        state.ResumeTiming();
        importer->traversePrim({}, root, st.stage->GetPseudoRoot());
        state.PauseTiming();
        importer.reset();
        scene = tq::quelt_sdk::Scene();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kWalkPrims);
}
BENCHMARK(BM_WalkPrims100k)->Unit(benchmark::kMillisecond);

void BM_DirectNodes100k(benchmark::State& state)
{
    using tq::String;
    using tq::quelt_sdk::Node;
    auto const attach = [](Node parent, Node child) { parent[String("children")].appendElement() = child; };
    for (auto _ : state) {
        state.PauseTiming();
        tq::quelt_sdk::Scene scene = walkScene(state);
        Node root = scene.createNode(String("xform"), String("R"), String());
        state.ResumeTiming();
        for (int i = 0; i < kWalkPrims; ++i) {
            std::string const name = "R_X" + std::to_string(i);
            Node xf = scene.createNode(String("xform"), String((name + "_xf").c_str()), String());
            tq::math::Mat4d m = tq::math::Mat4d::identity;
            m[12] = i;
            xf[String("steps")][0ull][String("xform")] = m;
            attach(root, xf);
            Node sphereXf = scene.createNode(String("xform"), String((name + "_S_xf").c_str()), String());
            sphereXf[String("steps")][0ull][String("xform")] = tq::math::Mat4d::identity;
            attach(xf, sphereXf);
            attach(sphereXf, scene.createNode(String("sphere"), String((name + "_S").c_str()), String()));
        }
        state.PauseTiming();
        scene = tq::quelt_sdk::Scene();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kWalkPrims);
}
BENCHMARK(BM_DirectNodes100k)->Unit(benchmark::kMillisecond);

} // namespace
