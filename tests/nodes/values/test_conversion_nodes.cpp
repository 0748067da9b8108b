// The conversions between scalars and vectors: which inputs
// "scalarToVector" and "vectorToScalar" read, chosen from the connections
// at Prep, and the reductions of the vector read.

#include "nodes/values/conversion_nodes.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include "core/math/tq_math_vec.h"

#include <limits>

namespace {

using namespace core_nodes_test;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::math::Vec4d;

using ConversionNodes = CoreNodes;

// The tests build nodes in a scene of their own, set or connect inputs, run nodePrep and compare
// the outputs. Prep fixes which input a node reads, while the value of that input is fetched at
// each evaluation. A changed connection therefore shows only after the reading node's own Prep,
// and a changed source value shows once the source alone is prepared. The readers start from -1 in
// every component, so an output that writes nothing does not pass for a vector of zeros.
Vec2d vec2(ifc::INode* node)
{
    Vec2d value{-1, -1};
    EXPECT_TRUE(out(node, "outVec2")->evalVec2(value, nullptr));
    return value;
}

Vec3d vec3(ifc::INode* node)
{
    Vec3d value{-1, -1, -1};
    EXPECT_TRUE(out(node, "outVec3")->evalVec3(value, nullptr));
    return value;
}

Vec4d vec4(ifc::INode* node)
{
    Vec4d value{-1, -1, -1, -1};
    EXPECT_TRUE(out(node, "outVec4")->evalVec4(value, nullptr));
    return value;
}

TEST_F(ConversionNodes, ScalarToVectorTakesAllOnlyWhenItWasConnectedAtPrep)
{
    impl::Node* source = make("number", "source");
    in(source, "value")->setReal(0.7);
    ASSERT_TRUE(source->nodePrep());
    impl::Node* node = make("scalarToVector");
    in(node, "x")->setReal(1);
    in(node, "y")->setReal(2);
    in(node, "z")->setReal(3);
    in(node, "w")->setReal(4);
    // 5 occurs in no other input or source, so it is recognisable when the stored value of "all"
    // is read after the disconnect below.
    in(node, "all")->setReal(5); // unconnected: no part
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(vec2(node), (Vec2d{1, 2}));
    EXPECT_EQ(vec3(node), (Vec3d{1, 2, 3}));
    EXPECT_EQ(vec4(node), (Vec4d{1, 2, 3, 4}));

    ASSERT_TRUE(in(node, "all")->connect(out(source, "outValue")));
    EXPECT_EQ(vec3(node), (Vec3d{1, 2, 3})); // until the next Prep
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(vec2(node), (Vec2d{0.7, 0.7}));
    EXPECT_EQ(vec3(node), (Vec3d{0.7, 0.7, 0.7}));
    EXPECT_EQ(vec4(node), (Vec4d{0.7, 0.7, 0.7, 0.7}));
    in(source, "value")->setReal(0.25); // read live
    ASSERT_TRUE(source->nodePrep());
    EXPECT_EQ(vec3(node), (Vec3d{0.25, 0.25, 0.25}));

    // Still "all" until the next Prep, now read as its own stored value.
    in(node, "all")->disconnect();
    EXPECT_EQ(vec3(node), (Vec3d{5, 5, 5}));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(vec3(node), (Vec3d{1, 2, 3}));
}

// The order of the members matters: reduced() and the expected rows fill them by position.
// Components beyond the width of the vector read are expected to be 0.
struct Reduced {
    double x, y, z, w, min, max, average;
};

Reduced reduced(ifc::INode* node)
{
    return {real(node, "outX"),   real(node, "outY"),   real(node, "outZ"),      real(node, "outW"),
            real(node, "outMin"), real(node, "outMax"), real(node, "outAverage")};
}

// Compares through same(), so an expected NaN is met only by NaN and the sign of a zero counts.
// The checks do not stop at the first mismatch, so one run shows which of the seven results
// differ.
void expectReduced(Reduced const& got, Reduced const& expected)
{
    EXPECT_TRUE(same(got.x, expected.x)) << got.x;
    EXPECT_TRUE(same(got.y, expected.y)) << got.y;
    EXPECT_TRUE(same(got.z, expected.z)) << got.z;
    EXPECT_TRUE(same(got.w, expected.w)) << got.w;
    EXPECT_TRUE(same(got.min, expected.min)) << got.min;
    EXPECT_TRUE(same(got.max, expected.max)) << got.max;
    EXPECT_TRUE(same(got.average, expected.average)) << got.average;
}

// One source of all three widths: (1, 2, 4, 8) cut to two, three or four
// components, so the reductions tell which input was read.
TEST_F(ConversionNodes, VectorToScalarReadsTheWidestConnectedInput)
{
    impl::Node* source = make("scalarToVector", "source");
    in(source, "x")->setReal(1);
    in(source, "y")->setReal(2);
    in(source, "z")->setReal(4);
    in(source, "w")->setReal(8);
    ASSERT_TRUE(source->nodePrep());
    // The padding zeros take no part in the reductions: the minimum of (1, 2) is 1, not 0, and the
    // average is 3 / 2 = 1.5, not 3 / 4.
    Reduced const fromVec2{1, 2, 0, 0, 1, 2, 1.5};
    Reduced const fromVec3{1, 2, 4, 0, 1, 4, 2.333333333333333}; // 7 times the double nearest 1/3
    Reduced const fromVec4{1, 2, 4, 8, 1, 8, 3.75};
    // The node's own vec4, set below, read when nothing is connected: the sum 4 - 1 + 2 - 1 = 4
    // over four components gives 1.
    Reduced const stored{4, -1, 2, -1, -1, 4, 1};
    struct Case {
        bool vec2, vec3, vec4; // connected
        Reduced const& expected;
    };
    Case const cases[] = {
        {false, false, false, stored}, {true, false, false, fromVec2}, {false, true, false, fromVec3},
        {true, true, false, fromVec3}, {true, false, true, fromVec4},  {true, true, true, fromVec4},
    };
    // One node serves all the rows, so each row has to set all three links. The -5 stored in vec2
    // and vec3 appears in no expected result and would give away a read of an unconnected narrow
    // input.
    impl::Node* node = make("vectorToScalar");
    in(node, "vec2")->setVec2(Vec2d{-5, -5});
    in(node, "vec3")->setVec3(Vec3d{-5, -5, -5});
    in(node, "vec4")->setVec4(Vec4d{4, -1, 2, -1});
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.vec2) + std::to_string(c.vec3) + std::to_string(c.vec4));
        struct Link {
            char const* input;
            char const* output;
            bool connected;
        };
        for (Link const& link : {Link{"vec2", "outVec2", c.vec2}, Link{"vec3", "outVec3", c.vec3},
                                 Link{"vec4", "outVec4", c.vec4}}) {
            // An input may still be connected from the row before, as vec3 is going from the third
            // row to the fourth, and connecting it again must also succeed.
            if (link.connected)
                ASSERT_TRUE(in(node, link.input)->connect(out(source, link.output)));
            else
                in(node, link.input)->disconnect();
        }
        ASSERT_TRUE(node->nodePrep());
        expectReduced(reduced(node), c.expected);
    }
    // Checks the table rather than the node: the expected average must differ from the quotient 7
    // / 3, or the exact comparison above could not tell the two ways of computing it apart.
    EXPECT_NE(fromVec3.average, 7.0 / 3.0); // not a division by 3
}

