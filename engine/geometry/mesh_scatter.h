#pragma once

// How many points a scatter over a mesh makes: the rule shared by grass roots
// and scattered instances, apart from the points themselves, so that its caps
// can be checked without allocating millions of points.

#include <cstdint>

namespace tq::quelt::impl {

enum class ScatterKind : std::uint8_t {
    // Blade roots: the node's "maxBlades" is reported when it cuts the count.
    grass,
    // Instances: "maxInstances" cuts the count silently.
    instances,
};

// No kind makes more than this: past it a scene is better served by
// duplicating its geometry.
inline constexpr std::uint64_t maxGrassBlades = 20000000;
inline constexpr std::uint64_t maxScatterInstances = 1000000;

struct ScatterCount {
    std::uint32_t count = 0;
    // The caller's limit cut the count.
    bool limited = false;
    // The hard cap of the kind cut it.
    bool capped = false;
};

// scaleSquared is the square of the mean of the scene's three scale factors,
// area the mesh's own total area and density the points per square unit.
// The count is scaleSquared · (area · density), the product truncated and
// capped in double precision, so a count past 2^32 is capped, never wrapped.
// 0 for a density or limit of 0, a squared scale below 1e-12 or an area below
// 1e-5.
ScatterCount countScatter(ScatterKind kind, double scaleSquared, float area, std::uint64_t density,
                          std::uint64_t limit) noexcept;

// The messages the caps of a count call for: the caller's limit for grass as
// information, the hard caps as warnings.
void reportScatterCaps(ScatterKind kind, ScatterCount const& count, std::uint64_t limit);

} // namespace tq::quelt::impl
