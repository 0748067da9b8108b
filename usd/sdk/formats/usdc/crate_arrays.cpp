// Arrays of a binary layer: a count (u32 with a rank word before 0.5.0, u32
// until 0.7.0, u64 since), then the elements back to back, or, with the
// compressed bit, integer-coded ints and integral or lookup-table reals.
// Elements whose file layout is their memory layout are copied in one block.

#include "usd/sdk/formats/usdc/crate_values.h"

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/formats/usdc/usd_integer_compression.h"

#include <memory>

namespace tq::usd::crate {

namespace {

// Arrays of fewer elements are never compressed by writers (but may be
// marked so).
constexpr std::uint64_t kMinCompressedCount = 16;
// LZ4 expands its input by at most about 255 to 1, as one more length byte adds at most 255 bytes
// of output. Counts that would need more than this are refused.
constexpr std::uint64_t kMaxExpansion = 255;
// The byte ahead of a compressed array of reals says how they were coded: as whole numbers, or as
// indices into a table of distinct values.
constexpr char kIntegralCode = 'i';
constexpr char kLookupTableCode = 't';

// Charges the decoder's budget before taking the memory. The elements are left uninitialised, so
// each caller has to write all n of them, and callers check n against the bytes left before they
// come here.
template <class T>
VtArray<T> allocate(Decoder& d, std::uint64_t n, std::uint64_t at)
{
    d.charge(n * sizeof(T), at);
    VtArray<T> a;
    a.resize_for_overwrite(static_cast<std::size_t>(n));
    return a;
}

// Elements stored as their own bytes.
template <class T>
VtValue rawArray(Decoder& d, Cursor& in, std::uint64_t n)
{
    std::uint64_t const at = in.tell();
    // Compares by division, so a huge count cannot wrap. Once it passes, n * sizeof(T) is no more
    // than the bytes left.
    in.needItems(n, sizeof(T), "array elements");
    VtArray<T> a = allocate<T>(d, n, at);
    // An empty array may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n)
        std::memcpy(static_cast<void*>(a.data()), in.take(n * sizeof(T), "array elements"), n * sizeof(T));
    return VtValue(std::move(a));
}

// For elements whose file form differs from T. FileSize is what one element takes in the file and
// bounds the count, while the budget is charged for sizeof(T): a string is a 4-byte index in the
// file but a whole std::string in memory.
template <class T, std::size_t FileSize, class Read>
VtValue convertedArray(Decoder& d, Cursor& in, std::uint64_t n, Read read)
{
    std::uint64_t const at = in.tell();
    in.needItems(n, FileSize, "array elements");
    VtArray<T> a = allocate<T>(d, n, at);
    T* out = a.data();
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = read(in);
    return VtValue(std::move(a));
}

// A compressed-integer record of n values of Int's width into out.
template <class Int>
void compressedInts(Decoder& d, Cursor& in, std::uint64_t n, Int* out)
{
    std::uint64_t const at = in.tell();
    std::uint64_t const size = in.read<std::uint64_t>();
    // Done before the ratio test, so that size is already known to fit in the file when it is
    // multiplied.
    in.need(size, "compressed integers");
    // The coded form holds one common value and two bits for each element. For 2000 ints that is
    // 500 + 4 = 504 bytes, which one compressed byte cannot yield (255) but two can (510).
    if ((n + 3) / 4 + sizeof(Int) > kMaxExpansion * size)
        d.error(at, std::to_string(n) + " values cannot come from " + std::to_string(size) + " compressed bytes");
    std::string why;
    bool ok = false;
    if constexpr (sizeof(Int) == 4) {
        std::size_t const space = Usd_IntegerCompression::GetDecompressionWorkingSpaceSize(n);
        // The working space grows with n as well, so it counts against the budget like the array
        // itself.
        d.charge(space, at);
        auto working = std::make_unique_for_overwrite<char[]>(space);
        ok = Usd_IntegerCompression::DecompressFromBuffer(in.here(), size, out, n, &why, working.get());
    } else {
        std::size_t const space = Usd_IntegerCompression64::GetDecompressionWorkingSpaceSize(n);
        d.charge(space, at);
        auto working = std::make_unique_for_overwrite<char[]>(space);
        ok = Usd_IntegerCompression64::DecompressFromBuffer(in.here(), size, out, n, &why, working.get());
    }
    if (!ok)
        d.error(at, "compressed integers: " + why);
    // The decompressor read from here() without moving the cursor, so the record is stepped over
    // once it has decoded.
    in.skip(size);
}

// The bound every compressed array must meet before its elements are
// allocated: a record of n values needs at least n / 4 code bytes, which
// LZ4 makes of no fewer than n / 1020 compressed bytes.
void checkCompressedCount(Decoder& d, Cursor const& in, std::uint64_t n)
{
    // With 10 bytes left the limit is 2550 code bytes, so 10200 elements pass and 10201 are
    // refused.
    if ((n + 3) / 4 > kMaxExpansion * in.remaining())
        d.error(in.tell(), "compressed array of " + std::to_string(n) + " elements in " + std::to_string(in.remaining())
                               + " bytes");
}

template <class Int>
VtValue intArray(Decoder& d, Cursor& in, std::uint64_t n, bool compressed)
{
    // Below the minimum count the elements lie raw even when the array is marked compressed, so
    // the flag alone must not choose the path.
    if (!compressed || n < kMinCompressedCount)
        return rawArray<Int>(d, in, n);
    checkCompressedCount(d, in, n);
    VtArray<Int> a = allocate<Int>(d, n, in.tell());
    compressedInts(d, in, n, a.data());
    return VtValue(std::move(a));
}

// Reads one code byte, then either compressed integers or a table followed by compressed indices.
// Short arrays are raw and have no code byte.
template <class Real>
VtValue realArray(Decoder& d, Cursor& in, std::uint64_t n, bool compressed)
{
    if (!compressed || n < kMinCompressedCount)
        return rawArray<Real>(d, in, n);
    std::uint64_t const codeAt = in.tell();
    char const code = in.read<char>();
    checkCompressedCount(d, in, n);
    VtArray<Real> a = allocate<Real>(d, n, codeAt);
    Real* out = a.data();
    // Integers or table indices first go through a buffer of their own.
    d.charge(n * sizeof(std::int32_t), codeAt);
    // The coded integers are 32 bits wide for every real type, half and double included, so they
    // cannot be decoded in place in the output.
    auto ints = std::make_unique_for_overwrite<std::int32_t[]>(n);
    if (code == kIntegralCode) {
        compressedInts(d, in, n, ints.get());
        for (std::uint64_t i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<Real, GfHalf>)
                out[i] = GfHalf(static_cast<float>(ints[i]));
            else
                out[i] = static_cast<Real>(ints[i]);
        }
    } else if (code == kLookupTableCode) {
        // The table is a u32 count and that many reals, with the compressed indices after it. With
        // a table of 0.5 and 2.5, the indices 0, 1, 1 give 0.5, 2.5, 2.5.
        std::uint64_t const lutAt = in.tell();
        std::uint32_t const lutSize = in.read<std::uint32_t>();
        in.needItems(lutSize, sizeof(Real), "lookup table");
        char const* const lut = in.take(std::uint64_t(lutSize) * sizeof(Real), "lookup table");
        compressedInts(d, in, n, ints.get());
        for (std::uint64_t i = 0; i < n; ++i) {
            // Read as unsigned, so one comparison also catches negative indices: -1 becomes
            // 4294967295, beyond any table.
            auto const index = static_cast<std::uint32_t>(ints[i]);
            if (index >= lutSize)
                d.error(lutAt, "lookup-table index " + std::to_string(index) + " of " + std::to_string(lutSize));
            // Copied bytewise because the table sits at any offset in the file and may not be
            // aligned for Real.
            std::memcpy(static_cast<void*>(out + i), lut + std::size_t(index) * sizeof(Real), sizeof(Real));
        }
    } else {
        d.error(codeAt, "unknown compression code " + std::to_string(static_cast<unsigned char>(code)));
    }
    return VtValue(std::move(a));
}

template <class Q>
VtValue quatArray(Decoder& d, Cursor& in, std::uint64_t n)
{
    using S = typename Q::ScalarType;
    return convertedArray<Q, 4 * sizeof(S)>(d, in, n, [](Cursor& c) {
        // The file keeps the real part last, while the constructor takes it first. The reads are
        // separate declarators because those run left to right; as constructor arguments their
        // order would be unspecified.
        S const i = c.read<S>(), j = c.read<S>(), k = c.read<S>(), r = c.read<S>();
        return Q(r, i, j, k);
    });
}

} // namespace

