/*
 * Computes MD5 digests of texts, and SHA-256 digests of byte ranges, texts and files. The MD5 half
 * is implemented here: the state is initialised, fed any number of times, then finalised, with one
 * block routine doing the mixing for both feeding and padding. Bytes that do not fill a block wait
 * in the state between calls. The SHA-256 half drives an external hasher through the same order of
 * init, update, finalize and read. Each digest keeps its state on the caller's stack, so calls
 * share nothing.
 */
#include "core/io/tq_digest.h"

#include "core/io/tq_compress.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_path.h"
#include "core/io/tq_sha256.h"

#include <cstdio>
#include <cstring>

namespace tq {

// The running state of one MD5 digest. The byte count is split so that the
// low word, shifted by three, is already the low word of the bit count.
struct MD5_CTX {
    // Byte count modulo 2^29; its low six bits also tell how many bytes wait in buffer.
    uint32_t lo;
    // Count of whole 2^29-byte units, which equals the high word of the bit count because 2^29
    // bytes are 2^32 bits.
    uint32_t hi;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
    unsigned char buffer[64];
    uint32_t block[16];
};

namespace {

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr unsigned S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie in 1..31, since a shift by 32 is undefined; the amounts in S run from 4 to 23.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

} // namespace

// Compresses whole 64-byte blocks; size is a multiple of 64.
void const* body(MD5_CTX* ctx, void const* data, unsigned long size)
{
    auto const* p = static_cast<unsigned char const*>(data);
    uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
    for (; size >= 64; p += 64, size -= 64) {
        for (int i = 0; i < 16; ++i) {
            unsigned char const* w = p + 4 * i;
            // Assembling the word byte by byte gives little-endian order on any host and lets data
            // be unaligned.
            ctx->block[i] = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        }
        uint32_t const sa = a, sb = b, sc = c, sd = d;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            switch (i >> 4) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // Each round reads the 16 words in its own order; here i = 16, 17, 18 picks words
                // 1, 6, 11.
                g = (5 * i + 1) & 15;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) & 15;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) & 15;
                break;
            }
            // The sum must be taken before the registers shift, because it needs the old a and the
            // f computed from the old b, c and d.
            uint32_t const sum = a + f + T[i] + ctx->block[g];
            a = d;
            d = c;
            c = b;
            b += rotl(sum, S[i >> 4][i & 3]);
        }
        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    ctx->a = a;
    ctx->b = b;
    ctx->c = c;
    ctx->d = d;
    // Points just past the last block consumed, so md5Update can carry on with the tail.
    return p;
}

namespace {

void md5Init(MD5_CTX* ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
    ctx->a = 0x67452301;
    ctx->b = 0xefcdab89;
    ctx->c = 0x98badcfe;
    ctx->d = 0x10325476;
}

// Tops up a partly filled buffer first, then compresses whole blocks straight from data, then
// stores the rest. With 60 bytes waiting and 10 arriving, 4 complete the block and 6 remain,
// matching the new count 70 & 63 = 6.
void md5Update(MD5_CTX* ctx, unsigned char const* data, unsigned long size)
{
    uint32_t const saved = ctx->lo;
    ctx->lo = (saved + static_cast<uint32_t>(size)) & 0x1fffffff;
    // A masked sum smaller than before means the low 29 bits wrapped, so one unit carries into hi;
    // the bits of size above them are added separately.
    if (ctx->lo < saved)
        ++ctx->hi;
    ctx->hi += static_cast<uint32_t>(size >> 29);

    unsigned long used = saved & 0x3f;
    if (used) {
        unsigned long const available = 64 - used;
        if (size < available) {
            std::memcpy(ctx->buffer + used, data, size);
            return;
        }
        std::memcpy(ctx->buffer + used, data, available);
        data += available;
        size -= available;
        body(ctx, ctx->buffer, 64);
    }
    if (size >= 64) {
        data = static_cast<unsigned char const*>(body(ctx, data, size & ~0x3fUL));
        size &= 0x3f;
    }
    if (size)
        std::memcpy(ctx->buffer, data, size);
}

// Writes 16 bytes to result. The padding overwrites the buffer and the state, so ctx needs md5Init
// before another digest.
void md5Final(unsigned char* result, MD5_CTX* ctx)
{
    unsigned long used = ctx->lo & 0x3f;
    ctx->buffer[used++] = 0x80;
    unsigned long available = 64 - used;
    // The last 8 bytes of the final block belong to the length. A 55-byte tail plus the 0x80
    // marker leaves exactly 8 and fits; a 56-byte tail leaves 7, so the block is zero-filled and
    // compressed and the length goes into a further one.
    if (available < 8) {
        std::memset(ctx->buffer + used, 0, available);
        body(ctx, ctx->buffer, 64);
        used = 0;
        available = 64;
    }
    std::memset(ctx->buffer + used, 0, available - 8);

    uint32_t const bitsLo = ctx->lo << 3;
    uint32_t const bitsHi = ctx->hi;
    for (int i = 0; i < 4; ++i) {
        ctx->buffer[56 + i] = static_cast<unsigned char>(bitsLo >> (8 * i));
        ctx->buffer[60 + i] = static_cast<unsigned char>(bitsHi >> (8 * i));
    }
    body(ctx, ctx->buffer, 64);

    uint32_t const words[4] = {ctx->a, ctx->b, ctx->c, ctx->d};
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i)
            result[4 * w + i] = static_cast<unsigned char>(words[w] >> (8 * i));
    }
}

} // namespace

