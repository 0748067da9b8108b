// Smooth vertex normals: smoothing groups per welded position, split
// vertices and their numbering, and what a failure leaves behind.

#include "tests/engine/mesh_test_support.h"

#include <cmath>

namespace tq::quelt::impl {
extern bool smoothNormalsFailGrowForTest;
} // namespace tq::quelt::impl

namespace {

using namespace mesh_test;

constexpr float defaultLimit = 0.6981317f + 0.0001f;
constexpr float pi = 3.14159265f;

// The unit cube on 8 shared corners, faces wound outward.
void fillCube(TestMesh& m)
{
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    m.polys = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    m.bind();
}

// The face normal of polygon f by its own corners.
float3 faceNormal(Mesh const& mesh, std::uint64_t f)
{
    uint4 const q = mesh.polygons.data[f];
    float3 const a = mesh.points.data[q.x], b = mesh.points.data[q.y], c = mesh.points.data[q.z];
    float3 const e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    return normalised({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
}

void expectIndicesValid(Mesh const& mesh)
{
    for (uint4 const& q : mesh.polygons)
        EXPECT_TRUE(q.x < mesh.points.size && q.y < mesh.points.size && q.z < mesh.points.size &&
                    q.w < mesh.points.size);
}

TEST(MeshSmoothNormals, CubeSplitsAtHardEdgesOnly)
{
    TestMesh m;
    fillCube(m);
    ASSERT_TRUE(m.mesh.updateSmoothNormals(defaultLimit));
    EXPECT_EQ(m.mesh.points.size, 24u);
    EXPECT_EQ(m.mesh.normals.size, 24u);
    EXPECT_FALSE(m.mesh.polygons.borrowed);
    // The node's own buffer is never written.
    EXPECT_EQ(m.polys[0].x, 0u);
    expectIndicesValid(m.mesh);
    for (std::uint64_t f = 0; f < 6; ++f) {
        uint4 const q = m.mesh.polygons.data[f];
        for (std::uint32_t v : {q.x, q.y, q.z, q.w})
            expectNear(m.mesh.normals.data[v], faceNormal(m.mesh, f), 1e-6f, "face normal");
    }

    TestMesh round;
    fillCube(round);
    ASSERT_TRUE(round.mesh.updateSmoothNormals(pi));
    EXPECT_EQ(round.mesh.points.size, 8u);
    float const s = 1.f / std::sqrt(3.f);
    for (std::uint64_t v = 0; v < 8; ++v) {
        float3 const p = round.p[v];
        expectNear(round.mesh.normals.data[v], {p.x == 0 ? -s : s, p.y == 0 ? -s : s, p.z == 0 ? -s : s}, 1e-6f);
    }

    // Separate vertices per face: the three at each corner join one group
    // and share the averaged normal without any vertex added.
    TestMesh separate;
    fillCube(separate);
    std::vector<float3> points;
    std::vector<uint4> faces;
    for (uint4 const& q : separate.polys) {
        auto const base = static_cast<std::uint32_t>(points.size());
        for (std::uint32_t v : {q.x, q.y, q.z, q.w})
            points.push_back(separate.p[v]);
        faces.push_back(uint4{base, base + 1, base + 2, base + 3});
    }
    separate.p = points;
    separate.polys = faces;
    separate.bind();
    ASSERT_TRUE(separate.mesh.updateSmoothNormals(pi));
    EXPECT_EQ(separate.mesh.points.size, 24u);
    for (std::uint64_t v = 0; v < 24; ++v) {
        float3 const p = points[v];
        expectNear(separate.mesh.normals.data[v], {p.x == 0 ? -s : s, p.y == 0 ? -s : s, p.z == 0 ? -s : s}, 1e-6f);
    }
}

TEST(MeshSmoothNormals, FlatGridAndEdgeCases)
{
    // A 3 × 3 grid of quads in z = 0 plus one point no face uses.
    TestMesh grid;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grid.p.push_back(float3{float(x), float(y), 0.f});
    grid.p.push_back(float3{9, 9, 9});
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            grid.polys.push_back(uint4{y * 4 + x, y * 4 + x + 1, (y + 1) * 4 + x + 1, (y + 1) * 4 + x});
    grid.bind();
    ASSERT_TRUE(grid.mesh.updateSmoothNormals(defaultLimit));
    EXPECT_EQ(grid.mesh.points.size, 17u);
    for (std::uint64_t v = 0; v < 16; ++v)
        expectNear(grid.mesh.normals.data[v], {0, 0, 1}, 1e-6f);
    expectNear(grid.mesh.normals.data[16], {0, 0, 0}, 0.f, "unused point");

    TestMesh empty;
    empty.p = {{0, 0, 0}, {1, 0, 0}};
    empty.bind();
    ASSERT_TRUE(empty.mesh.updateSmoothNormals(defaultLimit));
    ASSERT_EQ(empty.mesh.normals.size, 2u);
    expectNear(empty.mesh.normals.data[1], {0, 0, 0}, 0.f);

    // A face of no area next to a proper one: no NaN anywhere.
    TestMesh degenerate;
    degenerate.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}};
    degenerate.polys = {{0, 1, 2, 2}, {0, 1, 3, 3}};
    degenerate.bind();
    ASSERT_TRUE(degenerate.mesh.updateSmoothNormals(defaultLimit));
    for (float3 const& n : degenerate.mesh.normals)
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    expectNear(degenerate.mesh.normals.data[2], {0, 0, 1}, 1e-6f);
}

// Two triangles meeting at a right angle in their shared third corner.
void fillHinge(TestMesh& m, std::uint64_t uvChannels)
{
    m.p = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}};
    m.polys = {{0, 1, 2, 2}, {3, 4, 2, 2}};
    for (std::uint32_t v = 0; v < 5; ++v)
        for (std::uint64_t c = 0; c < uvChannels; ++c) {
            m.uv.push_back(float2{float(v), float(c)});
            m.t.push_back(float4{float(v), float(c), 0.f, v == 2 ? -1.f : 1.f});
        }
    m.bind(uvChannels);
}

