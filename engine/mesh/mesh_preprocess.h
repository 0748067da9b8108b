#pragma once

// Preparation of changed geometry for rendering: meshes are checked,
// optimised and given one tangent per vertex and UV channel in every motion
// step, and the geometry modifiers rewrite their targets' inputs.

#include "engine/base/update_flags.h"
#include "core/containers/tq_hashmap.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt_sdk {

// What building a mesh's tangents came to: whether they were built anew,
// the number of UV channels, and those (as bits) of any step whose tangents
// MikkTSpace could not make, which hold the fallback's instead.
struct TangentReport {
    bool built = false;
    std::uint32_t channelCount = 0;
    std::uint32_t fallbackChannels = 0;
};

// The meshes whose tangents hold the fallback on some channel. It changes the
// image only under a material that reads tangents, so the engine scene says
// so where it meets one, once per mesh (`said`).
struct TangentFallback {
    std::uint32_t channelCount = 0;
    std::uint32_t channels = 0;
    bool said = false;
};
using TangentFallbacks = ds::HashMap<Node, TangentFallback>;

// Keeps the record up to date with one mesh's report: a mesh whose tangents
// were built anew loses its old entry, and gains a fresh one when some
// channel fell back.
void noteTangentReport(TangentFallbacks& fallbacks, Node const& mesh, TangentReport const& report);

// Preprocesses (unforced) every "mesh" of the list on a pool of workers; other
// nodes are passed over. False when a mesh failed: the workers then take no
// further mesh. The flags are neither read nor written; the fallbacks, when
// given, follow every mesh whose tangents were built.
bool preprocessMeshes(NodeVector targets, quelt::UpdateFlags& flags, TangentFallbacks* fallbacks = nullptr);

// Checks and optimises one mesh and builds the tangents of each of its steps.
// A step keeps tangents of the right size unless force is set. False, with an
// error logged, for a node that is not a mesh or a mesh that fails its check.
// The report, when given, says what came of the tangents.
bool preprocessMesh(Node mesh, bool force, TangentReport* report = nullptr);

// Runs the Modify procedures of every target's "modifiers", in parallel over
// the targets, each starting from the inputs as they were before any modifier
// ran (their "_stash" copies). Raises `geometry` when a modifier changed
// something; false when the mesh update after a modifier failed. A modifier
// that moves points or UVs rebuilds the tangents, which the fallbacks, when
// given, follow.
bool executeGeoModifiers(NodeVector const& targets, quelt::UpdateFlags& flags,
                         TangentFallbacks* fallbacks = nullptr);

} // namespace tq::quelt_sdk
