// The dome light reader: which dome a light becomes, the rescaled
// multiplier, the colour temperature of a colour dome, the orientation of an
// image dome for each up axis and Blender's frame, and the environment of
// the scene's settings.

#include "light_test_support.h"

#include "core/math/tq_math_mat.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/log_capture.h"
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat3d;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using usd_import_test::LightsTest;

// The double cosine of a quarter turn, as the turns carry it.
constexpr double c = 6.123233995736766e-17;

class Domes : public LightsTest {
protected:
    void SetUp() override
    {
        LightsTest::SetUp();
        files.write("sky.exr", "");
    }

    Node read(ImporterUsd& imp, std::string const& name, bool* found = nullptr)
    {
        std::string node = name;
        std::replace(node.begin(), node.end(), '/', '_');
        String const n(node.c_str());
        return imp.readDomeLight(found, {}, Node(), prim("/" + name), n, n, String(("/" + name).c_str()));
    }

    Node environment() const
    {
        Node const settings = scene.settings(false);
        return settings ? settings[String("environment")].asNode() : Node();
    }

    static void expectMat3(Mat3d const& m, Mat3d const& expected, char const* what)
    {
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m[i], expected[i], 1e-15) << what << " element " << i;
    }
};

TEST_F(Domes, ColourDomeTakesTheLightsColour)
{
    s = stage(R"(
def DomeLight "Plain" { color3f inputs:color = (1, 0.5, 0.25) }
def DomeLight "White" {}
def DomeLight "Missing" { asset inputs:texture:file = @./nowhere.exr@ }
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    tq_test::LogCapture log;
    for (char const* name : {"Plain", "White", "Missing"}) {
        bool found = true;
        Node const dome = read(*imp, name, &found);
        ASSERT_TRUE(dome) << name;
        EXPECT_FALSE(found) << name;
        EXPECT_STREQ(dome.type().buf(), "colorDome") << name;
        EXPECT_STREQ(dome.id().buf(), name);
        EXPECT_EQ(real(dome, "multiplier"), 1.0) << name;
        EXPECT_EQ(source(dome[String("zenith")]), "") << name;
    }
    tq::math::Rgbad const colour = scene.findNode(String("Plain"))[String("horizon")].asRgba();
    EXPECT_EQ(colour.c[0], 1.0);
    EXPECT_EQ(colour.c[1], 0.5);
    EXPECT_EQ(colour.c[2], 0.25);
    EXPECT_EQ(colour.c[3], 1.0);
    EXPECT_EQ(scene.findNode(String("Plain"))[String("zenith")].asRgba().c[2], 0.25);
    EXPECT_EQ(scene.findNode(String("White"))[String("zenith")].asRgba().c[2], 1.0);
    // Only the authored texture that is not there is worth a word.
    std::vector<std::string> warnings;
    for (auto const& [type, text] : log.entries())
        if (type == tq::LogType::Warning)
            warnings.push_back(text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("nowhere.exr"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("/Missing"), std::string::npos) << warnings[0];
    // Each dome read became the environment in turn: the last one stays.
    EXPECT_EQ(environment().id(), String("Missing"));
    EXPECT_FALSE(scene.findNode(String("Plain_t")));
}

TEST_F(Domes, IntensityIsBroughtBelowAHundredByHundredths)
{
    struct Case {
        float intensity;
        float multiplier;
    };
    // 10000 becomes exactly 100 and is divided again.
    Case const cases[] = {{99.9f, 99.9f},  {100.0f, 1.0f},     {150.0f, 1.5f},     {999.0f, 9.99f},
                          {1000.0f, 10.0f}, {10000.0f, 1.0f},   {13830.0f, 1.383f}, {120000.0f, 12.0f},
                          {0.0f, 0.0f},     {-500.0f, -500.0f}, {INFINITY, INFINITY}};
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "def DomeLight \"D" + std::to_string(i) + "\" { float inputs:intensity = " +
                (std::isinf(cases[i].intensity) ? std::string("inf") : std::to_string(cases[i].intensity)) + " }\n";
    s = stage(body);
    ASSERT_TRUE(s);
    auto imp = prepared();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Node const dome = read(*imp, "D" + std::to_string(i));
        ASSERT_TRUE(dome) << i;
        EXPECT_EQ(real(dome, "multiplier"), static_cast<double>(cases[i].multiplier)) << cases[i].intensity;
    }
}

TEST_F(Domes, ImageDomeIsOrientedByUpAxisAndBlendersFrame)
{
    s = stage(R"(
def DomeLight "Sky" { asset inputs:texture:file = @./sky.exr@
    float inputs:intensity = 500 }
)");
    ASSERT_TRUE(s);
    struct Case {
        char const* upAxis;
        bool blender;
        Mat3d xform;
    };
    // A stage's dome has its texture's top on its own +Y, which the stage's
    // up axis brings to +Z, the image dome's top: world up stays up in the
    // dome's frame, and the texture's middle faces the dome's +Z.
    Case const cases[] = {
        {"Y", false, Mat3d{{-1, 0, 0, 0, -1, 0, 0, 0, 1}}},
        {"Z", false, Mat3d{{-1, 0, 0, 0, 0, 1, 0, 1, 0}}},
        {" y ", true, Mat3d{{1, 0, c, c, 0, -1, 0, 1, 0}}},
        {"Z", true, Mat3d{{-1, 0, 0, 0, 0, 1, 0, 1, 0}}},
    };
    for (Case const& k : cases) {
        auto imp = prepared();
        imp->upAxis = String(k.upAxis);
        imp->blenderGenerated = k.blender;
        bool found = true;
        Node const dome = read(*imp, "Sky", &found);
        ASSERT_TRUE(dome);
        EXPECT_STREQ(dome.type().buf(), "imageDome");
        EXPECT_EQ(real(dome, "multiplier"), 5.0);
        expectMat3(dome[String("xform")].asMat3(), k.xform, k.upAxis);
        EXPECT_STREQ(dome[String("file")].asString().buf(), "sky");
        EXPECT_STREQ(dome[String("ext")].asString().buf(), ".exr");
        std::string const dir = dome[String("dir")].asString().buf();
        EXPECT_FALSE(dir.empty());
        EXPECT_EQ(files.path("sky.exr").rfind(dir, 0), 0u) << dir;
        EXPECT_EQ(environment().id(), String("Sky"));
    }
}

TEST_F(Domes, WorldTransformTurnsAndScalesButDoesNotMove)
{
    s = stage(R"(
def DomeLight "Moved" {
    asset inputs:texture:file = @./sky.exr@
    double3 xformOp:translate = (5, 6, 7)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
def Xform "Big" {
    double3 xformOp:scale = (2, 2, 2)
    uniform token[] xformOpOrder = ["xformOp:scale"]
    def DomeLight "Scaled" {
        asset inputs:texture:file = @./sky.exr@
        uniform token[] xformOpOrder = ["!resetXformStack!"]
    }
}
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    tq::usd::UsdGeomXformCache cache;
    imp->xformCache = &cache;
    Mat3d const plain{{-1, 0, 0, 0, 0, 1, 0, 1, 0}};
    expectMat3(read(*imp, "Moved")[String("xform")].asMat3(), plain, "translated");
    // The xform undoes the placement: a dome twice as big looks its texture
    // up with directions half as long, which the image dome normalises.
    Mat3d halved;
    for (int i = 0; i < 9; ++i)
        halved[i] = 0.5 * plain[i];
    // The parent's transform applies below a prim that resets the stack.
    expectMat3(read(*imp, "Big/Scaled")[String("xform")].asMat3(), halved, "scaled");
}

// Whatever brings the dome's +Y to the world's up, the image dome's top:
// a Y-up stage as it stands, a Z-up one through a quarter turn about X (as
// authors turn their domes there), and the world's up through the stage's
// own turn. A dome left unturned on a Z-up stage has its top level.
TEST_F(Domes, TheTexturesTopIsTheWorldsUpWhereverTheDomeBringsIt)
{
    s = stage(R"(
def DomeLight "Plain" { asset inputs:texture:file = @./sky.exr@ }
def DomeLight "Turned" {
    asset inputs:texture:file = @./sky.exr@
    float xformOp:rotateX = 90
    uniform token[] xformOpOrder = ["xformOp:rotateX"]
}
def DomeLight "Spun" {
    asset inputs:texture:file = @./sky.exr@
    float xformOp:rotateX = 90
    float xformOp:rotateZ = 30
    uniform token[] xformOpOrder = ["xformOp:rotateZ", "xformOp:rotateX"]
}
)");
    ASSERT_TRUE(s);
    struct Case {
        char const* upAxis;
        char const* dome;
        double up[3]; // where the world's up lands in the image dome's frame
    };
    Case const cases[] = {
        {"Y", "Plain", {0, 0, 1}},
        {"Z", "Turned", {0, 0, 1}},
        {"Z", "Spun", {0, 0, 1}},
        {"Z", "Plain", {0, 1, 0}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(std::string(k.upAxis) + " up, " + k.dome);
        auto imp = prepared();
        imp->upAxis = String(k.upAxis);
        tq::usd::UsdGeomXformCache cache;
        imp->xformCache = &cache;
        Mat3d const m = read(*imp, k.dome)[String("xform")].asMat3();
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_NEAR(m.at(r, 2), k.up[r], 1e-12) << "row " << r;
    }
}

TEST_F(Domes, ColourTemperatureDrivesOnlyColourDomes)
{
    s = stage(R"(
def DomeLight "Warm" {
    color3f inputs:color = (0.5, 0.5, 0.5)
    bool inputs:enableColorTemperature = 1
    float inputs:colorTemperature = 3000
}
def DomeLight "Default" { bool inputs:enableColorTemperature = 1 }
def DomeLight "WarmImage" {
    asset inputs:texture:file = @./sky.exr@
    bool inputs:enableColorTemperature = 1
}
)");
    ASSERT_TRUE(s);
    auto imp = prepared();
    Node const warm = read(*imp, "Warm");
    Node const temperature = scene.findNode(String("Warm_t"));
    ASSERT_TRUE(temperature);
    EXPECT_STREQ(temperature.type().buf(), "temperature");
    EXPECT_EQ(real(temperature, "value"), 3000.0);
    EXPECT_EQ(source(warm[String("zenith")]), "Warm_t.outColor");
    EXPECT_EQ(source(warm[String("horizon")]), "Warm_t.outColor");
    // The plain colour is set under the connection.
    EXPECT_EQ(warm[String("horizon")].asRgba(false).c[0], 0.5);

    read(*imp, "Default");
    ASSERT_TRUE(scene.findNode(String("Default_t")));
    EXPECT_EQ(real(scene.findNode(String("Default_t")), "value"), 6500.0);

    EXPECT_STREQ(read(*imp, "WarmImage").type().buf(), "imageDome");
    EXPECT_FALSE(scene.findNode(String("WarmImage_t")));
}

TEST_F(Domes, ImportIntoSceneLeavesTheEnvironment)
{
    s = stage(R"(
def DomeLight "Sky" {}
)");
    ASSERT_TRUE(s);
    Node const before = scene.createNode(String("colorDome"), String("before"), String());
    scene.settings(true)[String("environment")] = before;
    auto imp = prepared(true);
    Node const dome = read(*imp, "Sky");
    ASSERT_TRUE(dome);
    EXPECT_EQ(real(dome, "multiplier"), 1.0);
    EXPECT_EQ(environment().id(), String("before"));
}

TEST_F(Domes, DomeOfTheSameNameIsReusedOnlyWhenOfTheSameType)
{
    s = stage(R"(
def DomeLight "Sky" { float inputs:intensity = 3 }
def DomeLight "Image" { asset inputs:texture:file = @./sky.exr@ }
)");
    ASSERT_TRUE(s);
    Node const earlier = scene.createNode(String("colorDome"), String("Sky"), String());
    earlier[String("multiplier")] = 9.0;
    scene.createNode(String("colorDome"), String("Image"), String());
    auto imp = prepared();
    bool found = false;
    Node const dome = read(*imp, "Sky", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(dome.id(), earlier.id());
    EXPECT_EQ(real(earlier, "multiplier"), 3.0);

    found = true;
    Node const image = read(*imp, "Image", &found);
    EXPECT_FALSE(found);
    EXPECT_STREQ(image.type().buf(), "imageDome");
    EXPECT_EQ(scene.nodes(String("colorDome"), false).size(), 2u);
}

} // namespace
