// The environment of the four illumination channels: which environment each
// channel uses, the sun disks and emitters, the fixed instances of image
// domes and suns with their flags, the ground plane and the debug cylinder.

#include "tests/engine/scene_nodes_fixture.h"

#include "engine/geometry/ground_surface.h"
#include "engine/images/image.h"

#include "tests/support/log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using namespace tq::quelt;
using engine_test::SceneNodesTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Node;

// A small float image file; the dome names it without its extension, which
// the dome's default ".exr" completes.
class TempImage {
public:
    TempImage()
    {
        m_stem = "/tmp/envmat_dome_" + std::to_string(::getpid());
        Rgb const pixels[8] = {{1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {2, 2, 2}};
        m_saved = Image::Save(String((m_stem + ".exr").c_str()), pixels, uint2{4, 2}, String());
    }
    ~TempImage() { std::remove((m_stem + ".exr").c_str()); }
    String path() const { return String(m_stem.c_str()); }
    bool saved() const { return m_saved; }

private:
    std::string m_stem;
    bool m_saved = false;
};

class SceneEnvironment : public SceneNodesTest {
protected:
    SceneAtmosphereData& channel(unsigned c) { return scene->environmentSystem.atmospheres[c]; }
    Environment* environment(unsigned c) { return scene->environmentSystem.system.environments[c]; }
    Instance* slot(unsigned i) { return scene->instances[i]; }

    bool update()
    {
        return scene->updateSdkEnvironment(flags, tq::quelt_sdk::PathVector());
    }

    // After any set: the atmosphere's fixed instances except those of the
    // illumination channel (slots 4 and 5) keep out of emitter preparation.
    void expectNotLightingFlags()
    {
        for (unsigned i = 2; i < 10; ++i) {
            if (slot(i) == nullptr)
                continue;
            bool const lights = i == 4 || i == 5;
            EXPECT_EQ((slot(i)->flags & instanceNotLighting) != 0, !lights) << "slot " << i;
        }
    }
};

TEST_F(SceneEnvironment, ColorDomeWithoutSun)
{
    Node const dome = make("colorDome", "dome");
    setSetting("environment", dome);
    EXPECT_TRUE(update());
    EXPECT_EQ(scene->environmentSystem.environmentNode, dome);
    for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(environment(c), &channel(c).colorDome);
        EXPECT_EQ(channel(c).colorDome.node, dome);
        EXPECT_EQ(channel(c).sunDisk.radius, 0.f);
        EXPECT_TRUE(channel(c).sunDisk.node.isNull());
        EXPECT_EQ(channel(c).sunInstance, nullptr);
        EXPECT_EQ(channel(c).iblInstance, nullptr);
        EXPECT_EQ(slot(2 + 2 * c), nullptr);
        EXPECT_EQ(slot(3 + 2 * c), nullptr);
        EXPECT_TRUE(channel(c).sunEmitter.node.isNull());
        EXPECT_EQ(channel(c).sunEmitter.environment, nullptr);
    }
}

TEST_F(SceneEnvironment, SkyDomeWithoutSunSuppliesTheSun)
{
    // The sky's solar context gives its sun's rotation in the SDK layout; the
    // instance takes it the way every SDK transform enters an instance.
    Node const sky = make("skyDome", "sky");
    tq::math::Mat3d const r = sky.findOutput("outXform").asMat3(nullptr);
    tq::math::Mat4d sdk4 = tq::math::Mat4d::identity;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            sdk4.at(row, col) = r.at(row, col);
    Matrix4d const expected = Matrix4d::fromSdk(sdk4);
    setSetting("environment", sky);
    EXPECT_TRUE(update());
    for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(environment(c), &channel(c).hosekSky);
        DiskSurface const& disk = channel(c).sunDisk;
        EXPECT_EQ(disk.radius, 1.f);
        EXPECT_EQ(disk.node, sky);
        EXPECT_EQ(disk.bounds.min.x, -1.f);
        EXPECT_EQ(disk.bounds.max.y, 1.f);
        EXPECT_EQ(disk.bounds.max.z, 0.f);
        Instance* sun = slot(3 + 2 * c);
        ASSERT_NE(sun, nullptr);
        EXPECT_EQ(channel(c).sunInstance, sun);
        EXPECT_EQ(sun->intersector, &channel(c).sunDisk);
        EXPECT_EQ(sun->material, &channel(c).sunEmitter);
        EXPECT_EQ(sun->index, 3 + 2 * c);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(sun->referenceMatrix.m[i][j], expected.m[i][j]) << i << "," << j;
        // The sky supplies the sun's radiance.
        EXPECT_EQ(channel(c).sunEmitter.node, sky);
        EXPECT_EQ(channel(c).sunEmitter.environment, &channel(c).hosekSky);
    }
    expectNotLightingFlags();

    // Taking the sky away shrinks the disks and empties the sun slots.
    DiskSurface& disk = channel(0).sunDisk;
    disk.embreeDirty = false;
    ASSERT_TRUE(settings.findInput("environment").set(Node()));
    EXPECT_TRUE(update());
    EXPECT_EQ(disk.radius, 0.f);
    EXPECT_TRUE(disk.embreeDirty);
    EXPECT_EQ(slot(3), nullptr);
    // Unchanged radius: the disk is not marked for a rebuild.
    disk.embreeDirty = false;
    EXPECT_TRUE(update());
    EXPECT_FALSE(disk.embreeDirty);
}

