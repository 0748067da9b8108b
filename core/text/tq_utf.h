#pragma once

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"

#include <cstdint>

namespace tq {

// Reads a String code point by code point. A byte that starts no valid UTF-8
// sequence reads as U+FFFD and is skipped on its own, so every byte is read.
class TQ_API UnicodeIterator {
public:
    explicit UnicodeIterator(String const& s) : text(s), length(s.len()) {}

    // Reads the next code point into codePoint, utf8 and utf16; false at the end.
    // The three are cleared on every call, also the one that returns false.
    bool next();

    String text;
    uint64_t length = 0;
    uint64_t position = 0;         // byte offset of the next sequence
    char utf8[5] = {};             // the current code point as UTF-8, NUL-terminated
    unsigned short utf16[3] = {};  // ... as UTF-16 (second unit 0 unless a pair), 0-terminated
    unsigned int codePoint = 0;
};

namespace impl {

class Utf16 : public RefCounted {
public:
    ds::Vector<unsigned short> units;
};

class Utf32 : public RefCounted {
public:
    ds::Vector<unsigned int> units;
};

} // namespace impl

// A shared buffer of UTF-16 units. Made from a String it ends with a 0 unit,
// which counts in len().
class TQ_API String::Utf16 : public RefersTo<IRefCounted> {
public:
    explicit Utf16(String const& s);
    // n units, all 0, for a caller to fill; the filler must leave a 0 unit in it.
    explicit Utf16(unsigned long long n);
    Utf16(Utf16 const& other) noexcept = default;
    Utf16& operator=(Utf16 const& other) noexcept = default;
    ~Utf16() override;

    unsigned long long len() const noexcept { return units().size(); }
    unsigned short operator[](unsigned long i) const noexcept { return units()[i]; }
    unsigned short* buf() noexcept { return units().data(); }
    unsigned short const* buf() const noexcept { return units().data(); }

private:
    ds::Vector<unsigned short>& units() const noexcept { return impl<impl::Utf16>()->units; }
};

// A shared buffer of UTF-32 units, one per code point; see Utf16.
class TQ_API String::Utf32 : public RefersTo<IRefCounted> {
public:
    explicit Utf32(String const& s);
    explicit Utf32(unsigned long long n);
    Utf32(Utf32 const& other) noexcept = default;
    Utf32& operator=(Utf32 const& other) noexcept = default;
    ~Utf32() override;

    unsigned long long len() const noexcept { return units().size(); }
    unsigned int operator[](unsigned long i) const noexcept { return units()[i]; }
    unsigned int* buf() noexcept { return units().data(); }
    unsigned int const* buf() const noexcept { return units().data(); }

private:
    ds::Vector<unsigned int>& units() const noexcept { return impl<impl::Utf32>()->units; }
};

} // namespace tq
