/*
 * Checks how File writes and reads arrays described by a BufRef, as text, as raw binary and as
 * compressed blocks. Most tests build a reference with view(), send it through writeOne() into the
 * file "t" of a temporary directory, inspect the bytes on disk, then read them back with readOne()
 * into a second buffer. Since both helpers share that one file, a read sees whatever the latest
 * writeOne() or putFile() left there. The error text is checked separately from the returned
 * result, because a successful read can leave one too.
 */
#include "core/io/tq_file.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tq::BufRef;
using tq::Compression;
using tq::DataType;
using tq::File;
using tq::String;
using tq::test::fileBytes;
using tq::test::fileText;
using tq::test::putFile;
using Bytes = std::vector<unsigned char>;

namespace {

// The reference borrows the vector's storage, so the vector must outlive it and must not
// reallocate. Nothing ties the type argument to T; the caller has to pass a matching pair. The
// stride keeps its default, meaning tightly packed elements.
template <class T>
BufRef view(std::vector<T>& v, DataType type)
{
    BufRef r;
    r.ptr = v.data();
    r.type = type;
    r.count = v.size();
    return r;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory.
class TypedFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    String path(char const* name) const { return String(dir.file(name).c_str()); }
    // A name in front of :: is looked up only among namespaces and types, so this method does not
    // get in the way of std::string inside the class.
    std::string std(char const* name) const { return dir.file(name); }

    // Returns the result of the write alone; a failed open or close is recorded as a test failure
    // instead. The error is copied before the close, so it is the state the write left.
    bool writeOne(BufRef r, bool compressed, File::Mode mode, File::Format format, String* error = nullptr)
    {
        File f;
        EXPECT_TRUE(f.open(path("t"), mode, format));
        bool const ok = f.write(r, compressed);
        if (error)
            *error = f.error();
        EXPECT_TRUE(f.close());
        return ok;
    }

    // There is no compression argument: the read has to recognise a compressed block from the file
    // itself.
    bool readOne(BufRef r, File::Format format, String* error = nullptr)
    {
        File f;
        EXPECT_TRUE(f.open(path("t"), File::Mode::Read, format));
        bool const ok = f.read(r);
        if (error)
            *error = f.error();
        return ok;
    }

    tq::test::TempDir dir;
};

} // namespace

TEST_F(TypedFileTest, Vec3fTextRoundTrip)
{
    std::vector<tq::math::Vec3f> v = {{1, 2, 3}, {4, 5.5f, -6.25f}};
    // Compression is requested, yet the file holds plain text: the flag has no effect on these
    // float vectors.
    ASSERT_TRUE(writeOne(view(v, DataType::Vec3f), true, File::Mode::Write, File::Format::Text));
    EXPECT_EQ(fileText(std("t")), "1 2 3 4 5.5 -6.25");

    std::vector<tq::math::Vec3f> back(2, tq::math::Vec3f{0, 0, 0});
    String error;
    EXPECT_TRUE(readOne(view(back, DataType::Vec3f), File::Format::Text, &error));
    EXPECT_EQ(std::memcmp(v.data(), back.data(), sizeof(tq::math::Vec3f) * 2), 0);
    // The last token ends at the end of the file, which leaves its mark.
    EXPECT_STREQ(error.buf(), "Attempted to read beyond file size.");
}

TEST_F(TypedFileTest, TextTableOfScalarTypes)
{
    std::vector<int> ints = {1, -2, 2147483647};
    // The largest 64-bit unsigned value would not survive a detour through a signed integer or a
    // double.
    std::vector<unsigned long long> big = {18446744073709551615ull, 0};
    std::vector<double> doubles = {0.125, -3};
    std::vector<unsigned char> flags = {1, 0};
    std::vector<short> shorts = {-32768, 7};
    struct Case {
        BufRef r;
        char const* text;
    };
    Case const cases[] = {
        {view(ints, DataType::Int32), "1 -2 2147483647"},
        {view(big, DataType::UInt64), "18446744073709551615 0"},
        {view(doubles, DataType::Double), "0.125 -3"},
        {view(shorts, DataType::Int16), "-32768 7"},
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(writeOne(c.r, false, File::Mode::Write, File::Format::Text)) << c.text;
        EXPECT_EQ(fileText(std("t")), c.text);
        // The 0xCD fill makes bytes that the read failed to store show up in the comparison.
        std::vector<unsigned char> back(c.r.count * c.r.typeSize(), 0xCD);
        BufRef target = c.r;
        target.ptr = back.data();
        EXPECT_TRUE(readOne(target, File::Format::Text)) << c.text;
        EXPECT_EQ(std::memcmp(back.data(), c.r.ptr, back.size()), 0) << c.text;
    }
    // Raw mode writes wide components as text too.
    ASSERT_TRUE(writeOne(view(ints, DataType::Int32), false, File::Mode::WriteRaw, File::Format::Binary));
    EXPECT_EQ(fileText(std("t")), "1 -2 2147483647");
}

