#pragma once

// The steps of the prim walk that its readers share: hanging a node below
// another, handing arrays to inputs and binding the material in force on a
// transform node. Internal
// to the USD import; no export mark.

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_mat.h"
#include "usd/importer_usd.h"

#include <cstdint>

namespace tq::quelt_sdk {

// Appends one element to parent's "children" and points it at child (an
// empty child leaves an element that refers to no node). Nothing checks
// whether child is there already; an empty parent takes nothing.
void attachChild(Node parent, Node child);

// A view of count elements of the type, stride bytes apart, for an input
// to copy from: nothing is handed over, and no data gives the empty buffer.
BufRef viewToCopy(void const* data, DataType type, std::uint64_t count, std::uint64_t stride);

// The prim's transform relative to its parent, as the walk places it.
math::Mat4d localMatrixOf(ImporterUsd& importer, usd::UsdPrim const& prim);

// The material bound to prim onto its transform node xform, unless that
// very node is already in force through info; info then carries it for the
// prim's reader and descendants. A binding whose material yields no node
// leaves both alone.
void bindTransformMaterial(ImporterUsd& importer, usd::UsdPrim const& prim, Node xform,
                           ImporterUsd::TraversalInfo& info);

} // namespace tq::quelt_sdk
