/*
 * Checks MD5 and SHA-256 digests against known vectors, then checks that the routes into SHA-256
 * agree: one call over memory, piecewise updates, a named file and an open stream. The reference
 * vectors come first because the later SHA-256 tests compare against sha256Of, which those vectors
 * pin down. Hexadecimal text is compared with its case, lower for MD5 and upper for SHA-256. Input
 * without a digest must give an empty result.
 */
#include "core/io/tq_digest.h"
#include "core/io/tq_sha256.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

using tq::String;

namespace {

// Copies by len() instead of stopping at the first zero byte, so a wrong length in a digest fails
// the comparison too.
std::string str(String const& s) { return std::string(s.buf(), s.len()); }

// "abcd..." repeated to n bytes: lengths around the 56- and 64-byte marks of
// the last block.
std::string alphabet(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// Goes through the pointer and length form, which treats its input as bytes and never as a file
// name. That makes it a fit yardstick for the tests that pass paths.
std::string sha256Of(std::string const& bytes) { return str(tq::sha256(bytes.data(), bytes.size())); }

TEST(Md5, MatchesReferenceVectors)
{
    struct Case {
        std::string text;
        char const* hex;
    };
    Case const cases[] = {
        // RFC 1321 test suite.
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Padding boundaries: 55 bytes fit one block, 56 need a second.
        {alphabet(55), "0d7ae056b2f015cd7dc67494efd658f1"},
        {alphabet(56), "31fcfb5165169eb55898e7e4cf34d19a"},
        {alphabet(63), "1b30c0670c15e7da3c2ba7bce77ebe99"},
        {alphabet(64), "a2eaf6295c32adc403865fd96a2f182b"},
        {alphabet(65), "eba2cce0ca8df47e62414a736b3105a2"},
        {alphabet(120), "62af9b597a9f55e16ab2b897387fc052"},
    };
    for (Case const& c : cases) {
        // The length identifies the failing row, since the alphabet texts differ in little else.
        SCOPED_TRACE(c.text.size());
        String const text(c.text.c_str());
        EXPECT_EQ(str(tq::md5Hex(text)), c.hex);
        tq::ds::Vector<unsigned char> const raw = tq::md5(text);
        ASSERT_EQ(raw.size(), 16u);
        // The digest is allocated to its exact size, with no spare room.
        EXPECT_EQ(raw.capacity(), 16u);
        // The raw bytes are the hexadecimal text, byte for byte.
        char hex[33];
        // Each call writes two digits and a zero that the next call overwrites. The last, at i =
        // 15, fills hex[30] to hex[32], hence 33 characters.
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
        EXPECT_EQ(std::string(hex), c.hex);
    }
}

TEST(Md5, EmptyTextHasNoDigest)
{
    // Empty text gives an empty vector with no storage, not sixteen bytes, so a caller has to
    // check the size before reading the digest.
    tq::ds::Vector<unsigned char> const raw = tq::md5(String());
    EXPECT_EQ(raw.size(), 0u);
    EXPECT_EQ(raw.capacity(), 0u);
    EXPECT_EQ(raw.data(), nullptr);
    EXPECT_TRUE(tq::md5Hex("").isEmpty());
}

TEST(Sha256, MatchesReferenceVectors)
{
    struct Case {
        std::string bytes;
        char const* hex;
    };
    // Rows 0 and 4 are used by index below the loop, so new rows belong at the end.
    Case const cases[] = {
        // FIPS 180-4 examples.
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "CF5B16A778AF8380036CE59E7B0492370B249B11E8F07A51AFAC45037AFEE9D1"},
        {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {alphabet(55), "595615DBE4F0F407AE397D08B4C2CB870CB9B0E11937416F950C5160ACF9C005"},
        {alphabet(56), "784F623B787495078E93FF28A25B581DF0584055A7E71D8CD90C454716B92F51"},
        {alphabet(64), "2FCD5A0D60E4C941381FCC4E00A4BF8BE422C3DDFAFB93C809E8D1E2BFFFAE8E"},
        {alphabet(119), "FAEF67DA856D6FD9C8D12F9ED0A4FEFD3CF0CE085AB43E2907418D457E3C354B"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(sha256Of(c.bytes), c.hex);
    }
    // The text form hashes the text when it names no file.
    EXPECT_EQ(str(tq::sha256(String("abc"))), cases[0].hex);
    // An empty String gives no digest, while zero bytes through the pointer form give the digest
    // of empty input, even with a null pointer. The two forms are not interchangeable here.
    EXPECT_TRUE(tq::sha256(String()).isEmpty());
    EXPECT_EQ(str(tq::sha256(nullptr, 0)), cases[4].hex);
}

TEST(Sha256, PiecewiseUpdatesMatchOneCall)
{
    std::string const bytes = alphabet(1000);
    std::string const whole = sha256Of(bytes);
    // Pieces that straddle the 64-byte block edges in every way, and empty ones.
    for (unsigned long step : {1ul, 3ul, 63ul, 64ul, 65ul, 200ul}) {
        SCOPED_TRACE(step);
        tq::impl::sha256_buff buff;
        tq::impl::sha256_init(&buff);
        for (unsigned long at = 0; at < bytes.size(); at += step) {
            // The last piece is cut to what is left: with step 63, fifteen full pieces cover 945
            // bytes and the last one has 55.
            tq::impl::sha256_update(&buff, bytes.data() + at, std::min(step, bytes.size() - at));
            tq::impl::sha256_update(&buff, bytes.data(), 0);
        }
        tq::impl::sha256_finalize(&buff);
        // Room for 64 digits and a terminating zero, zeroed up front so that the String below ends
        // correctly.
        char hex[65] = {};
        tq::impl::sha256_read_hex(&buff, hex);
        // Both sides are compared in upper case, so the letter case of sha256_read_hex is not
        // tested here.
        EXPECT_EQ(String(hex).toUpper(true), String(whole.c_str()));
    }
}

TEST(Sha256, HashesTheContentOfANamedFile)
{
    tq::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The read block is 1 KiB: sizes below, at and around multiples of it.
    for (size_t size : {0ul, 1ul, 1023ul, 1024ul, 2048ul, 3000ul, 4096ul}) {
        SCOPED_TRACE(size);
        std::string const path = dir.file(("data" + std::to_string(size)).c_str());
        std::string const content = alphabet(size);
        tq::test::putFile(path, content);
        EXPECT_EQ(str(tq::sha256(String(path.c_str()))), sha256Of(content));
    }
}

TEST(Sha256, PathsThatNameNoFileAreHashedAsText)
{
    tq::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const missing = dir.file("missing.bin");
    // The expected value is the digest of the path's own characters, so a mistyped path still
    // yields a digest and no error.
    EXPECT_EQ(str(tq::sha256(String(missing.c_str()))), sha256Of(missing));
    std::string const folder = dir.file("");
    EXPECT_EQ(str(tq::sha256(String(folder.c_str()))), sha256Of(folder));
}

TEST(Sha256, ReadErrorGivesNoDigest)
{
    tq::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const path = dir.file("write-only.bin");
    tq::test::putFile(path, alphabet(5000));
    // A stream open for writing only fails its first read.
    FILE* stream = std::fopen(path.c_str(), "ab");
    ASSERT_NE(stream, nullptr);
    // The stream stays the caller's: it is still open after the call and is closed below.
    EXPECT_TRUE(tq::impl::sha256File(stream).isEmpty());
    std::fclose(stream);

    // Through the public call: a regular file whose reads fail (the process's
    // own memory, read from the unmapped address 0).
    struct stat status {};
    // Skipping leaves only the check below undone; the stream check above has already run.
    if (::stat("/proc/self/mem", &status) != 0 || !S_ISREG(status.st_mode))
        GTEST_SKIP() << "no /proc/self/mem";
    // A file that opens but cannot be read must not fall back to hashing its path as text.
    EXPECT_TRUE(tq::sha256(String("/proc/self/mem")).isEmpty());
}

} // namespace
