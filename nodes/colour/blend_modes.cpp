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

// The blended value x of one channel: b of the composite so far, c of the
// layer.
double add(double b, double c) { return std::min(b + c, 1.0); }
double average(double b, double c) { return (b + c) / 2.0; }
double colorBurn(double b, double c) { return c == 0.0 ? 0.0 : std::max((b - 1.0) / c + 1.0, 0.0); }
double colorDodge(double b, double c) { return c == 1.0 ? 1.0 : std::min(b / (1.0 - c), 1.0); }
double darken(double b, double c) { return std::min(b, c); }
double difference(double b, double c) { return std::abs(b - c); }
double exclusion(double b, double c) { return (b + c) - 2.0 * b * c; }
double glow(double b, double c) { return b == 1.0 ? 1.0 : std::min(c * c / (1.0 - b), 1.0); }
double hardLight(double b, double c) { return c < kHalf ? 2.0 * c * b : (1.0 - b) * (2.0 * c - 2.0) + 1.0; }
double lighten(double b, double c) { return std::max(b, c); }
double linearBurn(double b, double c) { return std::max(b + c - 1.0, 0.0); }
double linearLight(double b, double c)
{
    return c < kHalf ? std::max(b + 2.0 * c - 1.0, 0.0) : std::min(b + 2.0 * c - 1.0, 1.0);
}
double negation(double b, double c) { return 1.0 - std::abs(1.0 - (b + c)); }
double normal(double, double c) { return c; }
double overlay(double b, double c) { return b < kHalf ? c * (2.0 * b) : (c - 1.0) * (2.0 - 2.0 * b) + 1.0; }
double phoenix(double b, double c) { return std::min(b, c) - std::max(b, c) + 1.0; }
double pinLight(double b, double c) { return c < kHalf ? std::min(2.0 * c, b) : std::max(2.0 * c - 1.0, b); }
double reflect(double b, double c) { return c == 1.0 ? 1.0 : std::min(b * b / (1.0 - c), 1.0); }
double screen(double b, double c) { return (c - 1.0) * (1.0 - b) + 1.0; }
double softLight(double b, double c)
{
    return c < kHalf ? ((1.0 - 2.0 * c) * b + 2.0 * c) * b : 2.0 * (1.0 - c) * b + (2.0 * c - 1.0) * std::sqrt(b);
}

// Burns below the midpoint and dodges above it, each at twice the layer.
double vividLight(double b, double c)
{
    if (c < kHalf) {
        double const twice = 2.0 * c;
        return twice == 0.0 ? 0.0 : std::max((b - 1.0) / twice + 1.0, 0.0);
    }
    return c == 1.0 ? 1.0 : std::min(b / (2.0 - 2.0 * c), 1.0);
}

double hardMix(double b, double c) { return vividLight(b, c) >= kHalf ? 1.0 : 0.0; }

using Formula = double (*)(double b, double c);

// One dispatch per layer: the formula is inlined into the loop over the
// three channels.
template <Formula x>
void mix(double* b, double const* c, double t)
{
    for (int i = 0; i < 3; ++i)
        b[i] = (1.0 - t) * b[i] + t * x(b[i], c[i]);
}

} // namespace

void blendLayer(BlendMode mode, double* b, double const* c, double t)
{
    switch (mode) {
    case BlendMode::add:
    case BlendMode::linearDodge:
        return mix<add>(b, c, t);
    case BlendMode::average:
        return mix<average>(b, c, t);
    case BlendMode::colorBurn:
        return mix<colorBurn>(b, c, t);
    case BlendMode::colorDodge:
        return mix<colorDodge>(b, c, t);
    case BlendMode::darken:
        return mix<darken>(b, c, t);
    case BlendMode::difference:
        return mix<difference>(b, c, t);
    case BlendMode::exclusion:
        return mix<exclusion>(b, c, t);
    case BlendMode::glow:
        return mix<glow>(b, c, t);
    case BlendMode::hardLight:
        return mix<hardLight>(b, c, t);
    case BlendMode::hardMix:
        return mix<hardMix>(b, c, t);
    case BlendMode::lighten:
        return mix<lighten>(b, c, t);
    case BlendMode::linearBurn:
    case BlendMode::subtract:
        return mix<linearBurn>(b, c, t);
    case BlendMode::linearLight:
        return mix<linearLight>(b, c, t);
    case BlendMode::multiply:
        // The mix folded into one factor per channel.
        for (int i = 0; i < 3; ++i)
            b[i] = b[i] * ((1.0 - t) + c[i] * t);
        return;
    case BlendMode::negation:
        return mix<negation>(b, c, t);
    case BlendMode::normal:
        return mix<normal>(b, c, t);
    case BlendMode::overlay:
        return mix<overlay>(b, c, t);
    case BlendMode::phoenix:
        return mix<phoenix>(b, c, t);
    case BlendMode::pinLight:
        return mix<pinLight>(b, c, t);
    case BlendMode::reflect:
        return mix<reflect>(b, c, t);
    case BlendMode::screen:
        return mix<screen>(b, c, t);
    case BlendMode::softLight:
        return mix<softLight>(b, c, t);
    case BlendMode::vividLight:
        return mix<vividLight>(b, c, t);
    case BlendMode::ignore:
    case BlendMode::unknown:
        return;
    }
}

} // namespace tq::nodes
