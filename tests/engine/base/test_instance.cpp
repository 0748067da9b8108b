// Instances: the transform and what derives from it, world boxes, element
// materials and render flags.

#include "engine/base/instance.h"
#include "engine/geometry/surfaces.h"
#include "engine/materials/material_catalogue.h"
#include "engine/scene/scene.h"
#include "engine/util/fast_length.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

// Counts the element-material notices and reports a chosen element count.
struct ElementSurface : PendingSurface {
    // Left at 0, this sets no upper limit on the indices: the table test uses index 5 with it. A
    // count of 3 makes the instance drop 5 and 7.
    std::uint64_t elements = 0;
    int notices = 0;
    // Keeps the table size from the latest notice, so it still holds the old value after an update
    // that sends none.
    std::uint64_t noticedSize = 0;
    std::uint64_t onGetNumElements() const override { return elements; }
    void onUpdateMaterialsPerElement(Vector<Material const*, true>& perElement, Material const*) override
    {
        ++notices;
        noticedSize = perElement.size;
    }
};

// Points are column vectors: the translation sits in the last column, and each of the first three
// columns has length |scale|. A single scale therefore remains readable from the columns at any
// angle.
Matrix4d rotationZ(double angle, double scale, double3 t)
{
    double const c = std::cos(angle) * scale;
    double const s = std::sin(angle) * scale;
    return Matrix4d{{{c, -s, 0, t.x}, {s, c, 0, t.y}, {0, 0, scale, t.z}, {0, 0, 0, 1}}};
}

Matrix4d multiply(Matrix4d const& a, Matrix4d const& b)
{
    // Must start at zero, since the loops below add the products into it.
    Matrix4d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

void expectIdentity(Matrix4d const& m, double tolerance, char const* what)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], i == j ? 1.0 : 0.0, tolerance) << what << " at " << i << "," << j;
}

// Both functions take a squared length: fastLength(x) stands for sqrt(x) and fastInvLength(x) for
// 1 / sqrt(x).
TEST(FastLength, MatchesTheTrueLengthAndTreatsSubnormalsAsZero)
{
    for (float x : {1e-30f, 1e-3f, 0.5f, 1.f, 2.f, 3.f, 1e6f, 1e30f})
        EXPECT_NEAR(fastLength(x), std::sqrt(x), std::sqrt(x) * 1e-6f) << x;
    // Zero, negative and subnormal input must give exactly 0 from both functions, so the inverse
    // of a zero length is 0 and not infinity.
    for (float x : {0.f, -1.f, FLT_MIN / 2.f}) {
        EXPECT_EQ(fastLength(x), 0.f) << x;
        EXPECT_EQ(fastInvLength(x), 0.f) << x;
    }
    EXPECT_NEAR(fastInvLength(4.f), 0.5f, 1e-6f);
}

TEST(Instance, RandomAffineTransformsInvertAndDeriveTheirScales)
{
    // The constant seed repeats the same sequence on each run, so a failing matrix can be
    // reproduced.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    Instance instance;
    for (int n = 0; n < 200; ++n) {
        // Starting from the identity keeps the last row at 0, 0, 0, 1; the loops below randomise
        // the upper three rows alone.
        Matrix4d m = Matrix4d::identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                m.m[i][j] = value(rng);
        // Keep the diagonal clear of the tiny-value rule.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(m.m[i][i]) < 1e-3)
                m.m[i][i] = 1.0;
        ASSERT_TRUE(instance.updateMatrixes(m, true));
        expectIdentity(multiply(instance.matrix, instance.inverseMatrix), 1e-7, "M*inverse");
        for (int col = 0; col < 3; ++col) {
            // An axis scale is the length of the matrix column that the unit axis maps to. Taking
            // it along a row would give a different number as soon as the matrix shears or mixes
            // rotation with uneven scales.
            double const length = std::sqrt(m.m[0][col] * m.m[0][col] + m.m[1][col] * m.m[1][col] +
                                            m.m[2][col] * m.m[2][col]);
            float const scales[3] = {instance.axisScales.x, instance.axisScales.y, instance.axisScales.z};
            EXPECT_NEAR(scales[col], length, length * 1e-6);
        }
        float3 const p = instance.planeNormal;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 1e-5);
        // Compared exactly, because the reference matrix holds the input itself and no result of
        // arithmetic. The float matrix below is likewise the plain narrowing of the double one.
        EXPECT_EQ(instance.referenceMatrix.m[0][3], m.m[0][3]);
        EXPECT_EQ(instance.matrixF.m[1][2], static_cast<float>(m.m[1][2]));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(instance.matrixColumnsF.m[i][j], instance.matrixF.m[j][i]) << i << ", " << j;
    }
}

