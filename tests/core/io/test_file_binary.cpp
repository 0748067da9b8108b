/*
 * Pins down the bytes File produces and accepts: scalars stored lowest byte first, strings behind
 * an 8-byte count, and compressed blocks behind a header with two lengths. Tests either write
 * through written() and compare the bytes, feed handmade bytes through reader(), or do a round
 * trip. The handmade blocks come from header(), so a change of the layout has to be made there as
 * well. The last test decodes blocks straight from memory, without a file.
 */
#include "core/io/tq_file.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tq::Compression;
using tq::File;
using tq::String;
using tq::test::fileBytes;
using tq::test::fileText;
using tq::test::putFile;
using tq::test::toStd;
using Bytes = std::vector<unsigned char>;

namespace {

class BinaryFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    String path(char const* name) const { return String(dir.file(name).c_str()); }
    std::string std(char const* name) const { return dir.file(name); }

    // The bytes that one write makes in the given mode and format.
    template <class Fn>
    Bytes written(Fn&& write, File::Mode mode = File::Mode::Write, File::Format format = File::Format::Binary)
    {
        File f;
        // EXPECT is used because the fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(f.open(path("w.bin"), mode, format));
        EXPECT_TRUE(write(f));
        EXPECT_TRUE(f.close());
        // Read back only after close(), since small writes wait in the buffer until then.
        return fileBytes(std("w.bin"));
    }

    File reader(Bytes const& bytes, File::Format format = File::Format::Binary)
    {
        putFile(std("r.bin"), bytes);
        File f;
        EXPECT_TRUE(f.open(path("r.bin"), File::Mode::Read, format));
        // The returned object still refers to the open file, because copies of a File share it.
        return f;
    }

    tq::test::TempDir dir;
};

// Builds the 21-byte binary block header: a dot, the method character, a dot, the raw length in
// bytes 3 to 10, a dot, the packed length in bytes 12 to 19, and a last dot. Both lengths are
// stored lowest byte first. For header('1', 40, 5), byte 3 is 40 and byte 12 is 5. The payload
// would start at byte 21.
Bytes header(unsigned char method, unsigned long long raw, unsigned long long packed)
{
    Bytes out = {'.', method, '.'};
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(raw >> (8 * i)));
    out.push_back('.');
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(packed >> (8 * i)));
    out.push_back('.');
    return out;
}

} // namespace

