// Building a mesh from its node: the settings it reads, the work an update
// skips, indices that do not fit, render-as proxies and grid meshes.

#include "tests/engine/geometry_fixture.h"
#include "tests/engine/mesh_test_support.h"
#include "tests/support/log_capture.h"

#include "engine/geometry/surfaces.h"

#include <algorithm>
#include <cmath>

namespace {

using geometry_test::bufferOf;
using geometry_test::GeometryScene;
using mesh_test::expectNear;
using tq::LogType;
using tq::String;
using tq::quelt::BevelBoxSurface;
using tq::quelt::DiskSurface;
using tq::quelt::Mesh;
using tq::quelt::QuadSurface;
using tq::quelt::SphereSurface;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

// Builds meshes from nodes of a small scene. A test sets inputs through field or placeMesh, calls
// build, changes the node and builds the same Mesh again to see what is kept and what is redone.
class MeshBuild : public GeometryScene {
protected:
    // Finds the named input or creates it with the given type, so a test can set an input whether
    // or not the node already has it. The type matters only on creation.
    static Input field(Node node, char const* name, AttrType type)
    {
        Input in = node.findInput(String(name));
        if (in.isNull())
            in = node.createInput(String(name), type);
        EXPECT_FALSE(in.isNull()) << name;
        return in;
    }

    // A mesh node placed in the world with the given points and polygons
    // and no normals.
    Node placeMesh(char const* name, std::vector<tq::math::Pos3f> const& points,
                   std::vector<tq::math::Vec4u> const& polygons)
    {
        Node mesh = place("mesh", name);
        mesh.input(String("polygons")).set(bufferOf(polygons, tq::DataType::Vec4u));
        Input steps = mesh.input(String("steps"));
        // Reuses the first step when the node already has one, so the points land in step 0, where
        // the tests later replace them or add normals and UVs.
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("points")).set(bufferOf(points, tq::DataType::Pos3f));
        return mesh;
    }

    // Uses the first path to the node, so the node must have been placed in the world; one that is
    // only made may have no path to index.
    bool build(Mesh& mesh, Node node) { return mesh.createOrUpdate(pathsTo(node)[0], false); }
};

// Two unit quads that meet at a right angle: one in the plane z = 0, the other in the plane x = 1.
// The 90 degree fold decides whether normals are smoothed across the shared edge.
std::vector<tq::math::Pos3f> const hingePoints = {
    tq::math::Pos3f{{0, 0, 0}}, tq::math::Pos3f{{1, 0, 0}}, tq::math::Pos3f{{1, 1, 0}}, tq::math::Pos3f{{0, 1, 0}},
    tq::math::Pos3f{{1, 0, 1}}, tq::math::Pos3f{{1, 1, 1}}};
// Both quads use points 1 and 2, the fold. Six points therefore serve eight polygon corners, and a
// split fold shows up as eight points.
std::vector<tq::math::Vec4u> const hingePolygons = {tq::math::Vec4u{{0, 1, 2, 3}}, tq::math::Vec4u{{1, 4, 5, 2}}};

TEST_F(MeshBuild, OnlyMeshLeavesAreBuilt)
{
    Node disk = place("disk", "d");
    Mesh mesh;
    // A node of another type makes the build return false. That differs from a mesh with bad data,
    // where the build returns true and only valid is false.
    EXPECT_FALSE(build(mesh, disk));
    EXPECT_FALSE(mesh.valid);

    Node node = placeMesh("m", hingePoints, hingePolygons);
    EXPECT_TRUE(build(mesh, node));
    EXPECT_TRUE(mesh.valid);
    EXPECT_TRUE(mesh.embreeDirty);
    EXPECT_EQ(mesh.onGetNumElements(), 2u);
    expectNear(mesh.bounds.min, {0, 0, 0}, 0.f);
    expectNear(mesh.bounds.max, {1, 1, 1}, 0.f);
}

