// Uniform subdivision of a mesh: the counts it yields, the weld that keeps
// the surface whole across repeated points, the copies UV seams need, the
// tangents' handedness, the memory budget, the order of the faces, and the
// reset when memory runs out.

#include "engine/geometry/mesh_subdivision.h"

#include "tests/engine/geometry_fixture.h"
#include "tests/engine/mesh_test_support.h"
#include "tests/support/log_capture.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using geometry_test::bufferOf;
using geometry_test::GeometryScene;
using mesh_test::TestMesh;
using tq::LogType;
using tq::String;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::float4;
using tq::quelt::Mesh;
using tq::quelt::uint4;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

bool samePoint(float3 a, float3 b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The points sorted, so that two meshes' vertex sets compare as sets.
std::vector<std::array<float, 3>> sortedPoints(Mesh const& mesh)
{
    std::vector<std::array<float, 3>> out;
    for (float3 const& p : mesh.points)
        out.push_back({p.x, p.y, p.z});
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

class Subdivide : public GeometryScene {
protected:
    void SetUp() override
    {
        GeometryScene::SetUp();
        node = make("mesh", "m");
    }

    void attribute(char const* name, String const& value)
    {
        ASSERT_TRUE(node.findInput(String("subdivision")).input(String(name)).set(value)) << name;
    }

    // The test's arrays as the mesh's, subdivision asked to `level`.
    void prepare(TestMesh& m, std::uint64_t level, std::uint64_t uvChannels = 0, std::uint64_t maxMemory = 128)
    {
        m.bind(uvChannels);
        m.mesh.node = node;
        m.mesh.state.subdivision = node.findInput(String("subdivision"));
        m.mesh.state.subdivide = true;
        m.mesh.state.subdivLevel = level;
        m.mesh.state.maxMemory = maxMemory;
    }

    bool subdivide(TestMesh& m, bool updateNormals = false)
    {
        bool normalsDone = true;
        bool const done = m.mesh.subdivide(updateNormals, normalsDone);
        lastNormalsDone = normalsDone;
        return done;
    }

    Node node;
    bool lastNormalsDone = false;
};

// Two unit quads meeting at x = 1 like a half-open book: the first in
// z = 0 over x from 0 to 1, the second rising to z = 1 at x = 2.
void twoQuads(TestMesh& m, bool sharedEdge)
{
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    if (sharedEdge) {
        m.p.push_back({2, 0, 1});
        m.p.push_back({2, 1, 1});
        m.polys = {{0, 1, 2, 3}, {1, 4, 5, 2}};
    } else {
        for (float3 p : {float3{1, 0, 0}, float3{2, 0, 1}, float3{2, 1, 1}, float3{1, 1, 0}})
            m.p.push_back(p);
        m.polys = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    }
}

TEST_F(Subdivide, CountsAndChannels)
{
    struct Case {
        char const* what;
        void (*fill)(TestMesh&);
        std::uint64_t uvChannels;
        std::uint64_t faces;
        std::uint64_t vertices;
        // Positions among the vertices: seams hold copies.
        std::uint64_t distinct;
    };
    Case const cases[] = {
        {"one quad", [](TestMesh& m) {
             m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
             m.polys = {{0, 1, 2, 3}};
         }, 0, 4, 9, 9},
        {"one triangle", [](TestMesh& m) {
             m.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
             m.polys = {{0, 1, 2, 2}};
         }, 0, 3, 7, 7},
        {"two quads joined by equal points", [](TestMesh& m) { twoQuads(m, false); }, 0, 8, 15, 15},
        {"the same with one UV on both sides", [](TestMesh& m) {
             twoQuads(m, false);
             m.uv = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}};
         }, 1, 8, 15, 15},
        // The second quad's UVs start afresh: its four children on the
        // shared edge each get a copy of their vertex there.
        {"UVs differing across the seam", [](TestMesh& m) {
             twoQuads(m, false);
             m.uv = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}};
         }, 1, 8, 19, 15},
    };
    for (Case const& c : cases) {
        TestMesh m;
        c.fill(m);
        prepare(m, 1, c.uvChannels);
        ASSERT_TRUE(subdivide(m)) << c.what;
        EXPECT_EQ(m.mesh.state.appliedSubdivLevel, 1u) << c.what;
        EXPECT_EQ(m.mesh.polygons.size, c.faces) << c.what;
        EXPECT_EQ(m.mesh.points.size, c.vertices) << c.what;
        EXPECT_EQ(m.mesh.uvs.size, c.vertices * c.uvChannels) << c.what;
        EXPECT_EQ(m.mesh.tangents.size, 0u) << c.what;
        EXPECT_FALSE(m.mesh.points.borrowed) << c.what;
        for (uint4 const& q : m.mesh.polygons) {
            EXPECT_NE(q.z, q.w) << c.what << ": every face is a quad";
            for (std::uint32_t i : {q.x, q.y, q.z, q.w})
                EXPECT_LT(i, m.mesh.points.size) << c.what;
        }
        EXPECT_EQ(sortedPoints(m.mesh).size(), c.distinct) << c.what;
    }
}

