// Grass blades from scattered roots: thinning by the density multiplier,
// lengths and their spread, radii in scene units, the bend's direction and
// shape, the type and mapping settings, mismatched or missing roots, inputs
// connected to a node evaluated at each root, and a blade traced through
// Embree.

#include "engine/base/hit_point.h"
#include "engine/geometry/grass.h"
#include "engine/materials/material_lambert.h"
#include "tests/engine/geometry/surface_tracer.h"
#include "tests/engine/geometry_fixture.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using geometry_test::SurfaceTracer;
using tq::String;
using tq::quelt_sdk::Node;

// Roots along the x axis, root i at x = i, normal +z, tangent +x; UV set k
// of root i is (i, k).
struct Roots {
    // Grass blades grow from these three arrays together: points and frames hold one entry per
    // root, uvs holds uvChannelCount entries per root. A build whose counts disagree is refused,
    // so the arrays have to be resized together.
    Vector<float3, true> points;
    Vector<TangentFrame, true> frames;
    Vector<float2, true> uvs;

    // Sizes the arrays before filling them. The checks are EXPECT because the ASSERT macros return
    // from the enclosing function, which a constructor doesn't allow.
    explicit Roots(std::uint32_t n)
    {
        EXPECT_TRUE(points.create(n));
        EXPECT_TRUE(frames.create(n));
        // One factor is widened first so that the product is formed in 64 bits and can't wrap for
        // a large n.
        EXPECT_TRUE(uvs.create(std::uint64_t(uvChannelCount) * n));
        for (std::uint32_t i = 0; i < n; ++i) {
            points[i] = float3{float(i), 0.f, 0.f};
            frames[i].normal = float3{0.f, 0.f, 1.f};
            frames[i].tangent = float3{1.f, 0.f, 0.f};
            frames[i].bitangent = float3{0.f, 1.f, 0.f};
            // The sets of one root lie side by side, root i starting at uvChannelCount * i. As the
            // value holds both indices, a check can tell a wrong root (x) from a wrong set (y).
            for (std::uint32_t k = 0; k < uvChannelCount; ++k)
                uvs[uvChannelCount * i + k] = float2{float(i), float(k)};
        }
    }
};

// The blades of one build, by root: the root a blade grew from is its first
// point's x.
struct Blades {
    // Four control points per blade, blade j at 4j to 4j + 3; xyz is the position and w the radius
    // there.
    std::vector<float4> points;
    bool flat = false;
    // Number of per-blade texture coordinates in the build: one per blade with the "area" mapping,
    // otherwise 0.
    std::uint64_t curveUvs = 0;

    std::size_t count() const { return points.size() / 4; }
    // Thinning drops roots, so blade j need not come from root j. The first control point keeps
    // the root's x, a whole number that float holds exactly, so the conversion loses nothing: a
    // blade starting at x = 7 grew from root 7.
    std::uint32_t root(std::size_t j) const { return std::uint32_t(points[4 * j].x); }
    // The tip's z. It equals the blade's length only for a straight blade, since the roots lie at
    // z = 0 with normal +z; a bent blade reaches less high.
    float height(std::size_t j) const { return points[4 * j + 3].z; }
};

// Compares the 64 bytes of two blades, positions and radii, so even a difference in the last bit
// counts.
bool sameBlade(Blades const& a, std::size_t i, Blades const& b, std::size_t j)
{
    return std::memcmp(&a.points[4 * i], &b.points[4 * j], 4 * sizeof(float4)) == 0;
}

// The sizes are compared first to keep memcmp inside both arrays. Two empty builds are equal
// without calling it, because data() of an empty vector may be null.
bool sameBlades(Blades const& a, Blades const& b)
{
    return a.points.size() == b.points.size() &&
           (a.points.empty() || std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(float4)) == 0);
}

// What the probe's evaluation saw, root by root.
struct Evaluation {
    float3 position;
    float2 uv0;
    float2 uv15;
};
// Global because the evaluation procedure is a plain function without access to the fixture. SetUp
// clears it, or records of an earlier test would add to the count.
std::vector<Evaluation> g_seen;

