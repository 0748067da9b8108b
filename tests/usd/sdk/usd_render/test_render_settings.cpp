// The stage's render settings: found through the root layer's
// renderSettingsPrimPath, read with their fallbacks.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd_render/usd_render_settings.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

// The first product target points at a prim that does not exist, and the camera relationship has
// two targets, so the tests can see whether targets are filtered or cut short. NotSettings exists
// but has the wrong type.
constexpr char kSettings[] = R"(
def Scope "Render"
{
    def RenderSettings "Settings"
    {
        rel products = [</Render/Missing>, </Render/Product>]
    }
    def RenderProduct "Product"
    {
        rel camera = [</Cam>, </Cam2>]
        uniform int2 resolution = (640, 480)
    }
    def Scope "NotSettings" {}
}
def Camera "Cam" {}
def Camera "Cam2" {}
)";

// Follows the chain from layer metadata to the settings prim, then to its product and on to the
// cameras.
TEST(UsdRenderSettings, StageSettingsComeFromTheRootLayer)
{
    test::StageFiles files;
    // Layer metadata has to come before the first prim in a usda file, so it is put in front of
    // the shared scene text.
    UsdStageRefPtr const named =
        files.open("named.usda", std::string("(\n    renderSettingsPrimPath = \"/Render/Settings\"\n)\n") + kSettings);
    ASSERT_TRUE(named);
    UsdRenderSettings const settings = UsdRenderSettings::GetStageRenderSettings(named);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings.GetPath(), SdfPath("/Render/Settings"));

    // Unauthored attributes read the fallbacks.
    GfVec2i resolution;
    EXPECT_TRUE(settings.GetResolutionAttr().Get(&resolution));
    EXPECT_EQ(resolution, GfVec2i(2048, 1080));
    // This and the flag below start at values other than the expected fallbacks, so the comparison
    // shows that the read really wrote them.
    float pixelAspect = 0.0f;
    EXPECT_TRUE(settings.GetPixelAspectRatioAttr().Get(&pixelAspect));
    EXPECT_EQ(pixelAspect, 1.0f);
    TfToken policy;
    EXPECT_TRUE(settings.GetAspectRatioConformPolicyAttr().Get(&policy));
    EXPECT_EQ(policy, TfToken("expandAperture"));
    bool noDepthOfField = true;
    EXPECT_TRUE(settings.GetDisableDepthOfFieldAttr().Get(&noDepthOfField));
    EXPECT_FALSE(noDepthOfField);
    VtArray<TfToken> purposes;
    EXPECT_TRUE(settings.GetMaterialBindingPurposesAttr().Get(&purposes, UsdTimeCode::EarliestTime()));
    EXPECT_EQ(purposes, (VtArray<TfToken>{TfToken("full"), TfToken("")}));

    // Targets come back in authored order, including the one with no prim behind it. Index 1 is
    // therefore the real product, and code walking this list has to check each prim it looks up.
    SdfPathVector products;
    EXPECT_TRUE(settings.GetProductsRel().GetTargets(&products));
    ASSERT_EQ(products.size(), 2u);
    UsdRenderProduct const product(named->GetPrimAtPath(products[1]));
    ASSERT_TRUE(product);
    // The variable still holds the settings' 2048 by 1080, so 640 by 480 can only come from the
    // product's own opinion.
    EXPECT_TRUE(product.GetResolutionAttr().Get(&resolution));
    EXPECT_EQ(resolution, GfVec2i(640, 480));
    // The relationship reports both cameras; choosing one is left to the caller.
    SdfPathVector cameras;
    EXPECT_TRUE(product.GetCameraRel().GetTargets(&cameras));
    EXPECT_EQ(cameras, (SdfPathVector{SdfPath("/Cam"), SdfPath("/Cam2")}));
}

// Each way of failing to name a settings prim gives an invalid schema object rather than an error.
TEST(UsdRenderSettings, NoSettingsWithoutAPathToASettingsPrim)
{
    test::StageFiles files;
    struct Case {
        char const* what;
        std::string metadata;
    };
    // The scene is the same in each case and does contain a settings prim, so the lookup must not
    // go searching for one when the metadata does not lead to it.
    Case const cases[] = {
        {"unset", ""},
        {"empty", "(\n    renderSettingsPrimPath = \"\"\n)\n"},
        {"no such prim", "(\n    renderSettingsPrimPath = \"/Render/Gone\"\n)\n"},
        {"another type", "(\n    renderSettingsPrimPath = \"/Render/NotSettings\"\n)\n"},
        {"not a path", "(\n    renderSettingsPrimPath = \"Render Settings\"\n)\n"},
    };
    for (Case const& c : cases) {
        UsdStageRefPtr const stage = files.open("settings.usda", c.metadata + kSettings);
        // The stage must open even when the metadata is not a well-formed path; just the settings
        // lookup comes back empty.
        ASSERT_TRUE(stage) << c.what;
        EXPECT_FALSE(UsdRenderSettings::GetStageRenderSettings(stage)) << c.what;
    }
    // A null stage is accepted and gives the same invalid result.
    EXPECT_FALSE(UsdRenderSettings::GetStageRenderSettings(nullptr));
}

} // namespace
} // namespace tq::usd
