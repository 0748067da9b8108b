// The "colorBlend" node: the 26 blend modes with their edges, the layer
// stack (bottom first, alphas added, ignored and unknown modes), the
// unclamped vectors beside the clamped colour, members that cannot be bound,
// and the floating-point environment the compositing holds.

#include "nodes/colour/blend_modes.h"
#include "nodes/colour/colour_operators.h"

#include "tests/nodes/colour/colour_nodes_fixture.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

using namespace colour_test;
using tq::nodes::BlendMode;
using tq::nodes::blendModeNamed;
using tq::nodes::kBlendModeCount;
using tq::nodes::kBlendModeNames;

class ColorBlend : public ColourNodes {
protected:
    struct Layer {
        Rgbad color;
        double opacity;
        char const* mode;
    };

    // A blend node of the layers, top first, prepared.
    impl::Node* blend(std::vector<Layer> const& layers, char const* name = "blend")
    {
        impl::Node* node = make("colorBlend", name);
        std::vector<ifc::IInput*> const e = elements(node, "colors", layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_TRUE(member(e[i], "color")->setRgba(layers[i].color));
            EXPECT_TRUE(member(e[i], "opacity")->setReal(layers[i].opacity));
            EXPECT_TRUE(member(e[i], "blendMode")->setString(String(layers[i].mode)));
        }
        EXPECT_TRUE(node->nodePrep());
        return node;
    }
};

Rgbad grey(double v, double a = 1.0)
{
    return Rgbad{v, v, v, a};
}

double const kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BlendModes, NamesAreTheMenuInItsOrderAndMatchInAnyCase)
{
    ASSERT_EQ(kBlendModeCount, 26u);
    EXPECT_STREQ(kBlendModeNames[0], "add");
    EXPECT_STREQ(kBlendModeNames[10], "ignore");
    EXPECT_STREQ(kBlendModeNames[25], "vividLight");
    for (std::uint32_t i = 0; i < kBlendModeCount; ++i)
        EXPECT_EQ(static_cast<std::uint32_t>(blendModeNamed(String(kBlendModeNames[i]))), i) << kBlendModeNames[i];
    EXPECT_EQ(blendModeNamed(String("COLORburn")), BlendMode::colorBurn);
    EXPECT_EQ(blendModeNamed(String("IGNORE")), BlendMode::ignore);
    EXPECT_EQ(blendModeNamed(String("colour burn")), BlendMode::unknown);
    EXPECT_EQ(blendModeNamed(String()), BlendMode::unknown);
}

// Each mode laid fully (opacity 1, alpha 1) over a bottom layer of b, in
// every channel: the composite is the mode's x. The rows at c = 0.5 and
// b = 0.5 hold values where the two branches differ, so the upper one shows.
TEST_F(ColorBlend, EveryModeGivesItsFormulaIncludingTheEdges)
{
    struct Case {
        char const* mode;
        double b, c, x;
    };
    Case const cases[] = {
        {"add", 0.8, 0.4, 1.0},
        {"add", 0.25, 0.5, 0.75},
        {"average", 0.25, 0.75, 0.5},
        {"colorBurn", 0.5, 0.0, 0.0},
        {"colorBurn", 0.75, 0.5, 0.5},
        {"colorBurn", 0.25, 0.5, 0.0},
        {"colorDodge", 0.3, 1.0, 1.0},
        {"colorDodge", 0.25, 0.5, 0.5},
        {"colorDodge", 0.75, 0.5, 1.0},
        {"darken", 0.3, 0.6, 0.3},
        {"difference", 0.25, 0.75, 0.5},
        {"exclusion", 0.25, 0.5, 0.5},
        {"glow", 1.0, 0.3, 1.0},
        {"glow", 0.5, 0.5, 0.5},
        {"glow", 0.75, 0.75, 1.0},
        {"hardLight", 0.5, 0.25, 0.25},
        {"hardLight", 0.5, 0.75, 0.75},
        {"hardMix", 0.625, 0.5, 1.0},
        {"hardMix", 0.375, 0.5, 0.0},
        {"hardMix", 0.5, 0.0, 0.0},
        {"lighten", 0.3, 0.6, 0.6},
        {"linearBurn", 0.75, 0.5, 0.25},
        {"linearBurn", 0.25, 0.5, 0.0},
        {"linearDodge", 0.8, 0.4, 1.0},
        {"linearDodge", 0.25, 0.5, 0.75},
        {"linearLight", 0.5, 0.25, 0.0},
        {"linearLight", 0.5, 0.75, 1.0},
        {"linearLight", 1.5, 0.5, 1.0}, // the lower branch would give 1.5
        {"multiply", 0.5, 0.25, 0.125},
        {"negation", 0.75, 0.5, 0.75},
        {"negation", 0.25, 0.25, 0.5},
        {"normal", 0.25, 0.75, 0.75},
        {"overlay", 0.25, 0.5, 0.25},
        {"overlay", 0.75, 0.5, 0.75},
        {"phoenix", 0.25, 0.75, 0.5},
        {"pinLight", 0.75, 0.25, 0.5},
        {"pinLight", 0.25, 0.75, 0.5},
        {"pinLight", 1.5, 0.5, 1.5}, // the lower branch would give 1
        {"reflect", 0.3, 1.0, 1.0},
        {"reflect", 0.5, 0.5, 0.5},
        {"screen", 0.5, 0.5, 0.75},
        {"softLight", 0.25, 0.25, 0.15625},
        {"softLight", 0.25, 0.75, 0.375},
        {"softLight", -0.25, 0.5, kNaN}, // the lower branch would give -0.25
        {"subtract", 0.75, 0.5, 0.25},
        {"subtract", 0.25, 0.5, 0.0},
        {"vividLight", 0.5, 0.0, 0.0},
        {"vividLight", 0.5, 1.0, 1.0},
        {"vividLight", 0.75, 0.25, 0.5},
        {"vividLight", 0.25, 0.75, 0.5},
        {"vividLight", 1.5, 0.5, 1.0}, // the lower branch would give 1.5
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mode << " b=" << k.b << " c=" << k.c);
        impl::Node* node = blend({{grey(k.c), 1.0, k.mode}, {grey(k.b), 1.0, "normal"}});
        Vec3d const v = vec3(node, "outVector");
        for (double channel : v.c)
            EXPECT_TRUE(same(channel, k.x)) << channel;
        scene->removeNode(node);
    }
}

