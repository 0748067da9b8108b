#pragma once

// The values of a binary layer, decoded from their reps on demand. Internal
// to the usdc file format: a value that cannot be decoded throws CrateError
// naming the field being read and the byte offset.
//
// A rep is inlined (the value in its low 32 bits), out of line (a file
// offset to the value) or an array (an offset to a count and the elements,
// possibly compressed). Composite values nest reps of their own; nesting is
// bounded by kVtMaxValueNesting and a value that contains itself is refused.

#include "usd/sdk/formats/usdc/crate_file.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/vt/vt_dictionary.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tq::usd {

// The items of list ops of values no schema knows.
using SdfUnregisteredValueListOp = SdfListOp<VtValue>;

namespace crate {

// Type ids of the file's type table.
enum TypeId : unsigned {
    kInvalid = 0, kBool, kUChar, kInt, kUInt, kInt64, kUInt64, kHalf, kFloat, kDouble, kString, kToken, kAssetPath,
    kMatrix2d, kMatrix3d, kMatrix4d, kQuatd, kQuatf, kQuath, kVec2d, kVec2f, kVec2h, kVec2i, kVec3d, kVec3f, kVec3h,
    kVec3i, kVec4d, kVec4f, kVec4h, kVec4i, kDictionary, kTokenListOp, kStringListOp, kPathListOp, kReferenceListOp,
    kIntListOp, kInt64ListOp, kUIntListOp, kUInt64ListOp, kPathVector, kTokenVector, kSpecifier, kPermission,
    kVariability, kVariantSelectionMap, kTimeSamples, kPayload, kDoubleVector, kLayerOffsetVector, kStringVector,
    kValueBlock, kValue, kUnregisteredValue, kUnregisteredValueListOp, kPayloadListOp, kTimeCode, kPathExpression,
    kRelocates, kTypeCount
};

class Decoder {
public:
    // where names the field (for errors); it must outlive the decoder.
    Decoder(CrateFile const& file, char const* where) : file_(file), where_(where) {}

    VtValue value(ValueRep rep);

    // Pieces shared by the composite layouts (crate_composites.cpp).
    VtDictionary dictionary(Cursor& in);
    VtValue valueCell(Cursor& in);
    VtValue listOp(unsigned type, Cursor& in);
    VtValue timeSamples(Cursor& in);
    SdfReference reference(Cursor& in);
    SdfPayload payload(Cursor& in);

    // The arrays (crate_arrays.cpp): from a rep, and n elements of a type at
    // the cursor.
    VtValue array(ValueRep rep);
    VtValue array(unsigned type, Cursor& in, std::uint64_t n, bool compressed);

    Cursor at(std::uint64_t offset);
    CrateFile const& file() const noexcept { return file_; }
    char const* where() const noexcept { return where_; }
    [[noreturn]] void error(std::uint64_t offset, std::string what) const { fail(where_, offset, std::move(what)); }
    void charge(std::uint64_t bytes, std::uint64_t offset) const { file_.charge(bytes, where_, offset); }
    // Charges the entries of a map or list; a value decoded once and named
    // again is charged its entries again, so the budget bounds the size of
    // the value as its readers walk it, not only the work of decoding it.
    void chargeEntries(std::uint64_t bytes, std::uint64_t offset)
    {
        charge(bytes, offset);
        entries_ += bytes;
    }

private:
    VtValue inlined(ValueRep rep);
    VtValue outOfLine(ValueRep rep);

    // Counts one level of nesting and marks an offset as being decoded.
    class Nest {
    public:
        Nest(Decoder& d, std::uint64_t offset);
        ~Nest();
        Nest(Nest const&) = delete;
        Nest& operator=(Nest const&) = delete;

    private:
        Decoder& d_;
    };

    CrateFile const& file_;
    char const* where_;
    std::vector<std::uint64_t> active_;
    // Values already decoded by this decoder, by rep, with the entries they
    // were charged: data that a value names many times (shared nested
    // dictionaries, samples) is decoded once, and its copies share one held
    // object.
    struct Done {
        VtValue value;
        std::uint64_t entries = 0;
    };
    std::unordered_map<std::uint64_t, Done> done_;
    std::uint64_t entries_ = 0;
};

} // namespace crate
} // namespace tq::usd
