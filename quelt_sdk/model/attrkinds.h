#pragma once

// Families of attribute types that the value, conversion and definition code
// all reason about. Kept in one place so that a new type cannot be sorted
// into a family in one file and forgotten in another.

#include "quelt_sdk/interfaces/attrtype.h"

namespace tq::quelt_sdk::impl {

// Number of doubles in the payload of a Real, vector or matrix type; 0 for
// every other type.
constexpr int componentCount(AttrType type) noexcept
{
    switch (type) {
    case AttrType::Real: return 1;
    case AttrType::Vec2:
    case AttrType::Pos2: return 2;
    case AttrType::Vec3:
    case AttrType::Pos3: return 3;
    case AttrType::Vec4:
    case AttrType::Quat:
    case AttrType::Rgba: return 4;
    case AttrType::Mat3: return 9;
    case AttrType::Mat4: return 16;
    default: return 0;
    }
}

// The seven types whose payloads share one component layout and convert
// into each other word for word.
constexpr bool isVectorLike(AttrType type) noexcept
{
    switch (type) {
    case AttrType::Vec2:
    case AttrType::Vec3:
    case AttrType::Vec4:
    case AttrType::Pos2:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Rgba: return true;
    default: return false;
    }
}

constexpr bool isInteger(AttrType type) noexcept
{
    return type == AttrType::Int || type == AttrType::UInt;
}

// Bool and the integers: the types held in one 64-bit word.
constexpr bool isScalar(AttrType type) noexcept
{
    return type == AttrType::Bool || isInteger(type);
}

constexpr bool isMatrix(AttrType type) noexcept
{
    return type == AttrType::Mat3 || type == AttrType::Mat4;
}

// Inputs of these types own a list of child inputs.
constexpr bool holdsChildren(AttrType type) noexcept
{
    return type == AttrType::Object || type == AttrType::Array;
}

} // namespace tq::quelt_sdk::impl
