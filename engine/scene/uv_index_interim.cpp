// Stand-in for the named-UV lookup: the named-UV nodes and their per-transform
// tables are not built yet, so no transform has a named channel and the
// answer is always "none" (which callers turn into channel 0).

#include "engine/scene/uv_index.h"

namespace tq::quelt_sdk {

UVIndex getNamedUVIndex(Node, Node)
{
    return uvIndexNone;
}

} // namespace tq::quelt_sdk