// "testRootValue": 10 + the point's x, noting the point and its UV sets.
bool rootValueEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    Evaluation e{};
    e.position = float3{ctx->position[0], ctx->position[1], ctx->position[2]};
    // The sets are read only when the context brings all of them. Otherwise uv15 stays (0, 0), and
    // the test's check for 15 fails without a read past the array.
    if (ctx->uvs != nullptr && ctx->uvCount == uvChannelCount) {
        e.uv0 = ctx->uvs[0];
        e.uv15 = ctx->uvs[15];
    }
    // Records are kept in the order of evaluation; the test compares entry i with root i and so
    // relies on the roots being visited in order.
    g_seen.push_back(e);
    *static_cast<double*>(out) = 10.0 + double(ctx->position[0]);
    return true;
}

// One lawn node and one Grass serve a whole test. Settings stay on the node from one build to the
// next, so a later grow() sees all earlier set() calls unless they are overwritten.
class GrassTest : public geometry_test::GeometryScene {
protected:
    void SetUp() override
    {
        GeometryScene::SetUp();
        lawn = make("grass", "lawn");
        g_seen.clear();
    }

    // An ASSERT in a helper ends only the helper, and the test itself runs on; the input's name in
    // the message shows which setting failed.
    void set(char const* input, double v) { ASSERT_TRUE(lawn.findInput(input).set(v)) << input; }
    void set(char const* input, char const* v) { ASSERT_TRUE(lawn.findInput(input).set(String(v))) << input; }

    // Builds with an empty Path, enough while the inputs hold plain values. The test with a
    // connected input calls createOrUpdate itself, with the path of a placed mesh.
    Blades grow(Roots const& roots)
    {
        EXPECT_TRUE(grass.createOrUpdate(tq::quelt_sdk::Path(), lawn, roots.points, roots.frames, roots.uvs));
        return blades();
    }

    // Copies the control points out of the grass, so a result outlives the next build and two
    // builds can be compared. It also checks that segment j starts at control point 4j, which the
    // indexing in Blades depends on.
    Blades blades() const
    {
        Blades b;
        b.points.assign(grass.controlPoints.data, grass.controlPoints.data + grass.controlPoints.size);
        b.flat = grass.flat;
        b.curveUvs = grass.curveUvs.size;
        EXPECT_EQ(grass.segments.size, b.count());
        for (std::size_t j = 0; j < grass.segments.size; ++j)
            EXPECT_EQ(grass.segments[j], 4 * j);
        return b;
    }

    // The blade length κ · length · lengthMultiplier at scene scale 1.
    static float unitLength(float length, float multiplier) { return length * float(0.03 / 3.0) * multiplier; }

    Node lawn;
    Grass grass;
};

TEST_F(GrassTest, DensityMultiplierThinsTheSameRootsAndLeavesKeptBladesAlone)
{
    std::uint32_t const n = 10000;
    Roots const roots(n);
    set("densityMultiplier", 1.0);
    Blades const all = grow(roots);
    ASSERT_EQ(all.count(), n);

    set("densityMultiplier", 0.0);
    EXPECT_EQ(grow(roots).count(), 0u);
    // Asks the grass itself, which still holds the empty build of the line before.
    EXPECT_EQ(grass.onGetNumElements(), 0u);

    set("densityMultiplier", 0.5);
    Blades const half = grow(roots);
    // Binomial: four standard deviations of 50.
    EXPECT_NEAR(double(half.count()), 5000.0, 200.0);
    // Building again from the same roots and settings has to repeat the blades bit for bit, so the
    // choice of kept roots may not depend on earlier builds.
    EXPECT_TRUE(sameBlades(grow(roots), half));
    // With multiplier 1 no root was dropped, so the full build can be indexed by root number: the
    // blade of root 7 is its blade 7, wherever that root stands in the thinned build.
    for (std::size_t j = 0; j < half.count(); ++j)
        ASSERT_TRUE(sameBlade(half, j, all, half.root(j))) << "blade of root " << half.root(j);
}

