// Path transforms: the chain's product at a shutter time with interpolated
// motion steps, instancer elements, and the step cache.

#include "quelt_sdk/scene/queries/scenepath.h"

#include "core/math/tq_math_xform.h"
#include "tests/quelt_sdk/scene_graph_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graph_test;
using tq::quelt_sdk::impl::Path;
using tq::quelt_sdk::impl::Step;
using tq::quelt_sdk::impl::selectStep;

namespace {

constexpr unsigned long long kNone = ~0ull;

struct PathRef {
    Path* p;
    explicit PathRef(std::initializer_list<ifc::INode*> nodes) : p(new Path())
    {
        for (ifc::INode* node : nodes)
            p->append(node);
    }
    ~PathRef() { p->decRef(); }
    PathRef(PathRef const&) = delete;
    PathRef& operator=(PathRef const&) = delete;
    Path* operator->() const { return p; }
};

// The rotation angle about z of a matrix whose upper 3x3 is such a rotation.
double angleZ(Mat4d const& m)
{
    return std::atan2(m.m[1], m.m[0]) * 180.0 / M_PI;
}

Mat4d slerp(Mat4d const& a, Mat4d const& b, double f)
{
    return tq::math::slerp<4, double>(a, b, f);
}

} // namespace

TEST(PathSlerp, EndsRebuildTheirMatricesAndTheMiddleBlends)
{
    Mat4d const a = translate(1, 2, 3) * rotZ(30) * scale(2, 2, 2);
    Mat4d const b = translate(5, 2, -1) * rotZ(90) * scale(4, 2, 2);
    EXPECT_TRUE(near(slerp(a, b, 0.0), a));
    EXPECT_TRUE(near(slerp(a, b, 1.0), b));
    EXPECT_TRUE(near(slerp(a, b, 0.5), translate(3, 2, 1) * rotZ(60) * scale(3, 2, 2)));

    // Shear does not survive: f = 0 gives a rebuilt from its parts.
    Mat4d sheared = a;
    sheared.m[4] += 0.5;
    Mat4d const rebuilt = slerp(sheared, b, 0.0);
    tq::math::Xformd const parts = tq::math::Xformd::make(sheared);
    EXPECT_NEAR(rebuilt.m[12], parts.translation[0], 1e-12);
    EXPECT_FALSE(near(rebuilt, sheared, 1e-3));
}

// A rotation of 200 degrees decomposes into a quaternion whose dot product
// with the identity is negative: the blend must go the short way, through
// -80 degrees at the middle, at constant angular speed.
TEST(PathSlerp, NegativeDotTakesTheShortWayAtConstantSpeed)
{
    Mat4d const a = Mat4d::identity;
    Mat4d const b = rotZ(200);
    tq::math::Xformd const qa = tq::math::Xformd::make(a);
    tq::math::Xformd const qb = tq::math::Xformd::make(b);
    double const d = qa.rotation[0] * qb.rotation[0] + qa.rotation[1] * qb.rotation[1] +
                     qa.rotation[2] * qb.rotation[2] + qa.rotation[3] * qb.rotation[3];
    ASSERT_LT(d, 0.0);

    struct Case {
        double f;
        double degrees;
    };
    for (Case const c : {Case{0.25, -40.0}, Case{0.5, -80.0}, Case{0.75, -120.0}}) {
        Mat4d const m = slerp(a, b, c.f);
        for (double v : m.m)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(angleZ(m), c.degrees, 1e-9) << "f = " << c.f;
        EXPECT_TRUE(near(m, rotZ(c.degrees), 1e-9));
    }
}

TEST(PathSlerp, NearlyEqualRotationsBlendWithoutDividingByZero)
{
    Mat4d const a = rotX(10);
    Mat4d const b = rotX(10.0001);
    Mat4d const m = slerp(a, b, 0.5);
    for (double v : m.m)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(near(m, rotX(10.00005), 1e-7));
}

