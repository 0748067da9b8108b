// Camera navigation: pan, orbit, zoom and framing of a camera path on the core
// node definitions, read back through the transform node's stored matrix and
// the camera's world transform.

#include "quelt_sdk/handles/camera_navigation.h"

#include "core/math/tq_matrix_ops.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using namespace camera_test;
using tq::math::Vec2u;
using tq::math::Vec3d;
using tq::quelt_sdk::orbitCamera;
using tq::quelt_sdk::panCamera;
using tq::quelt_sdk::zoomCamera;
using tq::quelt_sdk::zoomExtents;

constexpr unsigned long long kNoInstance = ~0ull;

using V3 = std::array<double, 3>;

V3 col(Mat4d const& m, int c)
{
    return {m[4 * c], m[4 * c + 1], m[4 * c + 2]};
}
double len(V3 const& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
V3 minus(V3 const& a, V3 const& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

bool finite(Mat4d const& m)
{
    for (double v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

void expectNear(Mat4d const& a, Mat4d const& b, double tolerance, char const* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << ", element " << i;
}

class Navigation : public CameraRig {
protected:
    void SetUp() override
    {
        CameraRig::SetUp();
        setResolution(1920, 1080);
        setSensorSize(36, 24);
    }

    Input stepXform() { return xform[String("steps")].input(0ull)[String("xform")]; }
    Mat4d local() { return stepXform().asMat4(); }
    Mat4d world() const { return cameraPath().transform(0.0, kNoInstance); }
    double focus() { return lensStep("focusDist").asReal(); }
    Vec3d meta(char const* name, AttrType type)
    {
        Input m = stepXform().meta(String(name), type);
        return type == AttrType::Pos3 ? Vec3d{m.asPos3().x(), m.asPos3().y(), m.asPos3().z()} : m.asVec3();
    }

    // The point the camera turns about: focus distance over zoom ahead.
    V3 pivot()
    {
        Mat4d const w = world();
        V3 const z = col(w, 2);
        double const d = focus() / cameraIn("zoom").asReal() / len(z);
        return {w[12] + z[0] * d, w[13] + z[1] * d, w[14] + z[2] * d};
    }

    // A camera at (1, 2, 3), turned off every axis, under the world.
    void placeTurned() { placeAt(Mat4d::makeRotation(0.4, -0.7, 1.1, "xyz") * translation(1, 2, 3)); }

    static Mat4d translation(double x, double y, double z)
    {
        Mat4d m = Mat4d::identity;
        m[12] = x, m[13] = y, m[14] = z;
        return m;
    }
    static Mat4d scaled(double s)
    {
        Mat4d m = Mat4d::identity;
        m[0] = m[5] = m[10] = s;
        return m;
    }

    // Hangs the camera's transform under a new transform node with matrix m.
    void putUnderParent(Mat4d const& m)
    {
        Node parent = scene.createNode(String("xform"), String("parentXf"), String());
        Input worldChildren = scene.world(true)[String("children")];
        ASSERT_TRUE(worldChildren.clearInputs());
        ASSERT_TRUE(worldChildren.appendElement().setNode(parent));
        ASSERT_TRUE(parent[String("children")].appendElement().setNode(xform));
        Input steps = parent[String("steps")];
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        ASSERT_TRUE(step[String("xform")].set(m));
    }
};

// ---- panCamera -----------------------------------------------------------------------

TEST_F(Navigation, PanMovesByTheFilmSeenAtTheFocusDistance)
{
    // Focus 8 m, focal length 42 mm, zoom 1: a delta of 1 is the fitted film
    // (36 x 20.25 mm on 16:9) times 8 / 0.042, against the pointer.
    ASSERT_TRUE(lensStep("focalLen").set(42.0));
    ASSERT_TRUE(lensStep("focusDist").set(8.0));
    double const unit = 8.0 / 0.042;

    Mat4d const moved = panCamera(cameraPath(), {1.0, 0.5}, true);
    EXPECT_NEAR(moved[12], -0.036 * unit, 1e-12);
    EXPECT_NEAR(moved[13], -0.5 * 0.02025 * unit, 1e-12);
    EXPECT_EQ(moved[14], 0.0);
    EXPECT_EQ(local(), moved);
    Vec3d const pos = meta("pos", AttrType::Pos3);
    EXPECT_EQ(pos.x(), moved[12]);
    EXPECT_EQ(pos.y(), moved[13]);

    // Zoom 2 halves the move.
    placeAt(Mat4d::identity);
    ASSERT_TRUE(cameraIn("zoom").set(2.0));
    EXPECT_NEAR(panCamera(cameraPath(), {1.0, 0.0}, true)[12], -0.018 * unit, 1e-12);
}

TEST_F(Navigation, PanWithoutMovementStillWritesTheMetadata)
{
    placeTurned();
    Mat4d const before = local();
    EXPECT_EQ(panCamera(cameraPath(), {0.0, 0.0}, false), before);
    EXPECT_EQ(local(), before);
    Vec3d const pos = meta("pos", AttrType::Pos3);
    EXPECT_EQ(pos.x(), before[12]);
    EXPECT_EQ(pos.y(), before[13]);
    EXPECT_EQ(pos.z(), before[14]);
    EXPECT_NEAR(meta("sca", AttrType::Vec3).x(), 1.0, 1e-15);
}

TEST_F(Navigation, PanFollowsTheViewUnderScaledAndMirroredParents)
{
    double const plain = panCamera(cameraPath(), {1.0, 1.0}, true)[12];
    double const plainY = local()[13];
    ASSERT_LT(plain, 0.0);

    // Under a parent scaled by 2 the camera moves half as far in the parent's
    // space, so as far in the world.
    placeAt(Mat4d::identity);
    putUnderParent(scaled(2.0));
    Mat4d const half = panCamera(cameraPath(), {1.0, 1.0}, true);
    EXPECT_NEAR(half[12], plain / 2.0, 1e-12);
    EXPECT_NEAR(half[13], plainY / 2.0, 1e-12);
    EXPECT_NEAR(world()[12], plain, 1e-12);

    // A mirrored world transform turns the x move around; y is unchanged.
    Mat4d mirror = Mat4d::identity;
    mirror[0] = -1.0;
    putUnderParent(mirror);
    placeAt(Mat4d::identity);
    Mat4d const mirrored = panCamera(cameraPath(), {1.0, 1.0}, true);
    EXPECT_NEAR(mirrored[12], -plain, 1e-12);
    EXPECT_NEAR(mirrored[13], plainY, 1e-12);
}

TEST_F(Navigation, PanInABlownUpRegionMovesByTheRegionsShare)
{
    double const plain = panCamera(cameraPath(), {1.0, 0.0}, true)[12];
    placeAt(Mat4d::identity);
    addRegion({480, 270}, {100, 100}, true);
    EXPECT_NEAR(panCamera(cameraPath(), {1.0, 0.0}, true)[12], plain * 480.0 / 1920.0, 1e-12);

    // A region that is not blown up sees the whole film.
    placeAt(Mat4d::identity);
    addRegion({480, 270}, {100, 100}, false);
    EXPECT_NEAR(panCamera(cameraPath(), {1.0, 0.0}, true)[12], plain, 1e-12);
}

// ---- orbitCamera -----------------------------------------------------------------------

TEST_F(Navigation, OrbitKeepsThePivotAndItsDistance)
{
    ASSERT_TRUE(cameraIn("zoom").set(1.6));
    placeTurned();
    std::mt19937_64 rng(106);
    std::uniform_real_distribution<double> angle(-170.0, 170.0);
    for (int i = 0; i < 40; ++i) {
        V3 const before = pivot();
        Mat4d const m = orbitCamera(cameraPath(), {angle(rng), angle(rng) / 4.0});
        ASSERT_TRUE(finite(m)) << i;
        EXPECT_EQ(local(), m) << i;
        V3 const after = pivot();
        EXPECT_LT(len(minus(after, before)), 1e-9) << i;
        Mat4d const w = world();
        EXPECT_NEAR(len(minus(after, V3{w[12], w[13], w[14]})), 8.0 / 1.6, 1e-9) << i;
        // The orbit turns the camera rigidly.
        EXPECT_NEAR(len(col(w, 0)), 1.0, 1e-12) << i;
        EXPECT_NEAR(len(col(w, 2)), 1.0, 1e-12) << i;
    }
}

TEST_F(Navigation, OrbitByNothingOrAFullTurnReturnsTheCamera)
{
    putUnderParent(Mat4d::makeRotation(0.2, 0.0, -0.3, "xyz") * scaled(1.5));
    placeTurned();
    Mat4d const start = local();
    expectNear(orbitCamera(cameraPath(), {0.0, 0.0}), start, 1e-9, "no delta");
    placeAt(start);
    expectNear(orbitCamera(cameraPath(), {360.0, 0.0}), start, 1e-9, "a full turn");
}

// ---- zoomCamera ------------------------------------------------------------------------

TEST_F(Navigation, ZoomMovesTowardsOrAwayFromThePivot)
{
    struct Case {
        char const* what;
        Vec2d delta;
        double distance; // from the camera to where the pivot was
    };
    Case const cases[] = {
        {"closer", {10, 9}, 8.0 / 1.1},
        {"away", {-10, -9}, 8.0 * 1.1},
        {"a zero sum", {3, -3}, 8.0},
    };
    for (Case const& c : cases) {
        for (bool setFocus : {false, true}) {
            placeTurned();
            ASSERT_TRUE(lensStep("focusDist").set(8.0));
            V3 const p = pivot();
            Mat4d const before = world();
            zoomCamera(cameraPath(), c.delta, setFocus);
            Mat4d const w = world();
            EXPECT_NEAR(len(minus(p, V3{w[12], w[13], w[14]})), c.distance, 1e-12) << c.what;
            // It moves along its view, turning nowhere.
            for (int i = 0; i < 12; ++i)
                EXPECT_NEAR(w[i], before[i], 1e-12) << c.what << ", element " << i;
            EXPECT_NEAR(len(minus(pivot(), p)), setFocus ? 0.0 : std::fabs(8.0 - c.distance), 1e-12) << c.what;
            EXPECT_NEAR(focus(), setFocus ? c.distance : 8.0, 1e-12) << c.what;
        }
    }
    placeAt(Mat4d::identity);
    ASSERT_TRUE(lensStep("focusDist").set(8.0));
    EXPECT_NEAR(zoomCamera(cameraPath(), {10, 9}, true)[14], 8.0 - 8.0 / 1.1, 1e-12);
    EXPECT_NEAR(8.0 - 8.0 / 1.1, 0.7273, 1e-4);
    EXPECT_NEAR(focus(), 7.2727, 1e-4);
}

// ---- zoomExtents -----------------------------------------------------------------------

TEST_F(Navigation, ExtentsFillTheShorterFilmSide)
{
    ASSERT_TRUE(lensStep("focalLen").set(50.0));
    placeTurned();
    Vec3d const centre{4.0, -1.0, 2.5};
    Mat4d const m = zoomExtents(cameraPath(), centre, 1.0);
    ASSERT_TRUE(finite(m));
    Mat4d const w = world();
    V3 const z = col(w, 2);
    V3 const toCentre = minus(V3{centre.x(), centre.y(), centre.z()}, V3{w[12], w[13], w[14]});
    // 1 m over half the fitted 20.25 mm height, at 50 mm.
    EXPECT_NEAR(len(toCentre), 4.938271604938271, 1e-12);
    EXPECT_NEAR((toCentre[0] * z[0] + toCentre[1] * z[1] + toCentre[2] * z[2]) / len(z), 4.938271604938271, 1e-12);
    EXPECT_NEAR(focus(), 4.938271604938271, 1e-15);
    EXPECT_NEAR(pivot()[0], centre.x(), 1e-12);

    // No extent keeps the focus distance: 1e24, as a double and as the
    // single-precision value that float bounds of nothing give.
    for (double none : {1e24, 1.0000000138484279e+24, 1e300}) {
        ASSERT_TRUE(lensStep("focusDist").set(3.0));
        zoomExtents(cameraPath(), centre, none);
        Mat4d const kept = world();
        EXPECT_NEAR(len(minus(V3{centre.x(), centre.y(), centre.z()}, V3{kept[12], kept[13], kept[14]})), 3.0, 1e-12)
            << none;
        EXPECT_EQ(focus(), 3.0) << none;
    }

    // An extent of 0 puts the camera at the centre.
    Mat4d const atCentre = zoomExtents(cameraPath(), {0.0, 0.0, 0.0}, 0.0);
    EXPECT_NEAR(atCentre[12], 0.0, 1e-12);
    EXPECT_NEAR(atCentre[13], 0.0, 1e-12);
    EXPECT_NEAR(atCentre[14], 0.0, 1e-12);
}

// ---- Results that are not finite -------------------------------------------------------

TEST_F(Navigation, NonFiniteResultsLeaveTheTransform)
{
    placeTurned();
    Mat4d const start = local();
    ASSERT_TRUE(lensStep("focusDist").set(8.0));

    // No lens: a focal length of 0 puts the pan infinitely far.
    ASSERT_TRUE(cameraIn("lens").setNode(Node()));
    EXPECT_EQ(panCamera(cameraPath(), {1.0, 1.0}, true), start);
    EXPECT_EQ(local(), start);
    EXPECT_EQ(stepXform().meta(String("pos"), AttrType::Pos3).asPos3(), (tq::math::Pos3d{0, 0, 0}));
    ASSERT_TRUE(cameraIn("lens").setNode(lens));

    // A film side of 0 puts the framing distance at infinity.
    setSensorSize(0, 0);
    EXPECT_EQ(zoomExtents(cameraPath(), {0.0, 0.0, 0.0}, 1.0), start);
    EXPECT_EQ(focus(), 8.0);
    setSensorSize(36, 24);

    // Y and Z parallel: the orbit has no horizontal axis.
    Mat4d degenerate = Mat4d::identity;
    degenerate[4] = 0.0, degenerate[5] = 0.0, degenerate[6] = 1.0;
    placeAt(degenerate);
    EXPECT_EQ(orbitCamera(cameraPath(), {30.0, 10.0}), degenerate);
    EXPECT_EQ(local(), degenerate);
    EXPECT_TRUE(finite(local()));
}

TEST_F(Navigation, AnEmptyPathChangesNothing)
{
    placeTurned();
    Mat4d const start = local();
    EXPECT_EQ(panCamera(Path(), {1.0, 1.0}, true), Mat4d::identity);
    orbitCamera(Path(), {10.0, 10.0});
    zoomCamera(Path(), {10.0, 10.0}, true);
    zoomExtents(Path(), {1.0, 1.0, 1.0}, 1.0);
    EXPECT_EQ(local(), start);
    EXPECT_EQ(focus(), 8.0);
}

// ---- The resolution the navigation fits the film to ------------------------------------

TEST_F(Navigation, SceneResolutionCapsWhatIsNotFullSize)
{
    setResolution(3840, 2160);
    EXPECT_EQ(Scene::resolution(camera, true, false), (Vec2u{1920, 1080}));
    EXPECT_EQ(Scene::resolution(camera, false, false), (Vec2u{1920, 1080}));
    EXPECT_EQ(Scene::resolution(camera, true, true), (Vec2u{3840, 2160}));
}

} // namespace
