// The blend formulas. Comparisons with 0, 0.5 and 1 are exact, 0.5 itself
// takes the upper branch, and each mode clamps only its own result: values
// outside [0, 1] pass between layers as they are. Divisions by zero and
// square roots of negative values are guarded where a mode defines the
// limit and otherwise left to IEEE arithmetic (the caller holds the
// floating-point environment).

#include "nodes/colour/blend_modes.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

char const* const kBlendModeNames[kBlendModeCount] = {
    "add",       "average",     "colorBurn", "colorDodge", "darken",    "difference", "exclusion",
    "glow",      "hardLight",   "hardMix",   "ignore",     "lighten",   "linearBurn", "linearDodge",
    "linearLight", "multiply",  "negation",  "normal",     "overlay",   "phoenix",    "pinLight",
    "reflect",   "screen",      "softLight", "subtract",   "vividLight"};

BlendMode blendModeNamed(String const& name)
{
    for (std::uint32_t i = 0; i < kBlendModeCount; ++i) {
        if (name.compareNoCase(String(kBlendModeNames[i])) == 0)
            return static_cast<BlendMode>(i);
    }
    return BlendMode::unknown;
}

namespace {

constexpr double kHalf = 0.5;

// Burns below the midpoint and dodges above it, each at twice the layer.
double vividLight(double b, double c)
{
    if (c < kHalf) {
        double const twice = 2.0 * c;
        return twice == 0.0 ? 0.0 : std::max((b - 1.0) / twice + 1.0, 0.0);
    }
    return c == 1.0 ? 1.0 : std::min(b / (2.0 - 2.0 * c), 1.0);
}

} // namespace

double blendChannel(BlendMode mode, double b, double c)
{
    switch (mode) {
    case BlendMode::add:
    case BlendMode::linearDodge:
        return std::min(b + c, 1.0);
    case BlendMode::average:
        return (b + c) / 2.0;
    case BlendMode::colorBurn:
        return c == 0.0 ? 0.0 : std::max((b - 1.0) / c + 1.0, 0.0);
    case BlendMode::colorDodge:
        return c == 1.0 ? 1.0 : std::min(b / (1.0 - c), 1.0);
    case BlendMode::darken:
        return std::min(b, c);
    case BlendMode::difference:
        return std::abs(b - c);
    case BlendMode::exclusion:
        return (b + c) - 2.0 * b * c;
    case BlendMode::glow:
        return b == 1.0 ? 1.0 : std::min(c * c / (1.0 - b), 1.0);
    case BlendMode::hardLight:
        return c < kHalf ? 2.0 * c * b : (1.0 - b) * (2.0 * c - 2.0) + 1.0;
    case BlendMode::hardMix:
        return vividLight(b, c) >= kHalf ? 1.0 : 0.0;
    case BlendMode::lighten:
        return std::max(b, c);
    case BlendMode::linearBurn:
    case BlendMode::subtract:
        return std::max(b + c - 1.0, 0.0);
    case BlendMode::linearLight:
        return c < kHalf ? std::max(b + 2.0 * c - 1.0, 0.0) : std::min(b + 2.0 * c - 1.0, 1.0);
    case BlendMode::multiply:
        return b * c;
    case BlendMode::negation:
        return 1.0 - std::abs(1.0 - (b + c));
    case BlendMode::normal:
        return c;
    case BlendMode::overlay:
        return b < kHalf ? c * (2.0 * b) : (c - 1.0) * (2.0 - 2.0 * b) + 1.0;
    case BlendMode::phoenix:
        return std::min(b, c) - std::max(b, c) + 1.0;
    case BlendMode::pinLight:
        return c < kHalf ? std::min(2.0 * c, b) : std::max(2.0 * c - 1.0, b);
    case BlendMode::reflect:
        return c == 1.0 ? 1.0 : std::min(b * b / (1.0 - c), 1.0);
    case BlendMode::screen:
        return (c - 1.0) * (1.0 - b) + 1.0;
    case BlendMode::softLight:
        return c < kHalf ? ((1.0 - 2.0 * c) * b + 2.0 * c) * b
                         : 2.0 * (1.0 - c) * b + (2.0 * c - 1.0) * std::sqrt(b);
    case BlendMode::vividLight:
        return vividLight(b, c);
    case BlendMode::ignore:
    case BlendMode::unknown:
        break;
    }
    return b;
}

void blendLayer(BlendMode mode, double* b, double const* c, double t)
{
    if (mode == BlendMode::ignore || mode == BlendMode::unknown)
        return;
    // Multiply folds the mix into one factor per channel.
    if (mode == BlendMode::multiply) {
        for (int i = 0; i < 3; ++i)
            b[i] = b[i] * ((1.0 - t) + c[i] * t);
        return;
    }
    for (int i = 0; i < 3; ++i)
        b[i] = (1.0 - t) * b[i] + t * blendChannel(mode, b[i], c[i]);
}

} // namespace tq::nodes