TEST_F(GrassTest, LengthsAndRadiiInSceneUnits)
{
    std::uint32_t const n = 10000;
    Roots const roots(n);
    // Straight blades: the tip's height is the blade's length.
    set("stiffness", 1.0);

    struct Case {
        char const* what;
        double scale, length, multiplier;
        float expected, rootRadius;
    };
    // Lengths and radii are set in centimetres. At scale 1 a length of 10 gives 10 · 0.01 = 0.1,
    // and multiplier 2.5 gives 0.25 while the radius stays as it is; scale 2 halves length and
    // radius alike.
    Case const cases[] = {
        {"defaults at scale 1: 0.1 long, root radius 0.0025", 1.0, 10.0, 1.0, 0.1f, 0.0025f},
        {"multiplied", 1.0, 10.0, 2.5, unitLength(10.f, 2.5f), 0.0025f},
        {"scale 2 halves centimetres in scene units", 2.0, 10.0, 1.0, 0.05f, 0.00125f},
    };
    set("lengthVariation", 0.0);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        setSceneScale(c.scale);
        set("length", c.length);
        set("lengthMultiplier", c.multiplier);
        Blades const b = grow(roots);
        // The density is still at its default here, so the number of blades is left open. The
        // check only keeps the loop below from passing on an empty build.
        ASSERT_GT(b.count(), 0u);
        for (std::size_t j = 0; j < b.count(); ++j) {
            // Neighbouring floats near 0.1 lie about 7.5e-9 apart, so the tolerance allows little
            // more than a rounding of the last bit.
            ASSERT_NEAR(b.height(j), c.expected, 1e-8f) << j;
            ASSERT_NEAR(b.points[4 * j].w, c.rootRadius, 1e-9f);
            ASSERT_EQ(b.points[4 * j + 3].w, 0.f); // the default tip radius
        }
    }
    // Exactly length · κ · lengthMultiplier.
    setSceneScale(1.0);
    set("length", 10.0);
    set("lengthMultiplier", 2.5);
    // The cases end at scale 2 and multiplier 1, hence the settings above. The comparison below is
    // exact, and float products depend on their order: unitLength has to keep multiplying by the
    // conversion factor first and the multiplier last.
    Blades const exact = grow(roots);
    for (std::size_t j = 0; j < exact.count(); ++j)
        ASSERT_EQ(exact.height(j), unitLength(10.f, 2.5f));

    // Variation 1: uniform over [0, 2x); chi-square over ten bins, 9
    // degrees of freedom, below the 0.1 % point.
    set("densityMultiplier", 1.0);
    set("lengthMultiplier", 1.0);
    set("lengthVariation", 1.0);
    Blades const spread = grow(roots);
    // The upper end of the spread, 2 · 0.1 = 0.2, which makes each of the ten bins 0.02 wide.
    float const top = 2.f * unitLength(10.f, 1.f);
    int bins[10] = {};
    for (std::size_t j = 0; j < spread.count(); ++j) {
        float const h = spread.height(j);
        ASSERT_GT(h, 0.f);
        ASSERT_LT(h, top);
        // A height of 0.05 gives 0.05 / 0.2 · 10 = 2.5 and falls in bin 2. For a height just below
        // the top the quotient can round up to 10, which min brings back to the last bin.
        ++bins[std::min(9, int(h / top * 10.f))];
    }
    // Blades of 1e-6 or less are dropped: one in some 10^5.
    EXPECT_GE(spread.count(), n - 2);
    // Taken from the blades actually built rather than from n, so a dropped blade doesn't count as
    // a deviation.
    double const expected = double(spread.count()) / 10.0;
    double chi = 0.0;
    for (int b : bins)
        chi += (b - expected) * (b - expected) / expected;
    EXPECT_LT(chi, 27.88);
}

