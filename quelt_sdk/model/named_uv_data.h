#pragma once

// The node data of a "namedUV" context node, shared by its procedures (which
// read the map at every hit) and the render preparation (which fills it).
// The layout is fixed: the bound output record first, then the map.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"

namespace tq::quelt_sdk {

struct NamedUVData {
    OutputInfo uv{String("uv"), nullptr};
    // The transform directly above a geometry leaf (by its node object, no
    // reference held) to the UV channel the named channel maps to there.
    ds::HashMap<interfaces::INode const*, unsigned long long> channels;
};

} // namespace tq::quelt_sdk
