#include "core/io/tq_spookyhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> patternBytes(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

// Known answers for the seeds the text hash uses, computed by a separate
// implementation. The lengths cover the short hash (empty, tails of 1..15
// bytes, whole and half 32-byte rounds) and the long hash from 192 bytes on
// (whole 96-byte blocks and tails).
TEST(SpookyHash, KnownAnswersBothPaths)
{
    struct Case {
        size_t length;
        uint64_t h1, h2;
    };
    Case const cases[] = {
        {0, 0xd8e5327120008b90ULL, 0x18fe2d8b47fb43f5ULL},   {1, 0x0bcedd37e280bb19ULL, 0x9bcb91a8d469dfd8ULL},
        {3, 0xc819998a3532949bULL, 0x1f09c4a32ffbfcb0ULL},   {8, 0xcabfd6b8da5cc1f9ULL, 0x6de9c61325b2052eULL},
        {12, 0x8af76326f5e543a5ULL, 0x73969db67f0ea439ULL},  {15, 0xddb4f02007fbdb02ULL, 0x125ac9423424b3e5ULL},
        {16, 0x0599ec21a35cec68ULL, 0xd7a64552acd97317ULL},  {31, 0x4b5d016357b4be60ULL, 0x194a2eefac14f270ULL},
        {32, 0x30d17382620371c1ULL, 0xb75d31ccb9608dddULL},  {47, 0x5873efbe09413427ULL, 0xaf3ddfcbacb94ecbULL},
        {95, 0xf7ba66a3d80d2c5cULL, 0x1771eb4fd05da943ULL},  {191, 0x2314892007ad4cbdULL, 0x25623c4e7ec59be6ULL},
        {192, 0xc5b80fd83c0f95bbULL, 0x91e4914117f23da8ULL}, {287, 0x32c2b72be0aa4ffdULL, 0x58923a5fb80cc88dULL},
        {288, 0x5e978d9f12d6f9bbULL, 0x889904a613ecc629ULL}, {300, 0x2a5b02b508dc493aULL, 0x6d9fea45a278a8faULL},
        {383, 0x750d23f0282ae09cULL, 0xac7fb9f01c6df0b9ULL}, {384, 0x04402051a29d1ca3ULL, 0x5f289b8bea0880b0ULL},
        {600, 0x1aae57c74571c466ULL, 0x6510636492ccfbceULL},
    };
    std::vector<unsigned char> const bytes = patternBytes(600);
    for (Case const& c : cases) {
        uint64_t h1 = 424242, h2 = 424242;
        tq::SpookyHash::Hash128(bytes.data(), c.length, &h1, &h2);
        EXPECT_EQ(h1, c.h1) << "length " << c.length;
        EXPECT_EQ(h2, c.h2) << "length " << c.length;
    }
}

// The algorithm's customary self-check: seed 0, message bytes i + 128, low
// 32 bits of the first half.
TEST(SpookyHash, SeedZeroCheckValues)
{
    uint32_t const expected[] = {0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf,
                                 0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233};
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(i + 128);
    for (size_t n = 0; n < 8; ++n) {
        uint64_t h1 = 0, h2 = 0;
        tq::SpookyHash::Hash128(bytes, n, &h1, &h2);
        EXPECT_EQ(static_cast<uint32_t>(h1), expected[n]) << "length " << n;
    }
}

TEST(SpookyHash, AlignmentDoesNotChangeTheHash)
{
    std::vector<unsigned char> const bytes = patternBytes(400);
    std::vector<unsigned char> shifted(bytes.size() + 3);
    std::memcpy(shifted.data() + 3, bytes.data(), bytes.size());
    for (size_t n = 0; n <= bytes.size(); n += 7) {
        uint64_t a1 = 424242, a2 = 424242, b1 = 424242, b2 = 424242;
        tq::SpookyHash::Hash128(bytes.data(), n, &a1, &a2);
        tq::SpookyHash::Hash128(shifted.data() + 3, n, &b1, &b2);
        EXPECT_EQ(a1, b1) << "length " << n;
        EXPECT_EQ(a2, b2) << "length " << n;
    }
}

TEST(SpookyHash, BytesPastTheLengthAreIgnored)
{
    // A whole 96-byte block plus a tail: the padding of the final block must
    // not pick up what follows the message in memory.
    std::vector<unsigned char> a = patternBytes(300);
    std::vector<unsigned char> b = a;
    for (size_t i = 250; i < b.size(); ++i)
        b[i] ^= 0xff;
    for (size_t n : {size_t(5), size_t(20), size_t(200), size_t(250)}) {
        uint64_t a1 = 1, a2 = 2, b1 = 1, b2 = 2;
        tq::SpookyHash::Hash128(a.data(), n, &a1, &a2);
        tq::SpookyHash::Hash128(b.data(), n, &b1, &b2);
        EXPECT_EQ(a1, b1) << "length " << n;
        EXPECT_EQ(a2, b2) << "length " << n;
    }
}

} // namespace
