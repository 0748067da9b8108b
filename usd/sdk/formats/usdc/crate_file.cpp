/*
 * Builds the structural tables of a crate file in one pass and refuses the file at the first
 * inconsistency. The constructor takes the header, then the table of contents, then one section
 * after another, and each step checks its indexes against the tables filled before it, so the
 * order of the steps is fixed. Reading goes through a Cursor bounded to one section; sizes are
 * compared with the compressed bytes that must produce them, and the large buffers are charged to
 * the shared budget first. Faults travel as CrateError up to openCrate, which turns them into a
 * posted message and a null result.
 */
#include "usd/sdk/formats/usdc/crate_file.h"

#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/tf/tf_fast_compression.h"
#include "usd/sdk/formats/usdc/usd_integer_compression.h"

#include <algorithm>
#include <memory>

namespace tq::usd::crate {

namespace {

constexpr char kTokens[] = "TOKENS";
constexpr char kStrings[] = "STRINGS";
constexpr char kFields[] = "FIELDS";
constexpr char kFieldSets[] = "FIELDSETS";
constexpr char kPaths[] = "PATHS";
constexpr char kSpecs[] = "SPECS";
// readToc looks up each of these names, so a file that lacks one fails there, and the later
// lookups by the section readers cannot miss.
constexpr char const* kKnownSections[] = {kTokens, kStrings, kFields, kFieldSets, kPaths, kSpecs};

// LZ4 cannot make more than about 255 bytes of one compressed byte.
constexpr std::uint64_t kMaxExpansion = 255;
// One record is the name field of 16 bytes followed by the start and the size, 8 bytes each: 16 +
// 8 + 8 = 32.
constexpr std::size_t kTocRecordSize = 32;
constexpr std::size_t kSectionNameSize = 16;

// The first type ids of versions this reader reads without knowing all
// they add: Relocates (0.11) is known; Spline and the animation block are not.
constexpr unsigned kFirstUnknownType = 59;

// Besides limiting memory, the cap keeps later arithmetic from wrapping: at 2^28 entries, 8 bytes
// each come to 2^31, far inside 64 bits.
void checkCount(Cursor const& in, std::uint64_t n, char const* what)
{
    if (n > kMaxTableEntries)
        fail(in.where(), in.tell(), std::string(what) + " count " + std::to_string(n) + " above the limit of "
                                        + std::to_string(kMaxTableEntries));
}

// Does a spec's path have the form its type needs? Retired kinds
// (connections, mappers, targets) are left to the layer, which skips them.
bool pathFits(std::uint32_t type, SdfPath const& path)
{
    // Worked out up front because a path ending in a variant selection must be refused for type 6
    // and required for types 10 and 11. The last two differ in the selection alone: /A{v=x} fits
    // type 10 and /A{v=} fits type 11.
    bool const variant = path.IsPrimVariantSelectionPath();
    switch (type) {
    case 1: // attribute
    case 8: return path.IsPropertyPath(); // relationship
    case 6: return path.IsPrimPath() && !path.IsAbsoluteRootPath() && !variant;
    case 7: return path.IsAbsoluteRootPath();
    case 10: return variant && !path.GetVariantSelection().second.empty();
    case 11: return variant && path.GetVariantSelection().second.empty();
    default: return true;
    }
}

} // namespace

// The budget is kept by reference, so it must outlive this object; openCrate arranges that. The
// order below follows the dependencies: strings and fields index tokens, field sets index fields,
// paths are built from tokens, and specs refer to both paths and field sets. The version check
// comes last because it scans the finished fields.
CrateFile::CrateFile(CrateBytes bytes, SdfDecodeBudget& budget) : bytes_(std::move(bytes)), budget_(budget)
{
    readBootstrap();
    readToc();
    readTokens();
    readStrings();
    readFields();
    readFieldSets();
    readPaths();
    readSpecs();
    checkNewerVersionTypes();
}

void CrateFile::readBootstrap()
{
    if (bytes_.size < kBootstrapSize)
        fail("bootstrap", 0, "the file holds " + std::to_string(bytes_.size) + " bytes, fewer than the "
                                 + std::to_string(kBootstrapSize) + " of its header");
    // The terminating zero of kIdent is left out of the comparison; the file has the version bytes
    // right after the eight characters.
    if (std::memcmp(bytes_.data, kIdent, sizeof kIdent - 1) != 0)
        fail("bootstrap", 0, "not a binary layer (no \"PXR-USDC\" identifier)");
    version_.major = static_cast<std::uint8_t>(bytes_.data[8]);
    version_.minor = static_cast<std::uint8_t>(bytes_.data[9]);
    version_.patch = static_cast<std::uint8_t>(bytes_.data[10]);
    // The patch number has no upper limit: 0.13.5 passes, while 0.14.0 and 1.0.0 are refused. The
    // message is the bare version text, since openCrate recognises the "version" location and puts
    // the sentence around it.
    if (version_.major != 0 || !version_.atLeast(kOldestVersion.major, kOldestVersion.minor, kOldestVersion.patch)
        || version_.minor > kNewestVersion.minor)
        fail("version", 8, version_.text());
    std::int64_t toc = 0;
    std::memcpy(&toc, bytes_.data + 16, sizeof toc);
    // The signed comparison comes first, so a negative offset is gone before the cast could turn
    // it into a huge positive one.
    if (toc < static_cast<std::int64_t>(kBootstrapSize) || static_cast<std::uint64_t>(toc) >= bytes_.size)
        fail("bootstrap", 16, "table of contents offset " + std::to_string(toc) + " outside the file of "
                                  + std::to_string(bytes_.size) + " bytes");
    tocOffset_ = static_cast<std::uint64_t>(toc);
}

void CrateFile::readToc()
{
    Cursor in(bytes_, tocOffset_, bytes_.size, "table of contents");
    std::uint64_t const count = in.read<std::uint64_t>();
    if (count > kMaxSections)
        fail(in.where(), tocOffset_, std::to_string(count) + " sections, more than " + std::to_string(kMaxSections));
    in.needItems(count, kTocRecordSize, "sections");
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t const at = in.tell();
        char const* name = in.take(kSectionNameSize, "section name");
        // The name must end within its 16 bytes, so 15 characters is the longest one accepted;
        // strnlen keeps the scan from running into the start field.
        std::size_t const length = strnlen(name, kSectionNameSize);
        if (length == kSectionNameSize)
            fail(in.where(), at, "section name without its terminator");
        Section s;
        s.name.assign(name, length);
        std::int64_t const start = in.read<std::int64_t>();
        std::int64_t const size = in.read<std::int64_t>();
        // The size is compared with what remains after start, not added to it, so a huge size
        // cannot wrap around and pass. Since both then lie within tocOffset_, the sums in the
        // overlap test below cannot wrap either.
        if (start < static_cast<std::int64_t>(kBootstrapSize) || size < 0
            || static_cast<std::uint64_t>(start) > tocOffset_
            || static_cast<std::uint64_t>(size) > tocOffset_ - static_cast<std::uint64_t>(start))
            fail(in.where(), at, "section " + s.name + " (start " + std::to_string(start) + ", size "
                                     + std::to_string(size) + ") lies outside the bytes before the table of contents");
        s.start = static_cast<std::uint64_t>(start);
        s.size = static_cast<std::uint64_t>(size);
        // Comparing with each earlier section is quadratic, but kMaxSections holds it to 64
        // entries.
        for (Section const& other : sections_) {
            if (other.name == s.name)
                fail(in.where(), at, "section " + s.name + " appears twice");
            // Ends are exclusive, so touching sections are apart: one at 88 with size 100 ends at
            // 188, and the next may start at 188. Empty sections occupy nothing and may lie
            // anywhere in the allowed range.
            bool const apart = s.start + s.size <= other.start || other.start + other.size <= s.start;
            if (!apart && s.size != 0 && other.size != 0)
                fail(in.where(), at, "section " + s.name + " overlaps section " + other.name);
        }
        sections_.push_back(std::move(s));
    }
    // Ends up as the lowest start among the known sections, or the table of contents if that comes
    // first. Sections with other names do not lower it.
    valueEnd_ = tocOffset_;
    for (char const* name : kKnownSections)
        valueEnd_ = std::min(valueEnd_, section(name).start);
}