TEST_F(MeshBuild, NormalSettings)
{
    Node node = placeMesh("m", hingePoints, hingePolygons);
    struct Case {
        char const* normals;
        double degrees;
        std::uint32_t flat;
        float angle;
        std::uint64_t points;
    } const cases[] = {
        // Recomputed with no angle: flat shading, every face its own normal.
        {"recompute", 0.0, 1u, 0.f, 8},
        {"recompute", 120.0, 0u, float(120.0 * 3.14159265358979323846 / 180.0) + 1e-4f, 6},
        // The node's angle counts only when normals are recomputed.
        {"smooth", 120.0, 0u, 0.6981317f + 1e-4f, 8},
        {"FLAT", 120.0, 1u, 0.6981317f + 1e-4f, 8},
    };
    // In the last two cases the node's 120 degrees is ignored and the angle is 40 degrees,
    // 0.6981317 radians. The fold exceeds that, so its two points are split and 6 becomes 8. The
    // last case also shows that the setting is read without regard to letter case.
    for (auto const& c : cases) {
        field(node, "normals", AttrType::String).set(String(c.normals));
        field(node, "smoothAngle", AttrType::Real).set(c.degrees);
        // A new Mesh for each case, so no normals or state carry over from the case before.
        Mesh mesh;
        ASSERT_TRUE(build(mesh, node)) << c.normals;
        EXPECT_EQ(mesh.state.flatNormals, c.flat) << c.normals;
        EXPECT_FLOAT_EQ(mesh.state.smoothAngle, c.angle) << c.normals;
        // The node gives no normals, so they are always computed.
        EXPECT_EQ(mesh.points.size, c.points) << c.normals;
        EXPECT_EQ(mesh.normals.size, mesh.points.size);
    }
}

TEST_F(MeshBuild, UnchangedUpdateKeepsTheBuildButAsksForSetUp)
{
    Node node = placeMesh("m", hingePoints, hingePolygons);
    Mesh mesh;
    ASSERT_TRUE(build(mesh, node));
    // Remembers the address of the computed normals; finding the same address after the next build
    // shows that the array was kept.
    tq::quelt::float3 const* smoothed = mesh.normals.data;
    ASSERT_NE(smoothed, nullptr);
    EXPECT_FALSE(mesh.normals.borrowed);
    // Cleared by hand so that the check below can tell whether the second build sets it again,
    // even though no geometry changed.
    mesh.embreeDirty = false;
    ASSERT_TRUE(build(mesh, node));
    EXPECT_FALSE(mesh.state.geometryChanged);
    EXPECT_EQ(mesh.normals.data, smoothed);
    EXPECT_TRUE(mesh.embreeDirty);
    EXPECT_TRUE(mesh.valid);

    // New data: rebuilt from the node.
    std::vector<tq::math::Pos3f> moved = hingePoints;
    moved[0] = tq::math::Pos3f{{-1, 0, 0}};
    Input steps = node.input(String("steps"));
    // Replaces the points buffer while the polygons stay as they were; a change to one array is
    // enough to count as changed geometry.
    steps.input(0ull).input(String("points")).set(bufferOf(moved, tq::DataType::Pos3f));
    ASSERT_TRUE(build(mesh, node));
    EXPECT_TRUE(mesh.state.geometryChanged);
    EXPECT_EQ(mesh.bounds.min.x, -1.f);
}

TEST_F(MeshBuild, IndexPastThePointsIsRefused)
{
    // Six points allow indices 0 to 5, so the 9 in the second quad is out of range. The first quad
    // is sound, yet the whole mesh is refused and reports no elements.
    std::vector<tq::math::Vec4u> const bad = {tq::math::Vec4u{{0, 1, 2, 3}}, tq::math::Vec4u{{1, 4, 9, 2}}};
    Node node = placeMesh("m", hingePoints, bad);
    Mesh mesh;
    // The build returns true although the mesh cannot be used. Callers have to look at valid as
    // well as the result.
    EXPECT_TRUE(build(mesh, node));
    EXPECT_FALSE(mesh.valid);
    EXPECT_EQ(mesh.onGetNumElements(), 0u);
    // Still refused on an unchanged update.
    EXPECT_TRUE(build(mesh, node));
    EXPECT_FALSE(mesh.valid);
    // Good polygons on the same node and the same Mesh make it valid again, so a refusal does not
    // stick once the data changes.
    node.input(String("polygons")).set(bufferOf(hingePolygons, tq::DataType::Vec4u));
    EXPECT_TRUE(build(mesh, node));
    EXPECT_TRUE(mesh.valid);
}

