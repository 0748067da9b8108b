// The UV source of a texture network, and the hidden context nodes and named
// channels the preparation wires into the scene copy.

#include "engine/scene/scene_prepare.h"
#include "engine/base/uv_index.h"
#include "tests/engine/prep_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tq_test;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::connectContextInputs;
using tq::quelt_sdk::findUvSource;
using tq::quelt_sdk::getNamedUVIndex;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::UVIndex;
using tq::quelt_sdk::uvIndexNamed;
using tq::quelt_sdk::uvIndexNone;

namespace {

// Builds small node scenes and checks how a texture finds the UV channel it reads. findUvSource
// follows connections from a start node to the one that reads the context and reports a channel
// number, or uvIndexNamed when the number depends on the transform. connectContextInputs does the
// wiring: it ties free inputs to shared context nodes and routes textures whose channel a
// transform names through namedUV nodes. That call has to come first, because getNamedUVIndex and
// the mesh's tangent code look up the entries it makes. The tests share the scene sdk and the
// defaultUVs node made in SetUp.
class UvSources : public PrepScene {
public:
    void SetUp() override
    {
        PrepScene::SetUp();
        defaultUVs = make("defaultUVs", "");
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on
        // this node having this name.
        ASSERT_EQ(defaultUVs.name(), String("defaultUVs"));
    }

    // A transform whose two child meshes carry the channel "detail" at 1 and
    // 2, and which names it for the texture.
    Node namingTransform(Node texture)
    {
        Node xform = make("testXform", "X");
        Node first = make("mesh", "first");
        Node second = make("mesh", "second");
        // A channel's index is its position in the array. The two meshes disagree on the index of
        // "detail", which makes the wiring create a named node for both indices.
        for (char const* name : {"a", "detail"})
            first.input(String("channels")).appendElement().set(name);
        for (char const* name : {"a", "b", "detail"})
            second.input(String("channels")).appendElement().set(name);
        append(xform, "children", first);
        append(xform, "children", second);
        tq::quelt_sdk::Input element = xform.input(String("channels")).appendElement();
        element.input(String("texture")).set(texture);
        element.input(String("channel")).set("detail");
        return xform;
    }

