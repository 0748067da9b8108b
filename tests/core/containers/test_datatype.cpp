/*
 * Holds the data type table to a second, hand-written copy and to the math value types. The first
 * copy is indexed by the numeric value of the type, so the order of its rows is part of what is
 * tested. Separate tests pin enumerators to their numbers, cover values past the end, and compare
 * table sizes with sizeof, which ties the numbers to the real memory layout.
 */
#include "core/containers/tq_datatype.h"
#include "core/math/tq_math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using tq::DataType;

namespace {

// A row carries no number of its own: its position is the DataType value. Inserting or moving a
// row shifts all that follow. In every row but Null, size equals elemSize * elemCount, as in Obbd:
// 8 * 19 = 152.
struct Row {
    char const* name;
    std::uint64_t size;
    std::uint64_t elemSize;
    std::uint64_t elemCount;
    // The scalar type of one component; a scalar names itself, and Null names Null.
    DataType elemType;
};

using D = DataType;

// Numbers, names and sizes as binary scene files and buffer checks know them.
Row const expectedRows[] = {
    {"Null", 8, 0, 0, D::Null},         {"Bool", 1, 1, 1, D::Bool},
    {"Char", 1, 1, 1, D::Char},         {"Byte", 1, 1, 1, D::Byte},
    {"Int16", 2, 2, 1, D::Int16},       {"Int32", 4, 4, 1, D::Int32},
    {"Int64", 8, 8, 1, D::Int64},       {"UInt16", 2, 2, 1, D::UInt16},
    {"UInt32", 4, 4, 1, D::UInt32},     {"UInt64", 8, 8, 1, D::UInt64},
    {"Float", 4, 4, 1, D::Float},       {"Double", 8, 8, 1, D::Double},
    {"Ptr", 8, 8, 1, D::Ptr},           {"Vec2f", 8, 4, 2, D::Float},
    {"Vec2d", 16, 8, 2, D::Double},     {"Vec2i", 8, 4, 2, D::Int32},
    {"Vec2u", 8, 4, 2, D::UInt32},      {"Vec3f", 12, 4, 3, D::Float},
    {"Vec3d", 24, 8, 3, D::Double},     {"Vec3i", 12, 4, 3, D::Int32},
    {"Vec3u", 12, 4, 3, D::UInt32},     {"Vec4f", 16, 4, 4, D::Float},
    {"Vec4d", 32, 8, 4, D::Double},     {"Vec4i", 16, 4, 4, D::Int32},
    {"Vec4u", 16, 4, 4, D::UInt32},     {"Pos2f", 8, 4, 2, D::Float},
    {"Pos2d", 16, 8, 2, D::Double},     {"Pos2i", 8, 4, 2, D::Int32},
    {"Pos3f", 12, 4, 3, D::Float},      {"Pos3d", 24, 8, 3, D::Double},
    {"Pos3i", 12, 4, 3, D::Int32},      {"Quatf", 16, 4, 4, D::Float},
    {"Quatd", 32, 8, 4, D::Double},     {"Rgbf", 12, 4, 3, D::Float},
    {"Rgbd", 24, 8, 3, D::Double},      {"Rgb8", 3, 1, 3, D::Byte},
    {"Rgbaf", 16, 4, 4, D::Float},      {"Rgbad", 32, 8, 4, D::Double},
    {"Rgba8", 4, 1, 4, D::Byte},        {"Mat3f", 36, 4, 9, D::Float},
    {"Mat3d", 72, 8, 9, D::Double},     {"Mat3i", 36, 4, 9, D::Int32},
    {"Mat4f", 64, 4, 16, D::Float},     {"Mat4d", 128, 8, 16, D::Double},
    {"Mat4i", 64, 4, 16, D::Int32},     {"Xformf", 40, 4, 10, D::Float},
    {"Xformd", 80, 8, 10, D::Double},   {"Xformi", 40, 4, 10, D::Int32},
    {"Aabbf", 24, 4, 6, D::Float},      {"Aabbd", 48, 8, 6, D::Double},
    {"Aabbi", 24, 4, 6, D::Int32},      {"Obbf", 76, 4, 19, D::Float},
    {"Obbd", 152, 8, 19, D::Double},    {"Obbi", 76, 4, 19, D::Int32},
    {"Hsvf", 12, 4, 3, D::Float},       {"Hsvd", 24, 8, 3, D::Double},
    {"Hslf", 12, 4, 3, D::Float},       {"Hsld", 24, 8, 3, D::Double},
    {"Argb8", 4, 1, 4, D::Byte},        {"ColorRef", 4, 1, 4, D::Byte},
};

} // namespace

