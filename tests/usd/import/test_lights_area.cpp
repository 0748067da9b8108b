// The disk and rectangle light readers: sizes, intensities, the emitter
// material and what the prim's scene text takes over.

#include "light_test_support.h"

#include <numbers>
#include <string>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using usd_import_test::LightsTest;

// Fixture for disk and rectangle lights. Its read() picks the reader from the prim's type name,
// and a prim that is not a DiskLight goes to the rectangle reader, so stages here should hold no
// other kind of light.
class AreaLights : public LightsTest {
protected:
    Node read(ImporterUsd& imp, std::string const& name, bool* found = nullptr, Node* xf = nullptr,
              ImporterUsd::TraversalInfo info = {})
    {
        // The parent is moved but not rotated. After the reader's half turn elements 5 and 10 must
        // be -1, while 12 to 14 must keep 3, -2 and 5. A turn applied on the wrong side would flip
        // the signs of the translation too.
        Mat4d placed = Mat4d::identity;
        placed[12] = 3.0;
        placed[13] = -2.0;
        placed[14] = 5.0;
        Node parent = parentXform(name, placed);
        if (xf)
            *xf = parent;
        String const n(name.c_str());
        tq::usd::UsdPrim const p = prim("/" + name);
        bool const disk = p.GetTypeName() == tq::usd::TfToken("DiskLight");
        return disk ? imp.readDiskLight(found, info, parent, p, n, n, n)
                    : imp.readRectLight(found, info, parent, p, n, n, n);
    }
};

TEST_F(AreaLights, ShapeAndSizesComeFromTheSchema)
{
    // NoRadius and NoSize author doubles where floats are expected, so their values of 4 are not
    // read. The disk then falls back to a radius of 1, giving sizes of 2, and the rectangle to 1
    // by 1. Rect names a texture that does not exist, which must not stop the light from being
    // made.
    s = stage(R"(
def DiskLight "Half" { float inputs:radius = 0.5 }
def DiskLight "Odd" { float inputs:radius = 0.3 }
def DiskLight "NoRadius" { double inputs:radius = 4 }
def RectLight "Rect" {
    float inputs:width = 2
    float inputs:height = 0.5
    asset inputs:texture:file = @./nowhere.png@
}
def RectLight "NoSize" {
    double inputs:width = 4
    double inputs:height = 4
}
)");
    ASSERT_TRUE(s);
    struct Case {
        char const* prim;
        char const* shape;
        double sizeX;
        double sizeY;
    };
    Case const cases[] = {
        {"Half", "disk", 1.0, 1.0},
        {"Odd", "disk", 0.6000000238418579, 0.6000000238418579},
        {"NoRadius", "disk", 2.0, 2.0},
        {"Rect", "rectangle", 2.0, 0.5},
        {"NoSize", "rectangle", 1.0, 1.0},
    };
    auto imp = prepared();
    for (Case const& c : cases) {
        // Set to true so that the false expected below has to come from the reader.
        bool found = true;
        Node xf;
        Node const light = read(*imp, c.prim, &found, &xf);
        ASSERT_TRUE(light) << c.prim;
        EXPECT_FALSE(found);
        EXPECT_STREQ(light.type().buf(), "areaLight");
        EXPECT_STREQ(light[String("shape")].asString().buf(), c.shape) << c.prim;
        EXPECT_EQ(real(light, "sizeX"), c.sizeX) << c.prim;
        EXPECT_EQ(real(light, "sizeY"), c.sizeY) << c.prim;
        // Turned about its own x axis, where it stands.
        Mat4d const m = firstStep(xf);
        EXPECT_EQ(m[5], -1.0);
        EXPECT_EQ(m[10], -1.0);
        EXPECT_EQ(m[12], 3.0);
        EXPECT_EQ(m[14], 5.0);
        EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "hiddenLightFlags");
    }
}