TEST_F(BinaryFileTest, ByteExactScalarsAndStrings)
{
    // -2 is 0xFFFFFFFE as a 32-bit int, so FE comes first.
    EXPECT_EQ(written([](File& f) { return f.write(-2); }), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(written([](File& f) { return f.write(1.0); }), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(written([](File& f) { return f.write(true); }), (Bytes{1}));
    EXPECT_EQ(written([](File& f) { return f.write(1.0f); }), (Bytes{0, 0, 0x80, 0x3F}));
    EXPECT_EQ(written([](File& f) { return f.write(static_cast<short>(-2)); }), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(written([](File& f) { return f.write(String("abc")); }),
              (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
    // Raw mode leaves out the count, so such a string cannot be read back by the counted form.
    EXPECT_EQ(written([](File& f) { return f.write(String("abc")); }, File::Mode::WriteRaw, File::Format::Text),
              (Bytes{'a', 'b', 'c'}));
    // An empty string still takes its eight count bytes, all zero, so that a reader stays in step.
    EXPECT_EQ(written([](File& f) { return f.write(String()); }), Bytes(8, 0));
    // Formatted output is stored like a string, with a count of 1 in front of the single digit.
    EXPECT_EQ(written([](File& f) { return f.print("%d", 5); }), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, '5'}));
    // Raw mode writes numbers in binary whatever the format, math values as text.
    EXPECT_EQ(written([](File& f) { return f.write(7); }, File::Mode::WriteRaw, File::Format::Text),
              (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(written([](File& f) { return f.write(tq::math::Vec2d{1, 2}); }, File::Mode::WriteRaw,
                      File::Format::Binary),
              (Bytes{'1', ' ', '2'}));
}

TEST_F(BinaryFileTest, ScalarsAndStringsRoundTrip)
{
    File f;
    ASSERT_TRUE(f.open(path("all.bin"), File::Mode::Write, File::Format::Binary));
    // The file holds no type marks, so the reads below must name the same types in the same order;
    // one wrong width would shift everything behind it.
    f << 'x' << true << static_cast<signed char>(-100) << static_cast<unsigned char>(250)
      << static_cast<short>(-30000) << static_cast<unsigned short>(60000) << -2000000000
      << 4000000000u << -9000000000000000000ll << 18000000000000000000ull << 1.5f << -2.25 << String("hello")
      << String() << tq::StringIO("buffer") << uint64_t(77);
    ASSERT_TRUE(f.close());

    ASSERT_TRUE(f.open(path("all.bin"), File::Mode::Read, File::Format::Binary));
    char c;
    bool b;
    signed char sc;
    unsigned char uc;
    short s;
    unsigned short us;
    int i;
    unsigned int ui;
    long long ll;
    unsigned long long ull;
    float fl;
    double d;
    // Both strings start with content to show that a binary read replaces it, even with an empty
    // string.
    String text("x"), empty("not empty");
    tq::StringIO io("pre-");
    uint64_t u64 = 0;
    f >> c >> b >> sc >> uc >> s >> us >> i >> ui >> ll >> ull >> fl >> d >> text >> empty >> io >> u64;
    // The chain returns no result for a single value, so success is checked once here for all of
    // them.
    EXPECT_TRUE(f.ok());
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(b);
    EXPECT_EQ(sc, -100);
    EXPECT_EQ(uc, 250);
    EXPECT_EQ(s, -30000);
    EXPECT_EQ(us, 60000);
    EXPECT_EQ(i, -2000000000);
    EXPECT_EQ(ui, 4000000000u);
    EXPECT_EQ(ll, -9000000000000000000ll);
    EXPECT_EQ(ull, 18000000000000000000ull);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_STREQ(text.buf(), "hello");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_STREQ(io.buf(), "pre-buffer"); // a non-empty string is appended
    EXPECT_EQ(u64, 77u);
    // Nothing is left over, so the widths read add up to the widths written.
    EXPECT_TRUE(f.eof());
}

TEST_F(BinaryFileTest, StringCountBeyondTheFileIsRefusedBeforeAllocating)
{
    // The count is 0x7FFFFFFFFFFFFFFF with only two bytes behind it. It has to be held against the
    // file's length before any memory is requested.
    Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    File f = reader(bytes);
    String s("kept");
    EXPECT_FALSE(f.read(s));
    EXPECT_STREQ(f.error().buf(), "Attempted to read beyond file size.");
    EXPECT_STREQ(s.buf(), "kept");
}

TEST_F(BinaryFileTest, MathValues)
{
    tq::math::Mat4d m{};
    // Fills the matrix as sixteen doubles in memory order. Multiples of 0.5 are exact in binary,
    // and each cell differs, so swapped cells are caught.
    for (int k = 0; k < 16; ++k)
        reinterpret_cast<double*>(&m)[k] = k * 0.5;
    tq::math::Vec3d const v{1, 2.5, -3};
    tq::math::QuatT<double> const q{0.1, 0.2, 0.3, 0.9};
    File f;
    ASSERT_TRUE(f.open(path("math.bin"), File::Mode::Write, File::Format::Binary));
    f << v << q << m;
    ASSERT_TRUE(f.close());
    // 3, 4 and 16 doubles of 8 bytes each, with no count or padding between them.
    EXPECT_EQ(fileBytes(std("math.bin")).size(), 24u + 32u + 128u);

    ASSERT_TRUE(f.open(path("math.bin"), File::Mode::Read, File::Format::Binary));
    tq::math::Vec3d v2{};
    tq::math::QuatT<double> q2{};
    tq::math::Mat4d m2{};
    EXPECT_TRUE(f.read(v2));
    EXPECT_TRUE(f.read(q2));
    EXPECT_TRUE(f.read(m2));
    // The comparison is bit for bit, so no rounding is tolerated on the way through the file.
    EXPECT_EQ(std::memcmp(&v, &v2, sizeof v), 0);
    EXPECT_EQ(std::memcmp(&q, &q2, sizeof q), 0);
    EXPECT_EQ(std::memcmp(&m, &m2, sizeof m), 0);

    // A short file stores the components that arrived and stops.
    putFile(std("short.bin"), Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 2});
    ASSERT_TRUE(f.open(path("short.bin"), File::Mode::Read, File::Format::Binary));
    tq::math::Vec2d partial{9, 9};
    EXPECT_FALSE(f.read(partial));
    EXPECT_EQ(partial[0], 1.0);
    EXPECT_EQ(partial[1], 9.0);

    ASSERT_TRUE(f.open(path("math.bin"), File::Mode::Read, File::Format::Text));
    EXPECT_FALSE(f.read(v2));
    EXPECT_STREQ(f.error().buf(), "read(Vec3&) not supported in text mode.");
    tq::math::RgbaT<double> rgba{};
    EXPECT_FALSE(f.read(rgba));
    EXPECT_STREQ(f.error().buf(), "read(Rgba&) not supported in text mode.");
    ASSERT_TRUE(f.open(path("other.bin"), File::Mode::Write, File::Format::Binary));
    EXPECT_FALSE(f.read(m2));
    EXPECT_STREQ(f.error().buf(), "read(Mat4&) not supported in text mode.");
}

TEST_F(BinaryFileTest, EmptyBlockIsTheBareHeader)
{
    // A null pointer is accepted with length 0, and no payload follows the header, so the packed
    // length is 0 as well.
    Bytes const bytes = written([](File& f) { return f.write(nullptr, 0, Compression::Zlib); });
    EXPECT_EQ(bytes, header('1', 0, 0));

    File f = reader(bytes);
    // Starts with three elements to show that reading an empty block empties the vector.
    tq::ds::Vector<unsigned char> out(3, true, 7);
    EXPECT_TRUE(f.read(out, Compression::Zlib));
    EXPECT_EQ(out.size(), 0u);

    // The text form writes the lengths as decimal numbers between the dots, so this header takes 7
    // characters instead of 21.
    EXPECT_EQ(written([](File& f) { return f.write(nullptr, 0, Compression::Zlib); }, File::Mode::Write,
                      File::Format::Text),
              (Bytes{'.', '1', '.', '0', '.', '0', '.'}));
}

TEST_F(BinaryFileTest, BlocksRoundTripInBothForms)
{
    Bytes raw(100000);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>((i * i) >> 5);
    for (File::Format format : {File::Format::Binary, File::Format::Text}) {
        File f;
        ASSERT_TRUE(f.open(path("block"), File::Mode::Write, format));
        ASSERT_TRUE(f.write(tq::test::toVector(raw), Compression::Zlib));
        // A value right behind the block, to show where the block's read ends.
        ASSERT_TRUE(f.write(42));
        ASSERT_TRUE(f.close());
        ASSERT_TRUE(f.open(path("block"), File::Mode::Read, format));
        tq::ds::Vector<unsigned char> back;
        ASSERT_TRUE(f.read(back, Compression::Zlib));
        EXPECT_EQ(toStd(back), raw);
        // Getting 42 back means the block read stopped right behind its payload. In text form only
        // the block itself is compared, with the digits of 42 following it.
        if (format == File::Format::Binary) {
            int tail = 0;
            EXPECT_TRUE(f.read(tail));
            EXPECT_EQ(tail, 42);
        }
    }
}

TEST_F(BinaryFileTest, TenBytesInTextForm)
{
    Bytes const raw = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    File f;
    ASSERT_TRUE(f.open(path("ten.txt"), File::Mode::Write, File::Format::Text));
    ASSERT_TRUE(f.write(raw.data(), raw.size(), Compression::Zlib));
    ASSERT_TRUE(f.close());
    std::string const text = fileText(std("ten.txt"));
    // Method 1 and a raw length of 10. The next number starts at offset 6, where the search below
    // begins.
    ASSERT_EQ(text.substr(0, 6), ".1.10.");
    size_t const dot = text.find('.', 6);
    ASSERT_NE(dot, std::string::npos);
    size_t const digits = std::stoul(text.substr(6, dot - 6));
    // The second number counts the hexadecimal characters that follow, and the file ends with the
    // last of them.
    EXPECT_EQ(text.size(), dot + 1 + digits);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", dot + 1), std::string::npos);

    ASSERT_TRUE(f.open(path("ten.txt"), File::Mode::Read, File::Format::Text));
    tq::ds::Vector<unsigned char> back;
    ASSERT_TRUE(f.read(back, Compression::Zlib));
    EXPECT_EQ(toStd(back), raw);
}

TEST_F(BinaryFileTest, RawByteArrays)
{
    Bytes const raw = {5, 6, 7};
    // Without compression the bytes go out bare, with no header or count, so a reader has to know
    // the size from elsewhere.
    EXPECT_EQ(written([&](File& f) { return f.write(raw.data(), raw.size(), Compression::None); }), raw);

    File f = reader(Bytes{1, 2, 3, 4});
    tq::ds::Vector<unsigned char> whole;
    EXPECT_TRUE(f.read(whole, Compression::None)); // an empty vector takes the whole file
    EXPECT_EQ(toStd(whole), (Bytes{1, 2, 3, 4}));
}

TEST_F(BinaryFileTest, BadBlocksFailCleanly)
{
    Bytes const raw(500, 'r');
    Bytes good = written([&](File& f) { return f.write(raw.data(), raw.size(), Compression::Zlib); });
    // More than the bare header, so there is payload for the cases below to damage.
    ASSERT_GT(good.size(), 21u);

    struct Case {
        char const* name;
        Bytes bytes;
        char const* error;
    };
    Bytes method2 = good;
    method2[1] = '2';
    Bytes corrupt = good;
    // Bytes 0 to 22 stay intact, which covers the header and the first two payload bytes, and so
    // do the last two. The lengths are still believed, and the failure comes from unpacking.
    for (size_t k = 23; k < corrupt.size() - 2; ++k)
        corrupt[k] ^= 0x33;
    // The header still promises the full payload, but the file ends three bytes early.
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes badDot = good;
    // Byte 11 is the dot between the two lengths.
    badDot[11] = ',';
    // A raw length no packed stream of this size could unpack to.
    Bytes bomb = header('1', 1ull << 40, 10);
    bomb.resize(bomb.size() + 10, 0x78);
    Case const cases[] = {
        {"method 2", method2, "Failed to read un/compressed length."},
        {"bad dot", badDot, "Failed to read un/compressed length."},
        {"header only", Bytes(good.begin(), good.begin() + 15), "Failed to read un/compressed length."},
        {"truncated", truncated, "Attempted to read beyond file size."},
        {"corrupt", corrupt, "Failed to decompress data (compressed size: "},
        {"bomb", bomb, "Failed to decompress data (compressed size: 10, decompressed size: 1099511627776)."},
    };
    for (auto const& c : cases) {
        File f = reader(c.bytes);
        tq::ds::Vector<unsigned char> out;
        EXPECT_FALSE(f.read(out, Compression::Zlib)) << c.name;
        EXPECT_EQ(out.size(), 0u) << c.name;
        // rfind from position 0 tests for a prefix. The corrupt case gives only the start of its
        // message, because the packed size that follows depends on the compressor.
        EXPECT_EQ(std::string(f.error().buf()).rfind(c.error, 0), 0u) << c.name << ": " << f.error().buf();
    }
}

TEST_F(BinaryFileTest, UnsupportedMethodDoesNotWrite)
{
    tq::test::LogCapture log;
    File f;
    ASSERT_TRUE(f.open(path("m.bin"), File::Mode::Write, File::Format::Binary));
    unsigned char const data[] = {1, 2};
    // The cast forms a method value that the writer refuses.
    EXPECT_FALSE(f.write(data, 2, static_cast<Compression>(2)));
    EXPECT_STREQ(f.error().buf(), "Compression failed.");
    EXPECT_TRUE(f.close());
    // Not even a header reaches the file, so a refused write leaves no half block for a reader to
    // trip over.
    EXPECT_TRUE(fileBytes(std("m.bin")).empty());
}

TEST(RawFileBlocks, DecodeInMemory)
{
    Compression method = Compression::Zlib;
    // The outputs start with values the decoder would not give for the first block, so untouched
    // ones stand out.
    unsigned long long packed = 9, raw = 9;
    unsigned char* payload = reinterpret_cast<unsigned char*>(&raw);

    Bytes const empty = header('1', 0, 0);
    EXPECT_TRUE(File::decodeRawFileData(tq::test::toVector(empty), method, packed, raw, payload));
    EXPECT_EQ(method, Compression::Zlib);
    EXPECT_EQ(packed, 0u);

    Bytes const five = header('1', 40, 5);
    // Kept in a variable because payload points into this vector instead of at a copy; a temporary
    // would be gone before the check below.
    auto const fiveVector = tq::test::toVector(five);
    // The header promises five packed bytes and none follow, so the result is false. The outputs
    // are filled all the same, so callers have to go by the result.
    EXPECT_FALSE(File::decodeRawFileData(fiveVector, method, packed, raw, payload));
    EXPECT_EQ(packed, 5u);
    EXPECT_EQ(raw, 40u);
    EXPECT_EQ(payload, fiveVector.data() + 21);

    Bytes const four = header('4', 40, 5);
    // A refused method resets every output: no compression, both lengths 0 and a null payload.
    EXPECT_FALSE(File::decodeRawFileBlock(four.data(), method, packed, raw, payload));
    EXPECT_EQ(method, Compression::None);
    EXPECT_EQ(packed, 0u);
    EXPECT_EQ(raw, 0u);
    EXPECT_EQ(payload, nullptr);

    Bytes const three = header('3', 40, 5);
    // This form gets a pointer and no size, so it cannot notice that the five payload bytes are
    // absent. The caller must know the data reaches that far.
    EXPECT_TRUE(File::decodeRawFileBlock(three.data(), method, packed, raw, payload));
    EXPECT_EQ(static_cast<int>(method), 3);

    Bytes lateDot = header('1', 40, 5);
    // Byte 20 is the last dot, behind both lengths, so these are already stored when the check
    // fails; the payload is set only after it.
    lateDot[20] = 'x';
    EXPECT_FALSE(File::decodeRawFileBlock(lateDot.data(), method, packed, raw, payload));
    EXPECT_EQ(packed, 5u); // filled up to the failed requirement
    EXPECT_EQ(payload, nullptr);

    // Twenty bytes are one short of a header.
    EXPECT_FALSE(File::decodeRawFileData(tq::test::toVector(Bytes(20, '.')), method, packed, raw, payload));

    // Blocks back to back, as embedded tables hold them.
    Bytes raw1(300, 'a'), raw2 = {1, 2, 3};
    // compress() returns the packed bytes alone, so the header is built separately and put in
    // front.
    auto const p1 = toStd(tq::compress(raw1.data(), raw1.size(), false, Compression::Zlib));
    auto const p2 = toStd(tq::compress(raw2.data(), raw2.size(), false, Compression::Zlib));
    Bytes table = header('1', raw1.size(), p1.size());
    table.insert(table.end(), p1.begin(), p1.end());
    Bytes const h2 = header('1', raw2.size(), p2.size());
    table.insert(table.end(), h2.begin(), h2.end());
    table.insert(table.end(), p2.begin(), p2.end());
    unsigned char const* at = table.data();
    for (Bytes const* expected : {&raw1, &raw2}) {
        ASSERT_TRUE(File::decodeRawFileBlock(at, method, packed, raw, payload));
        EXPECT_EQ(toStd(tq::decompress(payload, packed, false, raw)), *expected);
        // Steps over the header and the payload to the next block. The packed length counts here,
        // not the raw one.
        at += 21 + packed;
    }
    // Both blocks are used up exactly, so the steps fit the layout with no gap between blocks.
    EXPECT_EQ(at, table.data() + table.size());
}