TEST_F(SceneEnvironment, SunWithColorDome)
{
    Node const dome = make("colorDome", "dome");
    Node const sun = make("sun", "sun");
    setSetting("environment", dome);
    setSetting("sun", sun);
    EXPECT_EQ(scene->sunNode(), sun);
    EXPECT_TRUE(update());
    for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(environment(c), &channel(c).colorDome);
        EXPECT_EQ(channel(c).sunDisk.node, sun);
        EXPECT_EQ(channel(c).sunDisk.radius, 1.f);
        ASSERT_NE(slot(3 + 2 * c), nullptr);
        EXPECT_EQ(channel(c).sunEmitter.node, sun);
        EXPECT_EQ(channel(c).sunEmitter.environment, &channel(c).colorDome);
        EXPECT_EQ(slot(2 + 2 * c), nullptr);
    }
    expectNotLightingFlags();
}

TEST_F(SceneEnvironment, ImageDomeWithColorDomeBackground)
{
    TempImage image;
    ASSERT_TRUE(image.saved());
    Node const dome = make("imageDome", "dome");
    Node const background = make("colorDome", "background");
    ASSERT_TRUE(dome.findInput("file").set(image.path()));
    ASSERT_TRUE(dome.findInput("overrides.background").set(background));
    setSetting("environment", dome);
    EXPECT_TRUE(update());

    EXPECT_EQ(environment(0), &channel(0).colorDome);
    EXPECT_EQ(channel(0).colorDome.node, background);
    EXPECT_EQ(slot(2), nullptr);
    // Every channel the dome serves places its map, with the dome's emitter.
    for (unsigned c = 1; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(environment(c), &channel(c).ibl);
        EXPECT_EQ(channel(c).ibl.node, dome);
        EXPECT_TRUE(channel(c).ibl.mapLoaded());
        ASSERT_NE(slot(2 + 2 * c), nullptr);
        EXPECT_EQ(channel(c).iblInstance, slot(2 + 2 * c));
        EXPECT_EQ(slot(2 + 2 * c)->intersector, &channel(c).ibl.sphericalMap);
        EXPECT_EQ(slot(2 + 2 * c)->material, &channel(c).ibl.emitter);
        EXPECT_EQ(slot(3 + 2 * c), nullptr); // no sun
    }
    // Only the map of the channel that lights the scene can be sampled.
    EXPECT_TRUE(channel(illumination).ibl.sphericalMap.sampleable());
    EXPECT_FALSE(channel(reflection).ibl.sphericalMap.sampleable());
    expectNotLightingFlags();

    // A second set makes the fixed instances anew, with the same flags.
    EXPECT_TRUE(update());
    EXPECT_NE(slot(4), nullptr);
    expectNotLightingFlags();

    // An image that does not load leaves the dome in use but its slot empty.
    ASSERT_TRUE(dome.findInput("file").set(String("/nonexistent/envmat/dome.hdr")));
    EXPECT_TRUE(update());
    for (unsigned c = 1; c < 4; ++c) {
        EXPECT_EQ(environment(c), &channel(c).ibl);
        EXPECT_EQ(slot(2 + 2 * c), nullptr);
        EXPECT_EQ(channel(c).iblInstance, nullptr);
    }
}

