// The scope of one stage's translation: the cache it hands out, the stage it
// unloads when it ends, and a null stage or handle left alone.

#include "usd/import_scope.h"

#include "tests/usd/sdk/usd/usd_stage_files.h"

#include <gtest/gtest.h>

namespace {

using tq::quelt_sdk::ImportScope;
using tq::usd::SdfPath;
using tq::usd::UsdGeomXformCache;

TEST(ImportScope, HandsOutOneCacheAndUnloadsTheStageWhenItEnds)
{
    tq::usd::test::StageFiles files;
    files.write("payload.usda", "def Scope \"P\" {}\n");
    auto const stage = files.open("scope.usda", R"(
def Xform "Asset" ( payload = @./payload.usda@</P> ) {
    double3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)");
    ASSERT_TRUE(stage);
    ASSERT_TRUE(stage->GetPrimAtPath(SdfPath("/Asset")).IsLoaded());
    long const before = stage.use_count();

    UsdGeomXformCache* cache = nullptr;
    {
        ImportScope const scope(nullptr, stage, cache);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache, scope.xformCache);
        EXPECT_EQ(stage.use_count(), before + 1);
        bool resets = true;
        tq::usd::GfMatrix4d const local =
            cache->GetLocalTransformation(stage->GetPrimAtPath(SdfPath("/Asset")), &resets);
        EXPECT_EQ(local[3][0], 1.0);
        EXPECT_EQ(local[3][2], 3.0);
    }
    // The stage outlives the scope, unloaded, and only the caller holds it.
    EXPECT_EQ(stage.use_count(), before);
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Asset")).IsLoaded());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Asset")).IsValid());
}

TEST(ImportScope, ANullStageAndHandleAreLeftAlone)
{
    UsdGeomXformCache* cache = nullptr;
    {
        ImportScope const scope(nullptr, nullptr, cache);
        EXPECT_NE(cache, nullptr);
        EXPECT_EQ(scope.stage, nullptr);
    }
}

} // namespace
