// Surfaces of geometry and light nodes: the class each type gets, the shape
// parameters and bounds each update stores, area lights changing shape and
// keeping their hidden emitter, and the types that get no surface.

#include "tests/engine/geometry_fixture.h"

#include "tests/support/log_capture.h"

#include <cmath>
#include <typeinfo>

namespace {

using namespace geometry_test;
using namespace tq::quelt;
using tq::LogType;
using tq_test::LogCapture;

using SceneSurfaces = GeometryScene;

// Runs the scene pass over geometry and light nodes and checks the surface, material and instance
// each node ends up with. The tests link nodes under the world, hand their paths to pass, then
// look surfaces up by node in surfacesByNode, materials in materialsByNode, and instances by the
// hash of a path. An edited input reaches the surface with the next pass, so tests that change one
// run pass again before looking.
TEST_F(SceneSurfaces, AnalyticShapesStoreParametersAndBounds)
{
    Node polygon2 = place("polygon", "poly2");
    polygon2.input(String("sides")).set(2ull);
    Node polygon6 = place("polygon", "poly6");
    polygon6.input(String("radius")).set(2.0);
    Node plane = place("plane", "plane");
    plane.input(String("sizeX")).set(0.0);
    plane.input(String("sizeY")).set(3.0);
    Node spot = place("spotLight", "spot");
    spot.input(String("radius")).set(0.0);
    Node sun = make("directionalLight", "dir");
    addChild(world, sun);
    Node box = place("box", "box");
    box.input(String("topFace")).set(String("roundingOnly"));
    box.input(String("rounding")).set(String("absolute"));
    Node cylinder = place("cylinder", "cyl");
    Node sphere = place("sphere", "sph");

    ASSERT_TRUE(pass(allPaths({polygon2, polygon6, plane, spot, sun, box, cylinder, sphere})));

    auto* p2 = dynamic_cast<PolygonalSurface*>(scene->surfacesByNode.at(polygon2));
    auto* p6 = dynamic_cast<PolygonalSurface*>(scene->surfacesByNode.at(polygon6));
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(p6, nullptr);
    // Two sides enclose no area: the sector angle is stored as 0 rather than 2π/2, yet the side
    // count is kept as given.
    EXPECT_EQ(p2->sectorAngle, 0.f);
    EXPECT_EQ(p2->sides, 2u);
    EXPECT_FLOAT_EQ(p6->sectorAngle, 2.f * 3.14159265f / 6.f);
    // The bounds are those of the circle of radius 2, not of the hexagon itself, which cannot
    // reach 2 along both x and y. A polygon is flat, so z stays 0.
    EXPECT_EQ(p6->bounds.min.x, -2.f);
    EXPECT_EQ(p6->bounds.max.y, 2.f);
    EXPECT_EQ(p6->bounds.max.z, 0.f);

    auto* quad = dynamic_cast<QuadSurface*>(scene->surfacesByNode.at(plane));
    ASSERT_NE(quad, nullptr);
    // A size of 0 is raised to 0.001, giving x bounds of ±0.0005 about the centre. The size of 3
    // is used as it is and gives 1.5.
    EXPECT_FLOAT_EQ(quad->width, 0.001f);
    EXPECT_FLOAT_EQ(quad->bounds.min.x, -0.0005f);
    EXPECT_FLOAT_EQ(quad->bounds.max.x, 0.0005f);
    EXPECT_FLOAT_EQ(quad->bounds.max.y, 1.5f);

    auto* spotDisk = dynamic_cast<DiskSurface*>(scene->surfacesByNode.at(spot));
    ASSERT_NE(spotDisk, nullptr);
    // A spot light's zero radius is raised too, but to 1e-6 rather than the 0.001 used for a
    // plane's size.
    EXPECT_FLOAT_EQ(spotDisk->radius, 1e-6f);

    auto* dirDisk = dynamic_cast<DiskSurface*>(scene->surfacesByNode.at(sun));
    ASSERT_NE(dirDisk, nullptr);
    EXPECT_EQ(dirDisk->radius, 1.f);
    Instance* dirInstance = instanceOf(pathsTo(sun)[0].hash());
    ASSERT_NE(dirInstance, nullptr);
    // typeid on the dereferenced pointer compares the exact class, where a dynamic_cast would also
    // accept a derived one.
    EXPECT_EQ(typeid(*dirInstance->material), typeid(EmitterDirectional));
    // The material is filed under the light node itself, unlike an area light's, which is filed
    // under its hidden emitter.
    EXPECT_EQ(dirInstance->material, scene->materialsByNode.at(sun));

    auto* bevel = dynamic_cast<BevelBoxSurface*>(scene->surfacesByNode.at(box));
    ASSERT_NE(bevel, nullptr);
    // The two strings set above arrive as topFace 1 for roundingOnly and as relative false for
    // absolute.
    EXPECT_EQ(bevel->topFace, 1u);
    EXPECT_FALSE(bevel->relative);
    EXPECT_FLOAT_EQ(bevel->bounds.max.z, 0.5f);

    auto* cyl = dynamic_cast<CylinderSurface*>(scene->surfacesByNode.at(cylinder));
    ASSERT_NE(cyl, nullptr);
    // The defaults: radius 0.5, height 1, centred on the origin.
    EXPECT_EQ(cyl->bounds.max.z, 0.5f);
    EXPECT_EQ(cyl->bounds.max.x, 0.5f);
    auto* sph = dynamic_cast<SphereSurface*>(scene->surfacesByNode.at(sphere));
    ASSERT_NE(sph, nullptr);
    EXPECT_EQ(sph->bounds.min.z, -1.f);

    // Unchanged parameters leave the Embree scenes alone; an edit marks its
    // own surface only.
    for (Node n : {polygon6, plane, spot, box, cylinder, sphere})
        scene->surfacesByNode.at(n)->embreeDirty = false;
    // The flags were cleared by hand just above, so one that is set after the next pass must come
    // from that pass.
    polygon6.input(String("sides")).set(5ull);
    ASSERT_TRUE(pass(allPaths({polygon2, polygon6, plane, spot, sun, box, cylinder, sphere})));
    // p6 was fetched after the first pass and is still good: a changed parameter updates the
    // surface in place. The angle goes from 2π/6 to 2π/5.
    EXPECT_TRUE(p6->embreeDirty);
    EXPECT_FLOAT_EQ(p6->sectorAngle, 2.f * 3.14159265f / 5.f);
    // polygon2 and the sun are left out because their flags were not cleared before the pass.
    for (Node n : {plane, spot, box, cylinder, sphere})
        EXPECT_FALSE(scene->surfacesByNode.at(n)->embreeDirty) << n.name().buf();
}

TEST_F(SceneSurfaces, BoxTopFaceKinds)
{
    struct Row {
        char const* topFace;
        std::uint32_t kind;
    };
    // A name that is not recognised gives kind 0, the same as "on".
    for (Row const row : {Row{"on", 0u}, Row{"roundingOnly", 1u}, Row{"off", 2u}, Row{"other", 0u}}) {
        // The row's value is part of the node name, so each row gets a box of its own and not a
        // surface left by the row before.
        Node box = place("box", (std::string("box_") + row.topFace).c_str());
        box.input(String("topFace")).set(String(row.topFace));
        ASSERT_TRUE(pass(pathsTo(box)));
        auto* bevel = dynamic_cast<BevelBoxSurface*>(scene->surfacesByNode.at(box));
        ASSERT_NE(bevel, nullptr);
        EXPECT_EQ(bevel->topFace, row.kind) << row.topFace;
        // Rounding is left at its default here, which is relative.
        EXPECT_TRUE(bevel->relative);
    }
}

TEST_F(SceneSurfaces, AreaLightFollowsItsShapeAndDestroysOldSurfaces)
{
    Node light = place("areaLight", "area");
    light.input(String("sizeX")).set(4.0);
    light.input(String("sizeY")).set(2.0);
    // Changing an input does not change the path, so the paths and the hash taken here serve for
    // every pass below.
    PathVector const paths = pathsTo(light);
    unsigned long long const h = paths[0].hash();

    ASSERT_TRUE(pass(paths));
    auto* quad = dynamic_cast<QuadSurface*>(scene->surfacesByNode.at(light));
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(scene->quadSurfaces.size, 1u);

    light.input(String("shape")).set(String("disk"));
    ASSERT_TRUE(pass(paths));
    auto* disk = dynamic_cast<DiskSurface*>(scene->surfacesByNode.at(light));
    ASSERT_NE(disk, nullptr);
    // With a size of 4 by 2 the radius is 1, so it is not half of sizeX, which would give 2.
    EXPECT_EQ(disk->radius, 1.f);
    // The old surface has left its typed list by the end of the pass, so the quad pointer must not
    // be used from here on.
    EXPECT_EQ(scene->quadSurfaces.size, 0u);
    EXPECT_EQ(scene->diskSurfaces.size, 1u);
    ASSERT_NE(instanceOf(h), nullptr);
    // The instance found under the same hash now points at the new surface; left on the old one,
    // it would refer to a surface the scene has dropped.
    EXPECT_EQ(instanceOf(h)->intersector, disk);
    // No replaced surface is still waiting in this list once the pass is over.
    EXPECT_TRUE(scene->unlinkedSurfaces.empty());

    light.input(String("shape")).set(String("rectangle"));
    ASSERT_TRUE(pass(paths));
    EXPECT_NE(dynamic_cast<QuadSurface*>(scene->surfacesByNode.at(light)), nullptr);
    EXPECT_EQ(scene->diskSurfaces.size, 0u);
    EXPECT_EQ(scene->quadSurfaces.size, 1u);
    EXPECT_EQ(instanceOf(h)->intersector, scene->surfacesByNode.at(light));

    // Any other name keeps the quad.
    Surface* kept = scene->surfacesByNode.at(light);
    light.input(String("shape")).set(String("triangle"));
    ASSERT_TRUE(pass(paths));
    EXPECT_EQ(scene->surfacesByNode.at(light), kept);

    // A zero size counts as 0.001.
    light.input(String("sizeX")).set(0.0);
    ASSERT_TRUE(pass(paths));
    // The cast relies on kept still being the light's surface: neither the unknown shape name nor
    // the new size replaced it.
    EXPECT_FLOAT_EQ(static_cast<QuadSurface*>(kept)->width, 0.001f);
}

TEST_F(SceneSurfaces, AreaLightKeepsItsHiddenEmitterInStep)
{
    Node light = place("areaLight", "lamp");
    light.input(String("intensity")).set(2.0);
    light.input(String("multiplier")).set(3.0);
    light.input(String("output")).set(String("scaleByArea"));
    PathVector const paths = pathsTo(light);
    ASSERT_TRUE(pass(paths));

    // The hidden emitter is found by the light's name with _e added.
    Node emitter = sdk.findNode(String("lamp_e"));
    ASSERT_FALSE(emitter.isNull());
    EXPECT_TRUE(emitter.isTypeOf(String("emitter")));
    // Intensity times multiplier is 6, and 48 is eight times that, for a light whose size inputs
    // are untouched.
    EXPECT_DOUBLE_EQ(emitter.input(String("energy")).asReal(), 48.0);
    EXPECT_EQ(std::string(emitter.input(String("unit")).asString().buf()), "lux");
    EXPECT_EQ(std::string(emitter.input(String("falloff")).asString().buf()), "quadratic");
    Instance* inst = instanceOf(paths[0].hash());
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(typeid(*inst->material), typeid(EmitterArea));
    // The emitter node, not the light, is the key for this material.
    EXPECT_EQ(inst->material, scene->materialsByNode.at(emitter));
    EXPECT_NE(inst->flags & instanceMaterialFound, 0u);

    light.input(String("output")).set(String("absolute"));
    ASSERT_TRUE(pass(paths));
    // The second pass finds the emitter it made before and rewrites its inputs, so the handle
    // taken earlier reads the new unit.
    EXPECT_EQ(sdk.findNode(String("lamp_e")), emitter);
    EXPECT_EQ(std::string(emitter.input(String("unit")).asString().buf()), "lumen");
}

TEST_F(SceneSurfaces, AssignedEmitterMaterialMakesNoHiddenEmitter)
{
    Node light = make("areaLight", "owned");
    Node xf = make("xform", "ownedXf");
    Node own = make("emitter", "ownEmitter");
    // The material sits on the transform above the light, not on the light, and still counts as
    // assigned to it.
    xf.input(String("material")).set(own);
    addChild(xf, light);
    addChild(world, xf);
    // The emitter is registered before the pass, so that materialsByNode has an entry for it to
    // compare with below.
    scene->addMaterial(own);
    ASSERT_TRUE(pass(pathsTo(light)));
    EXPECT_TRUE(sdk.findNode(String("owned_e")).isNull());
    Instance* inst = instanceOf(pathsTo(light)[0].hash());
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->material, scene->materialsByNode.at(own));
}

