#pragma once

// What the path tracer's standard material and the layered material share
// about a coat: reading the node inputs, the medium-opacity modes, the
// bounds of a coat's thickness and medium path, and the index matching of a
// coat that is absent at a hit.

#include "engine/bsdf/bsdf_msa.h"

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

// How a coat's medium takes part in the coat's opacity.
enum CoatMediumOpacity : std::int32_t {
    // Present only where the coat's surface is.
    mediumInherit = 0,
    // Present everywhere, whatever the coat's surface opacity.
    mediumIgnore = 1,
    // No medium.
    mediumDisabled = 2,
    // A black medium.
    mediumOpaque = 3,
};

namespace coat {

// A connected coat thickness is in metres, within these bounds.
inline constexpr float thicknessLowest = 1e-8f;
inline constexpr float thicknessHighest = 0.01f;
// Paths through the coat are at most this many thicknesses long, the
// length at a cosine of about 0.095.
inline constexpr float longestPathFactor = 10.555f;
// The share of a clamped percentage.
inline constexpr double percent = 0.01;

// The node's input of that name, or an empty handle.
inline quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name))
                                                                                     : quelt_sdk::Input();
}

inline bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

inline bool isType(quelt_sdk::Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

// clamp(value · 0.01, 0, 1) of a percentage input.
inline float fractionOf(quelt_sdk::Input const& input)
{
    return static_cast<float>(std::clamp(input.asReal(true, nullptr) * percent, 0.0, 1.0));
}

// The coat's "mediumOpacity" by name, in any case; any other text
// disables the medium.
inline CoatMediumOpacity mediumOpacityOf(quelt_sdk::Node const& layer)
{
    String const text = inputOf(layer, "mediumOpacity").asString(true, nullptr);
    if (String::compareNoCase(text.buf(), "inherit") == 0)
        return mediumInherit;
    if (String::compareNoCase(text.buf(), "ignore") == 0)
        return mediumIgnore;
    if (String::compareNoCase(text.buf(), "opaque") == 0)
        return mediumOpaque;
    return mediumDisabled;
}

// A skipped coat is index-matched to the medium it is seen from: it keeps
// its context, but with that medium's index (and, where asked, no
// extinction), so it neither reflects nor bends.
inline void matchSkipped(BsdfMSA::Context& c, SpecF const& ior, bool clearExtinction) noexcept
{
    c.iorValues = ior;
    if (clearExtinction)
        c.kValues = SpecF{{0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}};
    c.filmIorAtHit = ior.v[c.heroLane & 7u];
}

// The probability that light crosses a coat's medium of the given albedo
// and mean absorption over `distance` unscattered; 1 in a medium that does
// not scatter, 0 in one that scatters everything.
inline float unscatteredCrossing(bool scatters, float albedo, float meanAbsorption, float distance) noexcept
{
    if (!scatters)
        return 1.f;
    if (albedo >= 1.f)
        return 0.f;
    float const b = 1.f - albedo;
    if (meanAbsorption == 0.f)
        return b;
    return (std::exp(-meanAbsorption * distance) * albedo + b) * b;
}

} // namespace coat

} // namespace tq::quelt
