// Which UV channel a texture network reads: the walk from a material input
// down to the context node that feeds the network's surface coordinates.

#include "quelt_sdk/model/named_uv_data.h"
#include "engine/base/uv_index.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::quelt_sdk {

namespace {

// The inputs through which a texture reads other textures, in the order the
// walk prefers them.
char const* const s_textureInputs[] = {"map", "xAxis", "yAxis", "zAxis", "vec2", "vec3", "vec4"};

// An empty node stands for an input without an output, so callers need only one null test.
Node ownerOfConnection(Input const& input)
{
    Output const output = input.output();
    return output.isNull() ? Node() : output.node();
}

NamedUVData const* namedUVData(Node const& node)
{
    // The type test must come before the cast below, which checks nothing itself.
    if (node.isNull() || !node.isTypeOf(String("namedUV")))
        return nullptr;
    return static_cast<NamedUVData const*>(node.data());
}

} // namespace

Node findUvSource(Node start, UVIndex& index)
{
    index = uvIndexNone;
    String const uvCoord("uvCoord");

    Node current = start;
    // First walk: descend through texture inputs until a node has a "uvCoord" of its own.
    while (!current.isNull() && !current.hasInput(uvCoord, AttrType::Null)) {
        Node next;
        bool followed = false;
        // The first connected input wins and the walk never backs up: with "map" and "vec3" both
        // connected, only "map" is followed, even if its branch has no "uvCoord".
        for (char const* name : s_textureInputs) {
            String const inputName(name);
            if (current.hasInput(inputName, AttrType::Null) && current.input(inputName).connected()) {
                next = ownerOfConnection(current.input(inputName));
                followed = true;
                break;
            }
        }
        if (!followed)
            break;
        current = next;
    }

    Input uvInput;
    if (!current.isNull() && current.hasInput(uvCoord, AttrType::Null))
        uvInput = current.input(uvCoord);
    // Second walk: follow "uvCoord" links upwards; the node returned is the last one before the
    // context node, not the context node itself.
    while (!uvInput.isNull()) {
        if (!uvInput.connected())
            return current;
        Output const output = uvInput.output();
        Node const source = output.isNull() ? Node() : output.node();
        if (source.isNull())
            return Node();
        if (source.isTypeOf(String("defaultUVs"))) {
            String const name = output.name();
            // An output named "uv3" gives channel 3; a name outside uv0 to uv15 leaves the index
            // at none, yet the node is still returned.
            for (int k = 0; k < 16; ++k) {
                if (name == String("uv") + String(k)) {
                    index = static_cast<UVIndex>(k);
                    break;
                }
            }
            return current;
        }
        if (source.isTypeOf(String("namedUV"))) {
            index = uvIndexNamed;
            return current;
        }
        // Any other source is passed through if it has a "uvCoord"; otherwise the empty input ends
        // the loop.
        current = source;
        uvInput = current.hasInput(uvCoord, AttrType::Null) ? current.input(uvCoord) : Input();
    }
    return Node();
}

UVIndex getNamedUVIndex(Node uvSource, Node parent)
{
    if (uvSource.isNull())
        return uvIndexNone;
    NamedUVData const* data = namedUVData(uvSource);
    String const uvCoord("uvCoord");
    // Accepts the named-UV node itself or a node whose "uvCoord" is fed directly by one, which is
    // what findUvSource returns with uvIndexNamed. Only this one link is followed.
    if (!data && uvSource.hasInput(uvCoord, AttrType::Null)) {
        Input const input = uvSource.input(uvCoord);
        if (input.connected())
            data = namedUVData(ownerOfConnection(input));
    }
    if (!data)
        return uvIndexNone;
    auto const* entry = data->channels.findNode(parent.get());
    return entry ? entry->value : uvIndexNone;
}

} // namespace tq::quelt_sdk
