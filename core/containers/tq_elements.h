#pragma once

// The element types of typed buffers and typed vectors, as one table from
// which the type traits, the typed vector classes, their explicit
// instantiations and their tests are all generated.

#include "core/containers/tq_datatype.h"
#include "core/math/tq_math.h"

#include <cstddef>
#include <cstdint>

// One row per DataType value, in value order: the value's name, the C++ type
// of one element and its size in bytes (the size binary files rely on).
#define TQ_SCALAR_ELEMENTS(X)         \
    X(Null, decltype(nullptr), 8)      \
    X(Bool, bool, 1)                   \
    X(Char, signed char, 1)            \
    X(Byte, unsigned char, 1)          \
    X(Int16, short, 2)                 \
    X(Int32, int, 4)                   \
    X(Int64, long long, 8)             \
    X(UInt16, unsigned short, 2)       \
    X(UInt32, unsigned int, 4)         \
    X(UInt64, unsigned long long, 8)   \
    X(Float, float, 4)                 \
    X(Double, double, 8)               \
    X(Ptr, void*, 8)

// The math element types, in families: each family is a run of the table in
// value order, so code generated per element type can be compiled family by
// family (the typed vectors are).

// Directions and offsets.
#define TQ_VECTOR_ELEMENTS(X)       \
    X(Vec2f, ::tq::math::Vec2f, 8)  \
    X(Vec2d, ::tq::math::Vec2d, 16) \
    X(Vec2i, ::tq::math::Vec2i, 8)  \
    X(Vec2u, ::tq::math::Vec2u, 8)  \
    X(Vec3f, ::tq::math::Vec3f, 12) \
    X(Vec3d, ::tq::math::Vec3d, 24) \
    X(Vec3i, ::tq::math::Vec3i, 12) \
    X(Vec3u, ::tq::math::Vec3u, 12) \
    X(Vec4f, ::tq::math::Vec4f, 16) \
    X(Vec4d, ::tq::math::Vec4d, 32) \
    X(Vec4i, ::tq::math::Vec4i, 16) \
    X(Vec4u, ::tq::math::Vec4u, 16)

// Points.
#define TQ_POSITION_ELEMENTS(X)     \
    X(Pos2f, ::tq::math::Pos2f, 8)  \
    X(Pos2d, ::tq::math::Pos2d, 16) \
    X(Pos2i, ::tq::math::Pos2i, 8)  \
    X(Pos3f, ::tq::math::Pos3f, 12) \
    X(Pos3d, ::tq::math::Pos3d, 24) \
    X(Pos3i, ::tq::math::Pos3i, 12)

// Rotations.
#define TQ_QUATERNION_ELEMENTS(X)   \
    X(Quatf, ::tq::math::Quatf, 16) \
    X(Quatd, ::tq::math::Quatd, 32)

// Colours by channel.
#define TQ_RGB_ELEMENTS(X)          \
    X(Rgbf, ::tq::math::Rgbf, 12)   \
    X(Rgbd, ::tq::math::Rgbd, 24)   \
    X(Rgb8, ::tq::math::Rgb8, 3)    \
    X(Rgbaf, ::tq::math::Rgbaf, 16) \
    X(Rgbad, ::tq::math::Rgbad, 32) \
    X(Rgba8, ::tq::math::Rgba8, 4)

// Matrices and transforms.
#define TQ_MATRIX_ELEMENTS(X)         \
    X(Mat3f, ::tq::math::Mat3f, 36)   \
    X(Mat3d, ::tq::math::Mat3d, 72)   \
    X(Mat3i, ::tq::math::Mat3i, 36)   \
    X(Mat4f, ::tq::math::Mat4f, 64)   \
    X(Mat4d, ::tq::math::Mat4d, 128)  \
    X(Mat4i, ::tq::math::Mat4i, 64)   \
    X(Xformf, ::tq::math::Xformf, 40) \
    X(Xformd, ::tq::math::Xformd, 80) \
    X(Xformi, ::tq::math::Xformi, 40)

// Bounding boxes.
#define TQ_BOX_ELEMENTS(X)          \
    X(Aabbf, ::tq::math::Aabbf, 24) \
    X(Aabbd, ::tq::math::Aabbd, 48) \
    X(Aabbi, ::tq::math::Aabbi, 24) \
    X(Obbf, ::tq::math::Obbf, 76)   \
    X(Obbd, ::tq::math::Obbd, 152)  \
    X(Obbi, ::tq::math::Obbi, 76)

// Other colour models and packed colours.
#define TQ_COLOR_MODEL_ELEMENTS(X)       \
    X(Hsvf, ::tq::math::Hsvf, 12)        \
    X(Hsvd, ::tq::math::Hsvd, 24)        \
    X(Hslf, ::tq::math::Hslf, 12)        \
    X(Hsld, ::tq::math::Hsld, 24)        \
    X(Argb8, ::tq::math::Argb8, 4)       \
    X(ColorRef, ::tq::math::ColorRef, 4)

#define TQ_MATH_ELEMENTS(X)    \
    TQ_VECTOR_ELEMENTS(X)      \
    TQ_POSITION_ELEMENTS(X)    \
    TQ_QUATERNION_ELEMENTS(X)  \
    TQ_RGB_ELEMENTS(X)         \
    TQ_MATRIX_ELEMENTS(X)      \
    TQ_BOX_ELEMENTS(X)         \
    TQ_COLOR_MODEL_ELEMENTS(X)

#define TQ_ELEMENTS(X)    \
    TQ_SCALAR_ELEMENTS(X) \
    TQ_MATH_ELEMENTS(X)

namespace tq {

// The DataType of an element type (DataTypeOf<float>::value is Float), and
// the element type of a DataType (ElementOf<DataType::Float>::type is float).
template <class T>
struct DataTypeOf;

template <DataType D>
struct ElementOf;

#define TQ_ELEMENT_TRAITS(Name, Type, Bytes)                                          \
    static_assert(sizeof(Type) == (Bytes), "element size of " #Name " is fixed");      \
    template <>                                                                        \
    struct DataTypeOf<Type> {                                                          \
        static constexpr DataType value = DataType::Name;                              \
    };                                                                                 \
    template <>                                                                        \
    struct ElementOf<DataType::Name> {                                                 \
        using type = Type;                                                             \
    };
TQ_ELEMENTS(TQ_ELEMENT_TRAITS)
#undef TQ_ELEMENT_TRAITS

// Same-width spellings of the scalar rows: plain char holds text bytes, and the
// fixed-width 64-bit integers are long, not long long, on this platform.
template <>
struct DataTypeOf<char> {
    static constexpr DataType value = DataType::Char;
};
template <>
struct DataTypeOf<long> {
    static_assert(sizeof(long) == 8);
    static constexpr DataType value = DataType::Int64;
};
template <>
struct DataTypeOf<unsigned long> {
    static_assert(sizeof(unsigned long) == 8);
    static constexpr DataType value = DataType::UInt64;
};

template <class T>
inline constexpr DataType dataTypeOf = DataTypeOf<T>::value;

} // namespace tq
