/*
 * Builds a binary layer file in memory from prims, attributes and metadata. The add calls fill
 * prims_ and rootChildren_; build() then walks that tree twice, first in encodeTree to number the
 * paths, then to emit specs and fields. Along the way large values go to values_, and names are
 * interned into tokens_ and strings_. write() lays out an 88-byte header, values_, the sections
 * and a table of contents. Offsets into values_ are made absolute while values are encoded, so
 * values_ must directly follow the header, and the Tables passed to write() must come from the
 * latest build().
 */
#include "tests/usd/sdk/formats/usdc/crate_writer.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tq::usd::test {

namespace {

// A value rep is one 64-bit word: flags in bits 61 to 63, the type number from bit 48, and below
// that either a file offset or the inlined value itself.
constexpr std::uint64_t kArray = std::uint64_t(1) << 63;
constexpr std::uint64_t kInlined = std::uint64_t(1) << 62;
constexpr std::uint64_t kCompressed = std::uint64_t(1) << 61;
constexpr unsigned kTypeInt = 3, kTypeFloat = 8, kTypeString = 10, kTypeToken = 11, kTypeVec3f = 24,
                   kTypeDictionary = 31, kTypeReferenceListOp = 35, kTypeTokenVector = 41, kTypeSpecifier = 42,
                   kTypeVariantSelectionMap = 45, kTypeLayerOffsetVector = 49, kTypeStringVector = 50,
                   kTypePayloadListOp = 55;
// Int and float arrays with fewer elements than this are written plain even when compression is
// switched on.
constexpr std::size_t kMinCompressed = 16;

std::uint64_t typeBits(unsigned type) { return std::uint64_t(type) << 48; }

// Appends the object's bytes in host order, so T must be trivially copyable. The width written is
// that of T, which is why callers cast explicitly before calling.
template <class T>
void put(std::string& out, T v)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Layout: the common delta at full width, then one 2-bit code per value packed four to a byte,
// then the deltas that differ from the common one, each in the narrowest width that fits. For
// 32-bit {3,3,3,3} the deltas are 3,0,0,0, the common delta is 0, the code byte is 0x01 and the
// payload is the single byte 3, six bytes in all.
template <class Int>
std::string encodeInts(std::vector<Int> const& values)
{
    using U = std::make_unsigned_t<Int>;
    // An empty input has no common delta to write, and deltas[0] below needs at least one element.
    if (values.empty())
        return {};
    std::vector<Int> deltas(values.size());
    // The subtraction runs in the unsigned type, so a step between distant values wraps instead of
    // overflowing a signed integer. The first delta is taken against 0 and so equals the first
    // value.
    U prev = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        deltas[i] = static_cast<Int>(static_cast<U>(values[i]) - prev);
        prev = static_cast<U>(values[i]);
    }
    // The most frequent delta; ties go to the largest.
    std::map<Int, std::size_t> counts;
    for (Int d : deltas)
        ++counts[d];
    Int common = deltas[0];
    std::size_t best = 0;
    // The map iterates in ascending order, so accepting an equal count lets the larger delta
    // replace the smaller. For deltas 5, 5, 9, 9 the result is 9.
    for (auto const& [d, c] : counts)
        if (c >= best) {
            best = c;
            common = d;
        }
    std::string out;
    put(out, common);
    // Rounded up to whole bytes: five values need two code bytes, with the unused codes left at 0.
    std::string codes((values.size() + 3) / 4, '\0');
    std::string payload;
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        Int const d = deltas[i];
        unsigned code = 0;
        if (d != common) {
            // The probe argument only carries a type; its value is not used.
            auto fits = [&](auto probe) {
                using P = decltype(probe);
                return d >= std::numeric_limits<P>::min() && d <= std::numeric_limits<P>::max();
            };
            // Codes 1, 2 and 3 mean 8, 16 and 32 bits for 32-bit input, but 16, 32 and 64 bits for
            // 64-bit input. Code 0 means the common delta and adds nothing to the payload.
            if constexpr (sizeof(Int) == 4) {
                if (fits(std::int8_t{})) {
                    code = 1;
                    put(payload, static_cast<std::int8_t>(d));
                } else if (fits(std::int16_t{})) {
                    code = 2;
                    put(payload, static_cast<std::int16_t>(d));
                } else {
                    code = 3;
                    put(payload, static_cast<std::int32_t>(d));
                }
            } else {
                if (fits(std::int16_t{})) {
                    code = 1;
                    put(payload, static_cast<std::int16_t>(d));
                } else if (fits(std::int32_t{})) {
                    code = 2;
                    put(payload, static_cast<std::int32_t>(d));
                } else {
                    code = 3;
                    put(payload, static_cast<std::int64_t>(d));
                }
            }
        }
        // The first value of each group of four takes the lowest two bits. Value 5, for example,
        // lands in byte 1 at bits 2 and 3.
        codes[i / 4] = static_cast<char>(static_cast<unsigned char>(codes[i / 4]) | (code << (2 * (i % 4))));
    }
    return out + codes + payload;
}

