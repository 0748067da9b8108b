#pragma once

// The integer coding of binary layers, applied before block compression:
// each value is stored as its difference from the previous one, the most
// common difference once, and the others in 1, 2 or 4 bytes (2, 4 or 8 in
// the 64-bit form) chosen by a 2-bit code per value. The element count is
// not stored; the caller knows it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tq::usd {

class Usd_IntegerCompression {
public:
    // The bytes an encoded buffer of numInts values can take at most: the
    // decompression output a reader must allow for.
    static std::size_t GetDecodedBufferSize(std::size_t numInts) noexcept;
    // What DecompressFromBuffer needs as working space (the block-decoded
    // buffer).
    static std::size_t GetDecompressionWorkingSpaceSize(std::size_t numInts) noexcept;

    // Block-decompresses then decodes numInts values. workingSpace, when
    // given, holds GetDecompressionWorkingSpaceSize(numInts) bytes; without it
    // the call allocates. False (with the reason in *error) on corrupt input.
    static bool DecompressFromBuffer(char const* compressed, std::size_t compressedSize, std::int32_t* ints,
                                     std::size_t numInts, std::string* error = nullptr, char* workingSpace = nullptr);
    static bool DecompressFromBuffer(char const* compressed, std::size_t compressedSize, std::uint32_t* ints,
                                     std::size_t numInts, std::string* error = nullptr, char* workingSpace = nullptr);
    // Decodes an already block-decoded buffer.
    static bool DecodeFromBuffer(char const* encoded, std::size_t encodedSize, std::int32_t* ints, std::size_t numInts,
                                 std::string* error = nullptr);
};

class Usd_IntegerCompression64 {
public:
    static std::size_t GetDecodedBufferSize(std::size_t numInts) noexcept;
    static std::size_t GetDecompressionWorkingSpaceSize(std::size_t numInts) noexcept;
    static bool DecompressFromBuffer(char const* compressed, std::size_t compressedSize, std::int64_t* ints,
                                     std::size_t numInts, std::string* error = nullptr, char* workingSpace = nullptr);
    static bool DecompressFromBuffer(char const* compressed, std::size_t compressedSize, std::uint64_t* ints,
                                     std::size_t numInts, std::string* error = nullptr, char* workingSpace = nullptr);
    static bool DecodeFromBuffer(char const* encoded, std::size_t encodedSize, std::int64_t* ints, std::size_t numInts,
                                 std::string* error = nullptr);
};

} // namespace tq::usd
