#pragma once

// What the rules of the upgrade steps share: moving a value from one input to
// another, the transform an xform node keeps in its first step, the scene
// queries the handles do not offer yet, and the guard that keeps a rule from
// storing a value that is not a finite number.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <span>

namespace tq::quelt_sdk::impl {

// Copies the stored value of `from` to `to` (no connection goes along), then
// removes `from`.
void moveInput(quelt_sdk::Node& node, char const* from, char const* to);

// The "xform" member of element 0 of the node's "steps" array: the identity
// when there is no such element (the element access logs that), and setting
// it then does nothing.
math::Mat4d stepTransform(quelt_sdk::Node& node);
void setStepTransform(quelt_sdk::Node& node, math::Mat4d const& transform);

// The scene's axis system (its world node's transform, the identity without a
// world), its world node (made when missing), and its paths to nodes of the
// types; empty results on an empty handle.
math::Mat4d upgradeAxisSystem(quelt_sdk::Scene const& scene);
quelt_sdk::Node upgradeWorld(quelt_sdk::Scene const& scene);
PathVector upgradePaths(quelt_sdk::Scene const& scene, StringVector types);

// True when every value is finite. Otherwise warns that the node's input is
// left as it was: a division by zero in an old file's values must not put
// infinities or NaN into the scene.
bool finiteOrKept(quelt_sdk::Node const& node, char const* input, std::span<double const> values);

} // namespace tq::quelt_sdk::impl
