#include "core/math/tq_cdf.h"

#include <bit>
#include <limits>

namespace tq::quelt {

namespace {

void clearTable(CdfValuesFloat& t) noexcept
{
    t.cdf.free();
    t.invLast = 0.0;
    t.chooseScale = 0.0f;
}

// Fills a table of m entries from n weights (n <= m). Sums run in double and
// only the stored entries are rounded, so a long table does not drift.
template <class W>
bool buildFloatTable(CdfValuesFloat& t, W const* weights, std::uint32_t n, std::uint32_t m)
{
    if (!t.cdf.create(m)) {
        clearTable(t);
        return false;
    }
    float* const c = t.cdf.data;

    double total = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        total += static_cast<double>(weights[i]);

    float last = 0.0f;
    std::uint32_t stored = 0;
    if (total >= 1e-64) { // also false for NaN
        double running = 0.0;
        for (; stored < n; ++stored) {
            running += static_cast<double>(weights[stored]) / total;
            c[stored] = static_cast<float>(running);
        }
        last = c[n - 1];
    }
    // Weights that sum to (almost) nothing leave an all-zero table, which
    // choose() answers with density 0.
    for (std::uint32_t i = stored; i < m; ++i)
        c[i] = last;

    float const top = c[m - 1];
    t.chooseScale = top > 0.0f ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(top) - 1u) : top;
    t.invLast = 1.0 / static_cast<double>(top);
    return true;
}

} // namespace

bool CdfValuesFloat::createFromPdf(Vector<float, true> const& pdf)
{
    if (pdf.size == 0 || pdf.size > (1ull << 31)) {
        clearTable(*this);
        return false;
    }
    std::uint32_t const n = static_cast<std::uint32_t>(pdf.size);
    return buildFloatTable(*this, pdf.data, n, std::bit_ceil(n));
}

bool CdfValuesFloat::createFromPdf(PdfValuesDouble const& pdf)
{
    if (pdf.size < 8 || pdf.size > std::numeric_limits<std::uint32_t>::max()) {
        clearTable(*this);
        return false;
    }
    std::uint64_t const n = pdf.size;
    // A multiple of n / 8 keeps the first coarse pass on block boundaries.
    std::uint64_t const s = n / 8;
    std::uint64_t const m = (n + s - 1) / s * s;
    if (m > std::numeric_limits<std::uint32_t>::max()) {
        clearTable(*this);
        return false;
    }
    return buildFloatTable(*this, pdf.data, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(m));
}

namespace {

void clearTable(CdfValuesOpt2MB& t) noexcept
{
    t.cdf.free();
    t.index.free();
    t.total = 0.0f;
    t.pdfScale = 0.0f;
}

// The float after s' on the way up; -0 steps to the smallest positive
// subnormal.
float nextUp(float s) noexcept
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(s);
    if (bits == 0x80000000u)
        bits = 1u;
    else if (bits & 0x80000000u)
        bits -= 1u;
    else
        bits += 1u;
    return std::bit_cast<float>(bits);
}

} // namespace

bool CdfValuesOpt2MB::createFromPdf(PdfValuesDouble const& pdf)
{
    if (pdf.size != binCount || !cdf.create(binCount) || !index.create(indexCount)) {
        clearTable(*this);
        return false;
    }

    float* const c = cdf.data;
    float s = 0.0f;
    for (std::uint32_t i = 0; i < binCount; ++i) {
        float const w = static_cast<float>(pdf.data[i]);
        if (w != 0.0f && w == w) {
            float const next = s + w;
            // A weight too small to move the sum still widens its bin by one
            // float step, so it can be drawn.
            s = next != s ? next : nextUp(next);
        }
        c[i] = s;
    }

    // Level L (1 to 6) holds the last entry of each block of 2^(21 - 3L) bins.
    float* out = index.data;
    for (std::uint32_t level = 1; level <= 6; ++level) {
        std::uint32_t const blockBins = 1u << (21 - 3 * level);
        std::uint32_t const separators = 1u << (3 * level);
        for (std::uint32_t j = 0; j < separators; ++j)
            *out++ = c[(j + 1) * blockBins - 1];
    }

    total = s;
    // All-zero weights leave nothing to draw; a zero scale makes every density
    // 0 instead of 0 x infinity.
    pdfScale = total > 0.0f ? static_cast<float>(binCount) / total : 0.0f;
    return true;
}

} // namespace tq::quelt
