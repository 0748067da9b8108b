// The UsdLux light and shaping records, the light nodes an import shares and
// the colour read of light attributes.

#include "light_test_support.h"

#include "usd/importer_usd_util.h"
#include "usd/light_records.h"

#include <memory>
#include <string>

namespace {

using tq::String;
using tq::math::RgbaT;
using tq::quelt_sdk::LightApi;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::readAttr;
using tq::quelt_sdk::ShapingApi;
using tq::usd::UsdTimeCode;
using usd_import_test::LightsTest;

// The stages here have no time samples, so the choice of time does not affect the values read.
UsdTimeCode const t = UsdTimeCode::EarliestTime();

// The record reads attributes only when the prim has the light API. Otherwise it is marked invalid
// and keeps its built-in values, even where an attribute of the right name is authored.
TEST_F(LightsTest, LightRecordTakesTheSchemaValuesOnlyWithTheApi)
{
    s = stage(R"(
def Xform "Plain" { float inputs:intensity = 7 }
def SphereLight "Bare" {}
def SphereLight "Authored" {
    float inputs:intensity = 500
    float inputs:exposure = 2
    color3f inputs:color = (0.5, 0.25, 2)
    bool inputs:enableColorTemperature = 0
    float inputs:colorTemperature = 3000
    token light:shaderId = "MyLight"
    token light:materialSyncMode = "independent"
}
def SphereLight "WrongTypes" {
    double inputs:colorTemperature = 3000
    float inputs:intensity = 4
}
)");
    ASSERT_TRUE(s);
    // Plain authors an intensity of 7, but an Xform is no light, so the record still says 1.
    LightApi const plain(prim("/Plain"), t);
    EXPECT_FALSE(plain.valid);
    EXPECT_FLOAT_EQ(plain.intensity, 1.0f);
    EXPECT_STREQ(plain.materialSyncMode.buf(), "noMaterialResponse");
    EXPECT_TRUE(plain.shaderId.isEmpty());
    EXPECT_EQ(plain.color.c[0], 1.0);
    EXPECT_EQ(plain.color.c[3], 1.0);
    EXPECT_EQ(plain.colorTemperature, 6500.0f);
    EXPECT_FALSE(plain.enableColorTemperature);

    // The numbers match those of the invalid record, so valid is what tells a plain light from a
    // prim that is no light.
    LightApi const bare(prim("/Bare"), t);
    EXPECT_TRUE(bare.valid);
    EXPECT_EQ(bare.intensity, 1.0f);
    EXPECT_EQ(bare.exposure, 0.0f);
    EXPECT_EQ(bare.diffuse, 1.0f);
    EXPECT_EQ(bare.colorTemperature, 6500.0f);

    LightApi const authored(prim("/Authored"), t);
    // Exposure is carried, not folded into the intensity.
    EXPECT_EQ(authored.intensity, 500.0f);
    // The two stay apart as 500 and 2, where folding would give 500 * 2^2 = 2000. A reader that
    // needs the radiance has to apply the exposure itself.
    EXPECT_EQ(authored.exposure, 2.0f);
    EXPECT_EQ(authored.color.c[0], 0.5);
    EXPECT_EQ(authored.color.c[1], 0.25);
    // Components above 1 are kept, not clamped.
    EXPECT_EQ(authored.color.c[2], 2.0);
    EXPECT_EQ(authored.color.c[3], 1.0);
    // The temperature is read whether or not it is switched on.
    EXPECT_FALSE(authored.enableColorTemperature);
    EXPECT_EQ(authored.colorTemperature, 3000.0f);
    EXPECT_STREQ(authored.shaderId.buf(), "MyLight");
    EXPECT_STREQ(authored.materialSyncMode.buf(), "independent");

    // A value of the wrong type affects just its own field. The double temperature falls back to
    // 6500, while the float intensity beside it is read as 4.
    LightApi const wrong(prim("/WrongTypes"), t);
    EXPECT_EQ(wrong.colorTemperature, 6500.0f);
    EXPECT_EQ(wrong.intensity, 4.0f);
}

// The fallback depends on the API. Without it the cone angle keeps the built-in 90, and with it an
// angle that cannot be read becomes 0. The sphere light reader relies on this difference, since a
// zero angle gives a point light and not a spot light.
TEST_F(LightsTest, ShapingRecordGivesZeroForUnreadableValuesOnlyWithTheApi)
{
    // The profile can be empty, because the record holds just its path. The file has to exist for
    // the resolver to find it.
    files.write("beam.ies", "");
    s = stage(R"(
def SphereLight "NoShaping" {}
def SphereLight "Bare" ( prepend apiSchemas = ["ShapingAPI"] ) {}
def SphereLight "Authored" ( prepend apiSchemas = ["ShapingAPI"] ) {
    float inputs:shaping:cone:angle = 45
    float inputs:shaping:cone:softness = 0.5
    color3f inputs:shaping:focusTint = (0.5, 0.25, 1)
    asset inputs:shaping:ies:file = @./beam.ies@
}
def SphereLight "Unreadable" ( prepend apiSchemas = ["ShapingAPI"] ) {
    double inputs:shaping:cone:angle = 45
    float inputs:shaping:cone:softness = 0.25
    asset inputs:shaping:ies:file = @./missing.ies@
}
)");
    ASSERT_TRUE(s);
    ShapingApi const none(prim("/NoShaping"), t);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.coneAngle, 90.0f);
    EXPECT_EQ(none.focusTint.c[0], 0.0);
    EXPECT_EQ(none.focusTint.c[3], 1.0);
    EXPECT_TRUE(none.iesFile.isEmpty());

