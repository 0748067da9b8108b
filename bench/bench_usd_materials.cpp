// The USD material reader over a stage of preview-surface materials, each a
// surface fed by two textures through one UV transform, the textures naming
// 100 image files between them.
//
// BM_FirstTranslation/N translates the N materials of a fresh importer and
// scene per iteration (the scene copy is made outside the timing); its
// items-per-second counter is materials per second. Target: N = 10,000 at
// most 12 times N = 1,000, so no look-up grows with the number of materials
// already made.
//
// BM_CacheHit asks again for every material of an importer that has read
// them all: the entry checks, the key and one map look-up per call. Target:
// a call under 1 % of one material's first translation (the per-item time of
// BM_FirstTranslation/1000).

#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/support/temp_dir.h"
#include "usd/importer_usd.h"
#include "usd/usd_api.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

constexpr int kSharedImages = 100;

std::string materialText(int index)
{
    char const* const pattern = R"(
    def Material "M%d" {
        token outputs:surface.connect = </Looks/M%d/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </Looks/M%d/Base.outputs:rgb>
            float inputs:roughness.connect = </Looks/M%d/Rough.outputs:r>
            float inputs:metallic = 0.25
            token outputs:surface
        }
        def Shader "Base" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @images/base%d.png@
            float2 inputs:st.connect = </Looks/M%d/Place.outputs:result>
            float3 outputs:rgb
        }
        def Shader "Rough" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @images/rough%d.png@
            float2 inputs:st.connect = </Looks/M%d/Place.outputs:result>
            float outputs:r
        }
        def Shader "Place" {
            uniform token info:id = "UsdTransform2d"
            float2 inputs:in.connect = </Looks/M%d/Reader.outputs:result>
            float inputs:rotation = 15
            float2 inputs:scale = (2, 2)
            float2 outputs:result
        }
        def Shader "Reader" {
            uniform token info:id = "UsdPrimvarReader_float2"
            string inputs:varname = "st"
            float2 outputs:result
        }
    }
)";
    int const image = index % (kSharedImages / 2);
    std::vector<char> buffer(2048);
    std::snprintf(buffer.data(), buffer.size(), pattern, index, index, index, index, image, index, image, index,
                  index);
    return buffer.data();
}

// One stage file per material count, written on first use and kept open
// for the program's life.
struct MaterialStage {
    tq_test::TempDir dir{"bench-usd-materials"};
    tq::usd::UsdStageRefPtr stage;
    std::vector<tq::usd::UsdPrim> materials;
};

MaterialStage& materialStage(int count)
{
    static std::map<int, std::unique_ptr<MaterialStage>> stages;
    std::unique_ptr<MaterialStage>& slot = stages[count];
    if (!slot) {
        slot = std::make_unique<MaterialStage>();
        std::string const path = slot->dir.path() + "/materials.usda";
        {
            std::ofstream out(path);
            out << "#usda 1.0\ndef Scope \"Looks\" {\n";
            for (int i = 0; i < count; ++i)
                out << materialText(i);
            out << "}\n";
        }
        slot->stage = tq::usd::UsdStage::Open(path);
        if (slot->stage)
            for (tq::usd::UsdPrim const& prim : slot->stage->GetPrimAtPath(tq::usd::SdfPath("/Looks")).GetChildren())
                slot->materials.push_back(prim);
    }
    return *slot;
}

Scene const& definitions()
{
    static Scene const defs = [] {
        Scene s;
        s.loadDefs(String("load-core-nodes-only"));
        return s;
    }();
    return defs;
}

// An importer on a fresh copy of the definitions, as an import prepares it.
struct Import {
    explicit Import(tq::usd::UsdStageRefPtr const& stage)
        : scene(definitions().clone()),
          importer(String("/bench/materials.usda"), scene, root, nullptr, false)
    {
        importer.stage = stage;
        importer.rootId = String("materials");
        importer.defsScene = definitions();
        importer.qsaScene = definitions().clone();
    }
    Scene scene;
    Node root;
    ImporterUsd importer;
};

void BM_FirstTranslation(benchmark::State& state)
{
    MaterialStage& st = materialStage(static_cast<int>(state.range(0)));
    if (st.materials.size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the stage did not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto import = std::make_unique<Import>(st.stage);
        state.ResumeTiming();
        for (tq::usd::UsdPrim const& prim : st.materials)
            benchmark::DoNotOptimize(import->importer.readMaterial(nullptr, prim));
        state.PauseTiming();
        import.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstTranslation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CacheHit(benchmark::State& state)
{
    MaterialStage& st = materialStage(1000);
    Import import(st.stage);
    for (tq::usd::UsdPrim const& prim : st.materials)
        import.importer.readMaterial(nullptr, prim);
    for (auto _ : state)
        for (tq::usd::UsdPrim const& prim : st.materials)
            benchmark::DoNotOptimize(import.importer.readMaterial(nullptr, prim));
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(st.materials.size()));
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

} // namespace
