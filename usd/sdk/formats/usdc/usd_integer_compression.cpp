/*
 * Turns compressed integer data back into arrays in two stages: block decompression into a working
 * buffer, then a pass that adds up the stored differences. The public 32-bit and 64-bit classes
 * are thin wrappers that pick the signed integer type, and both widths share the same templates.
 * The decoding pass measures its whole input before it writes a value, so a failed call leaves the
 * output array untouched.
 */
#include "usd/sdk/formats/usdc/usd_integer_compression.h"

#include "usd/sdk/tf/tf_fast_compression.h"

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

namespace tq::usd {

namespace {

// Returns false so that a caller can report and leave in one statement; a null error drops the
// text.
bool fail(std::string* error, std::string what)
{
    if (error)
        *error = std::move(what);
    return false;
}

// Worst case, with each difference at full width: the common difference, two code bits per value
// rounded up to whole bytes, then n integers. Five 32-bit values need at most 4 + 2 + 20 = 26
// bytes.
template <class Int>
std::size_t decodedBufferSize(std::size_t n) noexcept
{
    return n == 0 ? 0 : sizeof(Int) + (n + 3) / 4 + sizeof(Int) * n;
}

// Copies with memcpy because payload items are packed with no alignment. Widths other than 1, 2
// and 4 fall to the 8-byte case, so callers must pass only 1, 2, 4 or 8.
template <class Int>
Int readSigned(char const* p, std::size_t bytes) noexcept
{
    // Little-endian, sign-extended from its own width.
    switch (bytes) {
    case 1: {
        std::int8_t v;
        std::memcpy(&v, p, 1);
        return static_cast<Int>(v);
    }
    case 2: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<Int>(v);
    }
    case 4: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<Int>(v);
    }
    default: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return static_cast<Int>(v);
    }
    }
}

// The payload bytes of the four values one code byte describes.
template <std::size_t W>
constexpr std::array<std::uint8_t, 256> payloadTable()
{
    // Indexed by the 2-bit code. Code 0 takes no payload, since it stands for the common
    // difference; these widths must match what next consumes in decode.
    constexpr std::uint8_t widths[4] = {0, W == 4 ? 1 : 2, W == 4 ? 2 : 4, W == 4 ? 4 : 8};
    std::array<std::uint8_t, 256> t{};
    // The lowest two bits belong to the first value. For 32-bit data, byte 0xE4 holds codes 0, 1,
    // 2, 3 and so calls for 0 + 1 + 2 + 4 = 7 bytes.
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<std::uint8_t>(widths[b & 3] + widths[(b >> 2) & 3] + widths[(b >> 4) & 3] + widths[b >> 6]);
    return t;
}

// Int is the signed form; sums wrap as the writer's did, so they are made in
// the unsigned type of the same width. The payload the codes call for is
// measured first, so the loop that decodes needs no bounds checks.
template <class Int>
bool decode(char const* buf, std::size_t len, Int* out, std::size_t n, std::string* error)
{
    using U = std::make_unsigned_t<Int>;
    constexpr std::size_t W = sizeof(Int);
    static constexpr std::array<std::uint8_t, 256> kPayload = payloadTable<W>();
    if (n == 0)
        return true;
    std::size_t const codeBytes = (n + 3) / 4;
    // The length is compared with W first, because len - W would wrap around on a shorter buffer.
    if (len < W || len - W < codeBytes)
        return fail(error, "integer codes past the decoded data (" + std::to_string(len) + " bytes for "
                               + std::to_string(n) + " values)");
    auto const* const codes = reinterpret_cast<unsigned char const*>(buf + W);
    // Bits past the last value are meant to be zero; they are ignored.
    std::size_t payload = 0;
    for (std::size_t i = 0; i < n / 4; ++i)
        payload += kPayload[codes[i]];
    // The last code byte is partly filled when n is not a multiple of 4. With n = 5 the mask is 3,
    // which keeps just the fifth value's code.
    if (n % 4 != 0)
        payload += kPayload[codes[codeBytes - 1] & ((1u << (2 * (n % 4))) - 1)];
    if (payload > len - W - codeBytes)
        return fail(error, "integer payload of " + std::to_string(payload) + " bytes past the decoded data ("
                               + std::to_string(len - W - codeBytes) + " left)");
    U const common = static_cast<U>(readSigned<Int>(buf, W));
    // The payload starts right after the code bytes, and p moves through it as next reads.
    char const* p = buf + W + codeBytes;
    // The sum starts at zero, so the first difference is the first value itself. For 10, 20, 30,
    // 31 in 32 bits: common 10, code byte 0x40 and one payload byte 1 give 10, 20, 30, then 31.
    U acc = 0;
    // Narrow differences are sign-extended before the cast, so a byte 0xFF becomes -1 and adding
    // it modulo the width steps the sum down by one.
    auto const next = [&](unsigned code) -> U {
        switch (code) {
        case 0: return common;
        case 1: {
            U const d = static_cast<U>(readSigned<Int>(p, W / 4));
            p += W / 4;
            return d;
        }
        case 2: {
            U const d = static_cast<U>(readSigned<Int>(p, W / 2));
            p += W / 2;
            return d;
        }
        default: {
            U const d = static_cast<U>(readSigned<Int>(p, W));
            p += W;
            return d;
        }
        }
    };
    std::size_t i = 0;
    for (std::size_t c = 0; c < n / 4; ++c, i += 4) {
        unsigned const b = codes[c];
        if (b == 0) {
            // Four common deltas: the usual case for runs of equal steps.
            out[i] = static_cast<Int>(acc += common);
            out[i + 1] = static_cast<Int>(acc += common);
            out[i + 2] = static_cast<Int>(acc += common);
            out[i + 3] = static_cast<Int>(acc += common);
            continue;
        }
        // Each call to next may advance p, so the four must run in this order, as separate
        // statements.
        out[i] = static_cast<Int>(acc += next(b & 3));
        out[i + 1] = static_cast<Int>(acc += next((b >> 2) & 3));
        out[i + 2] = static_cast<Int>(acc += next((b >> 4) & 3));
        out[i + 3] = static_cast<Int>(acc += next(b >> 6));
    }
    // Handles the one to three values left after the full groups; i carries on from the loop
    // above.
    for (; i < n; ++i)
        out[i] = static_cast<Int>(acc += next((codes[i / 4] >> (2 * (i % 4))) & 3u));
    return true;
}

