// Hidden context nodes of the scene copy and the connections to them: the
// default UV sets, the hit's frame and box, and per-transform named channels.

#include "quelt_sdk/model/named_uv_data.h"
#include "engine/base/uv_index.h"
#include "engine/scene/scene_prepare.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <vector>

namespace tq::quelt_sdk {

namespace {

// One texture that a transform binds to a named channel. `sourceIndex` starts as what findUvSource
// reports and is then updated by connectNamedUVs, so it says which channel the source reads at
// that moment.
struct ChannelUsage {
    String channelName;
    Node textureNode;
    Node sourceNode;
    UVIndex sourceIndex = uvIndexNone;
};

// A resolved channel index for one transform and one source, held back until the named UV nodes
// are connected and can be written to.
struct UvAssignment {
    Node xformNode;
    Node textureNode;
    Node sourceNode;
    unsigned long long channelIndex = 0;
};

constexpr unsigned long long maxUvChannels = 16;

// Null for a null node or one of another type; the type test is what makes the cast valid. The
// node's own data may be null too, so callers test the result.
NamedUVData* namedUVData(Node const& node)
{
    if (node.isNull() || !node.isTypeOf(String("namedUV")))
        return nullptr;
    return static_cast<NamedUVData*>(node.data());
}

// Adds up nothing but looks for the first non-empty bucket; a map without buckets counts as empty.
bool isEmpty(ds::HashMap<interfaces::INode const*, unsigned long long> const& map)
{
    for (unsigned b = 0; b < map.bucketCount; ++b) {
        if (map.bucket(b).size() != 0)
            return false;
    }
    return true;
}

// Looking first keeps repeated updates on the same context node. The result can still be null if
// creation fails, which connectContextInput tolerates.
Node findOrCreate(Scene& scene, char const* type)
{
    Node node = scene.findNode(String(type));
    if (node.isNull())
        node = scene.createNode(String(type), String(), String());
    return node;
}

// Ties an unconnected input of the given name and type to the context node's
// output of that name and type; anything else leaves the input alone.
void connectContextInput(Node node, String input, Node context, String output, AttrType type)
{
    if (node.isNull() || context.isNull())
        return;
    if (!node.hasInput(input, type) || !context.hasOutput(output, type))
        return;
    Input target = node.input(input);
    // An existing connection wins, which also makes a repeated call harmless.
    if (target.connected())
        return;
    target |= context.output(output);
}

void connectContextInput(Node node, String name, Node context, AttrType type)
{
    connectContextInput(node, name, context, name, type);
}

// A missing input, an unconnected one and a null output all give a null node, so callers need a
// single test.
Node connectedNode(Node const& node, String const& input)
{
    if (!node.hasInput(input, AttrType::Null))
        return Node();
    Input const in = node.input(input);
    if (!in.connected())
        return Node();
    Output const out = in.output();
    return out.isNull() ? Node() : out.node();
}

// The channel usages a transform declares: each texture it names with the
// network node that reads its surface coordinates.
std::vector<ChannelUsage> channelUsages(Node const& xform)
{
    std::vector<ChannelUsage> usages;
    if (!xform.hasInput(String("channels"), AttrType::Null))
        return usages;
    Input const channels = xform.input(String("channels"));
    for (unsigned long long i = 0; i < channels.inputCount(); ++i) {
        Input const element = channels.input(i);
        if (!element.hasInput(String("texture")))
            continue;
        Node const texture = element.input(String("texture")).asNode();
        UVIndex index = uvIndexNone;
        Node const source = findUvSource(texture, index);
        // A texture without a node that reads surface coordinates has nothing to redirect.
        if (source.isNull())
            continue;
        String const name =
            element.hasInput(String("channel")) ? element.input(String("channel")).asString(true) : String();
        usages.push_back(ChannelUsage{name, texture, source, index});
    }
    return usages;
}

// Works in four steps: collect the changed transforms, drop their old entries, match channel names
// to indices while creating nodes, then write the new entries. Entries of unchanged transforms
// stay as they are.
void connectNamedUVs(Scene scene, NodeVector nodes)
{
    if (scene.findNode(String("defaultUVs")).isNull())
        return;

    std::vector<Node> dirtyXforms;
    for (Node const& node : nodes) {
        if (!node.isNull() && node.isTypeOf(String("xform")) && node.dirty(true))
            dirtyXforms.push_back(node);
    }

    // Entries of changed transforms are made again below; a node whose map
    // runs empty serves nobody any more.
    if (!dirtyXforms.empty()) {
        for (Node const& named : scene.nodes(String("namedUV"), false)) {
            NamedUVData* data = namedUVData(named);
            if (!data)
                continue;
            // The key is the transform's node pointer, the same one the last loop of this function
            // sets.
            for (Node const& xform : dirtyXforms)
                data->channels.erase(xform.get());
            if (isEmpty(data->channels))
                scene.removeNode(named);
        }
    }

    std::vector<UvAssignment> assignments;
    for (Node const& xform : dirtyXforms) {
        if (!xform.hasInput(String("children"), AttrType::Null))
            continue;
        Input const children = xform.input(String("children"));
        if (children.inputCount() == 0)
            continue;
        // Kept outside the loop over children because `sourceIndex` changes carry over from one
        // child to the next.
        std::vector<ChannelUsage> usages = channelUsages(xform);
        if (usages.empty())
            continue;

        for (unsigned long long c = 0; c < children.inputCount(); ++c) {
            Node const child = children.input(c).asNode();
            if (child.isNull() || !child.hasInput(String("channels"), AttrType::Null))
                continue;
            Input const names = child.input(String("channels"));
            if (!names.isArray(AttrType::String))
                continue;
            unsigned long long count = names.inputCount();
            // Only indices 0 to 15 are searched: with 20 names, the last four never match.
            if (count > maxUvChannels) {
                logWarning("Too many UV channels on '%s', clamping to maximum of 16.", child.name().buf());
                count = maxUvChannels;
            }
            for (ChannelUsage& usage : usages) {
                // The position of the name is the channel index, and the first match ends the
                // search: for names "a", "b" a usage of "b" gives k = 1, even if "b" appears again
                // later.
                for (unsigned long long k = 0; k < count; ++k) {
                    if (names.input(k).asString(true) != usage.channelName)
                        continue;
                    // Recorded even when no node is made here, since another transform may still
                    // give the same source one.
                    assignments.push_back(UvAssignment{xform, usage.textureNode, usage.sourceNode, k});
                    // A source already reading channel k, or already named, needs no new node.
                    // With a source at index 0 and a match at k = 1 a node is made and the index
                    // becomes 1, so the next child matching at 1 makes none.
                    if (usage.sourceIndex != uvIndexNamed && usage.sourceIndex != k) {
                        Node const named = scene.createNode(String("namedUV"), String(), String());
                        if (!named.isNull())
                            usage.sourceNode.input(String("uvCoord")) |= named.output(String("uv"));
                        usage.sourceIndex = k;
                    }
                    break;
                }
            }
        }
    }

    // Runs after all matching. If one transform matched a source at its own index 0 and a later
    // one needed index 2, the node made for the second now receives an entry for both.
    for (UvAssignment const& assignment : assignments) {
        Node const named = connectedNode(assignment.sourceNode, String("uvCoord"));
        // A source without a named node keeps reading its channel directly and needs no entry.
        if (named.isNull() || !named.isTypeOf(String("namedUV")))
            continue;
        NamedUVData* data = namedUVData(named);
        if (!data) {
            logError("Null data on named UV for assignment %s -> %s (index %llu).", assignment.xformNode.name().buf(),
                     assignment.sourceNode.name().buf(), assignment.channelIndex);
            continue;
        }
        data->channels.set(assignment.xformNode.get(), assignment.channelIndex);
    }
}

} // namespace

void connectContextInputs(Scene scene, NodeVector nodes)
{
    Node const defaultUVs = findOrCreate(scene, "defaultUVs");
    Node const impactInfo = findOrCreate(scene, "impactInfo");

    // Comes after defaultUVs is ensured, as it returns early without that node, and before the
    // loop below, which leaves inputs connected here untouched.
    connectNamedUVs(scene, nodes);

    LogProgress progress(String("Connect context inputs"), static_cast<unsigned long>(nodes.size()), 0, true);
    long long index = 0;
    for (Node const& node : nodes) {
        // Stepped before the null test, so skipped nodes count toward the total too.
        progress.step(index++);
        if (node.isNull())
            continue;
        // The input and output names differ here, hence the longer overload.
        if (node.isTypeOf(String("texform")))
            connectContextInput(node, String("uvCoord"), defaultUVs, String("uv0"), AttrType::Vec2);
        if (node.isTypeOf(String("texture3d"))) {
            connectContextInput(node, String("tangentFrame"), impactInfo, AttrType::Mat3);
            connectContextInput(node, String("localPosition"), impactInfo, AttrType::Pos3);
        }
    }
    progress.end();
}

} // namespace tq::quelt_sdk
