#pragma once

// An image texture's texels decoded once into linear colour: four floats a
// texel (r, g, b, a), row by row from the image's first row, and the three
// lookups of the shared image cache over them, through the cache's own
// filters and edge rules (core/math/tq_texel_filter.h). A lookup here reads
// packed texels of one layout, so it needs neither a per-texel switch on the
// pixel type nor a call into the engine, and the colour conversion it
// replaces ran once per texel at load instead of once per lookup. It lives
// below both the node library, which makes it, and the engine, whose
// materials may read a texture's copy without evaluating the node.
//
// Filtering linear values is what light does: the mean of a black and a
// white texel is 0.5, where filtering the encoded values and converting
// afterwards gives 0.214. Nearest lookups give the same colour either way.
//
// An image of eight bits a channel whose conversion treats each channel on
// its own (the usual sRGB curve) has at most 256 linear values a channel.
// Such a copy keeps a byte a channel and the 256 floats each byte stands
// for: a quarter of the memory, so that large textures crowd the
// processor's caches less between the scattered reads of a path, and
// lookups that give the float copy's bits, since each byte's float is one
// the conversion produced (every texel is checked against it at load).

#include "core/io/image_io.h"
#include "core/math/tq_texel_filter.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace tq::imageio {

struct LinearTexel {
    float c[4];
};

// A texel of the compact copy: each channel's index into its own levels.
struct LinearTexelCodes {
    std::uint8_t c[4];
};

// The linear value each byte of a channel stands for, channel by channel.
struct LinearLevels {
    static constexpr int kLevels = 256;
    float of[4][kLevels];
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
    // Whether the texels are held a byte a channel.
    bool compact() const noexcept { return m_codes != nullptr; }
    // The bytes the texels take.
    std::uint64_t texelBytes() const noexcept
    {
        return std::uint64_t(m_width) * m_height * (m_codes ? sizeof(LinearTexelCodes) : sizeof(LinearTexel));
    }
    LinearTexel at(std::uint32_t x, std::uint32_t y) const noexcept
    {
        LinearTexel texel;
        withFetch([&texel, x, y](auto const& fetch) { texel = fetch(x, y); });
        return texel;
    }

    // The lookups at (s, t) of the unit square, both in [0, 1) (the caller
    // has checked, as a file texture does before any lookup; NaN never gets
    // here), t = 0 the first row.
    void nearest(float s, float t, float* rgba) const noexcept;
    // Asks the processor for the texels around (s, t) that the lookups read
    // first: the nearest texel and, for the filtered lookups (`rowBelow`),
    // the row below it; changes nothing.
    void prefetch(float s, float t, bool rowBelow) const noexcept;
    void bilinear(float s, float t, float* rgba) const noexcept;
    void bicubic(float s, float t, float* rgba) const noexcept;

private:
    LinearTexels(std::unique_ptr<LinearTexel[]> texels, std::unique_ptr<LinearTexelCodes[]> codes,
                 std::unique_ptr<LinearLevels> levels, std::uint32_t width, std::uint32_t height) noexcept
        : m_texels(std::move(texels)), m_codes(std::move(codes)), m_levels(std::move(levels)), m_width(width),
          m_height(height), m_widthF(float(width)), m_heightF(float(height))
    {
    }

    template <class Lookup>
    void withFetch(Lookup const& lookup) const noexcept;

    // Exactly one of the float texels and the codes with their levels.
    std::unique_ptr<LinearTexel[]> m_texels;
    std::unique_ptr<LinearTexelCodes[]> m_codes;
    std::unique_ptr<LinearLevels> m_levels;
    std::uint32_t m_width;
    std::uint32_t m_height;
    float m_widthF;
    float m_heightF;
};

// ---- The lookups, inline: they run for every shading request -------------------------------------

namespace linear_texels {

// The pixel of t ∈ [0, 1) along n, as the cache's nearest lookup truncates
// it; rounding on a wide image can reach n, which is the last pixel.
inline std::uint32_t pixelOf(float t, float nF, std::uint32_t n) noexcept
{
    float const p = t * nF;
    if (!(p > 0.0f))
        return 0;
    return p < nF ? std::uint32_t(p) : n - 1;
}

} // namespace linear_texels

// Hands `lookup` the fetch of the texels as they are held, deciding the
// form once a lookup rather than once a texel.
template <class Lookup>
inline void LinearTexels::withFetch(Lookup const& lookup) const noexcept
{
    std::size_t const width = m_width;
    if (m_codes) {
        LinearTexelCodes const* const codes = m_codes.get();
        LinearLevels const& levels = *m_levels;
        lookup([codes, &levels, width](std::uint32_t x, std::uint32_t y) -> LinearTexel {
            LinearTexelCodes const texel = codes[std::size_t(y) * width + x];
            return {{levels.of[0][texel.c[0]], levels.of[1][texel.c[1]], levels.of[2][texel.c[2]],
                     levels.of[3][texel.c[3]]}};
        });
        return;
    }
    LinearTexel const* const texels = m_texels.get();
    lookup([texels, width](std::uint32_t x, std::uint32_t y) -> LinearTexel const& {
        return texels[std::size_t(y) * width + x];
    });
}

inline void LinearTexels::nearest(float s, float t, float* rgba) const noexcept
{
    std::uint32_t const x = linear_texels::pixelOf(s, m_widthF, m_width);
    std::uint32_t const y = linear_texels::pixelOf(t, m_heightF, m_height);
    withFetch([x, y, rgba](auto const& fetch) {
        LinearTexel const& texel = fetch(x, y);
        for (int c = 0; c < 4; ++c)
            rgba[c] = texel.c[c];
    });
}

[[gnu::always_inline]] inline void LinearTexels::prefetch(float s, float t, bool rowBelow) const noexcept
{
    std::size_t const x = linear_texels::pixelOf(s, m_widthF, m_width);
    std::size_t const y = linear_texels::pixelOf(t, m_heightF, m_height);
    std::size_t const at = y * m_width + x;
    std::size_t const below = y + 1 < m_height ? at + m_width : at;
    if (m_codes) {
        __builtin_prefetch(m_codes.get() + at);
        if (rowBelow)
            __builtin_prefetch(m_codes.get() + below);
    } else {
        __builtin_prefetch(m_texels.get() + at);
        if (rowBelow)
            __builtin_prefetch(m_texels.get() + below);
    }
}

inline void LinearTexels::bilinear(float s, float t, float* rgba) const noexcept
{
    withFetch([this, s, t, rgba](auto const& fetch) {
        texel_filter::bilinear(s * m_widthF, t * m_heightF, m_width, m_height, fetch, rgba);
    });
}

inline void LinearTexels::bicubic(float s, float t, float* rgba) const noexcept
{
    withFetch([this, s, t, rgba](auto const& fetch) {
        texel_filter::bicubic(s * m_widthF, t * m_heightF, m_width, m_height, fetch, rgba);
    });
}

} // namespace tq::imageio
