// The pbr material's Prep: the path snapshot and the reset of the node data,
// the node's own inputs taken once, the channels' override sources and the
// resolution of the texture set, then the hidden network built from them
// (pbr_textures.cpp, pbr_materials.cpp, pbr_blend.cpp).

#include "nodes/smart/pbr_prep.h"

#include "nodes/core/records.h"
#include "nodes/smart/pbr_network.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

// The output of a texture connected to a channel's override that stands for
// the channel: the alpha for masks and weights, the inverted average for
// glossiness (its bright is smooth), the bent normal for the normal chain.
char const* const kChannelOutputs[kPbrChannelCount] = {
    "outAlpha",   "outColor",   "outAverage", "outAlpha",   "outAlpha",  "outAverageInv", "outAverage",
    "outAverage", "outNormal",  "outNormal",  "outNormal",  "outColor",  "outColor",      "outAverage",
};

} // namespace

PbrInputs readPbrInputs(quelt_sdk::interfaces::INode* node)
{
    PbrInputs in;
    in.self = Node(node);
    in.id = in.self.id();
    in.scene = in.self.scene(true);
    in.path = Path(in.self.asPath(), true);
    in.overrides = in.self["overrides"];
    in.borderColor = in.self["borderColor"];
    in.variation = in.self["variation"];
    in.interpolation = in.self["interpolation"].asString(true, nullptr);
    in.opacity = in.self["opacity"];
    in.uvCoord = in.self["uvCoord"];
    in.specularity = in.self["specularity"].asReal(true, nullptr);
    in.normalFlipRed = in.self["normalFlipRed"].asBool(true, nullptr);
    in.normalFlipGreen = in.self["normalFlipGreen"].asBool(true, nullptr);
    in.normalStrength = in.self["normalStrength"].asReal(true, nullptr);
    in.normal = in.self["normal"];
    in.projection = in.self["projection"];
    in.space = in.self["space"];
    in.xform = in.self["xform"];
    return in;
}

PbrOverrideSources resolvePbrChannels(PbrInputs const& in, Pbr& pbr)
{
    PbrOverrideSources sources;
    String strings[kPbrChannelCount];
    bool changed = false;
    for (unsigned c = 0; c < kPbrChannelCount; ++c) {
        Input const child = in.overrides[String(pbrChannelName(c))];
        // The override is a String input, so what is connected is a string
        // output of the texture (its "outPath"): it only leads to the node.
        Node const texture = child.output().node();
        if (texture.isTypeOf(String("texture")))
            sources[c] = texture.output(String(kChannelOutputs[c]));
        strings[c] = sources[c] ? sources[c].path() : child.asString(true, nullptr);
        changed = changed || strings[c] != pbr.overrideStrings[c];
    }
    changed = changed || in.path.canonical() != pbr.pbrPath.canonical();
    if (!changed)
        return sources;
    pbr.pbrPath = in.path;
    for (unsigned c = 0; c < kPbrChannelCount; ++c)
        pbr.overrideStrings[c] = strings[c];
    if (pbr.textureSet)
        pbr.textureSet->resolve(pbr.pbrPath.canonical(), in.self);
    return sources;
}

} // namespace tq::nodes

using tq::nodes::Pbr;

// Every Prep starts from reset node data and a new set, so the set is
// resolved again whenever there is a path or an override to resolve.
extern "C" TQ_API bool pbrPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    Pbr& pbr = *static_cast<Pbr*>(data);
    if (!tq::nodes::prepInputs(pbr.dir, pbr.file, pbr.ext))
        return false;
    pbr.init(true);
    tq::nodes::PbrInputs const in = tq::nodes::readPbrInputs(node);
    tq::nodes::PbrOverrideSources const sources = tq::nodes::resolvePbrChannels(in, pbr);
    tq::nodes::PbrChannelNodes const channels = tq::nodes::makePbrTextures(in, sources, pbr.textureSet);
    tq::nodes::PbrMaterials const materials = tq::nodes::makePbrMaterials(in, channels);
    tq::nodes::assemblePbrBlend(in, channels, materials, pbr);
    return true;
}
