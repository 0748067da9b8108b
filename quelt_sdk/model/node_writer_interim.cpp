// Stands in for the node writer of the text scene form until the scene-file
// family lands, and goes then. It writes nothing: every call clears `out`,
// says in the log that the text form cannot be written yet and fails.

#include "quelt_sdk/model/node_writer.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

bool serialize(interfaces::INode const* node, StringIO& out, bool, bool)
{
    out.clear();
    if (node)
        logWarning("Writing the text form of node '%s' is not available yet.", node->name().buf());
    return false;
}

} // namespace tq::quelt_sdk::impl
