/*
 * Runs one set of checks over the typed vector classes and then looks at single classes where the
 * element type changes the behaviour. The typed tests take their classes, and the names shown for
 * them, from the library's macro lists, so a class added there is covered here without a new test.
 * Elements come from sample() and are compared through sameBytes(), which lets the same test body
 * serve scalars, pointers and math types. The vectors are handles onto counted storage, and
 * several checks depend on copies seeing each other's changes.
 */
#include "core/containers/tq_typed_vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace {

using namespace tq;
using namespace tq::ds;
// The value find() must return when nothing matches. All 64 bits are set, so it cannot be mistaken
// for index 0.
constexpr uint64_t kNone = ~uint64_t(0);

// A distinct element per k for every element type: components k, k+1, ...
template <class T>
T sample(int k)
{
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return nullptr;
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool also counts as arithmetic, so it needs its own branch ahead of that one: T(2) would
        // be true, just like T(1). With only two values available, odd k gives true and even k
        // gives false.
        return k % 2 != 0;
    } else if constexpr (std::is_pointer_v<T>) {
        // k + 1 keeps the address non-null for k = 0, and k = 1 gives 32. The tests here only
        // store and compare these pointers; none of them reads through one.
        return reinterpret_cast<T>(uintptr_t(k + 1) * 16);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return T(k);
    } else {
        using C = typename T::ComponentType;
        C parts[T::componentCount];
        for (std::size_t i = 0; i < T::componentCount; ++i)
            parts[i] = C(k + int(i));
        T value;
        // The components must fill the whole element. With padding, the copy would read past parts
        // and sameBytes() would compare bytes that nobody set.
        static_assert(sizeof(parts) == sizeof(T));
        std::memcpy(&value, parts, sizeof(T));
        return value;
    }
}

// Compares the stored bytes instead of using ==, so the tolerance that float vectors apply in
// find() cannot hide a changed bit here.
template <class T>
bool sameBytes(T const& a, T const& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class V>
class TypedVectorClass : public ::testing::Test {};

// The expansion begins with a comma, so the type list needs a first entry without one. That is why
// CharVector is written out and the list that leaves it out supplies the rest.
#define TQ_TEST_VECTOR_TYPE(Class, Type) , ::tq::ds::Class
using AllTypedVectors =
    ::testing::Types<CharVector TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(TQ_TEST_VECTOR_TYPE)>;
#undef TQ_TEST_VECTOR_TYPE

// Stays null for a class without a specialisation; the macro below adds one per listed class, with
// the class name as text.
template <class V>
constexpr char const* className = nullptr;
#define TQ_TEST_CLASS_NAME(Class, Type) \
    template <>                         \
    constexpr char const* className<::tq::ds::Class> = #Class;
TQ_DS_TYPED_VECTORS(TQ_TEST_CLASS_NAME)
#undef TQ_TEST_CLASS_NAME

class ClassNames {
public:
    // GoogleTest calls this with the index of the type and puts the result into the test name,
    // where a bare number would stand otherwise.
    template <class V>
    static std::string GetName(int)
    {
        return className<V>;
    }
};

TYPED_TEST_SUITE(TypedVectorClass, AllTypedVectors, ClassNames);

TYPED_TEST(TypedVectorClass, HandsOutATypedViewOfItsElements)
{
    using V = TypeParam;
    using T = typename V::value_type;
    static_assert(std::is_base_of_v<RefersTo<RefCounted>, V>);
    EXPECT_EQ(sizeof(V), sizeof(RefersTo<RefCounted>)); // a handle adds no field

    EXPECT_EQ(dataTypeOf<T>, V::dataType);
    EXPECT_EQ(dataTypeSize(V::dataType), sizeof(T));

    // Even without storage the view must describe the element type and stride; only the pointer
    // and the count are empty.
    V empty;
    BufRef none = empty;
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(none.type, V::dataType);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.stride, sizeof(T));
    EXPECT_EQ(none.offset, 0u);
    EXPECT_FALSE(none.takeOwnership);

    V v;
    v.push_back(sample<T>(1));
    v.push_back(sample<T>(2));
    v.push_back(sample<T>(3));
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 4u);
    BufRef view = v;
    EXPECT_EQ(view.ptr, static_cast<void*>(v.data()));
    EXPECT_EQ(view.count, 3u);
    EXPECT_EQ(view.stride, sizeof(T));
    // A filled view of the null type is still refused by check(), although its stride equals
    // sizeof(T) as for the other types.
    if (V::dataType == DataType::Null) {
        EXPECT_STREQ(view.check(), "BufRef typeElemSize is zero.");
    } else {
        EXPECT_EQ(view.check(), nullptr);
    }
}

