#pragma once

// Importing a foreign file into a scene: USD stages (and Alembic caches)
// through the USD importer, the other model formats through the model
// importer. The imported nodes hang under one new root node.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

class SceneProgress;

// Imports the file at path into the scene and stores the root node it made in
// root. 0 on success, another value on failure (the reason is logged).
// progress may be null; merge is the flag of the scene read that asked.
TQ_API int import(String path, Scene scene, Node& root, SceneProgress* progress, bool merge);

} // namespace tq::quelt_sdk
