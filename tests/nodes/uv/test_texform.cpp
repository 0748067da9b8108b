// "texform": the three conventions, tiling and wrap over one table of pairs;
// the aspect a connected texture supplies; the mode's text; the outputs
// other than outUV; and coordinates whose tile lies beyond 32 bits or is
// not a number.

#include "tests/nodes/uv/uv_transform_fixture.h"

namespace {

using namespace uv_test;

using Texforms = UvTransforms;

Setting const kNoWrap[] = {{"wrapU", false}, {"wrapV", false}};

Settings noWrap(Settings more = {})
{
    more.insert(more.begin(), std::begin(kNoWrap), std::end(kNoWrap));
    return more;
}

TEST_F(Texforms, TransformTheCoordinate)
{
    double const huge = 1e12;
    double const nan = std::nan("");
    double const inf = std::numeric_limits<double>::infinity();
    Row const rows[] = {
        {"defaults wrap", {}, {1.25, -0.3}, {0.25, 0.7}},
        {"defaults unwrapped", noWrap(), {1.25, -0.3}, {1.25, -0.3}},
        {"a tile corner wraps to 0", {}, {1, 1}, {0, 0}},
        {"another corner", {}, {-1, 2}, {0, 0}},
        {"rotate 90", noWrap({{"rotate", 90.0}}), {1, 0.5}, {0.5, 0}},
        {"rotate 90 off the axis", noWrap({{"rotate", 90.0}}), {0.75, 0.5}, {0.5, 0.25}},
        {"rotate 1e-13 turns nothing", noWrap({{"rotate", 1e-13}}), {1, 0.5}, {1, 0.5}},
        {"rotate 360", noWrap({{"rotate", 360.0}}), {0.3, 0.4}, {0.3, 0.4}},
        {"repeat and offset", noWrap({{"repeat", Vec2d{2, 3}}, {"offset", Vec2d{0.1, 0.2}}}), {0.3, 0.4}, {0.7, 1.4}},
        {"both flips", noWrap({{"flipU", true}, {"flipV", true}}), {0.2, 0.3}, {0.8, 0.7}},
        {"mirrorU, odd tile", {{"mirrorU", true}}, {1.25, 0.5}, {0.75, 0.5}},
        {"mirrorU, tile -1", {{"mirrorU", true}}, {-0.25, 0.5}, {0.25, 0.5}},
        {"mirrorU, even tile", {{"mirrorU", true}}, {0.25, 0.5}, {0.25, 0.5}},
        {"mirrorV, odd tile", {{"mirrorV", true}}, {0.2, 1.25}, {0.2, 0.75}},
        {"stagger, odd row", {{"stagger", true}}, {0.2, 1.5}, {0.7, 0.5}},
        {"stagger, even row", {{"stagger", true}}, {0.2, 0.5}, {0.2, 0.5}},
        {"stagger mirrored, within the tile", {{"stagger", true}, {"mirrorU", true}}, {1.3, 1.5}, {0.2, 0.5}},
        {"stagger mirrored, reflected", {{"stagger", true}, {"mirrorU", true}}, {1.8, 1.5}, {0.3, 0.5}},
        {"stagger mirrored, even tile", {{"stagger", true}, {"mirrorU", true}}, {0.3, 1.5}, {0.8, 0.5}},
        {"stagger mirrored, even tile reflected", {{"stagger", true}, {"mirrorU", true}}, {0.7, 1.5}, {0.8, 0.5}},
        {"decal defaults", noWrap({{"mode", "decal"}}), {0.3, 0.4}, {0.3, 0.4}},
        {"decal repeat and offset",
         noWrap({{"mode", "decal"}, {"repeat", Vec2d{2, 2}}, {"offset", Vec2d{0.1, 0.2}}}),
         {0.3, 0.4},
         {0, 0.1}},
        {"decal repeats when wrapped", {{"mode", "decal"}}, {1.3, 0.4}, {0.3, 0.4}},
        // Offset (0.1, 0.2) taken off in repeated units, a turn by -90
        // about the centre, then the scale: x = -0.25, y = -0.2 turn to
        // (-0.2, 0.25).
        {"decal turned",
         noWrap({{"mode", "decal"}, {"repeat", Vec2d{2, 2}}, {"offset", Vec2d{0.1, 0.2}}, {"rotate", 90.0}}),
         {0.3, 0.4},
         {0.1, 1.0}},
        {"usd",
         noWrap({{"mode", "usd"}, {"center", Vec2d{0, 1}}, {"repeat", Vec2d{2, 2}}, {"offset", Vec2d{0.1, 0.2}}}),
         {0.3, 0.4},
         {0.8, -1.6}},
        {"usd wrapped",
         {{"mode", "usd"}, {"center", Vec2d{0, 1}}, {"repeat", Vec2d{2, 2}}, {"offset", Vec2d{0.1, 0.2}}},
         {0.3, 0.4},
         {0.8, 0.4}},
        {"usd defaults", noWrap({{"mode", "usd"}}), {0.3, 0.4}, {0.3, 0.4}},
        // a = 0.6, b = -3.2 turn by -90 to (-3.2, -0.6).
        {"usd turned",
         noWrap({{"mode", "usd"}, {"center", Vec2d{0, 1}}, {"repeat", Vec2d{2, 2}}, {"offset", Vec2d{0.1, 0.2}},
                 {"rotate", 90.0}}),
         {0.3, 0.4},
         {-3.0, 1.0}},
        // Tile parity far beyond the 32-bit range: tile 1e12 + 1 is odd.
        {"huge odd tile mirrored", {{"mirrorU", true}}, {huge + 1.25, 0.5}, {0.75, 0.5}},
        {"huge even tile", {{"mirrorU", true}}, {-huge - 1.25, 0.5}, {0.75, 0.5}},
        {"huge rows staggered", {{"mirrorV", true}, {"stagger", true}}, {0.25, huge + 1.25}, {0.75, 0.75}},
        // 2^52 + 1: the last odd whole numbers a double holds.
        {"the last odd rows", {{"stagger", true}}, {0.25, 4503599627370497.0}, {0.75, 0}},
        {"an infinite u", {{"mirrorU", true}, {"stagger", true}}, {inf, 1.5}, {nan, 0.5}},
        // A zero repeat divides by zero in the decal convention: the pair is
        // not a number, whose tiles count as even, and stays so.
        {"decal with zero repeat",
         {{"mode", "decal"}, {"repeat", Vec2d{0, 0}}, {"mirrorU", true}, {"mirrorV", true}, {"stagger", true}},
         {0.3, 0.4},
         {nan, nan}},
    };
    expectRows(rows, &Texforms::texform);
}

TEST_F(Texforms, ModeIsTakenFromItsTextAtPrep)
{
    // Repeat 2, offset (0.1, 0.2), unwrapped, at (0.3, 0.4), in each convention.
    Vec2d const standard{0.7, 1.0};
    Vec2d const decal{0.0, 0.1};
    Vec2d const usd{-0.2, -0.6};
    struct Case {
        char const* mode;
        Vec2d out;
    } const cases[] = {
        {"standard", standard}, {"Standard", standard}, {"", standard},   {"other", standard},
        {"decal", decal},       {" DECAL ", decal},     {"\tDecal\n", decal}, {"usd", usd},
        {" Usd\r", usd},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.mode + "\"");
        impl::Node* const node = texform();
        setUp(node, noWrap({{"mode", c.mode}, {"repeat", Vec2d{2, 2}}, {"offset", Vec2d{0.1, 0.2}}}));
        Vec2d const uv = transformed(node, {0.3, 0.4});
        EXPECT_PRED2(nearly, uv.x(), c.out.x());
        EXPECT_PRED2(nearly, uv.y(), c.out.y());
        // A mode changed after Prep waits for the next one.
        in(node, "mode")->setString(String("decal"));
        Vec2d const unchanged = transformed(node, {0.3, 0.4});
        EXPECT_PRED2(nearly, unchanged.x(), c.out.x());
        scene->removeNode(node);
    }
}

