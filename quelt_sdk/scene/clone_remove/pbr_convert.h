#pragma once

// Carrying a "pbr" material's texture set over to a "principled" or "uber"
// material when a node is converted between them: one texture node per
// channel file, set up from the pbr node's own settings and wired into the
// children of the new material's object inputs.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

// The channel files of one resolved texture set, as the set names them; an
// empty text is a channel without a file. The set's emission channel plays
// no part in the conversion and is not carried.
struct PbrChannelFiles {
    String opacity;
    String color;
    String roughness;
    String metallic;
    String specular;
    String glossiness;
    String aniso;
    String anisoRotation;
    String bump;
    String normal;
    String displacement;
    String scattering;
    String ao;
    // The number of channel files the set resolved.
    unsigned long long resolved = 0;
};

// The texture set of the file at that canonical path, resolved from the file
// names alone (no node's overrides).
PbrChannelFiles pbrChannelFiles(String path);

// The whole conversion: nothing happens unless pbr is a "pbr" node, target a
// "principled" or "uber" node, the pbr node's path names an existing file
// and its set has at least one channel file. Texture nodes are found or made
// in the scene under the target's name followed by the channel's suffix.
void pbrToDisney(interfaces::IScene* scene, quelt_sdk::Node pbr, quelt_sdk::Node target);

// The wiring alone, from channel files already resolved.
void pbrToDisney(interfaces::IScene* scene, quelt_sdk::Node pbr, quelt_sdk::Node target,
                 PbrChannelFiles const& files);

} // namespace tq::quelt_sdk::impl
