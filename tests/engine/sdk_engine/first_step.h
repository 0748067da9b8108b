#pragma once

// The first motion step of a mesh or a transform, for tests that give one
// its points or its matrix: the definition may start with none.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace sdk_engine_test {

inline tq::quelt_sdk::Input firstStep(tq::quelt_sdk::Node node)
{
    tq::quelt_sdk::Input steps = node.input(tq::String("steps"));
    return steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
}

} // namespace sdk_engine_test
