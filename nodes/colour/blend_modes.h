#pragma once

// The 26 ways a colour layer combines with the composite under it, per
// channel, as layer stacks of image editors define them. A mode is known by
// its index in the menu's alphabetical order; the names are matched once,
// when the stack is prepared, and compositing dispatches on the index.

#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::nodes {

enum class BlendMode : std::uint32_t {
    add,
    average,
    colorBurn,
    colorDodge,
    darken,
    difference,
    exclusion,
    glow,
    hardLight,
    hardMix,
    ignore, // the layer is left out of the stack altogether
    lighten,
    linearBurn,
    linearDodge,
    linearLight,
    multiply,
    negation,
    normal,
    overlay,
    phoenix,
    pinLight,
    reflect,
    screen,
    softLight,
    subtract,
    vividLight,
    unknown, // a name that is none of the above: the layer changes no colour
};

inline constexpr std::uint32_t kBlendModeCount = static_cast<std::uint32_t>(BlendMode::unknown);

// The menu names, in index order.
extern char const* const kBlendModeNames[kBlendModeCount];

// The mode of that name, letter case ignored; unknown for any other text.
BlendMode blendModeNamed(String const& name);

// The composite's channels `b` after the layer's channels `c` are laid over
// them at strength t (opacity times the layer's alpha, unclamped, so that
// t above 1 extrapolates past the blended value). An unknown or ignored
// mode leaves them.
void blendLayer(BlendMode mode, double* b, double const* c, double t);

} // namespace tq::nodes
