// Whole stages imported through the entry and looked at as they would
// render: cameras without depth of field, the frame a stage starts at,
// lights brightened by their exposure, and the default camera of a stage of
// analytic shapes.

#include "import_run_support.h"

#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using tq::LogType;
using tq::String;
using tq::quelt_sdk::Node;
using usd_import_test::ImportRunTest;

class StageView : public ImportRunTest {
protected:
    Node node(std::string const& name) const { return scene.findNode(String(name.c_str())); }
};

TEST_F(StageView, AnFStopOfZeroIsAPinholeAndAnyOtherKeepsItsDepthOfField)
{
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("cams.usda", R"(
def Camera "Sharp" {}
def Camera "Soft" {
    float fStop = 2.8
    float focusDistance = 4
}
)"),
              0)
        << log.all();
    Node const sharp = node("cams_usda_Sharp");
    Node const soft = node("cams_usda_Soft");
    ASSERT_TRUE(sharp && soft);
    EXPECT_TRUE(sharp[String("pinhole")].asBool());
    EXPECT_FALSE(soft[String("pinhole")].asBool());
    EXPECT_NEAR(soft[String("lens")][String("steps")][0ull][String("fStop")].asReal(), 2.8, 1e-6);
}

TEST_F(StageView, AStageIsReadAtTheFrameItStartsAt)
{
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("anim.usda", R"((
    startTimeCode = 5
    endTimeCode = 10
)
def Xform "Moving" {
    double3 xformOp:translate.timeSamples = { 1: (1, 0, 0), 5: (5, 0, 0), 10: (10, 0, 0) }
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Sphere "Ball" {
        double radius.timeSamples = { 1: 1, 5: 2 }
    }
}
)"),
              0)
        << log.all();
    Node const moving = node("anim_usda_Moving_xf");
    ASSERT_TRUE(moving);
    EXPECT_DOUBLE_EQ(usd_import_test::transformOf(moving)[12], 5.0);
    EXPECT_DOUBLE_EQ(node("anim_usda_Moving_Ball")[String("radius")].asReal(), 2.0);
}

TEST_F(StageView, LightsEmitTheirIntensityScaledByTheirExposure)
{
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("lamps.usda", R"(
def SphereLight "Point" {
    bool treatAsPoint = 1
    float inputs:intensity = 2
    float inputs:exposure = 3
}
def SphereLight "Ball" {
    float inputs:intensity = 5
    float inputs:exposure = -1
}
def DistantLight "Sun" {
    float inputs:intensity = 1
    float inputs:exposure = 2
}
)"),
              0)
        << log.all();
    EXPECT_DOUBLE_EQ(node("lamps_usda_Point")[String("intensity")].asReal(), 16.0);
    EXPECT_DOUBLE_EQ(node("lamps_usda_Ball_mat")[String("energy")].asReal(), 2.5 * 13830.0);
    EXPECT_DOUBLE_EQ(node("lamps_usda_Sun")[String("intensity")].asReal(), 4.0);
}

TEST_F(StageView, TheDefaultCameraOfAStageOfShapesLooksAtThemFromOutside)
{
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("shapes.usda", R"((
    upAxis = "Z"
    metersPerUnit = 1
)
def Sphere "Ball" { double radius = 3 }
def Cube "Crate" {
    double size = 2
    double3 xformOp:translate = (6, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)"),
              0)
        << log.all();
    tq::math::Mat4d const at = scene.cameraPath().transform(0.0, ~0ull);
    double const distance = std::sqrt(at[12] * at[12] + at[13] * at[13] + at[14] * at[14]);
    EXPECT_TRUE(std::isfinite(distance));
    EXPECT_GT(distance, 3.0);
}

// The camera answers to its prim's name alone, so that a host can set
// "camera.ev" on a stage whose camera prim is "camera": its transform shows
// a name of its own.
TEST_F(StageView, TheCameraAloneShowsItsPrimsName)
{
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("shot.usda", R"(
def Camera "camera" {}
def Xform "Set" { def Camera "camera" {} }
)"),
              0)
        << log.all();
    std::vector<std::string> showing;
    for (Node const& n : scene.nodes(String(), false))
        if (n.displayName() == String("camera"))
            showing.push_back(n.type().buf());
    EXPECT_EQ(showing, (std::vector<std::string>{"camera", "camera"})) << log.all();
    Node const transform = node("shot_usda_camera_xf");
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform.displayName(), String("camera (transform)"));
}

// Instances of a source authored invisible: the instance that sets itself
// visible again is drawn, with every part of the source; the one that says
// nothing stays hidden, as its source is.
TEST_F(StageView, AnInstanceThatMakesAnInvisibleSourceVisibleIsDrawn)
{
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("stacks.usda", R"(
def Xform "Source" {
    token visibility = "invisible"
    def Mesh "Part" {
        point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }
    def Mesh "Other" {
        point3f[] points = [(0,0,1), (1,0,1), (1,1,1), (0,1,1)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }
}
def Xform "Shown" ( instanceable = true prepend references = </Source> ) {
    token visibility = "visible"
}
def Xform "AlsoShown" ( instanceable = true prepend references = </Source> ) {
    token visibility = "inherited"
}
def Xform "Hidden" ( instanceable = true prepend references = </Source> ) {}
)"),
              0)
        << log.all();
    // Each visible instance draws both parts; the source and the silent
    // instance draw none.
    EXPECT_EQ(scene.paths(String("mesh"), true).size(), 4u) << log.all();
}

} // namespace