TEST_F(MeshBuild, OverrideSubdivisionNodeWins)
{
    Node node = placeMesh("m", hingePoints, hingePolygons);
    Node settings = sdk.settings(true);
    // Above both levels used in this test, 1 and 3, so each is expected to come through as set.
    field(settings, "maxSubdivLevel", AttrType::UInt).set(8ull);
    Input subdivision = field(node, "subdivision", AttrType::Object);
    Input own = subdivision.hasInput(String("level")) ? subdivision.input(String("level"))
                                                      : subdivision.createInput(String("level"), AttrType::Int);
    // The mesh's own level is 1 and the override's is 3; they differ so that the result shows
    // which one was read.
    own.set(1ll);
    Input override = subdivision.hasInput(String("override"))
                         ? subdivision.input(String("override"))
                         : subdivision.createInput(String("override"), AttrType::Node);
    Node chosen = make("subdivision", "s");
    chosen.input(String("level")).set(3ll);
    override.set(chosen);

    Mesh mesh;
    ASSERT_TRUE(build(mesh, node));
    EXPECT_EQ(mesh.state.subdivLevel, 3u);
    // The build writes the subdivision node it settled on back to the mesh node, where this input
    // holds it until a later build replaces it.
    EXPECT_EQ(node.findInput(String("__resolvedSubdivision__")).asNode(), chosen);
    EXPECT_TRUE(mesh.valid);
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 3u);
    // Each level splits a quad into four, so level 3 gives 4 * 4 * 4 = 64 quads for each of the
    // two.
    EXPECT_EQ(mesh.onGetNumElements(), 2u * 64u);

    // A null node takes the override away. The next build must clear the resolved input and return
    // to the mesh's own level 1, which gives 2 * 4 quads.
    override.set(Node());
    ASSERT_TRUE(build(mesh, node));
    EXPECT_TRUE(node.findInput(String("__resolvedSubdivision__")).asNode().isNull());
    EXPECT_EQ(mesh.state.subdivLevel, 1u);
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 1u);
    EXPECT_EQ(mesh.onGetNumElements(), 2u * 4u);
}

TEST_F(MeshBuild, SubdividedAndSmoothedOnceThenKept)
{
    Node node = placeMesh("m", hingePoints, hingePolygons);
    static std::vector<tq::math::Vec3f> const normals(hingePoints.size(), tq::math::Vec3f{{0, 0, 1}});
    Input steps = node.input(String("steps"));
    steps.input(0ull).input(String("normals")).set(bufferOf(normals, tq::DataType::Vec3f));
    ASSERT_TRUE(node.findInput(String("subdivision")).input(String("level")).set(2ll));
    Mesh mesh;
    ASSERT_TRUE(build(mesh, node));
    EXPECT_TRUE(mesh.valid);
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 2u);
    EXPECT_EQ(mesh.onGetNumElements(), 2u * 16u);
    EXPECT_FALSE(mesh.points.borrowed);
    // Smoothed: one normal per refined point, none of them the node's.
    ASSERT_EQ(mesh.normals.size, mesh.points.size);
    EXPECT_FALSE(mesh.normals.borrowed);

    // Addresses of the refined arrays. Were the 32 refined quads refined again at level 2, there
    // would be 512 of them in new arrays.
    tq::quelt::float3 const* points = mesh.points.data;
    tq::quelt::uint4 const* polygons = mesh.polygons.data;
    // Two updates, because the second starts from a state that an unchanged update has already
    // passed through, not from a fresh build.
    for (int update = 0; update < 2; ++update) {
        ASSERT_TRUE(build(mesh, node));
        EXPECT_FALSE(mesh.state.subdivisionChanged);
        EXPECT_EQ(mesh.points.data, points) << update;
        EXPECT_EQ(mesh.polygons.data, polygons) << update;
        EXPECT_EQ(mesh.state.appliedSubdivLevel, 2u) << update;
        EXPECT_EQ(mesh.normals.size, mesh.points.size) << update;
    }
    // A new level subdivides afresh from the node's data.
    ASSERT_TRUE(node.findInput(String("subdivision")).input(String("level")).set(1ll));
    // The level goes down from 2 to 1. Eight quads can come only from the node's own two, since
    // refining the 32 kept ones could not lower the count.
    ASSERT_TRUE(build(mesh, node));
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 1u);
    EXPECT_EQ(mesh.onGetNumElements(), 2u * 4u);
}