TEST(Instance, TinyOrNanDiagonalEntriesKeepTheTransformInvertible)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    for (int axis = 0; axis < 3; ++axis) {
        // Zero, a tiny negative value and NaN are all replaced by +1e-9, so the sign of the entry
        // is lost too.
        for (double bad : {0.0, -1e-12, nan}) {
            Matrix4d m = Matrix4d::identity();
            m.m[axis][axis] = bad;
            // The translation makes the inverse work with large numbers: for axis 0 it has to hold
            // about 1e9 on the diagonal and -4e9 in the last column, and the product must still
            // cancel to the identity.
            m.m[0][3] = 4.0;
            Instance instance;
            instance.updateMatrixes(m, true);
            EXPECT_EQ(instance.matrix.m[axis][axis], 1e-9) << axis << " " << bad;
            // The reference keeps the transform as given.
            EXPECT_TRUE(std::isnan(bad) ? std::isnan(instance.referenceMatrix.m[axis][axis])
                                        : instance.referenceMatrix.m[axis][axis] == bad);
            expectIdentity(multiply(instance.matrix, instance.inverseMatrix), 1e-6, "degenerate");
        }
    }
}

TEST(Instance, MeanScaleOnlyForOneScaleOnEveryAxis)
{
    Instance instance;
    for (double s : {1e-3, 0.5, 1.0, 3.0, 1000.0}) {
        // Turning by 0.7 radians makes the x and y diagonal entries s * cos(0.7) while z keeps s,
        // so reading the scale off the diagonal would fail here.
        instance.updateMatrixes(rotationZ(0.7, s, {1, 2, 3}), true);
        EXPECT_NEAR(instance.meanScale, s, s * 1e-6) << s;
    }
    // The bottom-right entry scales every row.
    Matrix4d m = Matrix4d::identity();
    m.m[3][3] = 2.0;
    instance.updateMatrixes(m, true);
    EXPECT_FLOAT_EQ(instance.meanScale, 2.f);

    // The permitted spread is relative for large scales and absolute for small ones. At 1000 the z
    // scale differs by 1e-5 and still passes, being 1e-8 of the value. At 0.1 a difference of 5e-7
    // passes although it is 5e-6 of the value, while 2e-6 is refused.
    struct Case {
        double sx, sy, sz;
        bool uniform;
    } const cases[] = {
        {1, 2, 1, false},
        {1, 1, 1.001, false},
        {1000, 1000, 1000 * (1 + 1e-8), true},     // relative above 1
        {0.1, 0.1, 0.1 + 5e-7, true},               // absolute below 1
        {0.1, 0.1, 0.1 + 2e-6, false},
    };
    for (Case const& c : cases) {
        Matrix4d d = Matrix4d::identity();
        d.m[0][0] = c.sx;
        d.m[1][1] = c.sy;
        d.m[2][2] = c.sz;
        instance.updateMatrixes(d, true);
        // A uniform case reports the average of the three scales; any other reports exactly 0,
        // which callers can test for as "no single scale".
        if (c.uniform)
            EXPECT_NEAR(instance.meanScale, (c.sx + c.sy + c.sz) / 3.0, 1e-5 * c.sx) << c.sx << " " << c.sz;
        else
            EXPECT_EQ(instance.meanScale, 0.f) << c.sx << " " << c.sy << " " << c.sz;
    }
}

TEST(Instance, PlaneNormalFollowsTheInverseTranspose)
{
    Instance instance;
    // z' = x + 5z takes the plane z = 0 to z' = x': its normal tilts by 45
    // degrees, and the scale of z does not change that.
    Matrix4d m = Matrix4d::identity();
    m.m[2][0] = 1.0;
    m.m[2][2] = 5.0;
    instance.updateMatrixes(m, true);
    // The third row of the inverse is (-1/5, 0, 1/5), which is where the inverse transpose sends
    // (0, 0, 1). Normalising cancels the 5 and leaves (-r, 0, r). Using the matrix itself would
    // give (0, 0, 5), an untilted normal.
    float const r = 1.f / std::sqrt(2.f);
    EXPECT_NEAR(instance.planeNormal.x, -r, 1e-6f);
    EXPECT_NEAR(instance.planeNormal.y, 0.f, 1e-6f);
    EXPECT_NEAR(instance.planeNormal.z, r, 1e-6f);
}

