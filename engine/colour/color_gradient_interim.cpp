// Stand-in for the built-in colour gradients: the published colour map is
// not at hand, so the inferno gradient is a straight ramp (in encoded sRGB)
// from its first to its last published colour, with no purple or orange in
// between. The colour code replaces this file with the published tables.

#include "engine/colour/color_gradient.h"

#include <cmath>

namespace tq::quelt {

float3 ColorGradient::lookup(float t) const noexcept
{
    std::uint64_t const n = colors.size;
    if (n == 0)
        return float3{0.f, 0.f, 0.f};
    Rgb c;
    if (!(t > 0.0f)) {
        c = colors[0];
    } else {
        float const x = t * float(n - 1);
        std::uint64_t const i = static_cast<std::uint64_t>(x);
        if (i >= n - 1) {
            c = colors[n - 1];
        } else {
            float const f = x - float(i);
            Rgb const a = colors[i];
            Rgb const b = colors[i + 1];
            c = Rgb{a.r * (1 - f) + b.r * f, a.g * (1 - f) + b.g * f, a.b * (1 - f) + b.b * f};
        }
    }
    return float3{c.r, c.g, c.b};
}

namespace {

float decode(float c)
{
    return c <= 0.04045f ? c * 0.07739938f : std::pow(c * 0.94786733f + 0.052132703f, 2.4f);
}

ColorGradient makeRamp(Rgb first, Rgb last)
{
    ColorGradient g;
    if (g.colors.create(256))
        for (unsigned i = 0; i < 256; ++i) {
            float const f = float(i) / 255.0f;
            g.colors[i] = Rgb{decode(first.r + (last.r - first.r) * f), decode(first.g + (last.g - first.g) * f),
                              decode(first.b + (last.b - first.b) * f)};
        }
    return g;
}

} // namespace

ColorGradient const ColorGradientInferno =
    makeRamp(Rgb{0.001462f, 0.000466f, 0.013866f}, Rgb{0.988362f, 0.998364f, 0.644924f});

} // namespace tq::quelt
