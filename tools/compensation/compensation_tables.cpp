// Per cell, one pass over a fixed set of candidate pairs gathers every
// expectation the entries need (the candidate is shared by the conductor and
// all 32 dielectric interfaces, as the normal drawn does not depend on the
// index). With A the acceptance of one candidate, the sampler's success over
// eight tries is 1 − (1 − A)^8, so its true density is the lobe's density
// divided by n = A / (1 − (1 − A)^8); each term then brings the compensated
// lobe's mean sample weight to 1: term = (n − S) / E[what it is scaled by].

#include "tools/compensation/compensation_tables.h"

#include "tools/compensation/compensation_lobe.h"

#include "engine/bsdf/white_furnace.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tq::quelt::compensation {

namespace {

using WF = BsdfMSAWhiteFurnace;

// Two directions per slice, 32 in all; this sizes the per-cell arrays as well as the dielectric
// table.
constexpr std::uint32_t interfaces = 2 * iorSlices;

// The normalisation of an acceptance A of one candidate out of eight tries;
// 1/8 in the limit A → 0.
double normalization(double A) noexcept
{
    // Written as a negation so that a NaN is caught as well as zero, where the quotient would be 0
    // / 0.
    if (!(A > 0.0))
        return 0.125;
    // A = 1 gives 1; A = 0.5 gives 0.5 / (1 − 0.0039) ≈ 0.502.
    return A / (1.0 - std::pow(1.0 - A, 8.0));
}

float term(double n, double expected, double scaledBy) noexcept
{
    // Nothing to scale by means that no candidate of the cell gave a sample; the entry is then 0
    // rather than a division by zero.
    if (!(scaledBy > 0.0))
        return 0.f;
    // With n = 1, a mean weight of 0.8 and a scale of 0.5 the term is 0.4. Where the estimated
    // mean exceeds n, the clamp keeps the entry from going negative.
    return static_cast<float>(std::max(0.0, (n - expected) / scaledBy));
}

// The base-2 radical inverse of i: its bits mirrored behind the point.
double radicalInverse(std::uint32_t i) noexcept
{
    // Swaps halves, then bytes, nibbles, bit pairs and single bits: 1 becomes 0x80000000, hence
    // 0.5, and 3 becomes 0.75.
    i = (i << 16) | (i >> 16);
    i = ((i & 0x00ff00ffu) << 8) | ((i & 0xff00ff00u) >> 8);
    i = ((i & 0x0f0f0f0fu) << 4) | ((i & 0xf0f0f0f0u) >> 4);
    i = ((i & 0x33333333u) << 2) | ((i & 0xccccccccu) >> 2);
    i = ((i & 0x55555555u) << 1) | ((i & 0xaaaaaaaau) >> 1);
    return double(i) * 0x1.0p-32;
}

struct CellResult {
    float conductor[3];
    float dielectric[interfaces];
};

// Writes nothing shared but `out`. The lobe is local because it carries the current candidate from
// candidate() to dielectric(), so threads cannot share one.
void integrateCell(CompensatedLobes const& lobes, Interface const* surfaces, std::uint32_t bins, std::uint32_t samples,
                   std::uint32_t cell, CellResult& out)
{
    std::uint32_t const row = cell / bins, column = cell % bins;
    // Cells are sampled at their centres: with 256 bins the first row is 0.5 / 256 ≈ 0.002, so
    // neither roughness nor cosine is ever exactly 0.
    float const a = (float(row) + 0.5f) / float(bins);
    float const mu = (float(column) + 0.5f) / float(bins);
    float3 const wo{std::sqrt(std::max(0.f, 1.f - mu * mu)), 0.f, mu};
    SingleScatterLobe lobe(lobes, float2{a, a}, wo);

    double accepted = 0.0, chance = 0.0, weight = 0.0, cosine = 0.0;
    double dWeight[interfaces] = {}, dChance[interfaces] = {};
    CandidateOutcome o;
    std::uint32_t const points = samples * samples;
    double const count = double(points);
    for (std::uint32_t i = 0; i < points; ++i) {
        // The half-step offsets centre the points: with 4096 of them, u.x and u.y both run from
        // 1/8192 to 1 − 1/8192 and never touch 0 or 1.
        float2 const u{static_cast<float>((double(i) + 0.5) / count),
                       static_cast<float>(radicalInverse(i) + 0.5 / count)};
        // A rejected candidate adds nothing to the sums but still counts in the divisor, which is
        // what makes accepted / count the acceptance A.
        if (!lobe.candidate(u, o))
            continue;
        accepted += 1.0;
        if (o.conductorSample) {
            chance += 1.0;
            weight += o.conductorWeight;
            cosine += o.conductorCosine;
        }
        for (std::uint32_t k = 0; k < interfaces; ++k) {
            Contribution const c = lobe.dielectric(surfaces[k]);
            dWeight[k] += c.weight;
            dChance[k] += c.chance;
        }
    }
    double const n = normalization(accepted / count);
    out.conductor[0] = static_cast<float>(n);
    // Both conductor terms make up the same shortfall n − S; they differ only in whether the added
    // lobe is scaled by the sample's cosine or is uniform.
    out.conductor[1] = term(n, weight / count, cosine / count);
    out.conductor[2] = term(n, weight / count, chance / count);
    for (std::uint32_t k = 0; k < interfaces; ++k)
        out.dielectric[k] = term(n, dWeight[k] / count, dChance[k] / count);
}

void appendU64(std::vector<unsigned char>& out, std::uint64_t v)
{
    for (int b = 0; b < 8; ++b)
        out.push_back(static_cast<unsigned char>(v >> (8 * b)));
}

// Serialises each float's bits low byte first whatever the host's byte order. On failure `out` may
// already hold earlier blocks, so callers return an empty vector instead of it.
bool appendFloatsAsBlock(std::vector<unsigned char>& out, float const* values, std::size_t count)
{
    std::vector<unsigned char> raw(count * sizeof(float));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 4; ++b)
            raw[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    std::vector<unsigned char> const block = encodeBlock(raw.data(), raw.size());
    out.insert(out.end(), block.begin(), block.end());
    // A successful block has at least its 21-byte header, so empty can only mean failure.
    return !block.empty();
}

} // namespace

