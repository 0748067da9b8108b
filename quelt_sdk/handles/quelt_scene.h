#pragma once

// The public handles of the node model. Each holds one counted reference to
// an internal object behind an interface; an empty handle refers to nothing
// and answers every query with an empty value. Handles compare by the object
// they refer to (tq::RefersTo).

#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_layout.h"
#include "quelt_sdk/handles/quelt_scene_libinfo.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/handles/svg.h"
