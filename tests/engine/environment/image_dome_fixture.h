#pragma once

// An image dome's emitter and map over an image made in memory, for the
// tests of the sampling map and of the emitter's lookups.

#include "engine/environment/image_dome.h"
#include "engine/util/math_constants.h"

#include <gtest/gtest.h>

#include <functional>

namespace dome_test {

using namespace tq::quelt;

struct Dome {
    IblEmitter emitter;
    IblSphericalMap map;

    Dome() { emitter.sphericalMap = &map; }

    // A float RGB image of `size` whose texel (x, y) is `texel(x, y)`; the
    // emitter holds (and at its end frees) it.
    void setImage(uint2 size, std::function<Rgb(std::uint32_t, std::uint32_t)> const& texel)
    {
        auto* image = new Image;
        image->create(size, Image::Float3);
        ASSERT_EQ(image->data.size, std::uint64_t(size.x) * size.y * 12u);
        auto* p = reinterpret_cast<float*>(image->data.data);
        for (std::uint32_t y = 0; y < size.y; ++y)
            for (std::uint32_t x = 0; x < size.x; ++x) {
                Rgb const c = texel(x, y);
                float* t = p + 3 * (std::uint64_t(y) * size.x + x);
                t[0] = c.r;
                t[1] = c.g;
                t[2] = c.b;
            }
        emitter.image.attach(*image);
    }

    // The table for the illumination role on a unit dome sphere.
    void build(EnumTypeIllumination role = illumination)
    {
        map.create(emitter, role);
        map.domeRadius = 1.f;
        map.cellAreaFactor = float(pi / 512.0);
    }

    // The probability of a cell (its density times its area).
    double probability(std::uint32_t cell) const
    {
        return map.cellDensity(cell) * double(map.cellAreaFactor) * double(map.rowAreaFractions[cell >> 11]);
    }
};

inline Rgb grey(float v)
{
    return Rgb{v, v, v};
}

} // namespace dome_test