float sliceIor(std::uint32_t slice) noexcept
{
    // Must come before the reads of S_aIors below. generateTables calls this function on its own
    // thread, before any worker starts.
    WF::Create();
    float const lo = slice == 0 ? 1.f : WF::S_aIors[slice - 1];
    float const hi = WF::S_aIors[std::min(slice, iorSlices - 1)];
    // The geometric mean lies at the same ratio from both edges: a band from 1 to 1.21 would give
    // 1.1.
    return static_cast<float>(std::sqrt(double(lo) * double(hi)));
}

Tables generateTables(GeneratorOptions const& options)
{
    std::uint32_t const bins = std::max(1u, options.bins);
    std::uint32_t const samples = std::max(1u, options.samplesPerAxis);
    std::uint32_t threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown.
    threads = std::max(1u, threads);
    std::uint32_t const cells = bins * bins;

    // Interface 2s enters slice s's index from outside, 2s + 1 leaves it.
    Interface surfaces[interfaces];
    for (std::uint32_t s = 0; s < iorSlices; ++s) {
        float const eta = sliceIor(s);
        surfaces[2 * s] = Interface{1.f, eta};
        surfaces[2 * s + 1] = Interface{eta, 1.f};
    }

    // Sized before the workers start and not resized while they run, so each can write its own
    // element without a lock.
    std::vector<CellResult> results(cells);
    CompensatedLobes const lobes;
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
        // fetch_add hands each cell to exactly one thread; cells are taken one at a time, so slow
        // ones do not hold up a fixed share.
        for (std::uint32_t cell = next.fetch_add(1); cell < cells; cell = next.fetch_add(1))
            integrateCell(lobes, surfaces, bins, samples, cell, results[cell]);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too; with one thread the pool stays empty.
    for (std::uint32_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    // The joins must precede the copying below: they make every result visible and end all use of
    // the locals that `work` captures by reference.
    for (std::thread& t : pool)
        t.join();

    Tables tables;
    tables.bins = bins;
    tables.conductor.resize(std::size_t(cells) * 3);
    tables.dielectric.resize(std::size_t(cells) * interfaces);
    for (std::uint32_t cell = 0; cell < cells; ++cell) {
        std::copy_n(results[cell].conductor, 3, &tables.conductor[std::size_t(cell) * 3]);
        // Turns per-cell results into one contiguous block per interface: with 256 bins, interface
        // 3 of cell 10 lands at 3 × 65536 + 10 = 196618.
        for (std::uint32_t k = 0; k < interfaces; ++k)
            tables.dielectric[std::size_t(k) * cells + cell] = results[cell].dielectric[k];
    }
    return tables;
}

std::vector<unsigned char> encodeBlock(unsigned char const* bytes, std::uint64_t size)
{
    // Holds the buffer's capacity going in and the stream's real length after compress2, so the
    // header and the copy below must come after that call.
    uLongf packedSize = compressBound(static_cast<uLong>(size));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, bytes, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    std::vector<unsigned char> out;
    // The header is 3 + 8 + 1 + 8 + 1 = 21 bytes.
    out.reserve(21 + packedSize);
    out.push_back('.');
    out.push_back('1');
    out.push_back('.');
    appendU64(out, size);
    out.push_back('.');
    appendU64(out, packedSize);
    out.push_back('.');
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
    return out;
}

std::vector<unsigned char> encodeConductors(Tables const& tables)
{
    std::vector<unsigned char> out;
    if (!appendFloatsAsBlock(out, tables.conductor.data(), tables.conductor.size()))
        return {};
    return out;
}

std::vector<unsigned char> encodeDielectrics(Tables const& tables)
{
    std::size_t const cells = std::size_t(tables.bins) * tables.bins;
    std::vector<unsigned char> out;
    // The blocks follow in table order with no index of their own, so an interface is known only
    // by its position.
    for (std::uint32_t k = 0; k < interfaces; ++k)
        if (!appendFloatsAsBlock(out, &tables.dielectric[k * cells], cells))
            return {};
    return out;
}

bool writeFile(std::string const& path, std::vector<unsigned char> const& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool const ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result matters
    // because buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace tq::quelt::compensation
