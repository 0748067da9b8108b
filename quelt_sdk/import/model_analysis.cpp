// The two looks at the model before any node is made: whether Assimp must
// triangulate it, and which mesh references the phases can use.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/import_walk.h"

#include "core/system/tq_logging.h"

#include <cstring>

namespace tq::quelt_sdk {

namespace {

bool triOrQuad(aiFace const& face)
{
    return face.mNumIndices == 3 || face.mNumIndices == 4;
}

// A face of five or more corners, or of none (a damaged file's). Faces of one
// or two corners are points and lines, which OBJ groups hold beside their
// faces: the mesh phase leaves them out and keeps the surfaces.
bool hasNgon(aiMesh const* mesh)
{
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
        if (!triOrQuad(mesh->mFaces[f]) && !pointOrLine(mesh->mFaces[f]))
            return true;
    return false;
}

bool hasSurface(aiMesh const* mesh)
{
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
        if (triOrQuad(mesh->mFaces[f]))
            return true;
    return false;
}

// Assimp's triangulation asserts, which aborts the process, when a mesh it
// takes for one with polygons yields no more triangles than it has faces: a
// damaged file's face of no corner marks the mesh as holding polygons, and
// without a face of four or more corners nothing is split.
bool trianglesWouldAbort(aiMesh const* mesh)
{
    if (!mesh || !mesh->mFaces)
        return false;
    bool needed = (mesh->mPrimitiveTypes & aiPrimitiveType_POLYGON) != 0;
    bool splits = false;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        unsigned int const corners = mesh->mFaces[f].mNumIndices;
        needed = needed || (mesh->mPrimitiveTypes == 0 && corners != 3);
        splits = splits || corners > 3;
    }
    return needed && !splits;
}

String nodeName(aiNode const* node)
{
    return String(node->mName.C_Str(), node->mName.length);
}

// Why the mesh cannot be imported; empty when it can.
String meshVerdict(aiMesh const* mesh)
{
    if (!mesh)
        return String("Mesh is null.");
    String const label = String::format(
        "Mesh '%s'", String(mesh->mName.C_Str(), mesh->mName.length).toSimpleCID(String("aiMesh")).buf());
    if ((mesh->mPrimitiveTypes & surfacePrimitives) == 0)
        return label + " is something other than a mesh";
    if (!mesh->mFaces || mesh->mNumFaces == 0)
        return label + " has no faces";
    if (!mesh->mVertices || mesh->mNumVertices == 0)
        return label + " has no vertices";
    if (!mesh->mNormals)
        return label + " has no normals";
    if (hasNgon(mesh))
        return label + " contains non-tri/quad ngons";
    if (!hasSurface(mesh))
        return label + " has only points and lines";
    return String();
}

// The mesh Assimp's readers make of the node tree when a file has no mesh
// of its own (a Collada file of cameras only): it shows bones no file drew,
// and the scene flagged incomplete.
bool assimpPlaceholder(aiScene const* scene, aiMesh const* mesh)
{
    if (!scene || !mesh || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) == 0 || !scene->mMaterials ||
        mesh->mMaterialIndex >= scene->mNumMaterials || !scene->mMaterials[mesh->mMaterialIndex])
        return false;
    aiString name;
    return aiGetMaterialString(scene->mMaterials[mesh->mMaterialIndex], AI_MATKEY_NAME, &name) == AI_SUCCESS &&
           std::strcmp(name.C_Str(), "SkeletonMaterial") == 0;
}

} // namespace

bool Importer::nodeHasNgons(aiScene const* scene, aiNode const* node)
{
    if (!scene)
        return false;
    return walkModel(node, [scene](aiNode const* current) {
        unsigned int const meshCount = current->mMeshes ? current->mNumMeshes : 0;
        for (unsigned int i = 0; i < meshCount; ++i) {
            unsigned int const index = current->mMeshes[i];
            aiMesh const* const mesh = scene->mMeshes && index < scene->mNumMeshes ? scene->mMeshes[index] : nullptr;
            if (usableMesh(mesh) && hasNgon(mesh))
                return true;
        }
        return false;
    });
}

bool Importer::triangulationIsSafe(aiScene const* scene)
{
    // The step runs over every mesh of the scene, used by a node or not.
    unsigned int const meshCount = scene && scene->mMeshes ? scene->mNumMeshes : 0;
    for (unsigned int m = 0; m < meshCount; ++m)
        if (trianglesWouldAbort(scene->mMeshes[m]))
            return false;
    return true;
}

void Importer::analyzeModel(aiNode const* node)
{
    aiScene const* const model = assimpScene;
    walkModel(node, [&](aiNode const* current) {
        if (current->mNumMeshes == 0 && current->mNumChildren == 0)
            return false;
        ++nodeCount;
        unsigned int const meshCount = current->mMeshes ? current->mNumMeshes : 0;
        for (unsigned int i = 0; i < meshCount; ++i) {
            unsigned int const index = current->mMeshes[i];
            unsigned int const tableSize = model && model->mMeshes ? model->mNumMeshes : 0;
            if (index >= tableSize) {
                logWarning("Node '%s' names mesh %u of %u, skipping it.", nodeName(current).buf(), index, tableSize);
                continue;
            }
            aiMesh const* const mesh = model->mMeshes[index];
            if (assimpPlaceholder(model, mesh)) {
                skippedMeshes.set(mesh, 1);
                continue;
            }
            String const verdict = meshVerdict(mesh);
            if (verdict.isEmpty()) {
                ++meshRefCount;
                continue;
            }
            logWarning("%s, skipping it.", verdict.buf());
            skippedMeshes.set(mesh, 1);
        }
        return false;
    });
}

} // namespace tq::quelt_sdk
