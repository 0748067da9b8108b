// The binary layer reader on hostile input: a table of mutations of a layer
// from the test writer, each of which must fail with an error naming the
// section or field and the byte offset, without an allocation above the
// cap below and (as a sanitized build checks) without a read past the bytes.

#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/formats/usdc/crate_writer.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/formats/usdc/sdf_crate_info.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/formats/usdc/sdf_usdc_file_format.h"
#include "usd/sdk/vt/vt_dictionary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>

namespace {

// While armed, allocations above the cap are refused and remembered.
constexpr std::size_t kAllocationCap = std::size_t(64) << 20;
// Set only through ArmCap. The flag is process-wide, so while it is set the cap holds for
// allocations of any thread.
std::atomic<bool> g_capArmed{false};
// Size of the largest request refused since the last ArmCap was made, 0 if none was. It outlives
// the guard, so a test can still check it after open() has returned.
std::atomic<std::size_t> g_largestRefused{0};

// The one path behind the replaced operators new. A request of exactly the cap still passes; one
// byte more is recorded and throws without reaching malloc.
void* allocate(std::size_t size)
{
    if (g_capArmed.load(std::memory_order_relaxed) && size > kAllocationCap) {
        std::size_t seen = g_largestRefused.load();
        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has recorded one at least as large. A refusal of 100 MiB followed by one of 80
        // MiB leaves 100 MiB.
        while (size > seen && !g_largestRefused.compare_exchange_weak(seen, size))
            ;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // give a non-null pointer even for size 0.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

// These replace the global operators for the whole program, not just this file. Blocks come from
// malloc, so each matching delete must give them back through free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms are the ones a compiler may pick when it knows the object's size; free has no
// use for it.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (the standard library's temporary buffers use them),
// or their blocks would come from the sanitizer's allocator and go back
// through free above.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    // The function is noexcept, so a bad_alloc leaving it would end the program. The caller gets
    // null instead, and a refusal by the cap has already been recorded by then.
    try {
        return allocate(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept { return operator new(size, tag); }
// Called when a constructor throws inside a nothrow new expression.
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }

namespace tq::usd {
namespace {

using test::CrateWriter;

// Arms the cap for one scope. The destructor disarms it on every way out, an exception included,
// but leaves the recorded size for the caller to read.
struct ArmCap {
    ArmCap()
    {
        // Cleared before arming, so that whatever is recorded belongs to this scope alone.
        g_largestRefused = 0;
        g_capArmed = true;
    }
    ~ArmCap() { g_capArmed = false; }
};

// Overwrites sizeof(T) bytes in place, in the host's byte order. The type of the argument sets the
// width, hence the explicit casts at the calls. There is no bounds check: at + sizeof(T) must lie
// within the file. memcpy allows any alignment.
template <class T>
void poke(std::string& file, std::uint64_t at, T value)
{
    std::memcpy(file.data() + at, &value, sizeof value);
}

// The layer that the mutations start from. The tests rely on its shape: they edit table entries by
// index (specPaths[4], for one) and find the value of /A/B.n by its encoding of -42. Adding prims
// or attributes, or a second int of -42, can change what a mutation hits.
CrateWriter sample(std::uint8_t minor = 8)
{
    CrateWriter w(minor);
    w.addPrim("/A", "Mesh");
    w.addPrim("/A/B");
    std::vector<int> ints(64);
    for (std::size_t i = 0; i < ints.size(); ++i)
        ints[i] = static_cast<int>(i * 7);
    w.addAttribute("/A", "ints", "int[]", ints);
    w.addAttribute("/A", "points", "point3f[]", std::vector<CrateWriter::Vec3>(4, CrateWriter::Vec3{1.5f, 2, 3}));
    w.addAttribute("/A/B", "n", "int", -42);
    return w;
}

// The sections of a file as its own table of contents gives them.
std::vector<SdfCrateInfo::Section> sectionsOf(std::string const& file)
{
    tq_test::TempDir dir("usdc-hostile");
    std::string const path = dir / "f.usdc";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Open reads it.
    std::ofstream(path, std::ios::binary) << file;
    return SdfCrateInfo::Open(path).GetSections();
}

// Byte offset of the named section. A missing name is a non-fatal failure and gives 0, so the
// caller carries on and would patch the head of the file.
std::uint64_t sectionStart(std::string const& file, char const* name)
{
    for (auto const& s : sectionsOf(file))
        if (s.name == name)
            return static_cast<std::uint64_t>(s.start);
    ADD_FAILURE() << "no section " << name;
    return 0;
}

// What one open() saw. A structural fault leaves opened false; a fault in a single value leaves it
// true and shows up in errors alone.
struct Outcome {
    bool opened = false;
    std::vector<std::string> errors;
};

// Opens the bytes from an exactly sized buffer, with a decode budget of the
// allocation cap, and reads every field.
Outcome open(std::string const& file)
{
    test::DiagnosticsRecorder recorder;
    Outcome out;
    {
        // Declared first in the block and so destroyed last: the cap covers the buffer, the read,
        // the traversal and the release of the layer, but not the collecting of errors below.
        ArmCap const cap;
        // A std::string keeps a terminator behind its bytes and may have spare capacity, where an
        // overread by one would go unnoticed. The vector is built to the exact size.
        auto buffer = std::make_shared<std::vector<char>>(file.begin(), file.end());
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        SdfUsdcReadOptions options;
        // The reader's own budget equals the allocator's cap, 64 MiB.
        options.budget = std::make_shared<SdfDecodeBudget>(kAllocationCap);
        out.opened
            = SdfUsdcFileFormat::ReadFromMemory(layer.get(), buffer, buffer->data(), buffer->size(), "m.usdc", options);
        // The values are thrown away; reading them is what makes a malformed one report its error
        // to the recorder.
        if (out.opened)
            layer->Traverse(SdfPath::AbsoluteRootPath(), [&](SdfPath const& path) {
                for (TfToken const& field : layer->ListFields(path))
                    layer->GetField(path, field);
            });
    }
    // rfind at position 0 tests for a prefix, so only entries marked as errors are kept.
    for (std::string const& e : recorder.entries())
        if (e.rfind("E:", 0) == 0)
            out.errors.push_back(e);
    return out;
}

// Damages one thing per case and expects the whole layer to be refused with exactly one error.
// Tables are edited before encoding, which keeps the sections around the wrong entry well formed;
// counts, sizes and offsets are overwritten in the finished bytes.
TEST(UsdcHostile, StructuralMutationsFailTheLayer)
{
    CrateWriter w = sample();
    CrateWriter::Tables const good = w.build();
    std::string const file = w.write(good);
    // The undamaged file must read without errors, or the failures below would prove nothing about
    // the mutations.
    ASSERT_TRUE(open(file).opened);
    ASSERT_TRUE(open(file).errors.empty());

    struct Case {
        char const* what;
        std::function<std::string()> make;
        char const* expect; // part of the error
    };
    // Each run edits its own copy of the good tables, so cases don't add up. The writer is held by
    // reference and must outlive the cases.
    auto const tampered = [&](std::function<void(CrateWriter::Tables&)> edit) {
        return [&w, good, edit] {
            CrateWriter::Tables t = good;
            edit(t);
            return w.write(t);
        };
    };
    // delta counts from the start of the section and the value is always eight bytes wide. In
    // FIELDS, delta 0 is the count and delta 8 the compressed size.
    auto const patched = [&](char const* section, std::uint64_t delta, std::uint64_t value) {
        return [&file, section, delta, value] {
            std::string f = file;
            poke(f, sectionStart(f, section) + delta, value);
            return f;
        };
    };
    // The eight bytes at 16 hold the offset of the table of contents. There an eight-byte section
    // count comes first, then the entries, each with its name at 0 and its start at 16; the cases
    // below patch the first entry at tocOffset + 8.
    std::uint64_t const tocOffset = [&] {
        std::uint64_t v;
        std::memcpy(&v, file.data() + 16, 8);
        return v;
    }();
    std::vector<Case> cases = {
        {"spec path past the table", tampered([](auto& t) { t.specPaths[1] = 999; }), "SPECS at byte"},
        {"spec field set inside a run", tampered([](auto& t) { t.specFieldSets[1] += 1; }), "SPECS at byte"},
        {"spec type 12", tampered([](auto& t) { t.specTypes[1] = 12; }), "unknown spec type 12"},
        {"spec type against its path", tampered([](auto& t) { t.specTypes[1] = 1; }), "cannot stand at"},
        {"two specs on one path", tampered([](auto& t) { t.specPaths[4] = t.specPaths[1]; }), "two specs"},
        {"field name past the tokens", tampered([](auto& t) { t.fieldTokens[0] = 999; }), "FIELDS at byte"},
        {"field set entry past the fields", tampered([](auto& t) { t.fieldSets[0] = 999; }), "FIELDSETS at byte"},
        {"field sets without a terminator", tampered([](auto& t) { t.fieldSets.back() = 0; }), "terminator"},
        {"string past the tokens", tampered([](auto& t) { t.strings = {999}; }), "STRINGS at byte"},
        {"element token past the tokens", tampered([](auto& t) { t.elementTokens[1] = 999; }), "PATHS at byte"},
        {"path slot past the table", tampered([](auto& t) { t.pathIndexes[2] = 999; }), "PATHS at byte"},
        {"one slot written twice", tampered([](auto& t) { t.pathIndexes[2] = t.pathIndexes[1]; }), "twice"},
        {"cyclic path jump", tampered([](auto& t) { t.jumps[1] = 1; }), "PATHS at byte"},
        {"jump below -2", tampered([](auto& t) { t.jumps[1] = -3; }), "PATHS at byte"},
        {"jump past the tree", tampered([](auto& t) { t.jumps[1] = 1000; }), "PATHS at byte"},
        {"token count 2^32", patched("TOKENS", 0, std::uint64_t(1) << 32), "TOKENS at byte"},
        {"token count 2^63", patched("TOKENS", 0, std::uint64_t(1) << 63), "TOKENS at byte"},
        {"token bytes 255 times their compressed size", [&] {
             // TOKENS holds its count at 0, the unpacked size at 8 and the packed size at 16. LZ4
             // cannot expand data beyond about 255 to 1, so for 100 packed bytes a claim of 25565
             // cannot be true.
             std::string f = file;
             std::uint64_t const at = sectionStart(f, "TOKENS");
             std::uint64_t packed;
             std::memcpy(&packed, f.data() + at + 16, 8);
             poke(f, at + 8, 255 * packed + 65);
             return f;
         }, "TOKENS at byte"},
        {"token bytes short of what the block makes", [&] {
             // The block unpacks to one byte more than the size claimed here.
             std::string f = file;
             std::uint64_t const at = sectionStart(f, "TOKENS");
             std::uint64_t raw;
             std::memcpy(&raw, f.data() + at + 8, 8);
             poke(f, at + 8, raw - 1);
             return f;
         }, "TOKENS at byte"},
        {"string count 2^32", patched("STRINGS", 0, std::uint64_t(1) << 32), "STRINGS at byte"},
        {"field count 2^32", patched("FIELDS", 0, std::uint64_t(1) << 32), "FIELDS at byte"},
        {"field count 2^63", patched("FIELDS", 0, std::uint64_t(1) << 63), "FIELDS at byte"},
        {"compressed size past the section", patched("FIELDS", 8, std::uint64_t(1) << 62), "FIELDS at byte"},
        {"field set count 2^32", patched("FIELDSETS", 0, std::uint64_t(1) << 32), "FIELDSETS at byte"},
        {"path count 2^32", patched("PATHS", 0, std::uint64_t(1) << 32), "PATHS at byte"},
        {"tree item count 2^63", patched("PATHS", 8, std::uint64_t(1) << 63), "PATHS at byte"},
        {"spec count 2^32", patched("SPECS", 0, std::uint64_t(1) << 32), "SPECS at byte"},
        {"spec count 2^63", patched("SPECS", 0, std::uint64_t(1) << 63), "SPECS at byte"},
        {"table of contents past the end", [&] {
             // The smallest offset that is out of range: no byte is left for the section count.
             std::string f = file;
             poke(f, 16, std::uint64_t(f.size()));
             return f;
         }, "bootstrap at byte 16"},
        {"section count 2^32", [&] {
             std::string f = file;
             poke(f, tocOffset, std::uint64_t(1) << 32);
             return f;
         }, "table of contents at byte"},
        {"section outside the file", [&] {
             std::string f = file;
             poke(f, tocOffset + 8 + 16, std::int64_t(1) << 40);
             return f;
         }, "lies outside"},
        {"section missing", [&] {
             std::string f = file;
             f[tocOffset + 8] = 'X';
             return f;
         }, "is missing"},
        {"version 0.0.0", [] { return CrateWriter(0, 0).write(); }, "crate version 0.0.0 is not supported"},
        {"version 0.14.0", [] { return sample(14).write(); }, "crate version 0.14.0 is not supported"},
        {"version 0.12.0 with a value type it added", [] {
             // The version alone is not what fails: the last field also gets a type id, in the
             // bits from 48 up, that the expected error ties to the version.
             CrateWriter v12 = sample(12);
             CrateWriter::Tables t = v12.build();
             t.fieldReps.back() = std::uint64_t(59) << 48; // a spline
             return v12.write(t);
         }, "crate version 0.12.0 is not supported"},
        {"not a crate", [&] { return std::string("#usda 1.0\n") + std::string(100, ' '); }, "PXR-USDC"},
    };
    // Both cuts also remove the table of contents, which lies behind the sections. The offset at
    // byte 16 then points past the end, so the bootstrap reports the error whichever section was
    // cut.
    for (auto const& s : sectionsOf(file)) {
        for (std::uint64_t cut : {std::uint64_t(s.start), std::uint64_t(s.start + s.size / 2)}) {
            // cut is captured by value because the loop variable is gone when the case runs.
            cases.push_back({"truncated in a section", [&file, cut] { return file.substr(0, cut); }, "bootstrap"});
        }
    }
    cases.push_back({"truncated in the table of contents", [&] { return file.substr(0, file.size() - 5); },
                     "table of contents"});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // make() runs before open() arms the cap, so the writer's own allocations are not limited.
        Outcome const out = open(c.make());
        EXPECT_FALSE(out.opened);
        // Must be an ASSERT, as errors[0] is read next. It leaves the whole test, so later cases
        // don't run after a mismatch here.
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_NE(out.errors[0].find(c.expect), std::string::npos) << out.errors[0];
        EXPECT_NE(out.errors[0].find("m.usdc: "), std::string::npos) << out.errors[0];
        EXPECT_EQ(g_largestRefused.load(), 0u) << "an allocation above the cap was asked for";
    }
}

// The structure stays valid here, so the layer opens and one field's read fails. The pad array is
// scratch space inside the file: malformed values are written over its elements, and the value of
// /A/B.n is redirected to them.
TEST(UsdcHostile, ValueMutationsFailTheirRead)
{
    CrateWriter w = sample();
    // Uncompressed, the 2000 zeros take 8000 bytes that can be overwritten by offset.
    w.setCompressInts(false);
    std::vector<int> pad(2000, 0);
    w.addAttribute("/A", "pad", "int[]", pad);
    CrateWriter::Tables good = w.build();
    good.strings = {0, 1}; // two dictionary keys
    // The offsets are filled in by build(), so they are read after it, and they point at an
    // array's count. Adding 8 for pad skips that count: pad still reads as 2000 ints, if odd ones,
    // and causes no second error.
    std::uint64_t const ints = w.arrayOffsets().at("/A.ints");
    std::uint64_t const padAt = w.arrayOffsets().at("/A.pad") + 8;
    // In a value's 64 bits the type id starts at bit 48 and the low 48 bits hold a file offset or,
    // with bit 62 set, the value itself. Bit 63 marks an array and bit 61 a compressed one.
    constexpr std::uint64_t kValueCell = std::uint64_t(52) << 48;
    // The field holding /A/B.n's value: an inlined int -42.
    std::uint64_t const inlinedN = (std::uint64_t(1) << 62) | (std::uint64_t(3) << 48) | std::uint32_t(-42);
    // The field is found by its value, not its position. If the sample's -42 changed, nothing
    // would be replaced and the cases using this would fail for want of an error.
    auto const withRep = [&](std::uint64_t rep) {
        CrateWriter::Tables t = good;
        for (std::uint64_t& r : t.fieldReps)
            if (r == inlinedN)
                r = rep;
        return w.write(t);
    };
    // A cell takes 16 bytes, the number 8 and then the representation at at + 8, so chained cells
    // step by 16.
    auto const cell = [](std::string& f, std::uint64_t at, std::uint64_t rep) {
        poke(f, at, std::int64_t(8));
        poke(f, at + 8, rep);
    };
    struct Case {
        char const* what;
        std::function<std::string()> make;
        char const* expect;
    };
    Case const cases[] = {
        {"array count 2^32", [&] {
             std::string f = w.write(good);
             poke(f, ints, std::uint64_t(1) << 32);
             return f;
         }, "default at byte"},
        {"array count 2^63", [&] {
             std::string f = w.write(good);
             poke(f, ints, std::uint64_t(1) << 63);
             return f;
         }, "default at byte"},
        {"a value cell that contains itself", [&] {
             std::string f = withRep(kValueCell | padAt);
             cell(f, padAt, kValueCell | padAt);
             return f;
         }, "contains itself"},
        {"value cells nested 70 deep", [&] {
             // Cell k points at cell k + 1. Seventy of them use 1120 of pad's 8000 bytes and pass
             // the limit of 64 before the chain runs out.
             std::string f = withRep(kValueCell | padAt);
             for (std::uint64_t k = 0; k < 70; ++k)
                 cell(f, padAt + 16 * k, kValueCell | (padAt + 16 * (k + 1)));
             return f;
         }, "nest deeper than 64"},
        {"value offset past the file", [&] { return withRep(kValueCell | ((std::uint64_t(1) << 47) - 1)); },
         "outside the file"},
        {"unknown type id", [&] { return withRep(std::uint64_t(200) << 48); }, "unknown value type 200"},
        {"a token index past the table", [&] {
             return withRep((std::uint64_t(1) << 62) | (std::uint64_t(11) << 48) | 0xFFFFFF);
         }, "token index"},
        {"a compressed bool array", [&] {
             // The offset is that of a real array with a sound count, which leaves the compressed
             // flag on type 1 as the only fault.
             return withRep((std::uint64_t(1) << 63) | (std::uint64_t(1) << 61) | (std::uint64_t(1) << 48) | ints);
         }, "marked compressed"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const out = open(c.make());
        EXPECT_TRUE(out.opened);
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_NE(out.errors[0].find(c.expect), std::string::npos) << out.errors[0];
        // The prefix /A fits both fields in use, /A.ints and /A/B.n.
        EXPECT_NE(out.errors[0].find("m.usdc: /A"), std::string::npos) << out.errors[0];
        EXPECT_EQ(g_largestRefused.load(), 0u);
    }

    // Forty levels of dictionaries whose two entries both name the next:
    // 2^40 entries to whoever walks the value, refused by the budget (and
    // quickly, as shared data is decoded once).
    constexpr std::uint64_t kDictionary = std::uint64_t(31) << 48;
    constexpr std::uint64_t kLevel = 48; // a count and two entries of a key and a cell
    constexpr std::uint64_t kLevels = 40;
    std::string f = withRep(kDictionary | padAt);
    // Level k starts at 48 * k. Within it the count is at 0, the keys at 8 and 28 and their cells
    // at 12 and 32; both cells point at the next level, 48 bytes on. Forty levels take 1920 bytes
    // of pad.
    for (std::uint64_t k = 0; k < kLevels; ++k) {
        std::uint64_t const at = padAt + kLevel * k;
        poke(f, at, std::uint64_t(2));
        for (std::uint32_t e = 0; e < 2; ++e) {
            poke(f, at + 8 + 20 * e, e);
            cell(f, at + 12 + 20 * e, kDictionary | (at + kLevel));
        }
    }
    // An empty dictionary ends the chain.
    poke(f, padAt + kLevel * kLevels, std::uint64_t(0));
    Outcome const out = open(f);
    EXPECT_TRUE(out.opened);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("decode budget"), std::string::npos) << out.errors[0];

    // Shared data within the budget reads whole: six levels, 2^6 leaves.
    poke(f, padAt + kLevel * 6, std::uint64_t(0));
    // Read here and not through open(), which drops its layer, because the value itself is
    // inspected.
    test::DiagnosticsRecorder recorder;
    auto const buffer = std::make_shared<std::string>(f);
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(SdfUsdcFileFormat::ReadFromMemory(layer.get(), buffer, buffer->data(), buffer->size(), "m.usdc"));
    VtValue const v = layer->GetField(SdfPath("/A/B.n"), SdfFieldKeys->Default);
    ASSERT_TRUE(v.IsHolding<VtDictionary>());
    // Levels 0 to 5 have entries and level 6 is empty, which makes seven dictionaries inside one
    // another.
    EXPECT_EQ(VtValueNestingDepth(v), 7u);
    EXPECT_EQ(recorder.errorCount(), 0u);
}

// Every counted value with a count of 0: nothing is copied, and the empty
// vector's data (which may be null) never reaches a copy.
TEST(UsdcHostile, CountedValuesOfNoItemsReadEmpty)
{
    CrateWriter w = sample();
    w.setCompressInts(false);
    w.addAttribute("/A", "pad", "int[]", std::vector<int>(64, 0));
    CrateWriter::Tables const good = w.build();
    // Points past pad's own count at its zero elements, so whatever type is read from here finds a
    // count of 0.
    std::uint64_t const zeros = w.arrayOffsets().at("/A.pad") + 8;
    // Bit 62 for inlined, type 3, and -42 in the low 32 bits: 0x40030000FFFFFFD6. The unsigned
    // cast keeps the sign from spreading into the type bits.
    std::uint64_t const inlinedN = (std::uint64_t(1) << 62) | (std::uint64_t(3) << 48) | std::uint32_t(-42);
    auto const withRep = [&](std::uint64_t rep) {
        CrateWriter::Tables t = good;
        for (std::uint64_t& r : t.fieldReps)
            if (r == inlinedN)
                r = rep;
        return w.write(t);
    };
    constexpr std::uint64_t kArrayBit = std::uint64_t(1) << 63;
    // Vectors of their own type: dictionary, path and token vectors, variant
    // selections, doubles, layer offsets, strings, relocates.
    for (unsigned const type : {31u, 40u, 41u, 45u, 48u, 49u, 50u, 58u}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Outcome const out = open(withRep((std::uint64_t(type) << 48) | zeros));
        EXPECT_TRUE(out.opened);
        // The message is evaluated only on failure, so errors[0] is not touched when the list is
        // empty.
        EXPECT_TRUE(out.errors.empty()) << out.errors[0];
    }
    // Arrays of every element type, copied in one block or converted.
    for (unsigned type = 1; type <= 30; ++type) {
        SCOPED_TRACE("array of type " + std::to_string(type));
        // The compressed bit stays clear, so the zeros are read as the count of a plain array.
        Outcome const out = open(withRep(kArrayBit | (std::uint64_t(type) << 48) | zeros));
        EXPECT_TRUE(out.opened);
        EXPECT_TRUE(out.errors.empty()) << out.errors[0];
    }
}

} // namespace
} // namespace tq::usd
