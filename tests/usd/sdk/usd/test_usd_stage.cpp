// The stage: opening, prim flags and children, the default prim, custom
// data, unloading, and the diagnostics an opening posts.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tq::usd {
namespace {

// Keeps the order of the range, so the tests that use it also check the order of siblings.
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
    // A root layer that cannot be read gives a null stage and at least one error, not an
    // exception; the recorder must exist before the call to catch it.
    EXPECT_FALSE(UsdStage::Open(files.path("missing.usda")));
    EXPECT_GE(recorder.errorCount(), 1u);
    // A layer with no prims in it still opens: the stage then has its pseudo-root and nothing
    // below.
    UsdStageRefPtr const stage = files.open("empty.usda", "");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->GetPseudoRoot().IsValid());
    EXPECT_TRUE(stage->GetPseudoRoot().IsPseudoRoot());
    EXPECT_TRUE(stage->GetPseudoRoot().GetChildren().empty());
    EXPECT_EQ(stage->GetRootLayer()->GetResolvedPath(), files.path("empty.usda"));
}

// The default predicate admits prims that are active, loaded, defined and not abstract. Of the
// five root prims that leaves B and A, in the order they were written and not sorted by name.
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

    // Flags pass down from the parent. /Over/UnderOver is written with def but is not defined,
    // because its parent is only an over; /Class/UnderClass is abstract because of the class above
    // it. Prims without a payload count as loaded.
    struct Case {
        char const* path;
        bool defined, abstract, active, loaded;
    };
    for (Case const& c : {Case{"/B", true, false, true, true}, Case{"/B/Inner", true, false, true, true},
                          Case{"/Over", false, false, true, true}, Case{"/Over/UnderOver", false, false, true, true},
                          Case{"/Class", true, true, true, true}, Case{"/Class/UnderClass", true, true, true, true},
                          Case{"/Inactive", true, false, false, true}}) {
        // Lookup by path applies no predicate, so it also finds the over, the class and the
        // inactive prim that GetChildren leaves out.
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

// A colon in the key steps into nested dictionaries: "Blender:generated" opens the dictionary
// Blender and reads generated from it, giving 1.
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
    // Root is the second prim in the layer, so taking the first root prim in place of the
    // defaultPrim metadata would fail here.
    UsdPrim const prim = stage->GetDefaultPrim();
    ASSERT_TRUE(prim);
    EXPECT_EQ(prim.GetPath(), SdfPath("/Root"));
    VtValue const v = prim.GetCustomDataByKey(TfToken("Blender:generated"));
    // Stops the test unless an int is held, because UncheckedGet does no type check of its own.
    ASSERT_TRUE(v.IsHolding<int>());
    EXPECT_EQ(v.UncheckedGet<int>(), 1);
    EXPECT_EQ(prim.GetCustomDataByKey(TfToken("nested:a")).GetWithDefault<std::string>(), "x");
    EXPECT_TRUE(prim.GetCustomDataByKey(TfToken("missing")).IsEmpty());
    // A key spelled with the delimiter is found as it stands.
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Flat")).GetCustomDataByKey(TfToken("Blender:generated")).GetWithDefault<int>(), 2);

    // With no defaultPrim metadata there is no default prim, even when the layer has a single root
    // prim.
    UsdStageRefPtr const none = files.open("nodefault.usda", "def Xform \"Root\" {}\n");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->GetDefaultPrim());
}

// Unloading works on prims with a payload. /Asset stays reachable by path but is no longer loaded,
// so the default predicate drops it from the root's children; /Plain has no payload and stays
// loaded throughout.
TEST(UsdStage, UnloadingAPayloadPrimHidesWhatIsBelowIt)
{
    test::StageFiles files;
    // The payload file is written first, so it is there when opening the root layer pulls it in.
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
    // The prim is looked up again after the unload, so the checks do not depend on what becomes of
    // a handle taken before it.
    UsdPrim const unloaded = stage->GetPrimAtPath(SdfPath("/Asset"));
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(unloaded.IsLoaded());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Plain")).IsLoaded());
    EXPECT_EQ(names(stage->GetPseudoRoot().GetChildren()), (std::vector<std::string>{"Plain"}));
    // Loading the one path is enough to undo the unload of the whole stage.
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
    // Sublayers that cannot be found cost only diagnostics; the stage still opens with what the
    // root layer holds.
    ASSERT_TRUE(stage);
    // Counts entries, not names: one entry that mentions both files adds 1, so at least two
    // separate entries are needed to pass.
    std::size_t mentions = 0;
    for (std::string const& e : recorder.entries())
        mentions += e.find("missing1") != std::string::npos || e.find("missing2") != std::string::npos;
    EXPECT_GE(mentions, 2u);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/A")));
}

