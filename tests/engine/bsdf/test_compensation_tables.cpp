// The energy-compensation tables as the library decodes them from its
// embedded resources, the decoder's refusal of altered resources, and the
// build-time generator's determinism and block format.

#include "engine/bsdf/bsdf_data.h"
#include "engine/bsdf/bsdf_resources.h"
#include "engine/bsdf/white_furnace.h"

#include "tools/compensation/compensation_tables.h"

#include "core/io/tq_compress.h"
#include "core/io/tq_file.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tq::quelt;
using WF = BsdfMSAWhiteFurnace;

// Index of one cell within a 256 × 256 slice: the row is the roughness step, the column the cosine
// step. `column` must stay below 256 or it spills into the row bits. cell(230, 255) is 230 · 256 +
// 255 = 59135, or 0xe6ff.
std::uint32_t cell(std::uint32_t row, std::uint32_t column)
{
    return (row << 8) | column;
}

// Prepare from eight threads at once; whether every one succeeded.
bool prepareFromEightThreads()
{
    // Each thread writes only its own element of `results`, so the flags need no lock. They are
    // read only after every join, which also keeps the captured references valid for as long as a
    // thread runs.
    std::vector<std::thread> threads;
    bool results[8] = {};
    for (bool& r : results)
        threads.emplace_back([&r] { r = BsdfData::Prepare(); });
    for (std::thread& t : threads)
        t.join();
    bool all = true;
    for (bool r : results)
        all = all && r;
    return all;
}

// The count is compared with an absolute 1, so this holds only if nothing else in the process has
// decoded before it. The sizes are one 256 × 256 slice for each conductor table and 16 such slices
// for each dielectric table.
TEST(CompensationTables, PrepareFromEightThreadsDecodesOnce)
{
    EXPECT_TRUE(prepareFromEightThreads());
    EXPECT_TRUE(BsdfData::Prepare());
    EXPECT_EQ(BsdfData::decodeCount(), 1u);

    EXPECT_EQ(WF::S_vDataConductorCosAngle.size, 65536u);
    EXPECT_EQ(WF::S_vDataConductorUniform.size, 65536u);
    EXPECT_EQ(WF::S_vDataDielectricEnter.size, 16u * 65536u);
    EXPECT_EQ(WF::S_vDataDielectricExit.size, 16u * 65536u);
}

// A prefetch races the first Prepares: they wait for its decode instead of
// making their own, and a later prefetch does nothing.
TEST(CompensationTables, PrefetchedTablesAreDecodedOnce)
{
    // Taken first because an earlier test may already have prepared the tables. The count then
    // stays at `before`, while in a fresh process it goes from 0 to 1; hence the upper bound below
    // instead of an equality.
    std::uint32_t const before = BsdfData::decodeCount();
    BsdfData::prefetch();
    EXPECT_TRUE(prepareFromEightThreads());
    // Read after all eight threads have been joined, so a decode that a Prepare waited for is
    // already in the count. The second prefetch and the Prepare after it must leave this number as
    // it is.
    std::uint32_t const decoded = BsdfData::decodeCount();
    EXPECT_LE(decoded, before + 1u);
    BsdfData::prefetch();
    EXPECT_TRUE(BsdfData::Prepare());
    EXPECT_EQ(BsdfData::decodeCount(), decoded);
    EXPECT_EQ(WF::S_vDataDielectricExit.size, 16u * 65536u);
}

// Walks every cell of all four tables. The assertions are fatal so that a broken table stops at
// its first bad index instead of reporting up to a million. A NaN fails too, since every
// comparison with it is false.
TEST(CompensationTables, EntriesAreInRange)
{
    ASSERT_TRUE(BsdfData::Prepare());
    for (std::uint32_t i = 0; i < WF::sliceEntries; ++i) {
        WhiteFurnaceFactor const c = WF::S_vDataConductorCosAngle[i], u = WF::S_vDataConductorUniform[i];
        ASSERT_GT(c.normalization, 0.f) << i;
        ASSERT_LE(c.normalization, 1.f) << i;
        // Both conductor tables carry the same normalization per cell; only their compensation
        // differs. The cosine-angle term has no upper bound here, while the uniform one is a share
        // of energy and stays within 0 to 1.
        ASSERT_EQ(c.normalization, u.normalization) << i;
        ASSERT_TRUE(std::isfinite(c.compensation) && c.compensation >= 0.f) << i;
        ASSERT_TRUE(u.compensation >= 0.f && u.compensation <= 1.f) << i;
    }
    for (std::uint64_t i = 0; i < WF::S_vDataDielectricEnter.size; ++i) {
        for (auto const* t : {&WF::S_vDataDielectricEnter, &WF::S_vDataDielectricExit}) {
            WhiteFurnaceFactor const e = (*t)[i];
            // The low 16 bits of a dielectric index are the cell, the bits above them the slice,
            // so every slice must repeat the conductor's normalization. Index 0x4e6ff is slice 4,
            // cell 0xe6ff, that is row 230, column 255.
            ASSERT_EQ(e.normalization, WF::S_vDataConductorCosAngle[i & 0xffffu].normalization) << i;
            ASSERT_TRUE(e.compensation >= 0.f && e.compensation <= 1.f) << i;
        }
    }
    // A nearly smooth lobe loses next to nothing and needs no renormalising.
    for (std::uint32_t column = 0; column < 256; ++column) {
        EXPECT_NEAR(WF::S_vDataConductorCosAngle[cell(1, column)].normalization, 1.f, 1e-3f) << column;
        EXPECT_NEAR(WF::S_vDataConductorUniform[cell(1, column)].compensation, 0.f, 0.02f) << column;
    }
}

