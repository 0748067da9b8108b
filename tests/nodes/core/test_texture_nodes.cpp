// The texture records and the abstract texture types: the sixteen standard
// outputs from one colour, the coordinate shown as a colour, and the binding
// of the texture part and of the mapping.

#include "nodes/core/texture_nodes.h"

#include "nodes/core/records.h"
#include "quelt_sdk/model/texture.h"
#include "quelt_sdk/model/texture3d.h"

#include "tests/nodes/core/records_fixture.h"

#include <vector>

namespace {

using namespace records_test;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::quelt_sdk::Texture;
using tq::quelt_sdk::Texture3D;

// Keeps at most one texture record per test in `data`: `bound` has it made, and `TearDown` frees
// it even when a failed assertion ends the test early. Tests that need several records, or the
// mapped kind, use a slot of their own and free it themselves.
class TextureNodes : public RecordsScene {
protected:
    // A bound texture part of a "flatTexture" node.
    Texture* bound(impl::Node* node)
    {
        // An EXPECT, because the fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(textureInit(node, &data));
        return static_cast<Texture*>(data);
    }
    // Also runs after tests that never called `bound`, so freeing has to accept an empty slot as
    // well as a null node.
    void TearDown() override { textureFree(nullptr, &data); }

    void* data = nullptr;
};

TEST_F(TextureNodes, EveryStandardOutputFromOneColour)
{
    impl::Node* node = make("flatTexture", "t");
    Texture const& texture = *bound(node);
    // Alpha is larger than each colour channel on purpose: counted as a channel, it would turn
    // outMax from 0.5 into 0.8 and the average from 0.8 / 3 into 1.6 / 4.
    Rgbad const rgba{0.2, 0.5, 0.1, 0.8};
    struct Case {
        char const* output;
        std::vector<double> value; // four for the colours, one for the rest
    };
    Case const cases[] = {
        {"outColor", {0.2, 0.5, 0.1, 0.8}},
        {"outColorInv", {0.8, 0.5, 0.9, 0.2}}, // alpha inverted too
        {"outAlpha", {0.8}},
        {"outAlphaInv", {0.2}},
        {"outAverage", {0.8 / 3.0}},
        {"outAverageInv", {1.0 - 0.8 / 3.0}},
        {"outMin", {0.1}}, // alpha is no channel of the extremes
        {"outMax", {0.5}},
        {"outR", {0.2}},
        {"outG", {0.5}},
        {"outB", {0.1}},
        {"outA", {0.8}},
        {"outRInv", {0.8}},
        {"outGInv", {0.5}},
        {"outBInv", {0.9}},
        {"outAInv", {0.2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.output);
        EvalCtx ctx = asking(out(node, c.output), data);
        // No expected value is negative, so a slot still at -1 was not written. A scalar output
        // may fill only the first of the four.
        double written[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(tq::quelt_sdk::evalTexture(&ctx, written, texture, rgba));
        for (std::size_t i = 0; i < 4; ++i) {
            if (i < c.value.size())
                EXPECT_DOUBLE_EQ(written[i], c.value[i]) << i;
            else
                EXPECT_EQ(written[i], -1.0) << i; // nothing past the value
        }
    }
    // The mean is the sum times the double nearest one third.
    EvalCtx average = asking(out(node, "outAverage"), data);
    double mean = 0.0;
    // The three channels add to exactly 3.0, so the sum brings no rounding of its own and the
    // result can be compared exactly.
    ASSERT_TRUE(tq::quelt_sdk::evalTexture(&average, &mean, texture, Rgbad{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(mean, 3.0 * (1.0 / 3.0));

    // Nothing written for another node's output, no output, or no target.
    impl::Node* other = make("flatTexture", "o");
    double untouched = -1.0;
    // The other node's "outR" has the same name and type, so this request is refused only if
    // outputs are matched by identity, not by name.
    EvalCtx foreign = asking(out(other, "outR"), data);
    EXPECT_FALSE(tq::quelt_sdk::evalTexture(&foreign, &untouched, texture, rgba));
    EvalCtx none = asking(nullptr, data);
    EXPECT_FALSE(tq::quelt_sdk::evalTexture(&none, &untouched, texture, rgba));
    EXPECT_FALSE(tq::quelt_sdk::evalTexture(nullptr, &untouched, texture, rgba));
    EXPECT_EQ(untouched, -1.0);
    EvalCtx own = asking(out(node, "outR"), data);
    // The one refusal here whose output does match: the missing target alone has to stop it.
    EXPECT_FALSE(tq::quelt_sdk::evalTexture(&own, nullptr, texture, rgba));
}

TEST_F(TextureNodes, TheCoordinateShowsAsAColour)
{
    impl::Node* node = make("flatTexture", "t");
    // Set before Prep, since Prep takes the stored value into the record and Eval falls back on
    // that value when nothing live is available.
    in(node, "uvCoord")->setVec2(Vec2d{0.25, 0.75});
    bound(node);
    ASSERT_TRUE(texturePrep(node, data));
    EvalCtx ctx = asking(out(node, "outColor"), data);
    Rgbad colour{};
    ASSERT_TRUE(textureEval(&ctx, &colour));
    EXPECT_EQ(colour, (Rgbad{0.25, 0.75, 0.0, 1.0}));
    EvalCtx average = asking(out(node, "outAverage"), data);
    // The colour is (0.25, 0.75, 0, 1), so the mean is (0.25 + 0.75 + 0) / 3. Counting alpha would
    // give 0.5 instead.
    double mean = 0.0;
    ASSERT_TRUE(textureEval(&average, &mean));
    EXPECT_DOUBLE_EQ(mean, 1.0 / 3.0);
    EvalCtx noData = asking(out(node, "outColor"), nullptr);
    EXPECT_FALSE(textureEval(&noData, &colour));
}

TEST_F(TextureNodes, BindingTheTexturePartAndTheMapping)
{
    struct Case {
        char const* type;
        bool mapped; // texture3dInit, else textureInit
        std::vector<std::string> messages;
        int outputs; // standard outputs bound, in declared order
    };
    // The digit before each message is the numeric log type: 2 for an error, 1 for a warning.
    // Binding goes through the coordinate, the standard outputs, then projection, space and xform,
    // and stops at the first failure. "outMax" is the eighth output, so seven are bound before it;
    // a missing "space" comes after all sixteen.
    Case const cases[] = {
        {"uvlessTexture", false,
         {"2 Input 'uvCoord' not found on node 'n'.", "1 nodeInit() failed for uvCoord"}, 0},
        {"vec3UvTexture", false, {"2 Wrong type for 'n.uvCoord': Vec3", "1 nodeInit() failed for uvCoord"}, 0},
        {"maxlessTexture", false,
         {"2 Output 'outMax' not found in 'maxlessTexture' node 'n'.", "2 Output 'outMax' not found on node 'n'.",
          "1 nodeInit() failed for outMax"},
         7},
        {"spacelessTexture", true,
         {"2 Input 'space' not found on node 'n'.", "1 nodeInit() failed for space"}, 16},
        {"mappedTexture", true, {}, 16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        impl::Node* node = make(c.type, "n");
        ASSERT_NE(node, nullptr);
        // A fresh slot for each case, because the two kinds of record have to go back through
        // different free procedures.
        void* slot = nullptr;
        LogCapture log;
        bool const ok = c.mapped ? texture3dInit(node, &slot) : textureInit(node, &slot);
        EXPECT_EQ(ok, c.messages.empty());
        std::vector<std::string> messages;
        for (auto const& [type, text] : log.entries())
            messages.push_back(std::to_string(static_cast<int>(type)) + " " + text);
        EXPECT_EQ(messages, c.messages);

        ASSERT_NE(slot, nullptr);
        // For a mapped case the slot holds a Texture3D. Reading it through a void pointer as a
        // Texture works only while the texture part sits at the very start of that record.
        auto const* texture = static_cast<Texture const*>(slot);
        // The coordinate is bound before the first output, so one bound output implies a bound
        // coordinate.
        EXPECT_EQ(texture->uvCoord.input != nullptr, c.outputs > 0);
        int k = 0;
        for (tq::quelt_sdk::OutputInfo Texture::*record : tq::quelt_sdk::kTextureOutputs) {
            tq::quelt_sdk::OutputInfo const& output = texture->*record;
            // Comparing with the node's own handle of that name, not just with null, also catches
            // two outputs bound to each other's records.
            EXPECT_EQ(output.output, k < c.outputs ? out(node, output.name.buf()) : nullptr) << str(output.name);
            ++k;
        }
        if (c.mapped) {
            auto const* mapped = static_cast<Texture3D const*>(slot);
            EXPECT_NE(mapped->projection.input, nullptr);
            // Projection precedes space and is bound in both mapped cases; xform follows space and
            // stays null when space fails.
            EXPECT_EQ(mapped->space.input, c.messages.empty() ? in(node, "space") : nullptr);
            EXPECT_EQ(mapped->xform.input != nullptr, c.messages.empty());
            EXPECT_TRUE(texture3dFree(node, &slot));
        } else {
            EXPECT_TRUE(textureFree(node, &slot));
        }
        EXPECT_EQ(slot, nullptr);
        scene->removeNode(node);
    }
}

TEST_F(TextureNodes, TheMappingNamesItsProjectionAndSpace)
{
    impl::Node* node = make("mappedTexture", "m");
    in(node, "uvCoord")->setVec2(Vec2d{0.5, 0.25});
    // The odd capitals check that the projection name is matched without regard to case.
    in(node, "projection")->setString(String("SphErical"));
    in(node, "space")->setString(String("World"));
    void* slot = nullptr;
    ASSERT_TRUE(texture3dInit(node, &slot));
    auto* mapped = static_cast<Texture3D*>(slot);
    // Init only binds the inputs. The names are turned into numbers by Prep, so the kind is still
    // 0 here and becomes 3 after it.
    EXPECT_EQ(mapped->projectionKind, 0u);
    ASSERT_TRUE(texture3dPrep(node, slot));
    EXPECT_EQ(mapped->projectionKind, 3u);
    EXPECT_EQ(mapped->spaceKind, 2u);
    // Neither input is connected, yet only xform counts as constant: the coordinate can change
    // with each evaluation context.
    EXPECT_FALSE(mapped->uvCoord.constant);
    EXPECT_TRUE(mapped->xform.constant);

    // Green carries the second coordinate, 0.25, so the mapped type shows its coordinate the same
    // way as the plain texture.
    EvalCtx ctx = asking(out(node, "outG"), slot);
    double green = 0.0;
    ASSERT_TRUE(texture3dEval(&ctx, &green));
    EXPECT_EQ(green, 0.25);

    // A Prep without its records bound stops at the texture part.
    void* unbound = new Texture3D();
    LogCapture log;
    // This record was made directly and never went through Init, so its input pointers are all
    // null. The coordinate is prepared first and is therefore the one reported.
    EXPECT_FALSE(texture3dPrep(node, unbound));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot prep 'uvCoord' due to null input."));
    EXPECT_TRUE(log.has(tq::LogType::Warning, "nodePrep() failed for uvCoord"));
    EXPECT_FALSE(texturePrep(node, nullptr));
    texture3dFree(nullptr, &unbound);
    texture3dFree(nullptr, &slot);
}

} // namespace
