// Displacement of a mesh by a network read through the evaluation context:
// one evaluation per distinct position with the averaged normal, written to
// every point there; the uvs, frame and flags the network sees; what stays
// untouched when displacement is off or shading is flat; and the build that
// subdivides and then displaces.

#include "engine/base/evaluate_context.h"
#include "engine/geometry/mesh.h"
#include "nodes/context/context_nodes.h"
#include "nodes/textures/map_textures.h"

#include "quelt_sdk/model/node.h"
#include "tests/engine/bind_procedures.h"
#include "tests/engine/geometry_fixture.h"
#include "tests/engine/mesh_test_support.h"

#include <cmath>
#include <vector>

namespace {

using geometry_test::bufferOf;
using geometry_test::GeometryScene;
using mesh_test::expectNear;
using mesh_test::TestMesh;
using tq::String;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::Mesh;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

// What the network saw at one evaluation.
struct Seen {
    float3 position;
    float3 normal;
    float2 uv0;
    float2 uv1;
    std::uint32_t flags;
    unsigned uvCount;
    float3 boxMax;
};
std::vector<Seen> g_seen;
// How far the map pushes along the frame's normal: its height, over a
// height source that answers 1 in red.
double const kDistance = 0.25;

// "testHeight": records what the network saw and answers red 1.
bool recordHeight(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    float const* frame = ctx->tangentFrame.m;
    float3 const n{frame[6], frame[7], frame[8]};
    g_seen.push_back({float3{ctx->position[0], ctx->position[1], ctx->position[2]}, n,
                      ctx->uvs ? ctx->uvs[0] : float2{-1, -1}, ctx->uvs ? ctx->uvs[1] : float2{-1, -1}, ctx->flags,
                      ctx->uvCount, float3{ctx->bbox.max[0], ctx->bbox.max[1], ctx->bbox.max[2]}});
    *static_cast<tq::math::Vec3d*>(out) = tq::math::Vec3d{1, 0, 0};
    return true;
}

// The mesh's displacement through a real displacement map: its height
// from the recording source, its normal from the hit's frame as a render
// connects it.
class Displace : public GeometryScene {
protected:
    void SetUp() override
    {
        GeometryScene::SetUp();
        engine_test::bindProcedures(sdk, "testHeight", nullptr, nullptr, recordHeight, nullptr);
        engine_test::bindProcedures(sdk, "displacementMap", displacementMapInit, displacementMapPrep, displacementMapEval,
                       displacementMapFree);
        engine_test::bindProcedures(sdk, "impactInfo", impactInfoInit, impactInfoPrep, impactInfoEval, impactInfoFree);
        node = place("mesh", "m");
        Node map = make("displacementMap", "push");
        Node height = make("testHeight", "height");
        Node hit = make("impactInfo", "hit");
        ASSERT_TRUE(map.findInput(String("height")).set(kDistance));
        ASSERT_TRUE(map.findInput(String("map")).connect(height.output(String("outVector"))));
        ASSERT_TRUE(map.findInput(String("tangentFrame")).connect(hit.output(String("tangentFrame"))));
        ASSERT_TRUE(hit.nodePrep());
        ASSERT_TRUE(map.nodePrep());
        // What Prep itself asked of the source does not count.
        g_seen.clear();
        ASSERT_TRUE(node.findInput(String("displacement")).connect(map.output(String("outDisplacement"))));
    }

    // The test's arrays as the mesh's, displacement on.
    void prepare(TestMesh& m, std::uint64_t uvChannels = 0)
    {
        m.bind(uvChannels);
        m.mesh.node = node;
        m.mesh.state.displacement = node.findInput(String("displacement"));
        m.mesh.state.displace = true;
        m.mesh.state.smoothAngle = 0.6981317f;
    }

    bool displace(TestMesh& m)
    {
        bool normalsDone = true;
        bool const done = m.mesh.displace(pathsTo(node)[0], normalsDone);
        lastNormalsDone = normalsDone;
        return done;
    }

