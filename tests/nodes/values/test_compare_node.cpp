// The "compare" node: the relation resolved from its name at Prep, and the
// IEEE comparisons of its operands, over one table.

#include "nodes/values/compare_node.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <limits>

namespace {

using namespace core_nodes_test;

using CompareNode = CoreNodes;

double const kNaN = std::numeric_limits<double>::quiet_NaN();

// 1 or 0 as compareEval answers; -1 when it answers nothing.
double compared(ifc::INode* node)
{
    double value = -1.0;
    return out(node, "outValue")->evalReal(value, nullptr) ? value : -1.0;
}

TEST_F(CompareNode, RelationsHoldAsIeeeComparisonsSay)
{
    struct Case {
        double a, b;
        char const* relation;
        double expected;
    };
    Case const cases[] = {
        {0.1 + 0.2, 0.3, "equal", 0}, // no tolerance
        {2, 2, "lesser", 0},
        {2, 2, "lesserOrEqual", 1},
        {2, 2, "equal", 1},
        {2, 2, "greaterOrEqual", 1},
        {2, 2, "greater", 0},
        {1, 2, "lesser", 1},
        {3, 2, "greater", 1},
        {-0.0, 0.0, "equal", 1},
        {-0.0, 0.0, "lesser", 0},
        // A NaN operand fails every relation.
        {kNaN, 1, "equal", 0},
        {kNaN, 1, "greaterOrEqual", 0},
        {kNaN, 1, "greater", 0},
        {kNaN, 1, "lesser", 0},
        {kNaN, 1, "lesserOrEqual", 0},
        {1, kNaN, "lesserOrEqual", 0},
        {kNaN, kNaN, "equal", 0},
        // The name is trimmed and matched without regard to case.
        {3, 2, "  GREATER\t", 1},
        {3, 2, "\nLesserOrEqual\r", 0},
    };
    impl::Node* node = make("compare");
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + c.relation + " " + std::to_string(c.b));
        in(node, "a")->setReal(c.a);
        in(node, "b")->setReal(c.b);
        in(node, "relation")->setString(String(c.relation));
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(compared(node), c.expected);
    }
}

TEST_F(CompareNode, OnlyAResolvedRelationAnswers)
{
    impl::Node* node = make("compare");
    in(node, "a")->setReal(3);
    in(node, "b")->setReal(2);
    EXPECT_EQ(compared(node), -1.0); // not prepared yet

    in(node, "relation")->setString(String("bigger"));
    ASSERT_TRUE(node->nodePrep()); // an unknown name is no failure
    EXPECT_EQ(compared(node), -1.0);

    in(node, "relation")->setString(String("greater"));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(compared(node), 1.0);
    in(node, "relation")->setString(String("bigger"));
    ASSERT_TRUE(node->nodePrep()); // the earlier relation stays in force
    EXPECT_EQ(compared(node), 1.0);

    // Init again forgets it.
    ASSERT_TRUE(node->nodeInit());
    EXPECT_EQ(compared(node), -1.0);
}

TEST_F(CompareNode, AConnectedRelationIsReadOncePerPrep)
{
    impl::Node* relation = make("string", "relation");
    in(relation, "value")->setString(String("greater"));
    ASSERT_TRUE(relation->nodePrep());
    impl::Node* node = make("compare");
    in(node, "a")->setReal(3);
    in(node, "b")->setReal(2);
    ASSERT_TRUE(in(node, "relation")->connect(out(relation, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(compared(node), 1.0); // the evaluated name, not the stored "lesser"

    in(relation, "value")->setString(String("lesser"));
    ASSERT_TRUE(relation->nodePrep());
    EXPECT_EQ(compared(node), 1.0);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(compared(node), 0.0);
}

TEST_F(CompareNode, ConnectedOperandsAreReadLive)
{
    impl::Node* source = make("number", "source");
    in(source, "value")->setReal(5);
    ASSERT_TRUE(source->nodePrep());
    impl::Node* node = make("compare");
    in(node, "a")->setReal(10); // stored, but not read: the connection is
    in(node, "b")->setReal(7);
    in(node, "relation")->setString(String("lesser"));
    ASSERT_TRUE(in(node, "a")->connect(out(source, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(compared(node), 1.0);
    in(source, "value")->setReal(8);
    ASSERT_TRUE(source->nodePrep());
    EXPECT_EQ(compared(node), 0.0);
}

TEST_F(CompareNode, EvalAnswersOnlyItsOwnOutputAndNeedsSomewhereToWrite)
{
    impl::Node* node = make("compare");
    impl::Node* twin = make("compare", "twin");
    ASSERT_TRUE(node->nodePrep());
    double value = -1.0;
    EvalCtx own = asking(out(node, "outValue"), node);
    EXPECT_FALSE(compareEval(&own, nullptr));
    EXPECT_FALSE(compareEval(nullptr, &value));
    EvalCtx foreign = asking(out(twin, "outValue"), node);
    EXPECT_FALSE(compareEval(&foreign, &value));
    EXPECT_EQ(value, -1.0);
    EXPECT_TRUE(compareEval(&own, &value));
    EXPECT_EQ(value, 0.0); // 0 < 0 does not hold
}

} // namespace