// Welded, the two quads refine like one surface: the same points as when
// they share the edge's indices. Across the fold the edge's midpoint rises
// off the crease (to z 1/8), where two separate boundaries would keep it.
TEST_F(Subdivide, WeldedSeamIsSmooth)
{
    TestMesh welded, shared;
    twoQuads(welded, false);
    twoQuads(shared, true);
    prepare(welded, 1);
    prepare(shared, 1);
    ASSERT_TRUE(subdivide(welded));
    ASSERT_TRUE(subdivide(shared));
    auto const a = sortedPoints(welded.mesh);
    auto const b = sortedPoints(shared.mesh);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[i][k], b[i][k], 1e-6f) << i;
    EXPECT_TRUE(std::any_of(welded.mesh.points.begin(), welded.mesh.points.end(),
                            [](float3 p) { return samePoint(p, float3{1.f, 0.5f, 0.125f}); }));
}

TEST_F(Subdivide, SeamCopiesKeepTheirValuesAndPositions)
{
    TestMesh m;
    twoQuads(m, false);
    m.uv = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}};
    // Tangents of both handednesses: refined ones are right-handed.
    m.t = std::vector<float4>(8, float4{1, 0, 0, -1});
    m.t[1].w = 1.f;
    prepare(m, 1, 1);
    ASSERT_TRUE(subdivide(m));
    ASSERT_EQ(m.mesh.points.size, 19u);
    ASSERT_EQ(m.mesh.tangents.size, 19u);
    for (float4 const& t : m.mesh.tangents)
        EXPECT_EQ(t.w, 1.f);
    // Every vertex on the seam x = 1 is held twice, with u 0.5 on the left
    // and u 0 on the right, and each face uses the copy of its own side.
    std::uint64_t onSeam = 0;
    for (uint4 const& q : m.mesh.polygons) {
        float cx = 0.f;
        for (std::uint32_t i : {q.x, q.y, q.z, q.w})
            cx += 0.25f * m.mesh.points.data[i].x;
        for (std::uint32_t i : {q.x, q.y, q.z, q.w}) {
            if (m.mesh.points.data[i].x != 1.f)
                continue;
            ++onSeam;
            EXPECT_EQ(m.mesh.uvs.data[i].x, cx < 1.f ? 0.5f : 0.f);
        }
    }
    EXPECT_EQ(onSeam, 8u);
    std::uint64_t copies = 0;
    for (std::uint64_t i = 15; i < 19; ++i) {
        float3 const p = m.mesh.points.data[i];
        EXPECT_EQ(p.x, 1.f);
        for (std::uint64_t j = 0; j < 15; ++j)
            copies += samePoint(p, m.mesh.points.data[j]) ? 1 : 0;
    }
    EXPECT_EQ(copies, 4u);
}

TEST_F(Subdivide, BilinearPlanarQuadLandsOnTheGrid)
{
    attribute("scheme", String("bilinear"));
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.polys = {{0, 1, 2, 3}};
    prepare(m, 2);
    ASSERT_TRUE(subdivide(m));
    ASSERT_EQ(m.mesh.polygons.size, 16u);
    ASSERT_EQ(m.mesh.points.size, 25u);
    for (float3 const& p : m.mesh.points) {
        EXPECT_EQ(p.x * 4.f, std::floor(p.x * 4.f)) << p.x;
        EXPECT_EQ(p.y * 4.f, std::floor(p.y * 4.f)) << p.y;
        EXPECT_EQ(p.z, 0.f);
    }
    EXPECT_EQ(sortedPoints(m.mesh).size(), 25u);
}

