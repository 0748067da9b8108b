// The tagged attribute value: typed reads and their conversions, the store
// conversion, text forms, hashes and what a value owns.

#include "tests/quelt_sdk/input_test_support.h"
#include "quelt_sdk/model/attrdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace input_test;
using impl::AttrData;
namespace math = tq::math;

namespace {

// Fills payload.reals from the front and leaves the further components as AttrData::of(type) set
// them. The list length is not checked against the type or the array, so the caller must keep it
// within the payload.
AttrData of(AttrType type, std::initializer_list<double> components)
{
    AttrData d = AttrData::of(type);
    int i = 0;
    for (double c : components)
        d.payload.reals[i++] = c;
    return d;
}

// ---- Typed reads ----------------------------------------------------------------

// Which of the fourteen reads succeed for a stored type, as a string of
// letters: b i u r 2 3 4 p P q c m M s (Bool .. String).
std::string readable(AttrData const& d)
{
    // The letters are added in the order of the calls below, so the strings in the table must keep
    // that order too.
    std::string out;
    // The variables can stay unset because only the result of each read matters here, and get()
    // writes a value even when it fails.
    bool b;
    long long i;
    unsigned long long u;
    double r;
    math::Vec2d v2;
    math::Vec3d v3;
    math::Vec4d v4;
    math::Pos2d p2;
    math::Pos3d p3;
    math::Quatd q;
    math::Rgbad c;
    math::Mat3d m3;
    math::Mat4d m4;
    String s;
    if (d.get(b)) out += 'b';
    if (d.get(i)) out += 'i';
    if (d.get(u)) out += 'u';
    if (d.get(r)) out += 'r';
    if (d.get(v2)) out += '2';
    if (d.get(v3)) out += '3';
    if (d.get(v4)) out += '4';
    if (d.get(p2)) out += 'p';
    if (d.get(p3)) out += 'P';
    if (d.get(q)) out += 'q';
    if (d.get(c)) out += 'c';
    if (d.get(m3)) out += 'm';
    if (d.get(m4)) out += 'M';
    if (d.get(s)) out += 's';
    return out;
}

TEST(AttrData, ReadTableByStoredType)
{
    // Reads are not symmetric. Bool and the integers read as each other and as a double, but not
    // as vectors. A Real fills every vector type yet never reads as a Bool. Matrices read only as
    // matrices, strings only as strings, and null, node, buffer and container values give nothing.
    struct Case {
        AttrType type;
        char const* reads;
    } const cases[] = {
        {AttrType::Null, ""},          {AttrType::Bool, "biur"},        {AttrType::Int, "biur"},
        {AttrType::UInt, "biur"},      {AttrType::Real, "iur234pPqc"},  {AttrType::Vec2, "234pPqc"},
        {AttrType::Vec3, "234pPqc"},   {AttrType::Vec4, "234pPqc"},     {AttrType::Pos2, "234pPqc"},
        {AttrType::Pos3, "234pPqc"},   {AttrType::Quat, "234pPqc"},     {AttrType::Rgba, "234pPqc"},
        {AttrType::Mat3, "mM"},        {AttrType::Mat4, "mM"},          {AttrType::String, "s"},
        {AttrType::Node, ""},          {AttrType::Buffer, ""},          {AttrType::Array, ""},
        {AttrType::Object, ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(readable(AttrData::of(c.type)), c.reads) << impl::attrTypeName(c.type);
}

TEST(AttrData, FailedReadsLeaveTheNeutralValue)
{
    AttrData const text = AttrData::of(String("x"));
    // Each output starts with a value other than its neutral one, so a read that failed without
    // writing would show. The neutral values differ by type: identity for quaternions and
    // matrices, black for colours, zero or false for the rest.
    math::Quatd q{9, 9, 9, 9};
    math::Rgbad c{9, 9, 9, 9};
    math::Mat3d m3 = math::Mat3d::zero;
    math::Mat4d m4 = math::Mat4d::zero;
    math::Vec3d v{9, 9, 9};
    long long i = 9;
    bool b = true;
    EXPECT_FALSE(text.get(q));
    EXPECT_FALSE(text.get(c));
    EXPECT_FALSE(text.get(m3));
    EXPECT_FALSE(text.get(m4));
    EXPECT_FALSE(text.get(v));
    EXPECT_FALSE(text.get(i));
    EXPECT_FALSE(AttrData::of(1.0).get(b)); // a Real is never a Bool
    EXPECT_EQ(q, math::Quatd::identity);
    EXPECT_EQ(c, math::Rgbad::black);
    EXPECT_EQ(m3, math::Mat3d::identity);
    EXPECT_EQ(m4, math::Mat4d::identity);
    EXPECT_EQ(v, math::Vec3d::zero);
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(b);
    // freeString() changes the value it is called on, and text is const. The plain copy holds the
    // same pointer, so freeing through it releases the one block; text must not be read after
    // this.
    AttrData copy = text;
    copy.freeString();
}

TEST(AttrData, ReadConversions)
{
    math::Pos3d p3;
    // The fourth component divides the other three: 2/2, 4/2 and 6/2 give 1, 2, 3.
    ASSERT_TRUE(of(AttrType::Vec4, {2, 4, 6, 2}).get(p3)); // a homogeneous point
    EXPECT_EQ(p3, (math::Pos3d{1, 2, 3}));

    math::Vec4d v4;
    // The source type decides the missing fourth component: a position gets 1, a direction gets 0,
    // and a single Real is spread over x, y and z with 0 behind it.
    ASSERT_TRUE(of(AttrType::Pos3, {1, 2, 3}).get(v4));
    EXPECT_EQ(v4, (math::Vec4d{1, 2, 3, 1}));
    ASSERT_TRUE(of(AttrType::Vec3, {1, 2, 3}).get(v4));
    EXPECT_EQ(v4, (math::Vec4d{1, 2, 3, 0}));
    ASSERT_TRUE(AttrData::of(3.0).get(v4));
    EXPECT_EQ(v4, (math::Vec4d{3, 3, 3, 0}));

    math::Quatd q;
    // Read as a quaternion, all three sources end with w = 1. Even the fourth component 4 of the
    // colour is dropped rather than used as w.
    ASSERT_TRUE(AttrData::of(3.0).get(q));
    EXPECT_EQ(q, (math::Quatd{3, 3, 3, 1}));
    ASSERT_TRUE(of(AttrType::Vec2, {1, 2}).get(q));
    EXPECT_EQ(q, (math::Quatd{1, 2, 0, 1}));
    ASSERT_TRUE(of(AttrType::Rgba, {1, 2, 3, 4}).get(q));
    EXPECT_EQ(q, (math::Quatd{1, 2, 3, 1}));

    math::Vec3d v3;
    ASSERT_TRUE(of(AttrType::Pos2, {1, 2}).get(v3));
    EXPECT_EQ(v3, (math::Vec3d{1, 2, 0}));
    math::Vec2d v2;
    ASSERT_TRUE(of(AttrType::Quat, {5, 6, 7, 8}).get(v2));
    EXPECT_EQ(v2, (math::Vec2d{5, 6}));

    long long i;
    unsigned long long u;
    double r;
    // Halves round away from zero, so -2.5 becomes -3 and -0.5 becomes -1. A value too large for
    // the integer stops at INT64_MAX, and NaN reads as 0; a plain cast of either would be
    // undefined in C++.
    struct Rounding {
        double in;
        long long out;
    } const roundings[] = {{-2.5, -3}, {2.5, 3}, {2.4, 2}, {-0.5, -1}, {1e300, INT64_MAX}, {NAN, 0}};
    for (Rounding const& c : roundings) {
        ASSERT_TRUE(AttrData::of(c.in).get(i));
        EXPECT_EQ(i, c.out) << c.in;
    }
    ASSERT_TRUE(AttrData::of(-1LL).get(u));
    EXPECT_EQ(u, UINT64_MAX); // the same 64 bits
    ASSERT_TRUE(AttrData::of(static_cast<unsigned long long>(UINT64_MAX)).get(i));
    EXPECT_EQ(i, -1);
    ASSERT_TRUE(AttrData::of(true).get(r));
    EXPECT_EQ(r, 1.0);
    ASSERT_TRUE(AttrData::of(true).get(u));
    EXPECT_EQ(u, 1u);
    bool b;
    ASSERT_TRUE(AttrData::of(7ULL).get(b));
    EXPECT_TRUE(b);

    math::Mat4d m4;
    // The nine values go to the upper left of the 4x4 matrix, with the last row and column taken
    // from the identity. Reading back drops these again, so the round trip returns the same nine
    // values.
    AttrData m3 = AttrData::of(math::Mat3d{1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(m3.get(m4));
    EXPECT_EQ(m4, (math::Mat4d{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}));
    math::Mat3d back;
    ASSERT_TRUE(AttrData::of(m4).get(back));
    EXPECT_EQ(back, (math::Mat3d{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(AttrData, ColourReads)
{
    // A colour read from a type other than Rgba is taken as 0 to 255 as soon as one of its four
    // components is above 1, and then all four are divided by 255. The alpha filled in as 1 is
    // divided too: {255, 128, 0} becomes {1, 128/255, 0, 1/255}. {1, 0.5, 0} has nothing above 1
    // and keeps its values and its alpha of 1.
    struct Case {
        AttrData value;
        math::Rgbad expected;
    } const cases[] = {
        {of(AttrType::Vec3, {255, 128, 0}), {1, 128 / 255.0, 0, 1 / 255.0}},
        {of(AttrType::Vec3, {1, 0.5, 0}), {1, 0.5, 0, 1}},
        {AttrData::of(2.0), {2 / 255.0, 2 / 255.0, 2 / 255.0, 1 / 255.0}},
        {AttrData::of(0.5), {0.5, 0.5, 0.5, 1}},
        {of(AttrType::Pos2, {0.25, 0.75}), {0.25, 0.75, 0, 1}},
        {of(AttrType::Quat, {0, 0, 0, 255}), {0, 0, 0, 1}}, // the alpha decides too
        {of(AttrType::Rgba, {2, 3, 4, 5}), {2, 3, 4, 5}},   // never scaled
    };
    for (Case const& c : cases) {
        math::Rgbad got = c.value.tryGetRgba(math::Rgbad::white);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got.c[k], c.expected.c[k], 1e-15) << c.value.desc().buf() << " channel " << k;
        // Both ways of reading a colour must agree exactly; the tolerance above is only for the
        // expected values written in the table.
        math::Rgbad read;
        EXPECT_TRUE(c.value.get(read));
        EXPECT_EQ(read, got);
    }
    AttrData text = AttrData::of(String("red"));
    // A type that cannot be read as a colour hands back the caller's fallback unchanged. This
    // includes Bool, although a Bool does read as a number.
    EXPECT_EQ(text.tryGetRgba(math::Rgbad::white), math::Rgbad::white);
    text.freeString();
    EXPECT_EQ(AttrData::of(true).tryGetRgba(math::Rgbad::magenta), math::Rgbad::magenta);
}

TEST(AttrData, BufferView)
{
    float data[3] = {1, 2, 3};
    AttrData d = AttrData::of(AttrType::Buffer);
    // The fields are data, count, size in bytes, type and offset. The value points at an array on
    // the stack, so free() must not be called on it.
    d.payload.buffer = impl::AttrBuffer{data, 3, 12, DataType::Float, 8};
    BufRef const view = d.tryGetBuffer(BufRef());
    EXPECT_EQ(view.ptr, data);
    EXPECT_EQ(view.type, DataType::Float);
    EXPECT_EQ(view.count, 3u);
    // The stride is not stored but follows from the type: four bytes for a Float.
    EXPECT_EQ(view.stride, 4u);
    EXPECT_EQ(view.offset, 0u); // the stored data starts at the pointer
    // The view only borrows the data. The block stays with the value, so a view must not outlive
    // it.
    EXPECT_FALSE(view.takeOwnership);

    // A type number without a known element size gives a stride of 0, while the view is still
    // returned.
    d.payload.buffer.type = static_cast<DataType>(99);
    EXPECT_EQ(d.tryGetBuffer(BufRef()).stride, 0u);

    BufRef fallback;
    fallback.count = 42;
    EXPECT_EQ(AttrData::of(1.0).tryGetBuffer(fallback).count, 42u);
}

// ---- Store conversion -----------------------------------------------------------------

TEST(AttrData, ConvertTable)
{
    // A store differs from a read. Missing components become 0, so Pos3 to Vec4 ends in 0 where
    // the read gives 1. A Real fills all four colour components, and nothing is scaled by 255.
    struct Case {
        AttrData from;
        AttrType to;
        // The flag depends on the pair of types, not on whether this value loses anything: 0 to
        // Bool counts as narrowed. Int to UInt does not, although -1 turns into
        // 18446744073709551615, and neither does an integer to Real.
        bool narrowed;
        // Going from Mat4 to Mat3 keeps the upper left block: of 1 to 16, the values 4, 8 and 12
        // and the whole last row fall away.
        char const* result; // valueToString of the converted value
    } const cases[] = {
        {AttrData::of(2.5), AttrType::Real, false, "2.5f"},
        {AttrData::of(true), AttrType::Int, false, "1"},
        {AttrData::of(true), AttrType::UInt, false, "1u"},
        {AttrData::of(5LL), AttrType::Bool, true, "true"},
        {AttrData::of(0ULL), AttrType::Bool, true, "false"},
        {AttrData::of(-1LL), AttrType::UInt, false, "18446744073709551615u"},
        {AttrData::of(7ULL), AttrType::Real, false, "7f"},
        {AttrData::of(-7LL), AttrType::Real, false, "-7f"},
        {AttrData::of(2.6), AttrType::Int, true, "3"},
        {AttrData::of(-2.5), AttrType::Int, true, "-3"},
        {AttrData::of(2.5), AttrType::UInt, true, "3u"},
        {AttrData::of(2.0), AttrType::Vec3, false, "vec3(2 2 2)"},
        {AttrData::of(2.0), AttrType::Rgba, false, "rgba(2 2 2 2)"},
        {of(AttrType::Vec4, {1, 2, 3, 4}), AttrType::Vec3, true, "vec3(1 2 3)"},
        {of(AttrType::Quat, {1, 2, 3, 4}), AttrType::Pos2, true, "pos2(1 2)"},
        {of(AttrType::Quat, {1, 2, 3, 4}), AttrType::Rgba, false, "rgba(1 2 3 4)"},
        {of(AttrType::Vec3, {1, 2, 3}), AttrType::Vec2, true, "vec2(1 2)"},
        {of(AttrType::Pos3, {1, 2, 3}), AttrType::Vec4, false, "vec4(1 2 3 0)"},
        {of(AttrType::Vec3, {1, 2, 3}), AttrType::Rgba, false, "rgba(1 2 3 0)"},
        {of(AttrType::Vec2, {1, 2}), AttrType::Pos3, false, "pos3(1 2 0)"},
        {AttrData::of(math::Mat3d::identity), AttrType::Mat4, false,
         "mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1)"},
        {AttrData::of(math::Mat4d{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), AttrType::Mat3, true,
         "mat3(1 2 3 5 6 7 9 10 11)"},
    };
    for (Case const& c : cases) {
        AttrData to = AttrData::of(c.to);
        // Starts as the opposite of the expected flag, so a conversion that forgot to write it
        // would fail in either direction.
        bool narrowed = !c.narrowed;
        ASSERT_TRUE(impl::convert(c.from, to, narrowed)) << c.from.desc().buf() << " to " << impl::attrTypeName(c.to);
        EXPECT_EQ(narrowed, c.narrowed) << c.from.desc().buf() << " to " << impl::attrTypeName(c.to);
        EXPECT_EQ(str(to.valueToString()), c.result);
        EXPECT_EQ(to.tag, c.to);
    }
}

TEST(AttrData, ConvertKeepsTheWiderSourcesFurtherWords)
{
    // The target reads and prints as vec2(1 2), but the payload behind it still holds 3 and 4.
    // Code that compares or copies raw payload words must not expect zeros after the visible
    // components.
    AttrData to = AttrData::of(AttrType::Vec2);
    bool narrowed = false;
    ASSERT_TRUE(impl::convert(of(AttrType::Vec4, {1, 2, 3, 4}), to, narrowed));
    EXPECT_EQ(to.payload.reals[2], 3.0);
    EXPECT_EQ(to.payload.reals[3], 4.0);
}

TEST(AttrData, ConvertRefusals)
{
    AttrData node = AttrData::of(AttrType::Node);
    AttrData text = AttrData::of(String("1"));
    // Some of these pairs succeed as reads and are still refused as stores: a Bool reads as a
    // double but does not convert to Real. Only a Real spreads over a vector, an integer does not.
    // The last row uses a type number that no enumerator has.
    struct Case {
        AttrData from;
        AttrType to;
    } const cases[] = {
        {AttrData::of(true), AttrType::Real},       {AttrData::of(1.0), AttrType::Bool},
        {AttrData::of(true), AttrType::Vec3},       {AttrData::of(true), AttrType::Mat3},
        {AttrData::of(1LL), AttrType::Vec2},        {text, AttrType::Int},
        {AttrData::of(1LL), AttrType::String},      {node, AttrType::Int},
        {AttrData::of(1.0), AttrType::Null},        {AttrData::of(AttrType::Null), AttrType::Real},
        {of(AttrType::Vec3, {1, 2, 3}), AttrType::Mat3}, {AttrData::of(math::Mat3d::identity), AttrType::Vec3},
        {AttrData::of(1.0), AttrType::Buffer},      {AttrData::of(AttrType::Array), AttrType::Real},
        {AttrData::of(static_cast<AttrType>(40)), AttrType::Real},
    };
    for (Case const& c : cases) {
        AttrData to = AttrData::of(c.to);
        // The marker shows any write to the target, and narrowed starts as true because a refusal
        // has to clear it.
        to.payload.words[0] = 0xABCD;
        bool narrowed = true;
        EXPECT_FALSE(impl::convert(c.from, to, narrowed)) << c.from.desc().buf() << " to " << impl::attrTypeName(c.to);
        EXPECT_FALSE(narrowed);
        EXPECT_EQ(to.payload.words[0], 0xABCDu); // untouched
        EXPECT_EQ(to.tag, c.to);
    }
    // The rows of the table hold the same text pointer, so the block is released once, after the
    // last use.
    text.freeString();
}

// ---- Text forms -------------------------------------------------------------------------

TEST(AttrData, TextForms)
{
    TestNode node("n1");
    AttrData nodeRef = AttrData::of(AttrType::Node);
    // The pointer is set without taking a reference. That is fine here because the loop calls only
    // freeString(), which leaves values other than strings alone, and never free().
    nodeRef.payload.node = &node;
    AttrData arr = AttrData::of(AttrType::Array);
    arr.payload.children.elementType = AttrType::Real;
    AttrData odd = AttrData::of(static_cast<AttrType>(19));
    struct Case {
        AttrData value;
        // The short form shows a colour as three 8-bit numbers without alpha. 0.5 * 255 = 127.5
        // rounds to 128. Values out of range wrap instead of being clamped: 300 becomes 300 - 256
        // = 44, and -255 becomes 1.
        char const* desc;
        // This form carries the type: a "u" or "f" suffix, a prefix such as vec3, or quotes with
        // escaped quotes and backslashes. Infinity gets no suffix. Numbers are cut to 13
        // significant digits, so 0.1 + 0.2 prints as 0.3. Containers and unknown types give an
        // empty text.
        char const* text;
    } cases[] = {
        {AttrData::of(AttrType::Null), "null", "null"},
        {AttrData::of(true), "true", "true"},
        {AttrData::of(false), "false", "false"},
        {AttrData::of(-3LL), "-3", "-3"},
        {AttrData::of(7ULL), "7", "7u"},
        {AttrData::of(1.5), "1.5", "1.5f"},
        {AttrData::of(2.0), "2", "2f"},
        {AttrData::of(0.1 + 0.2), "0.3", "0.3f"},
        {AttrData::of(std::numeric_limits<double>::infinity()), "inf", "inf"},
        {of(AttrType::Vec3, {1, 0, 0}), "1,0,0", "vec3(1 0 0)"},
        {of(AttrType::Pos2, {0.5, -1}), "0.5,-1", "pos2(0.5 -1)"},
        {of(AttrType::Rgba, {1, 0.5, 0, 0.25}), "255,128,0", "rgba(1 0.5 0 0.25)"},
        {of(AttrType::Rgba, {300.0 / 255, -1, 0, 1}), "44,1,0", "rgba(1.176470588235 -1 0 1)"},
        {AttrData::of(math::Quatd::identity), "0,0,0,1", "quat(0 0 0 1)"},
        {AttrData::of(math::Mat3d::identity), "1,0,0,0,1,0,0,0,1", "mat3(1 0 0 0 1 0 0 0 1)"},
        {AttrData::of(String("a\"b\\c")), "a\"b\\c", "\"a\\\"b\\\\c\""},
        {AttrData::of(String()), "", "\"\""},
        {AttrData::of(AttrType::Node), "null", "null"},
        {nodeRef, "n1", "n1"},
        {arr, "Array(type=Real, count=0)", ""},
        {AttrData::of(AttrType::Object), "Object(inputs=0)", ""},
        {odd, "Unknown attr type", ""},
    };
    for (Case& c : cases) {
        EXPECT_EQ(str(c.value.desc()), c.desc);
        EXPECT_EQ(str(c.value.valueToString()), c.text);
        // Releases the texts that the string rows own; for the other rows it does nothing. This is
        // why the table is not const.
        c.value.freeString();
    }
}

TEST(AttrData, BufferTexts)
{
    float data[3] = {1, 2.5f, 3};
    AttrData d = AttrData::of(AttrType::Buffer);
    d.payload.buffer = impl::AttrBuffer{data, 3, 12, DataType::Float, 0};
    EXPECT_EQ(str(d.desc()), "Buffer(type=Float, count=3)");
    EXPECT_EQ(str(d.valueToString()), "float[3]{1 2.5 3}");
    // Only the type name falls back for an unknown type; the count is still printed.
    d.payload.buffer.type = static_cast<DataType>(77);
    EXPECT_EQ(str(d.desc()), "Buffer(type=<unknown>, count=3)");
}

TEST(AttrData, EmptyTextHoldsNoBlock)
{
    AttrData d = AttrData::of(String("x"));
    ASSERT_NE(d.payload.text, nullptr);
    // An empty text is stored as a null pointer, yet the copy counts as a success.
    EXPECT_TRUE(d.copyString(String()));
    EXPECT_EQ(d.payload.text, nullptr);
    // The old content shows that reading a null text really writes an empty string instead of
    // leaving the output alone.
    String out("stale");
    EXPECT_TRUE(d.get(out));
    EXPECT_EQ(str(out), "");
    // A value whose text was emptied hashes like a string value that never had one.
    EXPECT_EQ(d.hash(StringVector()), AttrData::of(AttrType::String).hash(StringVector()));
}

// ---- Hash -----------------------------------------------------------------------------------

TEST(AttrData, HashFollowsTheTextForms)
{
    StringVector const none;
    // The first step is the tag's decimal text, then the value's text.
    EXPECT_EQ(AttrData::of(0.5).hash(none), impl::hashCombine(String("4").hash(), String("0.5").hash()));
    // A null value hashes to the plain hash of its tag text, with nothing combined onto it, so
    // leftover payload words cannot change it.
    EXPECT_EQ(AttrData::of(AttrType::Null).hash(none), String("0").hash());
    AttrData nullWithJunk = AttrData::of(AttrType::Null);
    nullWithJunk.payload.words[3] = 99;
    EXPECT_EQ(nullWithJunk.hash(none), String("0").hash());

    // Values that print alike hash alike.
    EXPECT_EQ(AttrData::of(0.1 + 0.2).hash(none), AttrData::of(0.3).hash(none));
    EXPECT_EQ(of(AttrType::Vec3, {0.1 + 0.2, 1, 2}).hash(none), of(AttrType::Vec3, {0.3, 1, 2}).hash(none));
    EXPECT_EQ(of(AttrType::Vec2, {1, 2}).hash(none), of(AttrType::Vec2, {1, 2}).hash(none));
    EXPECT_NE(AttrData::of(0.5).hash(none), AttrData::of(0.25).hash(none));
    // Both values have the short form "1", and both vectors in the next line print as 1,2,3; only
    // the tag hashed first keeps them apart.
    EXPECT_NE(AttrData::of(1LL).hash(none), AttrData::of(1ULL).hash(none)); // the tag counts
    EXPECT_NE(of(AttrType::Vec3, {1, 2, 3}).hash(none), of(AttrType::Pos3, {1, 2, 3}).hash(none));
    EXPECT_NE(AttrData::of(true).hash(none), AttrData::of(false).hash(none));
}

TEST(AttrData, HashOfNodesBuffersAndChildren)
{
    TestNode node("n1");
    node.nodeHash = 12345;
    AttrData ref = AttrData::of(AttrType::Node);
    ref.payload.node = &node;
    unsigned long long const tagHash = String("15").hash();
    // With an empty list a reference is hashed by the name of its node; with a name in the list,
    // the node's own hash is used instead.
    EXPECT_EQ(ref.hash(StringVector()), impl::hashCombine(tagHash, String("n1").hash()));
    EXPECT_EQ(ref.hash(StringVector{String("x")}), impl::hashCombine(tagHash, 12345));
    node.nodeHash = 0; // combined even when 0
    EXPECT_EQ(ref.hash(StringVector{String("x")}), impl::hashCombine(tagHash, 0));
    // A reference without a node adds nothing to the tag's hash, unlike a node whose hash is 0.
    EXPECT_EQ(AttrData::of(AttrType::Node).hash(StringVector()), tagHash);

    unsigned char bytes[4] = {1, 2, 3, 4};
    AttrData buf = AttrData::of(AttrType::Buffer);
    buf.payload.buffer = impl::AttrBuffer{bytes, 4, 4, DataType::Byte, 2};
    // The buffer's description goes in before its content, each number as decimal text: the count
    // and the byte size, both 4 here, then 3 for the type and 2 for the offset. The hash of the
    // raw bytes comes last, so the order of these steps is part of the result.
    unsigned long long h = String("16").hash();
    for (char const* part : {"4", "4", "3", "2"})
        h = impl::hashCombine(h, String(part).hash());
    h = impl::hashCombine(h, tq::hash(reinterpret_cast<char const*>(bytes), 4));
    EXPECT_EQ(buf.hash(StringVector()), h);
    unsigned long long const before = buf.hash(StringVector());
    // The description stays the same, so only the content can make the difference.
    bytes[3] = 9;
    EXPECT_NE(buf.hash(StringVector()), before);

    // Children whose own hash is 0 (here: named with a leading underscore) are skipped.
    auto* object = new impl::Input(nullptr, nullptr, "obj", AttrType::Object, AttrType::Null);
    unsigned long long const empty = object->m_value.hash(StringVector());
    object->createInput("_hidden", AttrType::Real);
    // The hash is unchanged with a child present, so the number of children is not part of it.
    EXPECT_EQ(object->m_value.hash(StringVector()), empty);
    ifc::IInput* shown = object->createInput("shown", AttrType::Real);
    EXPECT_EQ(object->m_value.hash(StringVector()), impl::hashCombine(empty, shown->hash(StringVector())));
    // Gives back the reference that came with new; the object takes its children with it.
    object->decRef();
}

// ---- Ownership ----------------------------------------------------------------------------

TEST(AttrData, OwnershipOfTextsNodesAndChildren)
{
    AttrData text = AttrData::of(String("hello"));
    AttrData copy;
    // For a string, makeCopy() allocates a second block, so original and copy are each freed on
    // their own. A plain assignment would share the pointer.
    copy.makeCopy(text);
    ASSERT_NE(copy.payload.text, text.payload.text); // a text of its own
    EXPECT_STREQ(copy.payload.text, "hello");
    // free() clears the payload but keeps the tag, so the value remains a string, now an empty
    // one.
    text.free();
    EXPECT_EQ(text.tag, AttrType::String);
    EXPECT_EQ(text.payload.text, nullptr);
    EXPECT_TRUE(copy.freeString());

    // Text operations on a value of another type return false and leave its payload as it was.
    EXPECT_FALSE(AttrData::of(1.0).copyString("x"));
    AttrData real = AttrData::of(1.0);
    EXPECT_FALSE(real.freeString());
    EXPECT_EQ(real.payload.reals[0], 1.0);

    TestNode node("n");
    AttrData ref = AttrData::of(AttrType::Node);
    // Takes by hand the one reference that ref.free() gives back below.
    node.incRef();
    ref.payload.node = &node;
    AttrData shared;
    // The copy only borrows the node. Freeing it as well would drop a reference it never took, so
    // shared is left alone at the end.
    shared.makeCopy(ref); // no reference taken
    EXPECT_EQ(node.refs, 1);
    EXPECT_EQ(shared.payload.node, &node);
    ref.free();
    EXPECT_EQ(node.refs, 0);
    EXPECT_EQ(ref.payload.node, nullptr);
    ref.free(); // no node: only zeroes

    // Counts are compared with this starting value, so inputs that are alive elsewhere do not
    // matter.
    auto const before = impl_inputInstanceCount();
    auto* array = new impl::Input(nullptr, nullptr, "arr", AttrType::Array, AttrType::Real);
    array->appendElement();
    ifc::IInput* kept = array->appendElement();
    // The second reference keeps this element alive when the array lets go of its own.
    kept->incRef();
    EXPECT_EQ(impl_inputInstanceCount(), before + 3);
    // Of the three inputs, the array and its two elements, only the element without an extra
    // reference is destroyed, which leaves two.
    array->m_value.free();
    EXPECT_EQ(array->m_value.payload.children.count, 0u);
    EXPECT_EQ(array->m_value.tag, AttrType::Array);
    EXPECT_EQ(impl_inputInstanceCount(), before + 2); // the held element lives on
    kept->decRef();
    // free() worked on the value alone, so the input's own child count is brought into line by
    // hand before the last reference goes.
    array->m_childCount = 0;
    array->decRef();
    EXPECT_EQ(impl_inputInstanceCount(), before);
}

TEST(AttrData, FreeReleasesTheBufferBlock)
{
    AttrData d = AttrData::of(AttrType::Buffer);
    // The block comes from malloc because the value takes it over and releases it itself; the test
    // must not free it again.
    d.payload.buffer = impl::AttrBuffer{std::malloc(64), 16, 64, DataType::Float, 4};
    d.free(); // the sanitizer build sees a leak otherwise
    // The whole description is reset along with the pointer, so no old type or offset remains
    // beside a null block.
    EXPECT_EQ(d.payload.buffer.data, nullptr);
    EXPECT_EQ(d.payload.buffer.type, DataType::Null);
    EXPECT_EQ(d.payload.buffer.offset, 0u);
}

TEST(AttrData, TypeNames)
{
    EXPECT_STREQ(impl::attrTypeName(AttrType::Null), "Null");
    EXPECT_STREQ(impl::attrTypeName(AttrType::Rgba), "Rgba");
    EXPECT_STREQ(impl::attrTypeName(AttrType::Object), "Object");
    // A number outside the enumeration gets a placeholder text rather than a null pointer, so the
    // result can be printed without a check.
    EXPECT_STREQ(impl::attrTypeName(static_cast<AttrType>(19)), "<unknown>");
}

} // namespace
