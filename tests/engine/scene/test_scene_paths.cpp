// Visible paths become instances: hashes per instancer element and grass,
// stale instances dropped after the first build, meshes built once per pass,
// clean paths left alone and per-element materials.

#include "tests/engine/geometry_fixture.h"

#include "engine/geometry/grass.h"

#include "tests/support/log_capture.h"

#include <algorithm>

namespace {

using namespace geometry_test;
using namespace tq::quelt;
using tq::math::Mat4f;

using ScenePaths = GeometryScene;

// The offset goes into flat element 12. InstancerElementsGetCombinedHashes reads the same offset
// back as `instance->matrix.m[0][3]`, so the instance's matrix holds the translation in its last
// column.
Mat4f translation(float x)
{
    Mat4f m = Mat4f::identity;
    m.m[12] = x;
    return m;
}

// One path through an instancer fans out into one instance per stored matrix. Each gets the key
// `combine(h, i)`, where h is the path's own hash and i the element's position, so three matrices
// give `combine(h, 0)` to `combine(h, 2)`.
TEST_F(ScenePaths, InstancerElementsGetCombinedHashes)
{
    Node disk = make("disk", "d");
    Node inst = makeInstancer("instancer", "inst", {translation(1), translation(2), translation(3)});
    addChild(inst, disk);
    addChild(world, inst);
    PathVector const paths = pathsTo(disk);
    ASSERT_EQ(paths.size(), 1u);
    unsigned long long const h = paths[0].hash();

    // The matrices lie under `steps[0].instances`. Checking the count before the pass separates a
    // badly built instancer from a fault in the pass itself.
    Input const stored = inst.findInput(String("steps")).input(0ull).input(String("instances"));
    ASSERT_EQ(stored.asBuffer().count, 3u) << stored.path().buf();
    ASSERT_TRUE(pass(paths));
    auto const hashes = scene->getPathHashes(paths[0]);
    ASSERT_EQ(hashes.size(), 3u);
    for (unsigned long long i = 0; i < 3; ++i) {
        EXPECT_EQ(hashes[i], combine(h, i));
        Instance* instance = instanceOf(combine(h, i));
        ASSERT_NE(instance, nullptr) << i;
        EXPECT_EQ(instance->instancerIndex, i);
        EXPECT_EQ(instance->hash, combine(h, i));
        // The translations were 1, 2 and 3, so element i must sit at x = i + 1; this ties each
        // hash to its own matrix and not just to some matrix.
        EXPECT_NEAR(instance->matrix.m[0][3], static_cast<double>(i + 1), 1e-12);
    }
    // The list begins with reserved slots that belong to no path, so expected sizes are written as
    // an offset from `reservedInstanceSlots`.
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots + 3);

    // An empty buffer makes nothing, and the earlier instances go as stale.
    Input instances = inst.input(String("steps")).input(0ull).input(String("instances"));
    instances.setBuffer(tq::BufRef());
    // The hashes are empty before the next pass has run, so they follow the node's current inputs.
    // The old instances leave the list only with the pass below.
    EXPECT_TRUE(scene->getPathHashes(paths[0]).empty());
    ASSERT_TRUE(pass(paths));
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots);
    EXPECT_EQ(instanceOf(combine(h, 0)), nullptr);
}

TEST_F(ScenePaths, StaleInstancesGoExceptOnTheFirstBuild)
{
    Node a = place("disk", "a");
    Node b = place("sphere", "b");
    // Pointers are saved, not just the count, so that a reserved slot refilled with another
    // instance would be noticed too.
    Instance* fixedBefore[reservedInstanceSlots];
    for (std::uint64_t i = 0; i < reservedInstanceSlots; ++i)
        fixedBefore[i] = scene->instances[i];

    // The flag starts out true and the pass clears it. Only passes after that one drop instances,
    // which the next step relies on.
    ASSERT_TRUE(scene->firstBuild);
    ASSERT_TRUE(pass(allPaths({a, b})));
    EXPECT_FALSE(scene->firstBuild);
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots + 2);
    // Taken now so that b's instance can be looked up by key after it has gone. b itself stays in
    // the world; it is merely left out of the paths handed to the next pass.
    unsigned long long const hb = pathsTo(b)[0].hash();

    // b leaves the visible paths: its instance goes from list and map.
    ASSERT_TRUE(pass(pathsTo(a)));
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots + 1);
    EXPECT_EQ(instanceOf(hb), nullptr);
    for (std::uint64_t i = 0; i < reservedInstanceSlots; ++i)
        EXPECT_EQ(scene->instances[i], fixedBefore[i]);

    // On a first build nothing is dropped and every instance is new.
    Instance* old = instanceOf(pathsTo(a)[0].hash());
    // An empty path list leaves a's instance as stale as b's was above, so the flag alone keeps
    // it. The same pointer in the first slot after the reserved ones shows that it was kept and
    // not rebuilt.
    scene->firstBuild = true;
    ASSERT_TRUE(pass(PathVector()));
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots + 1);
    EXPECT_EQ(scene->instances[reservedInstanceSlots], old);
}

