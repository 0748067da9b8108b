/*
 * Hashes a message fed in pieces, keeping all progress in a sha256_buff the caller owns. Init
 * comes first, then the updates, then one finalize; only after that do the digits read from h form
 * the digest. Whole 64-byte blocks go through compress, and block holds just the tail that does
 * not fill one yet.
 */
#include "core/io/tq_sha256.h"

#include <cstring>

namespace tq::impl {

namespace {

// First 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into h. Words are assembled byte by byte, so block needs no alignment
// and the host's byte order does not matter.
void compress(uint32_t h[8], unsigned char const* block)
{
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        unsigned char const* p = block + 4 * t;
        w[t] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // Each later word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14]. Sums
    // wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t) {
        uint32_t const s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t const s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        uint32_t const S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t const ch = (e & f) ^ (~e & g);
        uint32_t const t1 = k + S1 + ch + K[t] + w[t];
        uint32_t const S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t const maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t const t2 = S0 + maj;
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

} // namespace

void sha256_init(sha256_buff* buff)
{
    static constexpr uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(buff->h, H0, sizeof H0);
    buff->size = 0;
    buff->used = 0;
    std::memset(buff->block, 0, sizeof buff->block);
}

void sha256_update(sha256_buff* buff, void const* data, unsigned long size)
{
    if (size == 0) // data may then be null, which memcpy must never see
        return;
    auto const* p = static_cast<unsigned char const*>(data);
    buff->size += size;
    // Pending bytes come first in the message, so they are topped up first. With used 60 and size
    // 10, 4 bytes complete the block and 6 remain for the tail.
    if (buff->used) {
        unsigned long const take = size < 64 - buff->used ? size : 64 - buff->used;
        std::memcpy(buff->block + buff->used, p, take);
        buff->used += static_cast<uint32_t>(take);
        p += take;
        size -= take;
        if (buff->used < 64)
            return;
        compress(buff->h, buff->block);
        buff->used = 0;
    }
    for (; size >= 64; p += 64, size -= 64)
        compress(buff->h, p);
    // Leaves used below 64, so finalize always has room for its 0x80 byte.
    if (size) {
        std::memcpy(buff->block, p, size);
        buff->used = static_cast<uint32_t>(size);
    }
}

void sha256_finalize(sha256_buff* buff)
{
    uint64_t const bits = buff->size * 8;
    buff->block[buff->used++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail makes used 56 and still fits; a 56-byte
    // tail makes it 57 and costs an extra block.
    if (buff->used > 56) {
        std::memset(buff->block + buff->used, 0, 64 - buff->used);
        compress(buff->h, buff->block);
        buff->used = 0;
    }
    std::memset(buff->block + buff->used, 0, 56 - buff->used);
    // Big-endian bit count: 3 message bytes give 24, so block[63] is 0x18 and the seven before it
    // are 0.
    for (int i = 0; i < 8; ++i)
        buff->block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    compress(buff->h, buff->block);
    buff->used = 0;
}

void sha256_read_hex(sha256_buff const* buff, char* hex)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        // Highest four bits first, so a word 0x6a09e667 starts with "6a".
        for (int n = 0; n < 8; ++n)
            hex[8 * i + n] = digits[(buff->h[i] >> (28 - 4 * n)) & 0xF];
    }
}

void sha256_easy_hash_hex(void const* data, unsigned long size, char* hex)
{
    sha256_buff buff;
    sha256_init(&buff);
    sha256_update(&buff, data, size);
    sha256_finalize(&buff);
    sha256_read_hex(&buff, hex);
}

} // namespace tq::impl
