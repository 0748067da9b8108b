#pragma once

// Pre- and post-processing scene text that a USD stage carries may name the
// scene's standard nodes by role ("nnworld", "nncamera" ...) rather than by
// id, since the ids are not known when the stage is written. These put the
// ids of the nodes holding the roles at that moment in place of the
// placeholders and apply each text to the scene.

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

// Replaces every occurrence of placeholder (exact bytes, one pass) in text by
// the node's id. False, with the text unchanged, for an empty node, for a
// node whose id is the placeholder itself and for a text without it.
bool replacePlaceholder(String& text, String placeholder, Node node);

// Applies each non-empty text to the scene in list order, its placeholders
// substituted from the scene as it stands after the texts before it. A text
// the scene's reader refuses is logged as a failed "quelt_preprocess_data"
// (pre) or "quelt_postprocess_data" text, and the next one still runs.
void parseVirtualizedQsa(Scene scene, bool pre, StringVector texts);

} // namespace tq::quelt_sdk
