#pragma once

// How deep a scene's xforms nest through their "children". Every walk of the
// scene graph keeps a path from the world down to the node it stands at, so
// a chain of n xforms costs those walks n * n steps and room for as many
// nodes; readers refuse a file nested deeper than the bound below rather
// than let the renderer take minutes, or all memory, to find out.

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

// Far more levels than any scene made by a tool has (assemblies imported
// from CAD or USD reach a few dozen), and few enough that the quadratic walks
// of a scene at the bound take about a second.
constexpr std::uint64_t kMaxXformNesting = 256;

// The first xform of the scene found with more than `limit` levels of xforms
// below and including itself, or null when there is none. The walk holds its
// own stack, so a chain of any length is measured without recursion; a cycle
// is not followed round (the path walks warn about it).
interfaces::INode* xformNestedDeeperThan(interfaces::IScene* scene, std::uint64_t limit);

} // namespace tq::quelt_sdk::impl