    Node node;
    bool lastNormalsDone = false;
};

// A unit cube around the origin, 4 points per face with the face's normal.
void cube(TestMesh& m)
{
    float3 const axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.f, 1.f}) {
            float3 const n{axes[axis].x * side, axes[axis].y * side, axes[axis].z * side};
            float3 const u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
            auto const base = static_cast<std::uint32_t>(m.p.size());
            for (float2 c : {float2{-1, -1}, float2{1, -1}, float2{1, 1}, float2{-1, 1}}) {
                m.p.push_back({0.5f * (n.x + c.x * u.x + c.y * v.x), 0.5f * (n.y + c.x * u.y + c.y * v.y),
                               0.5f * (n.z + c.x * u.z + c.y * v.z)});
                m.n.push_back(n);
            }
            m.polys.push_back({base, base + 1, base + 2, base + 3});
        }
}

TEST_F(Displace, CubeStaysClosedWithCornersAlongTheirAveragedNormal)
{
    TestMesh m;
    cube(m);
    prepare(m);
    m.mesh.state.flatNormals = 1;
    ASSERT_TRUE(displace(m));
    // One evaluation per corner, not per stored point.
    EXPECT_EQ(g_seen.size(), 8u);
    ASSERT_EQ(m.mesh.points.size, 24u);
    EXPECT_FALSE(m.mesh.points.borrowed);
    float const away = 0.25f / std::sqrt(3.f);
    for (std::size_t i = 0; i < 24; ++i) {
        float3 const p = m.p[i];
        float3 const expected{p.x + (p.x > 0 ? away : -away), p.y + (p.y > 0 ? away : -away),
                              p.z + (p.z > 0 ? away : -away)};
        expectNear(m.mesh.points.data[i], expected, 1e-6f, "corner along its diagonal");
    }
    // Copies of a corner are exactly equal: no cracks.
    for (std::size_t i = 0; i < 24; ++i)
        for (std::size_t j = 0; j < 24; ++j)
            if (m.p[i].x == m.p[j].x && m.p[i].y == m.p[j].y && m.p[i].z == m.p[j].z) {
                EXPECT_EQ(m.mesh.points.data[i].x, m.mesh.points.data[j].x);
                EXPECT_EQ(m.mesh.points.data[i].y, m.mesh.points.data[j].y);
                EXPECT_EQ(m.mesh.points.data[i].z, m.mesh.points.data[j].z);
            }
    // The network sees the undisplaced position, the displacement flag,
    // 16 uv sets and the mesh's box.
    for (Seen const& s : g_seen) {
        EXPECT_NEAR(std::fabs(s.position.x), 0.5f, 0.f);
        EXPECT_EQ(s.flags, 4u);
        EXPECT_EQ(s.uvCount, 16u);
        expectNear(s.boxMax, {0.5f, 0.5f, 0.5f}, 0.f, "box");
    }
    // Flat shading: the normals are the node's, untouched.
    EXPECT_FALSE(lastNormalsDone);
    EXPECT_EQ(m.mesh.normals.data, m.n.data());
}