TEST(CompensationTables, ConductorLosesMoreEnergyAsItRoughens)
{
    ASSERT_TRUE(BsdfData::Prepare());
    // The missing single-scattering energy rises with roughness at every
    // angle, and so falls the albedo: up to the quadrature's error, which
    // stays below 0.011 for this term at 64 × 64 candidates per cell.
    for (std::uint32_t column : {16u, 64u, 128u, 255u}) {
        // Below any possible term, so the first row compared, 8, passes whatever its value.
        float previous = -1.f;
        for (std::uint32_t row = 8; row < 256; row += 8) {
            float const t = WF::S_vDataConductorUniform[cell(row, column)].compensation;
            EXPECT_GE(t, previous - 0.011f) << "row " << row << " column " << column;
            previous = t;
        }
        EXPECT_GT(WF::S_vDataConductorUniform[cell(255, column)].compensation, 0.2f) << column;
    }
    // Seen head-on, a rougher surface mirrors more candidates below the
    // horizon, so more are rejected.
    EXPECT_LT(WF::S_vDataConductorCosAngle[cell(255, 255)].normalization,
              WF::S_vDataConductorCosAngle[cell(128, 255)].normalization);
    // With the comparison above, this orders three rows of the head-on column: the normalization
    // at row 32 exceeds that at 128, which exceeds that at 255.
    EXPECT_LT(WF::S_vDataConductorCosAngle[cell(128, 255)].normalization,
              WF::S_vDataConductorCosAngle[cell(32, 255)].normalization);
}

TEST(CompensationTables, LookupsAddTheDecodedTerms)
{
    ASSERT_TRUE(BsdfData::Prepare());
    SpecF weight{}, f0{};
    for (float& v : f0.v)
        v = 1.f;
    // The two cosines differ so that the column tells which direction was used: wo.z = 1 gives
    // column 255, whereas wi.z = 0.8 would give 204. Roughness 0.9 falls in row 230.
    float3 const wo{0.f, 0.f, 1.f}, wi{0.f, 0.6f, 0.8f};
    float const factor = WF::AdjustConductor(weight, 1.f, f0, wi, wo, float2{0.9f, 0.9f}, 0.f);
    WhiteFurnaceFactor const u = WF::S_vDataConductorUniform[cell(230, 255)];
    // `weight` started at zero and `f0` is one, so what the call added is the bare table term. The
    // returned factor is the reciprocal of the normalization.
    EXPECT_FLOAT_EQ(weight.v[0], u.compensation);
    EXPECT_FLOAT_EQ(factor, 1.f / u.normalization);

    SpecF glass{};
    float const g = WF::AdjustDielectric(glass, wi, wo, float2{0.9f, 0.9f}, 1.f, 1.5f, 0.f, 1.f, true);
    // Going from index 1 to 1.5 lands in slice 4 of the entering table, so the whole index is 4 ·
    // 65536 + 59135 = 321279.
    WhiteFurnaceFactor const e = WF::S_vDataDielectricEnter[(4u << 16) | cell(230, 255)];
    EXPECT_FLOAT_EQ(glass.v[3], e.compensation);
    EXPECT_FLOAT_EQ(g, 1.f / e.normalization);
}

// The resources with one alteration each.
struct Alteration {
    // `dielectric` picks which of the two resources `apply` changes. The other is passed intact,
    // so a refusal can only come from the one alteration.
    char const* name;
    bool dielectric;
    std::function<void(std::vector<unsigned char>&)> apply;
};

// Gives the alterations a buffer they can resize and overwrite without touching the embedded
// resource.
std::vector<unsigned char> copyOf(tq::ds::Vector<unsigned char> const& v)
{
    return std::vector<unsigned char>(v.data(), v.data() + v.size());
}

