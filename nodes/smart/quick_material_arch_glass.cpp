// The architectural glass networks: a sheet, thin glass without
// refraction, in a pale tint of the quick colour, alone while the film
// weight is zero; otherwise under a metallic film, a conductor in the film
// colour that an unordered blend mixes with the sheet by the film weight.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

// Below this a film weight, a colour difference or a chroma is zero.
constexpr double kTiny = 1e-12;
constexpr double kDegreesPerSector = 60.0;
constexpr double kFullTurn = 360.0;

// Bare glass takes more of the colour, and a darker value, than filmed.
struct Tint {
    double factor, base, slope;
};
constexpr Tint kPlainTint{0.3, 0.9, 0.1};
constexpr Tint kFilmTint{0.2, 0.95, 0.05};

constexpr unsigned long long kFilmElements = 2;
constexpr unsigned long long kCoatingElement = 0;
constexpr unsigned long long kSheetElement = 1;
// A full film covers three quarters of the pane.
constexpr double kFilmOpacityPerWeight = 75.0;

math::Rgbad tintOf(Input const& color, Tint const& tint)
{
    return archGlassTint(color.asRgba(false, nullptr), tint.factor, tint.base, tint.slope);
}

void buildPlain(QuickFrame& frame, Input const& ior)
{
    Node sheet = frame.rootNode("_sheet", "sheet");
    setOwned(sheet[String("transmittance")], tintOf(frame.color, kPlainTint));
    mirror(sheet[String("ior")], ior);
    setOwned(sheet[String("roughness")], 0.0);
}

void buildFilm(QuickFrame& frame, Input const& ior, Input const& weight, double w)
{
    Node blend = frame.rootNode("_blend", "blendMaterial");
    Node sheet = frame.hidden("_sheet", "sheet");
    Node coating = frame.hidden("_coating", "conductor");

    Input materials = unorderedMaterials(blend, kFilmElements);
    Input film = elementOf(materials, kCoatingElement);
    if (film)
        film[String("material")].setNode(coating);
    if (Input glass = elementOf(materials, kSheetElement))
        glass[String("material")].setNode(sheet);
    // A connected weight drives the film's share as it is, without the
    // factor: the stored weight decides only while nothing is connected.
    if (film) {
        Input opacity = film[String("opacity")];
        opacity.setReal(kFilmOpacityPerWeight * w);
        opacity |= weight.output();
    }

    setOwned(coating[String("roughness")], 0.0);
    mirror(coating[String("reflectance")], frame.quick[String("archGlassFilmColor")]);
    setOwned(sheet[String("transmittance")], tintOf(frame.color, kFilmTint));
    mirror(sheet[String("ior")], ior);
}

} // namespace

math::Rgbad archGlassTint(math::Rgbad const& colour, double factor, double base, double slope)
{
    double const r = colour[0];
    double const g = colour[1];
    double const b = colour[2];
    double const v = std::max({r, g, b});
    double const d = v - std::min({r, g, b});
    double hue = 0.0;
    double saturation = 0.0;
    if (std::abs(d) >= kTiny) {
        if (std::abs(r - v) < kTiny)
            hue = kDegreesPerSector * (g - b) / d;
        else if (std::abs(g - v) < kTiny)
            hue = kDegreesPerSector * (b - r) / d + 2.0 * kDegreesPerSector;
        else
            hue = kDegreesPerSector * (r - g) / d + 4.0 * kDegreesPerSector;
        saturation = factor * d / v;
    }

    // Back from hue, the scaled saturation and the new value.
    double const value = base + slope * v;
    double const chroma = saturation * value;
    double const m = value - chroma;
    if (std::abs(chroma) < kTiny)
        return math::Rgbad{m, m, m, 1.0};
    if (hue < 0.0)
        hue += kFullTurn;
    double const h = hue * (1.0 / kDegreesPerSector);
    double const x = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    double r1 = chroma, g1 = 0.0, b1 = x;
    if (h < 1.0) {
        r1 = chroma, g1 = x, b1 = 0.0;
    } else if (h < 2.0) {
        r1 = x, g1 = chroma, b1 = 0.0;
    } else if (h < 3.0) {
        r1 = 0.0, g1 = chroma, b1 = x;
    } else if (h < 4.0) {
        r1 = 0.0, g1 = x, b1 = chroma;
    } else if (h < 5.0) {
        r1 = x, g1 = 0.0, b1 = chroma;
    }
    return math::Rgbad{r1 + m, g1 + m, b1 + m, 1.0};
}

void buildArchGlass(QuickFrame& frame)
{
    Input ior = frame.quick[String("archGlassIor")];
    Input weight = frame.quick[String("archGlassFilmWeight")];
    // The stored weight chooses the network, even while a connection drives
    // it; a weight that is not a number is no film.
    double const w = weight.asReal(false, nullptr);
    if (std::abs(w) >= kTiny)
        buildFilm(frame, ior, weight, w);
    else
        buildPlain(frame, ior);
}

} // namespace tq::nodes
