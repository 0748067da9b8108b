// What the engine scene reads from its SDK scene copy: the ground plane and
// its material, and the live-light groups with their multipliers.

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

class SceneSdkNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<Scene>();
        sdk = scene->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/engine.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(sdk->parseDefs(String(text.str().c_str())));
        settings = Node(sdk->settings(true));
        ASSERT_FALSE(settings.isNull());
    }

    Node make(char const* type, char const* name) { return Node(sdk->createNode(String(type), String(name), String())); }

    std::unique_ptr<Scene> scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node settings;
};

TEST_F(SceneSdkNodes, GroundPlaneAndItsMaterial)
{
    EXPECT_TRUE(scene->groundPlaneNode().isNull());
    Node const plane = make("groundPlane", "ground");
    ASSERT_FALSE(plane.isNull());
    ASSERT_TRUE(settings.findInput("groundPlane").set(plane));
    EXPECT_EQ(scene->groundPlaneNode(), plane);
    EXPECT_TRUE(scene->groundPlaneMaterialNode().isNull()); // nothing on "material"

    // A node that is not a material on the input gives nothing.
    Node const notMaterial = make("xform", "notMaterial");
    // As a scene file can hold them: the SDK's setters refuse these types.
    plane.findInput("material").get()->setNode(notMaterial.get());
    EXPECT_TRUE(scene->groundPlaneMaterialNode().isNull());

    // A type deriving from "material" is a material.
    Node const material = make("testMaterial", "grey");
    ASSERT_FALSE(material.isNull());
    ASSERT_TRUE(plane.findInput("material").set(material));
    EXPECT_EQ(scene->groundPlaneMaterialNode(), material);

    // A ground plane of another type is no ground plane.
    settings.findInput("groundPlane").get()->setNode(notMaterial.get());
    EXPECT_TRUE(scene->groundPlaneNode().isNull());
    EXPECT_TRUE(scene->groundPlaneMaterialNode().isNull());
}

TEST_F(SceneSdkNodes, LiveLightGroupsSkipEmptyGroups)
{
    SceneRenderData& data = scene->renderData;
    data.sdkScene = scene->sdkScene;
    EXPECT_EQ(data.getLiveLightsGroups().size(), 0u);

    Node const live = make("liveLights", "live");
    ASSERT_FALSE(live.isNull());
    ASSERT_TRUE(settings.findInput("liveLights").set(live));
    Node const light = make("xform", "light");
    Input groups = live.findInput("groups");
    ASSERT_FALSE(groups.isNull());
    double const multipliers[] = {2500.0, 7.0, -3.0};
    for (int g = 0; g < 3; ++g) {
        Input group = groups.appendElement();
        ASSERT_FALSE(group.isNull());
        group.input(String("multiplier")).set(multipliers[g]);
        if (g != 1)
            group.input(String("elements")).appendElement().set(light);
    }
    tq::quelt_sdk::InputVector const kept = data.getLiveLightsGroups();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(data.liveMultiplier(kept, 0), 1000.f);
    EXPECT_EQ(data.liveMultiplier(kept, 1), 0.f);
    EXPECT_EQ(data.liveMultiplier(kept, 2), 1.f);
}

} // namespace
