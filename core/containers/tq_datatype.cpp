/*
 * Answers what an element type is called, how large it is and what components it is made of, from
 * one constant table indexed by the numeric value of DataType. Public queries reach the table
 * through a range-checked lookup, so a number read from outside gets a fallback instead of an
 * out-of-bounds access. Component size takes a second step: a type's row names its scalar type,
 * whose own row holds the size. The table is checked while compiling and nothing changes at run
 * time, so the queries need no locking or set-up.
 */
#include "core/containers/tq_datatype.h"

#include "core/math/tq_math.h"

#include <cstddef>

namespace tq {
namespace {

// The row's position is its type's number, so rows must stand in the order of the enumeration.
struct Row {
    char const* name;
    std::uint64_t size;
    DataType component; // a scalar type; Null only for Null itself
};

using DT = DataType;
namespace m = math;

// Sizes come from the types themselves; the math headers pin those to the
// byte counts the file formats rely on.
constexpr Row rows[dataTypeCount] = {
    {"Null", sizeof(std::nullptr_t), DT::Null},
    {"Bool", sizeof(bool), DT::Bool},
    {"Char", sizeof(std::int8_t), DT::Char},
    {"Byte", sizeof(std::uint8_t), DT::Byte},
    {"Int16", sizeof(std::int16_t), DT::Int16},
    {"Int32", sizeof(std::int32_t), DT::Int32},
    {"Int64", sizeof(std::int64_t), DT::Int64},
    {"UInt16", sizeof(std::uint16_t), DT::UInt16},
    {"UInt32", sizeof(std::uint32_t), DT::UInt32},
    {"UInt64", sizeof(std::uint64_t), DT::UInt64},
    {"Float", sizeof(float), DT::Float},
    {"Double", sizeof(double), DT::Double},
    {"Ptr", sizeof(void*), DT::Ptr},
    {"Vec2f", sizeof(m::Vec2f), DT::Float},
    {"Vec2d", sizeof(m::Vec2d), DT::Double},
    {"Vec2i", sizeof(m::Vec2i), DT::Int32},
    {"Vec2u", sizeof(m::Vec2u), DT::UInt32},
    {"Vec3f", sizeof(m::Vec3f), DT::Float},
    {"Vec3d", sizeof(m::Vec3d), DT::Double},
    {"Vec3i", sizeof(m::Vec3i), DT::Int32},
    {"Vec3u", sizeof(m::Vec3u), DT::UInt32},
    {"Vec4f", sizeof(m::Vec4f), DT::Float},
    {"Vec4d", sizeof(m::Vec4d), DT::Double},
    {"Vec4i", sizeof(m::Vec4i), DT::Int32},
    {"Vec4u", sizeof(m::Vec4u), DT::UInt32},
    {"Pos2f", sizeof(m::Pos2f), DT::Float},
    {"Pos2d", sizeof(m::Pos2d), DT::Double},
    {"Pos2i", sizeof(m::Pos2i), DT::Int32},
    {"Pos3f", sizeof(m::Pos3f), DT::Float},
    {"Pos3d", sizeof(m::Pos3d), DT::Double},
    {"Pos3i", sizeof(m::Pos3i), DT::Int32},
    {"Quatf", sizeof(m::Quatf), DT::Float},
    {"Quatd", sizeof(m::Quatd), DT::Double},
    {"Rgbf", sizeof(m::Rgbf), DT::Float},
    {"Rgbd", sizeof(m::Rgbd), DT::Double},
    {"Rgb8", sizeof(m::Rgb8), DT::Byte},
    {"Rgbaf", sizeof(m::Rgbaf), DT::Float},
    {"Rgbad", sizeof(m::Rgbad), DT::Double},
    {"Rgba8", sizeof(m::Rgba8), DT::Byte},
    {"Mat3f", sizeof(m::Mat3f), DT::Float},
    {"Mat3d", sizeof(m::Mat3d), DT::Double},
    {"Mat3i", sizeof(m::Mat3i), DT::Int32},
    {"Mat4f", sizeof(m::Mat4f), DT::Float},
    {"Mat4d", sizeof(m::Mat4d), DT::Double},
    {"Mat4i", sizeof(m::Mat4i), DT::Int32},
    {"Xformf", sizeof(m::Xformf), DT::Float},
    {"Xformd", sizeof(m::Xformd), DT::Double},
    {"Xformi", sizeof(m::Xformi), DT::Int32},
    {"Aabbf", sizeof(m::Aabbf), DT::Float},
    {"Aabbd", sizeof(m::Aabbd), DT::Double},
    {"Aabbi", sizeof(m::Aabbi), DT::Int32},
    {"Obbf", sizeof(m::Obbf), DT::Float},
    {"Obbd", sizeof(m::Obbd), DT::Double},
    {"Obbi", sizeof(m::Obbi), DT::Int32},
    {"Hsvf", sizeof(m::Hsvf), DT::Float},
    {"Hsvd", sizeof(m::Hsvd), DT::Double},
    {"Hslf", sizeof(m::Hslf), DT::Float},
    {"Hsld", sizeof(m::Hsld), DT::Double},
    {"Argb8", sizeof(m::Argb8), DT::Byte},
    {"ColorRef", sizeof(m::ColorRef), DT::Byte},
};

constexpr Row const* rowOf(DataType type) noexcept
{
    // The value is unsigned, so one upper bound is enough: 59 is the last number accepted, and 60
    // or more gives null.
    auto const v = static_cast<std::uint32_t>(type);
    return v < dataTypeCount ? &rows[v] : nullptr;
}

constexpr std::uint64_t elemSizeOf(DataType type) noexcept
{
    Row const* row = rowOf(type);
    // Without the Null test, Null would report its own 8 bytes as a component size and so count as
    // one component.
    if (!row || row->component == DataType::Null)
        return 0;
    // In range without a second check, because rowsAreConsistent limits components to Bool through
    // Ptr.
    return rows[static_cast<std::uint32_t>(row->component)].size;
}

// Buffer checks rest on element size = component size x component count, and
// scalar rows must be their own component type.
constexpr bool rowsAreConsistent() noexcept
{
    // Null is tested apart, since the loop below rejects a Null component.
    if (rows[0].size != 8 || rows[0].component != DataType::Null)
        return false;
    for (std::uint32_t v = 1; v < dataTypeCount; ++v) {
        auto const type = static_cast<DataType>(v);
        auto const comp = static_cast<std::uint32_t>(rows[v].component);
        // Also catches a row left out at the end, which is zero-filled and so has component Null.
        // It must come before the remainder below, which would otherwise divide by zero.
        if (comp < 1 || comp > static_cast<std::uint32_t>(DataType::Ptr))
            return false;
        if (v <= static_cast<std::uint32_t>(DataType::Ptr) && comp != v)
            return false;
        // Vec3f passes with 12 % 4 == 0; a remainder would make dataTypeElemCount round down.
        if (rows[v].size % elemSizeOf(type) != 0)
            return false;
    }
    return true;
}
static_assert(rowsAreConsistent());

} // namespace

char const* dataTypeName(DataType type) noexcept
{
    Row const* row = rowOf(type);
    // Both results are string literals, so the caller never frees them.
    return row ? row->name : "<unknown>";
}

std::uint64_t dataTypeSize(DataType type) noexcept
{
    Row const* row = rowOf(type);
    return row ? row->size : 0;
}

std::uint64_t dataTypeElemSize(DataType type) noexcept
{
    return elemSizeOf(type);
}

std::uint64_t dataTypeElemCount(DataType type) noexcept
{
    std::uint64_t const elem = elemSizeOf(type);
    // Obbd gives 152 / 8 = 19; a zero component size skips the division.
    return elem ? dataTypeSize(type) / elem : 0;
}

DataType dataTypeElemType(DataType type) noexcept
{
    Row const* row = rowOf(type);
    // Null alone does not tell an unknown number from Null itself; dataTypeSize does, with 0
    // against 8.
    return row ? row->component : DataType::Null;
}

} // namespace tq