// Refusals memory has no part in are not reported as a shortage: more UV
// channels than subdivision carries are named, a mesh without polygons has
// nothing to refine.
TEST_F(MeshBuild, SubdivisionRefusalsSayWhy)
{
    Node node = placeMesh("m", hingePoints, hingePolygons);
    // The channel count follows from the array size: 6 * 17 = 102 values over 6 points make 17
    // channels, one more than the limit.
    static std::vector<tq::math::Vec2f> const uvs(hingePoints.size() * 17, tq::math::Vec2f{{0.5f, 0.5f}});
    node.input(String("steps")).input(0ull).input(String("uvs")).set(bufferOf(uvs, tq::DataType::Vec2f));
    ASSERT_TRUE(node.findInput(String("subdivision")).input(String("level")).set(1ll));
    {
        tq_test::LogCapture log;
        Mesh mesh;
        ASSERT_TRUE(build(mesh, node));
        EXPECT_TRUE(mesh.valid);
        // The refusal concerns subdivision alone: the mesh stays valid and keeps its two original
        // quads at level 0.
        EXPECT_EQ(mesh.state.appliedSubdivLevel, 0u);
        EXPECT_EQ(mesh.onGetNumElements(), 2u);
        EXPECT_TRUE(log.contains(LogType::Warning,
                                 "Mesh 'm' has 17 UV channels, more than the 16 subdivision carries; it is not "
                                 "subdivided."))
            << log.dump();
        EXPECT_FALSE(log.contains("Insufficient memory")) << log.dump();
    }
    // Points without polygons. Unlike a bad index, this leaves a valid mesh with no elements, and
    // asking for level 1 logs no warning.
    Node empty = placeMesh("e", hingePoints, {});
    ASSERT_TRUE(empty.findInput(String("subdivision")).input(String("level")).set(1ll));
    tq_test::LogCapture log;
    Mesh mesh;
    ASSERT_TRUE(build(mesh, empty));
    EXPECT_TRUE(mesh.valid);
    EXPECT_EQ(mesh.onGetNumElements(), 0u);
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
}

TEST_F(MeshBuild, DisplacementOnlyWhenConnectedAndEnabled)
{
    Node node = placeMesh("m", hingePoints, hingePolygons);
    Node map = make("displacementMap", "map");
    tq::quelt_sdk::Output out = map.output(String("outDisplacement"));
    ASSERT_FALSE(out.isNull());
    Input displacement = field(node, "displacement", AttrType::Vec3);
    // The input stays connected for the whole test, so the global setting alone decides the
    // outcome of the two builds.
    ASSERT_TRUE(displacement.connect(out));
    Input setting = field(sdk.settings(true), "displacement", AttrType::String);

    setting.set(String("Disabled"));
    Mesh mesh;
    ASSERT_TRUE(build(mesh, node));
    EXPECT_FALSE(mesh.state.displace);
    EXPECT_TRUE(mesh.plainCurrent);
    EXPECT_TRUE(mesh.valid);

    // Enabled, the points move by what the map answers: it has no
    // procedure here, so by nothing.
    setting.set(String("enabled"));
    // A separate Mesh, so the enabled build starts without anything left from the disabled one.
    Mesh displaced;
    ASSERT_TRUE(build(displaced, node));
    EXPECT_TRUE(displaced.state.displace);
    EXPECT_FALSE(displaced.plainCurrent);
    EXPECT_TRUE(displaced.valid);
    EXPECT_EQ(displaced.onGetNumElements(), 2u);
    EXPECT_EQ(displaced.normals.size, displaced.points.size);
}

