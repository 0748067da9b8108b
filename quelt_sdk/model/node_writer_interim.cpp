// Stands in for the node writer of the text scene form until the scene-file
// family lands, and goes then: it writes nothing.

#include "quelt_sdk/model/node_writer.h"

namespace tq::quelt_sdk::impl {

bool serialize(interfaces::INode const* node, StringIO& out, bool, bool)
{
    out.clear();
    return node != nullptr;
}

} // namespace tq::quelt_sdk::impl
