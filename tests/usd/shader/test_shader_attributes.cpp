// Custom shader attributes by name, token attributes as text, the display
// names of imported prims and the line writer of spectral text.

#include "core/text/tq_stringio.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/importer_usd_util.h"
#include "usd/shader_reads.h"

#include <gtest/gtest.h>

#include <string>

namespace tq::quelt_sdk {
namespace {

using namespace tq::usd;

// Prim names: 30 and 31 bytes, the two reserved names, and 40-byte names
// with the three-byte letter U+3042 across the head's cut (bytes 14-16)
// and across the tail's (bytes 24-26).
constexpr char kStage[] = R"(
def Shader "S"
{
    float inputs:roughness = 0.5
    token quelt:type = "glass"
    token inputs:quelt:type = "metal"
    token emptyToken = ""
    token declaredToken
    token animatedToken.timeSamples = { 1: "first", 2: "second" }
    float notAToken = 1
}
def Scope "abcdefghijklmnopqrstuvwxyz0123" {}
def Scope "abcdefghijklmnopqrstuvwxyz01234" {}
def Scope "abcdefghijklmnopqrstuvwxyz012345" {}
def Scope "quelt_preprocess_data" {}
def Scope "quelt_postprocess_data" {}
def Scope "abcdefghijklmn\xe3\x81\x82opqrstuvwxyz0123456789A" {}
def Scope "abcdefghijklmnopqrstuvwx\xe3\x81\x82yz01234567890" {}
)";

class ShaderAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = files.open("attrs.usda", kStage);
        ASSERT_TRUE(stage);
        shader = stage->GetPrimAtPath(SdfPath("/S"));
        ASSERT_TRUE(shader);
    }

    usd::test::StageFiles files;
    UsdStageRefPtr stage;
    UsdPrim shader;
    UsdTimeCode const time = UsdTimeCode::EarliestTime();
};

TEST_F(ShaderAttributes, AttributesByNameAndTokensAsText)
{
    struct Case {
        char const* name;
        char const* foundName; // the attribute getAttr answers with
        bool valid;
        char const* defaultText;
        char const* text; // what readAttr makes of it
    };
    Case const cases[] = {
        // Only the shading input exists: it is found under the bare name.
        {"roughness", "inputs:roughness", true, "diffuse", "diffuse"},
        // Both exist: the bare name wins.
        {"quelt:type", "quelt:type", true, "", "glass"},
        {"inputs:quelt:type", "inputs:quelt:type", true, "", "metal"},
        // Neither exists: an invalid attribute named as the shading input.
        {"quelt:abbe", "inputs:quelt:abbe", false, "diffuse", "diffuse"},
        {"quelt:abbe", "inputs:quelt:abbe", false, "", ""},
        // An authored empty token beats a non-empty default.
        {"emptyToken", "emptyToken", true, "lumen", ""},
        {"declaredToken", "declaredToken", true, "diamond", "diamond"},
        {"animatedToken", "animatedToken", true, "", "first"},
        {"notAToken", "notAToken", true, "lumen", "lumen"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UsdAttribute const attr = getAttr(shader, String(c.name));
        EXPECT_EQ(attr.IsValid(), c.valid);
        EXPECT_EQ(attr.GetName(), TfToken(c.foundName));
        EXPECT_STREQ(readAttr(attr, time, c.defaultText).buf(), c.text);
    }
    EXPECT_FALSE(getAttr(UsdPrim(), String("quelt:type")).IsValid());
    EXPECT_STREQ(readAttr(UsdAttribute(), time, "diffuse").buf(), "diffuse");
    // A typed null text, as a caller's variable would be: a bare nullptr
    // would pick the importer's value template instead.
    char const* const noText = nullptr;
    EXPECT_STREQ(readAttr(UsdAttribute(), time, noText).buf(), "");
}

TEST_F(ShaderAttributes, DisplayNamesKeepBothEndsOfLongNames)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    Case const cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz0123"},
        {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmno...qrstuvwxyz01234"},
        {"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmno...rstuvwxyz012345"},
        {"quelt_preprocess_data", "quelt_preprocess_data"},
        {"quelt_postprocess_data", "quelt_postprocess_data"},
        // A character the byte cut would split is left out whole.
        {"abcdefghijklmn\xe3\x81\x82opqrstuvwxyz0123456789A", "abcdefghijklmn...wxyz0123456789A"},
        {"abcdefghijklmnopqrstuvwx\xe3\x81\x82yz01234567890", "abcdefghijklmno...yz01234567890"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UsdPrim const prim = stage->GetPrimAtPath(SdfPath("/" + c.name));
        ASSERT_TRUE(prim);
        String const shown = primDisplayName(prim);
        EXPECT_EQ(std::string(shown.buf(), shown.len()), c.shown);
        EXPECT_TRUE(shown.isValidUtf8());
    }
    EXPECT_TRUE(primDisplayName(UsdPrim()).isEmpty());
    EXPECT_TRUE(primDisplayName(stage->GetPrimAtPath(SdfPath("/Missing"))).isEmpty());
}

TEST(WriteLn, EachCallAppendsItsLineAndOneLineFeed)
{
    StringIO text;
    StringIO& chained = text.writeLn(String("a")).writeLn(String("b"));
    EXPECT_EQ(&chained, &text);
    EXPECT_EQ(text.len(), 4u);
    EXPECT_STREQ(text.buf(), "a\nb\n");
    text.writeLn(String()).writeLn(String("wl\t380")).writeLn(String("x\ny"));
    EXPECT_STREQ(text.buf(), "a\nb\n\nwl\t380\nx\ny\n");
}

} // namespace
} // namespace tq::quelt_sdk
