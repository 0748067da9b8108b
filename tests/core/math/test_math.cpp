/*
 * Pins down the value types of tq_math.h: tolerant equality, named constants and memory layout.
 * Equality is probed first with hand-picked pairs, then by a typed suite that alters one component
 * at a time in a zero value, and lastly through searches and erasures on vectors of boxes.
 * Constants and layout are checked by raw bytes instead, because the tolerant operator would
 * accept a value that is slightly off. The tests share no state and can run in any order.
 */
#include "core/math/tq_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tq::math;

namespace {

// Exact byte comparison, for checks that must not lean on the tolerant equality.
template <class V>
bool sameBytes(V const& a, V const& b)
{
    // Stricter than ==: 0.0 and -0.0 differ here, and any padding inside V would be compared too,
    // so V has to be a plain packed type.
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}

// A zero value with component i (in storage order) set to x.
template <class V>
V withComponent(std::size_t i, typename V::ComponentType x)
{
    // V{} zeroes every component, so exactly one differs from a zero value afterwards. The byte
    // offset relies on components lying gap-free from the start of the object, even across nested
    // members; for Mat4d, i = 12 writes bytes 96 to 103.
    V v{};
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + i * sizeof(x), &x, sizeof(x));
    return v;
}

// Holds the outcome of a comparison rather than its operands, which lets one table mix many value
// types.
struct EqualityCase {
    char const* what;
    bool equal;
    bool expected;
};

} // namespace