// u64 size, then the compressed coding of the values.
std::string compressedInts(std::vector<std::int32_t> const& values)
{
    // The size prefix counts the packed bytes, not the values, so the number of values must be
    // recorded elsewhere. An empty list still gives a size of 2 followed by fastCompress's two
    // zero bytes.
    std::string const packed = fastCompress(encodeInts32(values));
    std::string out;
    put(out, static_cast<std::uint64_t>(packed.size()));
    return out + packed;
}

// Keeps the bit pattern, so the 0xFFFFFFFF that ends a field set becomes -1 and is coded as an
// ordinary small integer.
std::vector<std::int32_t> asInts(std::vector<std::uint32_t> const& v) { return {v.begin(), v.end()}; }

// True for whole numbers that fit a signed byte. NaN fails the comparison with itself, and
// infinities fail the range test.
bool smallInt(float v) { return v == std::trunc(v) && v >= -128.0f && v <= 127.0f; }

} // namespace

std::string encodeInts32(std::vector<std::int32_t> const& values) { return encodeInts(values); }
std::string encodeInts64(std::vector<std::int64_t> const& values) { return encodeInts(values); }

// Output is one zero byte followed by a single LZ4 block. The decompressed size is not stored
// here.
std::string fastCompress(std::string const& raw)
{
    if (raw.empty())
        return std::string(2, '\0'); // the chunk count and an empty block
    int const bound = LZ4_compressBound(static_cast<int>(raw.size()));
    std::string out(static_cast<std::size_t>(bound) + 1, '\0');
    // Compression starts at the second byte, leaving the zero byte in front untouched. A capacity
    // equal to the bound leaves room for input that does not shrink.
    int const n = LZ4_compress_default(raw.data(), out.data() + 1, static_cast<int>(raw.size()), bound);
    if (n <= 0)
        throw std::runtime_error("LZ4 compression failed");
    // The buffer was sized for the worst case; cutting it to the real length matters because
    // callers record size() as the packed size.
    out.resize(static_cast<std::size_t>(n) + 1);
    return out;
}

// Adds the prim and any ancestors still lacking, which get the default type name. The path must
// begin with '/': "/Root/Grid" splits into parent "/Root" and name "Grid", while "/Root" has an
// empty parent and goes into rootChildren_.
void CrateWriter::addPrim(std::string const& path, std::string const& typeName)
{
    std::size_t const slash = path.rfind('/');
    std::string const parent = path.substr(0, slash);
    if (!parent.empty() && !prims_.count(parent))
        addPrim(parent);
    // Adding a path again changes nothing, so the type name from the first call stays, also for a
    // prim that was created as somebody's parent. It also keeps the name from entering the child
    // list twice.
    if (prims_.count(path))
        return;
    Prim p;
    p.path = path;
    p.name = path.substr(slash + 1);
    p.typeName = typeName;
    prims_[path] = p;
    (parent.empty() ? rootChildren_ : prims_[parent].children).push_back(p.name);
}

void CrateWriter::addAttribute(std::string const& primPath, std::string const& name, std::string const& typeName,
                               Value value)
{
    // The prim must have been added before; at() throws std::out_of_range otherwise. Attributes
    // keep the order in which they were added, and both tree walks rely on it.
    prims_.at(primPath).attributes.push_back({name, typeName, std::move(value)});
}

// Interns a text and returns its index, which is its position in tokens_. Repeated texts get the
// same index, and an index stays valid until the next build() clears the table.
std::uint32_t CrateWriter::token(std::string const& text)
{
    auto const [it, added] = tokenIndex_.emplace(text, static_cast<std::uint32_t>(tokens_.size()));
    if (added)
        tokens_.push_back(text);
    return it->second;
}

// A string index points into strings_, whose entries are token indexes, so resolving a string
// takes two steps. The result must not be used where a token index is expected.
std::uint32_t CrateWriter::string(std::string const& text)
{
    auto const [it, added] = stringIndex_.emplace(text, static_cast<std::uint32_t>(strings_.size()));
    if (added)
        strings_.push_back(token(text));
    return it->second;
}

// Needs the finished tree walk: slotOf_ must be filled, and the slot for the empty path is the
// number of tree items. Asking for a path that is not in the tree throws.
std::uint32_t CrateWriter::pathSlot(std::string const& path)
{
    if (path.empty()) {
        // build() reads this flag once all values are encoded and counts one extra path for the
        // slot.
        emptyPathSlot_ = true;
        return static_cast<std::uint32_t>(specOf_.size()); // the slot past the tree, left empty
    }
    return slotOf_.at(path);
}