TEST(PathSteps, SelectionBetweenNeighboursWithoutClamping)
{
    Mat4d const a = translate(0, 0, 0);
    Mat4d const b = translate(10, 0, 0);
    Mat4d out;
    EXPECT_FALSE(selectStep(nullptr, 0, 0.5, out));

    Step const one[] = {{0.7, translate(1, 2, 3)}};
    for (double t : {0.0, 0.7, 5.0}) {
        ASSERT_TRUE(selectStep(one, 1, t, out));
        EXPECT_TRUE(near(out, translate(1, 2, 3)));
    }

    Step const two[] = {{0.25, a}, {0.75, b}};
    EXPECT_FALSE(selectStep(two, 2, 0.0, out));
    EXPECT_FALSE(selectStep(two, 2, 1.0, out));
    ASSERT_TRUE(selectStep(two, 2, 0.5, out));
    EXPECT_TRUE(near(out, translate(5, 0, 0)));
    ASSERT_TRUE(selectStep(two, 2, 0.75, out)); // a step time exactly: that step
    EXPECT_TRUE(near(out, b));

    Step const three[] = {{0.0, a}, {0.5, b}, {1.0, a}};
    ASSERT_TRUE(selectStep(three, 3, 0.75, out));
    EXPECT_TRUE(near(out, translate(5, 0, 0)));
}

TEST(PathTransform, SingleStepsMultiplyRootFirstAtEveryTime)
{
    Graph g;
    auto* world = g.xform("world");
    auto* arm = g.xform("arm");
    auto* cube = g.node("mesh", "cube");
    Mat4d const w = translate(10, 0, 0);
    Mat4d const r = rotZ(90);
    Graph::setSteps(world, {{0.0, w}});
    Graph::setSteps(arm, {{0.0, r}});
    PathRef path({world, arm, cube});
    for (double t : {0.0, 0.3, 1.0})
        EXPECT_TRUE(near(path->transform(t, kNone), w * r)) << t;

    // The leaf's point passes through the deepest matrix first.
    Mat4d const m = path->transform(0.0, kNone);
    // (1, 0, 0) rotated to (0, 1, 0), then moved by 10 along x.
    EXPECT_NEAR(m.m[0] * 1 + m.m[12], 10.0, 1e-12);
    EXPECT_NEAR(m.m[1] * 1 + m.m[13], 1.0, 1e-12);
}

TEST(PathTransform, TwoStepsInterpolateAndOutsideTimesLeaveTheNodeOut)
{
    Graph g;
    auto* world = g.xform("world");
    auto* arm = g.xform("arm");
    auto* cube = g.node("mesh", "cube");
    Mat4d const a = translate(0, 0, 0) * rotZ(0);
    Mat4d const b = translate(4, 0, 0) * rotZ(90);
    Mat4d const w = translate(0, 0, 7);
    Graph::setSteps(world, {{0.0, w}});
    Graph::setSteps(arm, {{0.0, a}, {1.0, b}});
    PathRef path({world, arm, cube});
    EXPECT_TRUE(near(path->transform(0.5, kNone), w * translate(2, 0, 0) * rotZ(45)));
    EXPECT_TRUE(near(path->transform(0.0, kNone), w * a));
    EXPECT_TRUE(near(path->transform(1.0, kNone), w * b));

    auto* late = g.xform("late");
    Graph::setSteps(late, {{0.25, a}, {0.75, b}});
    PathRef inner({world, late, cube});
    EXPECT_TRUE(near(inner->transform(0.0, kNone), w)); // the xform is left out
    EXPECT_TRUE(near(inner->transform(1.0, kNone), w));
    EXPECT_TRUE(near(inner->transform(0.5, kNone), w * translate(2, 0, 0) * rotZ(45)));
}

TEST(PathTransform, InstancerElementFollowsItsOwnSteps)
{
    Graph g;
    auto* world = g.xform("world");
    auto* inst = g.instancer("scatter");
    auto* leaf = g.node("mesh", "pebble");
    Mat4d const w = translate(0, 100, 0);
    Graph::setSteps(world, {{0.0, w}});

    // Three steps with ten elements each; element k moves along x by k at the
    // first step, by 2k at the second, by 3k at the third.
    std::vector<std::vector<Mat4f>> instances(3);
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 10; ++k)
            instances[s].push_back(toFloat(translate(k * (s + 1), 0, 0)));
    Mat4d const m0 = rotZ(0);
    Mat4d const m1 = rotZ(40);
    Graph::setSteps(inst, {{0.0, m0}, {0.5, m1}, {1.0, rotZ(80)}}, instances);
    PathRef path({world, inst, leaf});

    Mat4d const own = slerp(m0, m1, 0.5);
    Mat4d const element = slerp(translate(4, 0, 0), translate(8, 0, 0), 0.5); // x = 6
    EXPECT_TRUE(near(path->transform(0.25, 4), w * own * element, 1e-6));
    EXPECT_TRUE(near(path->transform(0.25, 10), w * own, 1e-9)); // beyond the buffer
    EXPECT_TRUE(near(path->transform(0.25, kNone), w * own, 1e-9));
}

