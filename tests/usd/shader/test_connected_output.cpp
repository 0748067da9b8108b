// What feeds a shader input: the connectable at the other end of its
// connection, the name of the attribute reached and its kind.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/importer_usd.h"

#include <gtest/gtest.h>

namespace tq::quelt_sdk {
namespace {

using namespace tq::usd;

// Each input of Surface stands for one kind of source: another shader's output, the material's own
// input, a plain value, a prim that does not exist, and an attribute that exists but has neither
// the inputs: nor the outputs: prefix.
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
        float inputs:metallic.connect = </Mat/Gone.outputs:r>
        float inputs:opacity.connect = </Mat/Tex.notShading>
        token outputs:surface
    }
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
        float3 outputs:rgb
        float notShading
    }
}
)";

// The expected answer of one lookup. outputName is written without its namespace, so "outputs:rgb"
// is expected as "rgb" and the type tells which prefix it had.
struct Lookup {
    char const* name;
    char const* sourcePath; // "" for no source
    char const* outputName;
    UsdShadeAttributeType type;
};

void expectLookup(UsdShadeConnectableAPI& api, Lookup const& c)
{
    SCOPED_TRACE(c.name);
    // Out-parameters left over from an earlier lookup must not survive.
    String outputName("x");
    // Output is a valid answer, so a failed lookup that forgot to reset it to Invalid would be
    // caught here, as the "x" would be in the name.
    UsdShadeAttributeType type = UsdShadeAttributeType::Output;
    UsdShadeConnectableAPI const source = ImporterUsd::getConnectedOutput(api, String(c.name), outputName, type);
    // An empty sourcePath means the returned connectable must be invalid; only a valid one has its
    // path compared.
    EXPECT_EQ(static_cast<bool>(source), *c.sourcePath != '\0');
    if (*c.sourcePath) {
        EXPECT_EQ(source.GetPath(), SdfPath(c.sourcePath));
    }
    EXPECT_STREQ(outputName.buf(), c.outputName);
    EXPECT_EQ(type, c.type);
}

TEST(ConnectedOutput, SourcesOfAShadersInputs)
{
    usd::test::StageFiles files;
    UsdStageRefPtr const stage = files.open("network.usda", kNetwork);
    ASSERT_TRUE(stage);
    UsdShadeConnectableAPI api(stage->GetPrimAtPath(SdfPath("/Mat/Surface")));
    ASSERT_TRUE(api);
    // Names are given bare. "inputs:diffuseColor" therefore finds nothing, although "diffuseColor"
    // does.
    Lookup const cases[] = {
        {"missing", "", "", UsdShadeAttributeType::Invalid},
        {"roughness", "", "", UsdShadeAttributeType::Invalid},
        {"diffuseColor", "/Mat/Tex", "rgb", UsdShadeAttributeType::Output},
        {"emissiveColor", "/Mat", "tint", UsdShadeAttributeType::Input},
        {"metallic", "", "", UsdShadeAttributeType::Invalid},
        {"opacity", "", "", UsdShadeAttributeType::Invalid},
        {"inputs:diffuseColor", "", "", UsdShadeAttributeType::Invalid},
        {"", "", "", UsdShadeAttributeType::Invalid},
    };
    // Twice over: the lookup keeps nothing between calls.
    for (int round = 0; round < 2; ++round)
        for (Lookup const& c : cases)
            expectLookup(api, c);

    // A connectable without a prim must also reset both out-parameters, not just return an invalid
    // source.
    UsdShadeConnectableAPI none;
    expectLookup(none, {"diffuseColor", "", "", UsdShadeAttributeType::Invalid});
}

// The reference maps /Mat to /World/Look, so a target authored as /Mat/Tex must come back as
// /World/Look/Tex. Returning the authored path would name a prim this stage does not have.
TEST(ConnectedOutput, AReferencedNetworkKeepsItsTargetsMapped)
{
    usd::test::StageFiles files;
    // Written before the scene is opened, because opening it composes the reference to this file.
    files.write("looks.usda", kNetwork);
    UsdStageRefPtr const stage = files.open("scene.usda", R"(
def Xform "World"
{
    def Material "Look" (references = @./looks.usda@</Mat>)
    {
    }
}
)");
    ASSERT_TRUE(stage);
    UsdShadeConnectableAPI api(stage->GetPrimAtPath(SdfPath("/World/Look/Surface")));
    ASSERT_TRUE(api);
    expectLookup(api, {"diffuseColor", "/World/Look/Tex", "rgb", UsdShadeAttributeType::Output});
    expectLookup(api, {"emissiveColor", "/World/Look", "tint", UsdShadeAttributeType::Input});
    // Mapping the path does not make the target exist: there is no Gone prim under /World/Look
    // either.
    expectLookup(api, {"metallic", "", "", UsdShadeAttributeType::Invalid});
}

} // namespace
} // namespace tq::quelt_sdk