// ---- Aspect --------------------------------------------------------------------------------------

// The aspect a probe answers, and how often it was asked.
struct Probe {
    double aspect = 2.0;
    bool fails = false;
    int calls = 0;
    ifc::IInput* ownUv = nullptr; // when set, the aspect is u + v read from it
};
Probe g_probe;

bool probeEval(EvalCtx* ctx, void* out)
{
    ++g_probe.calls;
    if (g_probe.fails)
        return false;
    double aspect = g_probe.aspect;
    if (g_probe.ownUv) {
        Vec2d uv{};
        g_probe.ownUv->getVec2(uv, true, ctx);
        aspect = uv.x() + uv.y();
    }
    *static_cast<double*>(out) = aspect;
    return true;
}

class TexformAspect : public Texforms {
protected:
    void SetUp() override
    {
        Texforms::SetUp();
        g_probe = Probe();
    }

    // A probe texture whose coordinate the texform gives.
    impl::Node* consumer(char const* type, char const* name, impl::Node* texform)
    {
        impl::Node* const node = make(type, name);
        node->m_nodeEvalProc = probeEval;
        EXPECT_TRUE(in(node, "uvCoord")->connect(out(texform, "outUV")));
        return node;
    }

    static Settings aspectRow() { return noWrap({{"autoAspect", true}, {"repeat", Vec2d{1.5, 7}}}); }
};

