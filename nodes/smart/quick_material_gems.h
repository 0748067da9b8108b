#pragma once

// The optical presets of the quick gem: a refractive index and a
// transmittance colour per gem name, in one table built on first use and
// only read afterwards.

#include "core/containers/tq_hashmap.h"
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::nodes::quickMaterialPrep {

// A default preset is a colourless diamond, which is also what the table's
// lookup answers for a name it does not hold.
struct GemPreset {
    double ior = 2.42;
    math::Rgbad color = math::Rgbad::white;
};

using GemTable = ds::HashMap<String, GemPreset>;

// The seven gems by their lower-case names, built once per process by the
// first caller (others wait for it) and never changed.
GemTable const& gemTypes();

// How many times the table was built in this process: 1 once anyone asked.
std::uint32_t gemTableBuilds();

} // namespace tq::nodes::quickMaterialPrep