TEST_F(SceneEnvironment, OverrideChainThroughASecondDomeToAnImage)
{
    TempImage image;
    Node const first = make("imageDome", "first");
    Node const second = make("imageDome", "second");
    Node const picture = make("testImage", "picture");
    ASSERT_TRUE(picture.findInput("file").set(image.path()));
    ASSERT_TRUE(first.findInput("overrides.reflection").set(second));
    // The stand-in image type is neither an environment nor a path; it goes
    // in as a scene file can hold it.
    ASSERT_TRUE(second.findInput("overrides.reflection").get()->setNode(picture.get()));
    setSetting("environment", first);
    EXPECT_TRUE(update());

    // The reflection channel uses the second dome with the image override;
    // the picture is no path node and the second dome names no file of its
    // own, so no map is placed.
    EXPECT_EQ(environment(reflection), &channel(reflection).ibl);
    EXPECT_EQ(channel(reflection).ibl.node, second);
    EXPECT_FALSE(channel(reflection).ibl.mapLoaded());
    EXPECT_EQ(slot(6), nullptr);
    // The other channels use the first dome, which has no image.
    EXPECT_EQ(channel(illumination).ibl.node, first);
    EXPECT_EQ(slot(4), nullptr);
}

TEST_F(SceneEnvironment, SunEmittersRefreshOnlyOnChangeOrSunFlag)
{
    Node const dome = make("colorDome", "dome");
    Node const sun = make("sun", "sun");
    setSetting("environment", dome);
    setSetting("sun", sun);
    EXPECT_TRUE(update());

    Node const marker = make("lambert", "marker");
    auto mark = [&] {
        for (unsigned c = 0; c < 4; ++c)
            channel(c).sunEmitter.node = marker;
    };
    auto refreshed = [&] {
        unsigned n = 0;
        for (unsigned c = 0; c < 4; ++c)
            n += channel(c).sunEmitter.node == sun ? 1u : 0u;
        return n;
    };
    mark();
    scene->setAtmospheres(*environment(0), *environment(1), *environment(2), *environment(3), flags);
    scene->setAtmospheres(*environment(0), *environment(1), *environment(2), *environment(3), flags);
    EXPECT_EQ(refreshed(), 0u);
    flags.sun = true;
    scene->setAtmospheres(*environment(0), *environment(1), *environment(2), *environment(3), flags);
    EXPECT_EQ(refreshed(), 4u);

    // A changed environment refreshes its own channel only.
    flags.sun = false;
    mark();
    scene->setAtmospheres(*environment(0), channel(1).hosekSky, *environment(2), *environment(3), flags);
    EXPECT_EQ(refreshed(), 1u);
    EXPECT_EQ(channel(1).sunEmitter.node, sun);
}

TEST_F(SceneEnvironment, NoEnvironmentAndNoLightIsReported)
{
    std::string const warning = "Rendering with no emitters or environment.";
    {
        tq_test::LogCapture log;
        EXPECT_TRUE(update());
        EXPECT_EQ(log.count(LogType::Warning, warning), 1u) << log.dump();
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_EQ(environment(c), &channel(c).colorDome);
            EXPECT_TRUE(channel(c).colorDome.node.isNull());
        }
    }
    {
        // A visible light is enough.
        Node const world(sdk->world(true));
        Node lamp = make("pointLight", "lamp");
        ASSERT_TRUE(lamp.parentTo(world));
        tq::quelt_sdk::PathVector const paths = world.paths(String("light"), true);
        ASSERT_EQ(paths.size(), 1u);
        tq_test::LogCapture log;
        EXPECT_TRUE(scene->updateSdkEnvironment(flags, paths));
        EXPECT_EQ(log.count(LogType::Warning, warning), 0u) << log.dump();
    }
    {
        // So is a sun; without an environment the sun disks wait for the
        // render preparation's own set.
        setSetting("sun", make("sun", "sun"));
        tq_test::LogCapture log;
        EXPECT_TRUE(update());
        EXPECT_EQ(log.count(LogType::Warning, warning), 0u) << log.dump();
        EXPECT_EQ(slot(3), nullptr);
        EXPECT_TRUE(scene->environmentSystem.set(*scene, Node(), scene->sunNode(), flags));
        EXPECT_NE(slot(3), nullptr);
    }
}

