#pragma once

// What one pbr Prep reads at its start and hands from step to step: the pbr
// node's own inputs, taken once, and the override source of each channel.
// Nothing of it outlives the Prep.

#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "nodes/smart/pbr.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <array>

namespace tq::nodes {

// The pbr node's inputs as Prep takes them: handles for what later steps
// pass on or connect, values (read once, evaluated without a context) for
// what they compute with.
struct PbrInputs {
    quelt_sdk::Node self;
    String id;
    quelt_sdk::Scene scene;
    Path path; // the texture set's, resolved against the file system
    quelt_sdk::Input overrides;
    quelt_sdk::Input borderColor;
    quelt_sdk::Input variation;
    String interpolation;
    quelt_sdk::Input opacity;
    quelt_sdk::Input uvCoord;
    double specularity = 0.0;
    bool normalFlipRed = false;
    bool normalFlipGreen = false;
    double normalStrength = 0.0;
    quelt_sdk::Input normal;
    quelt_sdk::Input projection;
    quelt_sdk::Input space;
    quelt_sdk::Input xform;
};

PbrInputs readPbrInputs(quelt_sdk::interfaces::INode* node);

// Per channel, the channel output of a texture node connected to the
// channel's override; empty for none.
using PbrOverrideSources = std::array<quelt_sdk::Output, kPbrChannelCount>;

// Works out every channel's override source and, when the set's path names
// something on disk or an override is given, records both in the node data
// and resolves its texture set for the pbr node.
PbrOverrideSources resolvePbrChannels(PbrInputs const& in, Pbr& pbr);

} // namespace tq::nodes