// Two points at one place: one evaluation with the uvs of the later point,
// whose v is read flipped unless flipV is set (and u flipped when flipU is).
TEST_F(Displace, CoincidentPointsShareTheLaterPointsUvs)
{
    struct Case {
        bool flipU, flipV;
        float2 seen;
    } const cases[] = {
        {false, false, {0.3f, 0.75f}},
        {false, true, {0.3f, 0.25f}},
        {true, false, {0.7f, 0.75f}},
    };
    for (Case const& c : cases) {
        g_seen.clear();
        TestMesh m;
        m.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
        m.polys = {{0, 1, 2, 2}, {3, 4, 5, 5}};
        // Two channels: the second tells the context carries each.
        m.uv = {{0.1f, 0.2f}, {0.9f, 0.9f}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                {0.3f, 0.25f}, {0.4f, 0.5f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
        m.n.assign(6, float3{0, 0, 1});
        prepare(m, 2);
        m.mesh.state.flipU = c.flipU;
        m.mesh.state.flipV = c.flipV;
        m.mesh.state.flatNormals = 1;
        ASSERT_TRUE(displace(m));
        ASSERT_EQ(g_seen.size(), 5u);
        bool found = false;
        for (Seen const& s : g_seen) {
            if (s.position.x != 0.f || s.position.y != 0.f)
                continue;
            found = true;
            EXPECT_FLOAT_EQ(s.uv0.x, c.seen.x);
            EXPECT_FLOAT_EQ(s.uv0.y, c.seen.y);
            EXPECT_FLOAT_EQ(s.uv1.x, c.flipU ? 0.6f : 0.4f);
        }
        EXPECT_TRUE(found);
        expectNear(m.mesh.points.data[0], {0, 0, 0.25f}, 1e-6f);
        expectNear(m.mesh.points.data[3], {0, 0, 0.25f}, 1e-6f);
    }
}

// Without normals a point takes the normal of the last polygon that uses
// it; flipNormals turns the averaged normal round before evaluation.
TEST_F(Displace, WithoutNormalsTheLastPolygonDecides)
{
    for (bool const flip : {false, true}) {
        g_seen.clear();
        TestMesh m;
        // Polygon 0 faces +z, polygon 1 (sharing points 0 and 2) faces +x.
        m.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        m.polys = {{0, 1, 2, 2}, {0, 2, 3, 3}};
        prepare(m);
        m.mesh.state.flipNormals = flip;
        ASSERT_TRUE(displace(m));
        ASSERT_EQ(g_seen.size(), 4u);
        float const s = flip ? -1.f : 1.f;
        for (Seen const& seen : g_seen) {
            bool const onlyFirst = seen.position.x == 1.f;
            expectNear(seen.normal, onlyFirst ? float3{0, 0, s} : float3{s, 0, 0}, 1e-6f, "face normal");
        }
        expectNear(m.mesh.points.data[1], {1, 0, 0.25f * s}, 1e-6f);
        expectNear(m.mesh.points.data[0], {0.25f * s, 0, 0}, 1e-6f);
        // No normals to begin with: none are made here.
        EXPECT_TRUE(lastNormalsDone == false && m.mesh.normals.size == 0);
    }
}

TEST_F(Displace, CancellingNormalsGiveTheFrameAroundX)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.polys = {{0, 1, 2, 2}, {3, 5, 4, 4}};
    m.n = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    prepare(m);
    m.mesh.state.flatNormals = 1;
    ASSERT_TRUE(displace(m));
    ASSERT_EQ(g_seen.size(), 3u);
    for (Seen const& s : g_seen)
        expectNear(s.normal, {1, 0, 0}, 0.f, "signed axis of a zero sum");
    expectNear(m.mesh.points.data[4], {1.25f, 0, 0}, 1e-6f);
}

TEST_F(Displace, OffLeavesTheMeshAndSmoothShadingRecomputesNormals)
{
    TestMesh m;
    cube(m);
    prepare(m);
    m.mesh.state.displace = false;
    EXPECT_FALSE(displace(m));
    EXPECT_FALSE(lastNormalsDone);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(m.mesh.points.data, m.p.data());

    m.mesh.state.displace = true;
    m.mesh.state.flatNormals = 0;
    ASSERT_TRUE(displace(m));
    EXPECT_TRUE(lastNormalsDone);
    EXPECT_NE(m.mesh.normals.data, m.n.data());
    EXPECT_EQ(m.mesh.normals.size, m.mesh.points.size);
}

// The build subdivides, then displaces the refined points: the network
// runs once per distinct refined position, and the quad's inside rises.
TEST_F(Displace, BuildSubdividesThenDisplaces)
{
    std::vector<tq::math::Pos3f> const points = {tq::math::Pos3f{{0, 0, 0}}, tq::math::Pos3f{{1, 0, 0}},
                                                 tq::math::Pos3f{{1, 1, 0}}, tq::math::Pos3f{{0, 1, 0}}};
    std::vector<tq::math::Vec3f> const normals(4, tq::math::Vec3f{{0, 0, 1}});
    std::vector<tq::math::Vec4u> const polygons = {tq::math::Vec4u{{0, 1, 2, 3}}};
    node.input(String("polygons")).set(bufferOf(polygons, tq::DataType::Vec4u));
    Input steps = node.input(String("steps"));
    Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
    step.input(String("points")).set(bufferOf(points, tq::DataType::Pos3f));
    step.input(String("normals")).set(bufferOf(normals, tq::DataType::Vec3f));
    ASSERT_TRUE(node.findInput(String("subdivision")).input(String("level")).set(2ll));
    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    EXPECT_TRUE(mesh.valid);
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 2u);
    EXPECT_EQ(mesh.polygons.size, 16u);
    EXPECT_EQ(g_seen.size(), 25u);
    EXPECT_EQ(mesh.normals.size, mesh.points.size);
    for (float3 const& p : mesh.points)
        EXPECT_GT(p.z, 0.f);

    // Unchanged, nothing is evaluated again and the arrays stay.
    float3 const* kept = mesh.points.data;
    g_seen.clear();
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(mesh.points.data, kept);
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 2u);
}

} // namespace
