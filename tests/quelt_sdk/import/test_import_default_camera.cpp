// The camera a scene made from a model renders through: the settings' own
// camera kept, the first visible one chosen, or the default rig made,
// framed on every corner of the model's meshes and given a usable lens.

#include "import_test_support.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cmath>

namespace {

using import_test::ImportTest;
using tq::String;
using tq::math::Mat4d;
using tq::math::Vec3d;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

Input lensStep(Node camera)
{
    return camera[String("lens")][String("steps")][0ull];
}

Mat4d translated(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

double distance(Vec3d const& a, Vec3d const& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class DefaultCamera : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        reset();
    }
    void reset()
    {
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        phase = importer(folder / "model.obj", false);
        phase->camerasNode = scene.createNode(String("xform"), String("cameras"), String("cameras"));
        phase->camerasNode.parentTo(scene.world(true));
    }
    // An xform with that matrix below the parent (the world when empty).
    Node xform(Mat4d const& m, Node parent = Node())
    {
        Node x = scene.createNode(String("xform"), String(), String());
        x.parentTo(parent ? parent : scene.world(true));
        x[String("steps")][0ull][String("xform")] = m;
        return x;
    }
    // A camera with a thin lens of that f-stop and focus below the parent.
    Node camera(Node parent, double fStop = 5.6, double focus = 3.0)
    {
        // Names of their own: the default rig's are its types'.
        Node c = scene.createNode(String("camera"), String("shot"), String());
        c[String("lens")] = scene.createNode(String("thinLens"), String("shotLens"), String());
        c[String("sensor")] = scene.createNode(String("sensor"), String("shotSensor"), String());
        lensStep(c)[String("fStop")] = fStop;
        lensStep(c)[String("focusDist")] = focus;
        c.parentTo(parent);
        return c;
    }
    Node mesh(Node parent, tq::math::Pos3d lo, tq::math::Pos3d hi)
    {
        Node m = scene.createNode(String("mesh"), String(), String());
        m.createInput(String("bboxMin"), tq::quelt_sdk::AttrType::Pos3).set(lo);
        m.createInput(String("bboxMax"), tq::quelt_sdk::AttrType::Pos3).set(hi);
        m.parentTo(parent);
        return m;
    }
    Node selected() const { return scene.settings(false)[String("camera")].asNode(); }
    // Where the selected camera stands and the way it looks.
    Vec3d position() const
    {
        Mat4d const w = scene.cameraPath().transform(0.0, ~0ull);
        return {w[12], w[13], w[14]};
    }
    Vec3d view() const
    {
        Mat4d const w = scene.cameraPath().transform(0.0, ~0ull);
        double const l = std::sqrt(w[8] * w[8] + w[9] * w[9] + w[10] * w[10]);
        return {w[8] / l, w[9] / l, w[10] / l};
    }
    // The framed centre: as far ahead of the camera as it focuses.
    Vec3d framedCentre() const
    {
        double const d = lensStep(selected())[String("focusDist")].asReal();
        Vec3d const p = position();
        Vec3d const v = view();
        return {p[0] + d * v[0], p[1] + d * v[1], p[2] + d * v[2]};
    }

    std::unique_ptr<tq::quelt_sdk::Importer> phase;
};

// The settings' camera counts whenever a path reaches it, hidden or not:
// nothing is made, moved or corrected, a zero f-stop and focus included.
TEST_F(DefaultCamera, TheSettingsOwnCameraIsLeftAsItIs)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        reset();
        Node holder = xform(translated(1, 2, 3));
        if (hidden)
            holder[String("visibility")] = "hidden";
        Node const mine = camera(holder, 0.0, 0.0);
        mesh(phase->camerasNode, {-5, -5, -5}, {5, 5, 5});
        scene.settings(true)[String("camera")] = mine;
        ASSERT_TRUE(scene.cameraPath());
        unsigned long long const before = scene.nodeCount();
        phase->ensureCameraPath();
        EXPECT_EQ(scene.nodeCount(), before);
        EXPECT_EQ(selected(), mine);
        EXPECT_EQ(lensStep(mine)[String("fStop")].asReal(), 0.0);
        EXPECT_EQ(lensStep(mine)[String("focusDist")].asReal(), 0.0);
        EXPECT_EQ(holder[String("steps")][0ull][String("xform")].asMat4(), translated(1, 2, 3));
    }
}