TEST(MeshSmoothNormals, SplitTriangleCornerCopiesEveryChannel)
{
    TestMesh m;
    fillHinge(m, 2);
    ASSERT_TRUE(m.mesh.updateSmoothNormals(defaultLimit));
    ASSERT_EQ(m.mesh.points.size, 6u);
    // The triangle's third corner is also its fourth index.
    EXPECT_EQ(m.mesh.polygons.data[1].z, 5u);
    EXPECT_EQ(m.mesh.polygons.data[1].w, 5u);
    EXPECT_EQ(m.mesh.polygons.data[0].z, 2u);
    expectNear(m.mesh.points.data[5], {0, 0, 0}, 0.f);
    expectNear(m.mesh.normals.data[2], {0, 0, 1}, 1e-6f);
    expectNear(m.mesh.normals.data[5], {-1, 0, 0}, 1e-6f);
    ASSERT_EQ(m.mesh.uvs.size, 12u);
    ASSERT_EQ(m.mesh.tangents.size, 12u);
    for (std::uint64_t c = 0; c < 2; ++c) {
        EXPECT_EQ(m.mesh.uvs.data[5 * 2 + c].x, 2.f);
        EXPECT_EQ(m.mesh.uvs.data[5 * 2 + c].y, float(c));
        EXPECT_EQ(m.mesh.tangents.data[5 * 2 + c].y, float(c));
        EXPECT_EQ(m.mesh.tangents.data[5 * 2 + c].w, -1.f);
    }
}

TEST(MeshSmoothNormals, FailedGrowthKeepsIndicesValid)
{
    TestMesh m;
    fillCube(m);
    tq::quelt::impl::smoothNormalsFailGrowForTest = true;
    bool const done = m.mesh.updateSmoothNormals(defaultLimit);
    tq::quelt::impl::smoothNormalsFailGrowForTest = false;
    EXPECT_FALSE(done);
    EXPECT_EQ(m.mesh.points.size, 8u);
    ASSERT_EQ(m.mesh.normals.size, 8u);
    expectIndicesValid(m.mesh);
    for (std::uint64_t f = 0; f < 6; ++f)
        EXPECT_EQ(m.mesh.polygons.data[f].x, m.polys[f].x);
}

TEST(MeshSmoothNormals, CornerAngles)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {1, 1, 0}};
    m.polys = {{0, 1, 2, 3}, {0, 1, 4, 4}};
    m.bind();
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_NEAR(m.mesh.computeVertexFaceAngle(0, k), pi / 2, 1e-6f) << k;
    EXPECT_NEAR(m.mesh.computeVertexFaceAngle(1, 0), pi / 4, 1e-6f);
    EXPECT_NEAR(m.mesh.computeVertexFaceAngle(1, 2), pi / 2, 1e-6f);
    Vector<float4, true> angles;
    ASSERT_TRUE(m.mesh.computePerFaceAngles(angles));
    EXPECT_EQ(angles.data[1].w, 0.f);
}

} // namespace