// The faces of each node polygon come out together and in the node's order
// (per-polygon materials rely on it): every face's centroid lies in the
// strip of x its polygon covers. The order is the topology's, the same for
// both schemes; bilinear refinement keeps each face inside its polygon.
TEST_F(Subdivide, FacesFollowTheirPolygonsInOrder)
{
    attribute("scheme", String("bilinear"));
    TestMesh m;
    // Quads and triangles, each over its own stretch of x.
    std::vector<float> const xs = {0.f, 1.f, 1.5f, 3.f, 3.25f, 4.f};
    for (float x : xs) {
        m.p.push_back({x, 0, 0});
        m.p.push_back({x, 1, 0});
    }
    for (std::uint32_t i = 0; i + 1 < xs.size(); ++i) {
        std::uint32_t const a = 2 * i, b = 2 * i + 2;
        if (i % 2 == 0)
            m.polys.push_back({a, b, b + 1, a + 1});
        else
            m.polys.push_back({a, b, a + 1, a + 1});
    }
    std::uint64_t const level = 2;
    prepare(m, level);
    ASSERT_TRUE(subdivide(m));
    std::uint64_t face = 0;
    for (std::uint32_t i = 0; i + 1 < xs.size(); ++i) {
        std::uint64_t const faces = tq::quelt::subdividedFaceCount(i % 2 == 1, level);
        for (std::uint64_t k = 0; k < faces; ++k, ++face) {
            ASSERT_LT(face, m.mesh.polygons.size);
            uint4 const q = m.mesh.polygons.data[face];
            float cx = 0.f;
            for (std::uint32_t v : {q.x, q.y, q.z, q.w})
                cx += 0.25f * m.mesh.points.data[v].x;
            EXPECT_GT(cx, xs[i]) << "polygon " << i << " face " << k;
            EXPECT_LT(cx, xs[i + 1]) << "polygon " << i << " face " << k;
        }
    }
    EXPECT_EQ(face, m.mesh.polygons.size);
}

TEST_F(Subdivide, MemoryBudget)
{
    // A 20 x 20 grid: its first level fits 1 MB, its second does not.
    TestMesh m;
    std::uint32_t const side = 20;
    for (std::uint32_t y = 0; y <= side; ++y)
        for (std::uint32_t x = 0; x <= side; ++x)
            m.p.push_back({float(x), float(y), 0.f});
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint32_t const a = y * (side + 1) + x;
            m.polys.push_back({a, a + 1, a + side + 2, a + side + 1});
        }
    {
        prepare(m, 3, 0, 1);
        tq_test::LogCapture log;
        ASSERT_TRUE(subdivide(m));
        EXPECT_TRUE(log.has(LogType::Info, "Mesh 'm': limiting subdiv level to 1 due to max. memory 1MB."))
            << log.dump();
        EXPECT_EQ(m.mesh.state.appliedSubdivLevel, 1u);
        EXPECT_EQ(m.mesh.polygons.size, 4u * side * side);
    }
    {
        TestMesh none;
        none.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        none.polys = {{0, 1, 2, 3}};
        prepare(none, 1, 0, 0);
        tq_test::LogCapture log;
        EXPECT_FALSE(subdivide(none));
        EXPECT_TRUE(log.has(LogType::Info, "Mesh 'm': limiting subdiv level to 0 due to max. memory 0MB."))
            << log.dump();
        EXPECT_EQ(none.mesh.state.appliedSubdivLevel, 0u);
        EXPECT_EQ(none.mesh.points.data, none.p.data());
        EXPECT_EQ(none.mesh.polygons.data, none.polys.data());
    }
}

// The heap in use, as the allocator counts it: the refinement runs on this
// thread, whose allocations the main arena and the mapped blocks hold.
std::size_t heapInUse()
{
    struct mallinfo2 const m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::size_t g_heapPeak = 0;

void recordHeapPeak()
{
    g_heapPeak = std::max(g_heapPeak, heapInUse());
}

// A grid of side x side cells in z = 0, as quads or as two triangles a
// cell, with `uvChannels` UV channels and, when asked, as many tangent
// channels.
void grid(TestMesh& m, std::uint32_t side, bool triangles, std::uint64_t uvChannels, bool tangents)
{
    for (std::uint32_t y = 0; y <= side; ++y)
        for (std::uint32_t x = 0; x <= side; ++x) {
            m.p.push_back({float(x), float(y), 0.f});
            for (std::uint64_t c = 0; c < uvChannels; ++c) {
                m.uv.push_back({float(x) / float(side), float(y) / float(side) + float(c)});
                if (tangents)
                    m.t.push_back({1.f, 0.f, 0.f, 1.f});
            }
        }
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint32_t const a = y * (side + 1) + x;
            if (triangles) {
                m.polys.push_back({a, a + 1, a + side + 2, a + side + 2});
                m.polys.push_back({a, a + side + 2, a + side + 1, a + side + 1});
            } else {
                m.polys.push_back({a, a + 1, a + side + 2, a + side + 1});
            }
        }
}

