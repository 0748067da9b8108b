// The "decimalTime" node: the split of decimal hours into whole hours,
// minutes and seconds over one table, out-of-range and non-finite times
// among them, and a connected time read once per Prep.

#include "nodes/values/decimal_time.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <cmath>
#include <limits>

namespace {

using namespace core_nodes_test;

using DecimalTime = CoreNodes;

struct Clock {
    unsigned long long hour, minute, second;
    bool operator==(Clock const&) const = default;
};

std::ostream& operator<<(std::ostream& os, Clock const& c)
{
    return os << c.hour << ":" << c.minute << ":" << c.second;
}

unsigned long long whole(ifc::INode* node, char const* output)
{
    unsigned long long value = 999;
    EXPECT_TRUE(out(node, output)->evalUInt(value, nullptr)) << output;
    return value;
}

Clock clockOf(ifc::INode* node)
{
    return {whole(node, "outHour"), whole(node, "outMinute"), whole(node, "outSecond")};
}

TEST_F(DecimalTime, SplitsHoursTruncatingAndClampingEachPart)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double time;
        Clock expected;
    };
    Case const cases[] = {
        {12, {12, 0, 0}},
        {12.5, {12, 30, 0}},
        {6.2575, {6, 15, 27}}, // 6 h 15.45 min
        {0, {0, 0, 0}},
        {24, {24, 0, 0}},
        {25.5, {24, 30, 0}}, // the hour clamps, the fraction still counts
        {-1.5, {0, 0, 0}},
        {23.999999, {23, 59, 59}}, // truncated, never rounded up
        {std::nan(""), {0, 0, 0}},
        {2147483648.0, {24, 0, 0}}, // 2^31 h: beyond any 32-bit conversion
        {1e12, {24, 0, 0}},
        {inf, {24, 0, 0}}, // its fraction is NaN
        {-inf, {0, 0, 0}},
    };
    impl::Node* node = make("decimalTime");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.time);
        in(node, "time")->setReal(c.time);
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(clockOf(node), c.expected);
    }
}

TEST_F(DecimalTime, ResultsComeFromTheLastPrepOnly)
{
    impl::Node* node = make("decimalTime");
    EXPECT_EQ(clockOf(node), (Clock{0, 0, 0})); // the default 12 is not split before a Prep

    impl::Node* source = make("number", "source");
    in(source, "value")->setReal(7.5);
    ASSERT_TRUE(source->nodePrep());
    ASSERT_TRUE(in(node, "time")->connect(out(source, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(clockOf(node), (Clock{7, 30, 0}));
    in(source, "value")->setReal(9.25);
    ASSERT_TRUE(source->nodePrep());
    EXPECT_EQ(clockOf(node), (Clock{7, 30, 0})); // Eval evaluates nothing
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(clockOf(node), (Clock{9, 15, 0}));

    ASSERT_TRUE(node->nodeInit()); // Init again clears the results
    EXPECT_EQ(clockOf(node), (Clock{0, 0, 0}));
}

} // namespace
