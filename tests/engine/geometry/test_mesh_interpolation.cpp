// The mesh's element parametrisation, UV channels, normals, sample points and
// areas, and the safe normalisation.

#include "engine/geometry/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

constexpr float tol = 1e-6f;

void expectNear(float3 a, float3 b, float eps = tol)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A mesh over the caller's arrays, as the views of a node's buffers.
struct TestMesh {
    std::vector<float3> p;
    std::vector<uint4> polys;
    std::vector<float2> uv;
    std::vector<float3> n;
    Mesh mesh;

    void bind(std::uint64_t uvChannels = 0)
    {
        mesh.points.borrow(p.data(), p.size());
        mesh.polygons.borrow(polys.data(), polys.size());
        if (!uv.empty())
            mesh.uvs.borrow(uv.data(), uv.size());
        if (!n.empty())
            mesh.normals.borrow(n.data(), n.size());
        mesh.state.uvChannels = uvChannels;
    }
};

// Corners a, b, c, d of a non-planar polygon: the two halves differ.
void fillPolygonMesh(TestMesh& m)
{
    m.p = {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}, {0, 2, 0}};
    m.polys = {{0, 1, 2, 3}, {0, 1, 2, 2}};
    m.n = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    m.bind();
}

TEST(MeshParametrisation, PolygonHalvesAndTriangles)
{
    TestMesh m;
    fillPolygonMesh(m);
    float3 point;
    // w = 0 lies in the first half: the midpoint of b and d.
    m.mesh.computeSampleAsQuad(point, float2{0.5f, 0.5f}, 0);
    expectNear(point, {1, 1, 0});
    // (1, 1) is corner c of the second half.
    m.mesh.computeSampleAsQuad(point, float2{1.f, 1.f}, 0);
    expectNear(point, {2, 2, 1});
    m.mesh.computeSampleAsQuad(point, float2{0.75f, 0.75f}, 0); // weights c .5, d .25, b .25
    expectNear(point, {1.5f, 1.5f, 0.5f});

    // Normals blend by the same weights, unnormalised.
    // b and d
    expectNear(m.mesh.computeInterpolatedUnnormalizedNormalAsQuad(m.polys[0], {0.5f, 0.5f}), {0.5f, 1.f, 0.5f});
    expectNear(m.mesh.computeInterpolatedUnnormalizedNormalAsQuad(m.polys[0], {0.75f, 0.75f}),
               {0.25f, 0.5f, 0.75f});
    // c = d: the first half is the triangle (a, b, c).
    expectNear(m.mesh.computeInterpolatedUnnormalizedNormalAsQuad(m.polys[1], {0.25f, 0.5f}),
               {0.25f, 0.25f, 0.5f});
    expectNear(m.mesh.computeInterpolatedUnnormalizedNormalAsTriangle(uint3{0, 1, 2}, {0.25f, 0.5f}),
               {0.25f, 0.25f, 0.5f});
    // Diagonals (c - a) x (d - b).
    expectNear(m.mesh.computeQuadSharedGeometricUnnormalizedNormal(m.polys[0]), {-2, -2, 8});

    m.mesh.normals.free();
    expectNear(m.mesh.computeInterpolatedUnnormalizedNormalAsQuad(m.polys[0], {0.3f, 0.3f}), {0, 0, 1});
    expectNear(m.mesh.computeInterpolatedUnnormalizedNormalAsTriangle(uint3{0, 1, 2}, {0.3f, 0.3f}), {0, 0, 1});
}

TEST(MeshParametrisation, UVChannelsFlipAndClear)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.polys = {{0, 1, 2, 2}};
    // Channel 0 the same at every corner, channel 1 varying.
    m.uv = {{0.25f, 0.25f}, {0, 0}, {0.25f, 0.25f}, {1, 0}, {0.25f, 0.25f}, {0, 1}};
    m.bind(2);

    struct Case {
        bool flipU, flipV;
        float2 expected;
    } const cases[] = {{false, false, {0.25f, 0.75f}}, {false, true, {0.25f, 0.25f}}, {true, true, {0.75f, 0.25f}},
                       {true, false, {0.75f, 0.75f}}};
    float2 out[16];
    for (Case const& c : cases) {
        m.mesh.state.flipU = c.flipU;
        m.mesh.state.flipV = c.flipV;
        std::fill(std::begin(out), std::end(out), float2{9, 9});
        m.mesh.computeChannelsUVasQuad(out, m.polys[0], {0.2f, 0.3f});
        EXPECT_NEAR(out[0].x, c.expected.x, tol) << c.flipU << c.flipV;
        EXPECT_NEAR(out[0].y, c.expected.y, tol) << c.flipU << c.flipV;
        for (int k = 2; k < 16; ++k)
            EXPECT_TRUE(out[k].x == 0.f && out[k].y == 0.f) << k;
    }
    // Channel 1 at (0.2, 0.3), V flipped: (0.2, 1 - 0.3).
    m.mesh.state.flipU = m.mesh.state.flipV = false;
    m.mesh.computeChannelsUVasTriangle(out, uint3{0, 1, 2}, {0.2f, 0.3f});
    EXPECT_NEAR(out[1].x, 0.2f, tol);
    EXPECT_NEAR(out[1].y, 0.7f, tol);

    m.mesh.state.uvChannels = 0;
    std::fill(std::begin(out), std::end(out), float2{9, 9});
    m.mesh.computeChannelsUVasTriangle(out, uint3{0, 1, 2}, {0.2f, 0.3f});
    for (float2 v : out)
        EXPECT_TRUE(v.x == 0.f && v.y == 0.f);
}

