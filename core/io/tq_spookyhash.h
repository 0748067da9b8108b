#pragma once

#include <cstddef>
#include <cstdint>

namespace tq {

// SpookyHash V2, the 128-bit non-cryptographic hash by Bob Jenkins (public
// domain algorithm). Messages are read as little-endian 64-bit words, so the
// values are the same on every platform we build for.
class SpookyHash {
public:
    // Hashes length bytes at message. On entry *hash1 and *hash2 are the two
    // seeds; on return they hold the two halves of the 128-bit hash.
    static void Hash128(void const* message, size_t length, uint64_t* hash1, uint64_t* hash2);

private:
    static void shortHash(uint8_t const* message, size_t length, uint64_t* hash1, uint64_t* hash2);
};

} // namespace tq
