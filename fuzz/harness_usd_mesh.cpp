// Mesh prims of a usda stage read by the USD importer's mesh reader, with
// and without a transform node. Whatever the bytes: a refused mesh gives an
// empty node and makes none, a read one is a "mesh" node whose polygons
// name only its own output vertices, whose normals are one per vertex or
// none and whose UVs are one per vertex and channel; the stage file is only
// read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "usd/importer_usd.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quelt_fuzz::usd_mesh {

namespace {

constexpr char kName[] = "usd_mesh";
constexpr std::size_t kMaxPrims = 64;

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

// The meshes among the first kMaxPrims prims.
std::vector<tq::usd::UsdPrim> someMeshes(tq::usd::UsdStageRefPtr const& stage)
{
    std::vector<tq::usd::UsdPrim> meshes;
    for (tq::usd::UsdPrim const& prim : firstPrims(stage, kMaxPrims))
        if (prim.GetTypeName() == "Mesh")
            meshes.push_back(prim);
    return meshes;
}

void checkMesh(Node node)
{
    QUELT_FUZZ_CHECK(kName, node.type() == "mesh");
    Input step = node[String("steps")][0ull];
    tq::BufRefT<tq::math::Vec4u> const polygons = node[String("polygons")].asBufferT<tq::math::Vec4u>();
    std::uint64_t const vertices = step[String("points")].asBuffer().count;
    std::uint64_t const normals = step[String("normals")].asBuffer().count;
    std::uint64_t const uvs = step[String("uvs")].asBuffer().count;
    std::uint64_t const channels = node[String("channels")].inputCount();
    QUELT_FUZZ_CHECK(kName, polygons.size() > 0 && vertices > 0);
    QUELT_FUZZ_CHECK(kName, normals == 0 || normals == vertices);
    QUELT_FUZZ_CHECK(kName, uvs == vertices * channels);
    for (std::uint64_t p = 0; p < polygons.size(); ++p)
        for (int k = 0; k < 4; ++k)
            QUELT_FUZZ_CHECK(kName, polygons[p][k] < vertices);
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    InputStage const input = openInputStage(data, size);
    std::string const& folder = input.folder;
    std::string const& path = input.path;
    tq::usd::UsdStageRefPtr const& stage = input.stage;
    if (!stage)
        return 0;

    Scene const defs(coreSceneCopy(kName));
    Scene scene = defs.clone();
    Node root;
    ImporterUsd importer(String(path.c_str()), scene, root, nullptr, false);
    importer.stage = stage;
    importer.engineOptimizeMesh = nullptr; // the buffers as the reader wrote them
    Node const parent = scene.createNode(String("xform"), String("parent_xf"), String());
    int index = 0;
    for (tq::usd::UsdPrim const& prim : someMeshes(stage)) {
        String const name = String::format("mesh%d", index++);
        for (Node const& transform : {Node(), parent}) {
            unsigned long long const before = scene.nodes(String("mesh"), false).size();
            bool found = false;
            Node const node = importer.readMesh(&found, ImporterUsd::TraversalInfo(), transform, prim, name, name,
                                                String("/fuzz"));
            if (!node)
                QUELT_FUZZ_CHECK(kName, scene.nodes(String("mesh"), false).size() == before);
            else
                checkMesh(node);
        }
    }
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_mesh