// The memory a refinement holds at its height stays within "maxMemory",
// measured on the heap rather than taken from the estimate, for quads,
// triangles and face-varying channels; and the level chosen is the last
// that fits: the next one would hold more than the limit.
TEST_F(Subdivide, HoldsNoMoreThanItsMemoryLimit)
{
    struct Case {
        char const* what;
        bool triangles;
        std::uint64_t uvChannels;
        bool tangents;
    } const cases[] = {
        {"quads", false, 0, false},
        {"triangles", true, 0, false},
        {"quads with a UV channel", false, 1, false},
        {"quads with two UV and tangent channels", false, 2, true},
        {"triangles with two UV and tangent channels", true, 2, true},
    };
    for (Case const& c : cases) {
        for (std::uint64_t const megabytes : {3ull, 24ull}) {
            TestMesh m;
            grid(m, 16, c.triangles, c.uvChannels, c.tangents);
            prepare(m, 9, c.uvChannels, megabytes);
            tq_test::LogCapture log;
            g_heapPeak = 0;
            std::size_t const before = heapInUse();
            tq::quelt::impl::subdivisionPeakProbeForTest = recordHeapPeak;
            bool const done = subdivide(m);
            tq::quelt::impl::subdivisionPeakProbeForTest = nullptr;
            ASSERT_TRUE(done) << c.what;
            ASSERT_GT(g_heapPeak, before) << c.what << ": the probe was not called";
            std::size_t const held = g_heapPeak - before;
            std::uint64_t const level = m.mesh.state.appliedSubdivLevel;
            std::uint64_t const limit = megabytes << 20;
            EXPECT_LE(held, limit) << c.what << ", " << megabytes << " MB, level " << level;
            // Each level holds about four times the one before.
            EXPECT_GT(4 * held, limit) << c.what << ", " << megabytes << " MB: level " << level + 1 << " would fit";
        }
    }
}

// The level rule on its own: OpenSubdiv's four bits first, then the budget,
// which the part held whatever the level takes from first.
TEST(SubdivisionLevel, LimitedToFifteenThenToTheBudget)
{
    using tq::quelt::SubdivisionEstimate;
    struct Case {
        std::uint64_t level;
        SubdivisionEstimate estimate;
        std::uint64_t megabytes, expected;
        char const* info;
    } const cases[] = {
        {64, {1, 0}, 1048576, 15, nullptr},
        {16, {1, 0}, 1048576, 15, nullptr},
        {15, {1, 0}, 1048576, 15, nullptr},
        {15, {2, 0}, 1048576, 15, "Mesh 'n': subdividing (requires ~2048MB)."},
        {20, {1, 0}, 0, 0, "Mesh 'n': limiting subdiv level to 0 due to max. memory 0MB."},
        {3, {1 << 20, 0}, 16, 2, "Mesh 'n': limiting subdiv level to 2 due to max. memory 16MB."},
        {2, {1 << 20, 0}, 16, 2, nullptr},
        {2, {1 << 20, 1 << 20}, 16, 1, "Mesh 'n': limiting subdiv level to 1 due to max. memory 16MB."},
        {1, {1, 17 << 20}, 16, 0, "Mesh 'n': limiting subdiv level to 0 due to max. memory 16MB."},
    };
    for (auto const& c : cases) {
        tq_test::LogCapture log;
        EXPECT_EQ(tq::quelt::subdivisionLevelWithinBudget(c.level, c.estimate, c.megabytes, "n"), c.expected)
            << c.level << " " << c.estimate.perLevelFace << " " << c.megabytes;
        if (c.info) {
            EXPECT_TRUE(log.has(LogType::Info, c.info)) << log.dump();
        } else {
            EXPECT_EQ(log.count(LogType::Info), 0u) << log.dump();
        }
    }
    // A triangle counts three quarters of a quad; channels add to each face.
    SubdivisionEstimate const quad = tq::quelt::subdivisionEstimate(1, 0, 0);
    SubdivisionEstimate const triangles = tq::quelt::subdivisionEstimate(0, 4, 2);
    EXPECT_EQ(quad.perLevelFace, 163u);
    EXPECT_EQ(quad.fixed, 1000u);
    EXPECT_EQ(triangles.perLevelFace, (163u + 34u + 2u * 64u) * 3u);
    EXPECT_EQ(triangles.fixed, 4000u);
}

