// Scalar values of a binary layer: the inline encodings (raw bytes, i8
// components of small vectors and diagonal matrices, a float standing for a
// double, a table index for texts) and the out-of-line layouts.

#include "usd/sdk/formats/usdc/crate_values.h"

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_types.h"

#include <algorithm>

namespace tq::usd::crate {

namespace {

// Copies the first sizeof(T) bytes of the word, on a little-endian host its low-order ones: 0x3C00
// read as GfHalf gives 1.0. The copy keeps the bit pattern, where a cast would convert the number,
// and the assertion refuses a T that would read past the word.
template <class T>
T fromBits(std::uint32_t bits) noexcept
{
    static_assert(sizeof(T) <= sizeof(bits));
    T v;
    std::memcpy(static_cast<void*>(&v), &bits, sizeof(T));
    return v;
}

// Byte i counted from the low end, taken as signed: with bits 0x01FE, byte 0 is -2 and byte 1 is
// 1. i must stay below 4, since shifting a 32-bit word by 32 or more is undefined.
std::int8_t byteOf(std::uint32_t bits, unsigned i) noexcept
{
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A vector inlined as one i8 per component.
template <class V>
V smallVector(std::uint32_t bits) noexcept
{
    V v;
    // Component 0 sits in the lowest byte, so 0x0003FF01 gives the vector (1, -1, 3). The detour
    // through float lets one expression serve int, half, float and double components, and float
    // holds every i8 exactly.
    for (std::size_t i = 0; i < V::dimension; ++i)
        v[i] = static_cast<typename V::ScalarType>(static_cast<float>(byteOf(bits, static_cast<unsigned>(i))));
    return v;
}

// A matrix inlined as one i8 per diagonal entry.
template <class M>
M diagonalMatrix(std::uint32_t bits) noexcept
{
    M m;
    // Row i takes byte i, so 0x01010101 puts 1 in all four diagonal entries of a GfMatrix4d.
    for (std::size_t i = 0; i < M::numRows; ++i)
        m[i][i] = byteOf(bits, static_cast<unsigned>(i));
    return m;
}

template <class Q>
Q quat(Cursor& in)
{
    using S = typename Q::ScalarType;
    // Imaginary part first in the file, the real part last.
    S const i = in.read<S>(), j = in.read<S>(), k = in.read<S>(), r = in.read<S>();
    // The four reads above are separate declarators, which run left to right. Written as arguments
    // of this call their order would be unspecified and the parts could be swapped.
    return Q(r, i, j, k);
}

template <class T>
T pod(Cursor& in)
{
    return in.read<T>();
}

} // namespace

// Marks the value at an offset as being decoded for as long as the guard lives; active_ thus lists
// the enclosing values, outermost first. When a check fails the constructor is left before the
// push, so no destructor runs and active_ stays balanced.
Decoder::Nest::Nest(Decoder& d, std::uint64_t offset) : d_(d)
{
    // Tested before the push, so active_ never holds more than the limit. This bounds the
    // recursion and also the length of the linear search below.
    if (d_.active_.size() >= kVtMaxValueNesting)
        d_.error(offset, "values nest deeper than " + std::to_string(kVtMaxValueNesting));
    // If the value at 100 holds one at 200 that leads back to 100, active_ is {100, 200} and the
    // search finds 100. Two neighbours may still share an offset, as the first has been popped by
    // the time the second is decoded.
    if (std::find(d_.active_.begin(), d_.active_.end(), offset) != d_.active_.end())
        d_.error(offset, "the value contains itself");
    d_.active_.push_back(offset);
}

// Guards end in the reverse order of their creation, also while an exception unwinds, so the last
// entry is the guard's own.
Decoder::Nest::~Nest() { d_.active_.pop_back(); }

Cursor Decoder::at(std::uint64_t offset)
{
    CrateBytes const& bytes = file_.bytes();
    // Only the start is checked here: an offset within the leading kBootstrapSize bytes or at the
    // very end of the file is refused, while the value's length is left to whoever reads through
    // the cursor.
    if (offset < kBootstrapSize || offset >= bytes.size)
        error(offset, "value offset outside the file of " + std::to_string(bytes.size) + " bytes");
    return Cursor(bytes, offset, bytes.size, where_);
}

// Turns a rep into a value: refuses bad types and flags, decodes inlined scalars directly, and
// keeps everything else in done_, so that a rep met again is not decoded twice.
VtValue Decoder::value(ValueRep rep)
{
    unsigned const type = rep.type();
    if (type == kInvalid || type >= kTypeCount)
        error(rep.payload(), "unknown value type " + std::to_string(type));
    if (!rep.isArray() && rep.isCompressed())
        error(rep.payload(), "a scalar of type " + std::to_string(type) + " marked compressed");
    // An inlined array is not taken here; it goes on to array() below.
    if (rep.isInlined() && !rep.isArray())
        return inlined(rep);
    // The key is the whole rep, not just its offset, so the same bytes read as another type or as
    // an array get their own entry.
    if (auto const it = done_.find(rep.bits); it != done_.end()) {
        // A reused value is charged again for the entries its first decoding counted. If that was
        // 1000 entries, 50 uses are charged as 50 decodings would be, so sharing does not get
        // around the count.
        chargeEntries(it->second.entries, rep.payload());
        return it->second.value;
    }
    std::uint64_t const entriesBefore = entries_;
    VtValue v = rep.isArray() ? array(rep) : outOfLine(rep);
    // Stored only once decoding has succeeded. The difference also takes in whatever nested values
    // added to entries_ meanwhile.
    done_.emplace(rep.bits, Done{v, entries_ - entriesBefore});
    return v;
}

VtValue Decoder::inlined(ValueRep rep)
{
    // Inlined data occupies the low 32 bits of the payload; higher bits are dropped. The payload
    // stands in for an offset in error messages, as there is no separate place in the file to
    // name.
    auto const bits = static_cast<std::uint32_t>(rep.payload());
    std::uint64_t const where = rep.payload();
    switch (rep.type()) {
    case kBool: return VtValue((bits & 0xFF) != 0);
    case kUChar: return VtValue(fromBits<unsigned char>(bits));
    case kInt: return VtValue(fromBits<int>(bits));
    case kUInt: return VtValue(fromBits<unsigned int>(bits));
    // Going through int32 extends the sign, so 0xFFFFFFFF becomes -1. The unsigned case below
    // fills with zeros and gives 4294967295.
    case kInt64: return VtValue(static_cast<std::int64_t>(fromBits<std::int32_t>(bits)));
    case kUInt64: return VtValue(static_cast<std::uint64_t>(bits));
    case kHalf: return VtValue(fromBits<GfHalf>(bits));
    case kFloat: return VtValue(fromBits<float>(bits));
    // The word is a float pattern and the widening is exact: 0x3F000000 gives 0.5.
    case kDouble: return VtValue(static_cast<double>(fromBits<float>(bits)));
    case kString: return VtValue(file_.string(bits, where_, where));
    case kToken: return VtValue(file_.token(bits, where_, where));
    case kAssetPath: return VtValue(SdfAssetPath(file_.token(bits, where_, where).GetString()));
    case kMatrix2d: return VtValue(diagonalMatrix<GfMatrix2d>(bits));
    case kMatrix3d: return VtValue(diagonalMatrix<GfMatrix3d>(bits));
    case kMatrix4d: return VtValue(diagonalMatrix<GfMatrix4d>(bits));
    case kVec2d: return VtValue(smallVector<GfVec2d>(bits));
    case kVec2f: return VtValue(smallVector<GfVec2f>(bits));
    // Four bytes hold two halves whole, so they are stored as they are.
    case kVec2h: return VtValue(fromBits<GfVec2h>(bits));
    case kVec2i: return VtValue(smallVector<GfVec2i>(bits));
    case kVec3d: return VtValue(smallVector<GfVec3d>(bits));
    case kVec3f: return VtValue(smallVector<GfVec3f>(bits));
    case kVec3h: return VtValue(smallVector<GfVec3h>(bits));
    case kVec3i: return VtValue(smallVector<GfVec3i>(bits));
    case kVec4d: return VtValue(smallVector<GfVec4d>(bits));
    case kVec4f: return VtValue(smallVector<GfVec4f>(bits));
    case kVec4h: return VtValue(smallVector<GfVec4h>(bits));
    case kVec4i: return VtValue(smallVector<GfVec4i>(bits));
    // Only the empty dictionary has an inline form, so the payload is not looked at.
    case kDictionary: return VtValue(VtDictionary());
    case kSpecifier:
        // bits is unsigned, so one upper bound covers the whole range before the cast to the enum.
        if (bits > SdfSpecifierClass)
            error(where, "specifier " + std::to_string(bits));
        return VtValue(static_cast<SdfSpecifier>(bits));
    case kPermission:
        if (bits > SdfPermissionPrivate)
            error(where, "permission " + std::to_string(bits));
        return VtValue(static_cast<SdfPermission>(bits));
    case kVariability:
        // 2 is the retired "config" variability, read as uniform.
        if (bits > 2)
            error(where, "variability " + std::to_string(bits));
        return VtValue(bits == 0 ? SdfVariabilityVarying : SdfVariabilityUniform);
    case kValueBlock: return VtValue(SdfValueBlock());
    default: break;
    }
    // Quaternions, list operations and vectors, among others, end here. The call does not return,
    // which is why no return statement follows.
    error(where, "a value of type " + std::to_string(rep.type()) + " cannot be inlined");
}

VtValue Decoder::outOfLine(ValueRep rep)
{
    std::uint64_t const offset = rep.payload();
    Cursor in = at(offset);
    // The guard needs a name: an unnamed temporary would be gone at the end of this statement, and
    // nested values decoded in the switch would no longer see this offset as active.
    Nest const nest(*this, offset);
    switch (rep.type()) {
    // Read as a byte and compared, so any nonzero byte counts as true; a bool object holding some
    // other bit pattern would be undefined.
    case kBool: return VtValue(pod<std::uint8_t>(in) != 0);
    case kUChar: return VtValue(pod<unsigned char>(in));
    case kInt: return VtValue(pod<int>(in));
    case kUInt: return VtValue(pod<unsigned int>(in));
    case kInt64: return VtValue(pod<std::int64_t>(in));
    case kUInt64: return VtValue(pod<std::uint64_t>(in));
    case kHalf: return VtValue(pod<GfHalf>(in));
    case kFloat: return VtValue(pod<float>(in));
    case kDouble: return VtValue(pod<double>(in));
    case kString: return VtValue(file_.string(in.read<std::uint32_t>(), where_, offset));
    case kToken: return VtValue(file_.token(in.read<std::uint32_t>(), where_, offset));
    case kAssetPath: return VtValue(SdfAssetPath(file_.token(in.read<std::uint32_t>(), where_, offset).GetString()));
    case kMatrix2d: return VtValue(pod<GfMatrix2d>(in));
    case kMatrix3d: return VtValue(pod<GfMatrix3d>(in));
    case kMatrix4d: return VtValue(pod<GfMatrix4d>(in));
    case kQuatd: return VtValue(quat<GfQuatd>(in));
    case kQuatf: return VtValue(quat<GfQuatf>(in));
    case kQuath: return VtValue(quat<GfQuath>(in));
    case kVec2d: return VtValue(pod<GfVec2d>(in));
    case kVec2f: return VtValue(pod<GfVec2f>(in));
    case kVec2h: return VtValue(pod<GfVec2h>(in));
    case kVec2i: return VtValue(pod<GfVec2i>(in));
    case kVec3d: return VtValue(pod<GfVec3d>(in));
    case kVec3f: return VtValue(pod<GfVec3f>(in));
    case kVec3h: return VtValue(pod<GfVec3h>(in));
    case kVec3i: return VtValue(pod<GfVec3i>(in));
    case kVec4d: return VtValue(pod<GfVec4d>(in));
    case kVec4f: return VtValue(pod<GfVec4f>(in));
    case kVec4h: return VtValue(pod<GfVec4h>(in));
    case kVec4i: return VtValue(pod<GfVec4i>(in));
    case kDictionary: return VtValue(dictionary(in));
    case kTokenListOp:
    case kStringListOp:
    case kPathListOp:
    case kReferenceListOp:
    case kIntListOp:
    case kInt64ListOp:
    case kUIntListOp:
    case kUInt64ListOp:
    case kUnregisteredValueListOp:
    case kPayloadListOp: return listOp(rep.type(), in);
    case kPathVector:
    case kTokenVector:
    case kStringVector: {
        std::uint64_t const n = in.read<std::uint64_t>();
        // The count comes from the file, so it is held against the bytes left before it sizes
        // anything. The charge is separate because a four-byte index grows into a larger object in
        // memory.
        in.needItems(n, sizeof(std::uint32_t), "vector");
        charge(n * sizeof(SdfPath), offset);
        // Reads one index and looks it up in the table that fits the type of out. The position is
        // taken before the read, so an error points at the index itself and not past it.
        auto const item = [&](auto& out) {
            std::uint64_t const itemAt = in.tell();
            std::uint32_t const index = in.read<std::uint32_t>();
            using T = std::decay_t<decltype(out)>;
            if constexpr (std::is_same_v<T, SdfPath>)
                out = file_.path(index, where_, itemAt);
            else if constexpr (std::is_same_v<T, TfToken>)
                out = file_.token(index, where_, itemAt);
            else
                out = file_.string(index, where_, itemAt);
        };
        if (rep.type() == kPathVector) {
            SdfPathVector v(n);
            for (SdfPath& p : v)
                item(p);
            return VtValue(std::move(v));
        }
        if (rep.type() == kTokenVector) {
            TfTokenVector v(n);
            for (TfToken& t : v)
                item(t);
            return VtValue(std::move(v));
        }
        std::vector<std::string> v(n);
        for (std::string& s : v)
            item(s);
        return VtValue(std::move(v));
    }
    case kVariantSelectionMap: {
        std::uint64_t const n = in.read<std::uint64_t>();
        in.needItems(n, 2 * sizeof(std::uint32_t), "variant selections");
        SdfVariantSelectionMap selections;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t const itemAt = in.tell();
            // The set name is read in a statement of its own. In a single assignment the
            // right-hand side is evaluated first, which would take the selection for the set.
            std::string const& set = file_.string(in.read<std::uint32_t>(), where_, itemAt);
            // When a set name occurs twice the later selection replaces the earlier one.
            selections[set] = file_.string(in.read<std::uint32_t>(), where_, itemAt + 4);
        }
        return VtValue(std::move(selections));
    }
    case kTimeSamples: return timeSamples(in);
    case kPayload: {
        SdfPayload const p = payload(in);
        // A single payload is an explicit list of one; without an asset
        // path it is the explicitly empty list (how older writers said "no payload").
        return VtValue(p.GetAssetPath().empty() ? SdfPayloadListOp::CreateExplicit()
                                                : SdfPayloadListOp::CreateExplicit({p}));
    }
    case kDoubleVector: {
        std::uint64_t const n = in.read<std::uint64_t>();
        in.needItems(n, sizeof(double), "doubles");
        charge(n * sizeof(double), offset);
        std::vector<double> v(n);
        // An empty vector's data() may be null, and memcpy must not see null
        // even for no bytes.
        if (n)
            std::memcpy(v.data(), in.take(n * sizeof(double), "doubles"), n * sizeof(double));
        return VtValue(std::move(v));
    }
    case kLayerOffsetVector: {
        std::uint64_t const n = in.read<std::uint64_t>();
        in.needItems(n, 2 * sizeof(double), "layer offsets");
        charge(n * sizeof(SdfLayerOffset), offset);
        SdfSubLayerOffsetVector v;
        v.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The offset is read ahead of the call, since the order in which arguments are
            // evaluated is unspecified and the two doubles could change places.
            double const o = in.read<double>();
            v.emplace_back(o, in.read<double>());
        }
        return VtValue(std::move(v));
    }
    case kValue:
    // Both types share one decoding; the result does not go through a case of its own for either.
    case kUnregisteredValue: return valueCell(in);
    case kTimeCode: return VtValue(SdfTimeCode(pod<double>(in)));
    case kPathExpression: return VtValue(SdfPathExpression(file_.string(in.read<std::uint32_t>(), where_, offset)));
    case kRelocates: {
        std::uint64_t const n = in.read<std::uint64_t>();
        in.needItems(n, 2 * sizeof(std::uint32_t), "relocates");
        charge(n * 2 * sizeof(SdfPath), offset);
        SdfRelocates v;
        v.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t const itemAt = in.tell();
            // As with the layer offsets, the source path is read before the call that reads its
            // target. Pairs keep their file order, and duplicates are kept too, unlike in the
            // variant selection map.
            SdfPath const& source = file_.path(in.read<std::uint32_t>(), where_, itemAt);
            v.emplace_back(source, file_.path(in.read<std::uint32_t>(), where_, itemAt + 4));
        }
        return VtValue(std::move(v));
    }
    default: break;
    }
    // Specifiers, permissions, variabilities and value blocks have only an inline form and end
    // here when their rep is not marked inlined.
    error(offset, "a value of type " + std::to_string(rep.type()) + " cannot stand out of line");
}

} // namespace tq::usd::crate
