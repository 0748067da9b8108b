// The camera a stage read as a whole scene ends with: the settings' camera
// kept, the first visible one adopted, or the default rig built and framed
// on every surface's box.

#include "importer_usd_test_support.h"

#include "core/math/tq_math_mat.h"
#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/import/default_camera_rig.h"
#include "usd/scene_framing.h"

#include <cmath>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::math::Pos3d;
using tq::math::Vec3d;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::MeshCorners;
using tq::quelt_sdk::ModelBox;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;

Mat4d translated(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Half a turn about y: x and z negated.
Mat4d const halfTurnY{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};

class CameraRig : public ImporterUsdTest {
protected:
    Node xform(Mat4d const& m, Node parent = Node())
    {
        Node x = scene.createNode(String("xform"), String(), String());
        x.parentTo(parent ? parent : scene.world(true));
        x[String("steps")][0ull][String("xform")] = m;
        return x;
    }
    Node camera(Node parent, char const* name)
    {
        Node c = scene.createNode(String("camera"), String(name), String());
        c[String("lens")] = scene.createNode(String("thinLens"), String(name) + "Lens", String());
        c.parentTo(parent);
        return c;
    }
    Node mesh(Node parent, Pos3d lo, Pos3d hi)
    {
        Node m = scene.createNode(String("mesh"), String(), String());
        m.createInput(String("bboxMin"), tq::quelt_sdk::AttrType::Pos3).set(lo);
        m.createInput(String("bboxMax"), tq::quelt_sdk::AttrType::Pos3).set(hi);
        m.parentTo(parent);
        return m;
    }
    Node selected() const { return scene.settings(false)[String("camera")].asNode(); }
    static Input lensStep(Node camera) { return camera[String("lens")][String("steps")][0ull]; }
    Mat4d cameraWorld() const { return scene.cameraPath().transform(0.0, ~0ull); }
    // As far ahead of the camera as it focuses: the framed centre.
    Vec3d framedCentre() const
    {
        Mat4d const w = cameraWorld();
        double const l = std::sqrt(w[8] * w[8] + w[9] * w[9] + w[10] * w[10]);
        double const d = lensStep(selected())[String("focusDist")].asReal();
        return {w[12] + d * w[8] / l, w[13] + d * w[9] / l, w[14] + d * w[10] / l};
    }
    void ensure() { importer()->ensureCameraPath(); }
};

TEST_F(CameraRig, KeepsOrAdoptsAVisibleCameraAndMakesNothing)
{
    Node const hidden = xform(Mat4d::identity);
    hidden[String("visibility")] = "hidden";
    camera(hidden, "hiddenCam");
    Node const first = camera(xform(translated(0, 0, 1)), "first");
    camera(xform(translated(0, 0, 2)), "second");
    mesh(xform(Mat4d::identity), {-5, -5, -5}, {5, 5, 5});

    // The settings name a camera the world does not reach: relinked.
    scene.settings(true)[String("camera")] = scene.createNode(String("camera"), String("loose"), String());
    unsigned long long const before = scene.nodeCount();
    ensure();
    EXPECT_EQ(scene.nodeCount(), before);
    EXPECT_EQ(selected().id(), first.id());
    EXPECT_EQ(cameraWorld()[14], 1.0) << "an adopted camera is not framed";

    // Linked on a path now: kept, unmoved and uncorrected.
    lensStep(first)[String("fStop")] = 0.0;
    ensure();
    EXPECT_EQ(scene.nodeCount(), before);
    EXPECT_EQ(selected().id(), first.id());
    EXPECT_EQ(lensStep(first)[String("fStop")].asReal(), 0.0);
}

TEST_F(CameraRig, HiddenCamerasAreNotAdoptedAndTheRigIsBuilt)
{
    Node const hidden = xform(Mat4d::identity);
    hidden[String("visibility")] = "hidden";
    Node const mine = camera(hidden, "hiddenCam");
    ensure();

    Node const cam = selected();
    ASSERT_TRUE(cam);
    EXPECT_NE(cam.id(), mine.id());
    EXPECT_STREQ(cam.type().buf(), "camera");
    EXPECT_TRUE(cam[String("pinhole")].asBool());
    EXPECT_EQ(cam[String("resolution")].asVec2()[0], 800.0);
    EXPECT_EQ(cam[String("resolution")].asVec2()[1], 600.0);
    Node const response = cam[String("sensor")].asNode()[String("tonemapping")].asNode();
    ASSERT_TRUE(response);
    EXPECT_STREQ(response.type().buf(), "cameraResponse");
    EXPECT_STREQ(response[String("model")].asString().buf(), "AGFACHROME_RSX2_200CD");
    EXPECT_EQ(response[String("exposureBias")].asReal(), 0.5);
    EXPECT_EQ(response[String("burn")].asReal(), 100.0);
    EXPECT_STREQ(cam[String("lens")].asNode().type().buf(), "thinLens");

    tq::quelt_sdk::NodeVector const path = scene.cameraPath().nodes();
    ASSERT_EQ(path.size(), 4u);
    EXPECT_STREQ(path[1].id().buf(), "camera_xf");
    EXPECT_STREQ(path[2].id().buf(), "camera_xfl");
    // -110 degrees about x, then -30 about z.
    double const expected[16] = {0.866025, -0.5,      0, 0, -0.171010, -0.296198, -0.939693, 0,
                                 0.469846, 0.813798, -0.342020, 0, 0, 0, 0, 1};
    Mat4d const turn = path[1][String("steps")][0ull][String("xform")].asMat4();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(turn[i], expected[i], 1e-6) << i;

    // Nothing to frame: the camera stands at the origin, focused 10 away,
    // its lens's f-stop left as the definition gives it.
    Mat4d const w = cameraWorld();
    EXPECT_NEAR(std::fabs(w[12]) + std::fabs(w[13]) + std::fabs(w[14]), 0.0, 1e-12);
    EXPECT_EQ(lensStep(cam)[String("focusDist")].asReal(), 10.0);
    EXPECT_NEAR(lensStep(cam)[String("fStop")].asReal(), 5.6, 1e-12);

    // A second call finds the rig's camera on its path.
    unsigned long long const before = scene.nodeCount();
    ensure();
    EXPECT_EQ(scene.nodeCount(), before);
}

TEST_F(CameraRig, WithoutAWorldTheRigMakesOne)
{
    EXPECT_FALSE(scene.world(false));
    ensure();
    Node const world = scene.world(false);
    ASSERT_TRUE(world);
    ASSERT_EQ(world[String("children")].inputCount(), 1u);
    EXPECT_STREQ(world[String("children")][0ull].asNode().id().buf(), "camera_xf");
}

TEST_F(CameraRig, TheRigIsFramedOnTheBoxAndGetsAnFStop)
{
    Node definition = scene.findDef(String("thinLens"));
    definition[String("steps")][0ull][String("fStop")] = 0.0;
    mesh(xform(Mat4d::identity), {2, 2, 2}, {4, 4, 4});
    ensure();
    // The box is the mesh's own, (2, 2, 2) to (4, 4, 4), not the origin's.
    Vec3d const centre = framedCentre();
    EXPECT_NEAR(centre[0], 3.0, 1e-9);
    EXPECT_NEAR(centre[1], 3.0, 1e-9);
    EXPECT_NEAR(centre[2], 3.0, 1e-9);
    EXPECT_GT(lensStep(selected())[String("focusDist")].asReal(), std::sqrt(12.0) / 2);
    EXPECT_EQ(lensStep(selected())[String("fStop")].asReal(), 22.0);
}

// A stage of analytic shapes is framed from outside them; a mesh whose box
// a damaged vertex stretched past any real scene is left out, so the framing
// stays where rays can start.
TEST_F(CameraRig, TheRigIsFramedOnEveryShapeAndStaysFinite)
{
    Node sphere = scene.createNode(String("sphere"), String(), String());
    sphere[String("radius")] = 2.0;
    sphere.parentTo(xform(translated(0, 0, 10)));
    Node box = scene.createNode(String("box"), String(), String());
    box[String("sizeX")] = 1.0;
    box[String("sizeY")] = 1.0;
    box[String("sizeZ")] = 1.0;
    box.parentTo(xform(translated(-3, 0, 0)));
    mesh(xform(Mat4d::identity), {0, 0, 0}, {1, 1.7e28, 1});

    ModelBox const framed = tq::quelt_sdk::measureSurfaces(scene.world(true));
    // The box's edge of 1 about x = -3.
    EXPECT_DOUBLE_EQ(framed.lo[0], -3.5);
    EXPECT_GE(framed.hi[2], 12.0);
    EXPECT_LE(framed.hi[1], 2.0);
    ensure();
    Mat4d const at = cameraWorld();
    for (int k = 12; k < 15; ++k)
        EXPECT_TRUE(std::isfinite(at[k])) << k;
    Vec3d const fromSphere{at[12], at[13], at[14] - 10.0};
    EXPECT_GT(std::sqrt(fromSphere[0] * fromSphere[0] + fromSphere[1] * fromSphere[1] + fromSphere[2] * fromSphere[2]),
              2.0);
    EXPECT_LT(std::fabs(at[13]), 1e6);
}

// Only the two stored corners count, each widening its own side of the box.
TEST_F(CameraRig, TheBoxTakesTheStoredCornersThroughEveryPath)
{
    struct Case {
        char const* what;
        std::vector<std::pair<Mat4d, std::pair<Pos3d, Pos3d>>> meshes;
        Vec3d centre;
        double radius;
    };
    std::vector<Case> const cases = {
        {"none", {}, {0, 0, 0}, 0.0},
        {"one box", {{Mat4d::identity, {{2, 2, 2}, {4, 4, 4}}}}, {2, 2, 2}, std::sqrt(48.0) / 2},
        // lo becomes (1, 0, 1) and hi (-1, 2, -1): the box is (0, 0, 0) to (0, 2, 0).
        {"turned", {{halfTurnY, {{-1, 0, -1}, {1, 2, 1}}}}, {0, 1, 0}, 1.0},
        {"two",
         {{translated(10, 0, 0), {{0, 0, 0}, {1, 1, 1}}}, {translated(-10, 0, 0), {{-1, -1, -1}, {0, 0, 0}}}},
         {0, 0, 0},
         std::sqrt(492.0) / 2},
    };
    for (Case const& c : cases) {
        scene.clearNodes(false, tq::StringVector());
        for (auto const& [m, box] : c.meshes)
            mesh(xform(m), box.first, box.second);
        ModelBox const box = tq::quelt_sdk::measureMeshes(scene.world(true), MeshCorners::stored);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(box.centre()[k], c.centre[k], 1e-12) << c.what << " " << k;
        EXPECT_NEAR(box.radius(), c.radius, 1e-12) << c.what;
    }

    // One mesh on two paths counts once through each; hidden paths count,
    // other shapes do not.
    scene.clearNodes(false, tq::StringVector());
    Node shared = mesh(xform(translated(5, 0, 0)), {0, 0, 0}, {1, 1, 1});
    Node const hidden = xform(translated(-6, 0, 0));
    hidden[String("visibility")] = "hidden";
    shared.parentTo(hidden);
    Node sphere = scene.createNode(String("sphere"), String(), String());
    sphere.parentTo(xform(translated(0, 50, 0)));
    ModelBox const box = tq::quelt_sdk::measureMeshes(scene.world(true), MeshCorners::stored);
    EXPECT_EQ(box.lo[0], -6.0);
    EXPECT_EQ(box.hi[0], 6.0);
    EXPECT_EQ(box.hi[1], 1.0);
}

// Below an instancer a mesh counts once per path, placed by the instancer's
// own transform and by none of its copies.
TEST_F(CameraRig, AMeshBelowAnInstancerCountsOncePerPath)
{
    Node instancer = scene.createNode(String("instancer"), String("copies"), String());
    ASSERT_TRUE(instancer);
    instancer.parentTo(scene.world(true));
    instancer[String("steps")][0ull][String("xform")] = translated(0, 0, 10);
    std::vector<tq::math::Mat4f> copies(2, tq::math::Mat4f::identity);
    copies[0][12] = 100.0f;
    copies[1][13] = -100.0f;
    tq::BufRef view;
    view.ptr = copies.data();
    view.type = tq::DataType::Mat4f;
    view.count = copies.size();
    view.stride = sizeof(tq::math::Mat4f);
    instancer[String("steps")][0ull][String("instances")] = view;
    mesh(instancer, {0, 0, 0}, {1, 1, 1});

    ModelBox const box = tq::quelt_sdk::measureMeshes(scene.world(true), MeshCorners::stored);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(box.lo[k], 0.0) << k;
    EXPECT_EQ(box.hi[0], 1.0);
    EXPECT_EQ(box.hi[1], 1.0);
    EXPECT_EQ(box.hi[2], 11.0);
}

} // namespace
