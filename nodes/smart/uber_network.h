#pragma once

// The hidden network of an uber node, shared by its lobe steps (uber.cpp)
// and its coat, thin-medium and thin-film steps (uber_coat.cpp).

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <array>

namespace tq::nodes {

// The blend's elements: 0 holds the coat when there is no substrate, 1 to 3
// the weighted lobes, 5 the diffuse base; 4 stays empty.
inline constexpr unsigned long long kUberElements = 6;
inline constexpr unsigned long long kUberCoatElement = 0;
inline constexpr unsigned long long kUberDiffuseElement = 5;

struct UberNetwork {
    quelt_sdk::Node self;
    quelt_sdk::Scene scene;
    quelt_sdk::Node root, subsurface, dielectric, conductor, diffuse;

    // Where the thin film goes, decided once per Prep from the stored texts.
    bool filmActive = false;
    bool filmToMetal = false;
    bool filmToCoat = false;
    bool substrateDisabled = false;

    explicit UberNetwork(quelt_sdk::Node smart);

    // The lobes that take the coat as their layer, in the order they are given it.
    std::array<quelt_sdk::Node*, 4> coated() { return {&diffuse, &subsurface, &dielectric, &conductor}; }
};

// The thin film ("_TF") when it is active, linked to the metallic lobe when
// it goes there; an empty node otherwise.
quelt_sdk::Node buildThinFilm(UberNetwork& net);

// The shared coat ("_sheet") with its tint ("_tcb"), scattering ("_lss") and
// scattering amount ("_lssa"), when the coat is needed: every lobe's layer,
// and the blend's element 0 when there is no substrate.
void buildCoat(UberNetwork& net, quelt_sdk::Node const& film);

} // namespace tq::nodes
