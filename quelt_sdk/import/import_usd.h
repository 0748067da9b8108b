#pragma once

// The USD importer's entry, as the import dispatch calls it.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

class SceneProgress;

// Imports the USD stage (or Alembic cache) at path below a new root stored in
// root. 0 on success.
int importUsd(String path, Scene scene, Node& root, SceneProgress* progress, bool merge);

} // namespace tq::quelt_sdk