TEST_F(GrassTest, BendDirectionAndShape)
{
    Roots const roots(200);
    set("densityMultiplier", 1.0);
    set("rotationVariation", 0.0);

    // A quarter turn of the +x tangent about +z bends every blade towards +y.
    set("rotation", 0.25);
    Blades const quarter = grow(roots);
    ASSERT_EQ(quarter.count(), 200u);
    for (std::size_t j = 0; j < quarter.count(); ++j) {
        float4 const root = quarter.points[4 * j];
        float4 const tip = quarter.points[4 * j + 3];
        // The sine and cosine of the quarter turn are rounded, so a trace of x may remain.
        ASSERT_NEAR(tip.x - root.x, 0.f, 1e-6f);
        ASSERT_GT(tip.y - root.y, 1e-3f);
        ASSERT_GT(tip.z, quarter.points[4 * j + 1].z);
        // The straight part runs along the normal.
        ASSERT_EQ(quarter.points[4 * j + 1].x, root.x);
        ASSERT_EQ(quarter.points[4 * j + 1].y, root.y);
    }
    set("rotation", 1.25);
    // Rotation is counted in turns, so a whole turn more changes nothing. Both 0.25 and 1.25 are
    // exact in binary, which lets the blades agree to the last bit.
    EXPECT_TRUE(sameBlades(grow(roots), quarter));

    // Stiffness 1: every point on the normal.
    set("stiffness", 1.0);
    Blades const straight = grow(roots);
    // j - j % 4 is the first control point of the blade that point j belongs to, for example 4 for
    // j = 6.
    for (std::size_t j = 0; j < straight.points.size(); ++j) {
        ASSERT_EQ(straight.points[j].x, straight.points[j - j % 4].x);
        ASSERT_EQ(straight.points[j].y, 0.f);
    }

    // A bend of 0 is the smallest bend.
    set("stiffness", 0.5);
    set("bend", 0.001);
    Blades const least = grow(roots);
    set("bend", 0.0);
    EXPECT_TRUE(sameBlades(grow(roots), least));
    set("bend", 1.0);
    // Shows that the bend has an effect at this stiffness; without it the equality above would
    // prove nothing.
    EXPECT_FALSE(sameBlades(grow(roots), least));
}

TEST_F(GrassTest, TypeAndMappingSettings)
{
    Roots const roots(100);
    set("densityMultiplier", 1.0);
    struct Case {
        char const* type;
        char const* mapping;
        bool flat;
        bool perBladeUvs;
    };
    // The type is read without regard to case, and an unknown name such as "tube" gives round
    // blades. The mapping is matched exactly: "Area" gives no per-blade coordinates.
    Case const cases[] = {
        {"flat", "blade", true, false}, {"Flat", "area", true, true}, {"round", "Area", false, false},
        {"ROUND", "area", false, true}, {"tube", "blade", false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.mapping);
        set("type", c.type);
        set("mapping", c.mapping);
        Blades const b = grow(roots);
        EXPECT_EQ(b.flat, c.flat);
        // Has to stop the test on failure, since the loop below takes this count as its bound for
        // both arrays.
        ASSERT_EQ(b.curveUvs, c.perBladeUvs ? b.count() : 0u);
        for (std::size_t j = 0; j < b.curveUvs; ++j) {
            EXPECT_EQ(grass.curveUvs[j].x, float(b.root(j)));
            EXPECT_EQ(grass.curveUvs[j].y, 0.f); // the first UV set
        }
    }
}

