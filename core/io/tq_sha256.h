#pragma once

// SHA-256 (FIPS 180-4): our own small implementation behind tq::sha256.
// Digits come out in lower case and without a terminator; callers add both
// the terminator and whatever case they publish.

#include "core/text/tq_string.h"

#include <cstdint>
#include <cstdio>

namespace tq::impl {

struct sha256_buff {
    uint32_t h[8];
    uint64_t size;        // bytes added so far
    uint32_t used;        // bytes pending in block
    unsigned char block[64];
};

void sha256_init(sha256_buff* buff);
void sha256_update(sha256_buff* buff, void const* data, unsigned long size);
void sha256_finalize(sha256_buff* buff);
// Writes exactly 64 hexadecimal digits, no terminator.
void sha256_read_hex(sha256_buff const* buff, char* hex);
void sha256_easy_hash_hex(void const* data, unsigned long size, char* hex);

// The lower-case digest of the rest of an open stream, read in 1 KiB chunks;
// "" when a read fails before the end of the stream.
tq::String sha256File(FILE* stream);

} // namespace tq::impl