TEST_F(TypedFileTest, TextReadFailures)
{
    std::vector<int> ints(3, 0);
    putFile(std("t"), std::string("1 x 3"));
    EXPECT_FALSE(readOne(view(ints, DataType::Int32), File::Format::Text));
    // The bad token fails the call but does not stop it: the third number still lands in its own
    // slot.
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[2], 3);

    putFile(std("t"), std::string("4 5"));
    String error;
    std::vector<int> more(3, 9);
    EXPECT_FALSE(readOne(view(more, DataType::Int32), File::Format::Text, &error));
    EXPECT_EQ(more[0], 4);
    EXPECT_EQ(more[1], 5);
    EXPECT_STREQ(error.buf(), "Attempted to read beyond file size.");
}

TEST_F(TypedFileTest, Vec2dBinaryIsRawComponents)
{
    std::vector<tq::math::Vec2d> v = {{1, 2}, {3, 4}, {5, 6}};
    ASSERT_TRUE(writeOne(view(v, DataType::Vec2d), true, File::Mode::Write, File::Format::Binary));
    Bytes const bytes = fileBytes(std("t"));
    // Three vectors of two 8-byte doubles make 48 bytes, so there is no header, although
    // compression was requested.
    ASSERT_EQ(bytes.size(), 48u);
    for (int k = 0; k < 6; ++k) {
        double d;
        // Component k sits at byte 8 * k and holds k + 1; for k = 4 that is offset 32 and the
        // value 5.
        std::memcpy(&d, bytes.data() + 8 * k, 8);
        EXPECT_EQ(d, k + 1.0);
    }
    std::vector<tq::math::Vec2d> back(3, tq::math::Vec2d{0, 0});
    EXPECT_TRUE(readOne(view(back, DataType::Vec2d), File::Format::Binary));
    EXPECT_EQ(std::memcmp(v.data(), back.data(), 48), 0);

    // Too short a file fills what it has and fails.
    putFile(std("t"), Bytes(bytes.begin(), bytes.begin() + 20));
    std::vector<tq::math::Vec2d> partial(3, tq::math::Vec2d{-1, -1});
    EXPECT_FALSE(readOne(view(partial, DataType::Vec2d), File::Format::Binary));
    EXPECT_EQ(partial[0][0], 1.0);
    EXPECT_EQ(partial[0][1], 2.0);
    // Twenty bytes hold two whole doubles and half of the third; the incomplete component is not
    // stored.
    EXPECT_EQ(partial[1][0], -1.0);
}

TEST_F(TypedFileTest, ByteArraysRawAndCompressed)
{
    std::vector<unsigned char> bytes = {9, 8, 7, 6, 5};
    ASSERT_TRUE(writeOne(view(bytes, DataType::Byte), false, File::Mode::Write, File::Format::Binary));
    EXPECT_EQ(fileBytes(std("t")), bytes);
    std::vector<unsigned char> back(5, 0);
    EXPECT_TRUE(readOne(view(back, DataType::Byte), File::Format::Binary));
    EXPECT_EQ(back, bytes);

    for (File::Format format : {File::Format::Binary, File::Format::Text}) {
        ASSERT_TRUE(writeOne(view(bytes, DataType::Byte), true, File::Mode::Write, format));
        // A compressed block starts with a dot in both formats, so a text file can carry one as
        // well.
        EXPECT_EQ(fileBytes(std("t"))[0], '.');
        std::vector<unsigned char> unpacked(5, 0);
        EXPECT_TRUE(readOne(view(unpacked, DataType::Byte), format));
        EXPECT_EQ(unpacked, bytes);
    }
}

TEST_F(TypedFileTest, StridedRgba8CompressedRoundTrip)
{
    // Four colour bytes and four bytes of other data per element.
    std::vector<unsigned char> pixels(8 * 50);
    // Colour bytes wrap at 256: index 96 gives 288, stored as 32. Index 100 has remainder 4, so it
    // is filler.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i % 8 < 4 ? i * 3 : 0xEE);
    BufRef r;
    r.ptr = pixels.data();
    r.type = DataType::Rgba8;
    r.count = 50;
    r.stride = 8;
    ASSERT_TRUE(writeOne(r, true, File::Mode::Write, File::Format::Binary));

    tq::ds::Vector<unsigned char> block;
    Compression method;
    unsigned long long packed = 0, raw = 0;
    unsigned char* payload = nullptr;
    for (unsigned char b : fileBytes(std("t")))
        block.push_back(b);
    ASSERT_TRUE(File::decodeRawFileData(block, method, packed, raw, payload));
    // Only the four colour bytes of each of the 50 elements are packed, 200 in total; the gaps of
    // the 400-byte buffer stay out of the file.
    EXPECT_EQ(raw, 4u * 50u);

    // A fill different from the 0xEE filler shows whether the read writes into the gaps between
    // elements.
    std::vector<unsigned char> back(8 * 50, 0x11);
    BufRef target = r;
    target.ptr = back.data();
    EXPECT_TRUE(readOne(target, File::Format::Binary));
    for (size_t i = 0; i < back.size(); ++i) {
        if (i % 8 < 4)
            EXPECT_EQ(back[i], pixels[i]) << i;
        else
            EXPECT_EQ(back[i], 0x11) << i; // untouched
    }
}

