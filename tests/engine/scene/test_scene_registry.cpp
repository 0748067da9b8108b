// The intersector registry: indices, list growth and unlinking.

#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;

// Checks how a Scene registers its intersectors: an add operation puts the new object in the
// shared intersectors list and in a typed list, and removeIntersector unlinks it again. An
// object's index is its slot in the shared list at the moment it is added. All but the test of a
// bare List build their own Scene, so indices start afresh in each. This helper copies a list's
// pointers out, so that a comparison does not depend on the list's array, which a removal may
// rebuild.
std::vector<Intersector*> contents(List<Intersector> const& list)
{
    return std::vector<Intersector*>(list.begin(), list.end());
}

TEST(SceneRegistry, FirstSurfaceTakesIndexTwoAndListsGrow)
{
    auto scene = std::make_unique<Scene>();
    // The two reserved null entries already fill the first capacity of 2, so the first surface has
    // to grow the shared list while its own typed list starts at 2.
    EXPECT_EQ(scene->intersectors.capacity, 2u);
    Mesh* mesh = scene->addMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->index, 2u);
    EXPECT_EQ(scene->intersectors.capacity, 8u);
    EXPECT_EQ(scene->meshes.capacity, 2u);
    EXPECT_EQ(scene->intersectors[2], mesh);
    EXPECT_EQ(scene->meshes[0], mesh);

    // Capacities of a typed list filled one at a time: 2, 8 at the third, 16 at the ninth.
    std::uint64_t const expected[] = {2, 2, 8, 8, 8, 8, 8, 8, 16};
    // The mesh holds index 2, so the quads get 3 to 11. The index counts places in the shared
    // list, not in quadSurfaces, where the same quads sit at 0 to 8.
    for (std::uint64_t i = 0; i < 9; ++i) {
        QuadSurface* q = scene->addQuadSurface();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->index, 3 + i);
        EXPECT_EQ(scene->quadSurfaces.capacity, expected[i]) << i;
    }
    // The reserved list created with 10 slots grows to 16.
    Material** slot = scene->materials.add();
    // add returns the address of the new slot and leaves it to the caller to store the pointer
    // there.
    ASSERT_NE(slot, nullptr);
    *slot = nullptr;
    EXPECT_EQ(scene->materials.capacity, 16u);
}

TEST(SceneRegistry, CreateWithTheSameCapacityKeepsTheArray)
{
    List<Intersector> list;
    ASSERT_TRUE(list.create(4));
    // A made-up address is enough here because the test only compares the pointer and never
    // dereferences it.
    Intersector* const marker = reinterpret_cast<Intersector*>(0x40);
    list[3] = marker;
    Intersector** const before = list.data;
    // Shrinking the size first shows that create sets it again: it goes from 1 back to 4, while
    // the array and the entry in slot 3 stay as they were.
    list.size = 1;
    ASSERT_TRUE(list.create(4));
    EXPECT_EQ(list.data, before);
    EXPECT_EQ(list.size, 4u);
    EXPECT_EQ(list[3], marker);
}

// Each add operation, the typed list it fills, and the class defaults that
// differ from the base ones.
struct AddCase {
    char const* name;
    // The lambdas return pointers to the derived classes; std::function converts them to
    // Intersector*, so one loop can check them all.
    std::function<Intersector*(Scene&)> add;
    std::function<std::uint64_t(Scene&)> typedCount;
    // The rows fill these by position, in this order. They are all bool, so swapping two columns
    // still compiles and only shows up as failed expectations.
    bool valid, excluded, anyScale, unsupported, cone;
};

