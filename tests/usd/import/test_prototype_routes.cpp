// What a prototype's walk depended on: the targets it asked about with
// whether each was under way when it began, gathered through nested walks,
// dropped when a bound cut a walk short; and the count of prims walked
// again.

#include "usd/prototype_routes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using tq::quelt_sdk::PathsUnderWay;
using tq::quelt_sdk::RevisitCount;
using tq::quelt_sdk::RouteDependence;
using tq::quelt_sdk::RouteRecorder;
using tq::usd::SdfPath;

SdfPath const a("/a");
SdfPath const b("/b");
SdfPath const c("/c");

TEST(PathsUnderWay, APathPushedTwiceStaysUnderWayUntilBothArePopped)
{
    PathsUnderWay paths;
    EXPECT_TRUE(paths.empty());
    paths.push(a);
    paths.push(b);
    paths.push(a);
    paths.pop();
    EXPECT_TRUE(paths.contains(a));
    EXPECT_TRUE(paths.contains(b));
    paths.pop();
    EXPECT_FALSE(paths.contains(b));
    EXPECT_TRUE(paths.contains(a));
    paths.pop();
    EXPECT_FALSE(paths.contains(a));
    EXPECT_TRUE(paths.empty());
}

TEST(RouteRecorder, AWalkHoldsWhereItsTargetsStandUnderWayAsAtItsStart)
{
    // /a is under way when the walk begins; the walk asks about /a and /b,
    // and, in a walk nested in it, about /c.
    PathsUnderWay underWay;
    underWay.push(a);
    RouteRecorder recorder;
    recorder.open();
    recorder.consult(a);
    recorder.consult(b);
    recorder.open();
    recorder.consult(c);
    std::optional<RouteDependence> const inner = recorder.close(underWay);
    std::optional<RouteDependence> const outer = recorder.close(underWay);
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(recorder.depth(), 0u);

    struct Case {
        char const* name;
        std::vector<SdfPath> underWayNow;
        bool outerHolds;
        bool innerHolds;
    };
    Case const cases[] = {
        {"as at the start", {a}, true, true},
        {"nothing under way", {}, false, true},
        {"a target asked about below", {a, c}, false, false},
        {"a target of its own", {a, b}, false, true},
        {"a path it never asked about", {a, SdfPath("/d")}, true, true},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        PathsUnderWay now;
        for (SdfPath const& path : test.underWayNow)
            now.push(path);
        EXPECT_EQ(outer->holds(now), test.outerHolds);
        EXPECT_EQ(inner->holds(now), test.innerHolds);
    }
}

TEST(RouteRecorder, ARecordedWalkTakenAsMadeCountsAsAskedAbout)
{
    PathsUnderWay underWay;
    RouteRecorder recorder;
    recorder.open();
    recorder.consult(b);
    std::optional<RouteDependence> const made = recorder.close(underWay);
    ASSERT_TRUE(made);
    recorder.open();
    recorder.consult(*made);
    std::optional<RouteDependence> const around = recorder.close(underWay);
    ASSERT_TRUE(around);
    PathsUnderWay withB;
    withB.push(b);
    EXPECT_TRUE(around->holds(underWay));
    EXPECT_FALSE(around->holds(withB));
}

TEST(RouteRecorder, AWalkABoundCutShortIsNotRecordedNorAreTheWalksAroundIt)
{
    PathsUnderWay underWay;
    RouteRecorder recorder;
    recorder.open();
    recorder.open();
    recorder.leftOut();
    recorder.open(); // begun after the cut: whole
    EXPECT_TRUE(recorder.close(underWay).has_value());
    EXPECT_FALSE(recorder.close(underWay).has_value());
    EXPECT_FALSE(recorder.close(underWay).has_value());
    recorder.open();
    EXPECT_TRUE(recorder.close(underWay).has_value());
}

TEST(RevisitCount, OnlyPrimsMetAgainCountAndTheBoundIsPassedOneBeyondIt)
{
    RevisitCount count;
    for (int i = 0; i < 1000; ++i)
        count.visit(SdfPath("/p" + std::to_string(i)));
    EXPECT_FALSE(count.exhausted());
    for (std::uint64_t i = 0; i < tq::quelt_sdk::kMostPrototypeRevisits; ++i)
        count.visit(a);
    // The first visit of /a was no revisit.
    EXPECT_FALSE(count.exhausted());
    count.visit(a);
    EXPECT_FALSE(count.exhausted());
    count.visit(a);
    EXPECT_TRUE(count.exhausted());
}

} // namespace