    ShapingApi const bare(prim("/Bare"), t);
    EXPECT_TRUE(bare.valid);
    EXPECT_EQ(bare.coneAngle, 90.0f);
    EXPECT_EQ(bare.coneSoftness, 0.0f);
    EXPECT_TRUE(bare.iesFile.isEmpty());

    ShapingApi const authored(prim("/Authored"), t);
    EXPECT_EQ(authored.coneAngle, 45.0f);
    EXPECT_EQ(authored.coneSoftness, 0.5f);
    EXPECT_EQ(authored.focusTint.c[1], 0.25);
    EXPECT_EQ(authored.focusTint.c[3], 1.0);
    // Just the end is compared, since the folder in front depends on where the test files are
    // written.
    EXPECT_TRUE(std::string(authored.iesFile.buf()).ends_with("/beam.ies")) << authored.iesFile.buf();

    // A profile inside nested packages is named as in their unpacked folders.
    EXPECT_STREQ(tq::quelt_sdk::resolvedAssetPath(tq::usd::SdfAssetPath("x.ies", "/a/outer.usdz[inner.usdz[x.ies]]"))
                     .buf(),
                 "/a/outer/inner/x.ies");

    // The angle is authored as a double and reads as 0, not as 45 or the schema's 90. The softness
    // beside it is a float and is still read.
    ShapingApi const unreadable(prim("/Unreadable"), t);
    EXPECT_EQ(unreadable.coneAngle, 0.0f);
    EXPECT_EQ(unreadable.coneSoftness, 0.25f);
    // Authored but not found by the resolver.
    EXPECT_TRUE(unreadable.iesFile.isEmpty());
}

TEST_F(LightsTest, ColourReadsFourOrThreeFloatComponents)
{
    s = stage(R"(
def Xform "C" {
    color3f rgb = (0.2, 0.4, 0.6)
    color4f rgba = (0.1, 0.2, 0.3, 0.5)
    color3d rgbDouble = (0.2, 0.4, 0.6)
    float single = 0.5
    color3f unset
}
)");
    ASSERT_TRUE(s);
    // None of these numbers appears in the stage, so a 9 in the first component can come from
    // nothing but the fallback.
    RgbaT<double> const fallback{{9, 8, 7, 6}};
    auto read = [&](char const* name) {
        return readAttr(prim("/C").GetAttribute(tq::usd::TfToken(name)), t, fallback);
    };
    // Components are stored as floats and widened, so 0.2 arrives as 0.20000000298023224. Three
    // components get an alpha of 1, not the fallback's 6.
    RgbaT<double> const rgb = read("rgb");
    EXPECT_EQ(rgb.c[0], 0.20000000298023224);
    EXPECT_EQ(rgb.c[1], static_cast<double>(0.4f));
    EXPECT_EQ(rgb.c[2], static_cast<double>(0.6f));
    EXPECT_EQ(rgb.c[3], 1.0);
    EXPECT_EQ(read("rgba").c[3], 0.5);
    for (char const* other : {"rgbDouble", "single", "unset", "missing"})
        EXPECT_EQ(read(other).c[0], 9.0) << other;
}

