#pragma once

// The tests every typed vector class passes, whatever its element type, as a
// type-parameterised suite: each family of classes (core/containers/
// tq_typed_vectors.h) instantiates it in a file of its own, so the families
// compile side by side.

#include "core/containers/tq_typed_vectors.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace typed_vectors_test {

using namespace tq;
using namespace tq::ds;

// A distinct element per k for every element type: components k, k+1, ...
template <class T>
inline T sample(int k)
{
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return nullptr;
    } else if constexpr (std::is_same_v<T, bool>) {
        return k % 2 != 0;
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(uintptr_t(k + 1) * 16);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return T(k);
    } else {
        using C = typename T::ComponentType;
        C parts[T::componentCount];
        for (std::size_t i = 0; i < T::componentCount; ++i)
            parts[i] = C(k + int(i));
        T value;
        static_assert(sizeof(parts) == sizeof(T));
        std::memcpy(&value, parts, sizeof(T));
        return value;
    }
}

template <class T>
inline bool sameBytes(T const& a, T const& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class V>
inline constexpr char const* className = nullptr;
#define TQ_TEST_CLASS_NAME(Class, Type) \
    template <>                         \
    inline constexpr char const* className<::tq::ds::Class> = #Class;
TQ_DS_TYPED_VECTORS(TQ_TEST_CLASS_NAME)
#undef TQ_TEST_CLASS_NAME

// Names the instantiated tests after their classes.
class ClassNames {
public:
    template <class V>
    static std::string GetName(int)
    {
        return className<V>;
    }
};

// The classes of family tables as a type list:
// ClassTypes<void TQ_DS_BOX_VECTORS(TQ_TEST_VECTOR_TYPE)>. Every class comes
// with a comma in front, which the leading void absorbs.
#define TQ_TEST_VECTOR_TYPE(Class, Type) , ::tq::ds::Class

template <class Void, class... Classes>
struct ClassTypesOf {
    using type = ::testing::Types<Classes...>;
};
template <class... T>
using ClassTypes = typename ClassTypesOf<T...>::type;

template <class V>
class TypedVectorClass : public ::testing::Test {};

TYPED_TEST_SUITE_P(TypedVectorClass);

TYPED_TEST_P(TypedVectorClass, HandsOutATypedViewOfItsElements)
{
    using V = TypeParam;
    using T = typename V::value_type;
    static_assert(std::is_base_of_v<RefersTo<RefCounted>, V>);
    EXPECT_EQ(sizeof(V), sizeof(RefersTo<RefCounted>)); // a handle adds no field

    EXPECT_EQ(dataTypeOf<T>, V::dataType);
    EXPECT_EQ(dataTypeSize(V::dataType), sizeof(T));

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
    if (V::dataType == DataType::Null) {
        EXPECT_STREQ(view.check(), "BufRef typeElemSize is zero.");
    } else {
        EXPECT_EQ(view.check(), nullptr);
    }
}

TYPED_TEST_P(TypedVectorClass, StoresAndRemovesElementsUnchanged)
{
    using V = TypeParam;
    using T = typename V::value_type;
    V v{sample<T>(1), sample<T>(2)};
    EXPECT_EQ(v.capacity(), 2u);
    v.insert(0, sample<T>(5));
    (v << sample<T>(6)) << sample<T>(7);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_TRUE(sameBytes(v[0], sample<T>(5)));
    EXPECT_TRUE(sameBytes(v.back(), sample<T>(7)));

    T taken = v.extract(1);
    EXPECT_TRUE(sameBytes(taken, sample<T>(1)));
    EXPECT_TRUE(sameBytes(v.data()[v.size()], T())); // the vacated slot is zero
    v.pop_back();
    EXPECT_TRUE(sameBytes(v.data()[v.size()], T()));
    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_EQ(v.size(), 3u);

    // New elements without a fill value are zero, not leftover bytes.
    v.resize(6, false, sample<T>(9));
    for (uint64_t i = 3; i < 6; ++i)
        EXPECT_TRUE(sameBytes(v[i], T()));
    V filled(3, true, sample<T>(4));
    for (T const& x : filled)
        EXPECT_TRUE(sameBytes(x, sample<T>(4)));
}

TYPED_TEST_P(TypedVectorClass, CopiesShareOneStorageObject)
{
    using V = TypeParam;
    using T = typename V::value_type;
    V a;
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
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(d.size(), 1u);
    EXPECT_TRUE(sameBytes(d[0], sample<T>(1)));

    b = d; // assignment re-points the handle and releases the old object
    EXPECT_EQ(static_cast<RefCounted*>(a.get())->refCount(), 1u);
    EXPECT_EQ(static_cast<RefCounted*>(d.get())->refCount(), 3u);

    V moved(std::move(a)); // there is no move: the source keeps its storage
    EXPECT_NE(a.get(), nullptr);
    EXPECT_EQ(a.size(), moved.size());
}

REGISTER_TYPED_TEST_SUITE_P(TypedVectorClass, HandsOutATypedViewOfItsElements, StoresAndRemovesElementsUnchanged,
                            CopiesShareOneStorageObject);

} // namespace typed_vectors_test