// Never returns a placeholder: a missing name throws. The reference points into sections_, which
// is not changed once readToc is done.
Section const& CrateFile::section(char const* name) const
{
    for (Section const& s : sections_)
        if (s.name == name)
            return s;
    fail("table of contents", tocOffset_, std::string("section ") + name + " is missing");
}

// Leaves the cursor just past the record, also when n is 0, so that callers can read several
// records in a row, as readPaths and readSpecs do. The caller limits n beforehand; here it is only
// weighed against the compressed size.
std::vector<std::uint32_t> CrateFile::readCompressedInts(Cursor& in, std::uint64_t n, char const* what)
{
    std::uint64_t const at = in.tell();
    std::uint64_t const size = in.read<std::uint64_t>();
    in.need(size, what);
    // An empty list may still carry compressed bytes; they are stepped over without being decoded.
    if (n == 0) {
        in.skip(size);
        return {};
    }
    // The codes alone take a quarter byte per value; LZ4 cannot have made
    // them from fewer compressed bytes than this.
    if ((n + 3) / 4 + sizeof(std::uint32_t) > kMaxExpansion * size)
        fail(in.where(), at, std::string(what) + ": " + std::to_string(n) + " values cannot come from "
                                 + std::to_string(size) + " compressed bytes");
    std::size_t const space = Usd_IntegerCompression::GetDecompressionWorkingSpaceSize(n);
    // Covers the scratch space as well as the result, and comes before both allocations. For 1005
    // values the check above needs 252 + 4 = 256 bytes of codes, more than the 255 one compressed
    // byte can give, so a size of 1 is refused before anything is charged.
    charge(space + n * sizeof(std::uint32_t), in.where(), at);
    std::vector<std::uint32_t> out(n);
    auto working = std::make_unique_for_overwrite<char[]>(space);
    std::string why;
    if (!Usd_IntegerCompression::DecompressFromBuffer(in.here(), size, out.data(), n, &why, working.get()))
        fail(in.where(), at, std::string(what) + ": " + why);
    in.skip(size);
    return out;
}

