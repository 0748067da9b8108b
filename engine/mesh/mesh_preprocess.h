#pragma once

// Preparation of changed geometry for rendering: meshes are checked,
// optimised and given one tangent per vertex and UV channel in every motion
// step, and the geometry modifiers rewrite their targets' inputs.

#include "engine/base/update_flags.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt_sdk {

// Preprocesses (unforced) every "mesh" of the list on a pool of workers; other
// nodes are passed over. False when a mesh failed: the workers then take no
// further mesh. The flags are neither read nor written.
bool preprocessMeshes(NodeVector targets, quelt::UpdateFlags& flags);

// Checks and optimises one mesh and builds the tangents of each of its steps.
// A step keeps tangents of the right size unless force is set. False, with an
// error logged, for a node that is not a mesh or a mesh that fails its check.
bool preprocessMesh(Node mesh, bool force);

// Runs the Modify procedures of every target's "modifiers", in parallel over
// the targets, each starting from the inputs as they were before any modifier
// ran (their "_stash" copies). Raises `geometry` when a modifier changed
// something; false when the mesh update after a modifier failed.
bool executeGeoModifiers(NodeVector const& targets, quelt::UpdateFlags& flags);

} // namespace tq::quelt_sdk
