#pragma once

// A scene of the core node definitions in which the UV transform nodes run
// their own procedures (set by hand: this program does not export its
// symbols, so none is found by name), and a table row's inputs are set and
// its pair transformed as a texture would read it: through the outUV
// output, with a context that carries no UV sets, so that uvCoord answers
// its stored pair exactly.

#include "nodes/uv/uv_transform_nodes.h"

#include "core/math/tq_math.h"
#include "tests/nodes/values/core_nodes_fixture.h"

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace uv_test {

using namespace core_nodes_test;
using tq::math::Vec2d;

// One input of a row and the value it is set to.
struct Setting {
    char const* input;
    std::variant<bool, double, Vec2d, char const*> value;
};
using Settings = std::vector<Setting>;

inline void apply(ifc::INode* node, Setting const& setting)
{
    ifc::IInput* const input = in(node, setting.input);
    ASSERT_NE(input, nullptr) << setting.input;
    bool const set = std::visit(
        [&](auto const& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return input->setBool(v);
            else if constexpr (std::is_same_v<T, double>)
                return input->setReal(v);
            else if constexpr (std::is_same_v<T, Vec2d>)
                return input->setVec2(v);
            else
                return input->setString(String(v));
        },
        setting.value);
    EXPECT_TRUE(set) << setting.input;
}

// Equal to a few units in the last place of the larger of |expected| and 1
// (a turn by 90 degrees leaves 6e-17 where the exact result is 0); NaN
// only to NaN.
inline bool nearly(double actual, double expected)
{
    if (std::isnan(expected) || std::isnan(actual))
        return std::isnan(expected) && std::isnan(actual);
    double const tolerance = 4.0 * std::numeric_limits<double>::epsilon() * std::fmax(1.0, std::fabs(expected));
    return std::fabs(actual - expected) <= tolerance;
}

// One row of a node's table: inputs, the pair in, the pair out.
struct Row {
    char const* what;
    Settings settings;
    Vec2d in, out;
};

class UvTransforms : public CoreNodes {
protected:
    void SetUp() override
    {
        CoreNodes::SetUp();
        // Textures that answer an aspect (and one that does not), for the
        // texform's aspect search.
        ASSERT_TRUE(scene->parseDefs(String(R"({
            "aspectProbe": { "bases": [ "texture" ], "outputs": { "outAspect": { "type": "real" } } },
            "plainProbe": { "bases": [ "texture" ] }
        })")));
    }

    // A node of the type running the procedures given, initialised.
    impl::Node* withProcs(char const* type, char const* name, ifc::NodeInitProc init, ifc::NodePrepProc prep,
                          ifc::NodeEvalProc eval, ifc::NodeFreeProc free)
    {
        impl::Node* const node = make(type, name);
        if (!node)
            return nullptr;
        node->m_nodeInitProc = init;
        node->m_nodePrepProc = prep;
        node->m_nodeEvalProc = eval;
        node->m_nodeFreeProc = free;
        EXPECT_TRUE(node->nodeInit()) << type;
        return node;
    }

public:
    impl::Node* texform(char const* name = "tf")
    {
        return withProcs("texform", name, texformInit, texformPrep, texformEval, texformFree);
    }

    impl::Node* mayaTexform(char const* name = "mtf")
    {
        return withProcs("mayaTexform", name, mayaTexformInit, mayaTexformPrep, mayaTexformEval, mayaTexformFree);
    }

protected:
    // The row's settings, then Prep.
    static void setUp(impl::Node* node, Settings const& settings)
    {
        for (Setting const& setting : settings)
            apply(node, setting);
        ASSERT_TRUE(node->nodePrep());
    }

    // Each row on a node of its own from `make`: outUV, and outU and outV
    // alone.
    void expectRows(std::span<Row const> rows, impl::Node* (UvTransforms::*make)(char const*))
    {
        for (Row const& row : rows) {
            SCOPED_TRACE(row.what);
            impl::Node* const node = (this->*make)("row");
            ASSERT_NE(node, nullptr);
            setUp(node, row.settings);
            Vec2d const uv = transformed(node, row.in);
            EXPECT_PRED2(nearly, uv.x(), row.out.x());
            EXPECT_PRED2(nearly, uv.y(), row.out.y());
            EvalCtx ctx;
            EXPECT_PRED2(nearly, real(node, "outU", &ctx), row.out.x());
            EXPECT_PRED2(nearly, real(node, "outV", &ctx), row.out.y());
            scene->removeNode(node);
        }
    }

    // outColor shows the untransformed pair (0.2, 0.6): red u, green v,
    // blue 0, alpha their mean; outAverage is the mean of the three.
    static void expectCoordinateColour(ifc::INode* node)
    {
        in(node, "uvCoord")->setVec2(Vec2d{0.2, 0.6});
        EvalCtx ctx;
        tq::math::Rgbad colour{};
        ASSERT_TRUE(out(node, "outColor")->evalRgba(colour, &ctx));
        EXPECT_DOUBLE_EQ(colour.r(), 0.2);
        EXPECT_DOUBLE_EQ(colour.g(), 0.6);
        EXPECT_EQ(colour.b(), 0.0);
        EXPECT_DOUBLE_EQ(colour.a(), 0.4);
        EXPECT_DOUBLE_EQ(real(node, "outAverage", &ctx), (0.2 + 0.6 + 0.0) / 3.0);
    }

    // outUV at the pair; NaN with a failure when the evaluation fails.
    static Vec2d transformed(ifc::INode* node, Vec2d pair)
    {
        in(node, "uvCoord")->setVec2(pair);
        EvalCtx ctx;
        Vec2d value{std::nan(""), std::nan("")};
        EXPECT_TRUE(out(node, "outUV")->evalVec2(value, &ctx));
        return value;
    }
};

} // namespace uv_test
