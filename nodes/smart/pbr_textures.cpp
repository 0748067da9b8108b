// The pbr material's channel texture nodes: the user's texture where one is
// connected to the channel's override, otherwise a hidden texture pointed at
// the set's file with the pbr node's mapping.

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/pbr_network.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

namespace tq::nodes {

using quelt_sdk::Node;

namespace {

struct HiddenTexture {
    unsigned channel;
    char const* suffix;
    char const* type;
    bool interpolated; // takes the pbr node's interpolation
};

// Bump and displacement both bend the normal from a height image, so both
// are read by a bump map; only colour and the normal chain are filtered.
HiddenTexture const kHiddenTextures[] = {
    {PbrOpacity, "_opacityTex", "fileTexture", false},
    {PbrColor, "_colorTex", "fileTexture", true},
    {PbrRoughness, "_roughnessTex", "fileTexture", false},
    {PbrMetallic, "_metallicTex", "fileTexture", false},
    {PbrSpecular, "_specularTex", "fileTexture", false},
    {PbrGlossiness, "_glossinessTex", "fileTexture", false},
    {PbrAniso, "_anisoTex", "fileTexture", false},
    {PbrAnisoRotation, "_anisoRotationTex", "fileTexture", false},
    {PbrBump, "_bumpTex", "bumpMap", true},
    {PbrNormal, "_normalTex", "normalMap", true},
    {PbrDisplacement, "_displacementTex", "bumpMap", true},
    {PbrScattering, "_scatteringTex", "fileTexture", false},
    {PbrAo, "_aoTex", "fileTexture", false},
};

// The hidden texture reads the channel's file through the pbr node's
// mapping, connections included, so a texform on the pbr node reaches it.
void pointAt(Node texture, String const& path, PbrInputs const& in, bool interpolated)
{
    texture.setPath(path);
    assignInput(texture["uvCoord"], in.uvCoord);
    if (interpolated)
        texture["interpolation"].setString(in.interpolation);
    assignInput(texture["projection"], in.projection);
    assignInput(texture["space"], in.space);
    assignInput(texture["xform"], in.xform);
    // The set's images carry their channel in the colour; an alpha of their
    // own must not cut the channel out.
    texture["strictAlpha"].setBool(false);
}

} // namespace

PbrChannelNodes makePbrTextures(PbrInputs const& in, PbrOverrideSources const& sources,
                                quelt_sdk::PbrTextureSet const* set)
{
    PbrChannelNodes channels;
    for (HiddenTexture const& row : kHiddenTextures) {
        if (sources[row.channel]) {
            channels[row.channel] = sources[row.channel].node();
            continue;
        }
        String const path = pbrChannelPath(set, row.channel);
        if (path.isEmpty())
            continue;
        Node texture = hiddenNode(in.scene, in.self, row.suffix, row.type);
        channels[row.channel] = texture;
        if (!texture.isNull())
            pointAt(texture, path, in, row.interpolated);
    }
    return channels;
}

} // namespace tq::nodes