TEST(DataTypeTable, EveryRow)
{
    // Must stop the test on a mismatch, since the loop runs to dataTypeCount and would read past a
    // shorter expectedRows.
    ASSERT_EQ(std::size(expectedRows), tq::dataTypeCount);
    for (std::uint32_t v = 0; v < tq::dataTypeCount; ++v) {
        auto const type = static_cast<DataType>(v);
        Row const& row = expectedRows[v];
        SCOPED_TRACE(std::string("value ") + std::to_string(v) + " " + row.name);
        EXPECT_STREQ(tq::dataTypeName(type), row.name);
        EXPECT_EQ(tq::dataTypeSize(type), row.size);
        EXPECT_EQ(tq::dataTypeElemSize(type), row.elemSize);
        EXPECT_EQ(tq::dataTypeElemCount(type), row.elemCount);
        EXPECT_EQ(tq::dataTypeElemType(type), row.elemType);
    }
}

// EveryRow casts plain integers, so it would not notice an enumerator whose number differs from
// its row. These checks tie the enumerators themselves to the numbers, up to ColorRef, the last of
// the 60 rows.
TEST(DataTypeTable, NumbersAreFixed)
{
    EXPECT_EQ(static_cast<std::uint32_t>(D::Ptr), 12u);
    EXPECT_EQ(static_cast<std::uint32_t>(D::Vec2f), 13u);
    EXPECT_EQ(static_cast<std::uint32_t>(D::Vec3f), 17u);
    EXPECT_EQ(static_cast<std::uint32_t>(D::Pos3f), 28u);
    EXPECT_EQ(static_cast<std::uint32_t>(D::Mat4d), 43u);
    EXPECT_EQ(static_cast<std::uint32_t>(D::ColorRef), 59u);

    // Short names are the double-precision values themselves.
    EXPECT_EQ(D::Vec2, D::Vec2d);
    // An alias shares the number, so it cannot be told apart from Vec2d at run time; its size is 2
    // * 8 = 16.
    EXPECT_EQ(static_cast<std::uint32_t>(D::Vec2), 14u);
    EXPECT_EQ(tq::dataTypeSize(D::Vec2), 16u);
    EXPECT_EQ(D::Obb, D::Obbd);
    EXPECT_EQ(D::Rgba, D::Rgbad);
}

// Unknown numbers must give harmless answers, not an out-of-range read. The zero size is what lets
// BufRef::check() refuse such a type. The component type alone does not tell them from the real
// Null, which has size 8.
TEST(DataTypeTable, NumbersOutsideTheTableNameNoType)
{
    // 60 is the first number past ColorRef. The last two have the top bit set, so a bounds test
    // done in signed 32-bit arithmetic would take them for negative and let them through.
    std::uint32_t const outside[] = {60, 61, 1000, 0x80000000u,
                                     std::numeric_limits<std::uint32_t>::max()};
    for (std::uint32_t v : outside) {
        auto const type = static_cast<DataType>(v);
        SCOPED_TRACE(v);
        EXPECT_STREQ(tq::dataTypeName(type), "<unknown>");
        EXPECT_EQ(tq::dataTypeSize(type), 0u);
        EXPECT_EQ(tq::dataTypeElemSize(type), 0u);
        EXPECT_EQ(tq::dataTypeElemCount(type), 0u);
        EXPECT_EQ(tq::dataTypeElemType(type), D::Null);
    }
}