    Node defaultUVs;
};

TEST_F(UvSources, TheSearchFindsTheNodeReadingTheContextAndItsChannel)
{
    struct Case {
        char const* what;
        // Runs after the scene is cleared, so a case works with the nodes it makes itself and
        // defaultUVs.
        std::function<Node(UvSources&)> build; // returns the start node
        char const* expectedNode;              // empty: no node
        UVIndex expectedIndex;
    };
    Case const cases[] = {
        {"texform chain to uv2",
         [](UvSources& t) {
             // The walk goes tex, T1, T2. T2 is the answer because it is the one joined to
             // defaultUVs, and the 2 comes from the output name uv2.
             Node tex = t.make("testTexture", "tex");
             Node t1 = t.make("texform", "T1");
             Node t2 = t.make("texform", "T2");
             connect(tex, "uvCoord", t1, "outUV");
             connect(t1, "uvCoord", t2, "outUV");
             connect(t2, "uvCoord", t.defaultUVs, "uv2");
             return tex;
         },
         "T2", 2},
        {"vec2 before vec3",
         [](UvSources& t) {
             Node a = t.make("testTexture", "viaVec2");
             Node b = t.make("testTexture", "viaVec3");
             connect(a, "uvCoord", t.defaultUVs, "uv1");
             connect(b, "uvCoord", t.defaultUVs, "uv3");
             Node split = t.make("testSplit", "split");
             // vec3 is connected first, yet the branch behind vec2 is expected, so the order of
             // connection does not decide.
             connect(split, "vec3", b, "outVec3");
             connect(split, "vec2", a, "value");
             return split;
         },
         "viaVec2", 1},
        {"only vec3",
         [](UvSources& t) {
             Node b = t.make("testTexture", "viaVec3");
             // A two-digit output name must give 15, not 1 or 5.
             connect(b, "uvCoord", t.defaultUVs, "uv15");
             Node split = t.make("testSplit", "split");
             connect(split, "vec3", b, "outVec3");
             return split;
         },
         "viaVec3", 15},
        {"value node",
         [](UvSources& t) {
             Node tex = t.make("testTexture", "tex");
             connect(tex, "uvCoord", t.make("testValue", "constant"), "value");
             return tex;
         },
         "", uvIndexNone},
        {"unconnected", [](UvSources& t) { return t.make("testTexture", "tex"); }, "tex", uvIndexNone},
        {"nothing to walk", [](UvSources& t) { return t.make("testSplit", "split"); }, "", uvIndexNone},
        {"empty start", [](UvSources&) { return Node(); }, "", uvIndexNone},
        {"named",
         [](UvSources& t) {
             Node tex = t.make("testTexture", "tex");
             // No number can be given here, since a named channel depends on the transform above
             // the mesh; the node is still returned, as the key for that lookup.
             connect(tex, "uvCoord", t.make("namedUV", ""), "uv");
             return tex;
         },
         "tex", uvIndexNamed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (Node node : sdk.nodes(String(), false))
            if (node.get() != defaultUVs.get())
                sdk.removeNode(node);
        Node const start = c.build(*this);
        // No row expects channel 7, so a search that leaves the index unwritten is noticed.
        UVIndex index = 7;
        Node const found = findUvSource(start, index);
        EXPECT_EQ(found.isNull() ? std::string() : std::string(found.name().buf()), std::string(c.expectedNode));
        EXPECT_EQ(index, c.expectedIndex);
    }
}

TEST_F(UvSources, ContextNodesAreMadeOnceAndOnlyFreeInputsAreTied)
{
    Node const texform = make("texform", "free");
    Node const userTexform = make("texform", "user");
    Node const other = make("texform", "other");
    // This input is taken before the wiring runs and has to keep its connection.
    connect(userTexform, "uvCoord", other, "outUV");
    Node const solid = make("solidTexture", "solid");
    NodeVector const nodes{texform, userTexform, solid};
    // The second call must change nothing: the counts below stay at one, and the defaultUVs node
    // is the fixture's own rather than a new one.
    connectContextInputs(sdk, nodes);
    connectContextInputs(sdk, nodes);

    EXPECT_EQ(count("defaultUVs"), 1u);
    EXPECT_EQ(count("impactInfo"), 1u);
    EXPECT_EQ(connectedTo(texform, "uvCoord").get(), defaultUVs.get());
    EXPECT_EQ(texform.input(String("uvCoord")).output().name(), String("uv0"));
    EXPECT_EQ(connectedTo(userTexform, "uvCoord").get(), other.get());
    EXPECT_EQ(connectedTo(solid, "tangentFrame").get(), sdk.findNode(String("impactInfo")).get());
    // A texform that is not in the list is left alone.
    EXPECT_FALSE(other.input(String("uvCoord")).connected());
}

TEST_F(UvSources, ATransformNamingAChannelRoutesItsTextureThroughANamedUV)
{
    Node const texture = make("testTexture", "tex");
    Node xform = namingTransform(texture);
    // "detail" sits at 1 in one mesh and at 2 in the other, so two nodes are made and the texture
    // ends up on the one for 2.
    connectContextInputs(sdk, NodeVector{xform});

    // One node per differing channel; the texture reads the last one made.
    ASSERT_EQ(count("namedUV"), 2u);
    Node const named = connectedTo(texture, "uvCoord");
    ASSERT_TRUE(named.isTypeOf(String("namedUV")));
    // An entry is found by the texture or its named node together with the transform; a transform
    // with no entry gives uvIndexNone.
    EXPECT_EQ(getNamedUVIndex(texture, xform), 2u);
    EXPECT_EQ(getNamedUVIndex(named, xform), 2u);
    EXPECT_EQ(getNamedUVIndex(texture, make("xform", "stranger")), uvIndexNone);
    Node abandoned;
    // With two nodes in all, the one the texture does not read is the one replaced along the way.
    // It is left without an entry.
    for (Node n : sdk.nodes(String("namedUV"), false))
        if (n.get() != named.get())
            abandoned = n;
    EXPECT_EQ(getNamedUVIndex(abandoned, xform), uvIndexNone);
    UVIndex index = 0;
    EXPECT_EQ(findUvSource(texture, index).get(), texture.get());
    EXPECT_EQ(index, uvIndexNamed);

    // Clean: nothing is removed, nothing added, the entry stays.
    cleanAll();
    connectContextInputs(sdk, NodeVector{xform});
    EXPECT_EQ(count("namedUV"), 2u);
    EXPECT_EQ(count("defaultUVs"), 1u);
    EXPECT_EQ(getNamedUVIndex(texture, xform), 2u);

    // Changed: the emptied node goes and the entries are made again.
    xform.setDirty(true);
    connectContextInputs(sdk, NodeVector{xform});
    // Names are reused by the new nodes, so identity tells.
    for (Node n : sdk.nodes(String("namedUV"), false))
        EXPECT_NE(n.get(), abandoned.get());
    EXPECT_EQ(getNamedUVIndex(texture, xform), 2u);
}

TEST_F(UvSources, AChannelAlreadyReadByDefaultNeedsNoNamedUV)
{
    Node const texture = make("testTexture", "tex");
    Node const texform = make("texform", "place");
    // The texture already reads channel 1 through "place", and the child has "detail" at 1, so a
    // named node would add nothing.
    connect(texture, "uvCoord", texform, "outUV");
    connect(texform, "uvCoord", defaultUVs, "uv1");
    Node const xform = make("testXform", "X");
    Node const child = make("mesh", "child");
    for (char const* name : {"a", "detail"})
        child.input(String("channels")).appendElement().set(name);
    append(xform, "children", child);
    tq::quelt_sdk::Input element = xform.input(String("channels")).appendElement();
    element.input(String("texture")).set(texture);
    element.input(String("channel")).set("detail");
    connectContextInputs(sdk, NodeVector{xform});
    EXPECT_EQ(count("namedUV"), 0u);
    EXPECT_EQ(connectedTo(texform, "uvCoord").get(), defaultUVs.get());
}

TEST_F(UvSources, AMeshWithTwentyChannelNamesWarnsOnceAndMatchesOnlySixteen)
{
    Node const texture = make("testTexture", "tex");
    Node const xform = make("testXform", "X");
    Node const child = make("mesh", "wide");
    // Names c0 to c19: the first 16 survive the clamp, so c3 is found and c17 is not.
    for (int i = 0; i < 20; ++i)
        child.input(String("channels")).appendElement().set(String("c") + String(i));
    append(xform, "children", child);
    for (char const* name : {"c3", "c17"}) {
        tq::quelt_sdk::Input element = xform.input(String("channels")).appendElement();
        element.input(String("texture")).set(texture);
        element.input(String("channel")).set(name);
    }
    LogCapture log;
    connectContextInputs(sdk, NodeVector{xform});
    EXPECT_EQ(log.count(LogType::Warning, "Too many UV channels on 'wide', clamping to maximum of 16."), 1u)
        << log.dump();
    // Only "c3" matched: one named node, entry 3.
    EXPECT_EQ(count("namedUV"), 1u);
    EXPECT_EQ(getNamedUVIndex(texture, xform), 3u);
}

} // namespace

namespace {

TEST_F(UvSources, TheTangentCodeReadsTheChannelTheInstancesTransformNames)
{
    Node const texture = make("testTexture", "tex");
    Node const xform = namingTransform(texture);
    // The instance's path has to run through this transform, so the transform is placed under the
    // world before the paths are asked for.
    append(sdk.world(true), "children", xform);
    connectContextInputs(sdk, NodeVector{xform});

    tq::quelt_sdk::PathVector const paths = sdk.paths(String("mesh"), false);
    ASSERT_FALSE(paths.size() == 0);
    tq::quelt::Mesh* mesh = scene->addMesh();
    ASSERT_NE(mesh, nullptr);
    tq::quelt::Instance instance;
    instance.path = paths[0];
    tq::quelt::MaterialLambert material{Node()};
    // uvIndexNamed defers the choice of channel to the instance, and uvSourceNode is the node
    // looked up together with the transform on its path.
    material.uvIndex = uvIndexNamed;
    material.uvSourceNode = texture;
    EXPECT_EQ(mesh->computeTangentUVIndex(instance, material), 2u);
    // A transform the map does not know reads channel 0.
    material.uvSourceNode = make("testTexture", "elsewhere");
    EXPECT_EQ(mesh->computeTangentUVIndex(instance, material), 0u);
}

} // namespace
