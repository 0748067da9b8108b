#pragma once

// The per-instance colour variation of the texture nodes: a colour's hue
// shifted and its value moved towards white (or black, for a negative
// amount), both by an amount in [-1, 1] times a random number the instance
// always draws the same, on every machine.

#include "core/math/tq_math.h"

#include <cstdint>

namespace tq::nodes {

// The random number of an instance: the first draw of a generator whose
// stream is the instance's key.
double instanceRandom(std::uint64_t instanceKey) noexcept;

// (r, g, b) varied by `amount` with the draw `rnd` in [0, 1): the hue moves
// by 360 degrees times amount times (0.8 rnd - 0.4), and the value by the
// fraction |amount| (1 - saturation) (0.1 + 0.8 rnd) of its distance to 1
// (to 0 for a negative amount). A grey stays grey.
math::Vec3d varyColour(math::Vec3d const& rgb, double amount, double rnd) noexcept;

} // namespace tq::nodes
