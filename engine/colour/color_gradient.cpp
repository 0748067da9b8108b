// The global colour gradients. The published tables are display-encoded;
// diagnostic images are composed in linear light, so they are decoded once.

#include "engine/colour/color_gradient.h"

#include "engine/colour/color_gradient_tables.h"

#include <cmath>

namespace tq::quelt {

namespace {

float decode(float c)
{
    return c <= 0.04045f ? c * 0.07739938f : std::pow(c * 0.94786733f + 0.052132703f, 2.4f);
}

} // namespace

ColorGradient::ColorGradient(Rgb const (&encoded)[256])
{
    if (!colors.create(256))
        return;
    for (int i = 0; i < 256; ++i)
        colors.data[i] = Rgb{decode(encoded[i].r), decode(encoded[i].g), decode(encoded[i].b)};
}

ColorGradient::~ColorGradient() = default;

Rgb ColorGradient::lookup(float t) const
{
    std::uint64_t const n = colors.size;
    if (n == 0)
        return Rgb{0.0f, 0.0f, 0.0f};
    // Written so that NaN takes entry 0 too.
    if (!(t > 0.0f))
        return colors.data[0];
    float const x = t * float(n - 1);
    if (x >= float(n - 1))
        return colors.data[n - 1];
    auto const i = std::uint64_t(x);
    float const f = x - float(i);
    Rgb const a = colors.data[i];
    Rgb const b = colors.data[i + 1];
    return Rgb{(1.0f - f) * a.r + f * b.r, (1.0f - f) * a.g + f * b.g, (1.0f - f) * a.b + f * b.b};
}

// One translation unit, so they are built in this order.
ColorGradient const ColorGradientMagma(impl::kMagmaEncoded);
ColorGradient const ColorGradientInferno(impl::kInfernoEncoded);
ColorGradient const ColorGradientTurbo(impl::kTurboEncoded);
ColorGradient const ColorGradientViridis(impl::kViridisEncoded);

} // namespace tq::quelt
