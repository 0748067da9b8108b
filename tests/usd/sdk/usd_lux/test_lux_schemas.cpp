// Lights on stages: LightAPI built into every light type, ShapingAPI only
// where applied, and the attributes' fallbacks through the schema getters.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd_lux/usd_lux_lights.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

// Sphere and Spot share a type but only Spot applies ShapingAPI, which separates what comes with
// the type from what is applied. The Xform is the counterexample that is no light.
constexpr char kLights[] = R"(
def DomeLight "Dome" {}
def SphereLight "Sphere" {}
def DiskLight "Disk" {}
def RectLight "Rect" {}
def DistantLight "Sun" {}
def CylinderLight "Tube" {}
def SphereLight "Spot" ( prepend apiSchemas = ["ShapingAPI"] )
{
    float inputs:shaping:cone:angle = 30
    asset inputs:shaping:ies:file = @profile.ies@
}
def Xform "NotALight" {}
)";

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// The attribute name in the message tells which of the many reads failed.
float readFloat(UsdAttribute const& attr)
{
    float v = -1.0f;
    EXPECT_TRUE(attr.Get(&v, UsdTimeCode::EarliestTime())) << attr.GetName().GetString();
    return v;
}

// Looks at the built-in API, the applied API and the base classes on one stage.
TEST(UsdLuxSchemas, EveryLightTypeHasLightAPIAndShapingOnlyWhenApplied)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("lights.usda", kLights);
    ASSERT_TRUE(stage);
    // No prim in this list authors intensity or colour temperature, so the values read below come
    // from the schemas. DistantLight has its own intensity fallback of 50000, where the other
    // types read 1.
    for (char const* path : {"/Dome", "/Sphere", "/Disk", "/Rect", "/Sun", "/Tube", "/Spot"}) {
        UsdPrim const prim = stage->GetPrimAtPath(SdfPath(path));
        EXPECT_TRUE(prim.HasAPI<UsdLuxLightAPI>()) << path;
        // Converting to std::string makes this a comparison of text; comparing the two char
        // pointers would compare addresses.
        EXPECT_EQ(prim.HasAPI<UsdLuxShapingAPI>(), std::string(path) == "/Spot") << path;
        // The light's inputs are there without being authored.
        EXPECT_EQ(readFloat(UsdLuxLightAPI(prim).GetIntensityAttr()), std::string(path) == "/Sun" ? 50000.0f : 1.0f)
            << path;
        EXPECT_EQ(readFloat(UsdLuxLightAPI(prim).GetColorTemperatureAttr()), 6500.0f) << path;
    }
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/NotALight")).HasAPI<UsdLuxLightAPI>());
    // Disk and Dome stand for the two branches of light base classes. A dome light must not count
    // as boundable geometry, which the last check confirms against the geometry schema itself.
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Disk")).IsA<UsdLuxBoundableLightBase>());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Dome")).IsA<UsdLuxNonboundableLightBase>());
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Dome")).IsA<UsdGeomBoundable>());
}

// Goes through the typed schema classes, where the previous test reached the shared inputs through
// UsdLuxLightAPI.
TEST(UsdLuxSchemas, GettersReadTheFallbacksAndAuthoredValues)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("lights.usda", kLights);
    ASSERT_TRUE(stage);
    // A schema object converts to false when its prim does not fit, so the assertion stops the
    // test before the getters are used on it.
    UsdLuxSphereLight const sphere(stage->GetPrimAtPath(SdfPath("/Sphere")));
    ASSERT_TRUE(sphere);
    EXPECT_EQ(readFloat(sphere.GetRadiusAttr()), 0.5f);
    EXPECT_EQ(readFloat(sphere.GetIntensityAttr()), 1.0f);
    GfVec3f color;
    EXPECT_TRUE(sphere.GetColorAttr().Get(&color));
    EXPECT_EQ(color, GfVec3f(1.0f));
    // Starts as the opposite of the expected fallback, so a read that left it untouched would be
    // noticed.
    bool flag = true;
    EXPECT_TRUE(sphere.GetTreatAsPointAttr().Get(&flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(sphere.GetEnableColorTemperatureAttr().Get(&flag));
    EXPECT_FALSE(flag);
    // The shader id is read through the light's API object and its fallback equals the prim's type
    // name.
    TfToken shaderId;
    EXPECT_TRUE(sphere.LightAPI().GetShaderIdAttr().Get(&shaderId));
    EXPECT_EQ(shaderId, TfToken("SphereLight"));

    EXPECT_EQ(readFloat(UsdLuxDiskLight(stage->GetPrimAtPath(SdfPath("/Disk"))).GetRadiusAttr()), 0.5f);
    UsdLuxRectLight const rect(stage->GetPrimAtPath(SdfPath("/Rect")));
    EXPECT_EQ(readFloat(rect.GetWidthAttr()), 1.0f);
    EXPECT_EQ(readFloat(rect.GetHeightAttr()), 1.0f);
    // The schema defines the texture file attribute but gives it no fallback: the attribute is
    // valid although there is no value to read. Test for a value, not just validity, before using
    // it.
    EXPECT_TRUE(rect.GetTextureFileAttr().IsValid());
    EXPECT_FALSE(rect.GetTextureFileAttr().HasValue());
    EXPECT_NEAR(readFloat(UsdLuxDistantLight(stage->GetPrimAtPath(SdfPath("/Sun"))).GetAngleAttr()), 0.53f, 1e-7);
    EXPECT_TRUE(UsdLuxDomeLight(stage->GetPrimAtPath(SdfPath("/Dome"))).GetTextureFileAttr().IsValid());
    EXPECT_EQ(readFloat(UsdLuxCylinderLight(stage->GetPrimAtPath(SdfPath("/Tube"))).GetLengthAttr()), 1.0f);

    // Spot authors the cone angle and the IES file, while softness and focus fall back to 0
    // through the applied schema.
    UsdLuxShapingAPI const shaping(stage->GetPrimAtPath(SdfPath("/Spot")));
    EXPECT_EQ(readFloat(shaping.GetShapingConeAngleAttr()), 30.0f);
    EXPECT_EQ(readFloat(shaping.GetShapingConeSoftnessAttr()), 0.0f);
    EXPECT_EQ(readFloat(shaping.GetShapingFocusAttr()), 0.0f);
    SdfAssetPath ies;
    EXPECT_TRUE(shaping.GetShapingIesFileAttr().Get(&ies));
    // Looks for the file name alone, so the check does not depend on what may stand before it in
    // the path.
    EXPECT_NE(ies.GetAssetPath().find("profile.ies"), std::string::npos);
    // Not applied: the shaping attributes are not there.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Sphere")).HasAttribute(TfToken("inputs:shaping:cone:angle")));
}

} // namespace
} // namespace tq::usd