TEST_F(SceneEnvironment, GroundPlaneHeightUvAndMaterial)
{
    Node const plane = make("groundPlane", "ground");
    setSetting("groundPlane", plane);
    EXPECT_TRUE(scene->updateSdkGroundPlane(flags));
    auto* ground = dynamic_cast<GroundSurface*>(scene->groundPlaneIntersector());
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->height, -1e-6f);
    EXPECT_EQ(ground->uvRepeat.x, 1.f);
    EXPECT_EQ(ground->uvRepeat.y, 1.f);
    EXPECT_EQ(ground->uvRotationCos, 1.f);
    EXPECT_EQ(ground->uvRotationSin, 0.f);
    ASSERT_NE(scene->groundPlaneInstance(), nullptr);
    EXPECT_EQ(scene->groundPlaneInstance()->intersector, ground);
    EXPECT_EQ(scene->groundPlaneInstance()->material, &scene->fallbackMaterial);
    EXPECT_EQ(scene->groundPlaneInstance()->index, 0u);

    // Elevation 2 under a scene scale of 0.5 along z.
    Node const world(sdk->world(true));
    tq::quelt_sdk::Input steps = world.findInput("steps");
    tq::quelt_sdk::Input step = steps.inputCount() > 0 ? steps[0ull] : steps.appendElement();
    tq::math::Mat4d axes = tq::math::Mat4d::identity;
    axes.at(2, 2) = 0.5;
    ASSERT_TRUE(step.input(String("xform")).set(axes));
    ASSERT_EQ(sdk->scale()[2], 0.5);
    ASSERT_TRUE(plane.findInput("elevation").set(2.0));
    ASSERT_TRUE(plane.findInput("uvTransform.repeat").set(tq::math::Vec2d{2, 3}));
    ASSERT_TRUE(plane.findInput("uvTransform.offset").set(tq::math::Vec2d{0.5, 0.25}));
    ASSERT_TRUE(plane.findInput("uvTransform.rotation").set(30.0));

    Node const grey = make("lambert", "grey");
    ASSERT_TRUE(plane.findInput("material").set(grey));
    ASSERT_TRUE(scene->updateSdkSceneMaterials(flags));
    EXPECT_TRUE(scene->updateSdkGroundPlane(flags));
    EXPECT_EQ(scene->groundPlaneIntersector(), ground); // updated in place
    EXPECT_EQ(ground->height, 1.f - 1e-6f);
    EXPECT_EQ(ground->uvRepeat.x, 2.f);
    EXPECT_EQ(ground->uvRepeat.y, 3.f);
    EXPECT_EQ(ground->uvOffset.x, 0.5f);
    EXPECT_EQ(ground->uvOffset.y, 0.25f);
    float const angle = static_cast<float>(30.0 * 0.017453292519943295);
    EXPECT_EQ(ground->uvRotationSin, std::sin(angle));
    EXPECT_EQ(ground->uvRotationCos, std::cos(angle));
    EXPECT_EQ(scene->groundPlaneInstance()->material, scene->addMaterial(grey));

    // A material that has no engine material yet gives the fallback.
    Node const later = make("lambert", "later");
    ASSERT_TRUE(plane.findInput("material").set(later));
    EXPECT_TRUE(scene->updateSdkGroundPlane(flags));
    EXPECT_EQ(scene->groundPlaneInstance()->material, &scene->fallbackMaterial);

    // Removal empties slot 0 of both lists.
    ASSERT_TRUE(settings.findInput("groundPlane").set(Node()));
    EXPECT_TRUE(scene->updateSdkGroundPlane(flags));
    EXPECT_EQ(scene->groundPlaneIntersector(), nullptr);
    EXPECT_EQ(scene->groundPlaneInstance(), nullptr);
}

TEST_F(SceneEnvironment, GroundPlaneWithANonMaterialGetsTheFallback)
{
    Node const plane = make("groundPlane", "ground");
    setSetting("groundPlane", plane);
    // The input does not accept it in every editor, but a scene file can
    // hold it: it is no material.
    (void)plane.findInput("material").set(make("xform", "notMaterial"));
    EXPECT_TRUE(scene->updateSdkGroundPlane(flags));
    ASSERT_NE(scene->groundPlaneInstance(), nullptr);
    EXPECT_EQ(scene->groundPlaneInstance()->material, &scene->fallbackMaterial);
}

TEST_F(SceneEnvironment, FixedInstancesAreOwnedBySlot)
{
    DiskSurface disk;
    MaterialLambert material{Node()};
    ElementMaterials const none;
    Instance* a = scene->setFixedInstance(7, tq::quelt_sdk::Path(), 0, disk, Matrix4d::identity(), material, none);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(scene->instances[7], a);
    EXPECT_EQ(a->index, 7u);
    // The default flags of a path without render flags.
    EXPECT_EQ(a->flags, Instance::ComputeFlags(Node(), true, true));
    // Filling the slot again re-initialises the same instance.
    EXPECT_EQ(scene->setFixedInstance(7, tq::quelt_sdk::Path(), 0, disk, Matrix4d::identity(), material, none), a);
    scene->deleteFixedSunInstances();
    EXPECT_EQ(scene->instances[7], nullptr);
    scene->deleteFixedInstance(7); // nothing left to delete
    EXPECT_EQ(scene->setFixedInstance(10, tq::quelt_sdk::Path(), 0, disk, Matrix4d::identity(), material, none),
              nullptr);
}

