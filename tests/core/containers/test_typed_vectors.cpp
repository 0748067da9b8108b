// The typed vector classes beyond the tests every class passes
// (test_typed_vectors_<family>.cpp): their names, the equality find() uses,
// the Null class and the edge cases of one class.

#include "core/containers/tq_typed_vectors.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <type_traits>

namespace {

using namespace tq;
using namespace tq::ds;
// All bits set: the index find() returns when nothing matches.
constexpr uint64_t kNone = ~uint64_t(0);

TEST(TypedVectors, ClassNamesFollowTheirDataType)
{
    int classes = 0;
// Runs once for each class in the list. Cutting 6 characters removes "Vector" from the name, so
// Vec3Vector gives the stem "Vec3", which may stand for a type named Vec3 or, with the added "d",
// Vec3d.
#define TQ_TEST_NAME(Class, Type)                                                      \
    {                                                                                  \
        ++classes;                                                                     \
        std::string const name = #Class;                                               \
        std::string const type = dataTypeName(Class::dataType);                        \
        EXPECT_EQ(type, #Type);                                                        \
        std::string const stem = name.substr(0, name.size() - 6);                      \
        EXPECT_TRUE(stem == type || stem + "d" == type) << name << " holds " << type;  \
    }
    TQ_DS_TYPED_VECTORS(TQ_TEST_NAME)
#undef TQ_TEST_NAME
    EXPECT_EQ(classes, 73);
    // Both names hold the same element type but remain distinct classes, so one is not an alias of
    // the other.
    static_assert(std::is_same_v<Vec3Vector::value_type, Vec3dVector::value_type>);
    static_assert(!std::is_same_v<Vec3Vector, Vec3dVector>);
}

TEST(TypedVectors, FloatComponentsCompareWithTolerance)
{
    Vec3fVector v;
    v << math::Vec3f{1, 2, 3};
    // A difference of about 5e-6 in one component still matches while 2e-5 does not, so the float
    // tolerance lies between them. For doubles below, it lies between 1e-13 and 1e-11.
    EXPECT_EQ(v.find(math::Vec3f{1.000005f, 2, 3}), 0u);
    EXPECT_EQ(v.find(math::Vec3f{1.00002f, 2, 3}), kNone);
    EXPECT_TRUE(v.contains(math::Vec3f{1.000005f, 2, 3}));

    Vec3Vector d;
    d << math::Vec3d{1, 2, 3};
    EXPECT_EQ(d.find(math::Vec3d{1 + 1e-11, 2, 3}), kNone);
    EXPECT_EQ(d.find(math::Vec3d{1 + 1e-13, 2, 3}), 0u);
    // erase uses the same tolerant equality as find and returns how many elements it removed.
    EXPECT_EQ(d.erase(math::Vec3d{1 + 1e-13, 2, 3}), 1u);
    EXPECT_TRUE(d.empty());

    // Plain scalars compare exactly.
    DoubleVector s;
    // The sum is added before the shift and gives 0.30000000000000004, which any tolerance like
    // the ones above would accept as 0.3.
    s << 0.1 + 0.2;
    EXPECT_EQ(s.find(0.3), kNone);

    // Packed colours compare as one number.
    Argb8Vector c{math::Argb8{0x11223344}, math::Argb8{0x11223345}};
    EXPECT_EQ(c.find(math::Argb8{0x11223345}), 1u);
}

TEST(TypedVectors, NullVectorElementsAreAllEqual)
{
    NullVector v;
    EXPECT_EQ(v.find(nullptr), kNone);
    EXPECT_FALSE(v.contains(nullptr));
    v << nullptr << nullptr << nullptr;
    EXPECT_EQ(v.find(nullptr), 0u);
    EXPECT_TRUE(v.contains(nullptr));
    EXPECT_EQ(v.erase(nullptr), 3u);
    EXPECT_TRUE(v.empty());

    // Four elements at a stride of 8 make 32 bytes, all zero. The stride is not the type's element
    // size, which check() reports as zero.
    NullVector z(4, true, nullptr);
    BufRef view = z;
    EXPECT_EQ(view.stride, 8u);
    for (uint64_t i = 0; i < 4 * 8; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(view.ptr)[i], 0);
    EXPECT_STREQ(view.check(), "BufRef typeElemSize is zero.");
}

TEST(TypedVectors, EdgeCasesOfOneClass)
{
    Int32Vector v;
    // On an empty vector this does nothing; lowering an unsigned size of 0 would wrap it to a huge
    // value.
    v.pop_back();
    EXPECT_EQ(v.size(), 0u);

    Int32Vector& chained = (v << 1) << 2;
    EXPECT_EQ(&chained, &v);
    EXPECT_EQ(v.size(), 2u);

    v.reserve(8);
    v.resize(5, true, 9);
    // resize sets the capacity to the new size, even below the 8 reserved before.
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(v.size(), 5u);
    // The count comes first and the value second: two elements of 4, which is why erase(4) below
    // returns 2.
    v.assign(2, 4);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(v.erase(4), 2u);
    v.clear();
    // Unlike std::vector, clear gives up the storage as well as the elements.
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);

    // A Bool element is one byte, not one bit.
    BoolVector b{true, false, true};
    BufRef bits = b;
    EXPECT_EQ(bits.stride, 1u);
    EXPECT_EQ(static_cast<unsigned char*>(bits.ptr)[2], 1);

    // A constructor that cannot allocate throws and makes no handle.
    EXPECT_THROW(Mat4dVector(~uint64_t(0) / 2, false, math::Mat4d{}), std::bad_alloc);
}

} // namespace