void CrateFile::readTokens()
{
    Section const& s = section(kTokens);
    Cursor in(bytes_, s.start, s.start + s.size, kTokens);
    if (legacyLayout())
        return readLegacyTokens(in);
    std::uint64_t const count = in.read<std::uint64_t>();
    std::uint64_t const rawSize = in.read<std::uint64_t>();
    // Marks the compressed size field; the compressed bytes themselves start 8 further on, which
    // is why later errors report at + 8.
    std::uint64_t const at = in.tell();
    std::uint64_t const packedSize = in.read<std::uint64_t>();
    checkCount(in, count, "token");
    // Has to precede the expansion test: once packedSize is known to fit in the section,
    // multiplying it by 255 cannot wrap.
    in.need(packedSize, "compressed tokens");
    // Each token takes at least its terminator, so fewer raw bytes than tokens is impossible.
    if (rawSize < count || rawSize > kMaxTokenBytes || rawSize > kMaxExpansion * packedSize + 64)
        fail(kTokens, at, "token bytes " + std::to_string(rawSize) + " do not fit " + std::to_string(count)
                              + " tokens in " + std::to_string(packedSize) + " compressed bytes");
    if (count == 0) {
        if (rawSize != 0)
            fail(kTokens, at, "token bytes without tokens");
        return;
    }
    charge(rawSize, kTokens, at);
    auto raw = std::make_unique_for_overwrite<char[]>(rawSize);
    std::string why;
    std::size_t const n = TfFastCompression::DecompressFromBuffer(in.here(), raw.get(), packedSize, rawSize, &why);
    if (n != rawSize)
        fail(kTokens, at + 8, why.empty() ? "the tokens decompress to " + std::to_string(n) + " bytes, not "
                                                + std::to_string(rawSize)
                                          : why);
    // strlen in the loop below relies on this: with a zero as the last byte, no scan can leave the
    // buffer. The index is valid because rawSize is at least count, which is not 0 here.
    if (raw[rawSize - 1] != '\0')
        fail(kTokens, at + 8, "the last token has no terminator");
    tokens_.reserve(count);
    char const* p = raw.get();
    char const* const end = raw.get() + rawSize;
    // Splits the buffer at its zeros: the four bytes "a", 0, "b", 0 give two tokens, with p going
    // 0, 2, 4. Two zeros in a row give an empty token, which counts like the others. Checking the
    // count inside the loop stops a surplus before it is stored.
    while (p < end) {
        if (tokens_.size() == count)
            fail(kTokens, at + 8, "more than the " + std::to_string(count) + " tokens stated");
        std::size_t const len = std::strlen(p);
        tokens_.emplace_back(std::string_view(p, len));
        p += len + 1;
    }
    if (tokens_.size() != count)
        fail(kTokens, at + 8, std::to_string(tokens_.size()) + " tokens, not the " + std::to_string(count) + " stated");
}

