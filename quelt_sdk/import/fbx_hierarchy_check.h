#pragma once

// Assimp's FBX converter builds its nodes by recursion from the root (id 0)
// down the connections whose child is a model, one call deeper for each
// level and without a limit. A model connected below itself sends it round
// until the stack overflows, and so does a chain of 10,000 models on an
// 8 MiB stack; a model with several parents is built once below each of them, so
// a few dozen levels of models with two parents each make billions of
// nodes. The check walks the same links on a stack of its own before Assimp
// sees the file and refuses what would end the process or fill memory.
// Its parser, before that, recurses once for each level of scopes or records,
// and its binary tokenizer cannot survive a record whose properties claim
// more bytes than the file has (see FbxLinks): those are refused too.

#include "quelt_sdk/import/fbx_links.h"

#include <cstdint>
#include <string>

namespace tq::quelt_sdk {

// Models nest at most as deep as the scene's xforms may.
inline constexpr std::uint64_t maxFbxModelNesting = 256;
// The most nodes Assimp may make beyond one for each model: each takes it
// some kilobytes.
inline constexpr std::uint64_t maxFbxModelCopies = 65536;

struct FbxHierarchy {
    bool cycle = false;
    std::uint64_t cycleModel = 0; // a model the walk met again below itself
    std::uint64_t depth = 0;      // the most models nested from the root
    std::uint64_t models = 0;     // models the walk reaches from the root
    std::uint64_t nodes = 0;      // nodes the converter would make for them, saturated
};

// The models the converter reaches from the root, as the links connect
// them.
FbxHierarchy fbxHierarchy(FbxLinks const& links);

// Why the FBX file at path would make Assimp's reader or converter end the
// process or fill memory, as a clause after "Cannot import '<file>': ";
// empty for a file that is not FBX, or is fine.
std::string fbxHierarchyProblem(std::string const& path);

} // namespace tq::quelt_sdk
