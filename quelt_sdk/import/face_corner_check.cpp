/*
 * Walks the meshes, faces and corners in order and describes the first corner whose index is not
 * below its mesh's vertex count. It only reads the scene.
 */
#include "quelt_sdk/import/face_corner_check.h"

#include <assimp/scene.h>

namespace tq::quelt_sdk {

std::string faceCornerProblem(aiScene const* scene)
{
    // A null scene or mesh list counts as having no problem.
    if (!scene || !scene->mMeshes)
        return {};
    for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
        aiMesh const* const mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mFaces)
            continue;
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            aiFace const& face = mesh->mFaces[f];
            // A face without an index array is passed over, whatever its count says.
            for (unsigned int c = 0; face.mIndices && c < face.mNumIndices; ++c) {
                // Indices start at 0: with 8 vertices, corner 7 is in range and 8 is reported.
                if (face.mIndices[c] < mesh->mNumVertices)
                    continue;
                std::string const name(mesh->mName.C_Str(), mesh->mName.length);
                // A nameless mesh is told by its position in the scene, as in "mesh 2".
                return "face " + std::to_string(f) + " of its mesh " +
                       (name.empty() ? std::to_string(m) : "'" + name + "'") + " has a corner at vertex " +
                       std::to_string(face.mIndices[c]) + ", past the mesh's " + std::to_string(mesh->mNumVertices) +
                       " vertices";
            }
        }
    }
    return {};
}

} // namespace tq::quelt_sdk
