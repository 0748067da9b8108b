// Shading networks: which prims are connectable, their inputs, and where an
// input's connection leads.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd_shade/usd_shade_shader.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

// The metallic input lists its targets so that the first two must be rejected: one is on a Mesh,
// the other lacks a shading namespace. The third is the match, and the fourth is also usable but
// comes too late. Clearcoat has nothing but the Mesh target.
constexpr char kNetwork[] = R"(
def Material "Mat"
{
    color3f inputs:tint = (1, 0, 0)
    token outputs:surface.connect = </Mat/Surface.outputs:surface>

    def Shader "Surface"
    {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>
        color3f inputs:emissiveColor.connect = </Mat.inputs:tint>
        float inputs:roughness = 0.5
        float inputs:metallic.connect = [</Mat/Mesh.outputs:y>, </Mat/Tex.notShading>, </Mat/Tex2.outputs:r>, </Mat/Tex.outputs:g>]
        float inputs:clearcoat.connect = </Mat/Mesh.outputs:y>
        token outputs:surface
    }
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
        float3 outputs:rgb
        float outputs:g
        float notShading
    }
    def Shader "Tex2"
    {
        float outputs:r
    }
    def NodeGraph "Graph"
    {
        float inputs:scale = 2
    }
    def Mesh "Mesh"
    {
        float outputs:y
    }
}
def "Untyped" {}
)";

// Gathers the result and the three output arguments of one source lookup, so a test can examine
// them together.
struct Source {
    bool found;
    UsdShadeConnectableAPI api;
    TfToken name;
    UsdShadeAttributeType type;
};

// The name and type start with values that no failed lookup should leave behind. If
// GetConnectedSource returned false without resetting its outputs, the caller would see the stale
// name or the Output type.
Source sourceOf(UsdShadeInput const& input)
{
    Source s{false, {}, TfToken("stale"), UsdShadeAttributeType::Output};
    s.found = UsdShadeConnectableAPI::GetConnectedSource(input, &s.api, &s.name, &s.type);
    return s;
}

// Connectable is decided by the prim's type, as the mesh shows: it has an attribute in the outputs
// namespace and still does not qualify.
TEST(UsdShadeConnectableAPI, ConnectableTypes)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("network.usda", kNetwork);
    ASSERT_TRUE(stage);
    struct Case {
        char const* path;
        bool connectable;
    };
    // The last path has no prim at all; wrapping that invalid prim must give a false API object
    // too.
    for (Case c : {Case{"/Mat", true}, Case{"/Mat/Surface", true}, Case{"/Mat/Graph", true},
                   Case{"/Mat/Mesh", false}, Case{"/Untyped", false}, Case{"/Missing", false}}) {
        UsdShadeConnectableAPI const api(stage->GetPrimAtPath(SdfPath(c.path)));
        EXPECT_EQ(static_cast<bool>(api), c.connectable) << c.path;
    }
    // A Material is itself a NodeGraph.
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Mat")).IsA<UsdShadeNodeGraph>());
    EXPECT_EQ(UsdShadeConnectableAPI(stage->GetPrimAtPath(SdfPath("/Mat/Graph"))).GetPrim().GetPath(),
              SdfPath("/Mat/Graph"));
}

// Resolves the Surface shader's inputs one by one, from plain connections to those that lead
// nowhere usable.
TEST(UsdShadeConnectableAPI, ConnectedSourcesFollowOneConnection)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("network.usda", kNetwork);
    ASSERT_TRUE(stage);
    UsdShadeShader const surface(stage->GetPrimAtPath(SdfPath("/Mat/Surface")));
    ASSERT_TRUE(surface);
    TfToken id;
    EXPECT_TRUE(surface.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("UsdPreviewSurface"));
    UsdShadeConnectableAPI const api = surface.ConnectableAPI();

    // A texture's output.
    Source s = sourceOf(api.GetInput(TfToken("diffuseColor")));
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.api.GetPath(), SdfPath("/Mat/Tex"));
    EXPECT_EQ(s.name, TfToken("rgb"));
    EXPECT_EQ(s.type, UsdShadeAttributeType::Output);
    // Pins the enumerator's number as well, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(s.type), 2);

    // The material's interface input.
    s = sourceOf(api.GetInput(TfToken("emissiveColor")));
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.api.GetPath(), SdfPath("/Mat"));
    EXPECT_EQ(s.name, TfToken("tint"));
    EXPECT_EQ(s.type, UsdShadeAttributeType::Input);

    // Unconnected: no source, everything reset.
    UsdShadeInput const roughness = api.GetInput(TfToken("roughness"));
    EXPECT_FALSE(UsdShadeConnectableAPI::HasConnectedSource(roughness));
    s = sourceOf(roughness);
    EXPECT_FALSE(s.found);
    EXPECT_FALSE(s.api);
    EXPECT_TRUE(s.name.IsEmpty());
    EXPECT_EQ(s.type, UsdShadeAttributeType::Invalid);
    float value = 0.0f;
    EXPECT_TRUE(roughness.Get(&value));
    EXPECT_EQ(value, 0.5f);

    // Several targets: the first that reaches a connectable prim's input or
    // output.
    s = sourceOf(api.GetInput(TfToken("metallic")));
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.api.GetPath(), SdfPath("/Mat/Tex2"));
    EXPECT_EQ(s.name, TfToken("r"));
    // A connection is authored here, but with no usable target it counts as not connected.
    EXPECT_FALSE(UsdShadeConnectableAPI::HasConnectedSource(api.GetInput(TfToken("clearcoat"))));

    // Shaders carry no built-in inputs; an output is no input.
    EXPECT_FALSE(api.GetInput(TfToken("opacity")));
    // The object returned for a missing input can still be queried; it hands back an invalid
    // attribute.
    EXPECT_FALSE(api.GetInput(TfToken("opacity")).GetAttr().IsValid());
    UsdAttribute const output = surface.GetPrim().GetAttribute(TfToken("outputs:surface"));
    ASSERT_TRUE(output.IsValid());
    EXPECT_FALSE(UsdShadeInput::IsInput(output));
    EXPECT_TRUE(UsdShadeOutput::IsOutput(output));
    EXPECT_TRUE(UsdShadeInput::IsInput(api.GetInput(TfToken("roughness")).GetAttr()));
    // The five are diffuseColor, emissiveColor, roughness, metallic and clearcoat. Connected and
    // plain inputs both count, while info:id lies outside the namespace and does not.
    EXPECT_EQ(api.GetInputs().size(), 5u);
    EXPECT_EQ(api.GetOutputs().size(), 1u);
    EXPECT_EQ(api.GetInput(TfToken("roughness")).GetBaseName(), TfToken("roughness"));
}

} // namespace
} // namespace tq::usd