// The multiplier is 100 times the metres per unit, so 0.01 gives 1 and 1.0 gives 100. A Blender
// stage gets 200 at 0.01 instead. The upper limit is 1000 times the value in these cases, and the
// directional multiplier stays at 0.5 and 500 throughout.
TEST_F(LightsTest, MultipliersFollowTheStageUnitOrTheBlenderRule)
{
    struct Case {
        double metersPerUnit;
        bool blender;
        double value;
        double max;
    };
    Case const cases[] = {{0.01, false, 1.0, 1000.0}, {1.0, false, 100.0, 100000.0}, {0.01, true, 200.0, 200000.0}};
    for (Case const& c : cases) {
        // Each case needs an empty scene, or the lightsMultiplier node of the case before would
        // already be there.
        tq::quelt_sdk::Scene fresh;
        ASSERT_TRUE(fresh.loadDefs(String("load-core-nodes-only")));
        auto imp = std::make_unique<tq::quelt_sdk::ImporterUsd>(String("/nowhere/a.usda"), fresh, root, nullptr, false);
        // Both fields are set before the output is asked for, because the number's value is worked
        // out from them at that point.
        imp->metersPerUnit = c.metersPerUnit;
        imp->blenderGenerated = c.blender;
        tq::quelt_sdk::Output const out = imp->getLightsMultiplierOutput();
        ASSERT_TRUE(out);
        EXPECT_STREQ(out.name().buf(), "outValue");
        Node const number = out.node();
        EXPECT_STREQ(number.id().buf(), "lightsMultiplier");
        EXPECT_NEAR(real(number, "value"), c.value, 1e-9) << c.metersPerUnit;
        EXPECT_NEAR(real(number, "max"), c.max, 1e-6) << c.metersPerUnit;
        EXPECT_EQ(real(number, "min"), 0.0);

        Node const directional = imp->getDirectionalLightsMultiplierOutput().node();
        EXPECT_STREQ(directional.id().buf(), "directionalLightsMultiplier");
        EXPECT_EQ(real(directional, "value"), 0.5);
        EXPECT_EQ(real(directional, "max"), 500.0);
    }
}

// Shared flags are looked up by name and type, set to the values wanted, and then remembered by
// the importer.
TEST_F(LightsTest, SharedFlagsAreMadeOnceAndReuseANodeOfTheirType)
{
    Node const earlier = scene.createNode(String("renderFlags"), String("hiddenLightFlags"), String());
    // Set against what the importer wants, so that the false expected below shows that a reused
    // node has its inputs written and is not taken as it stands.
    earlier[String("visibleToIndirect")] = true;
    // A node of the name but another type is not taken.
    scene.createNode(String("number"), String("hiddenSphereLightFlags"), String());
    auto imp = prepared();

    Node const flags = imp->getHiddenLightFlags();
    EXPECT_EQ(flags.id(), earlier.id());
    for (char const* input : {"visibleToCamera", "visibleInReflection", "visibleInRefraction", "visibleToIndirect"})
        EXPECT_FALSE(flags[String(input)].asBool()) << input;
    EXPECT_TRUE(flags[String("castShadows")].asBool());

    // The name is already taken by a number node, so the importer makes a new renderFlags node,
    // which ends up with a different id. Code that needs this node should go through the getter
    // and not look it up by name.
    Node const sphereFlags = imp->getHiddenSphereLightFlags();
    EXPECT_STREQ(sphereFlags.type().buf(), "renderFlags");
    EXPECT_STRNE(sphereFlags.id().buf(), "hiddenSphereLightFlags");
    // Indirect rays still see an emitting sphere.
    EXPECT_TRUE(sphereFlags[String("visibleToIndirect")].asBool());
    EXPECT_FALSE(sphereFlags[String("visibleToCamera")].asBool());

    // Cached: a second call changes nothing and makes nothing.
    flags[String("visibleToCamera")] = true;
    EXPECT_EQ(imp->getHiddenLightFlags().id(), flags.id());
    EXPECT_TRUE(flags[String("visibleToCamera")].asBool());
    EXPECT_EQ(imp->getHiddenSphereLightFlags().id(), sphereFlags.id());
    // The reused node and the new one make two. The repeated calls added none.
    EXPECT_EQ(scene.nodes(String("renderFlags"), false).size(), 2u);
}

} // namespace