// A mesh under two transforms has two paths but one surface. Calling the surface steps directly,
// without `pass()`, lets the test look at the mesh between its first and second path.
TEST_F(ScenePaths, MeshOnTwoPathsIsBuiltOnce)
{
    Node mesh = makeMesh("m");
    Node x1 = make("xform", "x1");
    Node x2 = make("xform", "x2");
    addChild(x1, mesh);
    addChild(x2, mesh);
    addChild(world, x1);
    addChild(world, x2);
    PathVector const paths = pathsTo(mesh);
    ASSERT_EQ(paths.size(), 2u);

    // `built` has to be the same vector for each call of the pass: it ends with one entry after
    // two paths, and it is what tells the second call that the mesh is done. `other` collects the
    // meshes that could not be built.
    tq::quelt_sdk::NodeVector built, other, skipped;
    bool ok = true;
    // This has to come first, as the lookup in `surfacesByNode` on the next line needs the entry
    // it makes.
    ASSERT_NE(scene->findOrCreateSurface(mesh, skipped, ok), nullptr);
    auto* engineMesh = static_cast<Mesh*>(scene->surfacesByNode.at(mesh));
    Material const* material = nullptr;
    ASSERT_TRUE(scene->updateSurface(paths[0], other, built, material, ok));
    EXPECT_TRUE(engineMesh->valid);
    EXPECT_EQ(engineMesh->points.size, 4u);
    engineMesh->points.free(); // a second build would bring them back
    ASSERT_TRUE(scene->updateSurface(paths[1], other, built, material, ok));
    EXPECT_EQ(engineMesh->points.size, 0u);
    EXPECT_EQ(built.size(), 1u);
    EXPECT_TRUE(ok);

    // A mesh whose build fails (an index past its points) is listed once
    // per path that reaches it.
    Node broken = makeMesh("broken");
    // The fixture's mesh has four points, so valid indices run from 0 to 3 and the 9 makes the
    // build fail.
    static std::vector<tq::math::Vec4u> const pastThePoints = {tq::math::Vec4u{{0, 1, 2, 9}}};
    broken.input(String("polygons")).set(geometry_test::bufferOf(pastThePoints, tq::DataType::Vec4u));
    addChild(x1, broken);
    addChild(x2, broken);
    ASSERT_NE(scene->findOrCreateSurface(broken, skipped, ok), nullptr);
    for (Path const& p : pathsTo(broken))
        EXPECT_TRUE(scene->updateSurface(p, other, built, material, ok));
    // `updateSurface` returns true for the broken mesh as well, so the test reads the failure from
    // this list. Two paths give two entries: the list is not free of duplicates.
    EXPECT_EQ(std::count(other.begin(), other.end(), broken), 2);
}

