#pragma once

// The two steps principled and uber share over their blends of lobes: the
// weighted base colour that the diffuse and metallic lobes reflect, and the
// filling of the blend's elements from the lobe weights, top first.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <span>

namespace tq::nodes {

// How a smart input reaches a hidden one: its stored value (mirror) or its
// evaluated value (assignInput), with its connection either way.
enum class Passing { Mirror, Assign };

void pass(quelt_sdk::Input to, quelt_sdk::Input const& from, Passing how);

// Both reflectances take the base colour times the base weight (read as
// stored): black when the weight is an unconnected zero, the very output of
// a complex IOR the colour is connected to, a constant when neither colour
// nor weight moves, and otherwise a colour blend ("_blendColorAO") that
// multiplies the colour by the weight, through a vector node
// ("_baseWeightS2V") when the weight is connected.
void setBaseColour(quelt_sdk::Scene const& scene, quelt_sdk::Node& smart, quelt_sdk::Node& diffuse,
                   quelt_sdk::Node& metal, Passing weightPassing);

// One weighted lobe of a blend: the element it takes, its material and its
// weight, and the constant weight from which it covers everything below it.
struct WeightedLobe {
    unsigned long long element;
    quelt_sdk::Node material;
    quelt_sdk::Input weight;
    double opaqueFrom;
    bool fromIncluded; // whether `opaqueFrom` itself is opaque
};

// Puts each lobe in use (its weight connected, or above 1e-6) into its
// element at 100 times its weight clamped to [0, 1], with the weight's
// connection; the filling ends at the first opaque unconnected weight, and
// otherwise the diffuse lobe closes it at full opacity.
void fillLobes(quelt_sdk::Input materials, std::span<WeightedLobe const> lobes, unsigned long long diffuseElement,
               quelt_sdk::Node const& diffuse);

} // namespace tq::nodes
