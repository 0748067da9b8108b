// Networks that lead back into a shader under translation, or nest deeper
// than the translation follows, are cut with a warning instead of recursing
// without end; what comes before the cut stays translated and linked.

#include "tests/usd/shading/shading_test_support.h"

#include <string>

namespace usd_shading_test {
namespace {

// Generates one material as text, holding a two-shader loop, a shader connected to itself and a
// long chain, and translates it from a chosen starting shader. Each generated texture connects its
// fallback to the next shader, so the borderColor links retrace the path the translation took. The
// tests look at the last link before a cut, the one warning for it, and that the translator's
// record of shaders in progress has drained.
constexpr int chainLength = 300;
// Must equal the limit in the translator, whose warning text below repeats it as 256, and stay
// under chainLength so the chain reaches the cut.
constexpr int nestingLimit = 256;

std::string texture(std::string const& name, std::string const& fallbackSource)
{
    return "    def Shader \"" + name + "\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n" +
           "        float4 inputs:fallback.connect = </Mat/" + fallbackSource + ".outputs:rgba>\n    }\n";
}

std::string network()
{
    std::string body = "def Material \"Mat\"\n{\n";
    body += texture("A", "B") + texture("B", "A") + texture("Self", "Self");
    // The last shader, C299, connects to an undefined C300; the cut at C256 comes first, so that
    // dangling path is not followed.
    for (int i = 0; i < chainLength; ++i)
        body += texture("C" + std::to_string(i), "C" + std::to_string(i + 1));
    return body + "}\n";
}

class ShadingLoopTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        open(network());
    }
    std::string border(std::string const& name) { return linkOf(node(name.c_str())[String("borderColor")]); }
};

TEST_F(ShadingLoopTest, ALoopIsCutWhereItClosesAndTheRestStaysLinked)
{
    ASSERT_TRUE(translate("/Mat/A", "diffuseColor"));
    EXPECT_EQ(border("__Mat_A"), "__Mat_B.outColor");
    // B was reached from A, which is still being translated, so B exists but its connection back
    // is dropped.
    EXPECT_EQ(border("__Mat_B"), "");
    EXPECT_EQ(warnings("USD: Shading network of material /Mat loops through /Mat/A; that connection is left out."),
              1u)
        << log.all();

    ASSERT_TRUE(translate("/Mat/Self", "diffuseColor"));
    EXPECT_EQ(border("__Mat_Self"), "");
    EXPECT_EQ(warnings("loops through /Mat/Self"), 1u);
    EXPECT_TRUE(imp->shadersInTranslation.empty());
}

TEST_F(ShadingLoopTest, ALongChainIsCutAtTheNestingLimit)
{
    ASSERT_TRUE(translate("/Mat/C0", "diffuseColor"));
    // Counting starts at C0, so 256 nested shaders end at C255, and C256 is the first one refused.
    std::string const last = "__Mat_C" + std::to_string(nestingLimit - 1);
    EXPECT_EQ(border("__Mat_C0"), "__Mat_C1.outColor");
    EXPECT_EQ(border("__Mat_C" + std::to_string(nestingLimit - 2)), last + ".outColor");
    EXPECT_EQ(border(last), "");
    EXPECT_FALSE(node(("__Mat_C" + std::to_string(nestingLimit)).c_str()));
    EXPECT_EQ(warnings("USD: Shading network of material /Mat is nested deeper than 256 shaders at /Mat/C256; that "
                       "connection is left out."),
              1u)
        << log.all();
    EXPECT_EQ(warnings("loops through"), 0u);
    EXPECT_TRUE(imp->shadersInTranslation.empty());
}

} // namespace
} // namespace usd_shading_test