// Instanceable prims with the same arcs share one prototype; their
// descendants are reached through it or as instance proxies.
TEST(UsdStage, InstancesShareOnePrototype)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    files.write("model.usda", "def Xform \"M\" { def Scope \"Child\" { int n = 1 } }\n");
    UsdStageRefPtr const stage = files.open("inst.usda", R"(
def Xform "A" ( instanceable = true references = @./model.usda@</M> ) { int own = 1 }
def Xform "B" ( instanceable = true references = @./model.usda@</M> ) {}
def Xform "Plain" ( instanceable = true ) { def Scope "Child" {} }
)");
    ASSERT_TRUE(stage);
    // Sharing a prototype is normal composition and must post no diagnostics, warnings included.
    EXPECT_TRUE(recorder.entries().empty());
    std::vector<UsdPrim> const prototypes = stage->GetPrototypes();
    // Must stop the test on failure, since prototypes[0] is read further down.
    ASSERT_EQ(prototypes.size(), 1u);
    UsdPrim const a = stage->GetPrimAtPath(SdfPath("/A"));
    UsdPrim const b = stage->GetPrimAtPath(SdfPath("/B"));
    EXPECT_TRUE(a.IsInstanceable());
    EXPECT_TRUE(a.IsInstance());
    EXPECT_EQ(a.GetPrototype(), prototypes[0]);
    EXPECT_EQ(b.GetPrototype(), prototypes[0]);
    // The default predicate does not go through an instance to its proxies, so /A seems to have no
    // children. What is authored on /A itself is not shared and can still be read, as "own" shows.
    EXPECT_TRUE(a.GetChildren().empty());
    EXPECT_TRUE(a.GetAttribute(TfToken("own")).IsValid());
    // The prototype's content, once, and the same seen through a proxy.
    UsdPrim const child = prototypes[0].GetChild(TfToken("Child"));
    ASSERT_TRUE(child);
    EXPECT_TRUE(child.IsInPrototype());
    UsdPrim const proxy = stage->GetPrimAtPath(SdfPath("/A/Child"));
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy.IsInstanceProxy());
    EXPECT_EQ(proxy.GetPath(), SdfPath("/A/Child"));
    // The parent of a proxy is the instance it was reached through, not the prototype, so walking
    // up from /A/Child stays on the path that was asked for.
    EXPECT_EQ(proxy.GetParent(), a);
    int n = 0;
    EXPECT_TRUE(proxy.GetAttribute(TfToken("n")).Get(&n));
    EXPECT_EQ(n, 1);
    // Naming this predicate is how a caller asks for the proxies; the child it yields equals the
    // one found by path.
    std::vector<UsdPrim> const proxies = a.GetFilteredChildren(UsdTraverseInstanceProxies());
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0], proxy);
    // Without arcs there is nothing to share.
    UsdPrim const plain = stage->GetPrimAtPath(SdfPath("/Plain"));
    // Plain is marked instanceable but has no reference or other arc, so it is composed as an
    // ordinary prim and keeps its child in plain view.
    EXPECT_FALSE(plain.IsInstance());
    EXPECT_EQ(plain.GetChildren().size(), 1u);
    // Unloading all and loading again makes the prototype anew.
    stage->Unload();
    stage->Load();
    // Prototypes are fetched afresh after the reload and not compared with the handles taken
    // earlier.
    ASSERT_EQ(stage->GetPrototypes().size(), 1u);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/B")).GetPrototype(), stage->GetPrototypes()[0]);
}

// Stages of their own on several threads at once, over shared layers.
TEST(UsdStage, SeparateStagesOpenAndReadOnSeveralThreads)
{
    test::StageFiles files;
    files.write("model.usda", "def Xform \"M\" { double v = 2\n def Scope \"C\" {} }\n");
    // Each of the 50 prims references the model, and so brings v = 2 and one child: 50 * (2 + 1) =
    // 150, the sum each round looks for.
    std::string root;
    for (int i = 0; i < 50; ++i)
        root += "def \"P" + std::to_string(i) + "\" ( references = @./model.usda@</M> ) {}\n";
    std::string const path = files.write("root.usda", root);
    constexpr int kThreads = 4;
    // One slot per thread, so the threads never write the same int; the slots are read only after
    // the joins.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                UsdStageRefPtr const stage = UsdStage::Open(path);
                // A failed open ends this thread's work, which leaves its count below 10 and fails
                // the final comparison. The test thread does the asserting.
                if (!stage)
                    return;
                double sum = 0.0;
                for (UsdPrim const& p : stage->GetPseudoRoot().GetChildren()) {
                    // Set to zero for each prim, so a failed read adds nothing in place of
                    // repeating the last value; a single failure would make the sum 148.
                    double v = 0.0;
                    p.GetAttribute(TfToken("v")).Get(&v);
                    sum += v + static_cast<double>(p.GetChildren().size());
                }
                // Exact comparison is sound here, since sums of small whole numbers carry no
                // rounding in a double.
                good[static_cast<std::size_t>(t)] += sum == 150.0;
            }
        });
    // A std::thread destroyed while joinable ends the program, so each one is joined before the
    // vector goes out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(kThreads, 10));
}

// A prim handle does not keep its stage alive. The inner block holds the only stage pointer, and
// once it is gone the handle must test false and answer with empty results instead of reaching for
// the old data.
TEST(UsdStage, HandlesTurnInvalidWithTheirStage)
{
    test::StageFiles files;
    UsdPrim prim;
    {
        UsdStageRefPtr const stage = files.open("a.usda", "def Xform \"A\" {}\n");
        prim = stage->GetPrimAtPath(SdfPath("/A"));
        ASSERT_TRUE(prim);
        // Shows the handle did know its stage while that lived, so the null stage after the block
        // is a real change.
        EXPECT_EQ(prim.GetStage(), stage);
    }
    EXPECT_FALSE(prim);
    EXPECT_FALSE(prim.GetStage());
    EXPECT_TRUE(prim.GetChildren().empty());
}

} // namespace
} // namespace tq::usd
