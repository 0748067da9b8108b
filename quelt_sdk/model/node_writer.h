#pragma once

// The node writer of the text scene form, as nodes use it for their own text
// form. The scene-file family implements it.

#include "core/text/tq_stringio.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

// Clears `out`, then writes the node's statement (type, name, inputs; the
// default values too with withDefaults) and, with withDeps, the statements
// of its dependencies except the internal types "defaultUVs", "namedUV" and
// "impactInfo". False for a null node, and for every node while the writer
// is not available (node_writer_interim.cpp).
bool serialize(interfaces::INode const* node, StringIO& out, bool withDefaults, bool withDeps);

} // namespace tq::quelt_sdk::impl
