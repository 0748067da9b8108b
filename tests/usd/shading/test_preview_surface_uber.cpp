// The uber material of a preview surface: its opacity with and without a
// threshold, the links of its layers, the specular workflow, the clear coat,
// the sheet it becomes for a thin dark surface, and the normal links every
// kind but pbr gets.

#include "tests/usd/shading/preview_surface_support.h"

namespace usd_shading_test {
namespace {

// Follows the inputs of a preview surface into the opacity, the base, specular and transmission
// layers and the normal of the resulting node. Value and link are checked apart, because a
// connected input leaves both: the link to the source node and, under it, the input's own value,
// times 100 for opacity and roughness. Later steps override earlier ones, as when a clear coat
// replaces what the metal gave the specular weight, or a sheet clears the roughness. The scene
// keeps its nodes between the surfaces of one test, so cases that a leftover could mislead remove
// it first.
TEST_F(PreviewSurfaceTest, OpacityComesFromTheChosenInputAlone)
{
    struct Case {
        char const* lines;
        double opacity;
        char const* link;
    };
    // When both opacity inputs are authored, the one with the quelt prefix wins: 0.8 is used and
    // 0.4 ignored. Expected values start from the float, because 0.8f widened to double and
    // multiplied by 100 is slightly above 80 and the comparison is exact. A connected opacity
    // without a value keeps 100 under its link.
    Case const cases[] = {
        {R"(        float inputs:opacity = 0.4
        float inputs:quelt:opacity = 0.8)",
         static_cast<double>(0.8f) * 100, ""},
        // A colour texture's alpha does not feed an opacity that has no
        // source: the surface is as opaque as its opacity input says.
        {R"(        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>)", 100, ""},
        {R"(        float inputs:opacity = 0.4
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>)",
         static_cast<double>(0.4f) * 100, ""},
        {R"(        float inputs:quelt:opacity = 0.8
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>)",
         static_cast<double>(0.8f) * 100, ""},
        {R"(        float inputs:opacity.connect = </Mat/Tex2.outputs:r>
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>)",
         100, "__Mat_Tex2.outR"},
        // A threshold this small counts as none.
        {R"(        float inputs:opacityThreshold = 0.000001)", 100, ""},
        // A sheet's opacity is the node's own.
        {R"(        token quelt:type = "sheet"
        float inputs:opacity = 0.3
        float inputs:opacity.connect = </Mat/Tex.outputs:a>)",
         100, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lines);
        Node uber = surface(c.lines);
        ASSERT_TRUE(uber);
        EXPECT_EQ(uber[String("opacity")].asReal(), c.opacity);
        EXPECT_EQ(linkOf(uber[String("opacity")]), c.link);
        // No case here may create the threshold node, not even the one that authors a tiny
        // threshold.
        EXPECT_FALSE(node("__Mat_Surface_sop"));
    }
}

TEST_F(PreviewSurfaceTest, AThresholdMakesTheOpacityACutOut)
{
    struct Case {
        char const* lines;
        double threshold;
        char const* valueALink;
        double valueA;
    };
    // The first case shows that the opacity's own source is used even though a colour texture is
    // connected as well. The second shows that a negative threshold is in force too, so only a
    // value close to zero counts as none.
    Case const cases[] = {
        {R"(        float inputs:opacityThreshold = 0.5
        float inputs:opacity = 0.75
        float inputs:opacity.connect = </Mat/Tex.outputs:a>
        color3f inputs:diffuseColor.connect = </Mat/Tex2.outputs:rgb>)",
         0.5, "__Mat_Tex.outAlpha", 0.75},
        {R"(        float inputs:opacityThreshold = -0.5
        float inputs:opacity = 0.75)",
         -0.5, "", 0.75},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lines);
        Node uber = surface(c.lines);
        // The node carries the shader's name with a suffix and stands between the opacity's source
        // and the material.
        Node sop = node("__Mat_Surface_sop");
        ASSERT_TRUE(sop);
        EXPECT_EQ(sop.type(), String("scalarOp"));
        EXPECT_EQ(sop.displayName(), String("Mat"));
        // 1 above the threshold, 0 below: nothing partly see-through.
        EXPECT_EQ(text(sop[String("operation")]), "threshold");
        EXPECT_EQ(linkOf(sop[String("valueA")]), c.valueALink);
        // Both operands stay on the scale of the inputs, here 0.75 against 0.5. Only the
        // material's own opacity is multiplied by 100, which gives the 75 checked below; it lies
        // under the link to this node.
        EXPECT_EQ(sop[String("valueA")].asReal(), c.valueA);
        EXPECT_EQ(sop[String("valueB")].asReal(), c.threshold);
        EXPECT_EQ(uber[String("opacity")].asReal(), 75.0);
        EXPECT_EQ(linkOf(uber[String("opacity")]), "__Mat_Surface_sop.outValue");
        // Without this the next case could find the old node by name, and its assertion would pass
        // even if the translation had made none.
        scene.removeNode(sop);
    }
}

