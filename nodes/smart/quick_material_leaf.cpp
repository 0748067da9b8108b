// The leaf network: a sheet, thin glass without refraction, whose medium
// scatters in the quick colour turned by the leaf hue and saturation. The
// specularity sets the sheet's index, the translucence which way the
// light scatters inside.

#include "nodes/core/library.h"
#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <cmath>

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

// The sheet's index runs from 1.05 at specularity 0 to 1.5 at 1.
constexpr double kIorAtZero = 1.05;
constexpr double kIorSpan = 0.45;
// The scattering turns from backward (-0.15) to forward (0.15) as the
// translucence goes from 0 to 1, and on past 1 unclamped.
constexpr double kAnisotropyAtZero = -0.15;
constexpr double kAnisotropySpan = 0.3;
constexpr math::Rgbad kLeafTransmittance{{0.8, 0.8, 0.8, 1.0}};

bool finite(math::Rgbad const& colour)
{
    return std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]) &&
           std::isfinite(colour[3]);
}

} // namespace

void buildLeaf(QuickFrame& frame)
{
    Input hue = frame.quick[String("leafHue")];
    Input saturation = frame.quick[String("leafSaturation")];
    Node sheet = frame.rootNode("", "sheet");
    Node scattering = findOrCreateNode(frame.scene, frame.scatteringName, String("scattering"));
    sheet[String("scattering")].setNode(scattering);

    // The colour transform as it stands before this Prep updates it: what
    // renders is the connection made below, the value only stands beside it.
    Node transform = frame.hidden("_cm", "rgbXform");
    Output const transformed = transform.output(String("outColor"));
    math::Rgbad colour = transformed.asRgba(nullptr);
    if (!finite(colour))
        colour = math::Rgbad::black;
    mirror(transform[String("map")], frame.color);
    mirror(transform[String("hue")], hue);
    mirror(transform[String("saturation")], saturation);

    double const t = frame.translucence.asReal(true, nullptr);
    setOwned(sheet[String("ior")], frame.specularityValue * kIorSpan + kIorAtZero);
    Input roughness = sheet[String("roughness")];
    roughness.setReal(frame.roughness.asReal(true, nullptr));
    roughness |= frame.roughness.output();
    setOwned(sheet[String("transmittance")], kLeafTransmittance);

    Input scatterColour = scattering[String("color")];
    scatterColour.setRgba(colour);
    scatterColour |= transformed;
    scattering[String("albedo")].setReal(1.0);
    setOwned(scattering[String("anisotropy")], t * kAnisotropySpan + kAnisotropyAtZero);
}

} // namespace tq::nodes
