// The array-level pieces of the geometry schemas: mesh topology checks,
// primvar flattening and point-instancer transforms.
#include "usd/sdk/usd_geom/usd_geom_instancer_math.h"
#include "usd/sdk/usd_geom/usd_geom_mesh_topology.h"
#include "usd/sdk/usd_geom/usd_geom_primvar_flatten.h"
#include "usd/sdk/usd_geom/usd_geom_xform_op_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tq::usd {
namespace {

// Each row runs the checker with a reason string: a valid row must leave it empty, an invalid one
// must name its cause. The rows cover three separate rules: no negative count, counts that sum to
// the number of indices, and indices from 0 up to one less than the point count.
TEST(UsdGeomMeshTopology, ValidationTable)
{
    struct Case {
        char const* what;
        VtArray<int> indices;
        VtArray<int> counts;
        std::size_t points;
        bool valid;
        // A fragment the reason must contain. It is not read for valid rows, whose reason must be
        // empty.
        char const* reasonPart;
    };
    // The negative count row has counts 4 and -1, which sum to 3 and so match the three indices.
    // Only a check of each count can refuse it. With 4 points the highest valid index is 3, so
    // index 4 is the first one past the end.
    Case const cases[] = {
        {"two triangles", {0, 1, 2, 2, 1, 3}, {3, 3}, 4, true, ""},
        {"empty mesh", {}, {}, 0, true, ""},
        {"faces of fewer than three vertices count", {0, 1, 2}, {0, 1, 2}, 3, true, ""},
        {"indices without points", {0, 1, 2}, {3}, 0, false, "outside the 0 points"},
        {"counts not summing to the indices", {0, 1, 2, 3}, {3}, 4, false, "sum to 3"},
        {"a negative count", {0, 1, 2}, {4, -1}, 3, false, "negative"},
        {"an index past the points", {0, 1, 4}, {3}, 4, false, "is 4"},
        {"a negative index", {0, -1, 2}, {3}, 4, false, "is -1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_EQ(UsdGeomValidateMeshTopology(c.indices, c.counts, c.points, &reason), c.valid);
        if (c.valid)
            EXPECT_TRUE(reason.empty());
        else
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
    // The count matches the single index here, so the refusal comes from index 0 having no point
    // to name.
    EXPECT_FALSE(UsdGeomValidateMeshTopology({0}, {1}, 0)); // no reason wanted
}

// Flattening picks out[i] = values[indices[i]], and a refused call must leave the output empty
// instead of keeping what it held before.
TEST(UsdGeomPrimvarFlatten, ExpandsIndicesAndRefusesWhatItCannot)
{
    VtArray<GfVec2f> const values{GfVec2f(0, 0), GfVec2f(1, 0), GfVec2f(1, 1)};
    // The (9, 9) entry appears in none of the inputs, so any trace of it after a call means the
    // output was not replaced.
    VtArray<GfVec2f> out{GfVec2f(9, 9)};
    ASSERT_TRUE(UsdGeomFlattenPrimvar(VtValue(values), VtArray<int>{2, 0, 0, 1}, 1, &out));
    EXPECT_EQ(out, (VtArray<GfVec2f>{GfVec2f(1, 1), GfVec2f(0, 0), GfVec2f(0, 0), GfVec2f(1, 0)}));

    // Without indices the values come as they are.
    ASSERT_TRUE(UsdGeomFlattenPrimvar(VtValue(values), {}, 1, &out));
    // The output may share storage with the input or be an equal copy; both are accepted.
    EXPECT_TRUE(out.IsIdentical(values) || out == values);

    // An element size groups values: index 1 takes values 2 and 3.
    VtArray<float> floats;
    // The output length is the index count times the element size, 2 * 2 = 4.
    ASSERT_TRUE(UsdGeomFlattenPrimvar(VtValue(VtArray<float>{0, 1, 2, 3}), VtArray<int>{1, 0}, 2, &floats));
    EXPECT_EQ(floats, (VtArray<float>{2, 3, 0, 1}));

    std::string reason;
    out = VtArray<GfVec2f>{GfVec2f(9, 9)};
    // Index 3 is one past the three values. Index 0 is fine, yet no partial result is kept: one
    // bad index empties the whole output.
    EXPECT_FALSE(UsdGeomFlattenPrimvar(VtValue(values), VtArray<int>{0, 3}, 1, &out, &reason));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(reason.find("1 of 2"), std::string::npos) << reason;

    out = VtArray<GfVec2f>{GfVec2f(9, 9)};
    // A negative index is refused like one past the end, and the call works without a reason
    // pointer.
    EXPECT_FALSE(UsdGeomFlattenPrimvar(VtValue(values), VtArray<int>{-1}, 1, &out));
    EXPECT_TRUE(out.empty());

    // Half coordinates do not read as float ones.
    VtArray<GfVec2h> const halves{GfVec2h(GfHalf(0.5f), GfHalf(0.25f))};
    out = VtArray<GfVec2f>{GfVec2f(9, 9)};
    // The held array type has to match the output type even when there are no indices to expand.
    EXPECT_FALSE(UsdGeomFlattenPrimvar(VtValue(halves), {}, 1, &out));
    EXPECT_TRUE(out.empty());
    // An element size of 0 is refused although index 0 itself is in range.
    EXPECT_FALSE(UsdGeomFlattenPrimvar(VtValue(values), VtArray<int>{0}, 0, &out));
}

// The smallest consistent input: two instances, of prototypes 0 and 1, with only positions set.
// The other arrays stay empty, which counts as not given, so a test adds just the ones it is
// about. Callers need a prototype count of at least 2 for it to be accepted.
UsdGeomInstancerArrays twoInstances()
{
    UsdGeomInstancerArrays a;
    a.protoIndices = {0, 1};
    a.positions = {GfVec3f(1, 0, 0), GfVec3f(0, 2, 0)};
    return a;
}

TEST(UsdGeomInstancerMath, ComposesPrototypeScaleRotationAndPosition)
{
    UsdGeomInstancerArrays a = twoInstances();
    // The square root of 0.5 is both the cosine and the sine of 45 degrees, so the quaternion (s,
    // 0, 0, s), real part first, turns by 90 degrees about Z.
    float const s = std::sqrt(0.5f);
    a.orientations = {GfQuath(GfHalf(s), GfHalf(0.0f), GfHalf(0.0f), GfHalf(s)), GfQuath(GfHalf(1.0f))};
    a.scales = {GfVec3f(2, 2, 2), GfVec3f(1, 1, 1)};
    // The first prototype's own transform moves it up by 10 before anything.
    GfMatrix4d up;
    up.SetTranslate(GfVec3d(0, 0, 10));
    std::vector<GfMatrix4d> const protoXforms{up, GfMatrix4d(1.0)};

    VtArray<GfMatrix4d> out;
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, protoXforms, 0.0, true, &out));
    ASSERT_EQ(out.size(), 2u);
    // (1, 0, 0): lifted to z = 10, scaled by 2, turned a quarter about Z,
    // moved to (1, 0, 0).
    GfVec3d const p = out[0].Transform(GfVec3d(1, 0, 0));
    // Step by step: (1, 0, 0) is lifted to (1, 0, 10), scaled to (2, 0, 20), turned to (0, 2, 20)
    // and moved to (1, 2, 20). The tolerance is wide because the quaternion is stored in half
    // precision.
    EXPECT_NEAR(p[0], 1.0, 2e-3);
    EXPECT_NEAR(p[1], 2.0, 2e-3);
    EXPECT_NEAR(p[2], 20.0, 2e-3);
    EXPECT_EQ(out[1].ExtractTranslation(), GfVec3d(0, 2, 0));

    // Without the prototype transforms the lift is gone.
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, {}, 0.0, true, &out));
    // An empty transform list is accepted although there are two prototypes; each then counts as
    // the identity.
    EXPECT_NEAR(out[0].Transform(GfVec3d(1, 0, 0))[2], 0.0, 1e-9);
}