// A conductor resource whose first entry holds `values`.
std::vector<unsigned char> conductorsWith(float a, float b, float c)
{
    // The other entries are 0.5 throughout, which is in range for all three values, so only the
    // first triple can be refused. The block itself is well formed: it unpacks, and the refusal
    // has to come from the check of the values.
    std::vector<float> triples(3 * 65536, 0.5f);
    triples[0] = a;
    triples[1] = b;
    triples[2] = c;
    return compensation::encodeBlock(reinterpret_cast<unsigned char const*>(triples.data()),
                                     triples.size() * sizeof(float));
}

TEST(CompensationTables, AlteredResourcesFailCleanly)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The byte positions follow the 21-byte block header: the method digit at 1, the unpacked size
    // from 3, a separator at 11, the packed size ending at 19, and the payload from 21. "damaged
    // stream" leaves the header intact and flips a byte near the end of the payload.
    std::vector<Alteration> const alterations = {
        {"no leading dot", false, [](auto& b) { b[0] = 'x'; }},
        {"bad method digit", false, [](auto& b) { b[1] = '7'; }},
        {"bad separator", true, [](auto& b) { b[11] = ','; }},
        {"wrong unpacked size", false, [](auto& b) { b[3] ^= 0x10; }},
        {"packed size past the end", false, [](auto& b) { b[19] = 0x7f; }},
        {"truncated", true, [](auto& b) { b.resize(b.size() / 2); }},
        {"too short for a header", false, [](auto& b) { b.resize(10); }},
        {"damaged stream", false, [](auto& b) { b[b.size() - 3] ^= 0xff; }},
        {"trailing bytes", true, [](auto& b) { b.push_back('.'); }},
        {"empty", true, [](auto& b) { b.clear(); }},
        {"NaN normalisation", false, [nan](auto& b) { b = conductorsWith(nan, 0.f, 0.f); }},
        {"zero normalisation", false, [](auto& b) { b = conductorsWith(0.f, 0.f, 0.f); }},
        {"negative term", false, [](auto& b) { b = conductorsWith(1.f, -0.5f, 0.f); }},
    };
    std::vector<unsigned char> const conductors = copyOf(dataConductors());
    std::vector<unsigned char> const dielectrics = copyOf(dataDielectrics());
    // Shows that the unaltered copies decode, and fills the tables, so the first refusal below has
    // real values to replace.
    ASSERT_TRUE(BsdfData::decodeTables(conductors.data(), conductors.size(), dielectrics.data(), dielectrics.size()));

    for (Alteration const& a : alterations) {
        SCOPED_TRACE(a.name);
        std::vector<unsigned char> c = conductors, d = dielectrics;
        a.apply(a.dielectric ? d : c);
        // Must exist before the decode to catch its message, and is made anew for each alteration
        // so that an earlier message cannot satisfy the check.
        tq_test::LogCapture log;
        EXPECT_FALSE(BsdfData::decodeTables(c.data(), c.size(), d.data(), d.size()));
        EXPECT_TRUE(log.contains("energy-compensation tables cannot be decoded"));

        // Every lookup is identity now.
        SpecF weight{}, f0{};
        for (float& v : f0.v)
            v = 1.f;
        float3 const wo{0.f, 0.6f, 0.8f};
        // Tables were loaded just before the refused decode, so a factor of 1 and an untouched
        // weight show that the old values do not survive a failure. The index (15 << 16) | 0xffff
        // below is the last dielectric entry.
        EXPECT_EQ(WF::AdjustConductor(weight, 1.f, f0, wo, wo, float2{0.7f, 0.7f}, 1.f), 1.f);
        EXPECT_EQ(WF::AdjustDielectric(weight, wo, wo, float2{0.7f, 0.7f}, 1.f, 2.f, 0.f, 1.f, true), 1.f);
        EXPECT_EQ(weight.v[0], 0.f);
        EXPECT_EQ(WF::S_vDataDielectricExit[(15u << 16) | 0xffffu].compensation, 0.f);
        EXPECT_EQ(WF::S_vDataConductorUniform[0].normalization, 1.f);

        // The sound resources decode again.
        ASSERT_TRUE(
            BsdfData::decodeTables(conductors.data(), conductors.size(), dielectrics.data(), dielectrics.size()));
    }
}

TEST(CompensationTables, FailedPrepareRepeatsItsAnswer)
{
    // Counted from here: other tests in the same process decode altered
    // bytes directly.
    std::uint32_t const before = BsdfData::decodeCount();
    // While this is set, Prepare answers false without counting a decode. It has to be cleared
    // again before the test ends, or later calls of Prepare in the process would fail too.
    BsdfData::setFailureForTesting(true);
    EXPECT_FALSE(BsdfData::Prepare());
    EXPECT_EQ(BsdfData::decodeCount(), before);
    BsdfData::setFailureForTesting(false);
    EXPECT_TRUE(BsdfData::Prepare());
    EXPECT_TRUE(BsdfData::Prepare());
    EXPECT_LE(BsdfData::decodeCount(), before + 1u);
}

