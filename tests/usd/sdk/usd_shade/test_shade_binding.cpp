// Material binding resolution: purposes, inheritance, binding strength,
// collections, and the material-bind subsets of a mesh.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd_shade/usd_shade_material_binding_api.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

// Each prim under World isolates one rule of the resolution. Both is the only one that applies
// MaterialBindingAPI; the others merely author the relationships, which matters for the legacy
// switch. Split carries two subsets of the material family with one of another family between
// them.
constexpr char kBindings[] = R"(
def Scope "Looks"
{
    def Material "Full" {}
    def Material "Preview" {}
    def Material "All" {}
    def Material "Parent" {}
    def Material "Child" {}
    def Material "Strong" {}
    def Material "Coll" {}
    def Shader "NotMat" {}
}
def Xform "World"
{
    def Mesh "Both" ( prepend apiSchemas = ["MaterialBindingAPI"] )
    {
        rel material:binding = </Looks/All>
        rel material:binding:full = </Looks/Full>
        rel material:binding:preview = </Looks/Preview>
    }
    def Mesh "PreviewOnly"
    {
        rel material:binding:preview = </Looks/Preview>
    }
    def Mesh "AllOnly"
    {
        rel material:binding = </Looks/All>
    }
    def Xform "Parent"
    {
        rel material:binding = </Looks/Parent>
        def Mesh "Inherits" {}
        def Mesh "Own"
        {
            rel material:binding = </Looks/Child>
        }
    }
    def Xform "StrongParent"
    {
        rel material:binding = </Looks/Strong> ( bindMaterialAs = "strongerThanDescendants" )
        def Mesh "Own"
        {
            rel material:binding = </Looks/Child>
        }
    }
    def Xform "Set" ( prepend apiSchemas = ["CollectionAPI:red"] )
    {
        rel collection:red:includes = [</World/Set/A>]
        rel collection:red:excludes = [</World/Set/A/Skip>]
        rel material:binding:collection:red = [</World/Set.collection:red>, </Looks/Coll>]
        def Xform "A"
        {
            def Mesh "In" {}
            def Mesh "Skip" {}
        }
        def Mesh "B" {}
    }
    def Mesh "NotAMaterial"
    {
        rel material:binding = </Looks/NotMat>
    }
}
def Mesh "Split"
{
    uniform token subsetFamily:materialBind:familyType = "partition"
    def GeomSubset "Red"
    {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [0, 2]
    }
    def GeomSubset "Parts"
    {
        uniform token familyName = "parts"
        int[] indices = [1]
    }
    def GeomSubset "Blue"
    {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [1]
    }
}
def Mesh "Plain" {}
)";

// Reduces a lookup to the material's path, or an empty string when nothing is bound, so that the
// tables can hold plain text. Legacy defaults to true here because most prims in the scene do not
// apply the API. When rel is given, it receives the relationship that supplied the binding.
std::string bound(UsdStageRefPtr const& stage, char const* path, char const* purpose, bool legacy = true,
                  UsdRelationship* rel = nullptr)
{
    UsdShadeMaterialBindingAPI const api(stage->GetPrimAtPath(SdfPath(path)));
    UsdShadeMaterial const m = api.ComputeBoundMaterial(TfToken(purpose), rel, legacy);
    return m ? m.GetPath().GetString() : std::string();
}