TEST(Instance, BoundingBoxOfARotatedBox)
{
    PendingSurface box;
    // The half extents 1, 2 and 3 differ, so a box with swapped axes cannot pass by accident.
    box.bounds = Bbox{{-1.f, -2.f, -3.f}, {1.f, 2.f, 3.f}};
    Instance instance;
    instance.intersector = &box;

    double const pi = 3.14159265358979323846;
    // The world half extent along x is scale * (|cos| * 1 + |sin| * 2). At 90 degrees that swaps x
    // and y to 2 and 1; at 45 degrees with scale 2 it is 2 * 3 / sqrt(2) = 3 * sqrt(2), and z
    // simply doubles to 6.
    struct Case {
        double angle, scale;
        double3 t;
        float hx, hy, hz; // analytic half extents
    } const cases[] = {
        {0.0, 1.0, {0, 0, 0}, 1.f, 2.f, 3.f},
        {pi / 2, 1.0, {5, -1, 2}, 2.f, 1.f, 3.f},
        {pi / 4, 2.0, {0, 0, 1}, 3.f * std::sqrt(2.f), 3.f * std::sqrt(2.f), 6.f},
    };
    for (Case const& c : cases) {
        instance.updateMatrixes(rotationZ(c.angle, c.scale, c.t), true);
        Bbox const b = instance.computeBoundingBox();
        EXPECT_NEAR(b.min.x, c.t.x - c.hx, 1e-5);
        EXPECT_NEAR(b.max.x, c.t.x + c.hx, 1e-5);
        EXPECT_NEAR(b.min.y, c.t.y - c.hy, 1e-5);
        EXPECT_NEAR(b.max.y, c.t.y + c.hy, 1e-5);
        EXPECT_NEAR(b.min.z, c.t.z - c.hz, 1e-5);
        EXPECT_NEAR(b.max.z, c.t.z + c.hz, 1e-5);
    }

    // Empty, inverted on one axis or NaN: returned as it is.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The instance still has the 45 degree, scale 2 transform of the last case, so getting these
    // numbers back shows that they skipped the transform. It also shows that the bounds are read
    // from the surface on each call, as no matrix update comes in between.
    for (Bbox const& odd : {Bbox::empty(), Bbox{{0, 5, 0}, {1, 4, 1}}, Bbox{{0, 0, nan}, {1, 1, 1}}}) {
        box.bounds = odd;
        Bbox const b = instance.computeBoundingBox();
        // The NaN in min.z is left uncompared, since NaN is unequal even to itself.
        EXPECT_EQ(b.min.y, odd.min.y);
        EXPECT_EQ(b.max.y, odd.max.y);
        EXPECT_EQ(b.max.x, odd.max.x);
    }
}

class InstanceElements : public ::testing::Test {
protected:
    // Refers to the vector's own storage, so the vector must stay alive and must not grow while a
    // map built from the reference is in use.
    static tq::BufRefT<unsigned int> indices(std::vector<unsigned int>& v)
    {
        tq::BufRefT<unsigned int> r;
        r.ptr = v.data();
        r.count = v.size();
        return r;
    }

    // Goes through the constructor, so the element table is built from the map here. Each call
    // replaces the previous instance, and a reference returned earlier dangles afterwards.
    Instance& make(ElementMaterials const& map)
    {
        instance = std::make_unique<Instance>(12, tq::quelt_sdk::Path(), 77, surface, Matrix4d::identity(), base,
                                              map, Flags(0x100));
        return *instance;
    }

    ElementSurface surface;
    MaterialLambert base{Node()};
    MaterialLambert a{Node()};
    MaterialLambert b{Node()};
    // Declared last so that it is destroyed first, while the surface and materials it points to
    // still exist.
    std::unique_ptr<Instance> instance;
};

