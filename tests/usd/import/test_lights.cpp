// The sphere and distant light readers: which light a sphere light becomes,
// the inputs each kind gets, the half turn of the light's transform, the
// shared nodes they use and what the prim's scene text takes over.

#include "light_test_support.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using usd_import_test::LightsTest;

// A transform with a turn and a translation, so each element is told apart.
Mat4d placed()
{
    // Filling by index gives row 0 as 1, 2, 3, 0 and the translation in elements 12 to 14 as 13,
    // 14, 15. No two nonzero elements outside the last column share a magnitude, so a negated or
    // moved element shows up in a comparison.
    Mat4d m;
    for (int i = 0; i < 16; ++i)
        m[i] = i % 4 == 3 ? 0.0 : static_cast<double>(i + 1);
    // Index 15 also has i % 4 == 3, so the loop leaves 0 there. The 1 that keeps the matrix affine
    // has to be written after the loop.
    m[15] = 1.0;
    return m;
}

// A half turn about the light's own x axis negates rows 1 and 2, which are elements 4 to 11, and
// leaves row 0 and the translation alone. With placed(), element 5 goes from 6 to -6 while element
// 12 stays 13. Elements 7 and 11 may come out as -0.0, which still compares equal to 0.0.
void expectTurned(Mat4d const& before, Mat4d const& after)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], i >= 4 && i < 12 ? -before[i] : before[i]) << "element " << i;
}

// Fixture for sphere lights. Its read() looks the prim up directly under the root, so test stages
// must declare their lights at top level. The prim's name also serves as the node name, which is
// why the tests can find the results by names such as "Ball" and "Ball_mat".
class SphereLights : public LightsTest {
protected:
    // Reads the prim named name as a sphere light under its own transform.
    Node read(ImporterUsd& imp, std::string const& name, bool* found = nullptr, Node* xf = nullptr,
              ImporterUsd::TraversalInfo info = {})
    {
        Node parent = parentXform(name, placed());
        if (xf)
            *xf = parent;
        String const n(name.c_str());
        return imp.readSphereLight(found, info, parent, prim("/" + name), n, n, String(("/" + name).c_str()));
    }
};

// Without the shaping API a light stays a sphere unless treatAsPoint is set. With the API the cone
// angle decides: a usable angle gives a spot light, and one that is zero, nearly zero, 180 or NaN
// gives a point light. A usable cone also wins over treatAsPoint, as ConePoint shows.
TEST_F(SphereLights, ShapingAndTreatAsPointChooseTheKind)
{
    // Unreadable authors its angle as a double where the reader expects a float. The shaping
    // record then holds 0 instead of 45, so the light falls in with Zero and becomes a point
    // light. Default authors no angle and gets the schema's 90, which is a real cone.
    s = stage(R"(
def SphereLight "Sphere" {}
def SphereLight "Point" { bool treatAsPoint = 1 }
def SphereLight "Full" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = 180 }
def SphereLight "Zero" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = 0 }
def SphereLight "Tiny" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = 0.000005 }
def SphereLight "NegTiny" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = -0.000005 }
def SphereLight "NotANumber" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = nan }
def SphereLight "Unreadable" ( prepend apiSchemas = ["ShapingAPI"] ) { double inputs:shaping:cone:angle = 45 }
def SphereLight "Cone" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = 45 }
def SphereLight "ConePoint" ( prepend apiSchemas = ["ShapingAPI"] ) {
    float inputs:shaping:cone:angle = 45
    bool treatAsPoint = 1
}
def SphereLight "Default" ( prepend apiSchemas = ["ShapingAPI"] ) {}
)");
    ASSERT_TRUE(s);
    struct Case {
        char const* prim;
        char const* type;
    };
    Case const cases[] = {
        {"Sphere", "sphere"},         {"Point", "pointLight"},     {"Full", "pointLight"},
        {"Zero", "pointLight"},       {"Tiny", "pointLight"},      {"NegTiny", "pointLight"},
        {"NotANumber", "pointLight"}, {"Unreadable", "pointLight"}, {"Cone", "spotLight"},
        {"ConePoint", "spotLight"},   {"Default", "spotLight"},
    };
    auto imp = prepared();
    for (Case const& c : cases) {
        // Starts as true so that the expected false must have been written by the reader.
        bool found = true;
        Node const light = read(*imp, c.prim, &found);
        ASSERT_TRUE(light) << c.prim;
        EXPECT_STREQ(light.type().buf(), c.type) << c.prim;
        EXPECT_STREQ(light.id().buf(), c.prim);
        EXPECT_FALSE(found) << c.prim;
    }
    // The lights share one node of each kind.
    EXPECT_EQ(scene.nodes(String("renderFlags"), false).size(), 2u);
    // Eleven lights were read, yet there is a single number node, because their multiplier is made
    // once by the importer and then connected again.
    EXPECT_EQ(scene.nodes(String("number"), false).size(), 1u);
}

