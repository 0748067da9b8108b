// "UsdTransform2d" shaders as the "texform" nodes of the textures they feed.

#include "tests/usd/shading/shading_test_support.h"

#include "core/math/tq_math_vec.h"

namespace usd_shading_test {
namespace {

// Translates UsdTransform2d shaders and checks when a texform node is made, what it holds and how
// textures share it. The first test asks for each transform directly through the input name "st",
// with values on both sides of the point where a change counts. The second goes through two
// textures connected to the same transform, where the order of the translate calls decides the
// wrap setting left on the shared node.
constexpr char kTransforms[] = R"(
def Material "Mat"
{
    def Shader "Small"
    {
        uniform token info:id = "UsdTransform2d"
        float inputs:rotation = 0.000009
    }
    def Shader "Turn"
    {
        uniform token info:id = "UsdTransform2d"
        float inputs:rotation = 0.00001
    }
    def Shader "Back"
    {
        uniform token info:id = "UsdTransform2d"
        float inputs:rotation = -0.00001
    }
    def Shader "Quarter"
    {
        uniform token info:id = "UsdTransform2d"
        float inputs:rotation = 90
        float2 inputs:scale = (2, 2)
    }
    def Shader "Stretch"
    {
        uniform token info:id = "UsdTransform2d"
        float2 inputs:scale = (1.0001, 1)
    }
    def Shader "Shift"
    {
        uniform token info:id = "UsdTransform2d"
        float2 inputs:translation = (0.5, 0)
    }
    def Shader "Tiny"
    {
        uniform token info:id = "UsdTransform2d"
        float2 inputs:translation = (1e-13, 0)
    }
    def Shader "Fed"
    {
        uniform token info:id = "UsdTransform2d"
        float inputs:rotation = 30
        float inputs:rotation.connect = </Mat/Tex.outputs:r>
    }
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
    }
    def Shader "Repeats"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:wrapS = "repeat"
        float2 inputs:st.connect = </Mat/Shift.outputs:result>
    }
    def Shader "Clamps"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:wrapS = "clamp"
        float2 inputs:st.connect = </Mat/Shift.outputs:result>
    }
}
)";

class ShadingTransformTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        open(kTransforms);
    }
};

TEST_F(ShadingTransformTest, OnlyATransformThatChangesSomethingMakesATexform)
{
    struct Case {
        char const* shader;
        bool made;
        double rotate;
        double repeat[2];
        double offset[2];
    };
    // A rotation of 0.00001 in either direction makes a node and 0.000009 does not; a translation
    // of 1e-13 is likewise treated as none. Values that are not exact in binary are written as
    // widened floats, because the checks below compare exactly.
    Case const cases[] = {
        {"/Mat/Small", false, 0, {}, {}},
        {"/Mat/Turn", true, static_cast<double>(0.00001f), {1, 1}, {0, 0}},
        {"/Mat/Back", true, static_cast<double>(-0.00001f), {1, 1}, {0, 0}},
        {"/Mat/Quarter", true, 90, {2, 2}, {0, 0}},
        {"/Mat/Stretch", true, 0, {static_cast<double>(1.0001f), 1}, {0, 0}},
        {"/Mat/Shift", true, 0, {1, 1}, {0.5, 0}},
        {"/Mat/Tiny", false, 0, {}, {}},
        // A source feeding the rotation is translated, but the value stays
        // the transform's own.
        {"/Mat/Fed", true, 30, {1, 1}, {0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shader);
        Node texform = translate(c.shader, "st");
        ASSERT_EQ(static_cast<bool>(texform), c.made);
        // For a transform without effect the returned node is empty, so there are no attributes to
        // read.
        if (!c.made)
            continue;
        EXPECT_EQ(texform.type(), String("texform"));
        EXPECT_EQ(texform.displayName(), String("Mat (texform)"));
        EXPECT_EQ(text(texform[String("mode")]), "usd");
        EXPECT_EQ(texform[String("rotate")].asReal(), c.rotate);
        tq::math::Vec2d const repeat = texform[String("repeat")].asVec2();
        tq::math::Vec2d const offset = texform[String("offset")].asVec2();
        tq::math::Vec2d const center = texform[String("center")].asVec2();
        EXPECT_EQ(repeat[0], c.repeat[0]);
        EXPECT_EQ(repeat[1], c.repeat[1]);
        EXPECT_EQ(offset[0], c.offset[0]);
        EXPECT_EQ(offset[1], c.offset[1]);
        // The centre is the same for each node made, (0, 1), whatever the transform's values.
        EXPECT_EQ(center[0], 0.0);
        EXPECT_EQ(center[1], 1.0);
    }
    EXPECT_TRUE(node("__Mat_Tex")) << "the rotation's source is translated all the same";
}

TEST_F(ShadingTransformTest, TexturesSharingATransformLeaveTheLastOnesWrap)
{
    // Both textures write their wrap mode to the one node __Mat_Shift, so the later call wins:
    // repeat sets wrapU, then clamp clears it. Swapping these two lines would reverse the first
    // check.
    translate("/Mat/Repeats", "diffuseColor");
    translate("/Mat/Clamps", "diffuseColor");
    Node shared = node("__Mat_Shift");
    ASSERT_TRUE(shared);
    EXPECT_FALSE(shared[String("wrapU")].asBool());
    EXPECT_EQ(linkOf(node("__Mat_Repeats")[String("uvCoord")]), "__Mat_Shift.outUV");
    EXPECT_EQ(linkOf(node("__Mat_Clamps")[String("uvCoord")]), "__Mat_Shift.outUV");

    // Translating Repeats again must update the existing node, not make a new one: the result is
    // read through the handle fetched earlier.
    translate("/Mat/Repeats", "diffuseColor");
    EXPECT_TRUE(shared[String("wrapU")].asBool());
}

} // namespace
} // namespace usd_shading_test