TEST_F(InstanceElements, ConstructionSetsIdentityAndStartValues)
{
    Instance& i = make(ElementMaterials());
    EXPECT_EQ(i.index, 12u);
    EXPECT_EQ(i.hash, 77u);
    EXPECT_EQ(i.intersector, &surface);
    EXPECT_EQ(i.material, &base);
    EXPECT_EQ(i.flags, 0x100u);
    EXPECT_EQ(i.embreeInstanceId, RTC_INVALID_GEOMETRY_ID);
    // All bits set marks an instance that no instancer has numbered, as 0 would be a real index.
    EXPECT_EQ(i.instancerIndex, ~std::uint64_t(0));
    EXPECT_EQ(i.color.w, 1.f);
    EXPECT_EQ(i.color.x, 0.f);
    // An empty map: one material, and the intersector is not told.
    EXPECT_EQ(i.materialsPerElement.size, 0u);
    EXPECT_EQ(surface.notices, 0);
}

TEST_F(InstanceElements, TableCoversTheLargestIndexAndFillsTheRest)
{
    std::vector<unsigned int> at05{0, 5};
    ElementMaterials map;
    map.set(&a, indices(at05));
    Instance& i = make(map);
    // The table is sized by the largest index plus one: 5 gives six entries, and 1 to 4, which the
    // map does not name, fall back to the base material.
    ASSERT_EQ(i.materialsPerElement.size, 6u);
    for (unsigned e = 0; e < 6; ++e)
        EXPECT_EQ(i.materialsPerElement[e], e == 0 || e == 5 ? &a : &base) << e;
    EXPECT_EQ(surface.notices, 1);
    EXPECT_EQ(surface.noticedSize, 6u);

    // Re-pointing with an empty map drops the table.
    i.update(surface, Matrix4d::identity(), base, ElementMaterials(), 0);
    EXPECT_EQ(i.materialsPerElement.size, 0u);
    // Still 1: dropping the table sends the surface no notice, so a surface cannot count on being
    // told.
    EXPECT_EQ(surface.notices, 1);
}

TEST_F(InstanceElements, LaterEntryInMapOrderWinsASharedIndex)
{
    std::vector<unsigned int> first{3};
    std::vector<unsigned int> second{1, 3};
    ElementMaterials map;
    map.set(&a, indices(first));
    map.set(&b, indices(second));
    // The winner is whichever entry comes later walking buckets 0 to 255.
    Material const* last = nullptr;
    for (unsigned k = 0; k < ElementMaterials::bucketCount; ++k)
        for (auto const& node : map.bucket(k))
            last = node.key;
    // The expected winner was read from the map's own walk, so the test holds whichever bucket
    // each material lands in, and the order of the two set calls does not matter.
    Instance& i = make(map);
    ASSERT_EQ(i.materialsPerElement.size, 4u);
    EXPECT_EQ(i.materialsPerElement[3], last);
    EXPECT_EQ(i.materialsPerElement[1], &b);
    EXPECT_EQ(i.materialsPerElement[0], &base);
}

TEST_F(InstanceElements, OutOfRangeIndicesAreSkippedWithOneWarning)
{
    // Negative as signed numbers: never used, whatever the element count.
    std::vector<unsigned int> negative{0x80000000u, 0xFFFFFFFFu};
    ElementMaterials onlyNegative;
    onlyNegative.set(&a, indices(negative));
    // With no usable index left the result equals that of an empty map: no table and no notice.
    EXPECT_EQ(make(onlyNegative).materialsPerElement.size, 0u);
    EXPECT_EQ(surface.notices, 0);

    // Past the geometry's element count: left out, one warning per update.
    surface.elements = 3;
    // With three elements, valid indices are 0 to 2, so 1 alone survives. 2000000000 is still
    // positive as a signed number (the limit is 2147483647), so it is the element count that rules
    // it out.
    std::vector<unsigned int> some{1, 5, 2000000000u, 7};
    ElementMaterials map;
    map.set(&a, indices(some));
    tq_test::LogCapture log;
    Instance& i = make(map);
    // Sized after the filtering, by the largest index kept: 1 + 1 = 2, neither the element count 3
    // nor the 8 that index 7 would ask for.
    ASSERT_EQ(i.materialsPerElement.size, 2u);
    EXPECT_EQ(i.materialsPerElement[1], &a);
    EXPECT_EQ(i.materialsPerElement[0], &base);
    EXPECT_EQ(log.count(tq::LogType::Warning), 1u) << log.dump();
}

