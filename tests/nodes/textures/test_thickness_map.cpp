// The thickness map: typed values in micrometres, connected ones as they
// come, the bounds ordered, the map never clamped, and no texture output.

#include "nodes/textures/map_textures.h"
#include "tests/nodes/textures/map_texture_fixture.h"

#include <optional>

namespace image_texture_test {
namespace {

// Each case sets up a fresh thickness map from optional typed or connected inputs, preps it and
// compares outThickness with a worked value. Typed numbers count in thousandths, so 500 becomes
// 0.5, while connected ones enter unscaled. The result is the smaller bound plus the map times the
// distance between the bounds. A second test covers the refused outputs and the handling of the
// node's record.
class ThicknessMapTest : public MapTextures {};

TEST_F(ThicknessMapTest, BoundsAndMapValues)
{
    // An input is typed (a value in µm) or connected (a value as it is).
    struct Value {
        double v;
        bool connected;
    };
    auto const typed = [](double v) { return Value{v, false}; };
    auto const wired = [](double v) { return Value{v, true}; };
    struct Case {
        char const* what;
        std::optional<Value> map, min, max; // none: the default
        // With a typed min of 100, a connected max of 2 and a map of 0.5, the bounds are 0.1 and
        // 2, so the result is 0.1 + 0.5 * 1.9 = 1.05.
        double want;
    } const cases[] = {
        {"the defaults", {}, {}, {}, 0.0},
        {"map 500 of 0 to 1000", typed(500), {}, {}, 0.5},
        {"map 1000", typed(1000), {}, {}, 1.0},
        {"connected 1 gives the upper bound", wired(1), typed(200), typed(800), 0.8},
        {"connected 0 gives the lower bound", wired(0), typed(200), typed(800), 0.2},
        {"swapped bounds: black is the smaller", wired(0), typed(800), typed(200), 0.2},
        {"swapped bounds: white is the larger", wired(1), typed(800), typed(200), 0.8},
        {"a connected min, a typed max", wired(1), wired(0.3), typed(900), 0.9},
        {"a connected min, a typed max, black", wired(0), wired(0.3), typed(900), 0.3},
        {"a typed min, a connected max", wired(0.5), typed(100), wired(2), 0.1 + 0.5 * 1.9},
        {"map 2 extrapolates", wired(2), typed(200), typed(800), 0.2 + 2 * 0.6},
        {"a negative map falls below", wired(-1), typed(200), typed(800), 0.2 - 0.6},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The nodes of earlier cases stay in the scene, so each case gets its own name, and its
        // sources add the input to it, as in t7map and t7min.
        std::string const name = "t" + std::to_string(n++);
        impl::Node* node = make("thicknessMap", name.c_str());
        std::pair<char const*, std::optional<Value>> const inputs[] = {{"map", c.map}, {"min", c.min}, {"max", c.max}};
        for (auto const& [input, value] : inputs) {
            if (!value)
                continue;
            if (value->connected)
                connect(node, input, numberSource(value->v, (name + input).c_str()));
            else
                node->findInput(String(input))->setReal(value->v);
        }
        ASSERT_TRUE(node->nodePrep());
        UvContext at;
        EXPECT_NEAR(real(node, "outThickness", at.ctx), c.want, 1e-12);
    }
}

TEST_F(ThicknessMapTest, TextureOutputsAreNotServed)
{
    impl::Node* node = make("thicknessMap");
    ASSERT_TRUE(node->nodePrep());
    UvContext at;
    Rgbad c{};
    EXPECT_FALSE(node->outputNamed(String("outColor"))->evalRgba(c, &at.ctx));
    double a = 0;
    EXPECT_FALSE(node->outputNamed(String("outAlpha"))->evalReal(a, &at.ctx));
    EXPECT_FALSE(thicknessMapEval(nullptr, &a));
    // Starts out null, so the free call has no record to release and must still report success.
    void* empty = nullptr;
    EXPECT_TRUE(thicknessMapFree(nullptr, &empty));
    EXPECT_EQ(empty, nullptr);
    // Init again rebinds the record in the slot.
    void* const first = node->data();
    ASSERT_TRUE(node->nodeInit());
    EXPECT_EQ(node->data(), first);
}

} // namespace
} // namespace image_texture_test
