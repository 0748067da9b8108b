#pragma once

#include "core/tq_export.h"

#include <cstdint>

namespace tq {

// Element types of typed buffers. The numbers are stored in binary scene files
// and must never change; new types could only be appended.
enum class DataType : std::uint32_t {
    Null = 0, // the null pointer value; element size 8, no components
    Bool,
    Char,
    Byte,
    Int16,
    Int32,
    Int64,
    UInt16,
    UInt32,
    UInt64,
    Float,
    Double,
    Ptr,
    Vec2f,
    Vec2d,
    Vec2i,
    Vec2u,
    Vec3f,
    Vec3d,
    Vec3i,
    Vec3u,
    Vec4f,
    Vec4d,
    Vec4i,
    Vec4u,
    Pos2f,
    Pos2d,
    Pos2i,
    Pos3f,
    Pos3d,
    Pos3i,
    Quatf,
    Quatd,
    Rgbf,
    Rgbd,
    Rgb8,
    Rgbaf,
    Rgbad,
    Rgba8,
    Mat3f,
    Mat3d,
    Mat3i,
    Mat4f,
    Mat4d,
    Mat4i,
    Xformf,
    Xformd,
    Xformi,
    Aabbf,
    Aabbd,
    Aabbi,
    Obbf,
    Obbd,
    Obbi,
    Hsvf,
    Hsvd,
    Hslf,
    Hsld,
    Argb8,
    ColorRef,

    // The double-precision types also go by their short names.
    Vec2 = Vec2d,
    Vec3 = Vec3d,
    Vec4 = Vec4d,
    Pos2 = Pos2d,
    Pos3 = Pos3d,
    Quat = Quatd,
    Rgb = Rgbd,
    Rgba = Rgbad,
    Mat3 = Mat3d,
    Mat4 = Mat4d,
    Xform = Xformd,
    Aabb = Aabbd,
    Obb = Obbd,
};

// Number of valid values, 0 to dataTypeCount - 1. Any other number names no
// type: it has no name, no size and no components.
inline constexpr std::uint32_t dataTypeCount = 60;

// "Null" to "ColorRef"; "<unknown>" for a number that names no type.
TQ_API char const* dataTypeName(DataType type) noexcept;

// Bytes of one element; 0 for a number that names no type.
TQ_API std::uint64_t dataTypeSize(DataType type) noexcept;

// Bytes of one component; 0 for Null and for a number that names no type.
TQ_API std::uint64_t dataTypeElemSize(DataType type) noexcept;

// Components per element: element size over component size, 0 where either is 0.
TQ_API std::uint64_t dataTypeElemCount(DataType type) noexcept;

// The scalar type (Bool to Ptr) of one component; Null for Null and for a
// number that names no type.
TQ_API DataType dataTypeElemType(DataType type) noexcept;

} // namespace tq
