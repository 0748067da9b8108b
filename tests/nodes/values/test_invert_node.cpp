// The "invert" node: which source each output inverts, the fourth component
// passed through, and the colour space the inversion happens in.

#include "nodes/values/invert_node.h"

#include "quelt_sdk/colour/color_processor.h"

#include "tests/nodes/values/core_nodes_fixture.h"

namespace {

using namespace core_nodes_test;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::math::Vec4d;

using InvertNode = CoreNodes;

// The tests prepare an invert node and read its scalar and vector outputs, either through the
// output objects or by calling invertEval directly. Prep settles the sources and the colour space,
// so each change to a connection or a space name is followed by a Prep before the new result is
// expected. The mean of this vector is 0.40625, which differs from the stored scalar 0.375 used
// beside it, so outScalar reveals which of the two was inverted.
Vec4d const kVector{0.25, 0.5, 0.75, 0.125};

// The width of V picks the evaluation call at compile time, since each call fills its own vector
// type. A failed evaluation is recorded as a test failure and the zeros, or whatever was written,
// are returned.
template <class V>
V vec(ifc::INode* node, char const* output)
{
    V value{};
    bool ok = false;
    if constexpr (V::componentCount == 2)
        ok = out(node, output)->evalVec2(value, nullptr);
    else if constexpr (V::componentCount == 3)
        ok = out(node, output)->evalVec3(value, nullptr);
    else
        ok = out(node, output)->evalVec4(value, nullptr);
    EXPECT_TRUE(ok) << output;
    return value;
}

// A connected scalar decides outScalar; with only the vector connected, its mean is inverted
// instead. The vector outputs prefer a connected vector, then a connected scalar spread over the
// components, then the stored vector.
TEST_F(InvertNode, EachOutputInvertsItsSourceAndPassesTheFourthComponent)
{
    impl::Node* invert = make("invert", "i");
    // Sources for the connected cases: a vector from another invert node,
    // a scalar from a number node.
    impl::Node* vectorSource = make("invert", "v");
    in(vectorSource, "vector")->setVec4(Vec4d{0.9, 0.8, 0.6, 0.4});
    ASSERT_TRUE(vectorSource->nodePrep()); // its outVec4 is (0.1, 0.2, 0.4, 0.4)
    impl::Node* scalarSource = make("number", "s");
    in(scalarSource, "value")->setReal(0.2);
    ASSERT_TRUE(scalarSource->nodePrep());

    struct Case {
        char const* what;
        bool scalarConnected;
        bool vectorConnected;
        double outScalar;
        Vec4d outVec4;
    };
    // The fourth component counts in the mean: 1.1 * 0.25 = 0.275, so outScalar is expected near
    // 0.725.
    double const mean = (0.1 + 0.2 + 0.4 + 0.4) * 0.25;
    Case const cases[] = {
        {"nothing connected", false, false, 1.0 - 0.375, Vec4d{0.75, 0.5, 0.25, 0.125}},
        {"only the vector", false, true, 1.0 - mean, Vec4d{0.9, 0.8, 0.6, 0.4}},
        // The scalar itself stands in w.
        {"only the scalar", true, false, 1.0 - 0.2, Vec4d{0.8, 0.8, 0.8, 0.2}},
        {"both", true, true, 1.0 - 0.2, Vec4d{0.9, 0.8, 0.6, 0.4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The node is shared by all the rows, so the links of the previous row are cut before this
        // row makes its own.
        in(invert, "scalar")->disconnect();
        in(invert, "vector")->disconnect();
        in(invert, "scalar")->setReal(0.375);
        in(invert, "vector")->setVec4(kVector);
        if (c.scalarConnected) {
            ASSERT_TRUE(in(invert, "scalar")->connect(out(scalarSource, "outValue")));
        }
        if (c.vectorConnected) {
            ASSERT_TRUE(in(invert, "vector")->connect(out(vectorSource, "outVec4")));
        }
        ASSERT_TRUE(invert->nodePrep());
        // A tolerance is needed because the source's 1 - 0.9 is not exactly the double 0.1.
        EXPECT_NEAR(real(invert, "outScalar"), c.outScalar, 1e-12);
        Vec4d const v4 = vec<Vec4d>(invert, "outVec4");
        Vec3d const v3 = vec<Vec3d>(invert, "outVec3");
        Vec2d const v2 = vec<Vec2d>(invert, "outVec2");
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(v4.c[i], c.outVec4.c[i], 1e-12) << i;
            if (i < 3) {
                // The narrower outputs must be the leading components of outVec4 exactly, without
                // the tolerance allowed above.
                EXPECT_EQ(v3.c[i], v4.c[i]) << i;
            }
            if (i < 2) {
                EXPECT_EQ(v2.c[i], v4.c[i]) << i;
            }
        }
    }
}

TEST_F(InvertNode, AColourSpaceInvertsAsTheValueLooksThere)
{
    double const x = 0.1; // not a float: a value through a processor would show it
    // The expected value is computed in float: encode to sRGB, invert, decode. For 0.1 this is
    // about 0.349, then 0.651, then 0.381, against 0.9 for the plain inversion.
    auto const viaSrgb = [](double v) {
        using namespace tq::quelt_sdk::impl;
        return static_cast<double>(srgbToLinear(1.0f - linearToSrgb(static_cast<float>(v))));
    };
    struct Case {
        char const* colorSpace;
        double expected;
        bool exact;    // no processor: plain double arithmetic
        bool warning;  // the space names no conversion
    };
    // Names match without regard to case. An empty name means plain inversion and is silent, while
    // an unknown one gives the same result with one warning.
    Case const cases[] = {
        {"linear", 1.0 - x, true, false},
        {"LINEAR", 1.0 - x, true, false},
        {"", 1.0 - x, true, false},
        {"sRGB", viaSrgb(x), false, false},
        {"srgb", viaSrgb(x), false, false},
        {"no such space", 1.0 - x, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.colorSpace);
        impl::Node* invert = make("invert");
        in(invert, "scalar")->setReal(x);
        in(invert, "vector")->setVec4(Vec4d{x, 0.5, 0.9, 0.3});
        in(invert, "colorSpace")->setString(String(c.colorSpace));
        // The capture has to exist before Prep, because that is where the space name is resolved
        // and the warning is logged.
        LogCapture log;
        ASSERT_TRUE(invert->nodePrep());
        EXPECT_EQ(log.count(tq::LogType::Warning), c.warning ? 1u : 0u) << log.dump();
        double const scalar = real(invert, "outScalar");
        Vec4d const v4 = vec<Vec4d>(invert, "outVec4");
        if (c.exact) {
            EXPECT_EQ(scalar, c.expected);
            EXPECT_EQ(v4.c[0], c.expected);
            EXPECT_EQ(v4.c[2], 1.0 - 0.9);
        } else {
            EXPECT_NEAR(scalar, c.expected, 1e-6);
            EXPECT_NEAR(v4.c[0], c.expected, 1e-6);
            EXPECT_NEAR(v4.c[2], viaSrgb(0.9), 1e-6);
            EXPECT_GT(std::abs(scalar - (1.0 - x)), 0.1); // far from the plain inversion
        }
        // The fourth component is compared exactly in the sRGB rows too: 0.3 is not a float, so a
        // trip through the float conversion would change it.
        EXPECT_EQ(v4.c[3], 0.3);
        scene->removeNode(invert);
    }
}

TEST_F(InvertNode, AConnectedColourSpaceIsReadOncePerPrep)
{
    impl::Node* space = make("string", "space");
    in(space, "value")->setString(String("sRGB"));
    ASSERT_TRUE(space->nodePrep());
    impl::Node* invert = make("invert", "i");
    in(invert, "scalar")->setReal(0.25);
    ASSERT_TRUE(in(invert, "colorSpace")->connect(out(space, "outValue")));
    ASSERT_TRUE(invert->nodePrep());
    // Inverting 0.25 in sRGB gives about 0.18, far enough from the plain 0.75 to show that the
    // connected name was used.
    double const inSrgb = real(invert, "outScalar");
    EXPECT_GT(std::abs(inSrgb - 0.75), 0.1);

    in(space, "value")->setString(String("linear"));
    ASSERT_TRUE(space->nodePrep());
    // The source now says "linear", but the space resolved at the last Prep still applies, so the
    // result is identical to the bit.
    EXPECT_EQ(real(invert, "outScalar"), inSrgb);
    ASSERT_TRUE(invert->nodePrep());
    EXPECT_EQ(real(invert, "outScalar"), 0.75);
}

TEST_F(InvertNode, EvalAnswersOnlyItsOwnOutputsAndNeedsSomewhereToWrite)
{
    impl::Node* invert = make("invert", "i");
    impl::Node* twin = make("invert", "twin");
    ASSERT_TRUE(invert->nodePrep());
    for (char const* output : {"outScalar", "outVec2", "outVec3", "outVec4"}) {
        SCOPED_TRACE(output);
        // Room for four doubles, enough for the widest output, so one buffer serves all four.
        double values[4] = {};
        EvalCtx own = asking(out(invert, output), invert);
        EXPECT_TRUE(invertEval(&own, values));
        EXPECT_FALSE(invertEval(&own, nullptr));
        EXPECT_FALSE(invertEval(nullptr, values));
        // The twin's output has the same name and type but belongs to another node, so a match by
        // name alone would wrongly accept it.
        EvalCtx foreign = asking(out(twin, output), invert);
        EXPECT_FALSE(invertEval(&foreign, values));
    }
}

} // namespace