TEST_F(GrassTest, MismatchedRootsEmptyTheGrassAndNoRootsIsNoError)
{
    set("densityMultiplier", 1.0);
    Roots const roots(10);
    Roots const fewer(9);
    Roots const none(0);
    struct Case {
        char const* what;
        Vector<TangentFrame, true> const& frames;
        Vector<float2, true> const& uvs;
        Roots const& points;
        bool result;
    };
    Case const cases[] = {
        {"frames short", fewer.frames, roots.uvs, roots, false},
        {"UV sets short", roots.frames, fewer.uvs, roots, false},
        {"no roots", none.frames, none.uvs, none, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from ten blades, so the zero sizes below show that the update removed
        // them.
        grow(roots);
        ASSERT_EQ(grass.segments.size, 10u);
        // Cleared so that the check at the end sees the flag set by this update and not by the
        // build before it.
        grass.embreeDirty = false;
        // Both outcomes leave the grass empty; only the result tells mismatched arrays (false)
        // from having no roots at all (true).
        EXPECT_EQ(grass.createOrUpdate(tq::quelt_sdk::Path(), lawn, c.points.points, c.frames, c.uvs), c.result);
        EXPECT_EQ(grass.segments.size, 0u);
        EXPECT_EQ(grass.controlPoints.size, 0u);
        EXPECT_EQ(grass.curveUvs.size, 0u);
        EXPECT_TRUE(grass.embreeDirty);
    }
    // The box of no blades is empty.
    EXPECT_EQ(grass.bounds.min.x, 3.4028235e38f);
}

TEST_F(GrassTest, ConnectedInputIsEvaluatedAtEachRoot)
{
    // The evaluation procedure is a member of the implementation class, hence the cast. It yields
    // null for any other type, which the next line catches.
    auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(sdk.findDef(String("testRootValue")).get());
    ASSERT_NE(def, nullptr);
    def->m_nodeEvalProc = rootValueEval;
    Node probe = make("testRootValue", "probe");
    ASSERT_TRUE(lawn.findInput("length").connect(probe.output(String("value"))));

    Node mesh = place("mesh", "ground");
    tq::quelt_sdk::PathVector const paths = pathsTo(mesh);
    ASSERT_EQ(paths.size(), 1u);
    set("stiffness", 1.0);
    set("lengthVariation", 0.0);
    std::uint32_t const n = 50;
    Roots const roots(n);
    ASSERT_TRUE(grass.createOrUpdate(paths[0], lawn, roots.points, roots.frames, roots.uvs));
    // The input is evaluated once for each of the 50 roots, including those whose blade is thinned
    // out afterwards.
    ASSERT_EQ(g_seen.size(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(g_seen[i].position.x, float(i));
        EXPECT_EQ(g_seen[i].uv0.x, float(i));
        EXPECT_EQ(g_seen[i].uv15.y, 15.f);
    }
    // Each kept blade takes its own root's length.
    Blades const b = blades();
    ASSERT_GT(b.count(), 0u);
    // The blade of root 3 gets the value 10 + 3 = 13 and so the height 0.13. Looking the root up
    // through the blade catches lengths that shift when a root is dropped.
    for (std::size_t j = 0; j < b.count(); ++j)
        EXPECT_EQ(b.height(j), float(10.0 + b.root(j)) * float(0.03 / 3.0));
}

TEST_F(GrassTest, StraightBladeIsHitThroughEmbreeWhereTheRayAims)
{
    Roots const roots(1);
    set("densityMultiplier", 1.0);
    set("stiffness", 1.0);
    set("lengthVariation", 0.0);
    // A tube of constant radius 0.01, 0.1 long.
    set("baseRadius", 1.0);
    set("tipRadius", 1.0);
    MaterialShadow material;
    for (char const* type : {"round", "flat"}) {
        SCOPED_TRACE(type);
        set("type", type);
        ASSERT_EQ(grow(roots).count(), 1u);
        // A new tracer for each type, so the scene holds only the blade built in this round.
        SurfaceTracer tracer;
        tracer.place(grass);
        // Embree stores an error until it is asked for, so this catches a failure while the blade
        // was being placed.
        ASSERT_EQ(rtcGetDeviceError(tracer.device), RTC_ERROR_NONE);
        for (float h : {0.02f, 0.05f, 0.08f}) {
            // Starts beside the blade and runs along +x through its axis, at a height within the
            // blade's 0.1.
            RTCRayHit const rh = tracer.trace(float3{-1.f, 0.f, h}, float3{1.f, 0.f, 0.f});
            ASSERT_TRUE(SurfaceTracer::hit(rh)) << h;
            HitPoint hp;
            TangentFrame frame;
            float3 local;
            float2 uvs[uvChannelCount];
            EXPECT_TRUE(grass.onHit(local, hp, frame, uvs, rh, tracer.instance, material));
            EXPECT_NEAR(hp.position.z, h, 1e-4f);
            // The tube's side, or the ribbon through the axis.
            EXPECT_NEAR(hp.position.x, std::string(type) == "round" ? -0.01f : 0.f, 2e-3f);
            // The normal faces back along the ray for both types.
            EXPECT_LT(hp.normal.x, -0.99f);
        }
        // Above the tip and beside the blade: nothing.
        EXPECT_FALSE(SurfaceTracer::hit(tracer.trace(float3{-1.f, 0.f, 0.12f}, float3{1.f, 0.f, 0.f})));
        EXPECT_FALSE(SurfaceTracer::hit(tracer.trace(float3{-1.f, 0.05f, 0.05f}, float3{1.f, 0.f, 0.f})));
    }
}

} // namespace