// Appends the arcs to values_ and returns a rep pointing at the header byte. That byte is followed
// by a 64-bit count, then per arc the string index, path slot, offset and scale.
std::uint64_t CrateWriter::arcListOpRep(std::vector<Arc> const& arcs, bool references)
{
    // The offset has to be taken before anything is appended. The 88 is the header size that
    // write() reserves in front of values_.
    std::uint64_t const offset = 88 + values_.size();
    // References are prepended; payloads an explicit list.
    values_ += static_cast<char>(references ? 0x20 : 0x03);
    put(values_, static_cast<std::uint64_t>(arcs.size()));
    for (Arc const& a : arcs) {
        put(values_, string(a.assetPath));
        put(values_, pathSlot(a.primPath));
        put(values_, a.offset);
        put(values_, a.scale);
        if (references)
            put(values_, std::uint64_t{0}); // no custom data
    }
    return typeBits(references ? kTypeReferenceListOp : kTypePayloadListOp) | offset;
}

// Writes a dictionary as a 64-bit count followed by entries of key string index, 64-bit skip and
// value rep. All three entries are written whenever this is called, even if count or depth is 0.
std::uint64_t CrateWriter::customDataRep(PrimMetadata const& m)
{
    auto const inlined = [](unsigned type, std::uint32_t bits) { return kInlined | typeBits(type) | bits; };
    auto const cell = [&](std::uint64_t rep) {
        // The skip is measured from its own first byte to the rep. With an inlined value nothing
        // lies between them, so it covers just its own 8 bytes.
        put(values_, std::int64_t{8});
        put(values_, rep);
    };
    std::uint64_t const offset = 88 + values_.size();
    put(values_, std::uint64_t{3});
    put(values_, string("author"));
    cell(inlined(kTypeString, string(m.author)));
    put(values_, string("count"));
    cell(inlined(kTypeInt, static_cast<std::uint32_t>(m.count)));
    // The nested dictionary is written inside its cell, which skips over it.
    put(values_, string("nested"));
    // Remembered as an index rather than a pointer, because the appends that follow may reallocate
    // values_.
    std::size_t const cellAt = values_.size();
    put(values_, std::int64_t{0});
    std::uint64_t const nestedAt = 88 + values_.size();
    put(values_, std::uint64_t{1});
    put(values_, string("depth"));
    cell(inlined(kTypeInt, static_cast<std::uint32_t>(m.depth)));
    // The nested dictionary takes 8 bytes of count, 4 of key and 16 of cell, so with the 8 bytes
    // of the skip itself the distance is 36. It is patched in before the rep is appended, at
    // exactly that position.
    std::int64_t const skip = static_cast<std::int64_t>(values_.size() - cellAt);
    std::memcpy(values_.data() + cellAt, &skip, sizeof skip);
    put(values_, typeBits(kTypeDictionary) | nestedAt);
    return typeBits(kTypeDictionary) | offset;
}

// Passes each metadata field that is set to the callback as a name and rep, having first put any
// data it points to into values_. Empty members produce no field.
void CrateWriter::primMetadataFields(PrimMetadata const& m,
                                     std::function<void(std::string const&, std::uint64_t)> const& field)
{
    if (!m.prependedReferences.empty())
        field("references", arcListOpRep(m.prependedReferences, true));
    if (!m.payloads.empty())
        field("payload", arcListOpRep(m.payloads, false));
    if (!m.variantSelections.empty()) {
        std::uint64_t const offset = 88 + values_.size();
        put(values_, static_cast<std::uint64_t>(m.variantSelections.size()));
        for (auto const& [set, selection] : m.variantSelections) {
            put(values_, string(set));
            put(values_, string(selection));
        }
        field("variantSelection", typeBits(kTypeVariantSelectionMap) | offset);
    }
    if (!m.documentation.empty())
        field("documentation", kInlined | typeBits(kTypeString) | string(m.documentation));
    // The author alone decides whether custom data appears; count and depth are left out when it
    // is empty.
    if (!m.author.empty())
        field("customData", customDataRep(m));
}

// A 64-bit count followed by 32-bit token indexes. Unlike the arrays in rep(), this count has the
// same width in every format version.
std::uint64_t CrateWriter::tokenVectorRep(std::vector<std::string> const& names)
{
    std::uint64_t const offset = 88 + values_.size();
    put(values_, static_cast<std::uint64_t>(names.size()));
    for (std::string const& n : names)
        put(values_, token(n));
    return typeBits(kTypeTokenVector) | offset;
}

