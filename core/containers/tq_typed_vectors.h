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

// Every class but CharVector, which has a header of its own: class, DataType.
#define TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(X) \
    X(NullVector, Null)          \
    X(BoolVector, Bool)          \
    X(ByteVector, Byte)          \
    X(Int16Vector, Int16)        \
    X(Int32Vector, Int32)        \
    X(Int64Vector, Int64)        \
    X(UInt16Vector, UInt16)      \
    X(UInt32Vector, UInt32)      \
    X(UInt64Vector, UInt64)      \
    X(FloatVector, Float)        \
    X(DoubleVector, Double)      \
    X(PtrVector, Ptr)            \
    X(Vec2Vector, Vec2d)         \
    X(Vec3Vector, Vec3d)         \
    X(Vec4Vector, Vec4d)         \
    X(Pos2Vector, Pos2d)         \
    X(Pos3Vector, Pos3d)         \
    X(QuatVector, Quatd)         \
    X(RgbVector, Rgbd)           \
    X(RgbaVector, Rgbad)         \
    X(Mat3Vector, Mat3d)         \
    X(Mat4Vector, Mat4d)         \
    X(XformVector, Xformd)       \
    X(AabbVector, Aabbd)         \
    X(ObbVector, Obbd)           \
    X(Vec2fVector, Vec2f)        \
    X(Vec2dVector, Vec2d)        \
    X(Vec2iVector, Vec2i)        \
    X(Vec2uVector, Vec2u)        \
    X(Vec3fVector, Vec3f)        \
    X(Vec3dVector, Vec3d)        \
    X(Vec3iVector, Vec3i)        \
    X(Vec3uVector, Vec3u)        \
    X(Vec4fVector, Vec4f)        \
    X(Vec4dVector, Vec4d)        \
    X(Vec4iVector, Vec4i)        \
    X(Vec4uVector, Vec4u)        \
    X(Pos2fVector, Pos2f)        \
    X(Pos2dVector, Pos2d)        \
    X(Pos2iVector, Pos2i)        \
    X(Pos3fVector, Pos3f)        \
    X(Pos3dVector, Pos3d)        \
    X(Pos3iVector, Pos3i)        \
    X(QuatfVector, Quatf)        \
    X(QuatdVector, Quatd)        \
    X(RgbfVector, Rgbf)          \
    X(RgbdVector, Rgbd)          \
    X(Rgb8Vector, Rgb8)          \
    X(RgbafVector, Rgbaf)        \
    X(RgbadVector, Rgbad)        \
    X(Rgba8Vector, Rgba8)        \
    X(Mat3fVector, Mat3f)        \
    X(Mat3dVector, Mat3d)        \
    X(Mat3iVector, Mat3i)        \
    X(Mat4fVector, Mat4f)        \
    X(Mat4dVector, Mat4d)        \
    X(Mat4iVector, Mat4i)        \
    X(XformfVector, Xformf)      \
    X(XformdVector, Xformd)      \
    X(XformiVector, Xformi)      \
    X(AabbfVector, Aabbf)        \
    X(AabbdVector, Aabbd)        \
    X(AabbiVector, Aabbi)        \
    X(ObbfVector, Obbf)          \
    X(ObbdVector, Obbd)          \
    X(ObbiVector, Obbi)          \
    X(HsvfVector, Hsvf)          \
    X(HsvdVector, Hsvd)          \
    X(HslfVector, Hslf)          \
    X(HsldVector, Hsld)          \
    X(Argb8Vector, Argb8)        \
    X(ColorRefVector, ColorRef) 

// All 73 classes.
#define TQ_DS_TYPED_VECTORS(X)  \
    X(CharVector, Char)         \
    TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(X)

TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(TQ_DS_DECLARE_TYPED_VECTOR)
