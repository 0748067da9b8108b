/*
 * Picks the node output a shader input's source should drive, and sets a material's opacity
 * through it. The value is written before the link, so a source without a node leaves the value
 * standing.
 */
#include "usd/node_connection.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt_sdk {

namespace {

// The opacity input of every material type holds a percentage.
constexpr double percent = 100.0;

// The channel outputs of texture nodes, by the USD source that selects them.
struct ChannelOutput {
    char const* source;
    char const* output;
};
constexpr ChannelOutput channelOutputs[] = {{"r", "outR"}, {"g", "outG"}, {"b", "outB"}};

} // namespace

Output NodeConnection::output(String name, bool inverted) const
{
    if (!node)
        return Output();
    // Tested before the channel names, so a set alpha wins even when the source is "r".
    if (alpha && (name == "outAlpha" || name == "outA"))
        return inverted ? alphaInverted : alpha;
    for (ChannelOutput const& channel : channelOutputs)
        if (sourceName.compareNoCase(String(channel.source)) == 0) {
            name = String(channel.output);
            break;
        }
    // Source "G", asked for "outColor" inverted, gives "outGInv".
    return node.output(inverted ? name + "Inv" : name);
}

void applyOpacity(Node& material, float queltOpacity, NodeConnection const& queltOpacityConnection, float opacity,
                  NodeConnection const& opacityConnection)
{
    // Authorship decides, not connection: an authored but unconnected "quelt:opacity" still shuts
    // out a connected "opacity".
    bool const custom = queltOpacityConnection.authored;
    NodeConnection const& chosen = custom ? queltOpacityConnection : opacityConnection;
    Input target = material[String("opacity")];
    target = static_cast<double>(custom ? queltOpacity : opacity) * percent;
    target |= chosen.output(String("outAlpha"), false);
}

} // namespace tq::quelt_sdk