// The authored angle runs from the axis to the edge of the cone, while aperture spans the whole
// cone, so 45 becomes 90 and 120 becomes 240. The schema's sphere radius of 0.5 is not handed to a
// spot light, whose radius is 0.
TEST_F(SphereLights, SpotGetsItsConeAndTurnsItsTransform)
{
    s = stage(R"(
def SphereLight "Spot" ( prepend apiSchemas = ["ShapingAPI"] ) {
    float inputs:shaping:cone:angle = 45
    float inputs:shaping:cone:softness = 0.5
    float inputs:intensity = 10
    color3f inputs:color = (1, 0.5, 0.25)
}
def SphereLight "Wide" ( prepend apiSchemas = ["ShapingAPI"] ) { float inputs:shaping:cone:angle = 120 }
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    Node xf;
    Node const spot = read(*imp, "Spot", nullptr, &xf);
    EXPECT_EQ(real(spot, "aperture"), 90.0);
    EXPECT_EQ(real(spot, "penumbra"), -7.5);
    EXPECT_EQ(real(spot, "radius"), 0.0);
    EXPECT_EQ(real(spot, "intensity"), 10.0);
    EXPECT_EQ(spot[String("color")].asRgba().c[2], 0.25);
    EXPECT_EQ(source(spot[String("multiplier")]), "lightsMultiplier.outValue");
    expectTurned(placed(), firstStep(xf));
    EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "hiddenLightFlags");
    // The flags for emitting spheres are made on demand. Reading a spot light must not leave that
    // node behind in the scene.
    EXPECT_FALSE(scene.findNode(String("hiddenSphereLightFlags")));
    // Passed on as read, past the node's own range.
    EXPECT_EQ(real(read(*imp, "Wide"), "aperture"), 240.0);
}

