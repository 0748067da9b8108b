/*
 * Unpacks LZ4 data that starts with a chunk-count byte into a buffer the caller owns. The count
 * selects one of two layouts, and both go through the same bounded block decoder, whose -1 becomes
 * a return of 0 with a message. A block that expands to nothing also gives 0, so only the message
 * tells the two apart, and success leaves the string untouched.
 */
#include "usd/sdk/tf/tf_fast_compression.h"

#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace tq::usd {

namespace {

std::size_t fail(std::string* error, std::string what)
{
    if (error)
        *error = std::move(what);
    return 0;
}

// One block into at most capacity bytes; -1 when the block is corrupt or
// would not fit. liblz4's safe decoder checks every literal, match and
// write against both buffers.
long long decodeBlock(char const* in, std::size_t inSize, char* out, std::size_t capacity)
{
    constexpr std::size_t intMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (inSize > intMax)
        return -1;
    // liblz4 takes int sizes. An oversized capacity is lowered instead of refused, which costs
    // nothing because kMaxBlock is below the int limit.
    int const cap = static_cast<int>(capacity < intMax ? capacity : intMax);
    int const n = LZ4_decompress_safe(in, out, static_cast<int>(inSize), cap);
    return n < 0 ? -1 : n;
}

} // namespace

std::size_t TfFastCompression::DecompressFromBuffer(char const* compressed, char* output, std::size_t compressedSize,
                                                    std::size_t maxOutputSize, std::string* error)
{
    if (compressedSize < 1)
        return fail(error, "no chunk count");
    // Read as unsigned, so a byte of 0x80 is 128 and fails the limit below instead of turning
    // negative.
    auto const chunks = static_cast<unsigned char>(compressed[0]);
    if (chunks == 0) {
        long long const n = decodeBlock(compressed + 1, compressedSize - 1, output, maxOutputSize);
        if (n < 0)
            return fail(error, "corrupt LZ4 block or output above " + std::to_string(maxOutputSize) + " bytes");
        return static_cast<std::size_t>(n);
    }
    if (chunks > kMaxChunks)
        return fail(error, "chunk count " + std::to_string(chunks) + " above " + std::to_string(kMaxChunks));
    std::size_t in = 1, out = 0;
    for (unsigned c = 0; c < chunks; ++c) {
        std::int32_t size = 0;
        // in never exceeds compressedSize, so this subtraction cannot wrap.
        if (compressedSize - in < sizeof size)
            return fail(error, "chunk " + std::to_string(c) + " header past the input");
        // Headers have no alignment (the first sits at offset 1), hence the copy.
        std::memcpy(&size, compressed + in, sizeof size);
        in += sizeof size;
        // in is already past the header: with 10 bytes in all, the first chunk may claim at most
        // 5.
        if (size < 0 || static_cast<std::size_t>(size) > compressedSize - in)
            return fail(error, "chunk " + std::to_string(c) + " of " + std::to_string(size) + " bytes past the input");
        long long const n = decodeBlock(compressed + in, static_cast<std::size_t>(size), output + out,
                                        maxOutputSize - out);
        if (n < 0)
            return fail(error, "corrupt LZ4 block in chunk " + std::to_string(c));
        bool const last = c + 1 == chunks;
        if (!last && static_cast<std::size_t>(n) != kMaxBlock)
            return fail(error, "chunk " + std::to_string(c) + " is short");
        in += static_cast<std::size_t>(size);
        out += static_cast<std::size_t>(n);
    }
    if (in != compressedSize)
        return fail(error, "bytes after the last chunk");
    return out;
}

} // namespace tq::usd
