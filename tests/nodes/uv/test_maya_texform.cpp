// "mayaTexform": the frame (coverage, translation, rotation), repeat and
// offset on the turned-over V axis, tiling with its moving pivot, and the
// marker of a point outside the frame, over one table of pairs.

#include "tests/nodes/uv/uv_transform_fixture.h"

namespace {

using namespace uv_test;

using MayaTexforms = UvTransforms;

// (1.1, 1 - 1.1): a point outside the frame.
Vec2d const kMarker{1.1, -0.10000000000000009};

Settings noWrap(Settings more = {})
{
    more.insert(more.begin(), {{"wrapU", false}, {"wrapV", false}});
    return more;
}

Settings const kHalfCoverage{{"coverage", Vec2d{0.5, 0.5}}};

Settings withHalfCoverage(Settings more)
{
    more.insert(more.begin(), kHalfCoverage.begin(), kHalfCoverage.end());
    return more;
}

TEST_F(MayaTexforms, PlaceTheCoordinateInItsFrame)
{
    double const huge = 1e12;
    Row const rows[] = {
        {"defaults", {}, {0.3, 0.4}, {0.3, 0.4}},
        // V turns over before the wrap and back after it.
        {"a v of 0 wraps to 1", {}, {1.3, 0}, {0.3, 1}},
        {"unwrapped", noWrap(), {1.3, -0.4}, {1.3, -0.4}},
        {"repeat scales V about 1", noWrap({{"repeat", Vec2d{2, 2}}}), {0.3, 0.4}, {0.6, -0.2}},
        {"offset", noWrap({{"offset", Vec2d{0.1, 0.2}}}), {0.3, 0.4}, {0.4, 0.2}},
        {"flipV", {{"flipV", true}}, {0.3, 0.4}, {0.3, 0.6}},
        {"flipV unwrapped", noWrap({{"flipV", true}}), {0.3, 0.4}, {0.3, 0.6}},
        {"flipU unwrapped", noWrap({{"flipU", true}}), {0.3, 0.4}, {0.7, 0.4}},

        {"coverage: in the frame", kHalfCoverage, {0.3, 0.8}, {0.6, 0.6}},
        {"coverage: right of the frame", kHalfCoverage, {0.7, 0.8}, kMarker},
        {"coverage: below the frame", kHalfCoverage, {0.3, 0.4}, kMarker},
        {"coverage: left of the frame", kHalfCoverage, {-0.3, 0.8}, kMarker},
        {"coverage: the next copy", kHalfCoverage, {1.2, 0.8}, {0.4, 0.6}},
        {"coverage: further copies", kHalfCoverage, {1.7, 0.8}, {0.4, 0.6}},
        {"coverage: a copy to the left", kHalfCoverage, {-0.8, 0.8}, {0.4, 0.6}},
        {"coverage unwrapped: in the frame", noWrap(kHalfCoverage), {0.3, 0.8}, {0.6, 0.6}},
        {"coverage unwrapped: outside, unmarked", noWrap(kHalfCoverage), {0.7, 0.8}, {1.4, 0.6}},
        {"coverage unwrapped, mirrored: marked", noWrap(withHalfCoverage({{"mirrorU", true}})), {0.7, 0.8}, kMarker},
        {"coverage 2", {{"coverage", Vec2d{2, 2}}}, {0.3, 0.8}, {0.15, 0.9}},

        {"translateFrame", noWrap({{"translateFrame", Vec2d{0.25, 0}}}), {0.3, 0.4}, {0.05, 0.4}},
        {"translateFrame within a unit", withHalfCoverage({{"translateFrame", Vec2d{0.25, 0}}}), {0.3, 0.8},
         {0.1, 0.6}},
        {"translateFrame beyond a unit", withHalfCoverage({{"translateFrame", Vec2d{1.25, 0}}}), {0.3, 0.8},
         {0.1, 0.6}},
        {"translateFrame beyond a unit, unwrapped", noWrap(withHalfCoverage({{"translateFrame", Vec2d{1.25, 0}}})),
         {0.3, 0.8},
         {-1.9, 0.6}},

        {"rotate", noWrap({{"rotate", 90.0}}), {1, 0.5}, {0.5, 0}},
        {"rotateFrame", noWrap({{"rotateFrame", 90.0}}), {1, 0.5}, {0.5, 0}},
        {"rotate wrapped", {{"rotate", 90.0}}, {1.3, 0.5}, {0.5, 0.7}},
        {"rotate about the mirrored tile", {{"rotate", 90.0}, {"mirrorU", true}}, {1.3, 0.5}, {0.5, 0.3}},
        {"rotate, mirrored and staggered", {{"rotate", 90.0}, {"mirrorU", true}, {"stagger", true}}, {1.3, 1.5},
         {0.5, 0.8}},
        // The stagger reflects at the tile edge and moves the pivot with it.
        {"rotate, staggered past the edge", {{"rotate", 90.0}, {"mirrorU", true}, {"stagger", true}}, {1.8, 1.5},
         {0.5, 0.7}},
        {"rotate, staggered past the edge of an even tile", {{"rotate", 90.0}, {"mirrorU", true}, {"stagger", true}},
         {0.7, 1.5},
         {0.5, 0.2}},
        {"rotate about the mirrored row", {{"rotate", 90.0}, {"mirrorV", true}}, {0.2, 1.25}, {0.75, 0.8}},

        // A raw value exactly on the unit's edge is outside on an axis
        // wrapped alone.
        {"only wrapU: v on the edge", {{"wrapV", false}}, {0.5, 0}, {0.5, -0.10000000000000009}},
        {"only wrapU: u on the edge", {{"wrapV", false}}, {0, 0.5}, {1.1, 0.5}},

        {"mirrorU", {{"mirrorU", true}}, {1.25, 0.5}, {0.75, 0.5}},
        {"mirrorV", {{"mirrorV", true}}, {0.2, 1.25}, {0.2, 0.75}},
        {"mirrorV below", {{"mirrorV", true}}, {0.2, -0.25}, {0.2, 0.25}},
        {"stagger", {{"stagger", true}}, {0.2, 1.5}, {0.7, 0.5}},

        // Inputs of the base type that this one does not read.
        {"autoAspect, mode and center",
         noWrap({{"autoAspect", true}, {"mode", "usd"}, {"center", Vec2d{0, 1}}, {"repeat", Vec2d{2, 3}}}),
         {0.3, 0.4},
         {0.6, -0.8}},

        // Tile parity beyond the 32-bit range: tile 1e12 + 1 is odd.
        {"huge odd tile mirrored", {{"mirrorU", true}}, {huge + 1.25, 0.5}, {0.75, 0.5}},
        // A frame origin far beyond the definition's limit: the search for
        // copies stops after 1002 and finds none.
        {"frame origin far away", {{"translateFrame", Vec2d{huge, 0}}}, {0.3, 0.8}, kMarker},
    };
    expectRows(rows, &MayaTexforms::mayaTexform);
}

TEST_F(MayaTexforms, StandardOutputsShowTheUntransformedPair)
{
    impl::Node* const node = mayaTexform();
    setUp(node, withHalfCoverage({{"rotate", 30.0}, {"flipV", true}}));
    expectCoordinateColour(node);

    EvalCtx asked = asking(out(node, "outV"), node);
    EXPECT_FALSE(mayaTexformEval(&asked, nullptr));
    double value[2] = {};
    EXPECT_FALSE(mayaTexformEval(nullptr, value));
    EvalCtx other = asking(nullptr, node);
    EXPECT_FALSE(mayaTexformEval(&other, value));
}

} // namespace
