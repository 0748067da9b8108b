#pragma once

// The spectral value nodes on the real core definitions: a node made here has
// run its Init, Prep runs through the node, and its outputs evaluate through
// its procedures as an emitter or a material reads them.

#include "tests/nodes/values/core_nodes_fixture.h"

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"

#include <vector>

extern "C" bool queltCoreNodesLinked();

namespace spectral_nodes_test {

using namespace core_nodes_test;
using tq::BufRef;
using tq::BufRefT;
using tq::math::Rgbad;
using tq::math::Vec2d;

// Asks for the core library's link marker, as the engine does, so that this
// program links every procedure its types find by name; without it a type
// whose procedures the test never names would bind its base's instead.
class SpectralNodes : public CoreNodes {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        CoreNodes::SetUp();
    }
};

// The buffer output as the view Eval hands out.
inline BufRefT<Vec2d> pairsOf(ifc::INode* node, char const* output)
{
    BufRef view;
    EXPECT_TRUE(out(node, output)->evalBuffer(view, nullptr)) << output;
    EXPECT_EQ(view.type, tq::DataType::Vec2d) << output;
    EXPECT_EQ(view.stride, sizeof(Vec2d)) << output;
    EXPECT_EQ(view.offset, 0u) << output;
    EXPECT_FALSE(view.takeOwnership) << output;
    return view.as<Vec2d>();
}

inline std::vector<Vec2d> copyOf(BufRefT<Vec2d> const& view)
{
    std::vector<Vec2d> pairs;
    for (uint64_t i = 0; i < view.size(); ++i)
        pairs.push_back(view[i]);
    return pairs;
}

inline Rgbad colorOf(ifc::INode* node, EvalCtx* ctx = nullptr)
{
    Rgbad colour{-1, -1, -1, -1};
    EXPECT_TRUE(out(node, "outColor")->evalRgba(colour, ctx));
    return colour;
}

// Sets a buffer input to a copy of the pairs.
inline bool setPairs(ifc::INode* node, char const* input, std::vector<Vec2d> pairs)
{
    BufRefT<Vec2d> view;
    view.ptr = pairs.data();
    view.count = pairs.size();
    return in(node, input)->setBuffer(BufRef(view));
}

} // namespace spectral_nodes_test