TEST_F(MeshBuild, BoxAndSphereProxiesFromTheNodesSize)
{
    // This node is given no points; the proxies take their measures from boxSize and radius
    // instead of a fit.
    Node node = place("mesh", "m");
    field(node, "renderAs", AttrType::String).set(String("box"));
    field(node, "boxSize", AttrType::Vec3).set(tq::math::Vec3d{{1, 2, 3}});
    field(node, "radius", AttrType::Real).set(0.1);
    Mesh mesh;
    ASSERT_TRUE(build(mesh, node));
    EXPECT_TRUE(mesh.valid);
    EXPECT_FALSE(mesh.state.renderAsMesh());
    auto const* box = dynamic_cast<BevelBoxSurface const*>(mesh.proxy.get());
    ASSERT_NE(box, nullptr);
    // The node's boxSize holds half-extents, so the surface is twice as large: 1, 2, 3 becomes 2,
    // 4, 6. The bounds run from the centre and so end at 1, 2, 3.
    expectNear(box->size, {2, 4, 6}, 0.f);
    EXPECT_FLOAT_EQ(box->radius, 0.1f);
    EXPECT_TRUE(box->relative);
    EXPECT_EQ(box->topFace, 0u);
    expectNear(mesh.bounds.max, {1, 2, 3}, 0.f);
    EXPECT_TRUE(mesh.emissionUnsupported);

    field(node, "renderAs", AttrType::String).set(String("infinityCove"));
    ASSERT_TRUE(build(mesh, node));
    // The proxy is fetched again because a build may replace it, which would leave the earlier
    // pointer dangling. The cove is the same surface type as the box and differs here in topFace.
    box = dynamic_cast<BevelBoxSurface const*>(mesh.proxy.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->topFace, 1u);

    // A change of letter case makes a new proxy of the same kind.
    field(node, "renderAs", AttrType::String).set(String("box"));
    ASSERT_TRUE(build(mesh, node));
    // Kept for comparing addresses only and not dereferenced, as the old proxy may be gone after
    // the next build.
    tq::quelt::Intersector const* before = mesh.proxy.get();
    field(node, "renderAs", AttrType::String).set(String("Box"));
    ASSERT_TRUE(build(mesh, node));
    EXPECT_NE(mesh.proxy.get(), before);
    EXPECT_NE(dynamic_cast<BevelBoxSurface const*>(mesh.proxy.get()), nullptr);

    field(node, "renderAs", AttrType::String).set(String("sphere"));
    field(node, "boxSize", AttrType::Vec3).set(tq::math::Vec3d{{1, 3, 5}});
    ASSERT_TRUE(build(mesh, node));
    auto const* sphere = dynamic_cast<SphereSurface const*>(mesh.proxy.get());
    ASSERT_NE(sphere, nullptr);
    // The mean of the first two half-extents, (1 + 3) / 2 = 2. The third, 5, plays no part, and
    // neither does the radius of 0.1 set for the box.
    EXPECT_FLOAT_EQ(sphere->radius, 2.f);
    EXPECT_FALSE(mesh.emissionUnsupported);

    // Back to a mesh: the proxy goes.
    field(node, "renderAs", AttrType::String).set(String("mesh"));
    ASSERT_TRUE(build(mesh, node));
    EXPECT_EQ(mesh.proxy, nullptr);
}