// An emitting sphere carries its brightness in a separate emitter material bound on the parent
// transform, not on the sphere node. A point light has no such material and carries the intensity
// itself, so the Blender factor has to reach both routes.
TEST_F(SphereLights, EmittingSphereGetsItsOwnEmitterUnlessOneIsInForce)
{
    s = stage(R"(
def SphereLight "Ball" { float inputs:intensity = 2 }
def SphereLight "Warm" {
    float inputs:radius = 0.25
    bool inputs:enableColorTemperature = 1
    float inputs:colorTemperature = 3000
}
def SphereLight "Shared" {}
def SphereLight "Lamp" { bool treatAsPoint = 1
    float inputs:intensity = 10 }
)");
    ASSERT_TRUE(s);
    for (bool blender : {false, true}) {
        // A new scene for each pass keeps the Ball_mat of the first pass from being found and set
        // again in the second. Type definitions belong to a scene, so they are loaded and parsed
        // again as well.
        tq::quelt_sdk::Scene fresh;
        ASSERT_TRUE(fresh.loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(fresh.parseDefs(String(
            R"({ "lightXform": { "bases": [ "xform" ], "inputs": { "renderFlags": { "type": "node" } } } })")));
        scene = fresh;
        auto imp = prepared();
        imp->blenderGenerated = blender;
        // Blender stages scale intensities by pi. Ball's 2 becomes an energy of about 6.283 watts
        // and Lamp's 10 becomes about 31.416, while on other stages Ball gets 2 * 13830 = 27660
        // and Lamp keeps 10.
        double const factor = blender ? std::numbers::pi : 1.0;
        Node xf;
        Node const ball = read(*imp, "Ball", nullptr, &xf);
        EXPECT_STREQ(ball.type().buf(), "sphere");
        EXPECT_EQ(real(ball, "radius"), 0.5);
        Node const emitter = scene.findNode(String("Ball_mat"));
        ASSERT_TRUE(emitter);
        EXPECT_STREQ(emitter.type().buf(), "emitter");
        // A radiance at the dome's nits per unit, or Blender's watts.
        EXPECT_EQ(real(emitter, "energy"), blender ? 2.0 * factor : 2.0 * 13830.0);
        EXPECT_STREQ(emitter[String("unit")].asString().buf(), blender ? "watts" : "luminance");
        EXPECT_EQ(xf[String("material")].asNode().id(), emitter.id());
        EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "hiddenSphereLightFlags");
        // A sphere is placed as it is.
        EXPECT_EQ(firstStep(xf)[5], placed()[5]);
        // Ball does not switch its colour temperature on, so no temperature node is made for it.
        EXPECT_FALSE(scene.findNode(String("Ball_t")));

        EXPECT_EQ(real(read(*imp, "Lamp"), "intensity"), 10.0 * factor);
    }

    // A new importer starts without the Blender flag that the last pass set on its own importer.
    // The scene is still the one from that last pass.
    auto imp = prepared();
    read(*imp, "Warm");
    Node const temperature = scene.findNode(String("Warm_t"));
    ASSERT_TRUE(temperature);
    EXPECT_EQ(real(temperature, "value"), 3000.0);
    EXPECT_EQ(source(scene.findNode(String("Warm_mat"))[String("color")]), "Warm_t.outColor");
    EXPECT_EQ(real(scene.findNode(String("Warm")), "radius"), static_cast<double>(0.25f));

    // An emitter bound above is shared: no material of its own.
    Node const inForce = scene.createNode(String("emitter"), String("above"), String());
    Node xf;
    // With an emitter already in force the reader neither makes a material nor binds one on the
    // transform. Binding one here would override the emitter that the light is meant to share.
    read(*imp, "Shared", nullptr, &xf, ImporterUsd::TraversalInfo{inForce});
    EXPECT_FALSE(scene.findNode(String("Shared_mat")));
    EXPECT_FALSE(xf[String("material")].asNode());
}