// Equality means that each component differs by strictly less than a fixed bound, 1e-12 for double
// and 1e-5 for float, while integer components must match exactly.
TEST(MathEquality, ToleranceTable)
{
    // Neighbouring doubles near 1e20 are 16384 apart, so even the smallest possible step exceeds
    // an absolute tolerance. Floats near 1e6 are 0.0625 apart, with the same result.
    double const big = 1e20;
    // The three "not transitive" rows form a chain: 0 to 6e-13 and 6e-13 to 1.2e-12 are each
    // within the bound, yet the ends are 1.2e-12 apart and unequal. Tolerant equality therefore
    // cannot serve as a key for grouping or hashing.
    EqualityCase const cases[] = {
        {"Vec2d difference 9e-13", Vec2d{0, 0} == Vec2d{9e-13, 0}, true},
        {"Vec2d difference exactly 1e-12", Vec2d{0, 0} == Vec2d{1e-12, 0}, false},
        {"Vec2d negative difference 9e-13", Vec2d{0, 0} == Vec2d{-9e-13, 0}, true},
        {"Vec2d negative difference 1e-12", Vec2d{0, 0} == Vec2d{-1e-12, 0}, false},
        {"Vec3f difference 9e-6", Vec3f{0, 0, 0} == Vec3f{0, 0, 9e-6f}, true},
        {"Vec3f difference exactly 1e-5", Vec3f{0, 0, 0} == Vec3f{0, 0, 1e-5f}, false},
        {"Vec2i differing component", Vec2i{1, 2} == Vec2i{1, 3}, false},
        {"Vec2u equal", Vec2u{7, 8} == Vec2u{7, 8}, true},
        {"Rgba8 differing in one byte", Rgba8{10, 20, 30, 255} == Rgba8{10, 20, 31, 255}, false},
        {"Rgba8 equal", Rgba8{10, 20, 30, 255} == Rgba8{10, 20, 30, 255}, true},
        {"absolute, not relative: 1e20 and the next double",
         Vec2d{big, 0} == Vec2d{std::nextafter(big, 2 * big), 0}, false},
        {"absolute, not relative: 1e6f and the next float",
         Vec2f{1e6f, 0} == Vec2f{std::nextafter(1e6f, 2e6f), 0}, false},
        {"0.1 + 0.2 and 0.3", Vec2d{0.1 + 0.2, 0} == Vec2d{0.3, 0}, true},
        {"not transitive: 0 and 6e-13", Vec2d{0, 0} == Vec2d{6e-13, 0}, true},
        {"not transitive: 6e-13 and 1.2e-12", Vec2d{6e-13, 0} == Vec2d{1.2e-12, 0}, true},
        {"not transitive: 0 and 1.2e-12", Vec2d{0, 0} == Vec2d{1.2e-12, 0}, false},
        {"Argb8 whole value", Argb8{0xFF000000u} == Argb8{0xFF000001u}, false},
        {"ColorRef whole value", ColorRef{0x00FF00u} == ColorRef{0x00FF00u}, true},
        {"value-initialised Quatd is not the identity", Quatd{} == Quatd::identity, false},
        {"!= is the negation", Vec2d{0, 0} != Vec2d{1e-12, 0}, true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.equal, c.expected) << c.what;
}

// Every component takes part in the comparison, with the tolerance of its
// component type, in every value type.
template <class V>
class MathEveryComponent : public ::testing::Test {};

using AllValueTypes = ::testing::Types<
    Vec2f, Vec2d, Vec2i, Vec2u, Vec3f, Vec3d, Vec3i, Vec3u, Vec4f, Vec4d, Vec4i, Vec4u,
    Pos2f, Pos2d, Pos2i, Pos2u, Pos3f, Pos3d, Pos3i, Quatf, Quatd, Rgbf, Rgbd, Rgb8,
    Rgbaf, Rgbad, Rgba8, Mat3f, Mat3d, Mat3i, Mat4f, Mat4d, Mat4i, Xformf, Xformd, Xformi,
    Aabbf, Aabbd, Aabbi, Obbf, Obbd, Obbi, Hsvf, Hsvd, Hslf, Hsld, Argb8, ColorRef>;
// The test body is instantiated once per listed type, so a new value type is covered only after it
// joins the list. It must offer ComponentType and componentCount.
TYPED_TEST_SUITE(MathEveryComponent, AllValueTypes);

TYPED_TEST(MathEveryComponent, EachComponentIsCompared)
{
    using V = TypeParam;
    using T = typename V::ComponentType;
    // Starting from zero keeps the differences exact: subtracting from 0 does not round, so the
    // boundary checks below really sit on the tolerance.
    V const zero{};
    EXPECT_TRUE(zero == zero);
    for (std::size_t i = 0; i < V::componentCount; ++i) {
        // A step of 1 is the smallest change an integer component can have and lies far above both
        // floating tolerances. Both operand orders are tried because a one-sided comparison, such
        // as one lacking an absolute value, could pass in one of them.
        EXPECT_FALSE(withComponent<V>(i, T(1)) == zero) << "component " << i;
        EXPECT_FALSE(zero == withComponent<V>(i, T(1))) << "component " << i;
        // Integer types drop this block at compile time; T(0.9) would truncate to 0 there and the
        // checks would mean nothing.
        if constexpr (std::is_floating_point_v<T>) {
            T const tol = std::is_same_v<T, float> ? T(floatTolerance) : T(doubleTolerance);
            EXPECT_TRUE(withComponent<V>(i, tol * T(0.9)) == zero) << "component " << i;
            EXPECT_TRUE(withComponent<V>(i, -tol * T(0.9)) == zero) << "component " << i;
            // The bound itself already counts as different, so replacing < by <= in the comparison
            // would fail here.
            EXPECT_FALSE(withComponent<V>(i, tol) == zero) << "component " << i;
            EXPECT_FALSE(withComponent<V>(i, -tol) == zero) << "component " << i;
        }
    }
}

// Boxes that differ only in their maximum corner, or only in their extents, are
// different boxes; otherwise a search finds, and an erase removes, the wrong box.
TEST(MathBoxEquality, AllCornersAndExtentsCount)
{
    Aabbd const small{{0, 0, 0}, {1, 1, 1}};
    Aabbd const large{{0, 0, 0}, {5, 5, 5}};
    EXPECT_FALSE(small == large);
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping;
    // without them the commas would split the macro argument.
    EXPECT_TRUE(small == (Aabbd{{0, 0, 0}, {1, 1, 1 + 5e-13}}));
    EXPECT_FALSE(small == (Aabbd{{-1, 0, 0}, {1, 1, 1}}));

    Obbd const thin{Mat4d::identity, {1, 1, 1}};
    Obbd const thick{Mat4d::identity, {2, 2, 2}};
    EXPECT_FALSE(thin == thick);
    EXPECT_TRUE(thin == (Obbd{Mat4d::identity, {1, 1, 1 + 5e-13}}));

    Obbd moved = thin;
    // Only the translation in x changes while the extents stay equal, so this fails if the matrix
    // is left out of the comparison.
    moved.matrix.at(0, 3) = 3;
    EXPECT_FALSE(thin == moved);
}

TEST(MathBoxEquality, SearchAndEraseHitTheRightBox)
{
    // Both boxes share the minimum corner. If == looked at that corner alone, find would stop at
    // index 0 instead of 1 and erase would empty the vector.
    Aabbd const a{{0, 0, 0}, {1, 1, 1}};
    Aabbd const b{{0, 0, 0}, {5, 5, 5}};
    std::vector<Aabbd> boxes{a, b, a};
    EXPECT_EQ(std::find(boxes.begin(), boxes.end(), b) - boxes.begin(), 1);
    std::erase(boxes, b);
    ASSERT_EQ(boxes.size(), 2u);
    // Bytes are compared so that a faulty == cannot vouch for its own result.
    EXPECT_TRUE(sameBytes(boxes[0], a) && sameBytes(boxes[1], a));

    // Same matrix, different extents: a comparison of matrices alone would erase both boxes and
    // leave none.
    Obbd const p{Mat4d::identity, {1, 1, 1}};
    Obbd const q{Mat4d::identity, {2, 2, 2}};
    std::vector<Obbd> obbs{q, p};
    std::erase(obbs, p);
    ASSERT_EQ(obbs.size(), 1u);
    EXPECT_TRUE(sameBytes(obbs[0], q));
}

TEST(MathConstants, Values)
{
    struct Case {
        char const* what;
        bool same;
    };
    // The identities are built by hand so the constants are not checked against themselves. A
    // diagonal step is one column plus one row: 0, 5, 10, 15 in a 4x4 matrix and 0, 4, 8 in a 3x3.
    Mat4f identity4f{};
    Mat4d identity4d{};
    for (std::size_t i = 0; i < 16; i += 5) {
        identity4f[i] = 1;
        identity4d[i] = 1;
    }
    Mat3f identity3f{};
    Mat3d identity3d{};
    for (std::size_t i = 0; i < 9; i += 4) {
        identity3f[i] = 1;
        identity3d[i] = 1;
    }
    Case const cases[] = {
        {"Vec2d::zero", sameBytes(Vec2d::zero, Vec2d{0, 0})},
        {"Vec3d::zero", sameBytes(Vec3d::zero, Vec3d{0, 0, 0})},
        {"Vec4d::zero", sameBytes(Vec4d::zero, Vec4d{0, 0, 0, 0})},
        {"Vec2f::zero", sameBytes(Vec2f::zero, Vec2f{0, 0})},
        {"Vec2i::zero", sameBytes(Vec2i::zero, Vec2i{0, 0})},
        {"Vec2u::zero", sameBytes(Vec2u::zero, Vec2u{0, 0})},
        {"Vec2d::one", sameBytes(Vec2d::one, Vec2d{1, 1})},
        {"Vec3d::one", sameBytes(Vec3d::one, Vec3d{1, 1, 1})},
        {"Vec3d::unitX", sameBytes(Vec3d::unitX, Vec3d{1, 0, 0})},
        {"Vec3d::unitY", sameBytes(Vec3d::unitY, Vec3d{0, 1, 0})},
        {"Vec3d::unitZ", sameBytes(Vec3d::unitZ, Vec3d{0, 0, 1})},
        {"Vec3f::unitZ", sameBytes(Vec3f::unitZ, Vec3f{0, 0, 1})},
        {"Pos2d::zero", sameBytes(Pos2d::zero, Pos2d{0, 0})},
        {"Pos3d::zero", sameBytes(Pos3d::zero, Pos3d{0, 0, 0})},
        {"Pos3f::zero", sameBytes(Pos3f::zero, Pos3f{0, 0, 0})},
        {"Pos2u::zero", sameBytes(Pos2u::zero, Pos2u{0, 0})},
        {"Quatd::identity", sameBytes(Quatd::identity, Quatd{0, 0, 0, 1})},
        {"Rgbad::black", sameBytes(Rgbad::black, Rgbad{0, 0, 0, 1})},
        {"Rgbad::grey", sameBytes(Rgbad::grey, Rgbad{0.5, 0.5, 0.5, 1})},
        {"Rgbad::white", sameBytes(Rgbad::white, Rgbad{1, 1, 1, 1})},
        {"Rgbad::magenta", sameBytes(Rgbad::magenta, Rgbad{1, 0, 1, 1})},
        {"Rgbad::yellow", sameBytes(Rgbad::yellow, Rgbad{1, 1, 0, 1})},
        {"Mat3d::identity", sameBytes(Mat3d::identity, identity3d)},
        {"Mat3f::identity", sameBytes(Mat3f::identity, identity3f)},
        {"Mat4d::identity", sameBytes(Mat4d::identity, identity4d)},
        {"Mat4f::identity", sameBytes(Mat4f::identity, identity4f)},
        {"Mat4f::zero", sameBytes(Mat4f::zero, Mat4f{})},
        {"Aabbf::identity has both corners at the origin",
         sameBytes(Aabbf::identity, Aabbf{{0, 0, 0}, {0, 0, 0}})},
        {"Obbd::identity", sameBytes(Obbd::identity, Obbd{identity4d, {0, 0, 0}})},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(c.same) << c.what;
}

TEST(MathLayout, ValueInitialisedIsZeroNotIdentity)
{
    // The real part is zero as well, so a value-initialised quaternion is no rotation at all; code
    // that wants "no rotation" has to start from the identity constant.
    Quatd const q{};
    EXPECT_TRUE(sameBytes(q, Quatd{0, 0, 0, 0}));
    Mat4d const m{};
    for (double e : m.m)
        EXPECT_EQ(e, 0.0);
}

TEST(MathLayout, ComponentsInStorageOrder)
{
    Vec4d v{1, 2, 3, 4};
    EXPECT_EQ(v.x(), 1);
    EXPECT_EQ(v.w(), 4);
    Quatd q{1, 2, 3, 4};
    EXPECT_EQ(q.w(), 4); // the real part comes last
    Rgbad c{1, 2, 3, 4};
    EXPECT_EQ(c.a(), 4);

    // Columns are stored together: the translation of a 4x4 transform is
    // elements 12 to 14.
    Mat4d t = Mat4d::identity;
    // at() takes row, then column, and element (row, col) is stored at 4 * col + row, so (1, 3)
    // lands at index 13.
    t.at(0, 3) = 5;
    t.at(1, 3) = 6;
    t.at(2, 3) = 7;
    double const expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    EXPECT_EQ(std::memcmp(t.data(), expected, sizeof expected), 0);

    // Arrays of values are packed with no gaps, as typed buffers expect.
    Rgb8 pixels[2]{};
    // Measuring the distance between neighbours also catches trailing padding. Rgb8 takes 3 bytes;
    // Obbf takes 16 matrix floats plus 3 extents, 19 * 4 = 76 bytes.
    Obbf boxes[2]{};
    EXPECT_EQ(reinterpret_cast<char*>(&pixels[1]) - reinterpret_cast<char*>(&pixels[0]), 3);
    EXPECT_EQ(reinterpret_cast<char*>(&boxes[1]) - reinterpret_cast<char*>(&boxes[0]), 76);
}
