// Cameras, shapes and domes as the prim walk reads them: what each reader
// returns hangs once below the prim's transform, also when the stage is
// walked again, and the walk's node paths name the render camera.

#include "walk_test_support.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using usd_import_test::WalkTest;
using Strings = std::vector<std::string>;

TEST_F(WalkTest, CamerasShapesAndDomesHangBelowTheirTransformOnce)
{
    open(R"(
def Xform "Set" {
    def Camera "Cam" {
        float horizontalAperture = 36
        float verticalAperture = 24
    }
    def Plane "Floor" { uniform token axis = "Y" }
    def Cube "Box" { double size = 4 }
    def Capsule "Pill" {}
    def DomeLight "Sky" {}
}
)");
    ASSERT_TRUE(imp);
    imp->renderCameraPaths = {String("R/Set/Cam")};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        imp->traversePrim({}, rootNode, s->GetPseudoRoot());
        EXPECT_EQ(children(node("R_Set_Cam_xf")), Strings{"R_Set_Cam_orient"});
        EXPECT_EQ(children(node("R_Set_Cam_orient")), Strings{"R_Set_Cam_local"});
        EXPECT_EQ(children(node("R_Set_Cam_local")), Strings{"R_Set_Cam"});
        EXPECT_EQ(children(node("R_Set_Floor_xf")), Strings{"R_Set_Floor_axis"});
        EXPECT_EQ(children(node("R_Set_Floor_axis")), Strings{"R_Set_Floor"});
        EXPECT_EQ(children(node("R_Set_Box_xf")), Strings{"R_Set_Box"});
        EXPECT_EQ(children(node("R_Set_Pill_xf")), Strings{"R_Set_Pill"});
        EXPECT_EQ(children(node("R_Set_Sky_xf")), Strings{"R_Set_Sky"});
    }
    EXPECT_EQ(node("R_Set_Box")[String("sizeY")].asReal(), 4.0);
    EXPECT_STREQ(node("R_Set_Pill").type().buf(), "cylinder");
    EXPECT_EQ(count("camera"), 1u);
    EXPECT_EQ(count("plane"), 1u);
    EXPECT_EQ(scene.environment().id(), String("R_Set_Sky"));
    EXPECT_EQ(scene.settings(false)[String("camera")].asNode().id(), String("R_Set_Cam"));
}

} // namespace