void CrateFile::readStrings()
{
    Section const& s = section(kStrings);
    Cursor in(bytes_, s.start, s.start + s.size, kStrings);
    std::uint64_t const count = in.read<std::uint64_t>();
    checkCount(in, count, "string");
    in.needItems(count, sizeof(std::uint32_t), "strings");
    strings_.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t const at = in.tell();
        strings_[i] = in.read<std::uint32_t>();
        // Checked once here, so string() can follow the entry into tokens_ without testing it
        // again.
        if (strings_[i] >= tokens_.size())
            fail(kStrings, at, "string " + std::to_string(i) + " names token " + std::to_string(strings_[i])
                                   + " of " + std::to_string(tokens_.size()));
    }
}

void CrateFile::readFields()
{
    Section const& s = section(kFields);
    Cursor in(bytes_, s.start, s.start + s.size, kFields);
    if (legacyLayout())
        return readLegacyFields(in);
    std::uint64_t const count = in.read<std::uint64_t>();
    checkCount(in, count, "field");
    // Kept because names are range-checked only after the reps are unpacked, when the cursor has
    // moved on; a bad name is then still reported at its own record.
    std::uint64_t const namesAt = in.tell();
    std::vector<std::uint32_t> const names = readCompressedInts(in, count, "field names");
    std::uint64_t const repsAt = in.tell();
    std::uint64_t const packedSize = in.read<std::uint64_t>();
    in.need(packedSize, "compressed value reps");
    fields_.resize(count);
    if (count > 0) {
        std::uint64_t const rawSize = count * sizeof(std::uint64_t);
        if (rawSize > kMaxExpansion * packedSize)
            fail(kFields, repsAt, std::to_string(count) + " value reps cannot come from " + std::to_string(packedSize)
                                      + " compressed bytes");
        charge(rawSize, kFields, repsAt);
        auto raw = std::make_unique_for_overwrite<char[]>(rawSize);
        std::string why;
        std::size_t const n = TfFastCompression::DecompressFromBuffer(in.here(), raw.get(), packedSize, rawSize, &why);
        // A short result is an error too, since the loop below copies 8 bytes for each of the
        // count fields.
        if (n != rawSize)
            fail(kFields, repsAt, why.empty() ? "the value reps decompress to " + std::to_string(n) + " bytes, not "
                                                    + std::to_string(rawSize)
                                              : why);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (names[i] >= tokens_.size())
                fail(kFields, namesAt, "field " + std::to_string(i) + " names token " + std::to_string(names[i])
                                           + " of " + std::to_string(tokens_.size()));
            fields_[i].token = names[i];
            std::memcpy(&fields_[i].rep.bits, raw.get() + i * sizeof(std::uint64_t), sizeof(std::uint64_t));
        }
    }
    in.skip(packedSize);
}

