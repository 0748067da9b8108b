#pragma once

// A file texture's image decoded once into linear colour: four floats a
// texel (r, g, b, a), row by row from the image's first row, and the three
// lookups of the shared image cache over them, with the cache's edge rules
// (the bilinear lookup wraps columns and clamps rows, the bicubic one wraps
// both). A lookup here reads packed texels of one layout, so it needs
// neither a per-texel switch on the pixel type nor a call into the engine,
// and the colour conversion it replaces ran once per texel at load instead
// of once per lookup.
//
// Filtering linear values is what light does: the mean of a black and a
// white texel is 0.5, where filtering the encoded values and converting
// afterwards gives 0.214. Nearest lookups give the same colour either way.

#include "core/io/image_io.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace tq::nodes {

struct LinearTexel {
    float c[4];
};

class LinearTexels {
public:
    // Room for width · height texels; null when it cannot be had or would
    // pass `maxBytes` (a copy too large is not made; lookups convert then).
    static std::unique_ptr<LinearTexel[]> room(std::uint32_t width, std::uint32_t height, std::uint64_t maxBytes);
    // The texels of an image of the given size as the file encodes them,
    // converted in place by `toLinear` (r, g, b only; alpha is coverage and
    // stays). Null without texels or for an empty size.
    static std::unique_ptr<LinearTexels const> convert(std::unique_ptr<LinearTexel[]> texels, std::uint32_t width,
                                                       std::uint32_t height, imageio::Processor const& toLinear);

    std::uint32_t width() const noexcept { return m_width; }
    std::uint32_t height() const noexcept { return m_height; }
    LinearTexel const& at(std::uint32_t x, std::uint32_t y) const noexcept
    {
        return m_texels[std::size_t(y) * m_width + x];
    }

    // The lookups at (s, t) of the unit square, both in [0, 1) (the caller
    // has checked, as a file texture does before any lookup; NaN never gets
    // here), t = 0 the first row.
    void nearest(float s, float t, float* rgba) const noexcept;
    void bilinear(float s, float t, float* rgba) const noexcept;
    void bicubic(float s, float t, float* rgba) const noexcept;

private:
    LinearTexels(std::unique_ptr<LinearTexel[]> texels, std::uint32_t width, std::uint32_t height) noexcept
        : m_texels(std::move(texels)), m_width(width), m_height(height), m_widthF(float(width)),
          m_heightF(float(height))
    {
    }

    std::unique_ptr<LinearTexel[]> m_texels;
    std::uint32_t m_width;
    std::uint32_t m_height;
    float m_widthF;
    float m_heightF;
};

// ---- The lookups, inline: they run for every shading request -------------------------------------

namespace linear_texels {

inline void accumulate(float* rgba, LinearTexel const& texel, float w) noexcept
{
    for (int c = 0; c < 4; ++c)
        rgba[c] += w * texel.c[c];
}

// The pixel of t ∈ [0, 1) along n, as the cache's nearest lookup truncates
// it; rounding on a wide image can reach n, which is the last pixel.
inline std::uint32_t pixelOf(float t, float nF, std::uint32_t n) noexcept
{
    float const p = t * nF;
    if (!(p > 0.0f))
        return 0;
    return p < nF ? std::uint32_t(p) : n - 1;
}

// One past either end wraps; a coordinate already inside reaches no further
// than two past, which a tiny image needs the remainder for.
inline std::uint32_t wrapIndex(long long i, std::uint32_t n) noexcept
{
    long long const nn = n;
    long long const m = i < 0 ? i + nn : (i >= nn ? i - nn : i);
    if (m >= 0 && m < nn)
        return std::uint32_t(m);
    long long const r = i % nn;
    return std::uint32_t(r < 0 ? r + nn : r);
}

inline std::uint32_t clampIndex(long long i, std::uint32_t n) noexcept
{
    return i < 0 ? 0u : (i >= (long long)n ? n - 1 : std::uint32_t(i));
}

// The two neighbours of a pixel-unit coordinate whose fraction is f and
// whose pixel is i, with their weights (pixel centres at half-integers).
struct Pair {
    long long first;
    float w0, w1;
};

inline Pair pairOf(long long i, float f) noexcept
{
    if (f >= 0.5f)
        return {i, 1.5f - f, f - 0.5f};
    return {i - 1, 0.5f - f, 0.5f + f};
}

inline void bsplineWeights(float t, float* w) noexcept
{
    float const s = 1.0f - t;
    w[0] = s * s * s * 0.16666667f;
    w[1] = 0.6666667f - t * t + 0.5f * t * t * t;
    w[2] = 0.6666667f - s * s + 0.5f * s * s * s;
    w[3] = t * t * t * 0.16666667f;
}

} // namespace linear_texels

inline void LinearTexels::nearest(float s, float t, float* rgba) const noexcept
{
    LinearTexel const& texel =
        at(linear_texels::pixelOf(s, m_widthF, m_width), linear_texels::pixelOf(t, m_heightF, m_height));
    for (int c = 0; c < 4; ++c)
        rgba[c] = texel.c[c];
}

inline void LinearTexels::bilinear(float s, float t, float* rgba) const noexcept
{
    using namespace linear_texels;
    // s · width may round up to the width itself, which wraps to column 0;
    // t · height to the height, which the rows clamp just below.
    float u = s * m_widthF;
    if (u >= m_widthF)
        u = 0.0f;
    float v = t * m_heightF;
    if (v >= m_heightF)
        v = std::nextafter(m_heightF, 0.0f);
    long long const x0 = (long long)u;
    long long const y0 = (long long)v;
    Pair const cx = pairOf(x0, u - float(x0));
    Pair const cy = pairOf(y0, v - float(y0));
    std::uint32_t const cols[2] = {wrapIndex(cx.first, m_width), wrapIndex(cx.first + 1, m_width)};
    std::uint32_t const rows[2] = {clampIndex(cy.first, m_height), clampIndex(cy.first + 1, m_height)};
    float const wx[2] = {cx.w0, cx.w1};
    float const wy[2] = {cy.w0, cy.w1};
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    for (int j = 0; j < 2; ++j) {
        LinearTexel const* row = m_texels.get() + std::size_t(rows[j]) * m_width;
        for (int i = 0; i < 2; ++i)
            accumulate(rgba, row[cols[i]], wy[j] * wx[i]);
    }
}

inline void LinearTexels::bicubic(float s, float t, float* rgba) const noexcept
{
    using namespace linear_texels;
    float u = s * m_widthF;
    if (u >= m_widthF)
        u = 0.0f;
    float v = t * m_heightF;
    if (v >= m_heightF)
        v = 0.0f;
    // The spline's knots are the pixel centres; the first half pixel lies
    // beyond the first knot, in the span that starts at the last pixel.
    u -= 0.5f;
    v -= 0.5f;
    float const fx = std::floor(u);
    float const fy = std::floor(v);
    long long const x0 = (long long)fx;
    long long const y0 = (long long)fy;
    float wx[4], wy[4];
    bsplineWeights(u - fx, wx);
    bsplineWeights(v - fy, wy);
    std::uint32_t cols[4], rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = wrapIndex(x0 - 1 + k, m_width);
        rows[k] = wrapIndex(y0 - 1 + k, m_height);
    }
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    for (int j = 0; j < 4; ++j) {
        LinearTexel const* row = m_texels.get() + std::size_t(rows[j]) * m_width;
        for (int i = 0; i < 4; ++i)
            accumulate(rgba, row[cols[i]], wy[j] * wx[i]);
    }
}

} // namespace tq::nodes
