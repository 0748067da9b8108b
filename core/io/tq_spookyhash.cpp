#include "core/io/tq_spookyhash.h"

#include <cstring>

namespace tq {

namespace {

constexpr uint64_t kConst = 0xdeadbeefdeadbeefULL; // odd, irregular pattern of 0s and 1s
constexpr size_t kNumVars = 12;                      // words of state in the long hash
constexpr size_t kBlockSize = kNumVars * 8;          // bytes consumed per long-hash round
constexpr size_t kShortLimit = 2 * kBlockSize;       // shorter messages take the short hash

inline uint64_t rot64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Unaligned little-endian reads; memcpy compiles to a plain load.
inline uint64_t load64(uint8_t const* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Little-endian value of n < 8 bytes.
inline uint64_t loadPartial(uint8_t const* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

// One round of the long hash: each state word takes one data word, and the
// state words are stirred in a ring so every input bit spreads over the state.
inline void mix(uint8_t const* data, uint64_t* s)
{
    static constexpr int kRot[kNumVars] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
#pragma GCC unroll 12
    for (size_t i = 0; i < kNumVars; ++i) {
        s[i] += load64(data + 8 * i);
        s[(i + 2) % kNumVars] ^= s[(i + 10) % kNumVars];
        s[(i + 11) % kNumVars] ^= s[i];
        s[i] = rot64(s[i], kRot[i]);
        s[(i + 11) % kNumVars] += s[(i + 1) % kNumVars];
    }
}

inline void endPartial(uint64_t* h)
{
    static constexpr int kRot[kNumVars] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
#pragma GCC unroll 12
    for (size_t i = 0; i < kNumVars; ++i) {
        h[(i + 11) % kNumVars] += h[(i + 1) % kNumVars];
        h[(i + 2) % kNumVars] ^= h[(i + 11) % kNumVars];
        h[(i + 1) % kNumVars] = rot64(h[(i + 1) % kNumVars], kRot[i]);
    }
}

// Final block of the long hash: the data words are added, then three partial
// rounds let the last bytes reach every word of the result.
inline void end(uint8_t const* data, uint64_t* h)
{
    for (size_t i = 0; i < kNumVars; ++i)
        h[i] += load64(data + 8 * i);
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

inline void shortMix(uint64_t* h)
{
    static constexpr int kRot[12] = {50, 52, 30, 41, 54, 48, 38, 37, 62, 34, 5, 36};
#pragma GCC unroll 12
    for (int r = 0; r < 12; ++r) {
        uint64_t& a = h[(r + 2) & 3];
        a = rot64(a, kRot[r]);
        a += h[(r + 3) & 3];
        h[r & 3] ^= a;
    }
}

inline void shortEnd(uint64_t* h)
{
    static constexpr int kRot[11] = {15, 52, 26, 51, 28, 9, 47, 54, 32, 25, 63};
#pragma GCC unroll 11
    for (int r = 0; r < 11; ++r) {
        uint64_t& x = h[(r + 3) & 3];
        uint64_t& y = h[(r + 2) & 3];
        x ^= y;
        y = rot64(y, kRot[r]);
        x += y;
    }
}

} // namespace

void SpookyHash::shortHash(uint8_t const* p, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    uint64_t h[4] = {*hash1, *hash2, kConst, kConst};
    size_t remainder = length % 32;

    if (length > 15) {
        for (uint8_t const* end = p + (length / 32) * 32; p < end; p += 32) {
            h[2] += load64(p);
            h[3] += load64(p + 8);
            shortMix(h);
            h[0] += load64(p + 16);
            h[1] += load64(p + 24);
        }
        if (remainder >= 16) {
            h[2] += load64(p);
            h[3] += load64(p + 8);
            shortMix(h);
            p += 16;
            remainder -= 16;
        }
    }

    // The length goes into the top byte so messages differing only in
    // trailing zero bytes hash differently.
    h[3] += uint64_t(length) << 56;
    if (remainder == 0) {
        h[2] += kConst;
        h[3] += kConst;
    } else if (remainder < 8) {
        h[2] += loadPartial(p, remainder);
    } else {
        h[2] += load64(p);
        h[3] += remainder == 8 ? 0 : loadPartial(p + 8, remainder - 8);
    }
    shortEnd(h);
    *hash1 = h[0];
    *hash2 = h[1];
}

void SpookyHash::Hash128(void const* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    auto const* p = static_cast<uint8_t const*>(message);
    if (length < kShortLimit) {
        shortHash(p, length, hash1, hash2);
        return;
    }

    uint64_t h[kNumVars];
    for (size_t i = 0; i < kNumVars; ++i)
        h[i] = i % 3 == 0 ? *hash1 : i % 3 == 1 ? *hash2 : kConst;

    uint8_t const* blocksEnd = p + (length / kBlockSize) * kBlockSize;
    for (; p < blocksEnd; p += kBlockSize)
        mix(p, h);

    // The tail is zero-padded to a whole block whose last byte records how
    // many bytes were real.
    size_t const remainder = length % kBlockSize;
    uint8_t last[kBlockSize] = {};
    std::memcpy(last, p, remainder);
    last[kBlockSize - 1] = static_cast<uint8_t>(remainder);
    end(last, h);

    *hash1 = h[0];
    *hash2 = h[1];
}

} // namespace tq