TEST_F(TexformAspect, RepeatVFollowsTheConnectedImage)
{
    struct Case {
        char const* what;
        std::vector<char const*> consumers; // probe types fed by outUV, in order
        Probe probe;
        Vec2d out;
    } const cases[] = {
        {"aspect 2", {"aspectProbe"}, {}, {0.3, 0.6}},
        {"no consumer has an aspect", {"plainProbe"}, {}, {0.3, 0.3}},
        {"nothing connected", {}, {}, {0.3, 0.3}},
        {"the second consumer answers", {"plainProbe", "aspectProbe"}, {}, {0.3, 0.6}},
        {"the first of two answering", {"aspectProbe", "aspectProbe"}, {3.0}, {0.3, 0.9}},
        {"a failing aspect is 0", {"aspectProbe"}, {2.0, true}, {0.3, 0.0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* const node = texform();
        std::vector<impl::Node*> consumers;
        for (char const* type : c.consumers)
            consumers.push_back(consumer(type, (std::string("c") + std::to_string(consumers.size())).c_str(), node));
        setUp(node, aspectRow());
        g_probe = c.probe;
        Vec2d const uv = transformed(node, {0.2, 0.2});
        EXPECT_PRED2(nearly, uv.x(), c.out.x());
        EXPECT_PRED2(nearly, uv.y(), c.out.y());
        for (impl::Node* n : consumers)
            scene->removeNode(n);
        scene->removeNode(node);
    }
}

TEST_F(TexformAspect, IsFoundAtPrepAndReadAtEachEval)
{
    impl::Node* const node = texform();
    impl::Node* const image = consumer("aspectProbe", "image", node);
    setUp(node, aspectRow());
    // Read anew for every pair.
    g_probe.aspect = 4.0;
    EXPECT_PRED2(nearly, transformed(node, {0.2, 0.2}).y(), 1.2);
    EXPECT_EQ(g_probe.calls, 1);
    // Without autoAspect the source is not asked.
    in(node, "autoAspect")->setBool(false);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_PRED2(nearly, transformed(node, {0.2, 0.2}).y(), 1.4);
    EXPECT_EQ(g_probe.calls, 1);
    // A connection removed counts from the next Prep on.
    in(node, "autoAspect")->setBool(true);
    ASSERT_TRUE(node->nodePrep());
    in(image, "uvCoord")->disconnect();
    EXPECT_PRED2(nearly, transformed(node, {0.2, 0.2}).y(), 1.2);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_PRED2(nearly, transformed(node, {0.2, 0.2}).y(), 0.3);
    EXPECT_EQ(g_probe.calls, 2);
}

// The probe answers its aspect from its own coordinate, which this very
// texform gives: the inner transform runs as if it had no source.
TEST_F(TexformAspect, ASourceThatReadsTheTexformEndsTheRecursion)
{
    impl::Node* const node = texform();
    impl::Node* const image = consumer("aspectProbe", "image", node);
    setUp(node, aspectRow());
    g_probe.ownUv = in(image, "uvCoord");
    // Inner: repeat V = 1.5 gives (0.3, 0.3), an aspect of 0.6; outer:
    // repeat V = 1.5 x 0.6.
    Vec2d const uv = transformed(node, {0.2, 0.2});
    EXPECT_PRED2(nearly, uv.x(), 0.3);
    EXPECT_PRED2(nearly, uv.y(), 0.2 * (1.5 * 0.6));
    EXPECT_EQ(g_probe.calls, 1);
    // The mark is gone afterwards: the next Eval asks the source again.
    transformed(node, {0.2, 0.2});
    EXPECT_EQ(g_probe.calls, 2);
}

// ---- Other outputs -------------------------------------------------------------------------------

TEST_F(Texforms, StandardOutputsShowTheUntransformedPair)
{
    impl::Node* const node = texform();
    setUp(node, {{"repeat", Vec2d{3, 5}}, {"rotate", 30.0}, {"mode", "decal"}, {"flipU", true}});
    expectCoordinateColour(node);

    // Called directly: no place to write, no context, no node data.
    EvalCtx asked = asking(out(node, "outUV"), node);
    EXPECT_FALSE(texformEval(&asked, nullptr));
    EvalCtx askedU = asking(out(node, "outU"), node);
    EXPECT_FALSE(texformEval(&askedU, nullptr));
    double value[2] = {};
    EXPECT_FALSE(texformEval(nullptr, value));
    EvalCtx noData = asking(out(node, "outUV"), nullptr);
    EXPECT_FALSE(texformEval(&noData, value));
    // An output of no texture type.
    EvalCtx other = asking(nullptr, node);
    EXPECT_FALSE(texformEval(&other, value));
}

} // namespace