TEST_F(ColorBlend, AddClampsEachChannelOnItsOwn)
{
    impl::Node* node = blend({{Rgbad{0.4, 0.3, 0.2, 1.0}, 1.0, "add"}, {Rgbad{0.8, 0.3, 0.1, 1.0}, 1.0, "normal"}});
    Vec3d const v = vec3(node, "outVector");
    EXPECT_DOUBLE_EQ(v.x(), 1.0);
    EXPECT_DOUBLE_EQ(v.y(), 0.6);
    EXPECT_DOUBLE_EQ(v.z(), 0.3);
}

TEST_F(ColorBlend, StackCompositesFromTheBottomAndAddsTheAlphas)
{
    struct Case {
        char const* what;
        std::vector<Layer> layers;
        Rgbad colour;   // outColor
        Vec3d vector;   // outVector
        double alpha;   // outAlpha
    };
    Rgbad const black = grey(0.0);
    Case const cases[] = {
        {"no layer: opaque black", {}, black, Vec3d{0, 0, 0}, 1.0},
        {"one layer: its colour whatever its mode and opacity",
         {{Rgbad{0.2, 0.4, 0.6, 0.5}, 0.3, "multiply"}},
         Rgbad{0.2, 0.4, 0.6, 0.5},
         Vec3d{0.2, 0.4, 0.6},
         0.5},
        {"white at half opacity over black: alpha 2", {{grey(1.0), 0.5, "normal"}, {black, 1.0, "normal"}},
         Rgbad{0.5, 0.5, 0.5, 1.0}, Vec3d{0.5, 0.5, 0.5}, 1.0},
        {"a top alpha of 0 changes nothing", {{grey(1.0, 0.0), 1.0, "normal"}, {grey(0.25, 0.5), 1.0, "add"}},
         grey(0.25, 0.5), Vec3d{0.25, 0.25, 0.25}, 0.5},
        {"ignore, in any case, drops the layer", {{grey(1.0), 1.0, "IGNORE"}, {grey(0.25, 0.5), 1.0, "normal"}},
         grey(0.25, 0.5), Vec3d{0.25, 0.25, 0.25}, 0.5},
        {"an unknown mode adds its alpha only",
         {{grey(1.0, 0.25), 1.0, "brighten"}, {grey(0.25, 0.5), 1.0, "normal"}},
         grey(0.25, 0.75), Vec3d{0.25, 0.25, 0.25}, 0.75},
        // The middle layer goes on first, at t = 1 · 0.5: 0.5 becomes 0.625;
        // then multiply at t = 2 · 0.25. The bottom's own mode does not count.
        {"three layers, the last at the bottom",
         {{grey(0.5, 0.25), 2.0, "multiply"}, {grey(0.75, 0.5), 1.0, "normal"}, {grey(0.5, 0.0), 1.0, "add"}},
         Rgbad{0.46875, 0.46875, 0.46875, 0.75}, Vec3d{0.46875, 0.46875, 0.46875}, 0.75},
        {"a colour of 3 leaves the vector unclamped", {{grey(3.0), 1.0, "normal"}, {black, 1.0, "normal"}},
         grey(1.0), Vec3d{3, 3, 3}, 1.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* node = blend(c.layers);
        EXPECT_TRUE(sameColour(rgba(node), c.colour, 1e-15));
        Vec3d const v = vec3(node, "outVector");
        Vec3d const inv = vec3(node, "outVectorInv");
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i], c.vector[i], 1e-15);
            EXPECT_NEAR(inv[i], 1.0 - c.vector[i], 1e-15);
        }
        EXPECT_DOUBLE_EQ(real(node, "outAlpha"), c.alpha);
        EXPECT_DOUBLE_EQ(real(node, "outAlphaInv"), std::clamp(1.0 - c.alpha, 0.0, 1.0));
        scene->removeNode(node);
    }
}

