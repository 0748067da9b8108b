#pragma once

// Assimp's Collada reader builds its nodes by recursion from the visual
// scene the file instantiates, and below every <instance_node> it builds a
// whole copy of the node the url names, one call deeper for each level and
// without a limit. A node instanced below itself sends it round until the
// stack overflows, and so does a chain of 100,000 instances; levels of
// nodes that each instance the next twice make 2^levels nodes, and 27 such
// levels in a file of 3 KB filled 10 GB in 13 s. Its parser, before that,
// recurses once for each level of <node> elements, wherever they are. The
// check reads the same references on a stack of its own before Assimp sees
// the file and refuses what would end the process or fill memory.

#include "quelt_sdk/import/fbx_hierarchy_check.h"

#include <cstdint>
#include <string>

namespace tq::quelt_sdk {

// Nodes become the scene's xforms as FBX models do, and are held to the
// same bounds.
inline constexpr std::uint64_t maxColladaNodeNesting = maxFbxModelNesting;
inline constexpr std::uint64_t maxColladaNodeCopies = maxFbxModelCopies;

struct ColladaHierarchy {
    // Assimp finds the visual scene the file instantiates and builds nodes
    // from it; where it does not, it refuses the file by itself.
    bool scene = false;
    bool cycle = false;
    std::string cycleNode;   // the id (or name) of a node the walk met again below itself
    std::uint64_t depth = 0; // the most nodes nested below the visual scene, as built or as written
    std::uint64_t nodes = 0; // nodes of the file the walk reaches, the visual scene's among them
    std::uint64_t made = 0;  // nodes Assimp would make for them, saturated
};

// The nodes Assimp's Collada reader would build for the file at path, when
// it is Collada (as the accessor check takes it).
ColladaHierarchy colladaHierarchy(std::string const& path);

// Why Assimp's Collada reader would end the process or fill memory on the
// file at path, as a clause after "Cannot import '<file>': "; empty for a
// file that is not Collada, or is fine.
std::string colladaHierarchyProblem(std::string const& path);

} // namespace tq::quelt_sdk
