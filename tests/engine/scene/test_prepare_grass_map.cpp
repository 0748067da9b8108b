// Removing geometry also forgets the grass of meshes that no longer grow it
// as a mesh.

#include "tests/engine/geometry_fixture.h"

namespace {

using namespace geometry_test;
using tq::quelt::DiskSurface;
using tq::quelt::Intersector;

TEST_F(GeometryScene, RemovalKeepsOnlyTheGrassOfMeshesStillGrowingIt)
{
    Node const blades = make("disk", "blades");
    Node const growing = make("mesh", "growing");
    growing.findInput("grass").set(blades);
    // The three meshes differ only in their inputs. One has grass and no renderAs, one has grass
    // but is rendered as a box, and one has no grass input. The map entries are written by hand
    // and share a single surface, so an entry can only vanish through the sweep.
    Node const proxy = make("mesh", "proxy");
    proxy.findInput("grass").set(blades);
    proxy.findInput("renderAs").set(String("box"));
    Node const bare = make("mesh", "bare");
    DiskSurface* grass = scene->addDiskSurface();
    for (Node const& mesh : {growing, proxy, bare})
        scene->grassByNode.set(mesh, grass);

    // Nothing removed: the sweep does not run.
    DiskSurface stranger;
    tq::ds::Vector<Intersector*> none;
    none.push_back(&stranger);
    EXPECT_EQ(scene->removeIntersectors(none), 0u);
    EXPECT_NE(scene->grassByNode.findNode(bare), nullptr);

    // A disk surface that no map entry refers to is enough to start the sweep. It is the one
    // counted as removed, while the shared grass surface stays and keeps slot 0.
    tq::ds::Vector<Intersector*> victims;
    victims.push_back(scene->addDiskSurface());
    EXPECT_EQ(scene->removeIntersectors(victims), 1u);
    EXPECT_NE(scene->grassByNode.findNode(growing), nullptr);
    EXPECT_EQ(scene->grassByNode.findNode(proxy), nullptr);
    EXPECT_EQ(scene->grassByNode.findNode(bare), nullptr);
    EXPECT_EQ(scene->diskSurfaces.size, 1u);
    EXPECT_EQ(scene->diskSurfaces[0], grass);
}

} // namespace