// Turns a value into its 64-bit rep, appending to values_ when it cannot be inlined. The cases
// follow the order of the alternatives in Value, so reordering that variant means renumbering
// them. Empty arrays are given as a bare type and array flag, with no data and no entry in
// arrayOffsets_.
std::uint64_t CrateWriter::rep(Value const& v, std::string const& key)
{
    // The element count depends on the minor version. For 24 elements, versions below 5 write 1
    // and 24 as 32-bit numbers, versions 5 and 6 write 24 as 32 bits, and later ones write it as
    // 64 bits.
    auto const countPrefix = [&](std::size_t n) {
        if (minor_ < 5) {
            put(values_, std::uint32_t{1});
            put(values_, static_cast<std::uint32_t>(n));
        } else if (minor_ < 7) {
            put(values_, static_cast<std::uint32_t>(n));
        } else {
            put(values_, static_cast<std::uint64_t>(n));
        }
    };
    // Records where the array begins under the attribute's path. The offset refers to the count
    // prefix, not to the first element.
    auto const startArray = [&](std::size_t n) {
        std::uint64_t const offset = 88 + values_.size();
        arrayOffsets_[key] = offset;
        countPrefix(n);
        return offset;
    };
    switch (v.index()) {
    // The cast to unsigned 32 bits keeps a negative int from sign-extending over the type and flag
    // bits.
    case 0: return kInlined | typeBits(kTypeInt) | static_cast<std::uint32_t>(std::get<int>(v));
    case 1: {
        std::uint32_t bits;
        float const f = std::get<float>(v);
        std::memcpy(&bits, &f, 4);
        return kInlined | typeBits(kTypeFloat) | bits;
    }
    case 2: {
        Vec3 const p = std::get<Vec3>(v);
        // Three small whole components are packed as signed bytes, x lowest: {1, 2, -3} gives
        // 0xFD0201. {0.5, 200, 3} fails on both 0.5 and 200 and is written to values_ instead.
        if (smallInt(p.x) && smallInt(p.y) && smallInt(p.z)) {
            auto const b = [](float c) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(static_cast<std::int8_t>(c))); };
            return kInlined | typeBits(kTypeVec3f) | b(p.x) | (b(p.y) << 8) | (b(p.z) << 16);
        }
        std::uint64_t const offset = 88 + values_.size();
        put(values_, p);
        return typeBits(kTypeVec3f) | offset;
    }
    case 3: return kInlined | typeBits(kTypeToken) | token(std::get<std::string>(v));
    case 4: {
        auto const& a = std::get<std::vector<int>>(v);
        if (a.empty())
            return kArray | typeBits(kTypeInt);
        std::uint64_t const offset = startArray(a.size());
        // The count prefix is already written and is the same for both forms; the kCompressed flag
        // in the rep tells them apart.
        if (compressInts_ && minor_ >= 5 && a.size() >= kMinCompressed) {
            values_ += compressedInts(std::vector<std::int32_t>(a.begin(), a.end()));
            return kArray | kCompressed | typeBits(kTypeInt) | offset;
        }
        for (int x : a)
            put(values_, x);
        return kArray | typeBits(kTypeInt) | offset;
    }
    case 5: {
        auto const& a = std::get<std::vector<float>>(v);
        if (a.empty())
            return kArray | typeBits(kTypeFloat);
        std::uint64_t const offset = startArray(a.size());
        // The integral form holds only floats that are integers.
        bool const integral = std::all_of(a.begin(), a.end(), [](float f) { return f == std::trunc(f) && std::fabs(f) < 2e9f; });
        bool const usable = floatCompression_ == FloatCompression::LookupTable || integral;
        if (floatCompression_ != FloatCompression::None && usable && minor_ >= 6 && a.size() >= kMinCompressed) {
            if (floatCompression_ == FloatCompression::Integral) {
                values_ += 'i';
                values_ += compressedInts(std::vector<std::int32_t>(a.begin(), a.end()));
            } else {
                // The table holds distinct values in order of first appearance. Alternating 1.75
                // and 0.5 gives the table {1.75, 0.5} and indexes 0, 1, 0, 1. Since NaN compares
                // unequal to itself, each NaN would get an entry of its own.
                std::vector<float> table;
                std::vector<std::int32_t> indexes;
                for (float f : a) {
                    auto it = std::find(table.begin(), table.end(), f);
                    if (it == table.end())
                        it = table.insert(table.end(), f);
                    indexes.push_back(static_cast<std::int32_t>(it - table.begin()));
                }
                values_ += 't';
                put(values_, static_cast<std::uint32_t>(table.size()));
                for (float f : table)
                    put(values_, f);
                values_ += compressedInts(indexes);
            }
            return kArray | kCompressed | typeBits(kTypeFloat) | offset;
        }
        for (float x : a)
            put(values_, x);
        return kArray | typeBits(kTypeFloat) | offset;
    }
    case 6: {
        auto const& a = std::get<std::vector<Vec3>>(v);
        if (a.empty())
            return kArray | typeBits(kTypeVec3f);
        std::uint64_t const offset = startArray(a.size());
        // Elements are copied as they lie in memory, so Vec3 must hold just its components without
        // padding.
        values_.append(reinterpret_cast<char const*>(a.data()), a.size() * sizeof(Vec3));
        return kArray | typeBits(kTypeVec3f) | offset;
    }
    default: {
        auto const& a = std::get<std::vector<std::string>>(v);
        if (a.empty())
            return kArray | typeBits(kTypeToken);
        std::uint64_t const offset = startArray(a.size());
        for (std::string const& t : a)
            put(values_, token(t));
        return kArray | typeBits(kTypeToken) | offset;
    }
    }
}