TEST_F(PreviewSurfaceTest, TheMetalDrivesTheBaseAndTheRestTheSpecularLayer)
{
    Node uber = surface(R"(        float inputs:metallic.connect = </Mat/Tex.outputs:r>
        float inputs:roughness.connect = </Mat/Tex2.outputs:g>
        float inputs:occlusion.connect = </Mat/Tex2.outputs:b>)");
    // One metallic channel serves two layers: as it is for the base and inverted for the specular
    // weight, so a metal value of 1 leaves a specular weight of 0. The occlusion scales the base
    // through its weight.
    EXPECT_EQ(link(uber, "base", "metallic"), "__Mat_Tex.outR");
    EXPECT_EQ(link(uber, "specular", "weight"), "__Mat_Tex.outRInv");
    EXPECT_EQ(link(uber, "base", "weight"), "__Mat_Tex2.outB");
    // A single roughness map feeds all three layers, but the base calls the member
    // metallicRoughness.
    for (char const* layer : {"base", "specular", "transmission"})
        EXPECT_EQ(link(uber, layer, std::string(layer) == "base" ? "metallicRoughness" : "roughness"),
                  "__Mat_Tex2.outG")
            << layer;
}

TEST_F(PreviewSurfaceTest, TheSpecularWorkflowNeedsAConnectedSpecularColour)
{
    // The flag and a constant specular colour are not enough: the surface is still treated as a
    // metal one, with the inverted metallic channel on the specular weight.
    Node constant = surface(R"(        int inputs:useSpecularWorkflow = 1
        color3f inputs:specularColor = (1, 1, 1)
        float inputs:metallic.connect = </Mat/Tex.outputs:r>)");
    EXPECT_EQ(link(constant, "base", "metallic"), "__Mat_Tex.outR");
    EXPECT_EQ(link(constant, "specular", "weight"), "__Mat_Tex.outRInv");

    // With the specular colour connected the workflow takes effect, although a metallic map is
    // authored as well.
    Node workflow = surface(R"(        int inputs:useSpecularWorkflow = 1
        color3f inputs:specularColor.connect = </Mat/Tex2.outputs:rgb>
        float inputs:metallic = 0.25
        float inputs:metallic.connect = </Mat/Tex.outputs:r>
        float inputs:roughness.connect = </Mat/Tex.outputs:g>)");
    // The base loses its links to the metallic and roughness maps but keeps the authored 0.25 as a
    // plain value.
    EXPECT_EQ(link(workflow, "base", "metallic"), "");
    EXPECT_EQ(real(workflow, "base", "metallic"), 0.25);
    EXPECT_EQ(link(workflow, "base", "metallicRoughness"), "");
    // The weight is a single number, so the colour texture is linked through its average output.
    // The roughness map still reaches the specular layer.
    EXPECT_EQ(link(workflow, "specular", "weight"), "__Mat_Tex2.outAverage");
    EXPECT_EQ(link(workflow, "specular", "roughness"), "__Mat_Tex.outG");
}

TEST_F(PreviewSurfaceTest, AClearCoatTakesTheSpecularLayerOver)
{
    Node coat = surface(R"(        float inputs:clearcoat = 0.5
        float inputs:metallic.connect = </Mat/Tex.outputs:r>)");
    // The coat's 0.5 becomes the specular weight and drops the inverted metallic link, since a
    // remaining link would hide the value.
    EXPECT_EQ(real(coat, "specular", "weight"), 0.5);
    EXPECT_EQ(link(coat, "specular", "weight"), "");
    EXPECT_EQ(real(coat, "specular", "roughness"), static_cast<double>(0.01f) * 100);
    // The coat's default roughness is 0.01 as a float, which times 100 is about 0.99999998. The
    // check holds the result to just under 1, so it must not be rounded up.
    EXPECT_LT(real(coat, "specular", "roughness"), 1.0);

    // A connection alone turns the coat on, without an authored amount, and both maps then drive
    // the specular layer.
    Node linked = surface(R"(        float inputs:clearcoat.connect = </Mat/Tex2.outputs:r>
        float inputs:clearcoatRoughness.connect = </Mat/Tex2.outputs:g>)");
    EXPECT_EQ(link(linked, "specular", "weight"), "__Mat_Tex2.outR");
    EXPECT_EQ(link(linked, "specular", "roughness"), "__Mat_Tex2.outG");

    // An amount this close to zero counts as no coat, so the metal's link and the default
    // roughness of 50 stay.
    Node faint = surface(R"(        float inputs:clearcoat = 0.000001
        float inputs:metallic.connect = </Mat/Tex.outputs:r>)");
    EXPECT_EQ(real(faint, "specular", "weight"), 1.0);
    EXPECT_EQ(link(faint, "specular", "weight"), "__Mat_Tex.outRInv");
    EXPECT_EQ(real(faint, "specular", "roughness"), 50.0);
}