template <class Int>
bool decompress(char const* compressed, std::size_t compressedSize, Int* out, std::size_t n, std::string* error,
                char* workingSpace)
{
    if (n == 0)
        return true;
    std::size_t const space = decodedBufferSize<Int>(n);
    std::unique_ptr<char[]> owned;
    if (!workingSpace) {
        // The buffer is left uninitialised because decode is given the decompressed length and
        // reads nothing beyond it.
        owned = std::make_unique_for_overwrite<char[]>(space);
        workingSpace = owned.get();
    }
    std::string why;
    std::size_t const decoded = TfFastCompression::DecompressFromBuffer(compressed, workingSpace, compressedSize,
                                                                        space, &why);
    // Zero bytes can't be a valid result here, as n is above zero and even one value needs the
    // common difference and a code byte.
    if (decoded == 0)
        return fail(error, why.empty() ? "empty integer data" : why);
    return decode<Int>(workingSpace, decoded, out, n, error);
}

} // namespace

std::size_t Usd_IntegerCompression::GetDecodedBufferSize(std::size_t n) noexcept
{
    return decodedBufferSize<std::int32_t>(n);
}
std::size_t Usd_IntegerCompression::GetDecompressionWorkingSpaceSize(std::size_t n) noexcept
{
    return decodedBufferSize<std::int32_t>(n);
}
bool Usd_IntegerCompression::DecompressFromBuffer(char const* compressed, std::size_t compressedSize,
                                                  std::int32_t* ints, std::size_t n, std::string* error,
                                                  char* workingSpace)
{
    return decompress(compressed, compressedSize, ints, n, error, workingSpace);
}
bool Usd_IntegerCompression::DecompressFromBuffer(char const* compressed, std::size_t compressedSize,
                                                  std::uint32_t* ints, std::size_t n, std::string* error,
                                                  char* workingSpace)
{
    // Same width: the unsigned values are the signed ones reinterpreted.
    return decompress(compressed, compressedSize, reinterpret_cast<std::int32_t*>(ints), n, error, workingSpace);
}
// Skips the block stage, so encodedSize must be the number of bytes really decoded, not the
// capacity of the buffer: the bounds checks rest on it.
bool Usd_IntegerCompression::DecodeFromBuffer(char const* encoded, std::size_t encodedSize, std::int32_t* ints,
                                              std::size_t n, std::string* error)
{
    return decode(encoded, encodedSize, ints, n, error);
}

std::size_t Usd_IntegerCompression64::GetDecodedBufferSize(std::size_t n) noexcept
{
    return decodedBufferSize<std::int64_t>(n);
}
std::size_t Usd_IntegerCompression64::GetDecompressionWorkingSpaceSize(std::size_t n) noexcept
{
    return decodedBufferSize<std::int64_t>(n);
}
// Differences here take 0, 2, 4 or 8 bytes, so data written in the 32-bit form can't be read
// through this class.
bool Usd_IntegerCompression64::DecompressFromBuffer(char const* compressed, std::size_t compressedSize,
                                                    std::int64_t* ints, std::size_t n, std::string* error,
                                                    char* workingSpace)
{
    return decompress(compressed, compressedSize, ints, n, error, workingSpace);
}
bool Usd_IntegerCompression64::DecompressFromBuffer(char const* compressed, std::size_t compressedSize,
                                                    std::uint64_t* ints, std::size_t n, std::string* error,
                                                    char* workingSpace)
{
    return decompress(compressed, compressedSize, reinterpret_cast<std::int64_t*>(ints), n, error, workingSpace);
}
bool Usd_IntegerCompression64::DecodeFromBuffer(char const* encoded, std::size_t encodedSize, std::int64_t* ints,
                                                std::size_t n, std::string* error)
{
    return decode(encoded, encodedSize, ints, n, error);
}

} // namespace tq::usd
