// The stand-in material reader: which prims it refuses, the one lambert node
// a preview-surface material gets under its key, the cache, the display
// name, and its one warning per import.

#include "importer_usd_test_support.h"

#include "tests/support/log_capture.h"
#include "usd/importer_usd_util.h"

#include <string>

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::primDisplayName;
using tq::usd::SdfPath;
using tq::usd::UsdPrim;
using usd_import_test::ImporterUsdTest;

// Each prim stands for one situation the reader meets: Red has the surface as a direct child, Deep
// has it one level down, Plain has only a texture. Off is inactive, Abstract is a class, and
// NotAMaterial has the right id on a prim of the wrong type.
char const materials[] = R"(
def Scope "Looks" {
    def Material "Red" {
        def Shader "Surface" { uniform token info:id = "UsdPreviewSurface" }
    }
    def Material "Deep" {
        def NodeGraph "Graph" {
            def Shader "Surface" { uniform token info:id = "UsdPreviewSurface" }
        }
    }
    def Material "Plain" {
        def Shader "Tex" { uniform token info:id = "UsdUVTexture" }
    }
    def Material "Off" ( active = false ) {
        def Shader "Surface" { uniform token info:id = "UsdPreviewSurface" }
    }
    class Material "Abstract" {
        def Shader "Surface" { uniform token info:id = "UsdPreviewSurface" }
    }
    def Shader "NotAMaterial" { uniform token info:id = "UsdPreviewSurface" }
}
)";

class MaterialInterim : public ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        s = stage(materials);
        // A fatal failure here also keeps gtest from running the test body, so cases may use s and
        // imp without checks.
        ASSERT_TRUE(s);
        imp = importer();
        // Keys in the material cache are this id followed by the prim path, such as
        // root/Looks/Red.
        imp->rootId = String("root");
    }
    UsdPrim prim(char const* path) const { return s->GetPrimAtPath(SdfPath(path)); }
    bool stored(char const* key) const { return imp->materials.findNode(String(key)) != nullptr; }

    // The stage must be held for as long as its prims are used, because a UsdPrim does not keep
    // its stage alive.
    tq::usd::UsdStageRefPtr s;
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> imp;
};

TEST_F(MaterialInterim, APreviewSurfaceMaterialBecomesOneLambertUnderItsKey)
{
    tq_test::LogCapture log;
    bool found = false;
    Node const red = imp->readMaterial(&found, prim("/Looks/Red"));
    EXPECT_TRUE(found);
    ASSERT_TRUE(red);
    EXPECT_STREQ(red.type().buf(), "lambert");
    EXPECT_EQ(scene.findNode(red.id()), red);
    EXPECT_STREQ(red.displayName().buf(), "Red");
    ASSERT_TRUE(stored("root/Looks/Red"));
    EXPECT_EQ(imp->materials.findNode(String("root/Looks/Red"))->value, red);

    // Read again: the stored node, nothing made twice.
    found = false;
    // The flag was cleared first, so this call also shows that a cache hit sets it.
    EXPECT_EQ(imp->readMaterial(&found, prim("/Looks/Red")), red);
    EXPECT_TRUE(found);
    EXPECT_EQ(scene.nodes(String("lambert"), false).size(), 1u);

    // The surface may stand deeper in the material's subtree.
    Node const deep = imp->readMaterial(nullptr, prim("/Looks/Deep"));
    EXPECT_TRUE(deep);
    EXPECT_NE(deep, red);

    // One warning for the import, however many materials it reads.
    std::size_t warnings = 0;
    for (auto const& [type, text] : log.entries())
        warnings += type == tq::LogType::Warning && text.find("lambert stand-ins") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << log.dump();
}

// The flag and the result are separate answers: a Material without a preview surface sets the flag
// yet yields an empty node, so the flag alone does not promise a node.
TEST_F(MaterialInterim, WithoutAPreviewSurfaceNothingIsStored)
{
    bool found = false;
    EXPECT_FALSE(imp->readMaterial(&found, prim("/Looks/Plain")));
    EXPECT_TRUE(found);
    EXPECT_FALSE(stored("root/Looks/Plain"));
    EXPECT_EQ(scene.nodes(String("lambert"), false).size(), 0u);
}

// Each path is tried with the flag starting true and starting false, since one start value alone
// could not tell an untouched flag from one that was written. The missing path yields an invalid
// prim, which is refused in the same way.
TEST_F(MaterialInterim, RefusedPrimsLeaveTheFlagAlone)
{
    for (char const* path : {"/Looks/Off", "/Looks/Abstract", "/Looks/NotAMaterial", "/Looks/Missing"}) {
        bool found = true;
        EXPECT_FALSE(imp->readMaterial(&found, prim(path))) << path;
        EXPECT_TRUE(found) << path;
        bool notFound = false;
        EXPECT_FALSE(imp->readMaterial(&notFound, prim(path))) << path;
        EXPECT_FALSE(notFound) << path;
    }
    EXPECT_EQ(scene.nodes(String("lambert"), false).size(), 0u);
}

// Thirty characters pass unchanged, and 31 are shortened to the first 15, three dots and the last
// 15. In the second name only the p, its sixteenth letter, is dropped, so the result is 33
// characters long.
TEST_F(MaterialInterim, LongDisplayNamesKeepTheirEnds)
{
    auto const named = stage(R"(
def Scope "abcdefghijklmnopqrstuvwxyz0123" {}
def Scope "abcdefghijklmnopqrstuvwxyz01234" {}
)",
                             "names.usda");
    ASSERT_TRUE(named);
    EXPECT_STREQ(primDisplayName(named->GetPrimAtPath(SdfPath("/abcdefghijklmnopqrstuvwxyz0123"))).buf(),
                 "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_STREQ(primDisplayName(named->GetPrimAtPath(SdfPath("/abcdefghijklmnopqrstuvwxyz01234"))).buf(),
                 "abcdefghijklmno...qrstuvwxyz01234");
    EXPECT_TRUE(primDisplayName(UsdPrim()).isEmpty());
}

} // namespace
