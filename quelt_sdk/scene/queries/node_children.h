#pragma once

// The scene-graph children of a transform node: the nodes its "children"
// input lists, and theirs below them.

#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

// Appends to out, in depth-first pre-order, the nodes that the elements of a
// "children" input reference and, below every xform among them, its own
// children: down to `depth` levels below `level` (0: the direct children
// only), without limit for a negative depth. A node already in out is not
// added again. A node is expanded once per level it is reached from, and only
// when reached from a shallower level than before, so shared subtrees cost
// no more than one visit per level and a cyclic "children" link ends the walk
// instead of looping. Elements that reference no node are skipped. Nothing
// happens for a null input or an input not named "children" (any case).
void getChildren(interfaces::IInput const* input, long long level, long long depth,
                 ds::Vector<interfaces::INode*>& out);

// The "children" input of an xform when it is an array of node references;
// null for anything else (a leaf, or an xform without usable children). The
// walks of the scene graph descend through this alone.
interfaces::IInput* xformChildren(interfaces::INode* node);

} // namespace tq::quelt_sdk::impl