// Depth first from the world, hidden branches left out; the choice alone
// changes the scene.
TEST_F(DefaultCamera, TheFirstVisibleCameraIsChosenAndNothingMade)
{
    Node hiddenXform = xform(Mat4d::identity);
    hiddenXform[String("visibility")] = "hidden";
    camera(hiddenXform, 0.0, 0.0);
    Node const first = camera(xform(translated(0, 0, 1)), 0.0, 0.0);
    camera(xform(translated(0, 0, 2)));
    // The settings name something that is no camera of the scene graph.
    Node const loose = camera(Node());
    scene.settings(true)[String("camera")] = loose;
    unsigned long long const before = scene.nodeCount();
    phase->ensureCameraPath();
    EXPECT_EQ(scene.nodeCount(), before);
    EXPECT_EQ(selected(), first);
    EXPECT_EQ(lensStep(first)[String("fStop")].asReal(), 0.0) << "a chosen camera is not corrected";
    EXPECT_EQ(position()[2], 1.0);
}

// The default rig: camera, sensor, lens and response, the view rotation and
// the placement below the world, framed on the model.
TEST_F(DefaultCamera, WithoutVisibleCamerasTheDefaultRigFramesTheModel)
{
    for (bool hiddenCameras : {false, true}) {
        SCOPED_TRACE(hiddenCameras);
        reset();
        if (hiddenCameras) {
            Node rig = xform(Mat4d::identity, phase->camerasNode);
            rig[String("visibility")] = "hidden";
            camera(rig);
        }
        Node const model = xform(translated(5, 0, 0));
        mesh(model, {-1, -1, -1}, {1, 1, 1});
        phase->ensureCameraPath();

        Node const cam = selected();
        ASSERT_TRUE(cam);
        EXPECT_EQ(cam.id(), String("camera"));
        EXPECT_EQ(cam.displayName(), String("Camera"));
        EXPECT_TRUE(Node(cam)[String("pinhole")].asBool());
        EXPECT_EQ(Node(cam)[String("resolution")].asVec2(), (tq::math::Vec2d{800, 600}));
        Node const sensor = Node(cam)[String("sensor")].asNode();
        Node const lens = Node(cam)[String("lens")].asNode();
        Node const response = Node(sensor)[String("tonemapping")].asNode();
        EXPECT_EQ(sensor.id(), String("sensor"));
        EXPECT_EQ(lens.id(), String("thinLens"));
        EXPECT_EQ(response.id(), String("cameraResponse"));
        EXPECT_EQ(Node(response)[String("model")].asString(), String("AGFACHROME_RSX2_200CD"));
        EXPECT_EQ(Node(response)[String("exposureBias")].asReal(), 0.5);
        EXPECT_EQ(Node(response)[String("burn")].asReal(), 100.0);

        // World, view rotation, placement, camera; the rotation last on the world.
        tq::quelt_sdk::NodeVector const path = scene.cameraPath().nodes();
        ASSERT_EQ(path.size(), 4u);
        EXPECT_EQ(path[1].id(), String("camera_xf"));
        EXPECT_EQ(path[1].displayName(), String("Camera"));
        EXPECT_EQ(path[2].id(), String("camera_xfl"));
        EXPECT_EQ(path[2].displayName(), String("local"));
        tq::quelt_sdk::NodeVector const top = scene.world(false).children(0);
        EXPECT_EQ(top[top.size() - 1], path[1]);

        // It looks 20 degrees down, turned 30 degrees from +y towards +x.
        Vec3d const v = view();
        EXPECT_NEAR(v[0], 0.470, 1e-3);
        EXPECT_NEAR(v[1], 0.814, 1e-3);
        EXPECT_NEAR(v[2], -0.342, 1e-3);
        // The box of the mesh and the origin: (0, -1, -1) to (6, 1, 1).
        Vec3d const centre = framedCentre();
        EXPECT_NEAR(centre[0], 3.0, 1e-9);
        EXPECT_NEAR(centre[1], 0.0, 1e-9);
        EXPECT_NEAR(centre[2], 0.0, 1e-9);
        double const focus = lensStep(cam)[String("focusDist")].asReal();
        EXPECT_GT(focus, 0.5 * std::sqrt(44.0)) << "the whole box is in view";
        EXPECT_NEAR(distance(position(), Vec3d{3, 0, 0}), focus, 1e-9);
        EXPECT_NEAR(lensStep(cam)[String("fStop")].asReal(), 5.6, 1e-12) << "a usable f-stop stays";
    }
}