// The table and the value types must agree, or typed buffers of math values
// would be read with the wrong stride.
template <class V, DataType T>
struct Pairing {
    using Value = V;
    // Typed tests are parameterised by types only, so the enumerator travels as a constant inside
    // one.
    static constexpr DataType type = T;
};

// Needs no state: everything a test compares comes from its type parameter.
template <class P>
class DataTypeMatchesValue : public ::testing::Test {};

namespace m = tq::math;
using Pairings = ::testing::Types<
    Pairing<m::Vec2f, D::Vec2f>, Pairing<m::Vec2d, D::Vec2d>, Pairing<m::Vec2i, D::Vec2i>,
    Pairing<m::Vec2u, D::Vec2u>, Pairing<m::Vec3f, D::Vec3f>, Pairing<m::Vec3d, D::Vec3d>,
    Pairing<m::Vec3i, D::Vec3i>, Pairing<m::Vec3u, D::Vec3u>, Pairing<m::Vec4f, D::Vec4f>,
    Pairing<m::Vec4d, D::Vec4d>, Pairing<m::Vec4i, D::Vec4i>, Pairing<m::Vec4u, D::Vec4u>,
    Pairing<m::Pos2f, D::Pos2f>, Pairing<m::Pos2d, D::Pos2d>, Pairing<m::Pos2i, D::Pos2i>,
    Pairing<m::Pos3f, D::Pos3f>, Pairing<m::Pos3d, D::Pos3d>, Pairing<m::Pos3i, D::Pos3i>,
    Pairing<m::Quatf, D::Quatf>, Pairing<m::Quatd, D::Quatd>, Pairing<m::Rgbf, D::Rgbf>,
    Pairing<m::Rgbd, D::Rgbd>, Pairing<m::Rgb8, D::Rgb8>, Pairing<m::Rgbaf, D::Rgbaf>,
    Pairing<m::Rgbad, D::Rgbad>, Pairing<m::Rgba8, D::Rgba8>, Pairing<m::Mat3f, D::Mat3f>,
    Pairing<m::Mat3d, D::Mat3d>, Pairing<m::Mat3i, D::Mat3i>, Pairing<m::Mat4f, D::Mat4f>,
    Pairing<m::Mat4d, D::Mat4d>, Pairing<m::Mat4i, D::Mat4i>, Pairing<m::Xformf, D::Xformf>,
    Pairing<m::Xformd, D::Xformd>, Pairing<m::Xformi, D::Xformi>, Pairing<m::Aabbf, D::Aabbf>,
    Pairing<m::Aabbd, D::Aabbd>, Pairing<m::Aabbi, D::Aabbi>, Pairing<m::Obbf, D::Obbf>,
    Pairing<m::Obbd, D::Obbd>, Pairing<m::Obbi, D::Obbi>, Pairing<m::Hsvf, D::Hsvf>,
    Pairing<m::Hsvd, D::Hsvd>, Pairing<m::Hslf, D::Hslf>, Pairing<m::Hsld, D::Hsld>,
    Pairing<m::Argb8, D::Argb8>, Pairing<m::ColorRef, D::ColorRef>>;
// The list starts at Vec2f because the test reads V::ComponentType, which a plain scalar such as
// float cannot have. It is kept by hand: a math type added to the table but not to the list is not
// compared with its value type, and no test here reports that.
TYPED_TEST_SUITE(DataTypeMatchesValue, Pairings);

// sizeof counts padding, so a Vec3d padded to 32 bytes would fail against the table's 24. Only the
// component's size is compared, not its kind: Vec2i and Vec2u both give 8, 4 and 2, and it is
// EveryRow that tells Int32 from UInt32.
TYPED_TEST(DataTypeMatchesValue, SizesAndComponents)
{
    using V = typename TypeParam::Value;
    constexpr DataType type = TypeParam::type;
    EXPECT_EQ(tq::dataTypeSize(type), sizeof(V));
    EXPECT_EQ(tq::dataTypeElemSize(type), sizeof(typename V::ComponentType));
    EXPECT_EQ(tq::dataTypeElemCount(type), V::componentCount);
}
