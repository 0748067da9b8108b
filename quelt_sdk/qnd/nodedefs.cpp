#include "quelt_sdk/qnd/nodedefs.h"

// Generated from resources/nodes/quelt_nodes.qnd at build time.
namespace tq::res {
::tq::ds::Vector<unsigned char> const& queltNodesQndBytes();
} // namespace tq::res

namespace tq::quelt_sdk {

ds::Vector<unsigned char> const& queltNodeDefs()
{
    return res::queltNodesQndBytes();
}

} // namespace tq::quelt_sdk
