/*
 * Builds, owns, describes, hashes and converts a tagged attribute value, where the tag says which
 * member of the shared payload is live. The of() builders set the tag first and the payload after
 * it; copyString, freeString, free and makeCopy manage payloads that hold pointers. Values are
 * read in two ways: the get() overloads adapt a value to the caller's type and leave it unchanged,
 * while convert() rewrites a target in the target's own kind and reports narrowing. The two fill
 * missing components by different rules, so one cannot replace the other.
 */
#include "quelt_sdk/model/attrdata.h"

#include "core/text/tq_stringio.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

// Indexed by the numeric value of AttrType, so the order must follow the enum: 0 gives "Null", 14
// "String" and 18 "Object". desc() and valueToString() build their texts from these names too, so
// renaming one changes their output.
char const* const s_attrTypeNames[] = {
    "Null", "Bool", "Int",  "UInt", "Real",   "Vec2", "Vec3",   "Vec4",  "Pos2",   "Pos3",
    "Quat", "Rgba", "Mat3", "Mat4", "String", "Node", "Buffer", "Array", "Object",
};

// The components as format(double) texts joined by one separator.
String joinComponents(double const* c, int n, char const* separator)
{
    String text;
    for (int i = 0; i < n; ++i) {
        if (i)
            text += separator;
        text += String::format(c[i]);
    }
    return text;
}

// The text a scalar, vector, matrix or String value is hashed and described by.
String numberText(AttrData const& d)
{
    // Each scalar kind reads its own payload member. The default branch reads payload.reals, so
    // callers deal with String, Node, Buffer and the containers before they come here.
    switch (d.tag) {
    case AttrType::Bool: return String::format(d.payload.boolean);
    case AttrType::Int: return String(d.payload.integer);
    case AttrType::UInt: return String(d.payload.uinteger);
    case AttrType::Real: return String::format(d.payload.reals[0]);
    default: return joinComponents(d.payload.reals, componentCount(d.tag), " ");
    }
}

// The low 8 bits of a colour channel scaled to 0-255, rounded half away from zero.
unsigned channel255(double v) noexcept
{
    double const r = std::round(v * 255.0);
    if (!(std::fabs(r) < 9.0e18)) // NaN, infinities and values past 64 bits
        return 0;
    // The step through long long is needed because casting a negative double straight to an
    // unsigned type is undefined. The mask wraps and does not clamp: 0.5 gives 127.5, rounded to
    // 128, but 2.0 gives 510, which comes out as 254.
    return static_cast<unsigned>(static_cast<unsigned long long>(static_cast<long long>(r)) & 0xFFu);
}

String nodeId(interfaces::INode* node)
{
    return node ? node->id() : String("null");
}

} // namespace

char const* attrTypeName(AttrType type) noexcept
{
    auto const index = static_cast<std::uint32_t>(type);
    // The bound is tested before the lookup, so a value past the table gives a placeholder and not
    // a read beyond its end.
    return index <= attrTypeLast ? s_attrTypeNames[index] : "<unknown>";
}

