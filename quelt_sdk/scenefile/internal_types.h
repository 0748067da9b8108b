#pragma once

// The node types that scene files never hold: "defaultUVs", "namedUV" and
// "impactInfo", and types derived from them. The scene makes such nodes
// itself when it needs them, so both writers leave them and the connections
// from their outputs out of the file.

#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

bool isInternal(interfaces::INode const* node);

} // namespace tq::quelt_sdk::impl