void CrateFile::readFieldSets()
{
    Section const& s = section(kFieldSets);
    Cursor in(bytes_, s.start, s.start + s.size, kFieldSets);
    // Points past the leading count, at the entries themselves, and serves for the errors of both
    // layouts.
    std::uint64_t const at = in.tell() + sizeof(std::uint64_t);
    if (legacyLayout()) {
        readLegacyFieldSets(in);
    } else {
        std::uint64_t const count = in.read<std::uint64_t>();
        checkCount(in, count, "field set entry");
        fieldSets_ = readCompressedInts(in, count, "field sets");
    }
    // The sets lie end to end in one list, each closed by kInvalidIndex. With T for that mark, 0 2
    // T 1 T holds two sets, starting at 0 and 3. A final mark guarantees that a walk from any
    // start comes to an end. An empty list is accepted.
    if (!fieldSets_.empty() && fieldSets_.back() != kInvalidIndex)
        fail(kFieldSets, at, "the field sets do not end with a terminator");
    for (std::size_t i = 0; i < fieldSets_.size(); ++i)
        if (fieldSets_[i] != kInvalidIndex && fieldSets_[i] >= fields_.size())
            fail(kFieldSets, at, "entry " + std::to_string(i) + " names field " + std::to_string(fieldSets_[i])
                                     + " of " + std::to_string(fields_.size()));
}

void CrateFile::readPaths()
{
    Section const& s = section(kPaths);
    Cursor in(bytes_, s.start, s.start + s.size, kPaths);
    if (legacyLayout())
        return readLegacyPaths(in);
    std::uint64_t const pathCount = in.read<std::uint64_t>();
    std::uint64_t const at = in.tell();
    std::uint64_t const encodedCount = in.read<std::uint64_t>();
    checkCount(in, pathCount, "path");
    // Also limits encodedCount, as pathCount has just been capped. Together with the later test, a
    // tree of 10 items allows a table of 10 or 11 slots.
    if (encodedCount > pathCount)
        fail(kPaths, at, std::to_string(encodedCount) + " tree items for a table of " + std::to_string(pathCount));
    // Three parallel arrays, one entry per tree item, stored in this order; each call continues
    // where the previous one stopped.
    std::vector<std::uint32_t> const indexes = readCompressedInts(in, encodedCount, "path indexes");
    std::vector<std::uint32_t> const elements = readCompressedInts(in, encodedCount, "element tokens");
    std::vector<std::uint32_t> const jumps = readCompressedInts(in, encodedCount, "jumps");
    // Each tree item names one slot; the table cannot be much larger than
    // the tree (one slot may stay for the empty path).
    if (pathCount > encodedCount + 1)
        fail(kPaths, s.start, std::to_string(pathCount) + " paths for " + std::to_string(encodedCount) + " tree items");
    charge(pathCount * sizeof(SdfPath), kPaths, at);
    // Slots left out for their names are noted in skippedPaths_, which readSpecs needs to tell
    // them from slots that are empty by mistake.
    paths_ = buildPathTable(tokens_, pathCount, indexes, elements, jumps, at, &skippedPaths_);
}

void CrateFile::readSpecs()
{
    Section const& s = section(kSpecs);
    Cursor in(bytes_, s.start, s.start + s.size, kSpecs);
    std::uint64_t const count = in.read<std::uint64_t>();
    checkCount(in, count, "spec");
    std::uint64_t const at = in.tell();
    std::vector<std::uint32_t> paths, sets, types;
    if (legacyLayout()) {
        readLegacySpecs(in, count, paths, sets, types);
    } else {
        paths = readCompressedInts(in, count, "spec paths");
        sets = readCompressedInts(in, count, "spec field sets");
        types = readCompressedInts(in, count, "spec types");
    }
    constexpr std::uint32_t kLastSpecType = 11;
    specs_.reserve(paths.size());
    for (std::uint64_t i = 0; i < paths.size(); ++i) {
        std::string const which = "spec " + std::to_string(i);
        // Must come before the path check: a skipped property has an empty slot and would
        // otherwise fail the whole file. Its spec is dropped, so positions in specs_ need not
        // match those in the file.
        if (auto const skipped = skippedPaths_.find(paths[i]); skipped != skippedPaths_.end()) {
            skippedProperties_.push_back(skipped->second);
            continue;
        }
        if (paths[i] >= paths_.size() || paths_[paths[i]].IsEmpty())
            fail(kSpecs, at, which + " names path " + std::to_string(paths[i]) + ", which the path table lacks");
        // A set starts at entry 0 or right after a terminator. In 0 2 T 1 T, index 3 is accepted
        // because entry 2 is T, while 1 is refused because it falls inside the first set.
        if (sets[i] >= fieldSets_.size() || (sets[i] > 0 && fieldSets_[sets[i] - 1] != kInvalidIndex))
            fail(kSpecs, at, which + " names field set " + std::to_string(sets[i]) + ", which is not the start of one");
        if (types[i] == 0 || types[i] > kLastSpecType)
            fail(kSpecs, at, which + " has the unknown spec type " + std::to_string(types[i]));
        if (!pathFits(types[i], paths_[paths[i]]))
            fail(kSpecs, at, which + " of type " + std::to_string(types[i]) + " cannot stand at "
                                 + paths_[paths[i]].GetString());
        specs_.push_back({paths[i], sets[i], types[i]});
    }
    // Sorting a copy brings equal indexes side by side. It takes in the skipped specs too, so two
    // specs for one skipped property are also an error.
    std::vector<std::uint32_t> seen(paths);
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        fail(kSpecs, at, "two specs name one path");
}