// Appends one path and its whole subtree to the tables and records each slot in specOf_ and
// slotOf_. An empty path stands for the root, stored in slotOf_ as "/". hasSibling says whether
// the caller will emit another item at the same level.
void CrateWriter::encodeTree(std::string const& path, Tables& t, bool hasSibling)
{
    // Pre-order: the item, then its properties and child prims; a jump says
    // whether a child follows and where the next sibling is.
    std::size_t const item = t.pathIndexes.size();
    t.pathIndexes.push_back(static_cast<std::uint32_t>(item));
    // A placeholder: the jump is known only after the subtree has been written, and it is filled
    // in by item index at the end.
    t.jumps.push_back(0);
    std::vector<std::string> children;
    std::size_t properties = 0;
    if (path.empty()) {
        t.elementTokens.push_back(static_cast<std::int32_t>(token("")));
        for (std::string const& c : rootChildren_)
            children.push_back("/" + c);
    } else {
        Prim const& p = prims_.at(path);
        t.elementTokens.push_back(static_cast<std::int32_t>(token(p.name)));
        for (Attribute const& a : p.attributes)
            children.push_back(path + "." + a.name);
        properties = p.attributes.size();
        for (std::string const& c : p.children)
            children.push_back(path + "/" + c);
    }
    specOf_.push_back(static_cast<std::uint32_t>(item));
    slotOf_[path.empty() ? "/" : path] = static_cast<std::uint32_t>(item);
    for (std::size_t k = 0; k < children.size(); ++k) {
        // Properties and child prims form one sibling chain, so the last property still has a
        // sibling when child prims follow.
        bool const sibling = k + 1 < children.size();
        if (k < properties) {
            std::string const name = children[k].substr(path.size() + 1);
            t.pathIndexes.push_back(static_cast<std::uint32_t>(t.pathIndexes.size()));
            // The negative sign marks a property, which is why its token index must not be 0.
            t.elementTokens.push_back(-static_cast<std::int32_t>(token(name)));
            t.jumps.push_back(sibling ? 0 : -2);
            specOf_.push_back(t.pathIndexes.back());
            slotOf_[children[k]] = t.pathIndexes.back();
        } else {
            encodeTree(children[k], t, sibling);
        }
    }
    bool const child = !children.empty();
    // The jump is -2 for neither child nor sibling, -1 for a child only, 0 for a sibling only, and
    // otherwise the distance to the sibling. A prim with one attribute and a following sibling
    // gets 2, since the attribute lies between them.
    std::int32_t jump = -2;
    if (child && hasSibling)
        jump = static_cast<std::int32_t>(t.pathIndexes.size() - item);
    else if (child)
        jump = -1;
    else if (hasSibling)
        jump = 0;
    t.jumps[item] = jump;
}

