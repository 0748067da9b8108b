#pragma once

// The filters of image lookups, over whatever holds the texels: the weights
// of bilinear and bicubic filtering and the rules at the image's edges
// (bilinear wraps columns and clamps rows, bicubic wraps both), with the
// texels fetched through the caller's function. The image cache and a
// texture's linear copy both filter through these, so the two give the same
// value wherever both hold the same texels; a texture that must convert its
// colours per lookup converts each texel of the footprint before weighting
// it, through the same weights.
//
// Coordinates are in pixel units, pixel centres at half-integers. A fetch is
// called as fetch(x, y) with x < width and y < height and returns a value
// with four floats `c` (r, g, b, a).

#include <cmath>
#include <cstdint>

namespace tq::texel_filter {

// A coordinate brought into [0, n): NaN and infinities read as 0.
inline float wrapInto(float t, std::uint32_t n) noexcept
{
    if (!std::isfinite(t))
        return 0.0f;
    float const fn = float(n);
    if (t >= 0.0f && t < fn)
        return t;
    float w = std::fmod(t, fn);
    if (w < 0.0f)
        w += fn;
    return w < fn ? w : 0.0f; // fmod of a tiny negative can round up to n
}

inline float clampInto(float t, std::uint32_t n) noexcept
{
    if (!std::isfinite(t) || t < 0.0f)
        return 0.0f;
    float const fn = float(n);
    return t < fn ? t : std::nextafter(fn, 0.0f);
}

// Indices reach at most two past either side of a coordinate already inside
// the image: one add or subtract is enough unless the image is tiny.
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

// The uniform cubic B-spline's weights of the four knots around a span at
// fraction t.
inline void bsplineWeights(float t, float* w) noexcept
{
    float const s = 1.0f - t;
    w[0] = s * s * s * 0.16666667f;
    w[1] = 0.6666667f - t * t + 0.5f * t * t * t;
    w[2] = 0.6666667f - s * s + 0.5f * s * s * s;
    w[3] = t * t * t * 0.16666667f;
}

// The two texels on either side of a coordinate of pixel i and fraction f,
// and their weights.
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

// Rows clamp unless `wrapRows` (images held outside the cache wrap both
// ways, as their reader always has).
template <class Fetch>
void bilinear(float u, float v, std::uint32_t width, std::uint32_t height, Fetch const& fetch, float* rgba,
              bool wrapRows = false)
{
    u = wrapInto(u, width);
    v = wrapRows ? wrapInto(v, height) : clampInto(v, height);
    long long const x0 = (long long)u;
    long long const y0 = (long long)v;
    Pair const cx = pairOf(x0, u - float(x0));
    Pair const cy = pairOf(y0, v - float(y0));
    std::uint32_t const cols[2] = {wrapIndex(cx.first, width), wrapIndex(cx.first + 1, width)};
    std::uint32_t const rows[2] = {wrapRows ? wrapIndex(cy.first, height) : clampIndex(cy.first, height),
                                   wrapRows ? wrapIndex(cy.first + 1, height) : clampIndex(cy.first + 1, height)};
    float const wx[2] = {cx.w0, cx.w1};
    float const wy[2] = {cy.w0, cy.w1};
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            auto const& p = fetch(cols[i], rows[j]);
            float const w = wy[j] * wx[i];
            for (int c = 0; c < 4; ++c)
                rgba[c] += w * p.c[c];
        }
    }
}

template <class Fetch>
void bicubic(float u, float v, std::uint32_t width, std::uint32_t height, Fetch const& fetch, float* rgba)
{
    // The spline's knots are the pixel centres: the first half pixel lies
    // in the span that starts at the last pixel, so the span is the floor,
    // not the truncation, of the coordinate.
    u = wrapInto(u, width) - 0.5f;
    v = wrapInto(v, height) - 0.5f;
    float const fu = std::floor(u);
    float const fv = std::floor(v);
    long long const x0 = (long long)fu;
    long long const y0 = (long long)fv;
    float wx[4], wy[4];
    bsplineWeights(u - fu, wx);
    bsplineWeights(v - fv, wy);
    std::uint32_t cols[4], rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = wrapIndex(x0 - 1 + k, width);
        rows[k] = wrapIndex(y0 - 1 + k, height);
    }
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            auto const& p = fetch(cols[i], rows[j]);
            float const w = wy[j] * wx[i];
            for (int c = 0; c < 4; ++c)
                rgba[c] += w * p.c[c];
        }
    }
}

} // namespace tq::texel_filter