long long roundToInt(double x) noexcept
{
    // NaN has to go first: it fails both range comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(x))
        return 0;
    double const r = std::round(x);
    // The limit is 2^63, which a double holds exactly, so this test needs >=. The lower limit
    // -2^63 still fits, so that test is a strict <. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3, while 1e19 is clamped to INT64_MAX.
    if (r >= 9223372036854775808.0)
        return INT64_MAX;
    if (r < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<long long>(r);
}

unsigned long long roundToUInt(double x) noexcept
{
    if (std::isnan(x))
        return 0;
    double const r = std::round(x);
    if (r >= 18446744073709551616.0)
        return UINT64_MAX;
    // Values from 2^63 to just below 2^64 fit the unsigned type but not the signed one. They are
    // cast here because roundToInt would clamp them.
    if (r >= 9223372036854775808.0)
        return static_cast<unsigned long long>(r);
    // Negative values take the signed route and keep their bits: -2.5 rounds to -3 and returns
    // 18446744073709551613. Below -2^63 the signed clamp applies first, which gives 2^63.
    return static_cast<unsigned long long>(roundToInt(r));
}

// ---- Building ---------------------------------------------------------------------

namespace {
template <class T>
AttrData ofComponents(AttrType type, T const& v) noexcept
{
    AttrData d = AttrData::of(type);
    // The components are copied as one block, so T must hold nothing but contiguous doubles. The
    // assertion stops a type wider than the payload from writing past it.
    static_assert(sizeof(T) <= sizeof(AttrPayload));
    std::memcpy(d.payload.reals, v.data(), sizeof(T));
    return d;
}
} // namespace

AttrData AttrData::of(bool v) noexcept
{
    AttrData d = of(AttrType::Bool);
    d.payload.boolean = v;
    return d;
}

AttrData AttrData::of(long long v) noexcept
{
    AttrData d = of(AttrType::Int);
    d.payload.integer = v;
    return d;
}

AttrData AttrData::of(unsigned long long v) noexcept
{
    AttrData d = of(AttrType::UInt);
    d.payload.uinteger = v;
    return d;
}

AttrData AttrData::of(double v) noexcept
{
    AttrData d = of(AttrType::Real);
    d.payload.reals[0] = v;
    return d;
}

AttrData AttrData::of(math::Vec2d const& v) noexcept { return ofComponents(AttrType::Vec2, v); }
AttrData AttrData::of(math::Vec3d const& v) noexcept { return ofComponents(AttrType::Vec3, v); }
AttrData AttrData::of(math::Vec4d const& v) noexcept { return ofComponents(AttrType::Vec4, v); }
AttrData AttrData::of(math::Pos2d const& v) noexcept { return ofComponents(AttrType::Pos2, v); }
AttrData AttrData::of(math::Pos3d const& v) noexcept { return ofComponents(AttrType::Pos3, v); }
AttrData AttrData::of(math::Quatd const& v) noexcept { return ofComponents(AttrType::Quat, v); }
AttrData AttrData::of(math::Rgbad const& v) noexcept { return ofComponents(AttrType::Rgba, v); }
AttrData AttrData::of(math::Mat3d const& v) noexcept { return ofComponents(AttrType::Mat3, v); }
AttrData AttrData::of(math::Mat4d const& v) noexcept { return ofComponents(AttrType::Mat4, v); }

AttrData AttrData::of(String const& v)
{
    // The tag must be set before the text: copyString refuses a value of another kind, and it
    // frees payload.text before storing, so that pointer must start out null.
    AttrData d = of(AttrType::String);
    d.copyString(v);
    return d;
}

// ---- Ownership ----------------------------------------------------------------------

bool AttrData::copyString(char const* text)
{
    if (tag != AttrType::String)
        return false;
    // The old text is released before the new one is measured, so text must not point into this
    // value's own string.
    std::free(payload.text);
    payload.text = nullptr;
    std::size_t const len = text ? std::strlen(text) : 0;
    // Null and empty texts are both stored as a null pointer, so no block is allocated for them. A
    // failed allocation also leaves null, and the result is still true: it says only that the
    // value is a String.
    if (len) {
        auto* copy = static_cast<char*>(std::malloc(len + 1));
        if (copy) {
            std::memcpy(copy, text, len + 1);
            payload.text = copy;
        }
    }
    return true;
}

bool AttrData::freeString()
{
    if (tag != AttrType::String)
        return false;
    // The tag stays String, so the value can take a new text through copyString. A second call is
    // harmless, since free accepts null.
    std::free(payload.text);
    payload.text = nullptr;
    return true;
}

void AttrData::free()
{
    // Text, buffer data and the child list are given back with std::free, so they must come from
    // malloc. Nodes and children are given back with decRef, so whoever stores one here must hold
    // a reference for this value.
    switch (tag) {
    case AttrType::String: std::free(payload.text); break;
    case AttrType::Buffer: std::free(payload.buffer.data); break;
    case AttrType::Node:
        if (payload.node)
            payload.node->decRef();
        break;
    case AttrType::Array:
    case AttrType::Object:
        // The children are released before the array that lists them, and a slot may be null.
        for (std::uint64_t i = 0; i < payload.children.count; ++i) {
            if (payload.children.items[i])
                payload.children.items[i]->decRef();
        }
        std::free(payload.children.items);
        break;
    default: break;
    }
    // The pointers just released are dropped, so a second call does not release them again. The
    // tag is kept.
    payload = AttrPayload{};
}

void AttrData::makeCopy(AttrData const& src)
{
    // Nothing this value held before is released here, so the caller must do that first. Apart
    // from strings, pointers are copied as they are and no reference is taken: buffer data, nodes
    // and children end up shared with src.
    tag = src.tag;
    payload = src.payload;
    if (tag == AttrType::String) {
        // The assignment above has just copied src's text pointer. Without this reset copyString
        // would free src's string and then read it.
        payload.text = nullptr;
        copyString(src.payload.text);
    }
}

// ---- Texts ----------------------------------------------------------------------------

String AttrData::desc() const
{
    switch (tag) {
    case AttrType::Null: return "null";
    case AttrType::Bool:
    case AttrType::Int:
    case AttrType::UInt:
    case AttrType::Real: return numberText(*this);
    case AttrType::Vec2:
    case AttrType::Vec3:
    case AttrType::Vec4:
    case AttrType::Pos2:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Mat3:
    case AttrType::Mat4: return joinComponents(payload.reals, componentCount(tag), ",");
    case AttrType::Rgba:
        // Alpha is left out: the text names the colour as a user picks it.
        return String::format("%u,%u,%u", channel255(payload.reals[0]), channel255(payload.reals[1]),
                              channel255(payload.reals[2]));
    case AttrType::String: return String(payload.text);
    case AttrType::Node: return nodeId(payload.node);
    case AttrType::Buffer:
        return String::format("Buffer(type=%s, count=%llu)", dataTypeName(payload.buffer.type),
                              static_cast<unsigned long long>(payload.buffer.count));
    case AttrType::Array:
        return String::format("Array(type=%s, count=%llu)", attrTypeName(payload.children.elementType),
                              static_cast<unsigned long long>(payload.children.count));
    case AttrType::Object:
        return String::format("Object(inputs=%llu)", static_cast<unsigned long long>(payload.children.count));
    }
    return "Unknown attr type";
}

String AttrData::valueToString() const
{
    switch (tag) {
    case AttrType::Null: return "null";
    case AttrType::Bool:
    case AttrType::Int: return numberText(*this);
    case AttrType::UInt: {
        String const text = numberText(*this);
        // The suffix keeps the kinds apart in the text: UInt 7 becomes "7u", while Int 7 stays
        // "7".
        return text.endsWith("u") ? text : text + "u";
    }
    case AttrType::Real: {
        // "inf" already ends in f and keeps its form.
        String const text = numberText(*this);
        return text.endsWith("f") ? text : text + "f";
    }
    case AttrType::Vec2:
    case AttrType::Vec3:
    case AttrType::Vec4:
    case AttrType::Pos2:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Rgba:
    case AttrType::Mat3:
    case AttrType::Mat4:
        // Components are separated by spaces here and by commas in desc(). A colour keeps its
        // alpha and its unscaled channels, unlike the 0-255 form desc() gives.
        return String(attrTypeName(tag)).toLower(true) + "(" + numberText(*this) + ")";
    case AttrType::String: return String("\"") + String(payload.text).escape() + "\"";
    case AttrType::Node: return nodeId(payload.node);
    case AttrType::Buffer: {
        StringIO text;
        text << String(dataTypeName(payload.buffer.type)).toLower(true);
        text.print("[%llu]{", static_cast<unsigned long long>(payload.buffer.count));
        // The tag is known to be Buffer, so the empty fallback is not used; the view only borrows
        // the data while it is printed.
        text.write(StringIO(tryGetBuffer(BufRef()), true));
        text << "}";
        return String(text.buf());
    }
    case AttrType::Array:
    // Containers give an empty text here; desc() is the one that reports their counts.
    case AttrType::Object: return String();
    }
    return String();
}

unsigned long long AttrData::hash(StringVector const& exclude) const
{
    // The tag seeds the hash so that kinds with the same text start differently: Int 1 and UInt 1
    // both format as "1".
    unsigned long long h = String(static_cast<unsigned int>(tag)).hash();
    switch (tag) {
    case AttrType::Bool:
    case AttrType::Int:
    case AttrType::UInt:
    case AttrType::Real:
    case AttrType::Vec2:
    case AttrType::Vec3:
    case AttrType::Vec4:
    case AttrType::Pos2:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Rgba:
    case AttrType::Mat3:
    // The text is hashed, not the bits, so two doubles that format alike hash alike, and a change
    // to the number format changes these hashes.
    case AttrType::Mat4: return hashCombine(h, numberText(*this).hash());
    case AttrType::String: return hashCombine(h, String(payload.text).hash());
    case AttrType::Node:
        if (!payload.node)
            return h;
        // With names to leave out the node's own state matters; without, its identity.
        return hashCombine(h, exclude.empty() ? payload.node->id().hash() : payload.node->hash(exclude));
    case AttrType::Buffer: {
        AttrBuffer const& b = payload.buffer;
        // The layout goes in ahead of the bytes, so the same bytes stored under another element
        // type feed the hash differently.
        h = hashCombine(h, String(static_cast<unsigned long long>(b.count)).hash());
        h = hashCombine(h, String(static_cast<unsigned long long>(b.byteSize)).hash());
        h = hashCombine(h, String(static_cast<unsigned int>(b.type)).hash());
        h = hashCombine(h, String(static_cast<unsigned long long>(b.offset)).hash());
        return hashCombine(h, tq::hash(static_cast<char const*>(b.data), b.byteSize));
    }
    case AttrType::Array:
    case AttrType::Object:
        for (std::uint64_t i = 0; i < payload.children.count; ++i) {
            interfaces::IInput const* child = payload.children.items[i];
            // A null child, or one whose hash is 0, adds nothing, and neither the position nor the
            // count is mixed in: a list of a, null, b hashes as a list of a, b.
            unsigned long long const x = child ? child->hash(exclude) : 0;
            if (x)
                h = hashCombine(h, x);
        }
        return h;
    default: return h;
    }
}

// ---- Typed reads -----------------------------------------------------------------------

bool AttrData::get(bool& out) const noexcept
{
    // The default is written before the tag is looked at, so a refused read still leaves a defined
    // value. The other overloads also leave a default when they fail.
    out = false;
    switch (tag) {
    case AttrType::Bool: out = payload.boolean; return true;
    case AttrType::Int:
    // Non-zero means the same for signed and unsigned bits, so one member serves both. A Real is
    // refused here, although the integer overloads accept one.
    case AttrType::UInt: out = payload.uinteger != 0; return true;
    default: return false;
    }
}

bool AttrData::get(long long& out) const noexcept
{
    out = 0;
    switch (tag) {
    case AttrType::Bool: out = payload.boolean ? 1 : 0; return true;
    case AttrType::Int:
    // A UInt is read through the signed member without a range check: 18446744073709551615 reads
    // as -1.
    case AttrType::UInt: out = payload.integer; return true;
    case AttrType::Real: out = roundToInt(payload.reals[0]); return true;
    default: return false;
    }
}

bool AttrData::get(unsigned long long& out) const noexcept
{
    out = 0;
    switch (tag) {
    case AttrType::Bool: out = payload.boolean ? 1 : 0; return true;
    case AttrType::Int:
    case AttrType::UInt: out = payload.uinteger; return true;
    case AttrType::Real: out = roundToUInt(payload.reals[0]); return true;
    default: return false;
    }
}

bool AttrData::get(double& out) const noexcept
{
    out = 0.0;
    switch (tag) {
    case AttrType::Bool: out = payload.boolean ? 1.0 : 0.0; return true;
    // The two integer kinds need separate casts, since the same bits are different numbers: all
    // ones is -1.0 as Int but about 1.8e19 as UInt. Magnitudes above 2^53 may be rounded.
    case AttrType::Int: out = static_cast<double>(payload.integer); return true;
    case AttrType::UInt: out = static_cast<double>(payload.uinteger); return true;
    case AttrType::Real: out = payload.reals[0]; return true;
    default: return false;
    }
}

bool AttrData::get(math::Vec2d& out) const noexcept
{
    out = math::Vec2d::zero;
    double const* c = payload.reals;
    // A single number fills both components; wider kinds lose what follows their second one.
    if (tag == AttrType::Real) {
        out = {c[0], c[0]};
        return true;
    }
    if (!isVectorLike(tag))
        return false;
    out = {c[0], c[1]};
    return true;
}

bool AttrData::get(math::Vec3d& out) const noexcept
{
    out = math::Vec3d::zero;
    double const* c = payload.reals;
    switch (tag) {
    case AttrType::Real: out = {c[0], c[0], c[0]}; return true;
    case AttrType::Vec2:
    case AttrType::Pos2: out = {c[0], c[1], 0.0}; return true;
    case AttrType::Vec3:
    case AttrType::Vec4:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Rgba: out = {c[0], c[1], c[2]}; return true;
    default: return false;
    }
}

bool AttrData::get(math::Vec4d& out) const noexcept
{
    out = math::Vec4d::zero;
    double const* c = payload.reals;
    switch (tag) {
    // Of the sources with fewer than four components, only Pos3 gets a fourth of 1; Real, Vec2,
    // Pos2 and Vec3 get 0.
    case AttrType::Real: out = {c[0], c[0], c[0], 0.0}; return true;
    case AttrType::Vec2:
    case AttrType::Pos2: out = {c[0], c[1], 0.0, 0.0}; return true;
    case AttrType::Vec3: out = {c[0], c[1], c[2], 0.0}; return true;
    case AttrType::Pos3: out = {c[0], c[1], c[2], 1.0}; return true;
    case AttrType::Vec4:
    case AttrType::Quat:
    case AttrType::Rgba: out = {c[0], c[1], c[2], c[3]}; return true;
    default: return false;
    }
}

// A 2D point reads exactly as a 2D vector does.
bool AttrData::get(math::Pos2d& out) const noexcept
{
    math::Vec2d v;
    bool const ok = get(v);
    out = {v.x(), v.y()};
    return ok;
}

bool AttrData::get(math::Pos3d& out) const noexcept
{
    out = math::Pos3d::zero;
    double const* c = payload.reals;
    switch (tag) {
    case AttrType::Real: out = {c[0], c[0], c[0]}; return true;
    case AttrType::Vec2:
    case AttrType::Pos2: out = {c[0], c[1], 0.0}; return true;
    case AttrType::Vec3:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Rgba: out = {c[0], c[1], c[2]}; return true;
    // Quat and Rgba above just drop their fourth component; only Vec4 is divided. (2, 4, 6, 2)
    // reads as (1, 2, 3). With a w of 0 the results are infinities or NaN, and the read still
    // returns true.
    case AttrType::Vec4: {
        // A homogeneous point: divided through by w.
        double const inv = 1.0 / c[3];
        out = {c[0] * inv, c[1] * inv, c[2] * inv};
        return true;
    }
    default: return false;
    }
}

bool AttrData::get(math::Quatd& out) const noexcept
{
    out = math::Quatd::identity;
    double const* c = payload.reals;
    switch (tag) {
    // A missing fourth component becomes 1, and nothing is normalised. convert() differs: it puts
    // a Real into all four slots.
    case AttrType::Real: out = {c[0], c[0], c[0], 1.0}; return true;
    case AttrType::Vec2:
    case AttrType::Pos2: out = {c[0], c[1], 0.0, 1.0}; return true;
    case AttrType::Vec3:
    case AttrType::Pos3:
    case AttrType::Rgba: out = {c[0], c[1], c[2], 1.0}; return true;
    case AttrType::Vec4:
    case AttrType::Quat: out = {c[0], c[1], c[2], c[3]}; return true;
    default: return false;
    }
}

bool AttrData::get(math::Rgbad& out) const noexcept
{
    out = math::Rgbad::black;
    // The kind is tested here because tryGetRgba cannot report failure: its fallback would look
    // the same as a stored black.
    if (tag != AttrType::Real && !isVectorLike(tag))
        return false;
    out = tryGetRgba(math::Rgbad::black);
    return true;
}

bool AttrData::get(math::Mat3d& out) const noexcept
{
    out = math::Mat3d::identity;
    double const* c = payload.reals;
    if (tag == AttrType::Mat3) {
        std::memcpy(out.m, c, sizeof(out.m));
        return true;
    }
    if (tag == AttrType::Mat4) {
        // Takes the leading 3 x 3 block, stepping by 4 in the source and 3 in the target: for i =
        // 1, j = 2, element 6 goes to element 5. The fourth row and column are lost.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.m[3 * i + j] = c[4 * i + j];
        return true;
    }
    return false;
}

bool AttrData::get(math::Mat4d& out) const noexcept
{
    out = math::Mat4d::identity;
    double const* c = payload.reals;
    if (tag == AttrType::Mat4) {
        std::memcpy(out.m, c, sizeof(out.m));
        return true;
    }
    if (tag == AttrType::Mat3) {
        out = math::Mat4d::zero;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.m[4 * i + j] = c[3 * i + j];
        // With the rest of the fourth row and column zero, a corner of 1 makes the result the same
        // linear transform with no translation.
        out.m[15] = 1.0;
        return true;
    }
    return false;
}

bool AttrData::get(String& out) const
{
    if (tag != AttrType::String) {
        out = String();
        return false;
    }
    out = String(payload.text);
    return true;
}

math::Rgbad AttrData::tryGetRgba(math::Rgbad const& fallback) const noexcept
{
    double const* c = payload.reals;
    math::Rgbad rgba;
    int tested = 0; // how many leading components decide whether the value is 0-255
    switch (tag) {
    case AttrType::Real:
        rgba = {c[0], c[0], c[0], 1.0};
        tested = 1;
        break;
    case AttrType::Vec2:
    case AttrType::Pos2:
        rgba = {c[0], c[1], 0.0, 1.0};
        tested = 2;
        break;
    case AttrType::Vec3:
    case AttrType::Pos3:
        rgba = {c[0], c[1], c[2], 1.0};
        tested = 3;
        break;
    case AttrType::Vec4:
    case AttrType::Quat:
        rgba = {c[0], c[1], c[2], c[3]};
        tested = 4;
        break;
    // A stored colour is returned as it is, even with channels above 1; the 0-255 guess below is
    // for the other kinds.
    case AttrType::Rgba: return {c[0], c[1], c[2], c[3]};
    default: return fallback;
    }
    // One tested component above 1 scales the whole value. Vec4 (255, 0, 0, 255) becomes (1, 0, 0,
    // 1), while Vec3 (1, 1, 1) stays white because 1 is not above the limit. For four-component
    // sources the alpha is tested too.
    for (int i = 0; i < tested; ++i) {
        if (rgba.c[i] > 1.0) {
            // The alpha added above is scaled with the rest, so 0-255 colours
            // read with an alpha of 1/255.
            for (double& v : rgba.c)
                v *= 0.00392156862745098;
            break;
        }
    }
    return rgba;
}

BufRef AttrData::tryGetBuffer(BufRef const& fallback) const noexcept
{
    if (tag != AttrType::Buffer)
        return fallback;
    // The view points at this value's own data and does not own it, so it must not be used after
    // free() has released the block.
    BufRef view;
    view.ptr = payload.buffer.data;
    view.type = payload.buffer.type;
    view.count = payload.buffer.count;
    view.stride = dataTypeSize(payload.buffer.type);
    view.offset = 0;
    view.takeOwnership = false;
    return view;
}

// ---- Store conversion ------------------------------------------------------------------

bool convert(AttrData const& from, AttrData& to, bool& narrowed)
{
    narrowed = false;
    // Equal kinds are assigned whole, before the checks below, so this is the one way String,
    // Node, Buffer and container values get through.
    if (from.tag == to.tag) {
        to = from;
        return true;
    }
    AttrType const src = from.tag;
    AttrType const dst = to.tag;
    auto const srcIndex = static_cast<std::uint32_t>(src);
    // These range tests rely on the enum order: Null, then Bool to Mat4, then the kinds from
    // String on. They keep pointer kinds out on both sides, which is why the target's payload can
    // be overwritten at the end with nothing to release.
    if (src == AttrType::Null || srcIndex >= static_cast<std::uint32_t>(AttrType::String))
        return false;
    if (dst == AttrType::Null || static_cast<std::uint32_t>(dst) > static_cast<std::uint32_t>(AttrType::Mat4))
        return false;

    AttrPayload const& p = from.payload;
    // The result is built apart from the target, so a refused conversion leaves the target
    // unchanged.
    AttrPayload out{};

    if (src == AttrType::Bool && isInteger(dst)) {
        out.uinteger = p.boolean ? 1 : 0;
    } else if (isInteger(src) && dst == AttrType::Bool) {
        out.boolean = p.uinteger != 0;
        // Narrowing is judged by the kinds and not by the value: Int 1 to Bool is reported, and so
        // is Real 2.0 to Int.
        narrowed = true;
    } else if (isInteger(src) && isInteger(dst)) {
        // The bits move over unchanged and no narrowing is reported, even when the number changes:
        // Int -1 becomes UInt 18446744073709551615.
        out.uinteger = p.uinteger;
    } else if (isInteger(src) && dst == AttrType::Real) {
        out.reals[0] = src == AttrType::Int ? static_cast<double>(p.integer) : static_cast<double>(p.uinteger);
    } else if (src == AttrType::Real && isInteger(dst)) {
        if (dst == AttrType::Int)
            out.integer = roundToInt(p.reals[0]);
        else
            out.uinteger = roundToUInt(p.reals[0]);
        narrowed = true;
    } else if (src == AttrType::Real && isVectorLike(dst)) {
        // The first four slots whatever the target's width, as if the real
        // were a four-component value.
        for (int i = 0; i < 4; ++i)
            out.reals[i] = p.reals[0];
    } else if (isVectorLike(src) && isVectorLike(dst)) {
        // Word for word: a narrower source lends its next payload word, a wider
        // one leaves its further components in the words past the target's.
        out = p;
        // As the extra words survive, Vec4 (1, 2, 3, 4) converted to Vec2 and back is (1, 2, 3, 4)
        // again, though the first step reports narrowing. Going from four components to fewer
        // counts, and so does three to two.
        int const n = componentCount(src);
        int const m = componentCount(dst);
        narrowed = (n == 4 && m != 4) || (n == 3 && m == 2);
    } else if (src == AttrType::Mat3 && dst == AttrType::Mat4) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.reals[4 * i + j] = p.reals[3 * i + j];
        out.reals[15] = 1.0;
    } else if (src == AttrType::Mat4 && dst == AttrType::Mat3) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.reals[3 * i + j] = p.reals[4 * i + j];
        narrowed = true;
    } else {
        // Pairs without a rule, such as Vec3 to Int or Mat3 to Vec3, end here before the target is
        // written.
        return false;
    }
    to.payload = out;
    return true;
}

} // namespace tq::quelt_sdk::impl
