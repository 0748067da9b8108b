/*
 * Tests the hex coding, the zlib packing and the two ways to unpack: raw or hex bytes with an
 * expected length, and the dotted text form that states its own lengths and reports through an
 * error string. The helpers turn strings and seeded noise into payloads, and pack() and textForm()
 * produce the valid input that the tests then shorten, alter or mislabel. In the first way the
 * expected length is a hint, while in the second a wrong one is an error. The last test compares
 * an embedded resource with its source file.
 */
#include "core/io/tq_compress.h"

#include "io_test_util.h"
#include "resources/testEmbedProbe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using tq::Compression;
using tq::String;
using tq::test::toStd;

namespace {

std::vector<unsigned char> bytesOf(std::string const& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

std::string textOf(tq::ds::Vector<unsigned char> const& v)
{
    return std::string(v.data(), v.data() + v.size());
}

// Poorly compressible bytes, so packed and unpacked sizes differ little.
std::vector<unsigned char> noise(size_t n, unsigned seed)
{
    // The seed fixes the sequence, so a failing payload comes back the same on the next run.
    std::mt19937 rng(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out)
        b = static_cast<unsigned char>(rng());
    return out;
}

// With hex set the result holds the digits of the packed bytes, two for each byte.
std::vector<unsigned char> pack(std::vector<unsigned char> const& raw, bool hex = false)
{
    return toStd(tq::compress(raw.data(), raw.size(), hex, Compression::Zlib));
}

} // namespace

TEST(Hex, EncodeAndDecodeTables)
{
    unsigned char const in[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(textOf(tq::encodeHex(in, 3)), "00abff");
    EXPECT_EQ(tq::encodeHex(in, 0).size(), 0u);

    struct Case {
        char const* digits;
        std::vector<unsigned char> bytes;
    };
    // Digits are taken in pairs, high half first, and a bad digit counts as 0 without spoiling its
    // partner: "g1" is 0 * 16 + 1. A lone "7" forms no pair and gives nothing.
    Case const cases[] = {
        {"ABc", {0xAB}}, // odd last digit ignored
        {"zz", {0x00}},  // non-digits read as 0
        {"g1", {0x01}},
        {"", {}},
        {"7", {}},
        {"00abff", {0x00, 0xAB, 0xFF}},
        {"DeadBEEF", {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (auto const& c : cases) {
        std::string const d = c.digits;
        auto const out = tq::decodeHex(reinterpret_cast<unsigned char const*>(d.data()), d.size());
        EXPECT_EQ(toStd(out), c.bytes) << d;
        // The result is allocated for exactly the decoded bytes, with no spare slots.
        EXPECT_EQ(out.size(), out.capacity()) << d;
    }
}

TEST(Hex, EveryByteRoundTrips)
{
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    auto const hex = tq::encodeHex(tq::test::toVector(all));
    ASSERT_EQ(hex.size(), 512u);
    // Byte i takes digits 2i and 2i + 1, so 0x7f stands at 254 and 255.
    EXPECT_EQ(std::string(hex.data() + 2 * 0x7f, hex.data() + 2 * 0x7f + 2), "7f");
    EXPECT_EQ(toStd(tq::decodeHex(hex)), all);
}

TEST(Compress, OnlyZlibPacks)
{
    tq::test::LogCapture log;
    unsigned char const data[] = {1, 2, 3};
    EXPECT_EQ(tq::compress(data, 3, false, Compression::None).size(), 0u);
    EXPECT_TRUE(log.contains("Invalid compression specified (only zlib currently supported)."));
}

TEST(Compress, RoundTrips)
{
    std::string const text(5000, 'q');
    // From a single byte to 100000, with both extremes: the repeated letter packs to a small
    // fraction, while noise hardly shrinks at all.
    std::vector<std::vector<unsigned char>> const payloads = {
        {0x42}, bytesOf("0123456789"), noise(250, 1), bytesOf(text), noise(100000, 2)};
    for (auto const& raw : payloads) {
        for (bool hex : {false, true}) {
            auto const packed = pack(raw, hex);
            ASSERT_FALSE(packed.empty());
            if (hex) {
                EXPECT_EQ(packed.size() % 2, 0u);
                for (unsigned char c : packed)
                    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
            }
            // Neither 0 nor a length that is too small may change the result; the output grows to
            // what the stream really holds.
            for (unsigned long expected : {static_cast<unsigned long>(raw.size()), 0ul, 1ul}) {
                auto const out = tq::decompress(packed.data(), packed.size(), hex, expected);
                EXPECT_EQ(toStd(out), raw) << raw.size() << " hex " << hex << " expected " << expected;
                EXPECT_EQ(out.size(), out.capacity());
            }
        }
    }
}

TEST(Compress, EmptyInput)
{
    auto const packed = tq::compress(nullptr, 0, false, Compression::Zlib);
    // Two header bytes, two for the empty deflate block and four for the checksum.
    EXPECT_EQ(packed.size(), 8u); // the zlib stream of no bytes
    EXPECT_EQ(tq::decompress(packed, false, 0).size(), 0u);
    // No input at all is not even a valid stream, yet it also gives an empty result, so size alone
    // does not tell the two cases apart.
    EXPECT_EQ(tq::decompress(nullptr, 0, false, 0).size(), 0u);
}

TEST(Decompress, TooSmallExpectedLengthStillSucceeds)
{
    auto const raw = noise(250, 3);
    auto const packed = pack(raw);
    EXPECT_EQ(toStd(tq::decompress(packed.data(), packed.size(), false, 100)), raw);
}

TEST(Decompress, OddHexDigitIsIgnored)
{
    auto const raw = bytesOf("hex payload with an extra digit");
    auto hex = pack(raw, true);
    // The digit count is now odd, and the last digit has no partner to form a byte with.
    hex.push_back('7');
    EXPECT_EQ(toStd(tq::decompress(hex.data(), hex.size(), true, raw.size())), raw);
}

// Unpacking is all or nothing: no partly unpacked bytes come back. Cutting just the last byte
// already breaks the checksum that ends a zlib stream.
TEST(Decompress, CorruptOrTruncatedStreamsGiveNothing)
{
    auto const raw = noise(4000, 4);
    auto const packed = pack(raw);
    auto corrupt = packed;
    corrupt[packed.size() / 2] ^= 0x5A;
    corrupt[packed.size() / 2 + 1] ^= 0xA5;
    EXPECT_EQ(tq::decompress(corrupt.data(), corrupt.size(), false, raw.size()).size(), 0u);
    for (size_t cut : {size_t(1), size_t(2), packed.size() / 2, packed.size() - 1})
        EXPECT_EQ(tq::decompress(packed.data(), cut, false, raw.size()).size(), 0u) << cut;
    unsigned char const junk[] = "this is not a zlib stream";
    EXPECT_EQ(tq::decompress(junk, sizeof junk, false, 0).size(), 0u);
}

TEST(Decompress, HugeExpectedLengthDoesNotDriveTheAllocation)
{
    // A stated length far beyond what 30-odd packed bytes can hold is capped
    // at what deflate could produce; the true bytes still come back.
    auto const raw = bytesOf("short text");
    auto const packed = pack(raw);
    EXPECT_EQ(toStd(tq::decompress(packed.data(), packed.size(), false, 4294967294ul)), raw);
    // The largest 32-bit value is refused outright, although one less was accepted above and the
    // packed bytes are intact.
    EXPECT_EQ(tq::decompress(packed.data(), packed.size(), false, 4294967295ul).size(), 0u);
}

namespace {

// Builds a dot, the method 1, the unpacked size, the number of hex digits and the digits, with
// dots between. The third number counts digits, not packed bytes, so it is twice the packed size.
std::string textForm(std::vector<unsigned char> const& raw)
{
    auto const hex = pack(raw, true);
    return ".1." + std::to_string(raw.size()) + "." + std::to_string(hex.size()) + "." +
           std::string(hex.begin(), hex.end());
}

} // namespace

TEST(DecompressText, ReadsTheBlockForm)
{
    auto const raw = bytesOf("ten bytes!");
    // Starts with old text to show that a successful call clears the error.
    String error("stale");
    auto const out = tq::decompress(String(textForm(raw).c_str()), error, 0);
    EXPECT_EQ(toStd(out), raw);
    EXPECT_TRUE(error.isEmpty());

    // Whatever stands before the first dot is ignored.
    auto const prefixed = "Byte" + textForm(raw);
    EXPECT_EQ(toStd(tq::decompress(String(prefixed.c_str()), error, 10)), raw);
    EXPECT_TRUE(error.isEmpty());

    // Stated lengths of zero make a valid empty block, so the empty result comes without an error;
    // callers tell it from a failure by the error string.
    EXPECT_EQ(tq::decompress(String(".1.0.0."), error, 0).size(), 0u);
    EXPECT_TRUE(error.isEmpty());
}

TEST(DecompressText, ErrorTable)
{
    auto const raw = bytesOf("ten bytes!");
    auto const hex = pack(raw, true);
    std::string const hexDigits(hex.begin(), hex.end());

    struct Case {
        std::string text;
        unsigned long expected;
        char const* error;
        char const* logged;
    };
    // The payload unpacks to 10 bytes. Asking for 12 fails although the block itself says 10, and
    // with 0 the block's own 11 is what gets compared. The row with 999 claims more digits than
    // follow, and ".1.10." ends before the digit count is complete.
    Case const cases[] = {
        {"", 0, "invalid compressed byte array", nullptr},
        {"no dots at all", 0, "invalid compressed byte array", nullptr},
        {".1.10.", 0, "invalid compressed byte array", nullptr},
        {".2.10.4.abcd", 0, "invalid compressed byte array",
         "Invalid compression specified (only zlib is currently supported)."},
        {".0.10.4.abcd", 0, "invalid compressed byte array", "Invalid compression strategy specified: 0."},
        {".x.10.4.abcd", 0, "invalid compressed byte array", nullptr},
        {"..10.4.abcd", 0, "invalid compressed byte array", nullptr},
        {".1..4.abcd", 0, "invalid compressed byte array", nullptr},
        {".1.10.999." + hexDigits, 0, "invalid compressed byte array", nullptr},
        {".1.10." + std::to_string(hex.size()) + "." + hexDigits, 12,
         "decompressed length mismatch, expected 12, found 10", nullptr},
        {".1.11." + std::to_string(hex.size()) + "." + hexDigits, 0,
         "decompressed length mismatch, expected 11, found 10", nullptr},
    };
    for (auto const& c : cases) {
        tq::test::LogCapture log;
        String error;
        auto const out = tq::decompress(reinterpret_cast<unsigned char const*>(c.text.data()), c.text.size(), error,
                                        c.expected);
        EXPECT_EQ(out.size(), 0u) << c.text;
        EXPECT_STREQ(error.buf(), c.error) << c.text;
        // A null entry means the log is not checked for that row.
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.text;
        }
    }
}

TEST(DecompressText, ReadsNothingBeyondTheGivenLength)
{
    // The header promises one digit more than the shortened length holds, so the block must be
    // rejected by comparing counts, before the missing digit is touched.
    auto const raw = bytesOf("ten bytes!");
    std::string const good = textForm(raw);
    String error;
    // The digits are all there in memory, but the count stops one short.
    auto const out =
        tq::decompress(reinterpret_cast<unsigned char const*>(good.data()), good.size() - 1, error, 0);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_STREQ(error.buf(), "invalid compressed byte array");
}

TEST(EmbeddedResource, UnpacksOnceToTheSourceBytes)
{
    // The source file is read at run time; if it were missing, the empty result would stop the
    // test at the next line.
    auto const expected = tq::test::fileBytes(QUELT_TEST_DATA_DIR "/embed_probe.txt");
    ASSERT_FALSE(expected.empty());
    // Bound by reference, because the address is compared below to show that the bytes are not
    // unpacked into a new object.
    auto const& first = tq::res::testEmbedProbeBytes();
    EXPECT_EQ(toStd(first), expected);
    EXPECT_EQ(first.size(), tq::res::testEmbedProbeSize);
    // Later calls hand out the same stored bytes.
    EXPECT_EQ(&tq::res::testEmbedProbeBytes(), &first);
}
