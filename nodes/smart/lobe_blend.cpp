/*
 * Writes the reflectances and the material elements of a blend of lobes. Constants come from
 * stored values, read without evaluation, so a connected input is tested for separately and its
 * output linked over the constant. Both setBaseColour and fillLobes stop early once the remaining
 * nodes or elements are not needed.
 */
#include "nodes/smart/lobe_blend.h"

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;
using quelt_sdk::Scene;

namespace {

constexpr unsigned long long kColourLayers = 2;
// Weights at or below this leave their lobe out.
constexpr double kWeightInUse = 1e-6;
constexpr double kPercent = 100.0;

} // namespace

void pass(Input to, Input const& from, Passing how)
{
    if (how == Passing::Mirror)
        mirror(to, from);
    else
        assignInput(to, from);
}

void setBaseColour(Scene const& scene, Node& smart, Node& diffuse, Node& metal, Passing weightPassing)
{
    Input base = smart["base"];
    Input weight = base["weight"];
    Input colour = base["color"];
    double const w = weight.asReal(false, nullptr);
    math::Rgbad const stored = colour.asRgba(false, nullptr);
    math::Rgbad const c = scaledIfEightBit(stored[0] * w, stored[1] * w, stored[2] * w, 1.0);

    Input diffuseReflectance = diffuse["reflectance"];
    Input metalReflectance = metal["reflectance"];
    diffuseReflectance.setRgba(c);
    metalReflectance.setRgba(c);
    // Cleared before the cases below, so that the returns which settle for a constant leave no
    // earlier connection in place.
    diffuseReflectance |= Output();
    metalReflectance |= Output();

    bool const weightConnected = weight.connected();
    Output const colourSource = colour.output();
    // The negated comparison also catches a NaN weight, which becomes black. A connected weight
    // never ends here, as its stored value says nothing about what the connection yields.
    if (!weightConnected && !(w >= kWeightInUse)) {
        diffuseReflectance.setRgba(math::Rgbad::black);
        metalReflectance.setRgba(math::Rgbad::black);
        return;
    }
    // A complex IOR carries the metal's optical constants: the lobes take
    // the node itself, which no weight can scale.
    if (!colourSource.isNull() && colourSource.node().isTypeOf(String("complexIor"))) {
        diffuseReflectance |= colourSource;
        metalReflectance |= colourSource;
        return;
    }
    // The constant set above already holds the weight: a colour of 0.8 at weight 0.5 went in as
    // 0.4, before any 8-bit scaling.
    if (!weightConnected && colourSource.isNull())
        return;

    Node toVector;
    if (weightConnected) {
        toVector = hiddenNode(scene, smart, "_baseWeightS2V", "scalarToVector");
        pass(toVector["all"], weight, weightPassing);
    }
    Node blend = hiddenNode(scene, smart, "_blendColorAO", "colorBlend");
    Input layers = blend["colors"];
    growElements(layers, kColourLayers);
    Input amount = layers[0ull];
    amount["blendMode"].setString(String("multiply"));
    Input amountColour = amount["color"];
    amountColour.setRgba(math::Rgbad{w, w, w, 1.0}); // a factor, never on the 8-bit scale
    // With an unconnected weight the empty output leaves the constant as the factor, so 0.5 halves
    // whatever the connected colour yields.
    amountColour |= toVector.isNull() ? Output() : toVector.output(String("outVec3"));
    Input tint = layers[1ull]["color"];
    tint.setRgba(c);
    tint |= colourSource;

    Output const blended = blend.output(String("outColor"));
    diffuseReflectance |= blended;
    metalReflectance |= blended;
}

// Elements passed over are not cleared here, and an early return leaves the diffuse element
// untouched too. With weights 0.25 and 1.0, both opaque from an included 1.0, the lobes get 25 and
// 100 percent and the diffuse is not written.
void fillLobes(Input materials, std::span<WeightedLobe const> lobes, unsigned long long diffuseElement,
               Node const& diffuse)
{
    for (WeightedLobe const& lobe : lobes) {
        bool const connected = lobe.weight.connected();
        double const w = lobe.weight.asReal(false, nullptr);
        if (connected || w > kWeightInUse) {
            Input entry = materials[lobe.element];
            entry["material"].setNode(lobe.material);
            Input opacity = entry["opacity"];
            // Clamping would let NaN through, so it is turned into 0 first; only a connected lobe
            // can bring one this far.
            opacity.setReal(std::isnan(w) ? 0.0 : std::clamp(w, 0.0, 1.0) * kPercent);
            opacity |= lobe.weight.output();
        }
        // At a weight equal to the limit, `fromIncluded` decides whether the filling ends. A
        // connected weight may vary, so the lobes below it are still needed.
        bool const opaque = lobe.fromIncluded ? w >= lobe.opaqueFrom : w > lobe.opaqueFrom;
        if (!connected && opaque)
            return;
    }
    Input entry = materials[diffuseElement];
    entry["material"].setNode(diffuse);
    entry["opacity"].setReal(kPercent);
    entry["opacity"] |= Output();
}

} // namespace tq::nodes