TEST(PathTransform, CacheRefreshesWhenANodeAfterTheRootChanged)
{
    Graph g;
    auto* world = g.xform("world");
    auto* arm = g.xform("arm");
    auto* cube = g.node("mesh", "cube");
    Graph::setSteps(world, {{0.0, translate(1, 0, 0)}});
    Graph::setSteps(arm, {{0.0, translate(0, 1, 0)}});
    PathRef path({world, arm, cube});
    EXPECT_TRUE(near(path->transform(0.0, kNone), translate(1, 1, 0)));
    EXPECT_EQ(path->stepCache().size(), 2u);
    g.clearDirty();

    // A change to the root alone keeps the cached steps.
    world->inputNamed(String("steps"))->inputAt(0)->inputNamed(String("xform"))->setMat4(translate(5, 0, 0));
    world->setDirty(true);
    EXPECT_TRUE(near(path->transform(0.0, kNone), translate(1, 1, 0)));

    // A change below the root refreshes everything.
    arm->inputNamed(String("steps"))->inputAt(0)->inputNamed(String("xform"))->setMat4(translate(0, 2, 0));
    arm->setDirty(true);
    EXPECT_TRUE(near(path->transform(0.0, kNone), translate(5, 2, 0)));

    // A copy carries the cache along.
    Path* copy = path->dup();
    EXPECT_EQ(copy->stepCache().size(), 2u);
    copy->decRef();
}

// The cache pairs each entry with its own node: an xform without steps on
// the chain must not shift the instancer test onto the wrong node.
TEST(PathTransform, XformWithoutStepsKeepsEntriesPairedWithTheirNodes)
{
    Graph g;
    auto* bare = g.node("xform", "bare"); // no inputs at all
    auto* inst = g.instancer("scatter");
    auto* leaf = g.node("mesh", "pebble");
    std::vector<std::vector<Mat4f>> instances{{toFloat(translate(3, 0, 0)), toFloat(translate(7, 0, 0))}};
    Graph::setSteps(inst, {{0.0, Mat4d::identity}}, instances);
    PathRef path({bare, inst, leaf});
    EXPECT_TRUE(near(path->transform(0.0, 1), translate(7, 0, 0), 1e-6));
}

TEST(PathInstancers, NestedInstancersMultiplyTheirCounts)
{
    Graph g;
    auto* world = g.xform("world");
    auto* upper = g.instancer("upper");
    auto* lower = g.instancer("lower");
    auto* leaf = g.node("mesh", "pebble");
    Mat4d const w = translate(0, 0, 100);
    Mat4d const mu = scale(2, 2, 2);
    Mat4d const ml = translate(0, 50, 0);
    Graph::setSteps(world, {{0.0, w}});
    std::vector<Mat4f> const upperElements{toFloat(translate(1, 0, 0)), toFloat(translate(2, 0, 0)),
                                           toFloat(translate(3, 0, 0))};
    std::vector<Mat4f> const lowerElements{toFloat(rotZ(90)), toFloat(rotZ(180))};
    Graph::setSteps(upper, {{0.0, mu}, {1.0, translate(9, 9, 9)}}, {upperElements}); // times not consulted
    Graph::setSteps(lower, {{0.0, ml}}, {lowerElements});

    PathRef path({world, upper, lower, leaf});
    tq::ds::Vector<Mat4d> const list = path->instancerTransforms();
    ASSERT_EQ(list.size(), 6u);
    for (size_t j = 0; j < 2; ++j) {
        for (size_t k = 0; k < 3; ++k) {
            Mat4d const expected = w * mu * toDouble(upperElements[k]) * ml * toDouble(lowerElements[j]);
            EXPECT_TRUE(near(list[j * 3 + k], expected, 1e-5)) << "j " << j << " k " << k;
        }
    }

    // Xforms below the instancers still apply to every element.
    auto* below = g.xform("below");
    Graph::setSteps(below, {{0.0, translate(0, 0, 1)}});
    PathRef deeper({world, upper, below, leaf});
    tq::ds::Vector<Mat4d> const placed = deeper->instancerTransforms();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_TRUE(near(placed[2], w * mu * toDouble(upperElements[2]) * translate(0, 0, 1), 1e-5));

    PathRef plain({world, below, leaf});
    EXPECT_EQ(plain->instancerTransforms().size(), 0u);
}
