#pragma once

// What the top-level scene tells a query about each placed surface before
// the query runs, through Embree's ray masks, and how each surface's own
// Embree scene is to be built.
//
// A shadow ray is decided by the first surface it meets. Most surfaces stop
// it there and then: for them an occlusion query (stop at any hit, shade
// nothing) gives the same answer as finding the nearest hit and judging it.
// The others (surfaces that may let light through, emitters, boolean
// operands, surfaces that cast no shadow) must be found in order and judged
// one by one. Every instance carries rayMaskAll, so a query with that bit
// (the path tracer's rays carry exactly it) sees everything; one of the two
// class bits tells the classes apart.

#include "engine/base/engine_types.h"

#include <cstdint>

namespace tq::quelt {

class Instance;
class Material;

inline constexpr std::uint32_t rayMaskAll = 0x1;
// Stops every shadow ray that reaches it first from the empty medium.
inline constexpr std::uint32_t rayMaskOpaque = 0x2;
// Everything else: judged hit by hit.
inline constexpr std::uint32_t rayMaskJudged = 0x4;

// Instance flags a surface needs before it can block a shadow ray at all:
// on a visible path, visible to indirect rays, casting shadows, and not
// merely capturing them.
inline constexpr Flags shadowBlockingFlagMask = 0x1E0;
inline constexpr Flags shadowBlockingFlags = 0x160;

inline bool canBlockShadows(Flags flags) noexcept
{
    return (flags & shadowBlockingFlagMask) == shadowBlockingFlags;
}

// Whether a shadow ray from outside every medium, outside every boolean
// operand and on the lit side of its vertex, is blocked by this instance
// wherever it meets it first: it can block, is no emitter and no boolean
// operand, and none of its materials is an emitter, lets light through or
// ranks as low as the empty medium itself (which would let the medium stack
// treat even an opaque surface as a false interface).
bool stopsShadowRays(Instance const& instance) noexcept;

// The mask the instance's geometry carries in the top-level scene.
std::uint32_t rayMaskOf(Instance const& instance) noexcept;

// Whether paths must cross this instance's surface consistently: it refracts,
// lets light through, bounds a volume or is a boolean operand. A ray slipping
// through the crack between two of its elements would leave the medium
// stack of the path wrong for the rest of the path, so its elements are
// tested watertight. Opaque surfaces do without: a crack there is a pinhole
// no wider than rounding.
bool crossingsMatter(Instance const& instance) noexcept;

} // namespace tq::quelt
