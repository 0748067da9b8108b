#pragma once

// What the quick material's Prep reads once from the quick node and hands to
// the branch of its type and then to the finishing stage. The branches
// (quick_material_<family>.cpp) find or create their hidden nodes under the
// base name, set them from the quick node and leave the top node in `root`.

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::nodes {

struct QuickMaterialData;

struct QuickFrame {
    quelt_sdk::Node quick;
    quelt_sdk::Scene scene; // the quick node's local scene when it has one
    String type;            // the quick type, evaluated when connected

    quelt_sdk::Input opacity, normal, color, roughness, specularity, translucence, topcoat;

    // Read with evaluation, then clamped: roughness to [0, 100], the other
    // two to [0, 1]; a value that is not a number becomes 0.
    double roughnessValue = 0.0;
    double specularityValue = 0.0;
    double translucenceValue = 0.0;

    // The node behind a connected colour, empty when the colour is constant.
    quelt_sdk::Node colourSource;
    // Facts taken before any branch runs, for the finishing stage.
    bool opacityAtFull = false;
    bool colourGivesAlpha = false;
    bool normalConnected = false;
    bool colourGivesNormal = false;

    // Every hidden node is named by the base name, alone or with a suffix.
    String baseName;
    String scatteringName;

    // The top of the hidden network; empty until the branch sets it.
    quelt_sdk::Node root;

    // The hidden node under the base name followed by `suffix`.
    quelt_sdk::Node hidden(char const* suffix, char const* type) const;
    // The same node made the root, with every input it shares with the
    // quick node taken over (values and connections) before the branch
    // writes its own.
    quelt_sdk::Node rootNode(char const* suffix, char const* type);
};

// Fills the frame from the quick node, in the order Prep reads it.
QuickFrame readQuickNode(quelt_sdk::Node quick);

// The branches, chosen by the exact quick type; the diffuse one takes every
// type text without a network of its own.
void buildDiffuse(QuickFrame& frame);
void buildPlastic(QuickFrame& frame);
void buildCeramic(QuickFrame& frame);
void buildMetal(QuickFrame& frame);
void buildGlass(QuickFrame& frame);
void buildGem(QuickFrame& frame);
void buildArchGlass(QuickFrame& frame);
void buildLiquid(QuickFrame& frame);
void buildEmitter(QuickFrame& frame);
void buildLeaf(QuickFrame& frame);

// The pale tint of architectural glass: the colour's saturation scaled by
// `factor` and its value V replaced by base + slope * V, alpha 1. The alpha
// of the colour plays no part.
math::Rgbad archGlassTint(math::Rgbad const& colour, double factor, double base, double slope);

// Numbers, switches and colours a branch owns: written, then any connection
// dropped (a hand-made one included), so that only the written value counts.
void setOwned(quelt_sdk::Input input, double value);
void setOwned(quelt_sdk::Input input, bool value);
void setOwned(quelt_sdk::Input input, math::Rgbad const& value);

// The blend's "materials", mixed in proportion to the opacities and grown
// to at least `count` elements. A node of another type under the blend's
// name cannot grow; the branch then writes only the elements there are.
quelt_sdk::Input unorderedMaterials(quelt_sdk::Node blend, unsigned long long count);
// Element `index` of such an array; an empty handle, quietly, when the
// array never grew that far.
quelt_sdk::Input elementOf(quelt_sdk::Input materials, unsigned long long index);

// The finishing stage: stores the root's id, routes opacity and normal into
// the root (or every material a blend root lists), passes the bevel on and
// prepares what the root depends on.
void finishQuickNetwork(QuickFrame const& frame, QuickMaterialData& record);

// Connects the material's input of that name to `source` (an empty source
// disconnects it). A blend passes it to each material it lists instead and
// keeps its own input disconnected.
void routeMaterialInput(quelt_sdk::Node material, String const& name, quelt_sdk::Output const& source);

} // namespace tq::nodes