TEST_F(DefaultCamera, AModelOfNothingAtTheOriginIsFocusedTenMetresAway)
{
    phase->ensureCameraPath();
    Node const cam = selected();
    ASSERT_TRUE(cam);
    EXPECT_EQ(lensStep(cam)[String("focusDist")].asReal(), 10.0);
    Vec3d const p = position();
    EXPECT_NEAR(distance(p, Vec3d{0, 0, 0}), 0.0, 1e-12);
}

// Only a lens that holds no aperture is given one; here the thin lens's
// definition itself holds a zero f-stop.
TEST_F(DefaultCamera, AZeroFStopBecomesTwentyTwo)
{
    for (double fStop : {0.0, 1e-13, 8.0}) {
        SCOPED_TRACE(fStop);
        reset();
        Node definition = scene.findDef(String("thinLens"));
        definition[String("steps")][0ull][String("fStop")] = fStop;
        phase->ensureCameraPath();
        Node const cam = selected();
        ASSERT_TRUE(cam);
        EXPECT_EQ(lensStep(cam)[String("fStop")].asReal(), fStop == 8.0 ? 8.0 : 22.0);
    }
}

// The two corners that bound a box in its own space do not bound it turned:
// a quarter turn about z takes (0, 1, 0) to (-1, 0, 0), left of both.
TEST_F(DefaultCamera, EveryCornerOfATurnedMeshIsFramed)
{
    // The distance per unit of radius, from a box that needs no turning.
    mesh(xform(Mat4d::identity), {0, 0, 0}, {2, 2, 0});
    phase->ensureCameraPath();
    double const perRadius = lensStep(selected())[String("focusDist")].asReal() / std::sqrt(2.0);

    reset();
    Mat4d turn = Mat4d::identity; // x to y, y to -x
    turn[0] = 0;
    turn[1] = 1;
    turn[4] = -1;
    turn[5] = 0;
    mesh(xform(turn), {0, 0, 0}, {2, 1, 1});
    phase->ensureCameraPath();
    // Its corners span (-1, 0, 0) to (0, 2, 1).
    Vec3d const centre = framedCentre();
    EXPECT_NEAR(centre[0], -0.5, 1e-9);
    EXPECT_NEAR(centre[1], 1.0, 1e-9);
    EXPECT_NEAR(centre[2], 0.5, 1e-9);
    double const radius = lensStep(selected())[String("focusDist")].asReal() / perRadius;
    EXPECT_NEAR(radius, 0.5 * std::sqrt(1.0 + 4.0 + 1.0), 1e-9);
    for (int corner = 0; corner < 8; ++corner) {
        Vec3d const local{(corner & 1) ? 2.0 : 0.0, (corner & 2) ? 1.0 : 0.0, (corner & 4) ? 1.0 : 0.0};
        Vec3d const world{-local[1], local[0], local[2]};
        EXPECT_LE(distance(world, centre), radius + 1e-9) << corner;
    }
}

} // namespace