TEST_F(MeshBuild, SphereFittedToTheBoxOfThePoints)
{
    // The corners of a box of half-extents (1, 3, 5) around (2, 0, 0).
    std::vector<tq::math::Pos3f> corners;
    // x changes fastest, then y, then z, so a corner's index is x + 2y + 4z with 0 for the low
    // side and 1 for the high one. The faces below rely on this: 0, 1, 3, 2 go round the side z =
    // -5.
    for (float z : {-5.f, 5.f})
        for (float y : {-3.f, 3.f})
            for (float x : {1.f, 3.f})
                corners.push_back(tq::math::Pos3f{{x, y, z}});
    std::vector<tq::math::Vec4u> const faces = {tq::math::Vec4u{{0, 1, 3, 2}}, tq::math::Vec4u{{4, 6, 7, 5}}};
    Node node = placeMesh("m", corners, faces);
    field(node, "renderAs", AttrType::String).set(String("sphere"));
    Mesh mesh;
    ASSERT_TRUE(build(mesh, node));
    auto const* sphere = dynamic_cast<SphereSurface const*>(mesh.proxy.get());
    ASSERT_NE(sphere, nullptr);
    // The fit orders the axes its own way; the radius is the mean of the
    // first two half-extents it gives.
    std::vector<double> extents = {mesh.state.boxSize.x, mesh.state.boxSize.y, mesh.state.boxSize.z};
    // Sorts a copy. The state keeps the fit's own order, which the radius check below needs.
    std::sort(extents.begin(), extents.end());
    EXPECT_NEAR(extents[0], 1.0, 1e-5);
    EXPECT_NEAR(extents[1], 3.0, 1e-5);
    EXPECT_NEAR(extents[2], 5.0, 1e-5);
    // The order decides the radius: half-extents of 1 and 3 first give 2, 1 and 5 give 3, 3 and 5
    // give 4. The expected value is therefore worked out from the state.
    EXPECT_NEAR(sphere->radius, float((mesh.state.boxSize.x + mesh.state.boxSize.y) * 0.5), 1e-6f);
    // The bounds are in the sphere's own space, centred on the origin. The offset of 2 in x
    // appears only in the frame, whose elements 12 to 14 hold its origin.
    expectNear(mesh.bounds.max, {sphere->radius, sphere->radius, sphere->radius}, 0.f);
    // The frame carries the box's centre.
    EXPECT_NEAR(mesh.state.boxFrame[12], 2.0, 1e-5);
}

TEST_F(MeshBuild, DiskAndPlaneFittedToThePoints)
{
    // A ring of radius 1 around (0, 0, 2) in the plane z = 2.
    std::vector<tq::math::Pos3f> ring;
    std::vector<tq::math::Vec4u> fan;
    for (std::uint32_t i = 0; i < 16; ++i) {
        double const a = 2.0 * 3.14159265358979323846 * i / 16;
        ring.push_back(tq::math::Pos3f{{float(std::cos(a)), float(std::sin(a)), 2.f}});
    }
    ring.push_back(tq::math::Pos3f{{0, 0, 2}});
    // Triangles are stored as quads that repeat their last index. The modulo closes the ring: the
    // last one, i = 15, is 16, 15, 0, 0.
    for (std::uint32_t i = 0; i < 16; ++i)
        fan.push_back(tq::math::Vec4u{{16, i, (i + 1) % 16, (i + 1) % 16}});
    Node disk = placeMesh("ring", ring, fan);
    field(disk, "renderAs", AttrType::String).set(String("disk"));
    Mesh mesh;
    ASSERT_TRUE(build(mesh, disk));
    auto const* d = dynamic_cast<DiskSurface const*>(mesh.proxy.get());
    ASSERT_NE(d, nullptr);
    // The centre point pulls the centroid nowhere; the farthest point is 1
    // away.
    EXPECT_NEAR(d->radius, 0.70710677f, 1e-6f);
    EXPECT_NEAR(mesh.state.boxFrame[14], 2.0, 1e-6);
    // Element 10 is the z part of the frame's third axis. It is 1 because the disk faces +z, the
    // side from which the fan runs counter-clockwise.
    EXPECT_NEAR(mesh.state.boxFrame[10], 1.0, 1e-6);
    EXPECT_TRUE(mesh.coneApertureTest);

    // A rectangle 2 wide in x and 4 in y, centred on (1, 1, 0), whose first
    // triangle's right angle sits at its second corner.
    std::vector<tq::math::Pos3f> const rectangle = {tq::math::Pos3f{{2, -1, 0}}, tq::math::Pos3f{{2, 3, 0}},
                                                    tq::math::Pos3f{{0, 3, 0}}, tq::math::Pos3f{{0, -1, 0}}};
    Node plane = placeMesh("rect", rectangle, {tq::math::Vec4u{{0, 1, 2, 3}}});
    field(plane, "renderAs", AttrType::String).set(String("plane"));
    Mesh flat;
    ASSERT_TRUE(build(flat, plane));
    auto const* q = dynamic_cast<QuadSurface const*>(flat.proxy.get());
    ASSERT_NE(q, nullptr);
    // Width is measured along the frame's x axis, here the edge from the second corner to the
    // third, 2 long. Height is the edge between the first two corners, 4 long.
    EXPECT_FLOAT_EQ(q->width, 2.f);
    EXPECT_FLOAT_EQ(q->height, 4.f);
    // The frame's x axis runs along the first edge from that corner, its
    // origin the centroid.
    EXPECT_NEAR(std::fabs(flat.state.boxFrame[0]), 1.0, 1e-6);
    EXPECT_NEAR(flat.state.boxFrame[12], 1.0, 1e-6);
    EXPECT_NEAR(flat.state.boxFrame[13], 1.0, 1e-6);
    // Only the size of the component is checked, so the plane's normal may point to either side.
    EXPECT_NEAR(std::fabs(flat.state.boxFrame[10]), 1.0, 1e-6);
}

