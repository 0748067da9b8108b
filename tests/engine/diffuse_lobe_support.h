#pragma once

// Shared pieces of the rough-diffuse and subsurface lobe tests: a wavelength
// set whose reflectance basis sums to 1 in every lane, a seeded stream of
// uniform numbers, and a chi-square check of directions against the cosine
// density of one hemisphere.

#include "engine/base/material_records.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace engine_test {

inline constexpr double lobePi = 3.141592653589793;

// Lane k weighs red, green and blue differently, but (1, 1, 1) gives 1.
inline tq::quelt::VectorizedData const& whiteSummingSpectral()
{
    static tq::quelt::VectorizedData const data = [] {
        tq::quelt::VectorizedData d{};
        for (int k = 0; k < 8; ++k) {
            d.reflectanceRed[k] = 0.125f + 0.0625f * float(k);
            d.reflectanceGreen[k] = 0.625f - 0.0625f * float(k);
            d.reflectanceBlue[k] = 0.25f;
        }
        return d;
    }();
    return data;
}

// A fixed stream, so the statistics of a test are the same on every run.
class Uniforms {
public:
    explicit Uniforms(unsigned seed = 20261218u) : m_engine(seed) {}
    double next() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine); }
    tq::quelt::double2 next2() { return {next(), next()}; }
    tq::quelt::float2 next2f()
    {
        // Strictly below 1, as the samplers are fed.
        auto const f = [this] { return std::min(static_cast<float>(next()), 0.99999994f); };
        float const x = f();
        return {x, f()};
    }

private:
    std::mt19937 m_engine;
};

// Chi-square of `count` directions from draw() against |cos θ|/π on the
// hemisphere of sign `side` (+1 above, −1 below), over 10 bins of |cos θ|
// and 8 of φ (79 degrees of freedom; 124 is the 0.1 % tail). A direction on
// the other side fails the check outright.
template <class Draw>
double chiSquareCosine(Draw&& draw, int count, double side)
{
    constexpr int thetaBins = 10, phiBins = 8;
    double observed[thetaBins][phiBins] = {};
    for (int i = 0; i < count; ++i) {
        tq::quelt::double3 const d = draw();
        double const c = d.z * side;
        if (!(c > 0.0))
            return 1e30;
        int const t = std::min(thetaBins - 1, static_cast<int>(c * thetaBins));
        double phi = std::atan2(d.y, d.x);
        if (phi < 0)
            phi += 2 * lobePi;
        int const p = std::min(phiBins - 1, static_cast<int>(phi / (2 * lobePi) * phiBins));
        observed[t][p] += 1;
    }
    double chi = 0;
    for (int t = 0; t < thetaBins; ++t) {
        double const a = double(t) / thetaBins, b = double(t + 1) / thetaBins;
        double const expected = count * (b * b - a * a) / phiBins;
        for (int p = 0; p < phiBins; ++p)
            chi += (observed[t][p] - expected) * (observed[t][p] - expected) / expected;
    }
    return chi;
}

inline constexpr double chiSquare79At01Percent = 124.0;

} // namespace engine_test