TEST_F(TypedFileTest, BlockOfTheWrongSizeIsRefused)
{
    std::vector<unsigned char> ten(10, 4);
    ASSERT_TRUE(writeOne(view(ten, DataType::Byte), true, File::Mode::Write, File::Format::Binary));
    std::vector<unsigned char> twelve(12, 0);
    String error;
    EXPECT_FALSE(readOne(view(twelve, DataType::Byte), File::Format::Binary, &error));
    // view() sets no stride, so the message gives the element size in its place: 1 for Byte, 3 for
    // Rgb8 below.
    EXPECT_STREQ(error.buf(), "Decompression failed attempting to read Byte[12] using stride 1.");

    std::vector<unsigned char> rgb(2 * 3, 0);
    EXPECT_FALSE(readOne(view(rgb, DataType::Rgb8), File::Format::Binary, &error));
    std::vector<unsigned char> rgbFits(10, 0);
    BufRef r = view(rgbFits, DataType::Rgb8);
    // The buffer has room for all ten bytes, so the refusal comes from the size mismatch: a block
    // that is too large fails just like one that is too small.
    r.count = 3; // 9 bytes wanted, 10 in the block
    EXPECT_FALSE(readOne(r, File::Format::Binary, &error));
    EXPECT_STREQ(error.buf(), "Decompression failed attempting to read Rgb8[3] using stride 3.");
}

TEST_F(TypedFileTest, PointersHaveNoText)
{
    int a = 0, b = 0;
    std::vector<void*> ptrs = {&a, &b};
    ASSERT_TRUE(writeOne(view(ptrs, DataType::Ptr), false, File::Mode::Write, File::Format::Binary));
    Bytes const bytes = fileBytes(std("t"));
    // Two pointers of eight bytes each, so this expects a 64-bit build.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), ptrs.data(), 16), 0);

    String error;
    EXPECT_FALSE(writeOne(view(ptrs, DataType::Ptr), false, File::Mode::Write, File::Format::Text, &error));
    EXPECT_STREQ(error.buf(), "Invalid typeElemType: Ptr");
    // Neither element produces text, but the write goes on past the first failure and still emits
    // the separator.
    EXPECT_EQ(fileText(std("t")), " "); // only the separating blank

    putFile(std("t"), std::string("1 2"));
    EXPECT_FALSE(readOne(view(ptrs, DataType::Ptr), File::Format::Text, &error));
    EXPECT_STREQ(error.buf(), "Invalid typeElemType: Ptr");
}

TEST_F(TypedFileTest, ReferenceChecks)
{
    std::vector<int> ints = {1, 2};
    BufRef nullPtr = view(ints, DataType::Int32);
    nullPtr.ptr = nullptr;
    BufRef noCount = view(ints, DataType::Int32);
    noCount.count = 0;
    struct Case {
        BufRef r;
        char const* error;
    };
    // Each case spoils one property of an otherwise good reference, so the message can be tied to
    // a single check. The same message is expected from writing and from reading.
    Case const cases[] = {
        {nullPtr, "BufRef 'ptr' is null."},
        {noCount, "BufRef 'count' is zero."},
        {view(ints, static_cast<DataType>(60)), "BufRef typeSize is zero."},
        {view(ints, DataType::Null), "BufRef typeElemSize is zero."},
    };
    // Valid text for two integers, so a failing read can only be due to the reference. It has its
    // own name because writeOne() overwrites "t".
    putFile(std("r"), std::string("1 2"));
    for (auto const& c : cases) {
        String error;
        EXPECT_FALSE(writeOne(c.r, true, File::Mode::Write, File::Format::Text, &error));
        EXPECT_STREQ(error.buf(), c.error);
        File f;
        ASSERT_TRUE(f.open(path("r"), File::Mode::Read, File::Format::Text));
        BufRef r = c.r;
        EXPECT_FALSE(f.read(r));
        EXPECT_STREQ(f.error().buf(), c.error);
    }
}

TEST_F(TypedFileTest, StreamOperatorsUseCompression)
{
    std::vector<unsigned char> bytes(64, 'z');
    {
        // This scope ends the writer's life before the file is inspected; there is no explicit
        // close, so the test relies on the destructor to finish the file.
        File f;
        ASSERT_TRUE(f.open(path("t"), File::Mode::Write, File::Format::Binary));
        f << view(bytes, DataType::Char);
    }
    EXPECT_EQ(fileBytes(std("t"))[0], '.');
    std::vector<unsigned char> back(64, 0);
    File f;
    ASSERT_TRUE(f.open(path("t"), File::Mode::Read, File::Format::Binary));
    BufRef r = view(back, DataType::Char);
    f >> r;
    // The result of the operator is not examined, so success is asked from the file afterwards.
    EXPECT_TRUE(f.ok());
    EXPECT_EQ(back, bytes);
}