TYPED_TEST(TypedVectorClass, StoresAndRemovesElementsUnchanged)
{
    using V = TypeParam;
    using T = typename V::value_type;
    V v{sample<T>(1), sample<T>(2)};
    EXPECT_EQ(v.capacity(), 2u);
    // The contents go from [1, 2] to [5, 1, 2] and then [5, 1, 2, 6, 7]. Below, extract(1) takes
    // the 1 and pop_back() the 7, which leaves three elements.
    v.insert(0, sample<T>(5));
    (v << sample<T>(6)) << sample<T>(7);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_TRUE(sameBytes(v[0], sample<T>(5)));
    EXPECT_TRUE(sameBytes(v.back(), sample<T>(7)));

    T taken = v.extract(1);
    EXPECT_TRUE(sameBytes(taken, sample<T>(1)));
    // The index size() lies just past the live elements, so this read depends on the vacated slot
    // still being allocated.
    EXPECT_TRUE(sameBytes(v.data()[v.size()], T())); // the vacated slot is zero
    v.pop_back();
    EXPECT_TRUE(sameBytes(v.data()[v.size()], T()));
    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_EQ(v.size(), 3u);

    // New elements without a fill value are zero, not leftover bytes.
    v.resize(6, false, sample<T>(9));
    // The 9 handed to resize() must not appear, because the flag before it is false.
    for (uint64_t i = 3; i < 6; ++i)
        EXPECT_TRUE(sameBytes(v[i], T()));
    V filled(3, true, sample<T>(4));
    for (T const& x : filled)
        EXPECT_TRUE(sameBytes(x, sample<T>(4)));
}

TYPED_TEST(TypedVectorClass, CopiesShareOneStorageObject)
{
    using V = TypeParam;
    using T = typename V::value_type;
    V a;
    // The copy is made while a is still empty, so b can see the later push only if both already
    // share one storage object.
    V b(a);
    a.push_back(sample<T>(1));
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(b.data(), a.data());
    EXPECT_EQ(static_cast<RefCounted*>(a.get())->refCount(), 2u);

    V c;
    V d(c);
    c.push_back(sample<T>(2));
    c.push_back(sample<T>(3));
    a.swap(c); // exchanges the storage contents: every sharing handle sees it
    // b took no part in the swap, yet goes from one element to two because it shares a's object; d
    // goes from two to one in the same way.
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(d.size(), 1u);
    EXPECT_TRUE(sameBytes(d[0], sample<T>(1)));

    b = d; // assignment re-points the handle and releases the old object
    // b has left a's object and joined the one held by c and d, hence the counts 1 and 3.
    EXPECT_EQ(static_cast<RefCounted*>(a.get())->refCount(), 1u);
    EXPECT_EQ(static_cast<RefCounted*>(d.get())->refCount(), 3u);

    V moved(std::move(a)); // there is no move: the source keeps its storage
    EXPECT_NE(a.get(), nullptr);
    EXPECT_EQ(a.size(), moved.size());
}

TEST(TypedVectors, ClassNamesFollowTheirDataType)
{
    int classes = 0;
// Cutting the six letters of "Vector" leaves the stem, which must be the type name or that name
// without a final d: Vec3Vector gives "Vec3", which fits the type "Vec3d".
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
    static_assert(std::is_same_v<Vec3Vector::value_type, Vec3dVector::value_type>);
    static_assert(!std::is_same_v<Vec3Vector, Vec3dVector>);
}

TEST(TypedVectors, FloatComponentsCompareWithTolerance)
{
    Vec3fVector v;
    v << math::Vec3f{1, 2, 3};
    // An offset of 0.000005 matches and 0.00002 does not, so the float tolerance lies between
    // them. The double cases below place theirs between 1e-13 and 1e-11.
    EXPECT_EQ(v.find(math::Vec3f{1.000005f, 2, 3}), 0u);
    EXPECT_EQ(v.find(math::Vec3f{1.00002f, 2, 3}), kNone);
    EXPECT_TRUE(v.contains(math::Vec3f{1.000005f, 2, 3}));

    Vec3Vector d;
    d << math::Vec3d{1, 2, 3};
    EXPECT_EQ(d.find(math::Vec3d{1 + 1e-11, 2, 3}), kNone);
    EXPECT_EQ(d.find(math::Vec3d{1 + 1e-13, 2, 3}), 0u);
    EXPECT_EQ(d.erase(math::Vec3d{1 + 1e-13, 2, 3}), 1u);
    EXPECT_TRUE(d.empty());

    // Plain scalars compare exactly.
    DoubleVector s;
    // The sum is stored as 0.30000000000000004, so even a tiny tolerance would make the search for
    // 0.3 succeed.
    s << 0.1 + 0.2;
    EXPECT_EQ(s.find(0.3), kNone);

    // Packed colours compare as one number.
    Argb8Vector c{math::Argb8{0x11223344}, math::Argb8{0x11223345}};
    EXPECT_EQ(c.find(math::Argb8{0x11223345}), 1u);
}

TEST(TypedVectors, NullVectorElementsAreAllEqual)
{
    NullVector v;
    // Equality of all nulls does not help an empty vector: there is no element to match, so the
    // search must still fail.
    EXPECT_EQ(v.find(nullptr), kNone);
    EXPECT_FALSE(v.contains(nullptr));
    v << nullptr << nullptr << nullptr;
    EXPECT_EQ(v.find(nullptr), 0u);
    EXPECT_TRUE(v.contains(nullptr));
    EXPECT_EQ(v.erase(nullptr), 3u);
    EXPECT_TRUE(v.empty());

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
    v.pop_back();
    EXPECT_EQ(v.size(), 0u);

    Int32Vector& chained = (v << 1) << 2;
    EXPECT_EQ(&chained, &v);
    EXPECT_EQ(v.size(), 2u);

    v.reserve(8);
    v.resize(5, true, 9);
    // resize() and assign() fit the storage exactly, even downwards: the 8 reserved slots become 5
    // here and 2 below.
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(v.size(), 5u);
    v.assign(2, 4);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 2u);
    // assign(2, 4) means two elements of value 4, so one erase(4) removes both.
    EXPECT_EQ(v.erase(4), 2u);
    v.clear();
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