TEST_F(ConversionNodes, VectorToScalarReductionsOfItsOwnComponents)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    impl::Node* source = make("scalarToVector", "source");
    in(source, "x")->setReal(3);
    in(source, "y")->setReal(-1);
    in(source, "z")->setReal(-50); // beyond a Vec2: no part in its minimum
    ASSERT_TRUE(source->nodePrep());
    impl::Node* node = make("vectorToScalar");
    ASSERT_TRUE(in(node, "vec2")->connect(out(source, "outVec2")));
    ASSERT_TRUE(node->nodePrep());
    // The average is (3 - 1) / 2 = 1 and the minimum -1; had z been counted, the minimum would be
    // -50.
    expectReduced(reduced(node), {3, -1, 0, 0, -1, 3, 1});

    // A NaN component is passed over by the running minimum and maximum
    // once one is held, and holds them when it comes first.
    in(node, "vec2")->disconnect();
    in(node, "vec4")->setVec4(Vec4d{1, nan, 3, 0});
    ASSERT_TRUE(node->nodePrep());
    // From 1, the comparisons with NaN fail and leave 1 in place, then 3 becomes the maximum and 0
    // the minimum. The average adds up all the components, so it is NaN wherever the NaN stands.
    expectReduced(reduced(node), {1, nan, 3, 0, 0, 3, nan});
    in(node, "vec4")->setVec4(Vec4d{nan, 1, 3, 0});
    ASSERT_TRUE(node->nodePrep());
    expectReduced(reduced(node), {nan, 1, 3, 0, nan, nan, nan});
}

// The node has run its Init but no Prep, and vec4 is already the input in force. The 9s in vec2
// show that setting a narrower input does not change that.
TEST_F(ConversionNodes, AnUnpreparedVectorToScalarReadsVec4)
{
    impl::Node* node = make("vectorToScalar");
    in(node, "vec2")->setVec2(Vec2d{9, 9});
    in(node, "vec4")->setVec4(Vec4d{4, -1, 2, -1});
    expectReduced(reduced(node), {4, -1, 2, -1, -1, 4, 1});
}

} // namespace
