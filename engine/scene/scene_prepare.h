#pragma once

// Preparation of the engine's private SDK scene copy before its nodes become
// engine objects: smart nodes expand, changed geometry is preprocessed and
// modified, context inputs are connected and every node the render depends on
// runs its Prep procedure. These touch SDK nodes and update flags only.

#include "engine/base/update_flags.h"
#include "engine/mesh/mesh_preprocess.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

// True when the scene is ready; false when mesh preprocessing, a modifier's
// mesh update or a node's Prep failed (work done before stays in the scene).
// Raises `materials` when the scene holds a smart node. The fallbacks, when
// given, follow the meshes whose tangents were built.
bool prepareForRendering(Scene scene, quelt::UpdateFlags& flags, PathVector const& paths,
                         TangentFallbacks* fallbacks = nullptr);

// Makes the scene's "defaultUVs" and "impactInfo" nodes when missing, routes
// textures whose channel differs per transform through "namedUV" nodes, and
// ties the unconnected context inputs of the listed nodes to the context
// nodes. Existing connections are never replaced.
void connectContextInputs(Scene scene, NodeVector nodes);

} // namespace tq::quelt_sdk
