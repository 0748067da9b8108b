#pragma once

// How the import phases walk Assimp's node tree and which meshes they take.
// The walks keep a stack of their own, depth first with a node before its
// children and the children in order, as a recursion would visit them: a
// file may nest nodes far deeper than the thread's stack would hold frames.

#include "quelt_sdk/import/assimp_bridge.h"

#include <vector>

namespace tq::quelt_sdk {

// Assimp's primitive bits of faces with area.
inline constexpr unsigned int surfacePrimitives = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;

// A face of one corner (a point) or two (a line): no area to render.
inline bool pointOrLine(aiFace const& face)
{
    return face.mNumIndices == 1 || face.mNumIndices == 2;
}

// A mesh with faces, vertices and faces that have area.
inline bool usableMesh(aiMesh const* mesh)
{
    return mesh && mesh->mFaces && mesh->mNumFaces != 0 && mesh->mVertices && mesh->mNumVertices != 0 &&
           (mesh->mPrimitiveTypes & surfacePrimitives) != 0;
}

// Visits the tree from node, each node before its children; stops when
// visit returns true, and returns whether it did.
template <typename Visit>
bool walkModel(aiNode const* node, Visit&& visit)
{
    std::vector<aiNode const*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        aiNode const* const current = pending.back();
        pending.pop_back();
        if (visit(current))
            return true;
        if (current->mChildren)
            for (unsigned int c = current->mNumChildren; c-- > 0;)
                if (current->mChildren[c])
                    pending.push_back(current->mChildren[c]);
    }
    return false;
}

} // namespace tq::quelt_sdk
