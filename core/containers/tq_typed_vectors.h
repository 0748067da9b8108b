#pragma once

// The exported typed vector classes of tq::ds: one per DataType, named after
// it (Vec3fVector holds tq::math::Vec3f), and the double-precision math types
// once more under their short names (Vec3Vector is a second class over the
// same element type, DataType and storage as Vec3dVector). All follow the one
// pattern of TypedVector; they differ in element type, DataType and size, and
// in the equality find(), contains() and erase() use, which is the element
// type's own (tolerant for float and double components, exact otherwise).

#include "core/text/tq_charvector.h"
#include "core/containers/tq_typed_vector.h"

// The classes in the families of their element types (tq_elements.h), so
// that each family is compiled in a file of its own: class, DataType. The
// short-named classes lead their family. CharVector, which has a header of
// its own, is in none.

// Of TQ_SCALAR_ELEMENTS.
#define TQ_DS_SCALAR_VECTORS(X) \
    X(NullVector, Null)         \
    X(BoolVector, Bool)         \
    X(ByteVector, Byte)         \
    X(Int16Vector, Int16)       \
    X(Int32Vector, Int32)       \
    X(Int64Vector, Int64)       \
    X(UInt16Vector, UInt16)     \
    X(UInt32Vector, UInt32)     \
    X(UInt64Vector, UInt64)     \
    X(FloatVector, Float)       \
    X(DoubleVector, Double)     \
    X(PtrVector, Ptr)

// Of TQ_VECTOR_ELEMENTS.
#define TQ_DS_VECTOR_VECTORS(X) \
    X(Vec2Vector, Vec2d)        \
    X(Vec3Vector, Vec3d)        \
    X(Vec4Vector, Vec4d)        \
    X(Vec2fVector, Vec2f)       \
    X(Vec2dVector, Vec2d)       \
    X(Vec2iVector, Vec2i)       \
    X(Vec2uVector, Vec2u)       \
    X(Vec3fVector, Vec3f)       \
    X(Vec3dVector, Vec3d)       \
    X(Vec3iVector, Vec3i)       \
    X(Vec3uVector, Vec3u)       \
    X(Vec4fVector, Vec4f)       \
    X(Vec4dVector, Vec4d)       \
    X(Vec4iVector, Vec4i)       \
    X(Vec4uVector, Vec4u)

// Of TQ_POSITION_ELEMENTS.
#define TQ_DS_POSITION_VECTORS(X) \
    X(Pos2Vector, Pos2d)          \
    X(Pos3Vector, Pos3d)          \
    X(Pos2fVector, Pos2f)         \
    X(Pos2dVector, Pos2d)         \
    X(Pos2iVector, Pos2i)         \
    X(Pos3fVector, Pos3f)         \
    X(Pos3dVector, Pos3d)         \
    X(Pos3iVector, Pos3i)

// Of TQ_QUATERNION_ELEMENTS.
#define TQ_DS_QUATERNION_VECTORS(X) \
    X(QuatVector, Quatd)            \
    X(QuatfVector, Quatf)           \
    X(QuatdVector, Quatd)

// Of TQ_RGB_ELEMENTS.
#define TQ_DS_RGB_VECTORS(X) \
    X(RgbVector, Rgbd)       \
    X(RgbaVector, Rgbad)     \
    X(RgbfVector, Rgbf)      \
    X(RgbdVector, Rgbd)      \
    X(Rgb8Vector, Rgb8)      \
    X(RgbafVector, Rgbaf)    \
    X(RgbadVector, Rgbad)    \
    X(Rgba8Vector, Rgba8)

// Of TQ_MATRIX_ELEMENTS.
#define TQ_DS_MATRIX_VECTORS(X) \
    X(Mat3Vector, Mat3d)        \
    X(Mat4Vector, Mat4d)        \
    X(XformVector, Xformd)      \
    X(Mat3fVector, Mat3f)       \
    X(Mat3dVector, Mat3d)       \
    X(Mat3iVector, Mat3i)       \
    X(Mat4fVector, Mat4f)       \
    X(Mat4dVector, Mat4d)       \
    X(Mat4iVector, Mat4i)       \
    X(XformfVector, Xformf)     \
    X(XformdVector, Xformd)     \
    X(XformiVector, Xformi)

// Of TQ_BOX_ELEMENTS.
#define TQ_DS_BOX_VECTORS(X) \
    X(AabbVector, Aabbd)     \
    X(ObbVector, Obbd)       \
    X(AabbfVector, Aabbf)    \
    X(AabbdVector, Aabbd)    \
    X(AabbiVector, Aabbi)    \
    X(ObbfVector, Obbf)      \
    X(ObbdVector, Obbd)      \
    X(ObbiVector, Obbi)

// Of TQ_COLOR_MODEL_ELEMENTS.
#define TQ_DS_COLOR_MODEL_VECTORS(X) \
    X(HsvfVector, Hsvf)              \
    X(HsvdVector, Hsvd)              \
    X(HslfVector, Hslf)              \
    X(HsldVector, Hsld)              \
    X(Argb8Vector, Argb8)            \
    X(ColorRefVector, ColorRef)

// Every class but CharVector, which has a header of its own.
#define TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(X) \
    TQ_DS_SCALAR_VECTORS(X)                \
    TQ_DS_VECTOR_VECTORS(X)                \
    TQ_DS_POSITION_VECTORS(X)              \
    TQ_DS_QUATERNION_VECTORS(X)            \
    TQ_DS_RGB_VECTORS(X)                   \
    TQ_DS_MATRIX_VECTORS(X)                \
    TQ_DS_BOX_VECTORS(X)                   \
    TQ_DS_COLOR_MODEL_VECTORS(X)

// All 73 classes.
#define TQ_DS_TYPED_VECTORS(X)  \
    X(CharVector, Char)         \
    TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(X)

TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(TQ_DS_DECLARE_TYPED_VECTOR)
