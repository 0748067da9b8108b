// The operator nodes "scalarOp" and "vectorOp": each operation over one
// table, the two rules of matching a name at Prep, and what an Eval reads
// before it answers.

#include "nodes/values/operator_nodes.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include "core/math/tq_math_vec.h"
#include "core/math/tq_random.h"

#include <limits>

namespace {

using namespace core_nodes_test;
using tq::math::Vec3d;

using OperatorNodes = CoreNodes;

double const kNaN = std::numeric_limits<double>::quiet_NaN();
double const kInf = std::numeric_limits<double>::infinity();

// The answer of outValue; -1000 when Eval answers nothing.
double scalarAnswer(ifc::INode* node)
{
    double value = -1000.0;
    return out(node, "outValue")->evalReal(value, nullptr) ? value : -1000.0;
}

TEST_F(OperatorNodes, ScalarOperations)
{
    struct Case {
        char const* operation;
        double a, b;
        double expected;
    };
    Case const cases[] = {
        {"add", 2, 3, 5},
        {"subtract", 2, 3, -1},
        {"  MULTIPLY\t", 2, 3, 6}, // trimmed, case ignored
        {"\nDivide\r", 3, 2, 1.5},
        {"divide", 1, 0, kInf}, // no guard
        {"divide", -1, 0, -kInf},
        {"divide", 0, 0, kNaN},
        {"min", 1, 2, 1},
        {"min", 2, 1, 1},
        {"min", kNaN, 1, 1}, // the written comparison: a failed one gives B
        {"min", 1, kNaN, kNaN},
        {"max", 1, 2, 2},
        {"max", 1, kNaN, kNaN},
        {"average", 2, 4, 3},
        {"average", -1, 1, 0},
        {"power", 2, 10, 1024},
        {"power", -8, 1.0 / 3.0, kNaN},
        {"power", 0, -1, kInf},
        {"threshold", 2, 2, 0},
        {"threshold", 3, 2, 1},
        {"threshold", kNaN, 2, 0},
        {"thresholdValue", 5, 2, 5},
        {"thresholdValue", 2, 5, 0},
        {"thresholdValue", -2, -5, -2},
    };
    impl::Node* node = make("scalarOp");
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        in(node, "valueA")->setReal(c.a);
        in(node, "valueB")->setReal(c.b);
        in(node, "operation")->setString(String(c.operation));
        ASSERT_TRUE(node->nodePrep());
        EXPECT_TRUE(same(scalarAnswer(node), c.expected)) << scalarAnswer(node);
    }
}

// The answer of outVec3; (-1000, -1000, -1000) when Eval answers nothing.
Vec3d vectorAnswer(ifc::INode* node)
{
    Vec3d value{-1000, -1000, -1000};
    return out(node, "outVec3")->evalVec3(value, nullptr) ? value : Vec3d{-1000, -1000, -1000};
}

TEST_F(OperatorNodes, VectorOperations)
{
    struct Case {
        char const* operation;
        Vec3d a, b;
        Vec3d expected;
    };
    Case const cases[] = {
        {"add", {1, 2, 3}, {10, 20, 30}, {11, 22, 33}},
        {"subtract", {1, 2, 3}, {10, 20, 30}, {-9, -18, -27}},
        {"multiply", {1, 2, 3}, {10, 20, 30}, {10, 40, 90}},
        {"divide", {1, -1, 0}, {0, 0, 0}, {kInf, -kInf, kNaN}},
        {"average", {1, 2, 3}, {3, 4, -3}, {2, 3, 0}},
        {"power", {2, -8, 0}, {3, 1.0 / 3.0, -1}, {8, kNaN, kInf}},
        // min and max pick a whole operand, ordered x first.
        {"min", {1, 5, 5}, {2, 0, 0}, {1, 5, 5}},
        {"max", {1, 5, 5}, {2, 0, 0}, {2, 0, 0}},
        {"min", {1, 2, 3}, {1, 2, 4}, {1, 2, 3}},
        {"max", {1, 2, 3}, {1, 2, 4}, {1, 2, 4}},
        {"max", {1, 3, 0}, {1, 2, 9}, {1, 3, 0}},
        // Equal vectors give B (told from A by the sign of its zero).
        {"min", {0, 1, 2}, {-0.0, 1, 2}, {-0.0, 1, 2}},
        {"max", {0, 1, 2}, {-0.0, 1, 2}, {-0.0, 1, 2}},
        // An unordered pair counts as A before B.
        {"min", {kNaN, 0, 0}, {1, 1, 1}, {kNaN, 0, 0}},
        {"max", {kNaN, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {"min", {1, 1, 1}, {1, kNaN, 0}, {1, 1, 1}},
    };
    impl::Node* node = make("vectorOp");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.operation);
        in(node, "valueA")->setVec3(c.a);
        in(node, "valueB")->setVec3(c.b);
        in(node, "operation")->setString(String(c.operation));
        ASSERT_TRUE(node->nodePrep());
        Vec3d const result = vectorAnswer(node);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same(result[i], c.expected[i])) << "component " << i << ": " << result[i];
    }
}