// The view the solvers read is made with the scene; each update's fixed
// instances, environments and ground plane must show through it, not the
// state of the scene when the view was made.
TEST_F(SceneEnvironment, ViewShowsTheStateOfEachUpdate)
{
    SceneView const& view = scene->view();
    auto expectViewOfScene = [&] {
        EXPECT_EQ(view.camera, scene->camera);
        EXPECT_EQ(view.groundPlaneInstance(), scene->groundPlaneInstance());
        EXPECT_EQ(view.groundPlaneIntersector(), scene->groundPlaneIntersector());
        EXPECT_EQ(view.instances.size, scene->instances.size);
        for (unsigned c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            AtmosphereView const& atmosphere = view.atmospheres[c];
            EXPECT_EQ(view.environmentSystem.environments[c], environment(c));
            EXPECT_EQ(atmosphere.colorDome, &channel(c).colorDome);
            EXPECT_EQ(atmosphere.ibl, &channel(c).ibl);
            EXPECT_EQ(*atmosphere.iblInstance, channel(c).iblInstance);
            EXPECT_EQ(*atmosphere.sunInstance, channel(c).sunInstance);
        }
    };

    TempImage image;
    ASSERT_TRUE(image.saved());
    Node const dome = make("imageDome", "dome");
    ASSERT_TRUE(dome.findInput("file").set(image.path()));
    setSetting("environment", dome);
    setSetting("sun", make("sun", "sun"));
    setSetting("groundPlane", make("groundPlane", "ground"));
    EXPECT_TRUE(update());
    EXPECT_TRUE(scene->updateSdkGroundPlane(flags));
    ASSERT_NE(*view.atmospheres[illumination].iblInstance, nullptr);
    ASSERT_NE(*view.atmospheres[illumination].sunInstance, nullptr);
    ASSERT_NE(view.groundPlaneInstance(), nullptr);
    expectViewOfScene();

    // Back to a plain dome without a sun: the fixed instances go.
    setSetting("environment", make("colorDome", "plain"));
    ASSERT_TRUE(settings.findInput("sun").set(Node()));
    EXPECT_TRUE(update());
    EXPECT_EQ(view.environmentSystem.environments[illumination], view.atmospheres[illumination].colorDome);
    EXPECT_EQ(*view.atmospheres[illumination].iblInstance, nullptr);
    EXPECT_EQ(*view.atmospheres[illumination].sunInstance, nullptr);
    expectViewOfScene();
}

// The debug switches are read once per process, so each case runs in a
// child process of its own.
TEST(SceneDebugCylinder, ExistsOnlyWhileASwitchIsOn)
{
    auto run = [](char const* variable) {
        if (variable != nullptr)
            ::setenv(variable, "1", 1);
        else {
            ::unsetenv("QUELT_DRAW_NORMALS");
            ::unsetenv("QUELT_DRAW_TANGENT_FRAMES");
        }
        Scene scene;
        UpdateFlags flags{};
        if (variable == nullptr) {
            // One left from a run with a switch on is removed.
            scene.intersectors[1] = new CylinderSurface();
        }
        if (!scene.updateSdkCylinder(flags))
            std::_Exit(10);
        auto* cylinder = dynamic_cast<CylinderSurface*>(scene.intersectors[1]);
        if (variable == nullptr)
            std::_Exit(cylinder == nullptr ? 0 : 11);
        if (cylinder == nullptr || cylinder->radius != 0.03f || cylinder->height != 1.0f || !cylinder->embreeDirty ||
            cylinder->index != 1 || cylinder->bounds.max.z != 0.5f || cylinder->bounds.min.x != -0.03f)
            std::_Exit(12);
        // Unchanged: not marked again.
        cylinder->embreeDirty = false;
        scene.updateSdkCylinder(flags);
        std::_Exit(scene.intersectors[1] == cylinder && !cylinder->embreeDirty ? 0 : 13);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run("QUELT_DRAW_NORMALS"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run("QUELT_DRAW_TANGENT_FRAMES"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(nullptr), ::testing::ExitedWithCode(0), "");
}

} // namespace
