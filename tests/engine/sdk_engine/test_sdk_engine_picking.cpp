// Picking on a rendered scene: a square of two metres at ten metres in front
// of the camera (and one behind it, which no pixel may find). The centre
// pixel finds the square's transform and material at the distance its ray
// travels to the plane; a corner pixel sees only the background; queries
// made while edits restart the render wait for it and agree.

#include "engine/sdk_engine/sdk_engine.h"

#include "tests/engine/sdk_engine/buffer_of.h"
#include "tests/engine/sdk_engine/first_step.h"
#include "tests/engine/sdk_engine/start_counter.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using sdk_engine_test::firstStep;
using V3 = math::VecT<3, float>;

using sdk_engine_test::bufferOf;

class PickingScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.loadDefs(String("load-core-nodes-only")));
        Node world = host.world(true);
        Node square = make("mesh", "square");
        ASSERT_TRUE(square.input(String("polygons")).set(bufferOf(polygons, DataType::Vec4u)));
        Input step = firstStep(square);
        ASSERT_TRUE(step.input(String("points")).set(bufferOf(points, DataType::Pos3f)));
        ASSERT_TRUE(step.input(String("normals")).set(bufferOf(normals, DataType::Vec3f)));
        front = place(world, square, "front", 10.0, make("lambert", "frontPaint"));
        back = place(world, square, "back", -10.0, make("lambert", "backPaint"));

        Node camera = make("camera", "cam");
        ASSERT_TRUE(camera.findInput(String("lens")).set(make("lens", "lens")));
        ASSERT_TRUE(camera.findInput(String("sensor")).set(make("sensor", "sensor")));
        ASSERT_TRUE(camera.findInput(String("resolution")).set(math::Vec2d{32, 32}));
        Node holder = make("xform", "camXform");
        holder.findInput(String("children")).appendElement().set(camera);
        world.findInput(String("children")).appendElement().set(holder);
        Node settings = host.settings(true);
        ASSERT_TRUE(settings.findInput(String("camera")).set(camera));
        ASSERT_TRUE(settings.findInput(String("beautyPass")).set(make("beautyPass", "beauty")));

        engine.subscribe(&seen);
        engine.enableInteractiveMode();
        ASSERT_TRUE(engine.loadScene(host));
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(seen.starts.waitFor(1)) << "the render did not start";
    }
    void TearDown() override { engine.stop(true, true); }

    Node make(char const* type, char const* name)
    {
        Node node = host.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }
    // A transform at `z` on the camera's axis holding the square, painted.
    Node place(Node world, Node const& square, char const* name, double z, Node const& paint)
    {
        Node xf = make("xform", name);
        math::Mat4d m = math::Mat4d::identity;
        m.m[14] = z;
        firstStep(xf).input(String("xform")).set(m);
        xf.findInput(String("children")).appendElement().set(square);
        EXPECT_TRUE(xf.findInput(String("material")).set(paint));
        world.findInput(String("children")).appendElement().set(xf);
        return xf;
    }

    std::vector<math::Vec4u> const polygons{math::Vec4u{{0, 1, 2, 3}}};
    std::vector<math::Pos3f> const points{math::Pos3f{{-1, -1, 0}}, math::Pos3f{{1, -1, 0}}, math::Pos3f{{1, 1, 0}},
                                          math::Pos3f{{-1, 1, 0}}};
    std::vector<math::Vec3f> const normals = std::vector<math::Vec3f>(4, math::Vec3f{{0, 0, 1}});
    Engine engine;
    sdk_engine_test::StartCounter seen;
    Scene host;
    Node front, back;
};

TEST_F(PickingScene, CentrePixelFindsTheSquareAtItsDistance)
{
    V3 origin{};
    V3 direction{};
    ASSERT_TRUE(engine.generateRay(origin, direction, 16, 16));
    ASSERT_GT(std::fabs(direction[2]), 0.9f) << "the camera looks along its axis";
    // The square the camera faces, and where the ray meets its plane.
    bool const looksUp = direction[2] > 0.0f;
    Node const facing = looksUp ? front : back;
    double const planeZ = looksUp ? 10.0 : -10.0;
    double const t = (planeZ - origin[2]) / direction[2];
    double const length = std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                                    double(direction[2]) * direction[2]);
    EXPECT_NEAR(engine.pickCameraDistance(16, 16), t * length, 1e-3 * t * length);

    EXPECT_TRUE(engine.pickInstance(16, 16) == facing);
    Node const paint = engine.pickMaterial(16, 16);
    ASSERT_FALSE(paint.isNull());
    EXPECT_EQ(std::string(paint.name().buf()), looksUp ? "frontPaint" : "backPaint");
    // The material node handed back is the host's own, not the render copy's.
    EXPECT_TRUE(paint.scene(false) == host);

    Node instance;
    Node material;
    String id;
    unsigned long long const hash = engine.pickInstanceAndMaterial(instance, material, id, 16, 16);
    EXPECT_NE(hash, 0u);
    EXPECT_TRUE(instance == facing);
    EXPECT_TRUE(material == paint);
    EXPECT_EQ(std::string(id.buf()), "square");
}

TEST_F(PickingScene, CornerPixelSeesOnlyTheBackground)
{
    EXPECT_EQ(engine.pickCameraDistance(0, 0), -1.0f);
    EXPECT_TRUE(engine.pickInstance(0, 0).isNull());
    EXPECT_TRUE(engine.pickMaterial(0, 0).isNull());
    Node instance;
    Node material;
    String id("unchanged");
    EXPECT_EQ(engine.pickInstanceAndMaterial(instance, material, id, 0, 0), 0u);
    EXPECT_TRUE(instance.isNull());
    EXPECT_TRUE(material.isNull());
    // Outside the image there is nothing to pick.
    EXPECT_EQ(engine.pickCameraDistance(-1, 5), -1.0f);
}

TEST_F(PickingScene, QueriesDuringRestartsWaitAndAgree)
{
    V3 origin{};
    V3 direction{};
    ASSERT_TRUE(engine.generateRay(origin, direction, 16, 16));
    bool const looksUp = direction[2] > 0.0f;
    Node const facing = looksUp ? front : back;
    Node const behind = looksUp ? back : front;
    float const depth = engine.pickCameraDistance(16, 16);
    ASSERT_GT(depth, 0.0f);

    // The host moves the square behind the camera again and again, and each
    // move rebuilds the engine scene's geometry and partition and restarts
    // the render, while another thread picks: every answer is the one of the
    // unchanged view.
    auto* impl = static_cast<tq::quelt_sdk::impl::Engine*>(engine.get());
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> asked{0};
    std::thread picker([&] {
        while (!done.load()) {
            if (!(engine.pickInstance(16, 16) == facing) || std::fabs(engine.pickCameraDistance(16, 16) - depth) > 1e-4f)
                ++wrong;
            ++asked;
        }
    });
    Input xform = firstStep(behind).input(String("xform"));
    for (int i = 0; i < 20; ++i) {
        std::uint64_t const runs = impl->actionRuns.load();
        math::Mat4d m = math::Mat4d::identity;
        m.m[14] = (looksUp ? -1.0 : 1.0) * (10.0 + 0.25 * (i + 1));
        xform.set(m);
        // Not an assertion: the picker must be joined first.
        if (!impl->waitForActionRuns(runs + 1, tq_test::kEventLimit)) {
            ADD_FAILURE() << "move " << i << " was not rendered";
            break;
        }
    }
    done = true;
    picker.join();
    EXPECT_GE(impl->actionRuns.load(), 20u);
    EXPECT_FALSE(impl->lastUpdateFailed.load());
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << asked.load();
}

} // namespace
