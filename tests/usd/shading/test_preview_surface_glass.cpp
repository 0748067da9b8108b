// Uber materials whose material is named as glass become transmissive.

#include "tests/usd/shading/preview_surface_support.h"

#include <cstdlib>

namespace usd_shading_test {
namespace {

// Tests values only, so an input that is also linked still counts as glass when the value under
// its link matches.
bool readAsGlass(Node uber)
{
    return uber[String("base")][String("metallic")].asReal() == 0.0 &&
           uber[String("specular")][String("weight")].asReal() == 0.0 &&
           uber[String("transmission")][String("weight")].asReal() == 1.0 &&
           uber[String("transmission")][String("roughness")].asReal() == 0.0;
}

TEST_F(PreviewSurfaceTest, AMaterialNamedAsGlassTransmits)
{
    struct Case {
        char const* material;
        char const* lines;
        bool glass;
    };
    // The word is found in any letter case and inside longer words, as in "Fiberglass". The last
    // three rows carry the word but also an authored quelt:type, which keeps them from being read
    // as glass.
    Case const cases[] = {
        {"Window_Glass", "", true},
        {"GLASS", "", true},
        {"Fiberglass_Panel", "", true},
        {"Glas", "", false},
        // Shown as Material_number...for_the_windows: the word is cut out.
        {"Material_number_glass_for_the_windows", "", false},
        {"Sheet_Glass", "        token quelt:type = \"sheet\"", false},
        {"Quick_Glass", "        token quelt:type = \"quick\"", false},
        {"Pbr_Glass", "        token quelt:type = \"pbr\"", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.material);
        Node material = surface(c.lines, c.material);
        ASSERT_TRUE(material);
        // An authored type may produce a node other than "uber", which need not have these
        // members. Such a node is accepted only where no glass is expected.
        if (material.isTypeOf(String("uber")))
            EXPECT_EQ(readAsGlass(material), c.glass);
        else
            EXPECT_FALSE(c.glass);
    }
    // The ordinary values differ from the glass ones in three of the four members readAsGlass
    // looks at, so it cannot pass by default.
    Node wall = surface("", "Window_Wall");
    EXPECT_EQ(real(wall, "specular", "weight"), 1.0);
    EXPECT_EQ(real(wall, "transmission", "weight"), 0.0);
    EXPECT_EQ(real(wall, "transmission", "roughness"), 50.0);
}

TEST_F(PreviewSurfaceTest, GlassKeepsTheLinksUnderItsValues)
{
    // Glass overwrites values but leaves links: metallic reads 0 and is still linked to Tex2.
    Node glass = surface(R"(        float inputs:roughness.connect = </Window_Glass/Tex.outputs:r>
        float inputs:metallic.connect = </Window_Glass/Tex2.outputs:g>)",
                         "Window_Glass");
    EXPECT_TRUE(readAsGlass(glass));
    EXPECT_EQ(link(glass, "transmission", "roughness"), "__Window_Glass_Tex.outR");
    EXPECT_EQ(link(glass, "base", "metallic"), "__Window_Glass_Tex2.outG");
    // The specular weight takes the inverse of the metallic channel, so "g" becomes outGInv here
    // and outG on metallic.
    EXPECT_EQ(link(glass, "specular", "weight"), "__Window_Glass_Tex2.outGInv");
}

TEST_F(PreviewSurfaceTest, GlassByNameCanBeTurnedOff)
{
    // surface() opens and translates in one go. Here the steps are split, because open() creates
    // the importer and the flag must be set before translate() runs.
    open(surfaceNetwork("", "Window_Glass"), "off.usda");
    imp->glassByName = false;
    Node material = translate("/Window_Glass/Surface", "", "/Window_Glass");
    EXPECT_EQ(real(material, "transmission", "weight"), 0.0);
}

// The debug switch is read once per process, so each answer needs a
// process of its own (a death test's child).
TEST_F(PreviewSurfaceTest, TheGlassLineIsLoggedOnlyWithDebugLogging)
{
    // The "threadsafe" style runs the test program afresh for the child. A plain fork would
    // inherit a switch this process may already have read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (char const* debug : {"1", "0"}) {
        // The child reports through its exit code: 0 only if the material reads as glass and the
        // line was logged exactly when the switch is "1".
        EXPECT_EXIT(
            {
                ::setenv("TQ_USD_DEBUG", debug, 1);
                Node glass = surface("", "Window_Glass");
                bool const logged = log.contains("Reading Window_Glass as glass, due to its name.");
                std::exit(readAsGlass(glass) && logged == (*debug == '1') ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "TQ_USD_DEBUG=" << debug;
    }
}

} // namespace
} // namespace usd_shading_test
