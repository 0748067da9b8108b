#pragma once

// The tagged attribute value held by inputs, metadata and undo records: a
// 32-bit type tag and a fixed 128-byte payload. Scalars, vectors and matrices
// live in the payload itself; only texts, buffers and child lists allocate.
//
// The record is plain on purpose: it has no destructor and copies word for
// word, so its owner decides when what the payload points to is released
// (free, freeString) and copies that must own their text use makeCopy.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

// Highest valid tag; any larger number names no type.
inline constexpr std::uint32_t attrTypeLast = static_cast<std::uint32_t>(AttrType::Object);

// "Null" .. "Object"; "<unknown>" past the table.
char const* attrTypeName(AttrType type) noexcept;

// The largest buffer a scene file may ask for. A file states element counts
// of its own choosing, and a buffer is allocated whole before its elements
// are read, so a reader refuses any count beyond this first.
inline constexpr std::uint64_t maxBufferBytes = 1ull << 32;

// The payload of a Buffer value: the block belongs to the value.
struct AttrBuffer {
    void* data;
    std::uint64_t count;
    std::uint64_t byteSize; // count * element size
    DataType type;
    std::uint64_t offset; // as it came with the buffer reference; the data starts at `data`
};

// The payload of an Array or Object value: one counted reference per child.
struct AttrChildren {
    interfaces::IInput** items; // C-allocated, room for bit_ceil(count) (see childBlockBytes)
    std::uint64_t count;
    std::uint64_t byteSize; // count * 8
    AttrType elementType;   // Array only
};

union AttrPayload {
    std::uint64_t words[16];
    double reals[16];
    bool boolean;
    long long integer;
    unsigned long long uinteger;
    char* text; // C-allocated, NUL-terminated; null for the empty text
    interfaces::INode* node;
    AttrBuffer buffer;
    AttrChildren children;
};

static_assert(sizeof(AttrPayload) == 128);

struct AttrData {
    AttrType tag = AttrType::Null;
    AttrPayload payload{}; // zero-filled

    // ---- Building values of the plain kinds and of text ----------------------
    static AttrData of(AttrType type) noexcept
    {
        AttrData d;
        d.tag = type;
        return d;
    }
    static AttrData of(bool v) noexcept;
    static AttrData of(long long v) noexcept;
    static AttrData of(unsigned long long v) noexcept;
    static AttrData of(double v) noexcept;
    static AttrData of(math::Vec2d const& v) noexcept;
    static AttrData of(math::Vec3d const& v) noexcept;
    static AttrData of(math::Vec4d const& v) noexcept;
    static AttrData of(math::Pos2d const& v) noexcept;
    static AttrData of(math::Pos3d const& v) noexcept;
    static AttrData of(math::Quatd const& v) noexcept;
    static AttrData of(math::Rgbad const& v) noexcept;
    static AttrData of(math::Mat3d const& v) noexcept;
    static AttrData of(math::Mat4d const& v) noexcept;
    // A private copy of the text (released with freeString).
    static AttrData of(String const& v);

    AttrType type() const noexcept { return tag; }

    // ---- Ownership -------------------------------------------------------------
    // String values only; false (nothing changed) for any other type.
    bool copyString(char const* text);
    bool copyString(String const& text) { return copyString(text.buf()); }
    bool freeString();
    // Releases what the payload owns, then zeroes it; the tag stays.
    void free();
    // Overwrites this value (nothing is released) with a copy of src: a private
    // copy of a text, every other payload word for word without references.
    void makeCopy(AttrData const& src);

    // ---- Texts and hash --------------------------------------------------------
    String desc() const;
    String valueToString() const;
    // Hashes the value's text forms; names in exclude are handed on to the
    // hashes of nodes and children.
    unsigned long long hash(StringVector const& exclude) const;

    // ---- Typed reads -------------------------------------------------------------
    // Each sets out to the kind's neutral value first and fills it when the
    // stored type can be read as the kind.
    bool get(bool& out) const noexcept;
    bool get(long long& out) const noexcept;
    bool get(unsigned long long& out) const noexcept;
    bool get(double& out) const noexcept;
    bool get(math::Vec2d& out) const noexcept;
    bool get(math::Vec3d& out) const noexcept;
    bool get(math::Vec4d& out) const noexcept;
    bool get(math::Pos2d& out) const noexcept;
    bool get(math::Pos3d& out) const noexcept;
    bool get(math::Quatd& out) const noexcept;
    bool get(math::Rgbad& out) const noexcept;
    bool get(math::Mat3d& out) const noexcept;
    bool get(math::Mat4d& out) const noexcept;
    bool get(String& out) const;

    // Scalars and vectors as a colour: a value with a component above 1 is
    // taken as 0-255 colour and scaled, the added alpha included.
    math::Rgbad tryGetRgba(math::Rgbad const& fallback) const noexcept;
    // A non-owning view of a Buffer value's data, else the fallback.
    BufRef tryGetBuffer(BufRef const& fallback) const noexcept;
};

// Converts from into the type already in to's tag (metadata slots keep their
// type). Narrowed reports a loss of components or precision. False, with to
// unchanged, for a pair that does not convert.
bool convert(AttrData const& from, AttrData& to, bool& narrowed);

// Rounding of reals into integers, halves away from zero. Out of range
// values saturate, NaN gives 0; a negative value read as unsigned keeps the
// bits of its signed rounding, as an Int read as UInt does.
long long roundToInt(double x) noexcept;
unsigned long long roundToUInt(double x) noexcept;

// h ^= x + 0x9e3779b9 + (h << 6) + (h >> 2)
inline unsigned long long hashCombine(unsigned long long h, unsigned long long x) noexcept
{
    return h ^ (x + 0x9e3779b9ull + (h << 6) + (h >> 2));
}

} // namespace tq::quelt_sdk::impl
