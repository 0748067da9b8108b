// Stand-in for the mesh check of a node until the mesh utilities land: no
// findings. Their source replaces this file.

#include "quelt_sdk/model/node.h"

namespace tq::quelt_sdk::impl {

String Node::checkMesh() const
{
    return String();
}

} // namespace tq::quelt_sdk::impl
