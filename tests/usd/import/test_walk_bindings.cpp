// Material bindings in the walk: the purposes tried, the material in force
// handed down, each material translated once, and transform nodes found
// again. The translation is stood in for through the importer's seam, and
// material nodes are told apart by identity: whatever readMaterial makes
// of a material, the walk only links it.

#include "walk_test_support.h"

#include <map>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Node;
using usd_import_test::WalkTest;

char const looks[] = R"(
def Scope "Looks" {
    def Material "Full" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Preview" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "All" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Red" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Blue" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Bare" {}
}
)";

class Bindings : public WalkTest {
protected:
    // open, with every translation counted by the material's path. The
    // materials come last, so the bindings meet them before the walk does.
    void openCounted(std::string const& body)
    {
        open(body + looks);
        if (!imp)
            return;
        usd_import_test::countMaterials(*imp, calls);
    }
    void walkCounted(std::string const& body)
    {
        openCounted(body);
        if (imp)
            imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    }
    // The node the import keeps for the material prim at path.
    Node material(char const* path) const
    {
        auto const* entry = imp->materials.findNode(String((std::string("R") + path).c_str()));
        return entry ? entry->value : Node();
    }
    Node boundTo(char const* xf) const { return node(xf)[String("material")].asNode(); }

    std::map<std::string, int> calls;
};

TEST_F(Bindings, TheFirstPurposeThatBindsAMaterialDecides)
{
    std::string const body = R"(
def Xform "Both" {
    rel material:binding:full = </Looks/Full>
    rel material:binding:preview = </Looks/Preview>
}
def Xform "PreviewOnly" { rel material:binding:preview = </Looks/Preview> }
def Xform "AllOnly" { rel material:binding = </Looks/All> }
def Xform "FullOnly" { rel material:binding:full = </Looks/Full> }
)";
    struct Case {
        StringVector purposes;
        char const* both;
        char const* previewOnly;
        char const* allOnly;
        char const* fullOnly;
    };
    Case const cases[] = {
        {{String("full"), String("preview"), String()}, "/Looks/Full", "/Looks/Preview", "/Looks/All", "/Looks/Full"},
        {{String("preview"), String()}, "/Looks/Preview", "/Looks/Preview", "/Looks/All", nullptr},
        {{String("preview"), String("full"), String()}, "/Looks/Preview", "/Looks/Preview", "/Looks/All",
         "/Looks/Full"},
        {{}, nullptr, nullptr, nullptr, nullptr},
    };
    for (Case const& c : cases) {
        calls.clear();
        openCounted(body);
        imp->materialBindingPurposes = c.purposes;
        imp->traversePrim({}, rootNode, s->GetPseudoRoot());
        char const* const xforms[] = {"R_Both_xf", "R_PreviewOnly_xf", "R_AllOnly_xf", "R_FullOnly_xf"};
        char const* const expected[] = {c.both, c.previewOnly, c.allOnly, c.fullOnly};
        for (int k = 0; k < 4; ++k) {
            if (!expected[k]) {
                EXPECT_FALSE(boundTo(xforms[k])) << xforms[k];
                continue;
            }
            ASSERT_TRUE(material(expected[k])) << expected[k];
            EXPECT_EQ(boundTo(xforms[k]), material(expected[k])) << xforms[k];
        }
    }
}

TEST_F(Bindings, TheMaterialInForceTravelsDownAndEachIsTranslatedOnce)
{
    walkCounted(R"(
def Xform "Parent" {
    rel material:binding = </Looks/Red>
    def Xform "Inherits" { def Xform "Deeper" {} }
    def Xform "Other" {
        rel material:binding = </Looks/Blue>
        def Xform "Below" {}
    }
    def Xform "Sibling" {}
}
def Xform "Plain" {
    def Xform "A" { rel material:binding = </Looks/Blue> }
    def Xform "B" { rel material:binding = </Looks/Blue> }
    def Xform "C" { rel material:binding = </Looks/Bare> }
}
)");
    Node const red = material("/Looks/Red");
    Node const blue = material("/Looks/Blue");
    ASSERT_TRUE(red);
    ASSERT_TRUE(blue);
    EXPECT_NE(red, blue);
    EXPECT_EQ(boundTo("R_Parent_xf"), red);
    // Inherited bindings resolve to the node in force: no input of their own.
    EXPECT_FALSE(boundTo("R_Parent_Inherits_xf"));
    EXPECT_FALSE(boundTo("R_Parent_Inherits_Deeper_xf"));
    EXPECT_FALSE(boundTo("R_Parent_Sibling_xf"));
    EXPECT_EQ(boundTo("R_Parent_Other_xf"), blue);
    EXPECT_FALSE(boundTo("R_Parent_Other_Below_xf"));
    // Siblings bound alike share the one node.
    EXPECT_EQ(boundTo("R_Plain_A_xf"), blue);
    EXPECT_EQ(boundTo("R_Plain_B_xf"), blue);
    EXPECT_FALSE(boundTo("R_Plain_xf"));
    // A material that yields no node leaves no trace, and is asked again
    // at its next binding, and where the walk meets it. The others were
    // translated once, at their first binding or where the walk met them.
    EXPECT_FALSE(boundTo("R_Plain_C_xf"));
    EXPECT_EQ(calls, (std::map<std::string, int>{{"/Looks/Full", 1},
                                                 {"/Looks/Preview", 1},
                                                 {"/Looks/All", 1},
                                                 {"/Looks/Red", 1},
                                                 {"/Looks/Blue", 1},
                                                 {"/Looks/Bare", 2}}));
}

TEST_F(Bindings, AFoundTransformIsOverwrittenOnlyWhenTheMaterialDiffers)
{
    openCounted(R"(
def Xform "Parent" {
    rel material:binding = </Looks/Red>
    def Xform "Inherits" {}
}
)");
    Node const stale = scene.createNode(String("lambert"), String("stale"), String());
    Node const parentXf = scene.createNode(String("xform"), String("R_Parent_xf"), String());
    Node const childXf = scene.createNode(String("xform"), String("R_Parent_Inherits_xf"), String());
    parentXf[String("material")] = stale;
    childXf[String("material")] = stale;
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_EQ(boundTo("R_Parent_xf"), material("/Looks/Red"));
    // The child's binding is the one in force: its input is not touched.
    EXPECT_EQ(boundTo("R_Parent_Inherits_xf"), stale);
    // Found nodes are not linked again.
    EXPECT_TRUE(children(rootNode).empty());
}

TEST_F(Bindings, AnInstancersPrototypesInheritItsMaterial)
{
    walkCounted(R"(
def Xform "World" {
    rel material:binding = </Looks/Red>
    def PointInstancer "Copies" {
        rel prototypes = [</World/Copies/Ball>]
        def Xform "Ball" {}
    }
}
)");
    // The prototype resolves Red, the material its walk was handed.
    EXPECT_EQ(boundTo("R_World_xf"), material("/Looks/Red"));
    EXPECT_FALSE(boundTo("R_World_Copies_Ball_xf"));
    EXPECT_EQ(calls.at("/Looks/Red"), 1);
}

} // namespace