// Checks what the rep claims, finds the count in the layout of the file's version, and hands over
// to the overload that reads elements.
VtValue Decoder::array(ValueRep rep)
{
    unsigned const type = rep.type();
    // Relies on the numeric order of the type codes. A type let through here also needs a case in
    // the switch of the other overload.
    bool const arrayType = (type >= kBool && type <= kVec4i) || type == kTimeCode || type == kPathExpression;
    if (!arrayType)
        error(rep.payload(), "values of type " + std::to_string(type) + " have no arrays");
    bool const compressed = rep.isCompressed();
    Version const v = file_.version();
    if (compressed) {
        bool const ints = type == kInt || type == kUInt || type == kInt64 || type == kUInt64;
        bool const reals = type == kHalf || type == kFloat || type == kDouble;
        // Integers may be compressed from 0.5 and reals from 0.6; the flag on any other type is an
        // error, not something to ignore.
        if (!(ints && v.atLeast(0, 5)) && !(reals && v.atLeast(0, 6)))
            error(rep.payload(), "an array of type " + std::to_string(type) + " marked compressed");
    }
    // An inlined rep with a zero payload passes, and becomes the empty array below.
    if (rep.isInlined() && rep.payload() != 0)
        error(rep.payload(), "an inlined array");
    if (rep.payload() == 0) {
        // The empty array of the element type: decode nothing but the type.
        Cursor none(file_.bytes(), 0, 0, where_);
        // The count is zero and compression is off, so the empty cursor is never read, yet the
        // result still has the right element type.
        return array(type, none, 0, false);
    }
    std::uint64_t const offset = rep.payload();
    Cursor in = at(offset);
    Nest const nest(*this, offset);
    std::uint64_t n = 0;
    if (!v.atLeast(0, 5)) {
        in.read<std::uint32_t>(); // rank, always 1
        n = in.read<std::uint32_t>();
    } else if (!v.atLeast(0, 7)) {
        n = in.read<std::uint32_t>();
    } else {
        n = in.read<std::uint64_t>();
    }
    return array(type, in, n, compressed);
}

