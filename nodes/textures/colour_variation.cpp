/*
 * Turns an instance key into a repeatable draw and uses such a draw to vary an RGB colour. The
 * colour goes to hue, saturation and value, hue and value move, and saturation is carried over
 * unchanged into the rebuilt RGB. Nothing is kept between calls.
 */
#include "nodes/textures/colour_variation.h"

#include "core/math/tq_random.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

namespace {

// Below this a difference of channels counts as none.
constexpr double kEpsilon = 1e-12;
constexpr double kFullTurn = 360.0;
constexpr double kSector = 60.0;          // degrees per sextant of the hue circle
constexpr double kOneSixtieth = 1.0 / 60.0;
constexpr double kHueSpan = 0.8;          // the hue moves by kFullTurn · amount · (0.8 rnd - 0.4)
constexpr double kHueCentre = 0.4;
constexpr double kValueBase = 0.1;        // and the value by (0.1 + 0.8 rnd) of the way
constexpr double kValueSpan = 0.8;

} // namespace

double instanceRandom(std::uint64_t instanceKey) noexcept
{
    // A fresh generator per call keeps the draw independent of thread and call order.
    PcgRng rng(instanceKey);
    return rng.uniformDouble();
}

math::Vec3d varyColour(math::Vec3d const& rgb, double amount, double rnd) noexcept
{
    double const r = rgb.x(), g = rgb.y(), b = rgb.z();
    double const maxC = std::max({r, g, b});
    double const minC = std::min({r, g, b});
    double const chroma = maxC - minC;

    double hue = 0.0;
    if (std::fabs(chroma) >= kEpsilon) {
        // Ties agree: yellow (1, 1, 0) gives 60 from either the red or the green formula.
        if (std::fabs(r - maxC) < kEpsilon)
            hue = kSector * (g - b) / chroma;
        else if (std::fabs(g - maxC) < kEpsilon)
            hue = kSector * (b - r) / chroma + 2.0 * kSector;
        else
            hue = kSector * (r - g) / chroma + 4.0 * kSector;
    }
    // Red with more blue than green lands below 0: (1, 0, 0.5) gives -30, hence 330.
    if (hue < 0.0)
        hue += kFullTurn;
    double const saturation = std::fabs(chroma) >= kEpsilon ? chroma / maxC : 0.0;

    // For amounts in [-1, 1] the shift stays within 144 degrees, so one wrap suffices.
    double shifted = hue + kFullTurn * amount * (kHueSpan * rnd - kHueCentre);
    if (shifted < 0.0)
        shifted += kFullTurn;
    else if (shifted >= kFullTurn)
        shifted -= kFullTurn;

    double const room = amount >= 0.0 ? 1.0 - maxC : maxC;
    // The clamp also brings a channel maximum of 2 down to 1 at amount 0.
    double const value =
        std::clamp(maxC + (1.0 - saturation) * amount * room * (kValueBase + kValueSpan * rnd), 0.0, 1.0);
    double const newChroma = saturation * value;
    double const base = value - newChroma;
    if (std::fabs(newChroma) < kEpsilon)
        return math::Vec3d{base, base, base};

    double const h = shifted * kOneSixtieth;
    // The middle channel: hue 288 gives h = 4.8 and x = 0.8 newChroma.
    double const x = newChroma * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    math::Vec3d sextant;
    if (h < 1.0)
        sextant = math::Vec3d{newChroma, x, 0.0};
    else if (h < 2.0)
        sextant = math::Vec3d{x, newChroma, 0.0};
    else if (h < 3.0)
        sextant = math::Vec3d{0.0, newChroma, x};
    else if (h < 4.0)
        sextant = math::Vec3d{0.0, x, newChroma};
    else if (h < 5.0)
        sextant = math::Vec3d{x, 0.0, newChroma};
    else
        sextant = math::Vec3d{newChroma, 0.0, x};
    return math::Vec3d{sextant.x() + base, sextant.y() + base, sextant.z() + base};
}

} // namespace tq::nodes
