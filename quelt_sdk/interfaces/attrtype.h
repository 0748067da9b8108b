#pragma once

#include <cstdint>

namespace tq::quelt_sdk {

// The type of an attribute (input, output or metadata value). The numbers are
// written into scene files and must never change. Scoped, because several
// enumerator names (Node, String, Object) are also names of SDK classes.
enum class AttrType : std::uint32_t {
    Null = 0, // untyped: an ad hoc input that takes the type of its first value
    Bool = 1,
    Int = 2,
    UInt = 3,
    Real = 4,
    Vec2 = 5,
    Vec3 = 6,
    Vec4 = 7,
    Pos2 = 8,
    Pos3 = 9,
    Quat = 10,
    Rgba = 11,
    Mat3 = 12,
    Mat4 = 13,
    String = 14,
    Node = 15,
    Buffer = 16,
    Array = 17,
    Object = 18,
};

} // namespace tq::quelt_sdk