TEST_F(Subdivide, RefusedWithoutChangingTheMesh)
{
    struct Case {
        char const* what;
        std::uint64_t level;
        std::uint64_t uvChannels;
        bool polygons;
    } const cases[] = {
        {"level 0", 0, 0, true},
        {"no polygons", 1, 0, false},
        {"17 UV channels", 1, 17, true},
    };
    for (Case const& c : cases) {
        TestMesh m;
        m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        if (c.polygons)
            m.polys = {{0, 1, 2, 3}};
        m.uv.assign(4 * c.uvChannels, float2{0.5f, 0.5f});
        prepare(m, c.level, c.uvChannels);
        tq_test::LogCapture log;
        EXPECT_FALSE(subdivide(m)) << c.what;
        EXPECT_FALSE(lastNormalsDone) << c.what;
        EXPECT_EQ(m.mesh.points.data, m.p.data()) << c.what;
        EXPECT_EQ(m.mesh.points.size, 4u) << c.what;
        EXPECT_EQ(m.mesh.state.appliedSubdivLevel, 0u) << c.what;
        EXPECT_EQ(log.count(LogType::Info), 0u) << c.what << "\n" << log.dump();
    }
}

TEST_F(Subdivide, NormalsRecomputedOnlyWhenAskedAndNeverLeftStale)
{
    for (bool const ask : {true, false}) {
        TestMesh m;
        twoQuads(m, true);
        m.n.assign(m.p.size(), float3{0, 0, 1});
        prepare(m, 1);
        ASSERT_TRUE(subdivide(m, ask));
        EXPECT_EQ(lastNormalsDone, ask);
        // Asked, there is one normal per refined point; not asked, the
        // node's normals (one per node point) are gone rather than read at
        // refined indices.
        EXPECT_EQ(m.mesh.normals.size, ask ? m.mesh.points.size : 0u) << ask;
        for (float3 const& n : m.mesh.normals)
            EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.f, 1e-5f);
    }
}

// A shortage while refining leaves views of the node's own buffers, and the
// build renders them with its warning.
TEST_F(Subdivide, ShortageResetsToTheNodesData)
{
    std::vector<tq::math::Pos3f> const points = {tq::math::Pos3f{{0, 0, 0}}, tq::math::Pos3f{{1, 0, 0}},
                                                 tq::math::Pos3f{{1, 1, 0}}, tq::math::Pos3f{{0, 1, 0}}};
    std::vector<tq::math::Vec4u> const polygons = {tq::math::Vec4u{{0, 1, 2, 3}}};
    Node placed = place("mesh", "shell");
    placed.input(String("polygons")).set(bufferOf(polygons, tq::DataType::Vec4u));
    Input steps = placed.input(String("steps"));
    Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
    step.input(String("points")).set(bufferOf(points, tq::DataType::Pos3f));
    ASSERT_TRUE(placed.findInput(String("subdivision")).input(String("level")).set(1ll));

    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(placed)[0], false));
    ASSERT_EQ(mesh.state.appliedSubdivLevel, 1u);
    ASSERT_EQ(mesh.polygons.size, 4u);

    tq::quelt::impl::subdivideFailAllocationForTest = true;
    {
        tq_test::LogCapture log;
        bool normalsDone = true;
        EXPECT_FALSE(mesh.subdivide(true, normalsDone));
        EXPECT_FALSE(normalsDone);
        EXPECT_TRUE(log.has(LogType::Info, "Mesh 'shell': failed to allocate memory for subdiv level 1."))
            << log.dump();
    }
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 0u);
    EXPECT_EQ(mesh.polygons.size, 1u);
    EXPECT_TRUE(mesh.polygons.borrowed);
    EXPECT_TRUE(mesh.points.borrowed);
    EXPECT_EQ(mesh.points.size, 4u);

    // Through the build: a new level redoes the subdivision, which fails.
    ASSERT_TRUE(placed.findInput(String("subdivision")).input(String("level")).set(2ll));
    tq::quelt::impl::subdivideFailAllocationForTest = true;
    tq_test::LogCapture log;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(placed)[0], false));
    EXPECT_TRUE(log.has(LogType::Warning, "Insufficient memory to subdivide mesh 'shell'.")) << log.dump();
    EXPECT_TRUE(mesh.valid);
    EXPECT_EQ(mesh.state.appliedSubdivLevel, 0u);
    EXPECT_EQ(mesh.polygons.size, 1u);
    EXPECT_FALSE(tq::quelt::impl::subdivideFailAllocationForTest);
}

} // namespace