TEST_F(PreviewSurfaceTest, AThinDarkSurfaceBecomesASheet)
{
    std::string const dark = R"(        float inputs:opacity = 0.05
        color3f inputs:diffuseColor = (0, 0, 0)
        float inputs:metallic = 0
)";
    struct Case {
        std::string lines;
        bool sheet;
    };
    // The token makes a sheet whatever the other inputs are. Otherwise everything has to fit
    // together: nearly clear, black, not metal, an ior of 1.5 and a low roughness. The last three
    // cases each move one value out of range, the ior to 1.4 or 1.6 or the roughness to 0.1, and
    // remain ordinary.
    Case const cases[] = {
        {"        token quelt:type = \"sheet\"\n        float inputs:roughness = 0.7", true},
        {dark + "        float inputs:ior = 1.5\n        float inputs:roughness = 0.05", true},
        {dark + "        float inputs:ior = 1.4\n        float inputs:roughness = 0.05", false},
        {dark + "        float inputs:ior = 1.6\n        float inputs:roughness = 0.05", false},
        {dark + "        float inputs:ior = 1.5\n        float inputs:roughness = 0.1", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lines);
        Node uber = surface(c.lines);
        EXPECT_EQ(text(member(uber, "thinMedium", "substrate")), c.sheet ? "disabled" : "enabled");
        // Comparing two booleans tests both directions. A sheet must have a roughness of exactly
        // 0, even with 0.7 authored, and an ordinary surface must not: 0.05 is stored there as
        // about 5.
        EXPECT_EQ(real(uber, "base", "metallicRoughness") == 0.0, c.sheet);
        EXPECT_EQ(real(uber, "specular", "roughness") == 0.0, c.sheet);
        EXPECT_EQ(real(uber, "transmission", "roughness") == 0.0, c.sheet);
        // A sheet gets no opacity step: the node keeps its 100.
        EXPECT_EQ(uber[String("opacity")].asReal() == 100.0, c.sheet);
        // The next surface finds no node to reuse: a sheet's substrate is
        // written on the sheet path only.
        scene.removeNode(uber);
    }

    // A sheet clears only the roughness value. A connected roughness map keeps its link, so the
    // texture still decides.
    Node linked = surface(R"(        token quelt:type = "sheet"
        float inputs:roughness.connect = </Mat/Tex.outputs:r>)");
    EXPECT_EQ(link(linked, "transmission", "roughness"), "__Mat_Tex.outR");
    EXPECT_EQ(real(linked, "transmission", "roughness"), 0.0);
}

TEST_F(PreviewSurfaceTest, NormalAndDisplacementLinkEveryKindButPbr)
{
    std::string const both = R"(
        normal3f inputs:normal.connect = </Mat/Bumps.outputs:rgb>
        float inputs:displacement.connect = </Mat/Height.outputs:r>)";
    // An empty token gives an uber, so the loop covers the three node types that take a normal.
    for (char const* kind : {"", "quick", "emitter"}) {
        SCOPED_TRACE(kind);
        Node material = surface(std::string("        token quelt:type = \"") + kind + "\"" + both);
        // With both inputs connected the material sees the normal map only; the height reaches it
        // through that map.
        EXPECT_EQ(linkOf(material[String("normal")]), "__Mat_Bumps.outNormal");
        Node bumps = node("__Mat_Bumps");
        ASSERT_TRUE(bumps);
        EXPECT_EQ(bumps.type(), String("normalMap"));
        // The displacement bends the normal map's own normal.
        EXPECT_EQ(linkOf(bumps[String("normal")]), "__Mat_Height.outR");
        EXPECT_EQ(node("__Mat_Height").type(), String("bumpMap"));
    }

    // Without a normal map the height map is linked to the material directly. Its rgb source is
    // reduced to one number through the average output.
    Node heightOnly = surface(R"(        float inputs:displacement.connect = </Mat/Height.outputs:rgb>)");
    EXPECT_EQ(linkOf(heightOnly[String("normal")]), "__Mat_Height.outAverage");
}

} // namespace
} // namespace usd_shading_test