TEST(Instance, TimedUpdateKeepsSunsAndDirectionalLightsStill)
{
    PendingSurface surface;
    // The atmosphere's sun, as re-initialised from a sun node.
    EmitterDirectional sun;
    sun.isSun = true;
    MaterialLambert plain{Node()};
    Matrix4d moved = Matrix4d::identity();
    // An offset that the empty path cannot produce, so a kept transform (9) can be told from a
    // re-read one (0).
    moved.m[0][3] = 9.0;

    Instance instance(10, tq::quelt_sdk::Path(), 1, surface, moved, sun, ElementMaterials(), 0);
    // False reports that nothing was updated; the matrix must keep its 9.
    EXPECT_FALSE(instance.updateMatrixes(0.0));
    EXPECT_EQ(instance.matrix.m[0][3], 9.0);

    // Any other instance re-reads its path; an empty path places at the origin.
    instance.update(surface, moved, plain, ElementMaterials(), 0);
    EXPECT_TRUE(instance.updateMatrixes(0.0));
    EXPECT_EQ(instance.matrix.m[0][3], 0.0);
    EXPECT_EQ(instance.referenceMatrix.m[0][3], 0.0);
}

class InstanceFlags : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A plain pointer into the scene, which stays the owner; it is valid for as long as the
        // fixture's scene is.
        sdk = scene.sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        // A node type that holds render flags the way transforms do.
        ASSERT_TRUE(sdk->parseDefs(String(R"({ "flagHolder": { "inputs": {
            "renderFlags": { "type": "node", "accepts": [ "renderFlags" ] } } } })")));
        // The type has to be parsed before a node of it can be created. A failed assertion in
        // SetUp keeps the test body from running with a null holder.
        holder = Node(sdk->createNode(String("flagHolder"), String("holder"), String()));
        ASSERT_FALSE(holder.isNull());
    }

    Scene scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node holder;
};

TEST_F(InstanceFlags, FlagsFromRenderFlagsNodes)
{
    // The first boolean adds 0x100 and the second 0x2000 to the default 0x7C. A null node gets the
    // same defaults as a holder without a render flags node.
    EXPECT_EQ(Instance::ComputeFlags(holder, true, true), 0x217Cu);
    EXPECT_EQ(Instance::ComputeFlags(holder, false, false), 0x7Cu);
    EXPECT_EQ(Instance::ComputeFlags(Node(), true, false), 0x17Cu);

    Node const flags(sdk->createNode(String("renderFlags"), String("flags"), String()));
    ASSERT_FALSE(flags.isNull());
    ASSERT_TRUE(holder.findInput("renderFlags").set(flags));
    EXPECT_EQ(Instance::ComputeFlags(holder, true, true), 0x217Cu); // defaults: as without a node

    // Each row moves one bit of 0x217C. Turning off visibleToCamera clears 0x4 (0x2178), and the
    // next four clear 0x8, 0x10, 0x20 and 0x40. captureShadows is off by default, so turning it on
    // sets 0x80 (0x21FC).
    struct Switch {
        char const* input;
        bool value;
        Flags expected;
    } const switches[] = {
        {"visibleToCamera", false, 0x2178},   {"visibleInReflection", false, 0x2174},
        {"visibleInRefraction", false, 0x216C}, {"visibleToIndirect", false, 0x215C},
        {"castShadows", false, 0x213C},       {"captureShadows", true, 0x21FC},
    };
    for (Switch const& s : switches) {
        ASSERT_TRUE(flags.findInput(s.input).set(s.value));
        EXPECT_EQ(Instance::ComputeFlags(holder, true, true), s.expected) << s.input;
        // Restores the default, which is the opposite of the value tried, so that the next row
        // again differs by a single bit.
        flags.findInput(s.input).set(!s.value);
    }

    // On top of 0x217C, remove adds 0x400, subtract 0x800 and cut 0x1800, which includes the
    // subtract bit. Each text replaces the one before, and ending with off checks that the added
    // bits go away again.
    struct Mode {
        char const* text;
        Flags expected;
    } const modes[] = {{"remove", 0x257C}, {"subtract", 0x297C}, {"cut", 0x397C}, {"off", 0x217C}};
    for (Mode const& m : modes) {
        ASSERT_TRUE(flags.findInput("boolean").set(m.text));
        EXPECT_EQ(Instance::ComputeFlags(holder, true, true), m.expected) << m.text;
    }
}

} // namespace
