#include "quelt_sdk/quelt_scene_node.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Node::~Node() = default;

} // namespace tq::quelt_sdk