// Resets all derived state first, so it can be run again after more prims are added. The order
// matters: the tree walk assigns path slots before references look them up, and tokens and strings
// are copied out last because encoding values keeps adding to them.
CrateWriter::Tables CrateWriter::build()
{
    Tables t;
    values_.clear();
    tokenIndex_.clear();
    tokens_.clear();
    specOf_.clear();
    slotOf_.clear();
    stringIndex_.clear();
    strings_.clear();
    emptyPathSlot_ = false;
    arrayOffsets_.clear();
    token(";-)"); // keeps real names off index 0, where a property would read as -0
    encodeTree("", t, false);
    t.pathCount = t.pathIndexes.size();

    // Fields with the same name and rep share one record. Two attributes of type "int[]" thus both
    // list the same typeName field, while data written twice to values_ has different offsets and
    // stays separate.
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> fieldIndex;
    auto const field = [&](std::string const& name, std::uint64_t rep) {
        auto const key = std::make_pair(token(name), rep);
        auto const [it, added] = fieldIndex.emplace(key, static_cast<std::uint32_t>(t.fieldTokens.size()));
        if (added) {
            t.fieldTokens.push_back(key.first);
            t.fieldReps.push_back(rep);
        }
        t.fieldSets.push_back(it->second);
    };
    // Must be called before the spec's fields are added, since it stores the current end of
    // fieldSets as their start. Each run of fields is then closed with 0xFFFFFFFF.
    auto const spec = [&](std::uint32_t slot, std::uint32_t type) {
        t.specPaths.push_back(slot);
        t.specFieldSets.push_back(static_cast<std::uint32_t>(t.fieldSets.size()));
        t.specTypes.push_back(type);
    };
    // Specs in the order of the tree walk, which visited the same paths.
    std::size_t next = 0;
    spec(specOf_[next++], 7);
    LayerMetadata const& lm = layerMetadata_;
    if (!lm.defaultPrim.empty())
        field("defaultPrim", kInlined | typeBits(kTypeToken) | token(lm.defaultPrim));
    if (!lm.documentation.empty())
        field("documentation", kInlined | typeBits(kTypeString) | string(lm.documentation));
    if (!lm.subLayers.empty()) {
        std::uint64_t const at = 88 + values_.size();
        put(values_, static_cast<std::uint64_t>(lm.subLayers.size()));
        for (std::string const& layer : lm.subLayers)
            put(values_, string(layer));
        field("subLayers", typeBits(kTypeStringVector) | at);
        // Taken after the layer names are written, because the offsets form a second, separate
        // block in values_.
        std::uint64_t const offsetsAt = 88 + values_.size();
        put(values_, static_cast<std::uint64_t>(lm.subLayerOffsets.size()));
        for (auto const& [offset, scale] : lm.subLayerOffsets) {
            put(values_, offset);
            put(values_, scale);
        }
        field("subLayerOffsets", typeBits(kTypeLayerOffsetVector) | offsetsAt);
    }
    if (!rootChildren_.empty())
        field("primChildren", tokenVectorRep(rootChildren_));
    t.fieldSets.push_back(0xFFFFFFFFu);
    // Must visit a prim, then its attributes, then its child prims, exactly as encodeTree does;
    // next pairs each spec with its slot by position alone.
    auto const visit = [&](auto& self, std::string const& path) -> void {
        Prim const& p = prims_.at(path);
        spec(specOf_[next++], 6);
        field("specifier", kInlined | typeBits(kTypeSpecifier));
        if (!p.typeName.empty())
            field("typeName", kInlined | typeBits(kTypeToken) | token(p.typeName));
        primMetadataFields(p.metadata, [&](std::string const& name, std::uint64_t rep) { field(name, rep); });
        if (!p.children.empty())
            field("primChildren", tokenVectorRep(p.children));
        if (!p.attributes.empty()) {
            std::vector<std::string> names;
            for (Attribute const& a : p.attributes)
                names.push_back(a.name);
            field("properties", tokenVectorRep(names));
        }
        t.fieldSets.push_back(0xFFFFFFFFu);
        for (Attribute const& a : p.attributes) {
            spec(specOf_[next++], 1);
            field("typeName", kInlined | typeBits(kTypeToken) | token(a.typeName));
            field("default", rep(a.value, path + "." + a.name));
            t.fieldSets.push_back(0xFFFFFFFFu);
        }
        for (std::string const& c : p.children)
            self(self, path + "/" + c);
    };
    for (std::string const& c : rootChildren_)
        visit(visit, "/" + c);
    // Checked only after all prims are visited, since references and payloads are what request the
    // empty path. The path count then exceeds the number of tree items by one.
    if (emptyPathSlot_)
        ++t.pathCount;
    t.tokens = tokens_;
    t.strings = strings_;
    return t;
}

