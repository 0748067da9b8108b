#pragma once

// Message digests: MD5 (RFC 1321) of texts and SHA-256 (FIPS 180-4) of byte
// ranges and files. Every function is reentrant.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"

namespace tq {

// The 16 digest bytes of the text; empty for the empty text (the digest of
// empty input is never produced).
TQ_API ds::Vector<unsigned char> md5(String const& text);
// The same digest as 32 lower-case hexadecimal digits; "" for the empty text.
TQ_API String md5Hex(String const& text);

// 64 upper-case hexadecimal digits of the content of the file the text names,
// or of the text's own bytes when it names no regular file that can be
// opened; "" for the empty text, and "" when reading the file fails before
// its end (a partial content has no meaningful digest).
TQ_API String sha256(String const& pathOrText);
// 64 upper-case hexadecimal digits of the n bytes at data; n may be 0.
TQ_API String sha256(char const* data, unsigned long n);

} // namespace tq
