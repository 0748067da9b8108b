/*
 * Checks a non-owning description of a typed buffer: pointer, element type, count, stride and byte
 * offset. The tests build references over local arrays and read back sizes, check() messages and
 * typed views. as<T>() works from the source's byte length, so a wrong element size for a type
 * shows up here as a wrong count or a wrong address.
 */
#include "core/containers/tq_bufref.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using tq::BufRef;
using tq::DataType;

// Leaves takeOwnership at its default, false, so a reference made here never claims the caller's
// local array.
BufRef view(void* ptr, DataType type, uint64_t count, uint64_t stride = 0, uint64_t offset = 0)
{
    BufRef b;
    b.ptr = ptr;
    b.type = type;
    b.count = count;
    b.stride = stride;
    b.offset = offset;
    return b;
}

TEST(BufRef, EmptyReferenceIsAllZero)
{
    BufRef b;
    EXPECT_EQ(b.ptr, nullptr);
    EXPECT_EQ(b.type, DataType::Null);
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.stride, 0u);
    EXPECT_EQ(b.offset, 0u);
    EXPECT_FALSE(b.takeOwnership);
}

TEST(BufRef, SizesComeFromTheDataTypeTables)
{
    struct Case {
        uint32_t type;
        uint64_t size, elemSize, elemCount;
    };
    // Types are raw numbers so that values without an enumerator can be cast too. The sizes depend
    // on the type alone, hence the null pointer below.
    const Case cases[] = {
        {0, 8, 0, 0},          // Null: a size but no components
        {12, 8, 8, 1},         // Ptr
        {35, 3, 1, 3},         // Rgb8
        {43, 128, 8, 16},      // Mat4d
        {47, 40, 4, 10},       // Xformi
        {53, 76, 4, 19},       // Obbi
        {58, 4, 1, 4},         // Argb8
        {60, 0, 0, 0},         // names no type
        {0xFFFFFFFFu, 0, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        BufRef b = view(nullptr, static_cast<DataType>(c.type), 1);
        EXPECT_EQ(b.typeSize(), c.size);
        EXPECT_EQ(b.typeElemSize(), c.elemSize);
        EXPECT_EQ(b.typeElemCount(), c.elemCount);
    }
}

TEST(BufRef, CheckReportsTheFirstFailedTest)
{
    float data[4] = {};
    struct Case {
        BufRef b;
        const char* message;
    };
    // Several rows break more than one rule to pin the order: pointer, count, type size, component
    // size. Type 60 with count 0 reports the count; with count 1 it reaches the size test. Null
    // has size 8, so it fails only at the component size.
    const Case cases[] = {
        {view(nullptr, DataType::Null, 0), "BufRef 'ptr' is null."},
        {view(data, DataType::Float, 0), "BufRef 'count' is zero."},
        {view(data, static_cast<DataType>(60), 0), "BufRef 'count' is zero."},
        {view(data, static_cast<DataType>(60), 1), "BufRef typeSize is zero."},
        {view(data, DataType::Null, 2), "BufRef typeElemSize is zero."},
        {view(data, DataType::Float, 4), nullptr},
        {view(data, DataType::Vec2f, 2, 0, 0), nullptr},
    };
    for (auto const& c : cases) {
        char const* got = c.b.check();
        if (c.message) {
            EXPECT_STREQ(got, c.message);
        } else {
            // The message is streamed only when the check fails, and then got is not null.
            EXPECT_EQ(got, nullptr) << got;
        }
    }
}

TEST(BufRef, TypedViewsRescaleTheCount)
{
    float floats[8] = {0, 1, 2, 3, 4, 5, 6, 7};

    // The same bytes as other elements: count rescaled by the two sizes.
    BufRef vec4 = view(floats, DataType::Vec4f, 2);
    // Set on the source to show that a view does not inherit ownership. The count becomes 2 * 16 /
    // 4 = 8.
    vec4.takeOwnership = true;
    auto asFloats = vec4.as<float>();
    EXPECT_EQ(asFloats.type, DataType::Float);
    EXPECT_EQ(asFloats.count, 8u);
    EXPECT_EQ(asFloats.stride, 4u);
    EXPECT_EQ(asFloats.ptr, floats);
    EXPECT_FALSE(asFloats.takeOwnership);
    EXPECT_EQ(asFloats[5], 5.0f);

    // Truncated when the bytes do not divide: 5 floats are one double pair.
    auto pairs = view(floats, DataType::Float, 5).as<tq::math::Vec2d>();
    EXPECT_EQ(pairs.type, DataType::Vec2d);
    EXPECT_EQ(pairs.count, 1u);

    // Elements of the same size keep their count.
    int32_t ints[32] = {};
    auto mats = view(ints, DataType::Mat4i, 2).as<tq::math::Mat4f>();
    EXPECT_EQ(mats.type, DataType::Mat4f);
    EXPECT_EQ(mats.count, 2u);

    // The empty reference gives an empty view.
    auto none = BufRef().as<tq::math::Vec2d>();
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(none.count, 0u);

    // A byte offset still addresses the same first element.
    auto shifted = view(floats, DataType::Vec2f, 3, 0, 8).as<float>();
    // The offset stays in bytes: 8 bytes skip two floats, so element 0 is floats[2]. The count, 3
    // * 8 / 4 = 6, leaves the offset out and ends exactly at floats[7].
    EXPECT_EQ(shifted.offset, 8u);
    EXPECT_EQ(shifted.count, 6u);
    EXPECT_EQ(shifted.data()[0], 2.0f);
    EXPECT_EQ(shifted[1], 3.0f);
}

TEST(BufRef, ZeroStrideMeansTheElementSize)
{
    double values[6] = {1, 2, 3, 4, 5, 6};
    tq::BufRefT<tq::math::Vec2d> packed;
    packed.ptr = values;
    packed.count = 3;
    packed.stride = 0;
    tq::BufRefT<tq::math::Vec2d> explicitStride = packed;
    explicitStride.stride = 16;
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(&packed[i], &explicitStride[i]);
    // Element 2 starts 2 * 16 = 32 bytes in, at values[4]. The type was never assigned above: the
    // typed reference sets it itself.
    EXPECT_EQ(packed[2].x(), 5.0);
    EXPECT_EQ(packed.type, DataType::Vec2d);
}

} // namespace