// Lets a file of version 0.11 or later through as long as its fields use only types below
// kFirstUnknownType. One field beyond that is reported as an unsupported version, not as damage.
void CrateFile::checkNewerVersionTypes() const
{
    if (!version_.atLeast(0, 11))
        return;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].rep.type() >= kFirstUnknownType)
            fail("version", 8, version_.text());
}

// Can be const because the budget is a referenced object outside this one. Nothing here gives
// bytes back, so charges add up over the whole decode, temporary buffers included.
void CrateFile::charge(std::uint64_t bytes, char const* where, std::uint64_t offset) const
{
    if (!budget_.Charge(bytes))
        fail(where, offset, "decoding " + std::to_string(bytes) + " more bytes would exceed the decode budget of "
                                + std::to_string(budget_.GetLimit()) + " bytes");
}

TfToken const& CrateFile::token(std::uint32_t index, char const* where, std::uint64_t offset) const
{
    if (index >= tokens_.size())
        fail(where, offset, "token index " + std::to_string(index) + " of " + std::to_string(tokens_.size()));
    return tokens_[index];
}

// Takes two steps, from string index to token index to text. The reference points into the token
// table and is good only while this object lives.
std::string const& CrateFile::string(std::uint32_t index, char const* where, std::uint64_t offset) const
{
    if (index >= strings_.size())
        fail(where, offset, "string index " + std::to_string(index) + " of " + std::to_string(strings_.size()));
    return tokens_[strings_[index]].GetString();
}

// A valid index can still give an empty path, for a slot the tree did not fill; readSpecs tests
// for that itself.
SdfPath const& CrateFile::path(std::uint32_t index, char const* where, std::uint64_t offset) const
{
    if (index >= paths_.size())
        fail(where, offset, "path index " + std::to_string(index) + " of " + std::to_string(paths_.size()));
    return paths_[index];
}

// The budget must not be null, as it is dereferenced at once. Exceptions other than CrateError and
// bad_alloc pass through to the caller.
std::shared_ptr<CrateFile const> openCrate(CrateBytes bytes, std::string const& name,
                                           std::shared_ptr<SdfDecodeBudget> budget)
{
    try {
        // Members are destroyed in reverse order, so the file goes before the budget it refers to.
        struct Owned {
            std::shared_ptr<SdfDecodeBudget> budget;
            CrateFile file;
        };
        // Taken before the braces below, which are evaluated left to right: by the time CrateFile
        // is built, the pointer has been moved from. The budget object itself stays where it is,
        // so the reference remains good.
        SdfDecodeBudget& b = *budget;
        auto owned = std::make_shared<Owned>(Owned{std::move(budget), CrateFile(std::move(bytes), b)});
        // Shares ownership of the whole Owned but points at its file, so the budget lives as long
        // as any copy of the returned pointer.
        return std::shared_ptr<CrateFile const>(owned, &owned->file);
    } catch (CrateError const& e) {
        if (e.where == "version")
            TfPostError(name + ": crate version " + e.what + " is not supported");
        else
            TfPostError(name + ": " + e.message());
    } catch (std::bad_alloc const&) {
        TfPostError(name + ": out of memory");
    }
    return nullptr;
}

} // namespace tq::usd::crate
