#pragma once

// A scene holding the real core node definitions, whose types find their
// procedures by name in this program (it exports its symbols): a node made
// here has run its Init, and its outputs evaluate through its procedures as
// a material's inputs would read them.

#include "tests/nodes/core/records_fixture.h"

#include <cmath>
#include <string>

namespace core_nodes_test {

// The names and helpers of the records tests: ifc, impl, String, AttrType,
// EvalCtx, LogCapture and str().
using namespace records_test;

// Equal, with NaN equal to NaN (and -0 unequal to +0).
inline bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

inline ifc::IInput* in(ifc::INode* node, char const* name)
{
    return node->findInput(String(name));
}

inline ifc::IOutput* out(ifc::INode* node, char const* name)
{
    return node->outputNamed(String(name));
}

// The output evaluated as a host or a material reads it; NaN, with a
// failure, when the evaluation fails.
inline double real(ifc::INode* node, char const* output, EvalCtx* ctx = nullptr)
{
    double value = std::nan("");
    EXPECT_TRUE(out(node, output)->evalReal(value, ctx)) << output;
    return value;
}

inline std::string text(ifc::INode* node, char const* output, EvalCtx* ctx = nullptr)
{
    String value("<none>");
    EXPECT_TRUE(out(node, output)->evalString(value, ctx)) << output;
    return str(value);
}

// A context that asks for the output with the node's data, as the output's
// evaluation sets it up, for calling a procedure directly.
inline EvalCtx asking(ifc::IOutput* output, ifc::INode* node)
{
    EvalCtx ctx;
    ctx.output = output;
    ctx.nodeData = node ? node->data() : nullptr;
    return ctx;
}

class CoreNodes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only"))); }

    impl::Node* make(char const* type, char const* name = "n")
    {
        auto* node = dynamic_cast<impl::Node*>(scene->createNode(String(type), String(name), String()));
        EXPECT_NE(node, nullptr) << type;
        return node;
    }

    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

} // namespace core_nodes_test
