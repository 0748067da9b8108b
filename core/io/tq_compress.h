#pragma once

// Hexadecimal text of byte arrays and zlib packing. Every embedded resource and
// every compressed block of the binary files is unpacked through decompress().

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"

namespace tq {

// The method byte of a compressed block. Values 2 and 3 are recognised by the
// block parsers as methods but nothing packs or unpacks them.
enum class Compression : unsigned char {
    None = 0,
    Zlib = 1,
};

// 2n lower-case digits, high nibble first; no terminator.
TQ_API ds::Vector<unsigned char> encodeHex(unsigned char const* bytes, unsigned long n);
TQ_API ds::Vector<unsigned char> encodeHex(ds::Vector<unsigned char> const& bytes);

// n/2 bytes; an odd last digit is ignored and a non-digit reads as 0.
TQ_API ds::Vector<unsigned char> decodeHex(unsigned char const* digits, unsigned long n);
TQ_API ds::Vector<unsigned char> decodeHex(ds::Vector<unsigned char> const& digits);

// The packed bytes (or their hex digits); empty on failure.
TQ_API ds::Vector<unsigned char> compress(unsigned char const* bytes, unsigned long n, bool hexOutput, Compression method);
TQ_API ds::Vector<unsigned char> compress(ds::Vector<unsigned char> const& bytes, bool hexOutput, Compression method);

// Unpacks a zlib stream (or its hex digits). expectedLength is the unpacked
// size when the caller knows it, 0 otherwise; a too small value still works
// at the cost of more attempts. Empty on any failure; never logs.
TQ_API ds::Vector<unsigned char> decompress(unsigned char const* packed, unsigned long n, bool hexInput, unsigned long expectedLength);
TQ_API ds::Vector<unsigned char> decompress(ds::Vector<unsigned char> const& packed, bool hexInput, unsigned long expectedLength);

// Unpacks the text form of a compressed block: ".1.<raw>.<digits>.<hex>".
// Bytes before the first dot are ignored. expectedLength 0 accepts any raw
// length. On failure the result is empty and error says why.
TQ_API ds::Vector<unsigned char> decompress(unsigned char const* text, unsigned long n, String& error, unsigned long expectedLength);
TQ_API ds::Vector<unsigned char> decompress(String text, String& error, unsigned long expectedLength);

} // namespace tq