// ---- The generator ----------------------------------------------------------

struct Blocks {
    // One vector per block, in stream order. When `sound` is false, reading stopped at the first
    // bad block and only those before it are here.
    std::vector<std::vector<float>> floats;
    bool sound = true;
};

// Walks the concatenated blocks, each a 21-byte header followed by its packed payload. Empty input
// yields no blocks and still counts as sound, so callers check the number of blocks as well.
Blocks readBlocks(std::vector<unsigned char> const& bytes)
{
    Blocks out;
    std::uint64_t at = 0;
    while (at < bytes.size()) {
        tq::Compression method{};
        unsigned long long packed = 0, raw = 0;
        unsigned char* payload = nullptr;
        // The length test comes first so that the header is never read past the end, and it also
        // keeps the later subtraction from wrapping. Comparing `packed` with the bytes left avoids
        // the overflow that adding a huge size to `at` could cause.
        if (bytes.size() - at < 21 || !tq::File::decodeRawFileBlock(bytes.data() + at, method, packed, raw, payload) ||
            method != tq::Compression::Zlib || packed > bytes.size() - at - 21) {
            out.sound = false;
            return out;
        }
        tq::ds::Vector<unsigned char> const data = tq::decompress(payload, packed, false, raw);
        // The unpacked bytes must match the size in the header and divide into whole 4-byte
        // floats, or the copy below would not fit `values`.
        if (data.size() != raw || raw % 4 != 0) {
            out.sound = false;
            return out;
        }
        std::vector<float> values(raw / 4);
        std::memcpy(values.data(), data.data(), raw);
        out.floats.push_back(std::move(values));
        at += 21 + packed;
    }
    return out;
}

// The thread count is the only option that differs between the two runs, so any dependence on how
// the work is split shows up as differing bytes. The small grid of 8 × 8 cells keeps two full
// generations cheap.
TEST(CompensationGenerator, SameBytesOnAnyThreadCountInTheBlockFormat)
{
    compensation::GeneratorOptions options;
    options.bins = 8;
    options.samplesPerAxis = 12;
    options.threads = 1;
    compensation::Tables const one = compensation::generateTables(options);
    options.threads = 8;
    compensation::Tables const eight = compensation::generateTables(options);
    std::vector<unsigned char> const conductors = compensation::encodeConductors(one);
    std::vector<unsigned char> const dielectrics = compensation::encodeDielectrics(one);
    EXPECT_EQ(conductors, compensation::encodeConductors(eight));
    EXPECT_EQ(dielectrics, compensation::encodeDielectrics(eight));

    Blocks const c = readBlocks(conductors), d = readBlocks(dielectrics);
    ASSERT_TRUE(c.sound && d.sound);
    ASSERT_EQ(c.floats.size(), 1u);
    // Three floats for each of the 64 cells: the normalization, then the two conductor terms. The
    // dielectric blocks hold a single float per cell, one block per slice for entering and for
    // leaving: 2 · 16 = 32.
    ASSERT_EQ(c.floats[0].size(), 3u * 64u);
    ASSERT_EQ(d.floats.size(), 32u);
    for (std::size_t i = 0; i < 64; ++i) {
        float const n = c.floats[0][3 * i];
        EXPECT_GT(n, 0.f) << i;
        EXPECT_LE(n, 1.f) << i;
        EXPECT_TRUE(std::isfinite(c.floats[0][3 * i + 1]) && c.floats[0][3 * i + 1] >= 0.f) << i;
        EXPECT_TRUE(c.floats[0][3 * i + 2] >= 0.f && c.floats[0][3 * i + 2] <= 1.f) << i;
        for (std::vector<float> const& block : d.floats) {
            ASSERT_EQ(block.size(), 64u);
            EXPECT_TRUE(block[i] >= 0.f && block[i] <= 1.f) << i;
        }
    }
    // Row 0 is the smoothest roughness of this grid (1/16): next to no loss.
    for (std::size_t column = 2; column < 8; ++column)
        EXPECT_NEAR(c.floats[0][3 * column], 1.f, 1e-3f) << column;
}

// The index ratio a slice is integrated at must map back to that same slice in the lookup.
// Otherwise a lookup would read terms computed for a neighbouring band, so `sliceIor` and `Slice`
// have to change together.
TEST(CompensationGenerator, SlicesAreIntegratedInsideTheirBands)
{
    ASSERT_TRUE(WF::Create());
    for (std::uint32_t s = 0; s < compensation::iorSlices; ++s) {
        float const eta = compensation::sliceIor(s);
        EXPECT_EQ(WF::Slice(eta), s) << s;
    }
}

} // namespace