TEST_F(ColorBlend, ConnectedOpacityOfTwoExtrapolatesPastTheBlend)
{
    impl::Node* node = blend({{grey(0.8), 1.0, "normal"}, {grey(0.5), 1.0, "normal"}});
    impl::Node* two = number(2.0, "two");
    ASSERT_TRUE(member(elements(node, "colors", 2)[0], "opacity")->connect(out(two, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    // (1 - 2) · 0.5 + 2 · 0.8
    EXPECT_NEAR(vec3(node, "outVector").x(), 1.1, 1e-15);
    EXPECT_DOUBLE_EQ(rgba(node).r(), 1.0);
    // Read live: a new value counts at the next Eval.
    in(two, "value")->setReal(0.5);
    ASSERT_TRUE(two->nodePrep());
    EXPECT_NEAR(vec3(node, "outVector").x(), 0.65, 1e-15);
}

// A member missing from an element is made ad hoc without a type: its record
// stays unbound, the element stays in the stack with a colour of zero, and
// Prep goes on without the warnings of a failed binding.
TEST_F(ColorBlend, MemberThatCannotBeBoundCostsOnlyItsRecord)
{
    impl::Node* node = blend({{grey(1.0), 1.0, "normal"}, {grey(0.25), 1.0, "normal"}});
    ifc::IInput* const top = elements(node, "colors", 2)[0];
    ASSERT_TRUE(top->removeInputNamed(String("color")));
    LogCapture log;
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "Wrong type for 'blend.colors[0].color'")) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot prep 'blend.colors[0].color' due to null input.")) << log.dump();
    EXPECT_EQ(log.count(tq::LogType::Warning), 0u) << log.dump();
    EXPECT_TRUE(sameColour(rgba(node), grey(0.25)));
    EXPECT_DOUBLE_EQ(real(node, "outAlpha"), 1.0);
}

TEST_F(ColorBlend, ChangedArrayCountsAtTheNextPrep)
{
    impl::Node* node = blend({{grey(1.0), 1.0, "normal"}, {grey(0.25), 1.0, "normal"}});
    EXPECT_DOUBLE_EQ(vec3(node, "outVector").x(), 1.0);
    ifc::IInput* const top = elements(node, "colors", 2)[0];
    member(top, "blendMode")->setString(String("multiply"));
    EXPECT_DOUBLE_EQ(vec3(node, "outVector").x(), 1.0);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_DOUBLE_EQ(vec3(node, "outVector").x(), 0.25);
    elements(node, "colors", 0);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(sameColour(rgba(node), grey(0.0)));
}

// softLight takes the square root of a negative composite: the channel is
// NaN, no trap fires, and the caller's exception flags are as it left them.
TEST_F(ColorBlend, CompositingKeepsTheCallersFloatingPointFlags)
{
    impl::Node* node = blend({{grey(0.75), 1.0, "softLight"}, {Rgbad{-0.25, 0.5, 0.5, 1.0}, 1.0, "normal"}});
    EvalCtx ctx = asking(out(node, "outVector"), node);
    Vec3d v{};
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW); // the caller's own
    bool const ok = colorBlendEval(&ctx, &v);
    int const flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_TRUE(ok);
    EXPECT_EQ(flags, FE_OVERFLOW);
    EXPECT_TRUE(std::isnan(v.x()));
    EXPECT_FALSE(std::isnan(v.y()));
    // Without the hold the same Eval leaves FE_INVALID behind.
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_TRUE(tq::nodes::colorBlendEvalUnheld(&ctx, &v));
    EXPECT_NE(std::fetestexcept(FE_INVALID), 0);
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST_F(ColorBlend, EvalRefusesWithoutContextOrOut)
{
    impl::Node* node = blend({{grey(1.0), 1.0, "normal"}});
    EXPECT_FALSE(colorBlendEval(nullptr, nullptr));
    for (char const* output : {"outAlpha", "outAlphaInv", "outVector", "outVectorInv", "outColor"}) {
        EvalCtx ctx = asking(out(node, output), node);
        EXPECT_FALSE(colorBlendEval(&ctx, nullptr)) << output;
    }
    EvalCtx noData = asking(out(node, "outColor"), nullptr);
    Rgbad c{};
    EXPECT_FALSE(colorBlendEval(&noData, &c));
}

} // namespace