// An area light keeps the intensity on the light node and also puts an energy on an emitter
// material bound on the transform. Both must be scaled by the same rule, and both take their
// colour from one temperature node when the temperature is switched on.
TEST_F(AreaLights, IntensityEmitterAndTemperatureFollowTheLight)
{
    s = stage(R"(
def RectLight "Panel" {
    float inputs:intensity = 2
    color3f inputs:color = (0.5, 0.25, 1)
}
def DiskLight "Warm" {
    bool inputs:enableColorTemperature = 1
    float inputs:colorTemperature = 3000
}
def DiskLight "Under" {}
def DiskLight "Bound" {}
)");
    ASSERT_TRUE(s);
    // Both passes work on the same scene, unlike the sphere light test, so the Blender pass also
    // shows that values left by the first pass are overwritten: the intensity goes from 2 to about
    // 6.283 and the energy from 27660 to about 6.283.
    for (bool blender : {false, true}) {
        auto imp = prepared();
        imp->blenderGenerated = blender;
        double const factor = blender ? std::numbers::pi : 1.0;
        bool found = false;
        Node xf;
        Node const panel = read(*imp, "Panel", &found, &xf);
        // The second pass finds the nodes of the first and sets them again.
        EXPECT_EQ(found, blender);
        EXPECT_EQ(real(panel, "intensity"), 2.0 * factor);
        EXPECT_EQ(source(panel[String("multiplier")]), "lightsMultiplier.outValue");
        Node const emitter = scene.findNode(String("Panel_mat"));
        ASSERT_TRUE(emitter);
        // A radiance at the dome's nits per unit, or Blender's watts.
        EXPECT_EQ(real(emitter, "energy"), blender ? 2.0 * factor : 2.0 * 13830.0);
        EXPECT_STREQ(emitter[String("unit")].asString().buf(), blender ? "watts" : "luminance");
        EXPECT_EQ(emitter[String("color")].asRgba().c[1], 0.25);
        EXPECT_FALSE(emitter[String("color")].connected());
        EXPECT_EQ(xf[String("material")].asNode().id(), emitter.id());
    }
    // Two passes over Panel leave one emitter, because Panel_mat is found by name the second time.
    EXPECT_EQ(scene.nodes(String("emitter"), false).size(), 1u);

    auto imp = prepared();
    read(*imp, "Warm");
    Node const temperature = scene.findNode(String("Warm_t"));
    ASSERT_TRUE(temperature);
    EXPECT_EQ(real(temperature, "value"), 3000.0);
    EXPECT_EQ(source(scene.findNode(String("Warm"))[String("color")]), "Warm_t.outColor");
    EXPECT_EQ(source(scene.findNode(String("Warm_mat"))[String("color")]), "Warm_t.outColor");
    // The schema's intensity drives both, as read.
    EXPECT_EQ(real(scene.findNode(String("Warm_mat")), "energy"), 13830.0);

    Node const inForce = scene.createNode(String("emitter"), String("above"), String());
    Node xf;
    // Sharing the emitter above affects just the material. The light still gets its size, from the
    // schema radius of 0.5, and its half turn.
    Node const under = read(*imp, "Under", nullptr, &xf, ImporterUsd::TraversalInfo{inForce});
    EXPECT_FALSE(scene.findNode(String("Under_mat")));
    EXPECT_FALSE(xf[String("material")].asNode());
    EXPECT_EQ(real(under, "sizeX"), 1.0);
    EXPECT_EQ(firstStep(xf)[5], -1.0);

    // Any other material in force gets an emitter in its place.
    Node const plain = scene.createNode(String("lambert"), String("plain"), String());
    // What counts is the type of the material in force. A lambert does not emit, so the light gets
    // its own Bound_mat and that is bound on the transform.
    read(*imp, "Bound", nullptr, &xf, ImporterUsd::TraversalInfo{plain});
    EXPECT_STREQ(xf[String("material")].asNode().id().buf(), "Bound_mat");
}

// The intensity times 2^exposure is the light's radiance whatever its size;
// normalized, it is spread over the light's area in square stage units, which
// the root's scale makes square metres. Before, every light's intensity was a
// power in watts, so a small panel shone as a normalized one does and a
// panel a tenth as wide a hundred times brighter than its stage meant.
TEST_F(AreaLights, TheIntensityIsTheRadianceUnlessNormalized)
{
    // Plain is a tenth of a unit wide so that any dependence on size would show in its energy.
    // Exposed and NormalizedDisk cover the factor 2^exposure in both directions, 2^-1 and 2^2.
    s = stage(R"(
def RectLight "Plain" {
    float inputs:intensity = 3
    float inputs:width = 0.1
}
def RectLight "Exposed" {
    float inputs:intensity = 3
    float inputs:exposure = -1
}
def RectLight "Normalized" {
    float inputs:intensity = 3
    bool inputs:normalize = 1
}
def DiskLight "NormalizedDisk" {
    float inputs:intensity = 3
    float inputs:exposure = 2
    bool inputs:normalize = 1
}
)");
    ASSERT_TRUE(s);
    struct Case {
        char const* prim;
        double metersPerUnit;
        double energy;
        char const* unit;
    };
    // Unnormalized lights give 3 * 13830 = 41490 at either stage scale. Normalized ones are
    // multiplied by metersPerUnit squared: at 0.01 that is 41490 * 0.0001 = 4.149. The disk has 3
    // * 4 = 12, times 13830, times 10 squared, which is 16596000. The unit has to change together
    // with the formula.
    Case const cases[] = {
        {"Plain", 1.0, 3.0 * 13830.0, "luminance"},
        {"Plain", 0.01, 3.0 * 13830.0, "luminance"},
        {"Exposed", 1.0, 1.5 * 13830.0, "luminance"},
        {"Normalized", 1.0, 3.0 * 13830.0, "candela"},
        {"Normalized", 0.01, 3.0 * 13830.0 * 0.01 * 0.01, "candela"},
        {"NormalizedDisk", 10.0, 12.0 * 13830.0 * 100.0, "candela"},
    };
    for (Case const& c : cases) {
        // The scene is kept between cases, so the second Plain and the second Normalized find the
        // emitter of the first. Their energies also show that it is set again for the new stage
        // scale.
        auto imp = prepared();
        imp->metersPerUnit = c.metersPerUnit;
        read(*imp, c.prim);
        Node const emitter = scene.findNode(String(c.prim) + "_mat");
        ASSERT_TRUE(emitter) << c.prim;
        EXPECT_DOUBLE_EQ(real(emitter, "energy"), c.energy) << c.prim << " at " << c.metersPerUnit;
        EXPECT_STREQ(emitter[String("unit")].asString().buf(), c.unit) << c.prim;
    }
}

