#pragma once

// Cumulative tables that draw discrete bins in proportion to tabulated
// weights: built once, then sampled by every path thread. choose() is inline,
// allocation-free and only reads, so any number of threads may sample one
// built table at once; building must not overlap with sampling.
//
// The density returned is the bin's probability times the number of bins in
// the table: the density of the bin when the unit interval is cut into that
// many equal bins.

#include "core/containers/quelt_arrays.h"

#include <cmath>
#include <cstdint>

namespace tq::quelt {

// Input weights, one per bin; non-negative, not necessarily normalised.
using PdfValuesDouble = Vector<double, true>;

// A normalised cumulative table of any size, searched coarse-to-fine in steps
// of one eighth of the remaining block.
class CdfValuesFloat {
public:
    Vector<float, true> cdf; // entries never decrease; the last is 1 up to rounding
    double invLast = 0.0;    // 1 / last entry
    float chooseScale = 0.0f; // largest float below the last entry: keeps searches below it

    // Float weights: the table size is the smallest power of two not below
    // their number. Refuses (false, empty table) no weights, more than 2^31,
    // or storage that cannot be had.
    bool createFromPdf(Vector<float, true> const& pdf);

    // Double weights: the table size is the smallest multiple of n / 8 not
    // below n, so at least 8 weights are needed; fewer are refused (false,
    // empty table), as are tables past 32-bit sizes or failed storage.
    bool createFromPdf(PdfValuesDouble const& pdf);

    // Stores the chosen bin for a uniform u in [0, 1] and returns its density.
    // A value equal to an entry goes to the next bin, so zero-width bins (and
    // the fill bins past the weights) are never chosen. An empty or all-zero
    // table gives bin 0 with density 0.
    double choose(unsigned int& index, double u) const noexcept;
};

// A table of exactly 2^21 bins (the image dome's 2048 x 1024 importance
// cells) with a fixed seven-level, eight-way index: every search costs the
// same seven steps over eight consecutive floats.
class CdfValuesOpt2MB {
public:
    static constexpr std::uint32_t binCount = 1u << 21;
    static constexpr std::uint32_t indexCount = 299592; // separators of levels 1 to 6

    Vector<float, true> cdf;   // running sums, not normalised
    Vector<float, true> index; // levels 1 to 6, one after another
    float total = 0.0f;        // the last running sum
    float pdfScale = 0.0f;     // binCount / total; 0 when nothing has weight

    // Needs exactly binCount weights; any other count is refused (false,
    // empty table), as is storage that cannot be had. Every non-zero weight
    // widens its bin by at least one float step, so tiny weights after large
    // ones stay reachable.
    bool createFromPdf(PdfValuesDouble const& pdf);

    // Stores the chosen bin for a uniform u in [0, 1] and returns its density.
    // u = 1 gives the last bin. An empty table gives bin 0 with density 0; an
    // all-zero one gives density 0.
    float choose(unsigned int& bin, float u) const noexcept;
};

inline double CdfValuesFloat::choose(unsigned int& bin, double u) const noexcept
{
    float const* const c = cdf.data;
    std::size_t const m = static_cast<std::size_t>(cdf.size);

    float v = static_cast<float>(double(chooseScale) * u);
    // Keeps u > 1 and NaN on the table instead of past its end.
    v = v < chooseScale ? v : chooseScale;

    std::size_t start = 0;
    std::size_t count = m;
    if (count >= 16) {
        for (;;) {
            std::size_t const step = count / 8;
            // Probes past the end count as above every search value: tables
            // whose size is not a power of two can otherwise run off it.
            for (std::size_t pos = start + step - 1; pos < m && !(std::fabs(c[pos]) > v); pos += step)
                start += step;
            if (count < 128)
                break;
            count = step;
        }
    }
    for (; start < m; ++start) {
        if (c[start] > v) {
            bin = static_cast<unsigned int>(start);
            float const p = start != 0 ? c[start] - c[start - 1] : c[0];
            return static_cast<double>(p * static_cast<float>(m));
        }
    }
    // Only an empty table or one whose entries are all zero gets here.
    bin = 0;
    return 0.0;
}

namespace impl {

// The child of a node: the first of its first seven separators above v, or 7.
// Separators never decrease, so that is the number of them not above v; the
// count has no data-dependent branch.
inline std::uint32_t cdfChild(float const* sep, float v) noexcept
{
    std::uint32_t c = 0;
    for (int i = 0; i < 7; ++i)
        c += !(sep[i] > v);
    return c;
}

} // namespace impl

inline float CdfValuesOpt2MB::choose(unsigned int& bin, float u) const noexcept
{
    if (cdf.size != binCount) [[unlikely]] {
        bin = 0;
        return 0.0f;
    }
    // Position of the first separator of levels 1 to 6 in `index`.
    static constexpr std::uint32_t levelStart[6] = {0, 8, 72, 584, 4680, 37448};

    float const v = u * total;
    float const* const sep = index.data;
    std::uint32_t node = 0;
    for (int level = 0; level < 6; ++level)
        node = 8 * node + impl::cdfChild(sep + levelStart[level] + 8 * node, v);
    node = 8 * node + impl::cdfChild(cdf.data + 8 * node, v);

    bin = node;
    float const p = node != 0 ? cdf.data[node] - cdf.data[node - 1] : cdf.data[0];
    return p * pdfScale;
}

} // namespace tq::quelt