TEST_F(ScenePaths, GrassInstancesFollowTheGrassNode)
{
    Node mesh = makeMesh("lawnMesh");
    Node xf = make("xform", "lawnXf");
    addChild(xf, mesh);
    addChild(world, xf);
    Node grass = make("grass", "blades");
    mesh.input(String("grass")).set(grass);
    PathVector const paths = pathsTo(mesh);
    unsigned long long const h = paths[0].hash();
    // The grass node's hash changes with its inputs. Keeping g1 from before the length is edited
    // lets the test look for the old instance later.
    unsigned long long const g1 = grass.hash(tq::StringVector());

    ASSERT_TRUE(pass(paths));
    auto const hashes = scene->getPathHashes(paths[0]);
    // Unlike an instancer, grass adds to the plain path: h stays for the mesh itself and
    // `combine(h, g1)` is the extra one for its blades.
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], h);
    EXPECT_EQ(hashes[1], combine(h, g1));
    EXPECT_NE(scene->grassByNode.at(mesh), nullptr);
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots + 2);
    Instance* grassInstance = instanceOf(combine(h, g1));
    ASSERT_NE(grassInstance, nullptr);
    ASSERT_NE(instanceOf(h), nullptr);
    // The order here is the reverse of the hash list, where the mesh's own hash stands first.
    EXPECT_LT(grassInstance->index, instanceOf(h)->index); // the grass comes first
    // The blades grew over the unit quad, in its object space.
    auto const* blades = static_cast<tq::quelt::Grass const*>(scene->grassByNode.at(mesh));
    ASSERT_NE(blades, nullptr);
    EXPECT_GT(blades->onGetNumElements(), 0u);
    EXPECT_EQ(blades->controlPoints.size, 4 * blades->segments.size);
    // Default blades: up to 0.15 long, half of it bent aside.
    EXPECT_GE(blades->bounds.min.x, -0.1f);
    // The quad spans 0 to 1 in x. A blade of 0.15 with half of it bent reaches about 0.075 past
    // the edge, hence the margin of 0.1; upright it stays below 0.16 in z.
    EXPECT_LE(blades->bounds.max.x, 1.1f);
    EXPECT_GT(blades->bounds.max.z, 0.05f);
    EXPECT_LT(blades->bounds.max.z, 0.16f);

    // Only the grass changes, so h stays the same and the mesh keeps its instance. The blades move
    // to `combine(h, g2)`, which leaves the one under g1 stale.
    grass.input(String("length")).set(20.0);
    unsigned long long const g2 = grass.hash(tq::StringVector());
    ASSERT_NE(g1, g2);
    ASSERT_TRUE(pass(paths));
    EXPECT_EQ(instanceOf(combine(h, g1)), nullptr);
    EXPECT_NE(instanceOf(combine(h, g2)), nullptr);

    // Rendered as a box, the mesh loses its grass surface and instance.
    mesh.input(String("renderAs")).set(String("box"));
    ASSERT_TRUE(pass(paths));
    EXPECT_EQ(scene->grassByNode.at(mesh), nullptr);
    EXPECT_EQ(scene->grasses.size, 0u);
    EXPECT_EQ(instanceOf(combine(h, g2)), nullptr);
    EXPECT_NE(instanceOf(h), nullptr);
}

TEST_F(ScenePaths, CleanPathInCleanWorldOnlyLeavesTheStaleList)
{
    Node light = place("pointLight", "pl");
    Node disk = place("disk", "dk");
    PathVector const paths = allPaths({light, disk});
    ASSERT_TRUE(pass(paths));
    Instance* lightInstance = instanceOf(pathsTo(light)[0].hash());
    Instance* diskInstance = instanceOf(pathsTo(disk)[0].hash());
    ASSERT_NE(lightInstance, nullptr);
    ASSERT_NE(diskInstance, nullptr);
    // Lights carry "material found" even with nothing assigned.
    EXPECT_NE(lightInstance->flags & instanceMaterialFound, 0u);
    EXPECT_EQ(diskInstance->flags & instanceMaterialFound, 0u);

    // The nodes of both paths are cleaned, those above the leaves included, because one dirty node
    // would give the pass a reason to work on the path again.
    for (Path const& p : paths)
        for (Node n : p.nodes())
            n.setDirty(false);
    // A marker value the pass would overwrite if it touched the instance. Finding it intact
    // afterwards proves the path was skipped, while the unchanged list size proves that skipping
    // does not make an instance stale.
    diskInstance->flags = 0x1;
    ASSERT_TRUE(pass(paths, false));
    EXPECT_EQ(instanceOf(pathsTo(disk)[0].hash()), diskInstance);
    EXPECT_EQ(diskInstance->flags, 0x1u); // not even the flags change
    EXPECT_EQ(scene->instances.size, reservedInstanceSlots + 2);
}

// A wrong node type in a material assignment costs only that assignment: the pass succeeds, a
// message names the node, and the mesh still gets its instance.
TEST_F(ScenePaths, MaterialElementsNamingNoMaterialAreSkipped)
{
    Node mesh = makeMesh("painted");
    Node xf = make("xform", "paintedXf");
    addChild(xf, mesh);
    addChild(world, xf);
    Node notMaterial = make("disk", "notMaterial");
    // The array may not exist yet on a new transform, in which case the handle is null and the
    // array has to be created before an element can be appended.
    Input materials = xf.findInput(String("materials"));
    if (materials.isNull())
        materials = xf.createArray(String("materials"), AttrType::Object);
    static std::vector<unsigned int> const indices = {0};
    Input e = materials.appendElement();
    // As a scene file can hold it: the SDK's setters refuse the type.
    e.createInput(String("material"), AttrType::Node).get()->setNode(notMaterial.get());
    e.createInput(String("indices"), AttrType::Buffer).setBuffer(bufferOf(indices, tq::DataType::UInt32));

    tq_test::LogCapture log;
    ASSERT_TRUE(pass(pathsTo(mesh)));
    EXPECT_TRUE(log.contains("Expected material node at"));
    EXPECT_TRUE(log.contains("found 'disk' 'notMaterial', skipping assignment."));
    EXPECT_NE(instanceOf(pathsTo(mesh)[0].hash()), nullptr);
}

} // namespace