ds::Vector<unsigned char> md5(String const& text)
{
    if (text.isEmpty())
        return ds::Vector<unsigned char>();
    ds::Vector<unsigned char> result(16);
    MD5_CTX ctx;
    md5Init(&ctx);
    md5Update(&ctx, reinterpret_cast<unsigned char const*>(text.buf()), text.len());
    md5Final(result.data(), &ctx);
    return result;
}

String md5Hex(String const& text)
{
    ds::Vector<unsigned char> const digest = md5(text);
    if (digest.empty())
        return String();
    ds::Vector<unsigned char> digits = encodeHex(digest);
    // encodeHex adds no terminator, and the String is built from a bare character pointer.
    digits.push_back(0);
    return String(reinterpret_cast<char const*>(digits.data()));
}

namespace impl {

// Hashes from the stream's current position to its end and leaves closing to the caller. An empty
// result signals a read failure; an empty file still yields a digest.
tq::String sha256File(FILE* stream)
{
    sha256_buff buff;
    sha256_init(&buff);
    unsigned char chunk[1024];
    for (;;) {
        unsigned long const got = fs::Fread(chunk, 1, sizeof chunk, stream);
        sha256_update(&buff, chunk, got);
        // A short read means end of file or an error; anything but a clean end
        // leaves a digest of part of the content, which must not pass for the
        // digest of the file.
        if (got == sizeof chunk)
            continue;
        if (std::ferror(stream) || !std::feof(stream))
            return tq::String();
        break;
    }
    sha256_finalize(&buff);
    char hex[65];
    sha256_read_hex(&buff, hex);
    hex[64] = '\0';
    return tq::String(hex);
}

} // namespace impl

// A name that passes the file check but cannot be opened falls through to hashing the text itself,
// whereas a file that opens but fails while being read returns empty, so the digest of its name is
// not mistaken for that of its content.
String sha256(String const& pathOrText)
{
    String result;
    if (pathOrText.isEmpty())
        return result;
    if (Path::isFile(pathOrText, true)) {
        if (FILE* stream = fs::Fopen(pathOrText, "rb")) {
            result = impl::sha256File(stream);
            bool const failed = result.isEmpty();
            fs::Fclose(stream);
            if (failed)
                return result;
        }
    }
    if (result.isEmpty()) {
        char hex[65];
        impl::sha256_easy_hash_hex(pathOrText.buf(), pathOrText.len(), hex);
        hex[64] = '\0';
        result = String(hex);
    }
    return result.toUpper(true);
}

String sha256(char const* data, unsigned long n)
{
    impl::sha256_buff buff;
    impl::sha256_init(&buff);
    impl::sha256_update(&buff, data, n);
    impl::sha256_finalize(&buff);
    char hex[65];
    impl::sha256_read_hex(&buff, hex);
    hex[64] = '\0';
    return String(hex).toUpper(true);
}

} // namespace tq
