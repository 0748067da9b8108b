// The frame of the network translation: which shaders become nodes, the
// names those nodes take, the search of node graphs, and the warnings about
// shaders no branch translates.

#include "tests/usd/shading/shading_test_support.h"

#include "core/math/tq_math_color.h"

namespace usd_shading_test {
namespace {

// Translates single shaders and connected inputs, then looks at the scene and the log to see what
// came of them. A shader with a known id becomes a node named after its path, and translating it
// again finds that node by name and type instead of adding another. An unknown id gives no node
// and one warning for each distinct id, while a coordinate reader gives no node and no warning. A
// node graph hands on the node of its first child that has one. This stage is opened for each
// test; two tests then open a second one.
constexpr char kShaders[] = R"(
def Material "Wood"
{
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @oak.png@
    }
    def Shader "Lower"
    {
        uniform token info:id = "usdUVTexture"
    }
    def Shader "NoId"
    {
    }
    def Shader "Img1"
    {
        uniform token info:id = "ND_image_color3"
    }
    def Shader "Img2"
    {
        uniform token info:id = "ND_image_color3"
    }
    def Shader "Reader"
    {
        uniform token info:id = "UsdPrimvarReader_float2"
    }
    def NodeGraph "Empty"
    {
        def Shader "Coordinates"
        {
            uniform token info:id = "UsdPrimvarReader_float"
        }
    }
}
)";

class ShadingDispatchTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        // The image is written before the stage that names it is opened. It is empty, because the
        // tests need only its name and not its pixels.
        files.write("oak.png", "");
        open(kShaders);
    }
    std::size_t nodeCount() const { return scene.nodes(String(), false).size(); }
};

TEST_F(ShadingDispatchTest, OnlyKnownIdsMakeNodesAndUnknownShadersWarnOncePerId)
{
    struct Case {
        char const* shader;
        std::size_t warningsAfter; // of the unknown-id kind, all so far
    };
    // The counts add up over the cases, so their order matters. Ids are matched by case, which
    // makes usdUVTexture unknown, and a missing id counts as an empty one. Img2 repeats the id of
    // Img1 and NoId comes twice, so neither adds a warning. The reader, and the graph that holds
    // only a reader, add none either.
    Case const cases[] = {
        {"/Wood/Lower", 1}, {"/Wood/NoId", 2},  {"/Wood/Img1", 3},  {"/Wood/Img2", 3},
        {"/Wood/Reader", 3}, {"/Wood/Empty", 3}, {"/Wood/NoId", 3},
    };
    // The count is taken once, so a node left behind by any case also fails the ones after it.
    std::size_t const before = nodeCount();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shader);
        EXPECT_FALSE(translate(c.shader, "diffuseColor", "/Wood"));
        EXPECT_EQ(nodeCount(), before);
        EXPECT_EQ(warnings("has the unknown id"), c.warningsAfter) << log.all();
    }
    // The warning names the shader that first brought the id and the material passed to
    // translate().
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Shader /Wood/Lower has the unknown id 'usdUVTexture'; material "
                                              "/Wood is translated without it."))
        << log.all();
    EXPECT_TRUE(log.contains("USD: Shader /Wood/NoId has the unknown id ''"));
}

TEST_F(ShadingDispatchTest, NodesAreNamedByTheShaderAndShownByTheMaterial)
{
    // The root id goes in front of the path and has to be set before the translation: root and
    // /Wood/Tex make root_Wood_Tex. The name shown to the user comes from the material and the
    // image file instead.
    imp->rootId = String("root");
    Node const texture = translate("/Wood/Tex", "diffuseColor", "/Wood");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture.id(), String("root_Wood_Tex"));
    EXPECT_EQ(texture.type(), String("fileTexture"));
    EXPECT_EQ(texture.displayName(), String("Wood (oak.png)"));
    // Translated again, the shader finds its node again.
    EXPECT_EQ(translate("/Wood/Tex", "diffuseColor", "/Wood"), texture);
    EXPECT_EQ(count("fileTexture"), 1u);
}

// Graph starts with a reader that gives no node, followed by two textures that could. Outer holds
// its texture one graph deeper. Twice connects three inputs to one texture, the last of them as a
// normal.
constexpr char kGraphs[] = R"(
def Material "Mat"
{
    def Shader "Probe"
    {
        uniform token info:id = "UsdPrimvarReader_float2"
        color3f inputs:diffuseColor.connect = </Mat/Graph.outputs:out>
        color3f inputs:nested.connect = </Mat/Outer.outputs:out>
    }
    def Shader "Twice"
    {
        uniform token info:id = "UsdPrimvarReader_float2"
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>
        color3f inputs:specularColor.connect = </Mat/Tex.outputs:rgb>
        normal3f inputs:normal.connect = </Mat/Tex.outputs:rgb>
    }
    def NodeGraph "Graph"
    {
        float3 outputs:out
        def Shader "Reader"
        {
            uniform token info:id = "UsdPrimvarReader_float2"
        }
        def Shader "First"
        {
            uniform token info:id = "UsdUVTexture"
        }
        def Shader "Second"
        {
            uniform token info:id = "UsdUVTexture"
        }
    }
    def NodeGraph "Outer"
    {
        float3 outputs:out
        def NodeGraph "Inner"
        {
            def Shader "Deep"
            {
                uniform token info:id = "UsdUVTexture"
            }
        }
    }
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
    }
}
)";

TEST_F(ShadingDispatchTest, NodeGraphsGiveTheirFirstChildsNodeOneLevelDeep)
{
    open(kGraphs, "graphs.usda");
    tq::math::Rgbad colour{0.0, 0.0, 0.0, 1.0};
    NodeConnection const graph = read("/Mat/Probe", "diffuseColor", colour);
    ASSERT_TRUE(graph.node);
    // The reader comes first but yields nothing, so the search goes on to First and stops there.
    EXPECT_EQ(graph.node, node("__Mat_Graph_First"));
    EXPECT_FALSE(node("__Mat_Graph_Second")) << "children after the first node are not translated";

    // The search looks at the direct children only. Inner is itself a graph, so the texture inside
    // it is not reached and no node is made for it.
    NodeConnection const nested = read("/Mat/Probe", "nested", colour);
    EXPECT_FALSE(nested.node);
    EXPECT_FALSE(node("__Mat_Outer_Inner_Deep"));
    // Being passed over by the search is not an unknown id, so nothing is logged.
    EXPECT_EQ(warnings("unknown id"), 0u) << log.all();
}

TEST_F(ShadingDispatchTest, OneShaderIsOneNodePerTypeItBecomes)
{
    open(kGraphs, "graphs.usda");
    tq::math::Rgbad colour{0.0, 0.0, 0.0, 1.0};
    tq::math::Vec3d normal{0.0, 0.0, 1.0};
    // Both inputs need the same type of node for the texture, so the second read gets the first
    // one's node back.
    Node const diffuse = read("/Mat/Twice", "diffuseColor", colour).node;
    Node const specular = read("/Mat/Twice", "specularColor", colour).node;
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(specular, diffuse);
    EXPECT_EQ(count("fileTexture"), 1u);
    // The name is taken by a node of another type: the scene derives one.
    Node const bump = read("/Mat/Twice", "normal", normal).node;
    ASSERT_TRUE(bump);
    // Reuse needs the type to match as well as the name. Read as a normal, the texture becomes a
    // normalMap, a second node beside the fileTexture.
    EXPECT_NE(bump, diffuse);
    EXPECT_EQ(bump.type(), String("normalMap"));
}

} // namespace
} // namespace usd_shading_test