VtValue Decoder::array(unsigned type, Cursor& in, std::uint64_t n, bool compressed)
{
    // Notes the position before reading the index, so an index that names nothing is reported
    // where it stands.
    auto const index = [&](Cursor& c) {
        std::uint64_t const itemAt = c.tell();
        return std::make_pair(c.read<std::uint32_t>(), itemAt);
    };
    switch (type) {
    // Converted and not copied: any nonzero byte means true, while a bool object may only hold 0
    // or 1.
    case kBool: return convertedArray<bool, 1>(*this, in, n, [](Cursor& c) { return c.read<std::uint8_t>() != 0; });
    case kUChar: return rawArray<unsigned char>(*this, in, n);
    case kInt: return intArray<int>(*this, in, n, compressed);
    case kUInt: return intArray<unsigned int>(*this, in, n, compressed);
    case kInt64: return intArray<std::int64_t>(*this, in, n, compressed);
    case kUInt64: return intArray<std::uint64_t>(*this, in, n, compressed);
    case kHalf: return realArray<GfHalf>(*this, in, n, compressed);
    case kFloat: return realArray<float>(*this, in, n, compressed);
    case kDouble: return realArray<double>(*this, in, n, compressed);
    case kString:
        return convertedArray<std::string, 4>(*this, in, n, [&](Cursor& c) {
            auto const [i, at] = index(c);
            return file_.string(i, where_, at);
        });
    case kToken:
        return convertedArray<TfToken, 4>(*this, in, n, [&](Cursor& c) {
            auto const [i, at] = index(c);
            return file_.token(i, where_, at);
        });
    case kAssetPath:
        // Array elements name the string table (scalars name tokens).
        return convertedArray<SdfAssetPath, 4>(*this, in, n, [&](Cursor& c) {
            auto const [i, at] = index(c);
            return SdfAssetPath(file_.string(i, where_, at));
        });
    case kPathExpression:
        return convertedArray<SdfPathExpression, 4>(*this, in, n, [&](Cursor& c) {
            auto const [i, at] = index(c);
            return SdfPathExpression(file_.string(i, where_, at));
        });
    case kTimeCode:
        return convertedArray<SdfTimeCode, 8>(*this, in, n, [](Cursor& c) { return SdfTimeCode(c.read<double>()); });
    case kMatrix2d: return rawArray<GfMatrix2d>(*this, in, n);
    case kMatrix3d: return rawArray<GfMatrix3d>(*this, in, n);
    case kMatrix4d: return rawArray<GfMatrix4d>(*this, in, n);
    case kQuatd: return quatArray<GfQuatd>(*this, in, n);
    case kQuatf: return quatArray<GfQuatf>(*this, in, n);
    case kQuath: return quatArray<GfQuath>(*this, in, n);
    case kVec2d: return rawArray<GfVec2d>(*this, in, n);
    case kVec2f: return rawArray<GfVec2f>(*this, in, n);
    case kVec2h: return rawArray<GfVec2h>(*this, in, n);
    case kVec2i: return rawArray<GfVec2i>(*this, in, n);
    case kVec3d: return rawArray<GfVec3d>(*this, in, n);
    case kVec3f: return rawArray<GfVec3f>(*this, in, n);
    case kVec3h: return rawArray<GfVec3h>(*this, in, n);
    case kVec3i: return rawArray<GfVec3i>(*this, in, n);
    case kVec4d: return rawArray<GfVec4d>(*this, in, n);
    case kVec4f: return rawArray<GfVec4f>(*this, in, n);
    case kVec4h: return rawArray<GfVec4h>(*this, in, n);
    case kVec4i: return rawArray<GfVec4i>(*this, in, n);
    default: break;
    }
    // Types without a case end here. error() must not return, since there is no value to give
    // back.
    error(in.tell(), "values of type " + std::to_string(type) + " have no arrays");
}

} // namespace tq::usd::crate
