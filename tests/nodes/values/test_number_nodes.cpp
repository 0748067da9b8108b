// The range nodes "number" and "percent": the value kept within its range,
// its place in the range, and the texts, over one table of inputs.

#include "nodes/values/number_nodes.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <limits>
#include <optional>

namespace {

using namespace core_nodes_test;

using NumberNodes = CoreNodes;

// Each case makes a fresh node, sets its inputs, runs Prep and checks what the outputs give. Both
// node types work out the place as (value - min) / (max - min) from the value as given, even
// outside the range. "number" answers the value kept within the range and writes that as its text,
// while "percent" answers the place and writes the value unchanged. NaN serves here both as an
// input and as an expected result, so the numbers are compared through same().
double const kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(NumberNodes, ValuePlaceAndTextOverTheirRange)
{
    struct Inputs {
        std::optional<double> value, min, max; // unset: the default (50, 0, 100)
    };
    struct Number {
        double outValue;
        double outPercent;
        char const* outString; // null: not checked
    };
    struct Percent {
        double outValue;
        char const* outString;
    };
    // A row without an expectation for one of the types is skipped for that type.
    struct Case {
        char const* what;
        Inputs inputs;
        std::optional<Number> number;
        std::optional<Percent> percent;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // With min 10 and max 5, 7 is above 5 and becomes 5, at place -3 / -5 = 0.6; 3 passes the
    // upper test, then is below 10 and becomes 10, at -7 / -5 = 1.4. An empty range divides by
    // zero: 0 / 0 is NaN and 1 / 0 is infinity. A NaN value fails both bound tests and comes
    // through unchanged.
    Case const cases[] = {
        {"defaults", {}, Number{50, 0.5, "50"}, Percent{0.5, "50"}},
        {"above the range", {150, {}, {}}, Number{100, 1.5, "100"}, Percent{1.5, "150"}},
        {"below the range", {-20, {}, {}}, Number{0, -0.2, "0"}, std::nullopt},
        // The upper bound is tested first: min above max.
        {"min 10 max 5, value 7", {7, 10, 5}, Number{5, 0.6, "5"}, std::nullopt},
        {"min 10 max 5, value 3", {3, 10, 5}, Number{10, 1.4, "10"}, std::nullopt},
        {"value 25 of 0..50", {25, {}, 50}, std::nullopt, Percent{0.5, "25"}},
        {"a fraction's text", {0.25, {}, {}}, Number{0.25, 0.0025, "0.25"}, Percent{0.0025, "0.25"}},
        // No guard for an empty range.
        {"min = max = value", {5, 5, 5}, Number{5, kNaN, "5"}, Percent{kNaN, "5"}},
        {"min = max below the value", {6, 5, 5}, Number{5, inf, "5"}, Percent{inf, "6"}},
        {"value NaN", {kNaN, {}, {}}, Number{kNaN, kNaN, nullptr}, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (char const* type : {"number", "percent"}) {
            bool const isNumber = std::string(type) == "number";
            if (isNumber ? !c.number : !c.percent)
                continue;
            SCOPED_TRACE(type);
            // A new node for each row and type, because an input the row leaves unset must still
            // hold its default and not a value from an earlier row.
            impl::Node* node = make(type);
            if (c.inputs.value)
                in(node, "value")->setReal(*c.inputs.value);
            if (c.inputs.min)
                in(node, "min")->setReal(*c.inputs.min);
            if (c.inputs.max)
                in(node, "max")->setReal(*c.inputs.max);
            ASSERT_TRUE(node->nodePrep());
            if (isNumber) {
                EXPECT_PRED2(same, real(node, "outValue"), c.number->outValue);
                EXPECT_PRED2(same, real(node, "outPercent"), c.number->outPercent);
                if (c.number->outString) {
                    EXPECT_EQ(text(node, "outString"), c.number->outString);
                }
            } else {
                EXPECT_PRED2(same, real(node, "outValue"), c.percent->outValue);
                EXPECT_EQ(text(node, "outString"), c.percent->outString);
            }
            scene->removeNode(node);
        }
    }
}

// Calls the procedures directly, with contexts made by asking(), to check when they refuse: no
// place to write, no context, or an output of another node.
TEST_F(NumberNodes, EvalAnswersOnlyItsOwnOutputsAndNeedsSomewhereToWrite)
{
    struct Case {
        char const* type;
        tq::quelt_sdk::interfaces::NodeEvalProc eval;
        char const* output;
        bool text;
    };
    Case const cases[] = {
        {"number", &numberEval, "outValue", false}, {"number", &numberEval, "outPercent", false},
        {"number", &numberEval, "outString", true}, {"percent", &percentEval, "outValue", false},
        {"percent", &percentEval, "outString", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.output);
        impl::Node* node = make(c.type);
        impl::Node* twin = make(c.type, "twin");
        ASSERT_TRUE(node->nodePrep());
        double number = 0.0;
        String words;
        // The procedure writes through an untyped pointer, so the target must match the output: a
        // String for the texts, a double for the rest.
        void* const value = c.text ? static_cast<void*>(&words) : static_cast<void*>(&number);
        EvalCtx own = asking(out(node, c.output), node);
        EXPECT_TRUE(c.eval(&own, value));
        EXPECT_FALSE(c.eval(&own, nullptr));
        EXPECT_FALSE(c.eval(nullptr, value));
        // The data is the node's own and only the output is foreign, so the refusal must come from
        // comparing the output itself and not its name.
        EvalCtx foreign = asking(out(twin, c.output), node);
        EXPECT_FALSE(c.eval(&foreign, value));
        scene->removeNode(twin);
        scene->removeNode(node);
    }
}

} // namespace
