/*
 * Restores arrays of 32- and 64-bit integers from a compressed block in two stages.
 * TfFastCompression first expands the block into working space, then decode rebuilds each value by
 * adding its stored difference to the running sum. The expanded data holds one full-width common
 * difference, then a two-bit code per value, then the payloads of the differences that are not the
 * common one. The public classes choose the integer width, and their DecodeFromBuffer skips the
 * first stage for data already expanded.
 */
#include "usd/sdk/usd_integer_compression.h"

#include "usd/sdk/tf_fast_compression.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace tq::usd {

namespace {

// Returns false so that callers can report and leave in one statement; with a null error the text
// is dropped.
bool fail(std::string* error, std::string what)
{
    if (error)
        *error = std::move(what);
    return false;
}

// Upper bound of the expanded form: the common difference, the codes rounded up to whole bytes,
// and every payload at full width. Five 32-bit values need 4 + 2 + 20 = 26 bytes.
template <class Int>
std::size_t decodedBufferSize(std::size_t n) noexcept
{
    return n == 0 ? 0 : sizeof(Int) + (n + 3) / 4 + sizeof(Int) * n;
}

// Payloads are packed, so p may be unaligned and is read through memcpy. Any width other than 1, 2
// or 4 reads eight bytes.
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

// Int is the signed form; sums wrap as the writer's did, so they are made in
// the unsigned type of the same width.
template <class Int>
bool decode(char const* buf, std::size_t len, Int* out, std::size_t n, std::string* error)
{
    using U = std::make_unsigned_t<Int>;
    constexpr std::size_t W = sizeof(Int);
    // Payload widths for codes 1 to 3: 1, 2 and 4 bytes for 32-bit values, 2, 4 and 8 for 64-bit
    // ones. Code 0 has no payload.
    constexpr std::size_t widths[3] = {W / 4 == 1 ? 1u : 2u, W / 4 == 1 ? 2u : 4u, W / 4 == 1 ? 4u : 8u};
    if (n == 0)
        return true;
    std::size_t const codeBytes = (n + 3) / 4;
    // Testing len < W first keeps len - W from wrapping.
    if (len < W || len - W < codeBytes)
        return fail(error, "integer codes past the decoded data (" + std::to_string(len) + " bytes for "
                               + std::to_string(n) + " values)");
    Int const common = readSigned<Int>(buf, W);
    char const* const codes = buf + W;
    std::size_t p = W + codeBytes;
    U acc = 0;
    // A 32-bit case: common 1, code byte 0x04 and payload byte 0xFE give codes 0 and 1 for two
    // values, so the differences are 1 and -2 and the outputs 1 and -1.
    for (std::size_t i = 0; i < n; ++i) {
        unsigned const c = (static_cast<unsigned char>(codes[i / 4]) >> (2 * (i % 4))) & 3u;
        Int d = common;
        if (c != 0) {
            std::size_t const s = widths[c - 1];
            // p never exceeds len, since the check before the loop and this one precede each
            // advance, so the subtraction cannot wrap. On failure the values already written to
            // out stay there.
            if (len - p < s)
                return fail(error, "integer payload past the decoded data at value " + std::to_string(i));
            d = readSigned<Int>(buf + p, s);
            p += s;
        }
        acc = static_cast<U>(acc + static_cast<U>(d));
        out[i] = static_cast<Int>(acc);
    }
    return true;
}

template <class Int>
bool decompress(char const* compressed, std::size_t compressedSize, Int* out, std::size_t n, std::string* error,
                char* workingSpace)
{
    if (n == 0)
        return true;
    // This is also the capacity given to the decompressor, so a caller's own workingSpace must
    // hold at least this many bytes.
    std::size_t const space = decodedBufferSize<Int>(n);
    std::unique_ptr<char[]> owned;
    if (!workingSpace) {
        // Left uninitialised, as decode is told to read no further than the decompressed length.
        owned = std::make_unique_for_overwrite<char[]>(space);
        workingSpace = owned.get();
    }
    std::string why;
    std::size_t const decoded = TfFastCompression::DecompressFromBuffer(compressed, workingSpace, compressedSize,
                                                                        space, &why);
    // With n above zero at least the common difference must be present, so zero bytes counts as
    // failure.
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
bool Usd_IntegerCompression::DecodeFromBuffer(char const* encoded, std::size_t encodedSize, std::int32_t* ints,
                                              std::size_t n, std::string* error)
{
    return decode(encoded, encodedSize, ints, n, error);
}

// Same layout with eight-byte values: five of them need 8 + 2 + 40 = 50 bytes.
std::size_t Usd_IntegerCompression64::GetDecodedBufferSize(std::size_t n) noexcept
{
    return decodedBufferSize<std::int64_t>(n);
}
std::size_t Usd_IntegerCompression64::GetDecompressionWorkingSpaceSize(std::size_t n) noexcept
{
    return decodedBufferSize<std::int64_t>(n);
}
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