TEST(MeshTriangleList, SplitsQuadsOnTheirFirstDiagonal)
{
    mesh_test::TestMesh m;
    // All points coincide because the split depends on the indices alone; positions do not
    // influence which diagonal is used.
    m.p.assign(5, tq::quelt::float3{0, 0, 0});
    // One true quad and one triangle with its last index repeated. The quad gives two triangles
    // and the repeated index adds no degenerate one, hence three in all.
    m.polys = {{0, 1, 2, 3}, {4, 1, 2, 2}};
    m.bind();
    auto const list = m.mesh.triangleList();
    ASSERT_EQ(list.size, 3u);
    auto const same = [](tq::quelt::uint3 a, tq::quelt::uint3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    EXPECT_TRUE(same(list.data[0], {0, 1, 2}));
    EXPECT_TRUE(same(list.data[1], {0, 2, 3}));
    EXPECT_TRUE(same(list.data[2], {4, 1, 2}));
}

TEST(MeshGrid, MissingFileGivesTheGeneratedTerrain)
{
    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdateAsGrid());
    EXPECT_TRUE(mesh.valid);
    EXPECT_EQ(mesh.points.size, 1024u * 1024u);
    EXPECT_EQ(mesh.state.uvChannels, 1u);
    // The grid is stored as triangles with no polygons, so the element count must come from the
    // triangle list here.
    EXPECT_EQ(mesh.polygons.size, 0u);
    EXPECT_EQ(mesh.onGetNumElements(), mesh.triangles.size);
    EXPECT_GT(mesh.triangles.size, 0u);
    for (float v : {mesh.bounds.min.x, mesh.bounds.min.z, mesh.bounds.max.x, mesh.bounds.max.z})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(mesh.bounds.min.x, mesh.bounds.max.x);

    RTCDevice device = rtcNewDevice(nullptr);
    mesh.onSetupEmbree(device);
    ASSERT_NE(mesh.embreeScene, nullptr);
    // The triangle list itself is the index buffer.
    RTCGeometry const geometry = rtcGetGeometry(mesh.embreeScene, mesh.embreeGeometryId);
    // Equal addresses mean that Embree reads the mesh's own arrays instead of copies. The points
    // and triangles must therefore stay in place for as long as the scene is in use.
    EXPECT_EQ(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_INDEX, 0), mesh.triangles.data);
    EXPECT_EQ(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_VERTEX, 0), mesh.points.data);
    // The mesh gives up its scene before the test releases the device, while the shared arrays are
    // still alive.
    mesh.releaseEmbree();
    rtcReleaseDevice(device);
}

} // namespace