TEST_F(OperatorNodes, OnlyAMatchedNameSelectsAnOperation)
{
    impl::Node* scalar = make("scalarOp", "scalar");
    impl::Node* vector = make("vectorOp", "vector");
    in(scalar, "valueA")->setReal(3);
    in(scalar, "valueB")->setReal(2);
    in(vector, "valueA")->setVec3(Vec3d{3, 3, 3});
    in(vector, "valueB")->setVec3(Vec3d{2, 2, 2});
    // Not prepared: the default "add" is not resolved yet.
    EXPECT_EQ(scalarAnswer(scalar), -1000.0);
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{-1000, -1000, -1000}));

    // The vector node compares the exact bytes: no operation, and no failure.
    in(vector, "operation")->setString(String("Multiply"));
    ASSERT_TRUE(vector->nodePrep());
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{-1000, -1000, -1000}));
    in(vector, "operation")->setString(String(" multiply"));
    ASSERT_TRUE(vector->nodePrep());
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{-1000, -1000, -1000}));
    in(vector, "operation")->setString(String("multiply"));
    ASSERT_TRUE(vector->nodePrep());
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{6, 6, 6}));
    // An unmatched name keeps the earlier operation.
    in(vector, "operation")->setString(String("Add"));
    ASSERT_TRUE(vector->nodePrep());
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{6, 6, 6}));
    // The scalar-only names are none of the vector node's.
    in(vector, "operation")->setString(String("threshold"));
    ASSERT_TRUE(vector->nodePrep());
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{6, 6, 6}));

    in(scalar, "operation")->setString(String("power"));
    ASSERT_TRUE(scalar->nodePrep());
    EXPECT_EQ(scalarAnswer(scalar), 9.0);
    in(scalar, "operation")->setString(String("modulo"));
    ASSERT_TRUE(scalar->nodePrep());
    EXPECT_EQ(scalarAnswer(scalar), 9.0);

    // Init again forgets the operation until the next Prep.
    ASSERT_TRUE(scalar->nodeInit());
    ASSERT_TRUE(vector->nodeInit());
    EXPECT_EQ(scalarAnswer(scalar), -1000.0);
    EXPECT_EQ(vectorAnswer(vector), (Vec3d{-1000, -1000, -1000}));
}

TEST_F(OperatorNodes, AConnectedOperationIsReadOncePerPrepAndOperandsLive)
{
    impl::Node* name = make("string", "name");
    in(name, "value")->setString(String("multiply"));
    ASSERT_TRUE(name->nodePrep());
    impl::Node* source = make("number", "source");
    in(source, "value")->setReal(4);
    ASSERT_TRUE(source->nodePrep());
    impl::Node* node = make("scalarOp");
    in(node, "valueA")->setReal(100); // stored, but the connection is read
    in(node, "valueB")->setReal(3);
    ASSERT_TRUE(in(node, "operation")->connect(out(name, "outValue")));
    ASSERT_TRUE(in(node, "valueA")->connect(out(source, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(scalarAnswer(node), 12.0);

    // A new operand shows at once; a new operation only after a Prep.
    in(name, "value")->setString(String("subtract"));
    ASSERT_TRUE(name->nodePrep());
    in(source, "value")->setReal(5);
    ASSERT_TRUE(source->nodePrep());
    EXPECT_EQ(scalarAnswer(node), 15.0);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(scalarAnswer(node), 2.0);
}

// A sequence of random numbers counts the evaluations of its output: it
// shows whether an operand was read.
TEST_F(OperatorNodes, AnEvalReadsOperandsOnlyForItsOwnOutput)
{
    impl::Node* random = make("randomNumber", "random");
    ASSERT_TRUE(random->nodePrep()); // seed 0: draws with generator seeds 0, 1, 2, ...
    impl::Node* node = make("scalarOp");
    impl::Node* twin = make("scalarOp", "twin");
    ASSERT_TRUE(in(node, "valueA")->connect(out(random, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    ASSERT_TRUE(twin->nodePrep());
    auto draw = [](unsigned long long generatorSeed) { return tq::PcgRng(generatorSeed).uniformDouble(); };

    double value = -1.0;
    EvalCtx foreign = asking(out(twin, "outValue"), node);
    EXPECT_FALSE(scalarOpEval(&foreign, &value));
    EXPECT_FALSE(scalarOpEval(nullptr, &value));
    EXPECT_EQ(value, -1.0);
    EvalCtx own = asking(out(node, "outValue"), node);
    EXPECT_FALSE(scalarOpEval(&own, nullptr)); // nowhere to write, but the operands are read
    EXPECT_TRUE(scalarOpEval(&own, &value));
    EXPECT_EQ(value, draw(1)); // seed 0 went to the Eval without an answer

    // With no operation the operands are still read before Eval fails.
    ASSERT_TRUE(node->nodeInit());
    EXPECT_FALSE(scalarOpEval(&own, &value));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(scalarAnswer(node), draw(3));
}

} // namespace
