// Transform ops on prims and the transform cache over a hierarchy.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd_geom/usd_geom_imageable.h"
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

// Compares each component within 1e-9, because quarter turns go through sines and cosines and may
// leave tiny remainders where exact arithmetic would give 0.
void expectPoint(GfVec3d const& got, GfVec3d const& want)
{
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << "component " << i;
}

// The op listed last acts on a point first, so B scales before it rotates. A matrix op keeps its
// translation in the last row. "Reset" names the same translate before and after its reset marker,
// "Animated" has samples but no default value, and "Broken" lists an op whose attribute does not
// exist. Four tests share this layer and depend on its exact numbers.
constexpr char kHierarchy[] = R"(
def Xform "A"
{
    double3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]

    def Xform "B"
    {
        float xformOp:rotateZ = 90
        float3 xformOp:scale = (2, 2, 2)
        uniform token[] xformOpOrder = ["xformOp:rotateZ", "xformOp:scale"]

        def Xform "C"
        {
            double3 xformOp:translate:pivot = (1, 0, 0)
            double xformOp:rotateZ:spin = 90
            uniform token[] xformOpOrder = ["xformOp:translate:pivot", "xformOp:rotateZ:spin", "!invert!xformOp:translate:pivot"]
        }

        def Xform "Reset"
        {
            double3 xformOp:translate = (5, 0, 0)
            uniform token[] xformOpOrder = ["xformOp:translate", "!resetXformStack!", "xformOp:translate"]
        }
    }

    def Scope "Group"
    {
        def Xform "UnderScope"
        {
            double3 xformOp:translate = (0, 0, 1)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
    }

    def Xform "Animated"
    {
        double3 xformOp:translate.timeSamples = { 10: (7, 0, 0), 20: (9, 0, 0) }
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }

    def Xform "Authored"
    {
        matrix4d xformOp:transform = ( (2, 0, 0, 0), (0, 2, 0, 0), (0, 0, 2, 0), (10, 0, 0, 1) )
        quatf xformOp:orient = (0.70710677, 0, 0, 0.70710677)
        half3 xformOp:scale:half = (3, 3, 3)
        uniform token[] xformOpOrder = ["xformOp:transform", "xformOp:orient", "!invert!xformOp:scale:half"]
    }

    def Xform "Broken"
    {
        double3 xformOp:translate = (1, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateX:missing"]
    }
}
)";

TEST(UsdGeomXformCache, LocalParentAndWorldMatricesOfAHierarchy)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("xforms.usda", kHierarchy);
    ASSERT_TRUE(stage);
    UsdPrim const a = stage->GetPrimAtPath(SdfPath("/A"));
    UsdPrim const b = stage->GetPrimAtPath(SdfPath("/A/B"));
    UsdPrim const c = stage->GetPrimAtPath(SdfPath("/A/B/C"));
    UsdGeomXformCache cache;

    // Starts as true so that the false expected below has to be written by the call.
    bool resets = true;
    expectPoint(cache.GetLocalTransformation(a, &resets).ExtractTranslation(), GfVec3d(1, 2, 3));
    EXPECT_FALSE(resets);
    // B scales first, then turns a quarter about Z: X goes to (0, 2, 0).
    expectPoint(cache.GetLocalTransformation(b, &resets).TransformDir(GfVec3d(1, 0, 0)), GfVec3d(0, 2, 0));
    // C turns about its pivot (1, 0, 0): the pivot stays, (2, 0, 0) goes to (1, 1, 0).
    GfMatrix4d const cLocal = cache.GetLocalTransformation(c, &resets);
    expectPoint(cLocal.Transform(GfVec3d(1, 0, 0)), GfVec3d(1, 0, 0));
    expectPoint(cLocal.Transform(GfVec3d(2, 0, 0)), GfVec3d(1, 1, 0));

    // World: C's local, then B's (scale 2, quarter turn), then A's translation.
    expectPoint(cache.GetLocalToWorldTransform(c).Transform(GfVec3d(2, 0, 0)), GfVec3d(-1, 4, 3));
    // The parent matrix leaves C's own ops out, so it starts from (1, 1, 0), the point C's local
    // matrix produced, and must reach the same world point.
    expectPoint(cache.GetParentToWorldTransform(c).Transform(GfVec3d(1, 1, 0)), GfVec3d(-1, 4, 3));
    // A sits directly under the pseudo-root, so its parent matrix is the identity.
    expectPoint(cache.GetParentToWorldTransform(a).Transform(GfVec3d(1, 1, 1)), GfVec3d(1, 1, 1));

    // A reset drops the ops before it and the parents' matrices.
    UsdPrim const reset = stage->GetPrimAtPath(SdfPath("/A/B/Reset"));
    // The list names the translate twice. Counting both would give 10, so 5 shows that the one
    // before the marker is dropped.
    expectPoint(cache.GetLocalTransformation(reset, &resets).ExtractTranslation(), GfVec3d(5, 0, 0));
    EXPECT_TRUE(resets);
    // World equals local here: neither A's translation nor B's scale and turn is applied.
    expectPoint(cache.GetLocalToWorldTransform(reset).ExtractTranslation(), GfVec3d(5, 0, 0));
    // One op is left, since the reset marker itself is not counted as an op.
    EXPECT_EQ(UsdGeomXformable(reset).GetOrderedXformOps(&resets).size(), 1u);
    EXPECT_TRUE(UsdGeomXformable(reset).GetResetXformStack());

    // A scope passes its parent's matrix through.
    UsdPrim const underScope = stage->GetPrimAtPath(SdfPath("/A/Group/UnderScope"));
    expectPoint(cache.GetLocalToWorldTransform(underScope).ExtractTranslation(), GfVec3d(1, 2, 4));
    // A scope has no transform ops, so its local matrix is the identity. That is how A's (1, 2, 3)
    // reaches the child and adds up to (1, 2, 4) with the child's own offset.
    expectPoint(cache.GetLocalTransformation(stage->GetPrimAtPath(SdfPath("/A/Group")), &resets).ExtractTranslation(),
                GfVec3d(0, 0, 0));

    // The pseudo-root and invalid prims are the identity.
    EXPECT_EQ(cache.GetLocalToWorldTransform(stage->GetPseudoRoot()), GfMatrix4d(1.0));
    // Asking about an invalid prim is allowed and needs no check by the caller.
    EXPECT_EQ(cache.GetLocalToWorldTransform(UsdPrim()), GfMatrix4d(1.0));
}

