// Points scattered over a mesh for grass and scatter nodes: counts from
// density, area and scene scale with their caps and messages, the fixed
// random sequence, the spread by area, normals and the empty results.

#include "tests/engine/geometry_fixture.h"
#include "tests/engine/mesh_test_support.h"
#include "tests/support/log_capture.h"

#include "engine/geometry/mesh_scatter.h"

#include "core/math/tq_random.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using geometry_test::GeometryScene;
using mesh_test::TestMesh;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using namespace tq::quelt;
using impl::ScatterKind;

// What one scatter call fills. Points and frames run in parallel, one entry per root, while uvs
// holds a block of 16 slots per root, so root j owns uvs[16j] up to uvs[16j + 15].
struct Points {
    Vector<float3, true> points;
    Vector<TangentFrame, true> frames;
    Vector<float2, true> uvs;
};

// The two nodes serve as carriers of the density and limit inputs; the mesh to scatter over is
// built by the test and handed over separately.
class MeshScatter : public GeometryScene {
protected:
    void SetUp() override
    {
        GeometryScene::SetUp();
        grass = make("grass", "lawn");
        scatter = make("scatter", "pebbles");
    }

    // The unit square as one quad or as two triangles (polygons with c = d).
    static void unitSquare(TestMesh& m, bool asTriangles, float size = 1.f)
    {
        // The corners run counterclockwise seen from +z, which is why the unflipped geometric
        // normal is expected at z = 1. The area is size squared, so size 10 gives 100.
        m.p = {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
        // Both triangles share the diagonal from 0 to 2 and together cover the same square, so the
        // expected counts do not depend on this choice.
        if (asTriangles)
            m.polys = {uint4{0, 1, 2, 2}, uint4{0, 2, 3, 3}};
        else
            m.polys = {uint4{0, 1, 2, 3}};
        // Binding comes last, after the points and polygons are in place. A test that wants vertex
        // normals fills m.n before it calls unitSquare.
        m.bind();
    }

    // Writes both settings into the grass node, then passes the inputs themselves to the mesh. The
    // return value is the number of UV channels filled, not the number of blades; that is read
    // from the size of out.points. Both inputs are set on each call because the node keeps its
    // values from one case to the next.
    std::uint32_t grow(Mesh const& mesh, Points& out, unsigned long long density, unsigned long long limit)
    {
        EXPECT_TRUE(grass.findInput("density").set(density));
        EXPECT_TRUE(grass.findInput("maxBlades").set(limit));
        return mesh.scatterElements(out.points, out.frames, out.uvs, grass.findInput("density"),
                                    grass.findInput("maxBlades"));
    }

    // The counterpart of grow for scatter nodes: the limit goes through the input maxInstances,
    // and the mesh is asked by way of scatterInstances.
    std::uint32_t spread(Mesh const& mesh, Points& out, unsigned long long density, unsigned long long limit)
    {
        EXPECT_TRUE(scatter.findInput("density").set(density));
        EXPECT_TRUE(scatter.findInput("maxInstances").set(limit));
        return mesh.scatterInstances(out.points, out.frames, out.uvs, scatter.findInput("density"),
                                     scatter.findInput("maxInstances"));
    }

    Node grass;
    Node scatter;
};

TEST_F(MeshScatter, CountsFollowDensityAreaAndScale)
{
    struct Case {
        char const* what;
        bool grass;
        bool triangles;
        float size;
        double scale;
        unsigned long long density, limit;
        std::uint64_t count;
        // A message the call must log at information level, or none.
        char const* message;
    };
    // The expected count is area times density times the scene scale squared, cut to the limit. At
    // scene scale 2 the unit square gives 1 * 10000 * 4 = 40000; the square of side 10 gives 100 *
    // 25 = 2500, which a limit of 1000 cuts. A product equal to the limit is not cut and logs
    // nothing.
    Case const cases[] = {
        {"grass on a unit quad", true, false, 1.f, 1.0, 10000, 20000, 10000, nullptr},
        {"grass on two triangles", true, true, 1.f, 1.0, 10000, 10000, 10000, nullptr},
        {"grass above max blades", true, false, 1.f, 1.0, 10000, 5000, 5000, "Restricting grass to max blades: 5000"},
        {"scene scale 2", true, true, 1.f, 2.0, 10000, 1000000, 40000, nullptr},
        {"scatter capped by max instances, silently", false, false, 10.f, 1.0, 25, 1000, 1000, nullptr},
        {"scatter under max instances", false, false, 10.f, 1.0, 25, 5000, 2500, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, since the scene is shared by the whole loop and a scale of 2 would
        // otherwise leak into the scatter cases.
        setSceneScale(c.scale);
        TestMesh m;
        unitSquare(m, c.triangles, c.size);
        Points out;
        tq_test::LogCapture log;
        std::uint32_t const result =
            c.grass ? grow(m.mesh, out, c.density, c.limit) : spread(m.mesh, out, c.density, c.limit);
        EXPECT_EQ(result, 0u); // the mesh has no UV channels
        EXPECT_EQ(out.points.size, c.count);
        EXPECT_EQ(out.frames.size, c.count);
        // The 16 slots per point are allotted even where the mesh has no UV channels to put in
        // them.
        EXPECT_EQ(out.uvs.size, 16 * c.count);
        if (c.message != nullptr)
            EXPECT_TRUE(log.has(LogType::Info, c.message)) << log.dump();
        else
            EXPECT_FALSE(log.contains("Restricting")) << log.dump();
    }
}

// Calls the counting step alone, so that products of millions or billions can be checked without a
// mesh or arrays of that size.
TEST(ScatterCount, CapsAreAppliedBeforeAnyConversion)
{
    struct Case {
        char const* what;
        ScatterKind kind;
        double scaleSquared;
        float area;
        std::uint64_t density, limit;
        std::uint32_t count;
        // limited tells that the caller's limit cut the count, capped that what was left still
        // exceeded the fixed cap of the kind. With 30000000 blades, a limit of 1000 sets just
        // limited, while a limit of 25000000 sets both and ends at 20000000.
        bool limited, capped;
    };
    // The largest 64-bit value, standing for no limit at all.
    std::uint64_t const any = ~std::uint64_t(0);
    // A count that lands exactly on the cap sets neither flag. Fractions are dropped: 2.5 * 3 =
    // 7.5 gives 7, and 0.5 * 1 gives 0. The area of 9e-6 would yield 9000 points at its density,
    // yet gives none because the area itself is under the threshold. A limit of 0 empties the
    // result without setting limited.
    Case const cases[] = {
        {"grass at its cap", ScatterKind::grass, 1.0, 1.f, 20000000, any, 20000000, false, false},
        // Area times density is a float product: 20000001 would round to the cap.
        {"grass just past its cap", ScatterKind::grass, 1.0, 1.f, 20000002, any, 20000000, false, true},
        {"grass far past its cap", ScatterKind::grass, 1.0, 100.f, 1000000, any, 20000000, false, true},
        {"grass under max blades", ScatterKind::grass, 1.0, 1.f, 30000000, 1000, 1000, true, false},
        {"grass max blades past the cap", ScatterKind::grass, 1.0, 1.f, 30000000, 25000000, 20000000, true, true},
        {"scatter at its cap", ScatterKind::instances, 1.0, 1.f, 1000000, any, 1000000, false, false},
        {"scatter past its cap", ScatterKind::instances, 1.0, 2.f, 1000000, any, 1000000, false, true},
        // 2^32 would wrap to 0 in 32 bits.
        {"grass product of 2^32", ScatterKind::grass, 1.0, 1.f, 4294967296ull, any, 20000000, false, true},
        {"scatter product of 2^32", ScatterKind::instances, 1.0, 1.f, 4294967296ull, any, 1000000, false, true},
        {"scatter product of 2^32 + 2^9 under a limit", ScatterKind::instances, 1.0, 1.f, 4294967808ull, 300, 300,
         true, false},
        {"truncated, not rounded", ScatterKind::grass, 1.0, 2.5f, 3, any, 7, false, false},
        {"below one point", ScatterKind::grass, 1.0, 0.5f, 1, any, 0, false, false},
        {"density 0", ScatterKind::grass, 1.0, 1.f, 0, any, 0, false, false},
        {"limit 0", ScatterKind::instances, 1.0, 1.f, 10, 0, 0, false, false},
        {"area below 1e-5", ScatterKind::grass, 1.0, 9e-6f, 1000000000, any, 0, false, false},
        {"scale squared below 1e-12", ScatterKind::grass, 9e-13, 1.f, 1000000000, any, 0, false, false},
        {"scale squared 4", ScatterKind::instances, 4.0, 1.f, 100, any, 400, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::ScatterCount const n = impl::countScatter(c.kind, c.scaleSquared, c.area, c.density, c.limit);
        EXPECT_EQ(n.count, c.count);
        EXPECT_EQ(n.limited, c.limited);
        EXPECT_EQ(n.capped, c.capped);
    }
}

// The flags are set by hand here, which checks the choice of message and level apart from the
// counting. The limit of 1234 must show up in the grass text; a scatter limit stays silent.
TEST(ScatterCount, CapMessages)
{
    struct Case {
        ScatterKind kind;
        bool limited, capped;
        LogType type;
        char const* text;
    };
    Case const cases[] = {
        {ScatterKind::grass, true, false, LogType::Info, "Restricting grass to max blades: 1234"},
        {ScatterKind::grass, false, true, LogType::Warning,
         "Restricting grass to 20 million blades, if you need more, you may duplicate your geometry."},
        {ScatterKind::instances, false, true, LogType::Warning,
         "Restricting scatter to 1000000 instances, if you need more, you may duplicate your geometry."},
        {ScatterKind::instances, true, false, LogType::Info, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "scatter limited");
        tq_test::LogCapture log;
        impl::ScatterCount count;
        count.limited = c.limited;
        count.capped = c.capped;
        impl::reportScatterCaps(c.kind, count, 1234);
        // The silent case demands an entirely empty log, the others exactly one message of the
        // given level and text.
        if (c.text == nullptr)
            EXPECT_TRUE(log.empty()) << log.dump();
        else
            EXPECT_EQ(log.count(c.type, c.text), 1u) << log.dump();
    }
}

// The table's own choose is the reference: the picker has to return the same bin for the same
// number, empty bins included.
TEST(AreaPicker, ChoosesTheBinOfTheCumulativeTable)
{
    struct Case {
        char const* what;
        std::uint64_t weights;
        // Every how many weights one is 0.
        std::uint64_t zeroEvery;
        float spread;
    };
    // Index 0 is divisible by any step, so a table with empty bins starts with one. With seven
    // weights and a step of 3, bins 0, 3 and 6 are empty, which covers the last bin too.
    Case const cases[] = {
        {"one weight", 1, 0, 1.f},
        {"seven, not a power of two", 7, 3, 10.f},
        {"a thousand with many empty bins", 1000, 2, 1e3f},
        {"large and uneven", 100000, 17, 1e6f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Vector<float, true> weights;
        ASSERT_TRUE(weights.create(c.weights));
        // A fixed seed gives the same weights and the same draws on each run, so a failure can be
        // repeated.
        tq::PcgRng rng(5);
        for (std::uint64_t i = 0; i < c.weights; ++i)
            weights[i] = c.zeroEvery != 0 && i % c.zeroEvery == 0 ? 0.f : 1.f + c.spread * rng.uniformFloat();
        CdfValuesFloat table;
        ASSERT_TRUE(table.createFromPdf(weights));
        impl::AreaPicker picker;
        ASSERT_TRUE(picker.create(table));
        // Zero, the largest float below 1, and 1 itself: the places where a search can run off the
        // table or settle on an empty bin, and which random draws would hardly meet.
        double const ends[] = {0.0, 0x1.fffffep-1, 1.0};
        for (double u : ends) {
            unsigned expected = 0;
            table.choose(expected, u);
            EXPECT_EQ(picker.choose(u), expected) << u;
        }
        // The assertion inside ends the test at the first mismatch instead of reporting up to
        // 100000 of them.
        for (int k = 0; k < 100000; ++k) {
            double const u = static_cast<double>(rng.uniformFloat());
            unsigned expected = 0;
            table.choose(expected, u);
            ASSERT_EQ(picker.choose(u), expected) << u;
        }
    }
}

TEST_F(MeshScatter, TheSequenceIsFixed)
{
    // The generator starts where the points' sequence is defined to start.
    tq::PcgRng const fresh;
    // Were either value to change, the points scattered over existing scenes would move.
    EXPECT_EQ(fresh.state, 0xEA1B84321029EE21ull);
    EXPECT_EQ(fresh.increment, 0xB47C73972972B7B7ull);

    TestMesh m;
    unitSquare(m, false);
    Points a, b;
    ASSERT_EQ(grow(m.mesh, a, 500, 1000), 0u);
    ASSERT_EQ(grow(m.mesh, b, 500, 1000), 0u);
    ASSERT_EQ(a.points.size, 500u);
    ASSERT_EQ(b.points.size, 500u);
    // Compared as bytes, because the same inputs must reproduce the same bits, not merely close
    // values.
    EXPECT_EQ(std::memcmp(a.points.data, b.points.data, 500 * sizeof(float3)), 0);
    EXPECT_EQ(std::memcmp(a.frames.data, b.frames.data, 500 * sizeof(TangentFrame)), 0);
    EXPECT_EQ(std::memcmp(a.uvs.data, b.uvs.data, 16 * 500 * sizeof(float2)), 0);

    // Point j takes the generator's outputs 3j + 1 and 3j + 2 (3j chose the
    // only polygon).
    tq::PcgRng rng;
    for (std::uint64_t j = 0; j < 500; ++j) {
        // This draw is thrown away but must be taken: skipping it would shift x and y by one
        // output. Point 2, for example, spends output 6 on its polygon and takes its position from
        // outputs 7 and 8.
        rng.uniformFloat();
        float const x = rng.uniformFloat();
        float const y = rng.uniformFloat();
        float3 expected;
        m.mesh.computeSampleAsQuad(expected, float2{x, y}, 0);
        ASSERT_EQ(std::memcmp(&a.points.data[j], &expected, sizeof(float3)), 0) << j;
    }
}

TEST_F(MeshScatter, RootsSpreadByArea)
{
    // Three triangles of areas 1, 2 and 5, apart along x.
    TestMesh m;
    // Each triangle is 2 high with a base of 1, 2 or 5, so the areas add up to 8 and a density of
    // 1000 gives 8000 points.
    m.p = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {10, 0, 0}, {12, 0, 0}, {10, 2, 0}, {20, 0, 0}, {25, 0, 0}, {20, 2, 0}};
    m.polys = {uint4{0, 1, 2, 2}, uint4{3, 4, 5, 5}, uint4{6, 7, 8, 8}};
    m.bind();
    Points out;
    grow(m.mesh, out, 1000, 100000);
    ASSERT_EQ(out.points.size, 8000u);
    double counts[3] = {0, 0, 0};
    // The triangles cover x from 0 to 1, 10 to 12 and 20 to 25, so cuts at 5 and 15 tell from x
    // alone which one a point fell on.
    for (float3 const& p : out.points)
        counts[p.x < 5.f ? 0 : (p.x < 15.f ? 1 : 2)] += 1.0;
    double const expected[3] = {1000.0, 2000.0, 5000.0};
    // Sums the squared deviations over the expected counts. Thirty points moved from the first
    // triangle to the second would add 900 / 1000 + 900 / 2000 = 1.35. The point sequence is
    // fixed, so the outcome does not vary between runs.
    double chi = 0.0;
    for (int i = 0; i < 3; ++i)
        chi += (counts[i] - expected[i]) * (counts[i] - expected[i]) / expected[i];
    // The 0.999 quantile of chi-square with two degrees of freedom.
    EXPECT_LT(chi, 13.8) << counts[0] << " " << counts[1] << " " << counts[2];
}

TEST_F(MeshScatter, FramesFollowTheNormals)
{
    struct Case {
        char const* what;
        bool flip;
        bool smooth;
        float z;
    };
    Case const cases[] = {
        {"geometric normal", false, false, 1.f},
        {"flipped geometric normal", true, false, -1.f},
        {"vertex normals", false, true, 1.f},
        {"flipped vertex normals", true, true, -1.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TestMesh m;
        if (c.smooth)
            m.n = std::vector<float3>(4, float3{0.f, 0.f, 2.f}); // not unit: the frame normalises it
        unitSquare(m, false);
        m.mesh.state.flipNormals = c.flip;
        // Flat shading takes the normal from the polygon, smooth shading from the vertex normals
        // filled in above; the flip has to turn either one round.
        m.mesh.state.flatNormals = c.smooth ? 0u : 1u;
        Points out;
        grow(m.mesh, out, 100, 1000);
        ASSERT_EQ(out.frames.size, 100u);
        for (TangentFrame const& f : out.frames) {
            EXPECT_NEAR(f.normal.z, c.z, 1e-6f);
            EXPECT_NEAR(mesh_test::dot3(f.normal, f.tangent), 0.f, 1e-6f);
        }
    }
}

TEST_F(MeshScatter, EmptyResults)
{
    struct Case {
        char const* what;
        float size;
        unsigned long long density, limit;
        bool noPolygons;
    };
    // The small square has an area of 0.003 * 0.003 = 9e-6 and would get 9 points at this density,
    // so its empty result comes from the area threshold and not from truncation.
    Case const cases[] = {
        {"area below 1e-5", 0.003f, 1000000, 1000000, false},
        {"density 0", 1.f, 0, 1000, false},
        {"max blades 0", 1.f, 100, 0, false},
        {"no polygons", 1.f, 100, 1000, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TestMesh m;
        unitSquare(m, false, c.size);
        // Freed after binding, so the vertices remain but there is no surface to choose from.
        if (c.noPolygons)
            m.mesh.polygons.free();
        // Filled beforehand with three points and their 3 * 16 UV slots, so that a call returning
        // early without clearing its outputs would be noticed.
        Points out;
        // Earlier contents go.
        ASSERT_TRUE(out.points.create(3) && out.frames.create(3) && out.uvs.create(48));
        tq_test::LogCapture log;
        EXPECT_EQ(grow(m.mesh, out, c.density, c.limit), 0u);
        EXPECT_EQ(out.points.size, 0u);
        EXPECT_EQ(out.frames.size, 0u);
        EXPECT_EQ(out.uvs.size, 0u);
        // Nothing to scatter is an ordinary result and must not warn; messages of other levels are
        // not checked here.
        EXPECT_EQ(log.count(LogType::Warning), 0u);
    }
}

TEST_F(MeshScatter, ReturnsTheUvChannelsItFilled)
{
    TestMesh m;
    // Two channels per vertex: channel 1 is channel 0 doubled.
    m.uv = {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}};
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.polys = {uint4{0, 1, 2, 3}};
    // The two channels are interleaved by vertex: channel c of vertex k sits at 2k + c, so vertex
    // 2 owns entries 4 and 5, {1, 1} and {2, 2}.
    m.bind(2);
    Points out;
    ASSERT_EQ(spread(m.mesh, out, 50, 1000), 2u);
    ASSERT_EQ(out.uvs.size, 16u * 50u);
    for (std::uint64_t j = 0; j < 50; ++j) {
        float3 const p = out.points.data[j];
        float2 const* uv = out.uvs.data + 16 * j;
        // U follows x; V is flipped, as image rows run downwards.
        EXPECT_NEAR(uv[0].x, p.x, 1e-5f);
        EXPECT_NEAR(uv[0].y, 1.f - p.y, 1e-5f);
        EXPECT_NEAR(uv[1].x, 2.f * p.x, 1e-5f);
        // The slot after the last filled channel reads zero rather than whatever the memory held.
        EXPECT_EQ(uv[2].x, 0.f);
    }
}

} // namespace