TEST(MeshSample, TriangleCornersAndNormals)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {5, 5, 5}};
    m.polys = {{0, 1, 2, 2}, {3, 3, 3, 3}, {0, 1, 2, 3}};
    m.bind();
    struct Case {
        float2 st;
        float3 point;
        float2 uv;
    } const cases[] = {{{0, 0}, {0, 0, 0}, {0, 0}}, {{0, 1}, {0, 0, 0}, {0, 0}},
                       {{1, 0}, {3, 0, 0}, {1, 0}}, {{1, 1}, {0, 2, 0}, {0, 1}}};
    for (Case const& c : cases) {
        float3 point, normal;
        float2 const uv = m.mesh.computeSampleAsQuad(point, normal, c.st, 0);
        expectNear(point, c.point);
        EXPECT_NEAR(uv.x, c.uv.x, tol);
        EXPECT_NEAR(uv.y, c.uv.y, tol);
        expectNear(normal, {0, 0, 1});
    }
    // A degenerate element: normal (0, 0, 1), area 0.
    float3 point, normal{7, 7, 7};
    m.mesh.computeSampleAsQuad(point, normal, {0.3f, 0.6f}, 1);
    expectNear(point, {5, 5, 5});
    expectNear(normal, {0, 0, 1});
    // The normal of the half holding the point, unit length.
    m.mesh.computeSampleAsQuad(point, normal, {0.9f, 0.9f}, 2);
    float3 const d = {5, 5, 5}, c = {0, 2, 0}, b = {3, 0, 0};
    float3 const e1{d.x - c.x, d.y - c.y, d.z - c.z}, e2{b.x - c.x, b.y - c.y, b.z - c.z};
    float3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    float const len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    expectNear(normal, {n.x / len, n.y / len, n.z / len});
}

// The square's samples spread evenly over the triangle's area: each of the
// four triangles between the edge midpoints gets a quarter.
TEST(MeshSample, TriangleSamplesAreUniformOverArea)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.polys = {{0, 1, 2, 2}};
    m.bind();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    int counts[4] = {};
    int const n = 100000;
    for (int i = 0; i < n; ++i) {
        float3 p;
        m.mesh.computeSampleAsQuad(p, float2{unit(rng), unit(rng)}, 0);
        int cell = 3; // the middle triangle
        if (p.x + p.y < 0.5f)
            cell = 0;
        else if (p.x > 0.5f)
            cell = 1;
        else if (p.y > 0.5f)
            cell = 2;
        ++counts[cell];
    }
    double chi2 = 0.0;
    for (int c : counts)
        chi2 += (c - n / 4.0) * (c - n / 4.0) / (n / 4.0);
    EXPECT_LT(chi2, 16.27) << counts[0] << " " << counts[1] << " " << counts[2] << " " << counts[3]; // p = 0.001, 3 dof
}

TEST(MeshAreas, SquareAndTriangle)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}};
    m.polys = {{0, 1, 2, 3}, {0, 1, 3, 3}, {4, 4, 4, 4}};
    m.bind();
    Vector<float, true> areas;
    // Exactly, on every processor: a scatter's count is the area times the
    // density truncated, so a unit square a rounding short loses an instance.
    EXPECT_EQ(m.mesh.computeQuadsAreas(areas), 1.5f);
    ASSERT_EQ(areas.size, 3u);
    EXPECT_EQ(areas[0], 1.f);
    EXPECT_EQ(areas[1], 0.5f);
    EXPECT_EQ(areas[2], 0.f);

    Mesh empty;
    EXPECT_EQ(empty.computeQuadsAreas(areas), 0.f);
}

TEST(MeshSafeNormalize, UnitOrSignedAxis)
{
    struct Case {
        float3 in, out;
    } const cases[] = {
        {{0, 0, 0}, {1, 0, 0}},        {{0, -1e-30f, 1e-30f}, {0, -1, 0}}, {{0, 0, -1e-25f}, {0, 0, -1}},
        {{-1e-30f, 0, 0}, {-1, 0, 0}}, {{3, 0, 4}, {0.6f, 0, 0.8f}},       {{0, -2, 0}, {0, -1, 0}},
    };
    for (Case const& c : cases)
        expectNear(safeNormalize(c.in), c.out);
}

} // namespace