TEST(SceneRegistry, AddOperationsApplyClassDefaults)
{
    // Mesh is the one class that starts out not valid, point the one excluded from Embree, and
    // bevelBox the one with emission unsupported. Point, mesh and quad accept emission at any
    // scale; disk and quad take the cone aperture test.
    std::vector<AddCase> const cases = {
        {"point", [](Scene& s) { return s.addPointSurface(); }, [](Scene& s) { return s.pointSurfaces.size; }, true, true, true, false, false},
        {"mesh", [](Scene& s) { return s.addMesh(); }, [](Scene& s) { return s.meshes.size; }, false, false, true, false, false},
        {"grass", [](Scene& s) { return s.addGrass(); }, [](Scene& s) { return s.grasses.size; }, true, false, false, false, false},
        {"spheres", [](Scene& s) { return s.addSpheres(); }, [](Scene& s) { return s.spheres.size; }, true, false, false, false, false},
        {"disk", [](Scene& s) { return s.addDiskSurface(); }, [](Scene& s) { return s.diskSurfaces.size; }, true, false, false, false, true},
        {"polygonal", [](Scene& s) { return s.addPolygonalSurface(); }, [](Scene& s) { return s.polygonalSurfaces.size; }, true, false, false, false, false},
        {"cylinder", [](Scene& s) { return s.addCylinderSurface(); }, [](Scene& s) { return s.cylinderSurfaces.size; }, true, false, false, false, false},
        {"sphere", [](Scene& s) { return s.addSphereSurface(); }, [](Scene& s) { return s.sphereSurfaces.size; }, true, false, false, false, false},
        {"quad", [](Scene& s) { return s.addQuadSurface(); }, [](Scene& s) { return s.quadSurfaces.size; }, true, false, true, false, true},
        {"grid", [](Scene& s) { return s.addGridSurface(); }, [](Scene& s) { return s.gridSurfaces.size; }, true, false, false, false, false},
        {"fractal", [](Scene& s) { return s.addFractalSurface(); }, [](Scene& s) { return s.fractalSurfaces.size; }, true, false, false, false, false},
        {"bevelBox", [](Scene& s) { return s.addBevelBoxSurface(); }, [](Scene& s) { return s.bevelBoxSurfaces.size; }, true, false, false, true, false},
        {"clipPlane", [](Scene& s) { return s.addClipPlane(); }, [](Scene& s) { return s.clipPlanes.size; }, true, false, false, false, false},
    };
    // All rows share one scene, so the indices run on from 2 to 14 over the 13 rows, while each
    // typed list ends up with a single entry.
    auto scene = std::make_unique<Scene>();
    std::uint32_t next = 2;
    for (AddCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Intersector* p = c.add(*scene);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->index, next++);
        EXPECT_EQ(c.typedCount(*scene), 1u);
        EXPECT_EQ(p->valid, c.valid);
        EXPECT_EQ(p->embreeExcluded, c.excluded);
        EXPECT_EQ(p->emissionAnyScale, c.anyScale);
        EXPECT_EQ(p->emissionUnsupported, c.unsupported);
        EXPECT_EQ(p->coneApertureTest, c.cone);
        // From here on the values are the same for every class in the table, so they need no
        // column.
        EXPECT_TRUE(p->node.isNull());
        EXPECT_TRUE(p->embreeDirty);
        EXPECT_FALSE(p->atInfinity);
        EXPECT_EQ(p->computeAreaNeeded, 0u);
        EXPECT_EQ(p->embreeScene, nullptr);
        EXPECT_EQ(p->embreeGeometryId, RTC_INVALID_GEOMETRY_ID);
        EXPECT_EQ(p->bounds.min.x, 0.f);
        EXPECT_EQ(p->bounds.max.z, 0.f);
    }
    // next has moved past the last index, 14, to 15, which is the two reserved entries plus the 13
    // added objects.
    EXPECT_EQ(scene->intersectors.size, next);
    EXPECT_EQ(scene->clipPlanes[0]->onGetNumElements(), 1u);
}

TEST(SceneRegistry, NewShapeParametersAreZero)
{
    auto scene = std::make_unique<Scene>();
    DiskSurface const* disk = scene->addDiskSurface();
    PolygonalSurface const* polygon = scene->addPolygonalSurface();
    CylinderSurface const* cylinder = scene->addCylinderSurface();
    SphereSurface const* sphere = scene->addSphereSurface();
    QuadSurface const* quad = scene->addQuadSurface();
    BevelBoxSurface const* box = scene->addBevelBoxSurface();
    EXPECT_EQ(disk->radius, 0.f);
    // Adding the fields checks them together; a NaN in one of them makes the sum NaN and fails the
    // comparison as well.
    EXPECT_EQ(polygon->radius + polygon->sectorAngle, 0.f);
    EXPECT_EQ(polygon->sides, 0u);
    EXPECT_EQ(cylinder->radius + cylinder->height, 0.f);
    EXPECT_EQ(sphere->radius + sphere->centre.x + sphere->centre.y + sphere->centre.z, 0.f);
    EXPECT_EQ(quad->width + quad->height, 0.f);
    EXPECT_EQ(box->size.x + box->size.y + box->size.z + box->radius, 0.f);
    // This is the value before any update. Once a pass has read a box node whose rounding input is
    // untouched, relative is true.
    EXPECT_FALSE(box->relative);
    EXPECT_EQ(box->topFace, 0u);

    // The fractal is the exception to the zero rule: its parameters start with values of their
    // own.
    FractalSurface const* fractal = scene->addFractalSurface();
    EXPECT_FLOAT_EQ(fractal->mandelbrot.bounds.min.x, -2.05f);
    EXPECT_EQ(fractal->mandelbrot.maxIterations, 500u);
    EXPECT_TRUE(fractal->mandelbrot.centralDifferences);
    EXPECT_FLOAT_EQ(fractal->julia.c.w, -0.227f);
    EXPECT_EQ(fractal->julia.marchSteps, 4096u);
    EXPECT_FALSE(fractal->julia.cutEnabled);

    Mesh const* mesh = scene->addMesh();
    EXPECT_TRUE(mesh->state.renderAsMesh());
    EXPECT_FALSE(mesh->state.renderAsBox());
    EXPECT_EQ(mesh->state.maxMemory, 256u);
    EXPECT_EQ(mesh->state.rounding, "relative");
}

