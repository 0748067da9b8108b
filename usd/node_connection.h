#pragma once

// What reading one shader input gives the material translation besides its
// value: the node its connection source became, which attribute of the
// source it reaches, and whether the shader authors the input at all. The
// translation writes the value on a native input first and then links that
// input through the record, so an input without a source keeps the value.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

struct NodeConnection {
    // The output a native input should be linked to. A source that is one
    // colour channel of a texture ("r", "g" or "b", any case) picks the node's
    // channel output whatever name is asked; every other source (the whole
    // colour, the alpha, an unnamed one) takes the asked name. inverted asks
    // for the complementary twin, which texture nodes name with "Inv" after
    // the plain name. Empty, and silent, when the record has no node.
    Output output(String name, bool inverted) const;

    // The node the source shader was translated into; empty when the input
    // is not connected or its source yields no node.
    Node node;
    // The source attribute's name without its namespace ("rgb", "r", "a").
    String sourceName;
    usd::UsdShadeAttributeType sourceType = usd::UsdShadeAttributeType::Invalid;
    // The shader prim carries an opinion for the input, under its plain
    // name or as a shading input.
    bool authored = false;
    // Where the alpha comes from when it is not the node's own: a texture
    // whose colour is scaled and biased by a blend node keeps its alpha on
    // the texture (or on the arithmetic scaling it), which the blend cannot
    // carry. Empty otherwise; the inverted one is empty when the alpha is
    // scaled.
    Output alpha;
    Output alphaInverted;
};

// The opacity of a surface material from the two inputs that can carry it:
// "quelt:opacity" where the shader authors it, else "opacity". The material's
// "opacity" (a percentage) gets the chosen fraction times 100 and is linked
// to the chosen source's alpha, which unlinks it when that input has no
// source node.
void applyOpacity(Node& material, float queltOpacity, NodeConnection const& queltOpacityConnection, float opacity,
                  NodeConnection const& opacityConnection);

// Value, then link: the input holds the value and follows the record's
// output of that name, so an input without a source node keeps the value
// alone (a link from before is dropped).
template <class V>
void setAndLink(Input input, V const& value, NodeConnection const& connection, char const* output,
                bool inverted = false)
{
    input = value;
    input |= connection.output(String(output), inverted);
}

} // namespace tq::quelt_sdk