// A light node found in the prim's quelt_qsa text is used in place of the one the reader would
// make, and the prim's own inputs are not written over it. Text's intensity therefore stays 3 and
// not the authored 9, and no multiplier is connected to it.
TEST_F(SphereLights, SceneTextTakesThePlaceOfTheLightAndItsFlags)
{
    s = stage(R"(
def SphereLight "Text" {
    bool treatAsPoint = 1
    float inputs:intensity = 9
    string quelt_qsa = "pointLight p1:\n  .intensity = 3;\nrenderFlags rf;\n"
}
def SphereLight "TextSpot" ( prepend apiSchemas = ["ShapingAPI"] ) {
    float inputs:shaping:cone:angle = 30
    string quelt_qsa = "spotLight s1;\n"
}
def SphereLight "TextEmitter" { string quelt_qsa = "emitter e1;\n" }
def SphereLight "Again" { bool treatAsPoint = 1 }
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    // The flag goes in as true and comes out as true here. In the distant light test it goes in
    // and comes out as false, so together the two fit a reader that leaves the flag alone when the
    // light comes from text.
    bool found = true;
    Node xf;
    Node const text = read(*imp, "Text", &found, &xf);
    EXPECT_STREQ(text.id().buf(), "p1");
    EXPECT_EQ(real(text, "intensity"), 3.0);
    EXPECT_FALSE(text[String("multiplier")].connected());
    EXPECT_TRUE(found);
    EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "rf");
    // The shared flags node exists in the scene even though the transform ends up with the text's
    // rf.
    EXPECT_TRUE(scene.findNode(String("hiddenLightFlags")));

    Node const spot = read(*imp, "TextSpot", &found, &xf);
    EXPECT_STREQ(spot.id().buf(), "s1");
    // The prim's cone angle of 30 would have given 60. The text sets no aperture, so 90 shows that
    // the prim's value was not applied. The choice of a spot light still matters for the
    // transform, which gets its half turn.
    EXPECT_EQ(real(spot, "aperture"), 90.0);
    expectTurned(placed(), firstStep(xf));

    // Even under an emitter in force, the text's emitter is bound.
    Node const inForce = scene.createNode(String("emitter"), String("above"), String());
    read(*imp, "TextEmitter", nullptr, &xf, ImporterUsd::TraversalInfo{inForce});
    EXPECT_STREQ(xf[String("material")].asNode().id().buf(), "e1");
    EXPECT_FALSE(scene.findNode(String("TextEmitter_mat")));

    // A second read of the same prim finds its light again.
    Node const first = read(*imp, "Again", &found);
    // Cleared again so that the true below can come from nothing but the second call.
    found = false;
    // The parent transform is a different one, but the node name is the same. Reuse goes by the
    // light's name, so both transforms end up with one light node.
    EXPECT_EQ(imp->readSphereLight(&found, {}, parentXform("Again2"), prim("/Again"), String("Again"), String(),
                                   String("/Again"))
                  .id(),
              first.id());
    EXPECT_TRUE(found);
}

class DistantLights : public LightsTest {};

