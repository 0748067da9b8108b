#pragma once

// How many points a scatter over a mesh makes: the rule shared by grass roots
// and scattered instances, apart from the points themselves, so that its caps
// can be checked without allocating millions of points.

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_cdf.h"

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

// The bin CdfValuesFloat::choose answers for u, found through a guide of one
// starting bin per equal cell of the table's range. A large mesh's table is
// far bigger than the caches, and the coarse-to-fine search waits for memory
// at every probe; the guide costs one load and a short scan, for the same
// bin. Reads the table, which must outlive it and stay unchanged.
class AreaPicker {
public:
    // False without bins or memory.
    bool create(CdfValuesFloat const& table);

    unsigned choose(double u) const noexcept
    {
        // u onto the table as choose() maps it.
        float v = static_cast<float>(double(top) * u);
        v = v < top ? v : top;
        for (std::uint64_t i = guide.data[cellOf(v)]; i < count; ++i)
            if (cdf[i] > v)
                return static_cast<unsigned>(i);
        // Only a table whose entries are all zero.
        return 0;
    }

private:
    std::uint64_t cellOf(float v) const noexcept
    {
        float const x = v * cellScale;
        std::uint64_t const k = x > 0.f ? static_cast<std::uint64_t>(x) : 0;
        return k < count ? k : count - 1;
    }

    float const* cdf = nullptr;
    std::uint64_t count = 0;
    float top = 0.f;
    float cellScale = 0.f;
    Vector<std::uint32_t, true> guide;
};

} // namespace tq::quelt::impl
