#pragma once

// The pbr material's hidden network, built in three steps of its Prep: the
// channel texture nodes, the materials and layer over them, and the root
// blend that stacks the materials. Every hidden node is named by the pbr
// node's id and a fixed suffix, found again by that name at each Prep and
// updated in place; none is ever removed.

#include "nodes/smart/pbr_prep.h"

#include <array>

namespace tq::quelt_sdk {
class PbrTextureSet;
}

namespace tq::nodes {

// Per channel, the node that serves it: the texture connected to its
// override, else its hidden texture node when the set has its file, else
// none. Emission never has one.
using PbrChannelNodes = std::array<quelt_sdk::Node, kPbrChannelCount>;

PbrChannelNodes makePbrTextures(PbrInputs const& in, PbrOverrideSources const& sources,
                                quelt_sdk::PbrTextureSet const* set);

// What the material step hands the root blend.
struct PbrMaterials {
    quelt_sdk::Node metallic;   // the conductor; none without its channels
    quelt_sdk::Node subsurface; // none without a scattering channel
    quelt_sdk::Node plastic;
    quelt_sdk::Node layer;
    quelt_sdk::Node normalSource; // whose outNormal the materials take
    bool specularGlossiness = false;
};

PbrMaterials makePbrMaterials(PbrInputs const& in, PbrChannelNodes const& channels);

// The root blend, its inputs shared with the pbr node, the root's id in the
// node data, and the preparation of everything the root depends on.
void assemblePbrBlend(PbrInputs const& in, PbrChannelNodes const& channels, PbrMaterials const& materials,
                      Pbr& pbr);

} // namespace tq::nodes