// An intensity of 100 or more is divided by ten until it is below 100: 120000 goes to 12000, 1200,
// 120 and then 12. Exactly 100 is still divided and gives 10. Negative values and NaN do not meet
// the condition and pass through unchanged, so -500 stays -500.
TEST_F(DistantLights, IntensityIsBroughtBelowAHundredByTenths)
{
    struct Case {
        char const* value;
        double expected;
    };
    // The attribute is a float and so is the division. 999 gives 99.9f, which differs from the
    // double 99.9 by about 1.5e-6, and the tolerance of 1e-12 below would catch a change to double
    // arithmetic.
    Case const cases[] = {
        {"99.9", static_cast<double>(99.9f)},  {"100", 10.0}, {"150", 15.0},     {"999", static_cast<double>(99.9f)},
        {"1000", 10.0},                        {"50000", 50.0}, {"120000", 12.0}, {"0", 0.0},
        {"-500", -500.0},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "def DistantLight \"D" + std::to_string(i) + "\" { float inputs:intensity = " + cases[i].value + " }\n";
    body += "def DistantLight \"Nan\" { float inputs:intensity = nan }\n";
    // The angle is authored as a double on purpose. It cannot be read as a float, so the size must
    // fall back to 0.53f and not become 2.
    body += "def DistantLight \"Default\" { double inputs:angle = 2 }\n";
    body += "def DistantLight \"Wide\" { float inputs:angle = 1.5 }\n";
    s = stage(body);
    ASSERT_TRUE(s);
    auto imp = prepared();
    auto read = [&](std::string const& name) {
        String const n(name.c_str());
        return imp->readDistantLight(nullptr, {}, parentXform(name), prim("/" + name), n, n, n);
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Node const light = read("D" + std::to_string(i));
        EXPECT_NEAR(real(light, "intensity"), cases[i].expected, 1e-12) << cases[i].value;
    }
    // NaN is unequal to everything, itself included, so it cannot go into the table above, where
    // EXPECT_NEAR would fail.
    EXPECT_TRUE(std::isnan(real(read("Nan"), "intensity")));
    // The schema's own intensity, and the sun's width for an unreadable angle.
    Node const fallback = read("Default");
    // The schema's 50000 passes through the same division as authored values: 5000, 500, 50.
    EXPECT_EQ(real(fallback, "intensity"), 50.0);
    EXPECT_EQ(real(fallback, "size"), 0.5299999713897705);
    EXPECT_EQ(real(read("Wide"), "size"), 1.5);
    EXPECT_EQ(source(fallback[String("multiplier")]), "directionalLightsMultiplier.outValue");
    EXPECT_EQ(scene.nodes(String("number"), false).size(), 1u);
}

// Covers what a distant light does to its parent transform and how much the prim's text replaces:
// a whole light in Text, just the flags in Flags.
TEST_F(DistantLights, TransformTurnsAndTextLightIsKept)
{
    s = stage(R"(
def DistantLight "Sun" {
    color3f inputs:color = (1, 0.9, 0.8)
    bool inputs:enableColorTemperature = 1
}
def DistantLight "Text" {
    float inputs:intensity = 5
    string quelt_qsa = "directionalLight d1:\n  .intensity = 7;\n"
}
def DistantLight "Flags" { string quelt_qsa = "renderFlags rf;\n" }
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    Node const xf = parentXform("Sun", placed());
    bool found = true;
    Node const sun = imp->readDistantLight(&found, {}, xf, prim("/Sun"), String("Sun"), String("Sun"), String("/Sun"));
    EXPECT_FALSE(found);
    EXPECT_STREQ(sun.type().buf(), "directionalLight");
    expectTurned(placed(), firstStep(xf));
    EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "hiddenLightFlags");
    EXPECT_EQ(sun[String("color")].asRgba().c[1], static_cast<double>(0.9f));
    Node const temperature = scene.findNode(String("Sun_t"));
    ASSERT_TRUE(temperature);
    // Sun switches the temperature on without authoring one, so the schema's 6500 is used.
    EXPECT_EQ(real(temperature, "value"), 6500.0);
    EXPECT_EQ(source(sun[String("color")]), "Sun_t.outColor");

    Node const textXf = parentXform("Text");
    Node const text =
        imp->readDistantLight(&found, {}, textXf, prim("/Text"), String("Text"), String(), String("/Text"));
    EXPECT_STREQ(text.id().buf(), "d1");
    EXPECT_EQ(real(text, "intensity"), 7.0);
    EXPECT_FALSE(text[String("multiplier")].connected());
    EXPECT_FALSE(found);
    EXPECT_FALSE(scene.findNode(String("Text_t")));
    // This parent was made without a matrix and starts as the identity, so the half turn shows as
    // -1 in elements 5 and 10 with element 0 untouched. A light from text is turned like one read
    // from the prim.
    Mat4d const turned = firstStep(textXf);
    EXPECT_EQ(turned[5], -1.0);
    EXPECT_EQ(turned[10], -1.0);
    EXPECT_EQ(turned[0], 1.0);

    // The text holds flags but no light. The light is therefore made from the prim under the
    // prim's name, and just the flags on the transform come from the text.
    Node const flagsXf = parentXform("Flags");
    Node const flagged =
        imp->readDistantLight(nullptr, {}, flagsXf, prim("/Flags"), String("Flags"), String(), String("/Flags"));
    EXPECT_STREQ(flagged.id().buf(), "Flags");
    EXPECT_STREQ(flagsXf[String("renderFlags")].asNode().id().buf(), "rf");

    // Read again into the same scene, the light is found and set again.
    flagged[String("intensity")] = 1.0;
    // The intensity was changed to 1 beforehand. Getting 50 back proves that a second read writes
    // the inputs of the node it finds again instead of merely returning it.
    imp->readDistantLight(&found, {}, parentXform("Flags2"), prim("/Flags"), String("Flags"), String(),
                          String("/Flags"));
    EXPECT_TRUE(found);
    EXPECT_EQ(real(flagged, "intensity"), 50.0);
}

} // namespace