TEST(UsdGeomInstancerMath, VelocitiesAndAngularVelocitiesMoveOverTheDelta)
{
    UsdGeomInstancerArrays a = twoInstances();
    a.velocities = {GfVec3f(1, 0, 0), GfVec3f(0, 0, 4)};
    a.accelerations = {GfVec3f(0, 2, 0), GfVec3f(0, 0, 0)};
    // Identity orientations leave the angular velocity as the only source of any turn.
    a.orientations = {GfQuath(GfHalf(1.0f)), GfQuath(GfHalf(1.0f))};
    a.angularVelocities = {GfVec3f(0, 0, 180), GfVec3f(0, 0, 0)};
    VtArray<GfMatrix4d> out;
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, {}, 0.5, false, &out));
    // x = 1 + 1 * 0.5, y = 0.5 * 2 * 0.25; a half second at 180 degrees per
    // second turns a quarter.
    GfVec3d const t = out[0].ExtractTranslation();
    EXPECT_NEAR(t[0], 1.5, 1e-9);
    EXPECT_NEAR(t[1], 0.25, 1e-9);
    // TransformDir ignores the translation, so this sees the turn alone: the X axis ends on Y.
    GfVec3d const x = out[0].TransformDir(GfVec3d(1, 0, 0));
    EXPECT_NEAR(x[0], 0.0, 1e-6);
    EXPECT_NEAR(x[1], 1.0, 1e-6);
    EXPECT_NEAR(out[1].ExtractTranslation()[2], 2.0, 1e-9);

    // No delta, no motion, whatever the velocities.
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, {}, 0.0, false, &out));
    EXPECT_EQ(out[0].ExtractTranslation(), GfVec3d(1, 0, 0));
}