// When the text supplies no light, the reader makes one from the prim and lets the text replace
// the emitter or the flags one by one. When the text supplies the light, the remaining nodes in
// that text decide whether the transform is turned and what is bound on it.
TEST_F(AreaLights, SceneTextDecidesWhatIsDoneOnTheTransform)
{
    s = stage(R"(
def DiskLight "OnlyEmitter" { string quelt_qsa = "emitter e1:\n  .energy = 7;\n" }
def DiskLight "OnlyFlags" { string quelt_qsa = "renderFlags rf1;\n" }
def RectLight "Whole" {
    string quelt_qsa = "areaLight a2;\nemitter e2;\ntemperature t2;\nemitterProjector p2;\nrenderFlags rf2;\n"
}
def RectLight "NoTexture" { string quelt_qsa = "areaLight a3;\nemitter e3;\nrenderFlags rf3;\n" }
def RectLight "LightOnly" { string quelt_qsa = "areaLight a4:\n  .sizeX = 3;\n" }
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    Node xf;

    Node const fromPrim = read(*imp, "OnlyEmitter", nullptr, &xf);
    EXPECT_STREQ(fromPrim.id().buf(), "OnlyEmitter");
    EXPECT_STREQ(xf[String("material")].asNode().id().buf(), "e1");
    EXPECT_EQ(real(scene.findNode(String("e1")), "energy"), 7.0);
    EXPECT_FALSE(scene.findNode(String("OnlyEmitter_mat")));

    read(*imp, "OnlyFlags", nullptr, &xf);
    EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "rf1");
    // The shared flags are made before the text's rf1 takes their place on the transform, so the
    // node is there although this light does not use it.
    EXPECT_TRUE(scene.findNode(String("hiddenLightFlags")));

    struct Case {
        char const* prim;
        char const* light;
        bool turned;
        char const* flags;
        char const* material;
    };
    // An empty name means that nothing is bound. Whole has the full set of nodes, and its emitter
    // is bound. NoTexture lacks the projector and the temperature, and its e3 stays unbound though
    // its flags are used. LightOnly leaves the transform as it was, without turn, flags or
    // material.
    Case const cases[] = {
        {"Whole", "a2", true, "rf2", "e2"},
        {"NoTexture", "a3", true, "rf3", ""},
        {"LightOnly", "a4", false, "", ""},
    };
    for (Case const& c : cases) {
        bool found = true;
        Node const light = read(*imp, c.prim, &found, &xf);
        EXPECT_STREQ(light.id().buf(), c.light);
        EXPECT_TRUE(found) << c.prim;
        EXPECT_FALSE(light[String("multiplier")].connected()) << c.prim;
        EXPECT_EQ(firstStep(xf)[5], c.turned ? -1.0 : 1.0) << c.prim;
        EXPECT_EQ(firstStep(xf)[12], 3.0) << c.prim;
        Node const flags = xf[String("renderFlags")].asNode();
        // The input may hold no node, and then the empty name is compared without asking for an
        // id.
        EXPECT_STREQ(flags ? flags.id().buf() : "", c.flags) << c.prim;
        Node const material = xf[String("material")].asNode();
        EXPECT_STREQ(material ? material.id().buf() : "", c.material) << c.prim;
        EXPECT_FALSE(scene.findNode(String(c.prim) + "_mat")) << c.prim;
        EXPECT_FALSE(scene.findNode(String(c.prim) + "_t")) << c.prim;
    }
    // The text's width of 3 survives: the schema's size is not written over a light that came from
    // text.
    EXPECT_EQ(real(scene.findNode(String("a4")), "sizeX"), 3.0);
}

// This needs a test of its own. In the one above, OnlyEmitter and OnlyFlags are read into the same
// scene first and leave shared nodes behind, which would hide whether Whole makes them.
TEST_F(AreaLights, TextLightAloneMakesNoSharedNode)
{
    s = stage(R"(def RectLight "Whole" {
    string quelt_qsa = "areaLight a2;\nemitter e2;\ntemperature t2;\nemitterProjector p2;\nrenderFlags rf2;\n"
})");
    ASSERT_TRUE(s);
    auto imp = prepared();
    read(*imp, "Whole");
    EXPECT_FALSE(scene.findNode(String("hiddenLightFlags")));
    EXPECT_FALSE(scene.findNode(String("lightsMultiplier")));
}

} // namespace
