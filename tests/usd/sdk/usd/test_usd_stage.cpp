// The stage: opening, prim flags and children, the default prim, custom
// data, unloading, and the diagnostics an opening posts.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq::usd {
namespace {

std::vector<std::string> names(UsdPrimSiblingRange const& prims)
{
    std::vector<std::string> out;
    for (UsdPrim const& p : prims)
        out.push_back(p.GetName().GetString());
    return out;
}

TEST(UsdStage, OpenFailsOnlyWhenTheRootLayerCannotBeRead)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    EXPECT_FALSE(UsdStage::Open(files.path("missing.usda")));
    EXPECT_GE(recorder.errorCount(), 1u);
    UsdStageRefPtr const stage = files.open("empty.usda", "");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->GetPseudoRoot().IsValid());
    EXPECT_TRUE(stage->GetPseudoRoot().IsPseudoRoot());
    EXPECT_TRUE(stage->GetPseudoRoot().GetChildren().empty());
    EXPECT_EQ(stage->GetRootLayer()->GetResolvedPath(), files.path("empty.usda"));
}

TEST(UsdStage, PrimFlagsDecideWhichChildrenTheDefaultPredicateAdmits)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("flags.usda", R"(
def Xform "B" { def Scope "Inner" {} }
over "Over" { def Scope "UnderOver" {} }
class "Class" { def Scope "UnderClass" {} }
def "Inactive" ( active = false ) { def Scope "Hidden" {} }
def Scope "A" {}
)");
    ASSERT_TRUE(stage);
    UsdPrim const root = stage->GetPseudoRoot();
    EXPECT_EQ(names(root.GetChildren()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(names(root.GetAllChildren()), (std::vector<std::string>{"B", "Over", "Class", "Inactive", "A"}));

    struct Case {
        char const* path;
        bool defined, abstract, active, loaded;
    };
    for (Case const& c : {Case{"/B", true, false, true, true}, Case{"/B/Inner", true, false, true, true},
                          Case{"/Over", false, false, true, true}, Case{"/Over/UnderOver", false, false, true, true},
                          Case{"/Class", true, true, true, true}, Case{"/Class/UnderClass", true, true, true, true},
                          Case{"/Inactive", true, false, false, true}}) {
        UsdPrim const p = stage->GetPrimAtPath(SdfPath(c.path));
        ASSERT_TRUE(p) << c.path;
        EXPECT_EQ(p.IsDefined(), c.defined) << c.path;
        EXPECT_EQ(p.IsAbstract(), c.abstract) << c.path;
        EXPECT_EQ(p.IsActive(), c.active) << c.path;
        EXPECT_EQ(p.IsLoaded(), c.loaded) << c.path;
    }
    // An inactive prim's children are not composed.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Inactive/Hidden")));
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/B")).GetTypeName(), "Xform");
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Over")).GetTypeName().IsEmpty());
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Nope")));
}

TEST(UsdStage, CustomDataOfTheDefaultPrimReadsBack)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("custom.usda", R"((
    defaultPrim = "Root"
)
def Xform "Other" {}
def Xform "Root" ( customData = { dictionary Blender = { int generated = 1 } dictionary nested = { string a = "x" } } ) {}
def Xform "Flat" ( customData = { int "Blender:generated" = 2 } ) {}
)");
    ASSERT_TRUE(stage);
    UsdPrim const prim = stage->GetDefaultPrim();
    ASSERT_TRUE(prim);
    EXPECT_EQ(prim.GetPath(), SdfPath("/Root"));
    VtValue const v = prim.GetCustomDataByKey(TfToken("Blender:generated"));
    ASSERT_TRUE(v.IsHolding<int>());
    EXPECT_EQ(v.UncheckedGet<int>(), 1);
    EXPECT_EQ(prim.GetCustomDataByKey(TfToken("nested:a")).GetWithDefault<std::string>(), "x");
    EXPECT_TRUE(prim.GetCustomDataByKey(TfToken("missing")).IsEmpty());
    // A key spelled with the delimiter is found as it stands.
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Flat")).GetCustomDataByKey(TfToken("Blender:generated")).GetWithDefault<int>(), 2);

    UsdStageRefPtr const none = files.open("nodefault.usda", "def Xform \"Root\" {}\n");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->GetDefaultPrim());
}

TEST(UsdStage, UnloadingAPayloadPrimHidesWhatIsBelowIt)
{
    test::StageFiles files;
    files.write("payload.usda", "def Scope \"P\" { def Scope \"FromPayload\" {} }\n");
    UsdStageRefPtr const stage = files.open("root.usda", R"(
def Xform "Asset" ( payload = @./payload.usda@</P> ) { def Scope "Local" {} }
def Xform "Plain" {}
)");
    ASSERT_TRUE(stage);
    UsdPrim const asset = stage->GetPrimAtPath(SdfPath("/Asset"));
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset.HasPayload());
    EXPECT_TRUE(asset.IsLoaded());
    stage->Unload();
    UsdPrim const unloaded = stage->GetPrimAtPath(SdfPath("/Asset"));
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(unloaded.IsLoaded());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Plain")).IsLoaded());
    EXPECT_EQ(names(stage->GetPseudoRoot().GetChildren()), (std::vector<std::string>{"Plain"}));
    stage->Load(SdfPath("/Asset"));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Asset")).IsLoaded());
}

// A delegate registered before Open has every diagnostic of the opening
// when Open returns.
TEST(UsdStage, DiagnosticsOfTheOpeningReachADelegateBeforeOpenReturns)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("warn.usda", R"((
    subLayers = [@./missing1.usda@, @./missing2.usda@]
)
def Xform "A" {}
)");
    ASSERT_TRUE(stage);
    std::size_t mentions = 0;
    for (std::string const& e : recorder.entries())
        mentions += e.find("missing1") != std::string::npos || e.find("missing2") != std::string::npos;
    EXPECT_GE(mentions, 2u);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/A")));
}

// Until instancing shares prototypes, instanceable prims compose in place
// and the stage says so once.
TEST(UsdStage, InstanceablePrimsComposeInPlaceWithOneWarning)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("inst.usda", R"(
def Xform "A" ( instanceable = true ) { def Scope "Child" {} }
def Xform "B" ( instanceable = true ) { def Scope "Child" {} }
)");
    ASSERT_TRUE(stage);
    std::size_t warnings = 0;
    for (std::string const& e : recorder.entries())
        warnings += e.rfind("W:", 0) == 0 && e.find("instanceable") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(stage->GetPrototypes().empty());
    UsdPrim const a = stage->GetPrimAtPath(SdfPath("/A"));
    EXPECT_TRUE(a.IsInstanceable());
    EXPECT_FALSE(a.IsInstance());
    EXPECT_FALSE(a.GetPrototype());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/A/Child")));
}

TEST(UsdStage, HandlesTurnInvalidWithTheirStage)
{
    test::StageFiles files;
    UsdPrim prim;
    {
        UsdStageRefPtr const stage = files.open("a.usda", "def Xform \"A\" {}\n");
        prim = stage->GetPrimAtPath(SdfPath("/A"));
        ASSERT_TRUE(prim);
        EXPECT_EQ(prim.GetStage(), stage);
    }
    EXPECT_FALSE(prim);
    EXPECT_FALSE(prim.GetStage());
    EXPECT_TRUE(prim.GetChildren().empty());
}

} // namespace
} // namespace tq::usd
