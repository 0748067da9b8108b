#pragma once

// Colour-operator nodes of the core definitions, whose procedures this
// program finds by name: a node made here has run its Init and evaluates
// through its outputs as a material reads it. Layers and stops are the
// elements of the nodes' object arrays, made as a host makes them.

#include "tests/nodes/values/core_nodes_fixture.h"

#include "core/math/tq_math.h"

#include <cstddef>
#include <vector>

namespace colour_test {

using namespace core_nodes_test;
using tq::math::Rgbad;
using tq::math::Vec3d;

inline Rgbad rgba(ifc::INode* node, char const* output = "outColor", EvalCtx* ctx = nullptr)
{
    Rgbad value{-9, -9, -9, -9};
    EXPECT_TRUE(out(node, output)->evalRgba(value, ctx)) << output;
    return value;
}

inline Vec3d vec3(ifc::INode* node, char const* output, EvalCtx* ctx = nullptr)
{
    Vec3d value{-9, -9, -9};
    EXPECT_TRUE(out(node, output)->evalVec3(value, ctx)) << output;
    return value;
}

inline ::testing::AssertionResult sameColour(Rgbad const& a, Rgbad const& b, double tolerance = 0.0)
{
    for (int i = 0; i < 4; ++i) {
        if (!(std::abs(a[i] - b[i]) <= tolerance) && !same(a[i], b[i]))
            return ::testing::AssertionFailure() << "channel " << i << ": " << a[i] << " != " << b[i] << " (got ("
                                                 << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3] << "))";
    }
    return ::testing::AssertionSuccess();
}

class ColourNodes : public CoreNodes {
protected:
    // The node's array made exactly n elements long; the elements are
    // returned in order. A fresh node's array holds the element its
    // definition describes, which later elements copy.
    static std::vector<ifc::IInput*> elements(ifc::INode* node, char const* array, std::size_t n)
    {
        ifc::IInput* const a = node->findInput(String(array));
        EXPECT_NE(a, nullptr) << array;
        std::vector<ifc::IInput*> result;
        if (!a)
            return result;
        while (a->inputCount() > n)
            a->removeLastInput();
        while (a->inputCount() < n)
            a->appendElement();
        for (std::size_t i = 0; i < n; ++i)
            result.push_back(a->inputAt(i));
        return result;
    }

    static ifc::IInput* member(ifc::IInput* element, char const* name)
    {
        return element->inputNamed(String(name));
    }

    // A number node answering `value`, prepared; its range is opened, so
    // that negative values pass.
    impl::Node* number(double value, char const* name)
    {
        impl::Node* node = make("number", name);
        in(node, "min")->setReal(-1e11);
        in(node, "value")->setReal(value);
        EXPECT_TRUE(node->nodePrep());
        return node;
    }
};

} // namespace colour_test