// Joins the header, values_ and sections. values_ is read from the writer rather than from t, so
// both must stem from the same build().
std::string CrateWriter::write(Tables const& t) const
{
    std::string out(88, '\0');
    // The version takes one byte each from byte 8, with the first left at 0. The rest of the
    // header stays zero except for the table offset at byte 16.
    std::memcpy(out.data(), "PXR-USDC", 8);
    out[9] = static_cast<char>(minor_);
    out[10] = static_cast<char>(patch_);
    out += values_;
    struct Toc {
        char const* name;
        std::uint64_t start, size;
    };
    std::vector<Toc> toc;
    // The start is taken before the body is appended, so it is an absolute file offset.
    auto const section = [&](char const* name, std::string const& body) {
        toc.push_back({name, out.size(), body.size()});
        out += body;
    };
    std::string s;
    std::string raw;
    // Each token is closed by a zero byte, which is how the tokens are told apart in the joined
    // text.
    for (std::string const& tok : t.tokens)
        raw += tok + '\0';
    if (minor_ < 4) {
        writeLegacySections(t, raw, out, section);
    } else {
    std::string const packedTokens = fastCompress(raw);
    put(s, static_cast<std::uint64_t>(t.tokens.size()));
    put(s, static_cast<std::uint64_t>(raw.size()));
    put(s, static_cast<std::uint64_t>(packedTokens.size()));
    section("TOKENS", s + packedTokens);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.strings.size()));
    for (std::uint32_t x : t.strings)
        put(s, x);
    section("STRINGS", s);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.fieldTokens.size()));
    s += compressedInts(asInts(t.fieldTokens));
    // Reps are compressed as raw 8-byte words, without the delta coding used for the integer
    // lists.
    std::string reps(t.fieldReps.size() * 8, '\0');
    if (!reps.empty())
        std::memcpy(reps.data(), t.fieldReps.data(), reps.size());
    std::string const packedReps = fastCompress(reps);
    put(s, static_cast<std::uint64_t>(packedReps.size()));
    section("FIELDS", s + packedReps);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.fieldSets.size()));
    section("FIELDSETS", s + compressedInts(asInts(t.fieldSets)));
    s.clear();
    put(s, t.pathCount);
    // Both counts are needed: the first covers the empty path slot when there is one, the second
    // is the length of the three lists that follow.
    put(s, static_cast<std::uint64_t>(t.pathIndexes.size()));
    s += compressedInts(asInts(t.pathIndexes)) + compressedInts(t.elementTokens) + compressedInts(t.jumps);
    section("PATHS", s);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.specPaths.size()));
    s += compressedInts(asInts(t.specPaths)) + compressedInts(asInts(t.specFieldSets)) + compressedInts(asInts(t.specTypes));
    section("SPECS", s);
    }
    std::uint64_t const tocOffset = out.size();
    put(out, static_cast<std::uint64_t>(toc.size()));
    for (Toc const& e : toc) {
        // Names take 16 bytes padded with zeros. Copying at most 15 characters leaves a closing
        // zero.
        char name[16] = {};
        std::strncpy(name, e.name, sizeof name - 1);
        out.append(name, sizeof name);
        put(out, static_cast<std::int64_t>(e.start));
        put(out, static_cast<std::int64_t>(e.size));
    }
    // The position is known only once all sections are in place, so it is patched into the header
    // last.
    std::memcpy(out.data() + 16, &tocOffset, 8);
    return out;
}

// Before 0.4 the sections are plain: raw token text, 16-byte field records,
// a plain field-set array, the path tree as linked records (a record with a
// child and a sibling followed by the sibling's file offset) and fixed spec
// records; 0.0.1 puts four padding bytes before each path and spec record.
void CrateWriter::writeLegacySections(Tables const& t, std::string const& rawTokens, std::string& out,
                                      std::function<void(char const*, std::string const&)> const& section) const
{
    bool const padded = minor_ == 0;
    std::string s;
    put(s, static_cast<std::uint64_t>(t.tokens.size()));
    put(s, static_cast<std::uint64_t>(rawTokens.size()));
    section("TOKENS", s + rawTokens);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.strings.size()));
    for (std::uint32_t x : t.strings)
        put(s, x);
    section("STRINGS", s);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.fieldTokens.size()));
    for (std::size_t i = 0; i < t.fieldTokens.size(); ++i) {
        put(s, std::uint32_t(0));
        put(s, t.fieldTokens[i]);
        put(s, t.fieldReps[i]);
    }
    section("FIELDS", s);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.fieldSets.size()));
    for (std::uint32_t x : t.fieldSets)
        put(s, x);
    section("FIELDSETS", s);
    s.clear();
    // The records' file offsets first: a sibling offset points ahead.
    std::size_t const n = t.pathIndexes.size();
    // The fixed part is 4 bytes of path index, 4 of token, 1 of flags and 3 of padding.
    std::uint64_t const base = (padded ? 4 : 0) + 12;
    // This relies on the earlier sections already being in out: its size is where PATHS will
    // begin, and 8 skips the path count. For jumps -1, 2, -2, -2 with the first record at 1000,
    // the records lie at 1000, 1012, 1032 and 1044, and the second one stores 1044.
    std::vector<std::uint64_t> at(n + 1, out.size() + 8);
    for (std::size_t i = 0; i < n; ++i)
        at[i + 1] = at[i] + base + (t.jumps[i] > 0 ? 8 : 0);
    put(s, t.pathCount);
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t const jump = t.jumps[i];
        std::int32_t const element = t.elementTokens[i];
        // Bit 0x01 marks a child, 0x02 a sibling and 0x04 a property. The sign is moved from the
        // token into the last of these.
        std::uint8_t bits = 0;
        if (jump == -1 || jump > 0)
            bits |= 0x01;
        if (jump >= 0)
            bits |= 0x02;
        if (element < 0)
            bits |= 0x04;
        if (padded)
            put(s, std::uint32_t(0));
        put(s, t.pathIndexes[i]);
        put(s, static_cast<std::uint32_t>(element < 0 ? -element : element));
        put(s, bits);
        s.append(3, '\0');
        // Only a record with both child and sibling needs the offset. With a sibling alone, the
        // sibling is simply the next record.
        if (jump > 0)
            put(s, static_cast<std::int64_t>(at[i + static_cast<std::size_t>(jump)]));
    }
    section("PATHS", s);
    s.clear();
    put(s, static_cast<std::uint64_t>(t.specPaths.size()));
    for (std::size_t i = 0; i < t.specPaths.size(); ++i) {
        if (padded)
            put(s, std::uint32_t(0));
        put(s, t.specPaths[i]);
        put(s, t.specFieldSets[i]);
        put(s, t.specTypes[i]);
    }
    section("SPECS", s);
}

