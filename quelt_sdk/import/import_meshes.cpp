// The mesh phase: one "mesh" node per usable Assimp mesh that the node tree
// refers to, however many nodes refer to it, with its polygons, one motion
// step of points, normals and texture coordinates, and a bounding box that
// holds the mesh's origin. Nothing is placed here; the instance phase hangs
// the nodes below their xforms. Skinning is not applied: a mesh renders in
// its rest pose, which for a skinned Collada mesh includes its bind shape.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/import_walk.h"

#include "core/containers/tq_bufref.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Every tenth mesh made is reported.
constexpr int progressEvery = 10;

struct Vec4u32 {
    std::uint32_t v[4];
};
struct Float3 {
    float v[3];
};
struct Float2 {
    float v[2];
};

template <typename T>
BufRef viewOf(std::vector<T> const& array, DataType type)
{
    BufRef ref;
    ref.ptr = array.empty() ? nullptr : const_cast<T*>(array.data());
    ref.type = type;
    ref.count = array.size();
    ref.stride = sizeof(T);
    ref.offset = 0;
    ref.takeOwnership = false; // the input copies; the arrays go with the phase
    return ref;
}

float component(aiVector3D const& v, std::int32_t axis)
{
    return axis == 2 ? v.z : axis == 1 ? v.y : v.x;
}

// A Collada bind shape (16 values row by row, points as columns) as Assimp's
// matrix.
aiMatrix4x4 bindShapeMatrix(std::vector<double> const& m)
{
    aiMatrix4x4 out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[r][c] = static_cast<ai_real>(m[4 * r + c]);
    return out;
}

// The faces as corner quadruples, a triangle repeating its last corner;
// points and lines, the only other faces that reach here (the analysis
// skipped meshes with more corners), are left out and counted in *dropped.
// False when a face names a vertex the mesh does not have.
bool polygonsOf(aiMesh const* mesh, std::vector<Vec4u32>& polygons, unsigned int* dropped)
{
    polygons.clear();
    polygons.reserve(mesh->mNumFaces);
    *dropped = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        aiFace const& face = mesh->mFaces[f];
        if (face.mNumIndices != 3 && face.mNumIndices != 4) {
            ++*dropped;
            continue;
        }
        for (unsigned int i = 0; i < face.mNumIndices; ++i)
            if (face.mIndices[i] >= mesh->mNumVertices)
                return false;
        unsigned int const last = face.mNumIndices - 1;
        Vec4u32 quad;
        for (unsigned int i = 0; i < 4; ++i)
            quad.v[i] = face.mIndices[std::min(i, last)];
        polygons.push_back(quad);
    }
    return true;
}

} // namespace