// The mask removes instances from the output instead of blanking them, so the output is shorter
// and its positions no longer match the instance indices.
TEST(UsdGeomInstancerMath, MaskLeavesInvisibleIdsOut)
{
    UsdGeomInstancerArrays a = twoInstances();
    // With no ids array an instance's index serves as its id, so 0 hides the first instance and
    // the second moves to out[0].
    a.invisibleIds = {0};
    VtArray<GfMatrix4d> out;
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, {}, 0.0, true, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ExtractTranslation(), GfVec3d(0, 2, 0));
    // Ids name instances by their id, not their index.
    a.ids = {7, 3};
    // Id 3 belongs to the second instance, so the first one, with id 7, remains.
    a.invisibleIds = {3};
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, {}, 0.0, true, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ExtractTranslation(), GfVec3d(1, 0, 0));
    // Without the mask every instance stays.
    ASSERT_TRUE(UsdGeomComputeInstanceTransforms(a, 2, {}, 0.0, false, &out));
    EXPECT_EQ(out.size(), 2u);
}

TEST(UsdGeomInstancerMath, RefusesIndicesAndLengthsThatDoNotFit)
{
    struct Case {
        char const* what;
        // Changes one thing in an otherwise valid input. The lambdas in the table capture nothing,
        // which is what lets them convert to a plain function pointer.
        void (*spoil)(UsdGeomInstancerArrays&);
        std::size_t protoCount;
        char const* reasonPart;
    };
    // The first row leaves the arrays alone and lowers the prototype count to 1, so that index 1
    // no longer names a prototype.
    Case const cases[] = {
        {"proto index past the prototypes", [](UsdGeomInstancerArrays&) {}, 1, "names prototype 1"},
        {"negative proto index", [](UsdGeomInstancerArrays& a) { a.protoIndices = {0, -1}; }, 2, "prototype -1"},
        {"short positions", [](UsdGeomInstancerArrays& a) { a.positions = {GfVec3f()}; }, 2, "positions"},
        {"long scales", [](UsdGeomInstancerArrays& a) { a.scales = {GfVec3f(), GfVec3f(), GfVec3f()}; }, 2,
         "scales"},
        {"short velocities", [](UsdGeomInstancerArrays& a) { a.velocities = {GfVec3f()}; }, 2, "velocities"},
        {"short ids", [](UsdGeomInstancerArrays& a) { a.ids = {1}; }, 2, "ids"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each row, so one row's change does not reach the next.
        UsdGeomInstancerArrays a = twoInstances();
        c.spoil(a);
        VtArray<GfMatrix4d> out{GfMatrix4d(1.0)};
        std::string reason;
        EXPECT_FALSE(UsdGeomComputeInstanceTransforms(a, c.protoCount, {}, 0.0, true, &out, &reason));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
    VtArray<GfMatrix4d> out;
    // Prototype transforms come either not at all or one per prototype; one for two is refused.
    EXPECT_FALSE(UsdGeomComputeInstanceTransforms(twoInstances(), 2, {GfMatrix4d(1.0)}, 0.0, true, &out));
}

} // namespace
} // namespace tq::usd