TEST(SceneRegistry, RemoveNullOrUnknownChangesNothing)
{
    auto scene = std::make_unique<Scene>();
    Mesh* mesh = scene->addMesh();
    auto const before = contents(scene->intersectors);
    // The result is true although nothing was removed, so callers cannot use it to learn whether
    // the object was registered.
    EXPECT_TRUE(scene->removeIntersector(nullptr));
    // This object lives on the stack and was never added, so removeIntersector must neither find
    // it nor try to delete it.
    CylinderSurface stranger;
    EXPECT_TRUE(scene->removeIntersector(&stranger));
    EXPECT_EQ(contents(scene->intersectors), before);
    EXPECT_EQ(scene->meshes.size, 1u);
    EXPECT_EQ(scene->meshes[0], mesh);
}

TEST(SceneRegistry, RemoveUnlinksEveryOccurrenceAndKeepsIndices)
{
    auto scene = std::make_unique<Scene>();
    Mesh* a = scene->addMesh();
    Mesh* b = scene->addMesh();
    SphereSurface* c = scene->addSphereSurface();
    // A duplicate entry in both lists goes with the first.
    *scene->meshes.add() = a;
    *scene->intersectors.add() = a;

    // The shared list goes from null, null, a, b, c, a to null, null, b, c, and meshes from a, b,
    // a to b alone.
    EXPECT_TRUE(scene->removeIntersector(a));
    EXPECT_EQ(contents(scene->intersectors), (std::vector<Intersector*>{nullptr, nullptr, b, c}));
    EXPECT_EQ(scene->intersectors.capacity, 4u); // rebuilt at exactly its size
    ASSERT_EQ(scene->meshes.size, 1u);
    EXPECT_EQ(scene->meshes[0], b);
    EXPECT_EQ(scene->meshes.capacity, 1u);
    // b now sits in slot 2 but keeps index 3. After a removal, an index can no longer be used to
    // look an object up in the shared list.
    EXPECT_EQ(b->index, 3u);
    EXPECT_EQ(c->index, 4u);
    // removeIntersector only unlinks a mesh, so the caller has to delete it. b is still registered
    // and stays with the scene.
    delete a;

    // The last of its list leaves the list with no slot and no array.
    EXPECT_TRUE(scene->removeIntersector(c));
    EXPECT_EQ(scene->sphereSurfaces.size, 0u);
    EXPECT_EQ(scene->sphereSurfaces.data, nullptr);
    // What remains is the two reserved entries and b.
    EXPECT_EQ(scene->intersectors.size, 3u);
    EXPECT_EQ(scene->intersectors[0], nullptr);
    EXPECT_EQ(scene->intersectors[1], nullptr);
    delete c;
}

TEST(SceneRegistry, UnmaintainedListsKeepTheirObject)
{
    auto scene = std::make_unique<Scene>();
    // For these four classes removal touches the shared list only. The caller must not delete them
    // afterwards, unlike the mesh and the sphere in the test above.
    std::vector<Intersector*> const added = {scene->addGrass(), scene->addGridSurface(), scene->addFractalSurface(),
                                             scene->addClipPlane()};
    for (Intersector* p : added)
        EXPECT_TRUE(scene->removeIntersector(p));
    EXPECT_EQ(scene->intersectors.size, 2u);
    EXPECT_EQ(scene->grasses.size, 1u);
    EXPECT_EQ(scene->gridSurfaces.size, 1u);
    EXPECT_EQ(scene->fractalSurfaces.size, 1u);
    EXPECT_EQ(scene->clipPlanes.size, 1u);
    // Grass has a list of its own and does not count as a curve set.
    EXPECT_EQ(scene->curveSets.size, 0u);
    // The typed lists still own them: free destroys them (checked under ASan).
    scene->free(false);
}

} // namespace