TEST_F(SceneSurfaces, SunAndBlobSystemAreSilentRibbonFailsThePass)
{
    Node sun = make("sun", "theSun");
    addChild(world, sun);
    Node blobs = place("blobSystem", "blobs");
    {
        // The inner block ends this capture before the ribbon's begins, so the two sets of
        // messages stay apart.
        LogCapture log;
        EXPECT_TRUE(pass(allPaths({sun, blobs})));
        EXPECT_FALSE(log.contains("not found"));
        EXPECT_FALSE(log.contains("Unsupported"));
    }
    // at throws for a missing key, so this also shows that the node has an entry, holding null: it
    // was handled but has no surface.
    EXPECT_EQ(scene->surfacesByNode.at(sun), nullptr);
    EXPECT_EQ(scene->surfacesByNode.at(blobs), nullptr);
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots);

    Node ribbon = place("ribbon", "rib");
    LogCapture log;
    EXPECT_FALSE(pass(pathsTo(ribbon)));
    // The ribbon gives two messages: a warning that its type is unsupported, and an error that no
    // intersector was found for the node.
    EXPECT_TRUE(log.has(LogType::Warning, "Unsupported ribbon (geometry) node: rib"));
    EXPECT_TRUE(log.has(LogType::Error, "Intersector for node rib not found."));
    // The failed node leaves no instance behind; only the reserved slots remain.
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots);
}

} // namespace