void Importer::importMeshes(aiNode const* start)
{
    aiScene const* const model = assimpScene;
    if (!model)
        return;
    unsigned int const tableSize = model->mMeshes ? model->mNumMeshes : 0;
    int made = 0;
    std::vector<Vec4u32> polygons;
    std::vector<Float3> points;
    std::vector<Float3> normals;
    std::vector<Float2> uvs;
    String const steps("steps");

    walkModel(start, [&](aiNode const* node) {
        unsigned int const slots = node->mMeshes ? node->mNumMeshes : 0;
        for (unsigned int slot = 0; slot < slots; ++slot) {
            unsigned int const index = node->mMeshes[slot];
            aiMesh const* const mesh = index < tableSize ? model->mMeshes[index] : nullptr;
            // The analysis skipped meshes without normals; a walk without
            // one must not read them all the same.
            if (!usableMesh(mesh) || !mesh->mNormals || skippedMeshes.findNode(mesh) || meshNodes.findNode(mesh))
                continue;
            String const name(mesh->mName.C_Str(), mesh->mName.length);
            unsigned int dropped = 0;
            if (!polygonsOf(mesh, polygons, &dropped)) {
                // The names the file's author gave, as written: the key made
                // from them would mean nothing to the author.
                String const owner(node->mName.C_Str(), node->mName.length);
                logWarning("Mesh '%s' of node '%s' has an index past its %u vertices, skipping it.",
                           name.buf(), owner.buf(), mesh->mNumVertices);
                skippedMeshes.set(mesh, 1);
                continue;
            }
            if (dropped != 0) {
                String const owner(node->mName.C_Str(), node->mName.length);
                logWarning("Mesh '%s' of node '%s' holds %u points or lines, which are left out.", name.buf(),
                           owner.buf(), dropped);
            }
            String const shown = name.isEmpty() ? String("aiMesh") : name;
            String const key = makeKeyName(keyPrefix, shown, meshTag(mesh), String("aiMesh"));
            Node meshNode = scene.createNode(String("mesh"), freeName(key), shown);

            if (made % progressEvery == 0 && progress) {
                // The names the file's author knows the mesh by: its own, or
                // its node's; the made-up key only when the file named neither.
                String const owner(node->mName.C_Str(), node->mName.length);
                String const told = !name.isEmpty() ? name : !owner.isEmpty() ? owner : String(meshNode.id());
                progress->onProgress(String::format("Mesh: %s of %d", told.buf(), meshRefCount),
                                     static_cast<double>(made + 1) / static_cast<double>(meshRefCount));
            }
            ++made;

            // Assimp folds a Collada skin's bind shape into the bones'
            // offsets, which the rest pose never meets: without it a skinned
            // mesh stands where its geometry was modelled, not where the
            // file binds it.
            aiMatrix4x4 shape;
            aiMatrix3x3 shapeNormals;
            bool bound = false;
            if (mesh->mNumBones > 0 && ext.compareNoCase(String(".dae")) == 0) {
                auto const& shapes = colladaExtrasOfFile().bindShapes;
                auto const found = shapes.find(std::string(mesh->mName.C_Str(), mesh->mName.length));
                if (found != shapes.end()) {
                    bound = true;
                    shape = bindShapeMatrix(found->second);
                    shapeNormals = aiMatrix3x3(shape);
                    shapeNormals.Inverse().Transpose();
                }
            }

            // Every vertex in its own order, so one that no face uses still
            // carries its own values.
            unsigned int const count = mesh->mNumVertices;
            points.resize(count);
            normals.resize(count);
            math::Pos3d low{0.0, 0.0, 0.0};
            math::Pos3d high{0.0, 0.0, 0.0};
            for (unsigned int v = 0; v < count; ++v) {
                aiVector3D const p = bound ? shape * mesh->mVertices[v] : mesh->mVertices[v];
                aiVector3D const n = bound ? (shapeNormals * mesh->mNormals[v]).NormalizeSafe() : mesh->mNormals[v];
                points[v] = {{component(p, axisX), component(p, axisY), component(p, axisZ)}};
                normals[v] = {{component(n, axisX), component(n, axisY), component(n, axisZ)}};
                for (int c = 0; c < 3; ++c) {
                    double const x = static_cast<double>(points[v].v[c]);
                    low[c] = std::min(low[c], x);
                    high[c] = std::max(high[c], x);
                }
            }
            uvs.clear();
            if (aiVector3D const* const set0 = mesh->mTextureCoords[0]) {
                uvs.resize(count);
                for (unsigned int v = 0; v < count; ++v)
                    uvs[v] = {{set0[v].x, set0[v].y}};
            }

            meshNode.createInput(String("bboxMin"), AttrType::Pos3).set(low);
            meshNode.createInput(String("bboxMax"), AttrType::Pos3).set(high);
            meshNode[String("polygons")] = viewOf(polygons, DataType::Vec4u);
            Input step = meshNode[steps][0ull];
            step[String("points")] = viewOf(points, DataType::Pos3f);
            step[String("normals")] = viewOf(normals, DataType::Vec3f);
            step[String("uvs")] = viewOf(uvs, DataType::Vec2f);
            meshNodes.set(mesh, meshNode);
        }
        return false;
    });
}

} // namespace tq::quelt_sdk