// Pairs each file name with a function that builds its bytes on demand. The lambdas that use layer
// capture it by copy, so they remain valid after this function returns.
std::vector<std::pair<std::string, std::function<std::string()>>> oracleWriterFiles()
{
    auto const layer = [](std::uint8_t minor, bool compressInts, CrateWriter::FloatCompression floats) {
        CrateWriter w(minor);
        w.setCompressInts(compressInts);
        w.setFloatCompression(floats);
        w.addPrim("/Root", "Xform");
        w.addPrim("/Root/Grid", "Mesh");
        // The int arrays and the 20 widths are long enough to pass the compression threshold, so
        // the settings alone decide their form.
        std::vector<int> counts(24, 3), indices;
        for (int i = 0; i < 72; ++i)
            indices.push_back((i * 7) % 30);
        std::vector<float> widths;
        // The integral form needs whole numbers, here -5 to 14. The other settings get two
        // alternating values, which suit a lookup table.
        for (int i = 0; i < 20; ++i)
            widths.push_back(floats == CrateWriter::FloatCompression::Integral ? float(i - 5) : (i % 2 ? 0.5f : 1.75f));
        std::vector<CrateWriter::Vec3> points;
        for (int i = 0; i < 30; ++i)
            points.push_back({i * 0.5f, -i * 0.25f, 1.0f / float(i + 1)});
        w.addAttribute("/Root/Grid", "faceVertexCounts", "int[]", counts);
        w.addAttribute("/Root/Grid", "faceVertexIndices", "int[]", indices);
        w.addAttribute("/Root/Grid", "points", "point3f[]", points);
        w.addAttribute("/Root/Grid", "widths", "float[]", widths);
        w.addAttribute("/Root/Grid", "subdivisionScheme", "token", std::string("none"));
        w.addAttribute("/Root/Grid", "order", "int", 3);
        w.addAttribute("/Root/Grid", "scale", "float", 2.5f);
        // The pivot is inlined as three signed bytes while the offset below has to be written out,
        // so both vector forms occur.
        w.addAttribute("/Root/Grid", "pivot", "float3", CrateWriter::Vec3{1, 2, -3});
        w.addAttribute("/Root/Grid", "offset", "float3", CrateWriter::Vec3{0.5f, 200, 3});
        w.addAttribute("/Root/Grid", "roles", "token[]", std::vector<std::string>{"a", "b"});
        return w.write();
    };
    using FC = CrateWriter::FloatCompression;
    return {
        {"writer_v8_compressed", [=] { return layer(8, true, FC::LookupTable); }},
        {"writer_v5_plain", [=] { return layer(5, false, FC::None); }},
        {"writer_v7_integral", [=] { return layer(7, true, FC::Integral); }},
        {"writer_v8_metadata", [] {
             CrateWriter w(8);
             w.addPrim("/Set", "Xform");
             w.addPrim("/Set/Chair", "Xform");
             w.addPrim("/Set/Table");
             w.addAttribute("/Set/Table", "height", "float", 0.75f);
             CrateWriter::PrimMetadata m;
             // The first reference has no prim path and so claims the empty path slot. The second
             // has no asset path and names a prim of this layer, which must exist for pathSlot to
             // find it.
             m.prependedReferences = {{"./chair.usda", "", 10.0, 2.0}, {"", "/Set/Table", 0.0, 1.0}};
             m.payloads = {{"./heavy.usdc", "/Set", -5.0, 0.5}};
             m.variantSelections = {{"look", "red"}, {"size", "large"}};
             m.documentation = "a chair";
             m.author = "writer";
             m.count = 7;
             m.depth = 2;
             w.setPrimMetadata("/Set/Chair", m);
             w.setLayerMetadata({"Set", "layer notes", {"./base.usda", "./shot.usdc"}, {{0.0, 1.0}, {24.0, 0.5}}});
             return w.write();
         }},
    };
}

} // namespace tq::usd::test
