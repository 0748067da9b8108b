// The core definitions of the colour operators as their procedures rely on
// them: the blend modes' menu in the order of their indices, the defaults
// and limits of the layer and stop members, the label, and the groups a host
// shows for the arrays.

#include "nodes/colour/blend_modes.h"

#include "quelt_sdk/interfaces/enumitem.h"
#include "quelt_sdk/interfaces/layout.h"
#include "tests/nodes/colour/colour_nodes_fixture.h"

namespace {

using namespace colour_test;

using ColourDefs = ColourNodes;

// The names of the layout's items (the base "node" puts its name first),
// one level deep; a group shows as "name(items)" and a separator as "--".
std::string items(ifc::ILayout const* layout)
{
    std::string text;
    for (unsigned long long i = 0; layout && i < layout->layoutCount(); ++i) {
        ifc::ILayout const* item = layout->layout(i);
        if (!text.empty())
            text += " ";
        if (item->isSeparator()) {
            text += "--";
            continue;
        }
        text += str(item->name());
        if (item->layoutCount() > 0)
            text += "(" + items(item) + ")";
    }
    return text;
}

TEST_F(ColourDefs, BlendLayersAndTheirModeMenu)
{
    impl::Node* const blend = make("colorBlend", "blend");
    EXPECT_TRUE(blend->isTypeOf(String("texture")));
    EXPECT_EQ(str(blend->label(String("en"))), "Color Blend");
    ifc::IInput* const element = elements(blend, "colors", 1)[0];
    ifc::IInput* const mode = member(element, "blendMode");
    ASSERT_EQ(mode->info()->enumItemCount(), tq::nodes::kBlendModeCount);
    for (std::uint32_t i = 0; i < tq::nodes::kBlendModeCount; ++i)
        EXPECT_EQ(str(mode->info()->enumItem(i)->strValue()), tq::nodes::kBlendModeNames[i]) << i;
    String modeName;
    ASSERT_TRUE(mode->getString(modeName, false, nullptr));
    EXPECT_EQ(str(modeName), "normal");
    double opacity = 0.0, opacityMax = 0.0;
    ASSERT_TRUE(member(element, "opacity")->getReal(opacity, false, nullptr));
    ASSERT_TRUE(member(element, "opacity")->hardMaxReal(opacityMax));
    EXPECT_EQ(opacity, 1.0);
    EXPECT_EQ(opacityMax, 1.0);
    Rgbad colour{};
    ASSERT_TRUE(member(element, "color")->getRgba(colour, false, nullptr));
    EXPECT_TRUE(sameColour(colour, Rgbad{0, 0, 0, 1}));
    for (char const* output : {"outVector", "outVectorInv"})
        EXPECT_EQ(out(blend, output)->type(), AttrType::Vec3) << output;
    EXPECT_EQ(items(blend->layout()), "name colors(color opacity blendMode)");
}

TEST_F(ColourDefs, RampAndRgbXform)
{
    impl::Node* const ramp = make("colorRamp", "ramp");
    EXPECT_TRUE(ramp->isTypeOf(String("texture")));
    String mode;
    ASSERT_TRUE(in(ramp, "mode")->getString(mode, false, nullptr));
    EXPECT_EQ(str(mode), "linear");
    EXPECT_EQ(in(ramp, "mode")->info()->enumItemCount(), 3u);
    EXPECT_EQ(items(ramp->layout()), "name mode value stops(color position)");

    impl::Node* const xform = make("rgbXform", "xform");
    EXPECT_TRUE(xform->isTypeOf(String("texture")));
    EXPECT_EQ(str(xform->label(String("en"))), "RGB Xform");
    Rgbad map{};
    ASSERT_TRUE(in(xform, "map")->getRgba(map, false, nullptr));
    EXPECT_TRUE(sameColour(map, Rgbad{0.5, 0.5, 0.5, 1}));
    double maxDefault = 0.0, maxLimit = 0.0;
    ASSERT_TRUE(in(xform, "max")->getReal(maxDefault, false, nullptr));
    ASSERT_TRUE(in(xform, "max")->hardMaxReal(maxLimit));
    EXPECT_EQ(maxDefault, 1.0);
    EXPECT_EQ(maxLimit, 1e11);
    for (char const* output : {"outVector", "outVectorInv"})
        EXPECT_EQ(out(xform, output)->type(), AttrType::Vec3) << output;
    EXPECT_EQ(items(xform->layout()), "name map invert -- hue saturation brightness contrast -- min max");
}

} // namespace
