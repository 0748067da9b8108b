#pragma once

// The range a node definition declares for a number input, for hosts that
// take values from outside (a command line, a form) and want to say when
// one lies outside it. Setting an input never checks it: a scene may hold
// any value of the input's type.

#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt_sdk {

// The declared lowest and highest value of an int, uint or real input, a
// side the definition leaves open as an infinity. False, leaving both
// unchanged, when the input declares neither side or holds no number.
TQ_API bool declaredRange(Input const& input, double& lowest, double& highest);

} // namespace tq::quelt_sdk