// Each cache here is built for a single time, so the three times need three caches.
TEST(UsdGeomXformCache, DefaultTimeIgnoresSamplesAndEarliestTimeTakesTheFirst)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("xforms.usda", kHierarchy);
    ASSERT_TRUE(stage);
    UsdPrim const animated = stage->GetPrimAtPath(SdfPath("/A/Animated"));
    bool resets = false;
    UsdGeomXformCache atDefault;
    // Without a default value the translate adds nothing at the default time, and the local matrix
    // is exactly the identity.
    EXPECT_EQ(atDefault.GetLocalTransformation(animated, &resets), GfMatrix4d(1.0));
    UsdGeomXformCache earliest(UsdTimeCode::EarliestTime());
    expectPoint(earliest.GetLocalTransformation(animated, &resets).ExtractTranslation(), GfVec3d(7, 0, 0));
    // Time 15 lies halfway between the samples at 10 and 20, so X interpolates from 7 and 9 to 8.
    // A's translation then gives (9, 2, 3).
    UsdGeomXformCache between(15.0);
    expectPoint(between.GetLocalToWorldTransform(animated).ExtractTranslation(), GfVec3d(9, 2, 3));
}

TEST(UsdGeomXformable, MatrixQuaternionAndHalfOpsFromALayer)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("xforms.usda", kHierarchy);
    ASSERT_TRUE(stage);
    GfMatrix4d m;
    bool resets = true;
    // The three ops hold a double matrix, a float quaternion and a half vector, and all have to
    // end up in one double matrix. In numbers: (3, 0, 0) becomes (1, 0, 0), then (0, 1, 0), then
    // (0, 2, 0), then (10, 2, 0).
    ASSERT_TRUE(UsdGeomXformable(stage->GetPrimAtPath(SdfPath("/A/Authored"))).GetLocalTransformation(&m, &resets));
    // (3, 0, 0): scaled by 1/3, turned a quarter about Z, doubled, moved by 10.
    expectPoint(m.Transform(GfVec3d(3, 0, 0)), GfVec3d(10, 2, 0));
    EXPECT_FALSE(resets);
}

TEST(UsdGeomXformable, OrderedOpsNameTheirAttributesAndSkipMissingOnes)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("xforms.usda", kHierarchy);
    ASSERT_TRUE(stage);
    UsdGeomXformable const c(stage->GetPrimAtPath(SdfPath("/A/B/C")));
    bool resets = true;
    // The ops come back in the order they are listed, which is the reverse of the order in which
    // they act on a point.
    std::vector<UsdGeomXformOp> const ops = c.GetOrderedXformOps(&resets);
    EXPECT_FALSE(resets);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].GetOpType(), UsdGeomXformOpType::Translate);
    EXPECT_EQ(ops[1].GetOpType(), UsdGeomXformOpType::RotateZ);
    EXPECT_TRUE(ops[2].IsInverseOp());
    // An inverse op has no attribute of its own. Its op name keeps the "!invert!" prefix, while
    // its attribute is the one the first op uses, so editing that attribute changes both ends of
    // the pivot.
    EXPECT_EQ(ops[2].GetOpName(), TfToken("!invert!xformOp:translate:pivot"));
    EXPECT_EQ(ops[2].GetAttr().GetName(), TfToken("xformOp:translate:pivot"));

    UsdGeomXformable const broken(stage->GetPrimAtPath(SdfPath("/A/Broken")));
    // Created before the call whose diagnostic it is to catch. The entries are checked before the
    // next call on the same prim, so the single entry belongs to GetOrderedXformOps.
    test::DiagnosticsRecorder recorder;
    // The missing op is skipped and the valid translate before it is kept.
    EXPECT_EQ(broken.GetOrderedXformOps(&resets).size(), 1u);
    ASSERT_EQ(recorder.entries().size(), 1u);
    EXPECT_NE(recorder.entries()[0].find("xformOp:rotateX:missing"), std::string::npos) << recorder.entries()[0];
    GfMatrix4d m;
    // A skipped op does not make the computation fail; the matrix is built from the ops that
    // remain.
    ASSERT_TRUE(broken.GetLocalTransformation(&m, &resets));
    expectPoint(m.ExtractTranslation(), GfVec3d(1, 0, 0));
    // On a scope this method reports false, whereas the cache answers the same prim with the
    // identity.
    EXPECT_FALSE(UsdGeomXformable(stage->GetPrimAtPath(SdfPath("/A/Group"))).GetLocalTransformation(&m, &resets));
}

} // namespace
} // namespace tq::usd