// Runs the lookup over the scene, then checks which relationship won, the legacy switch and the
// strength token.
TEST(UsdShadeMaterialBindingAPI, ResolutionTable)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("bindings.usda", kBindings);
    ASSERT_TRUE(stage);
    struct Case {
        char const* path;
        char const* purpose;
        char const* material;
    };
    // A purpose without its own binding falls back to the general one, as AllOnly does for full,
    // but not to another purpose: PreviewOnly gives nothing for full. Own keeps Child under Parent
    // but loses it to Strong under StrongParent, whose binding is marked stronger. The collection
    // on Set covers A and In beneath it, while Skip is excluded and B was never included. A
    // binding to a Shader prim resolves to no material.
    Case const cases[] = {
        {"/World/Both", "full", "/Looks/Full"},
        {"/World/Both", "preview", "/Looks/Preview"},
        {"/World/Both", "", "/Looks/All"},
        {"/World/PreviewOnly", "full", ""},
        {"/World/PreviewOnly", "preview", "/Looks/Preview"},
        {"/World/AllOnly", "full", "/Looks/All"},
        {"/World/Parent/Inherits", "full", "/Looks/Parent"},
        {"/World/Parent/Own", "full", "/Looks/Child"},
        {"/World/StrongParent/Own", "full", "/Looks/Strong"},
        {"/World/Set/A/In", "full", "/Looks/Coll"},
        {"/World/Set/A", "full", "/Looks/Coll"},
        {"/World/Set/A/Skip", "full", ""},
        {"/World/Set/B", "full", ""},
        {"/World/NotAMaterial", "full", ""},
        {"/Plain", "full", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(bound(stage, c.path, c.purpose), c.material) << c.path << " for '" << c.purpose << "'";

    // The same variable serves both lookups, so the second must replace what the first stored. For
    // a collection binding the result is the collection relationship on the ancestor Set, not
    // something on the mesh.
    UsdRelationship rel;
    EXPECT_EQ(bound(stage, "/World/Both", "full", true, &rel), "/Looks/Full");
    EXPECT_EQ(rel.GetName(), TfToken("material:binding:full"));
    EXPECT_EQ(bound(stage, "/World/Set/A/In", "full", true, &rel), "/Looks/Coll");
    EXPECT_EQ(rel.GetName(), TfToken("material:binding:collection:red"));

    // Without the legacy switch only prims that apply the API bind.
    EXPECT_EQ(bound(stage, "/World/Both", "full", false), "/Looks/Full");
    // The same lookup gives All in the table above, where the legacy switch is on.
    EXPECT_EQ(bound(stage, "/World/AllOnly", "full", false), "");

    // Strength is stored as metadata on the relationship. An invalid relationship reads as the
    // weaker strength, so callers can ask without checking first.
    UsdShadeMaterialBindingAPI const strong(stage->GetPrimAtPath(SdfPath("/World/StrongParent")));
    EXPECT_EQ(UsdShadeMaterialBindingAPI::GetMaterialBindingStrength(strong.GetDirectBindingRel()),
              TfToken("strongerThanDescendants"));
    EXPECT_EQ(UsdShadeMaterialBindingAPI::GetMaterialBindingStrength(UsdRelationship()),
              TfToken("weakerThanDescendants"));
}

// Covers which subsets are picked, their order and the family type.
TEST(UsdShadeMaterialBindingAPI, MaterialBindSubsetsInOrder)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("bindings.usda", kBindings);
    ASSERT_TRUE(stage);
    UsdShadeMaterialBindingAPI const split(stage->GetPrimAtPath(SdfPath("/Split")));
    // Parts sits between Red and Blue but belongs to another family, so it is skipped and the
    // remaining two keep their authored order.
    std::vector<UsdGeomSubset> const subsets = split.GetMaterialBindSubsets();
    ASSERT_EQ(subsets.size(), 2u);
    EXPECT_EQ(subsets[0].GetPath(), SdfPath("/Split/Red"));
    EXPECT_EQ(subsets[1].GetPath(), SdfPath("/Split/Blue"));
    VtArray<int> indices;
    EXPECT_TRUE(subsets[0].GetIndicesAttr().Get(&indices));
    EXPECT_EQ(indices, (VtArray<int>{0, 2}));
    EXPECT_EQ(split.GetMaterialBindSubsetsFamilyType(), TfToken("partition"));
    // A mesh without subsets gives an empty list, and without an authored family type the answer
    // is nonOverlapping.
    UsdShadeMaterialBindingAPI const plain(stage->GetPrimAtPath(SdfPath("/Plain")));
    EXPECT_TRUE(plain.GetMaterialBindSubsets().empty());
    EXPECT_EQ(plain.GetMaterialBindSubsetsFamilyType(), TfToken("nonOverlapping"));
}

// Checks that binding targets written inside a referenced, instanceable model resolve to materials
// at the place where the model ends up.
TEST(UsdShadeMaterialBindingAPI, PrimsOfAnInstancedModelSeeItsBindings)
{
    test::StageFiles files;
    // The referenced layer is written before the scene is opened, since composing the reference
    // needs the file. Nothing in the model applies MaterialBindingAPI, so the lookups below also
    // rely on the default accepting such bindings.
    files.write("model.usda", R"(
(
    defaultPrim = "Model"
)
def Xform "Model"
{
    rel material:binding = </Model/Looks/Paint>
    def Scope "Looks" { def Material "Paint" {} def Material "Chrome" {} }
    def Mesh "Body" {}
    def Mesh "Trim"
    {
        rel material:binding = </Model/Looks/Chrome>
    }
}
)");
    UsdStageRefPtr const stage = files.open("scene.usda", R"(
def Xform "Car" ( instanceable = true prepend references = @./model.usda@ ) {}
)");
    ASSERT_TRUE(stage);
    // With prototypes the model's prims live in the prototype; composed in
    // place they live under the instance. Either way they see the model's
    // bindings, mapped into where they live.
    std::vector<UsdPrim> const prototypes = stage->GetPrototypes();
    // The prefix that stands in for the model's own root. With /Car as the root, a target authored
    // as /Model/Looks/Paint must come back as /Car/Looks/Paint.
    SdfPath const root = prototypes.empty() ? SdfPath("/Car") : prototypes.front().GetPath();
    auto boundTo = [&](char const* child) {
        UsdShadeMaterial const m = UsdShadeMaterialBindingAPI(stage->GetPrimAtPath(root.AppendChild(TfToken(child))))
                                       .ComputeBoundMaterial(TfToken("full"));
        return m ? m.GetPath() : SdfPath();
    };
    // Body has no binding of its own and inherits Paint from the model's root, while Trim's own
    // Chrome wins over that inherited binding.
    EXPECT_EQ(boundTo("Body"), root.AppendChild(TfToken("Looks")).AppendChild(TfToken("Paint")));
    EXPECT_EQ(boundTo("Trim"), root.AppendChild(TfToken("Looks")).AppendChild(TfToken("Chrome")));
}

} // namespace
} // namespace tq::usd
