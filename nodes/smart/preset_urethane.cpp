#include "nodes/smart/preset_urethane.h"

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/preset_frame.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

namespace {

using quelt_sdk::Node;

// Differences below this are taken as none: a grey has no hue.
constexpr double kEpsilon = 1e-12;
constexpr double kDegreesPerSector = 60.0;
constexpr double kSectorsPerDegree = 0.016666666666666666; // the double nearest 1/60
constexpr double kFullTurn = 360.0;
// One minus the luma, by these weights, decides how far a dark, saturated
// colour is brightened.
constexpr double kLumaR = 0.3;
constexpr double kLumaG = 0.59;
constexpr double kLumaB = 0.11;

// The anisotropy runs from back-scattering at translucence 0 to forward at 1.
constexpr double kAnisotropyPerTranslucence = 1.3719999999999999;
constexpr double kAnisotropyAtOpaque = -0.49;

constexpr double kLayerRoughnessShare = 0.5;
constexpr double kUrethaneIor = 1.5;

struct Hsv {
    double h, s, v;
};

Hsv toHsv(double r, double g, double b)
{
    double const max = std::max(std::max(g, r), b);
    double const min = std::min(std::min(g, r), b);
    double const d = max - min;
    if (std::fabs(d) < kEpsilon)
        return {0.0, 0.0, max};
    double h;
    if (std::fabs(r - max) < kEpsilon)
        h = ((g - b) * kDegreesPerSector) / d; // may be negative
    else if (std::fabs(g - max) < kEpsilon)
        h = ((b - r) * kDegreesPerSector) / d + 120.0;
    else
        h = ((r - g) * kDegreesPerSector) / d + 240.0;
    return {h, d / max, max};
}

math::Rgbad fromHsv(double hue, double saturation, double value)
{
    double const c = saturation * value;
    double r = 0.0, g = 0.0, b = 0.0;
    if (!(std::fabs(c) < kEpsilon)) {
        double const h = (hue < 0.0 ? hue + kFullTurn : hue) * kSectorsPerDegree;
        double const x = (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0)) * c;
        if (h < 1.0)
            r = c, g = x;
        else if (h < 2.0)
            r = x, g = c;
        else if (h < 3.0)
            g = c, b = x;
        else if (h < 4.0)
            g = x, b = c;
        else if (h < 5.0)
            r = x, b = c;
        else
            r = c, b = x;
    }
    double const m = value - c;
    return math::Rgbad{r + m, g + m, b + m, 1.0};
}

void buildUrethane(Node self, SmartOutNode& outNode)
{
    quelt_sdk::Scene const scene = self.scene(true);
    quelt_sdk::Input const roughness = self["roughness"];
    Node base = hiddenNode(scene, self, "_base", "dielectric");
    Node layer = hiddenNode(scene, self, "_layer", "layer");
    Node sss = hiddenNode(scene, self, "_sss", "scattering");

    // Read once per Prep: the scattering takes constants, never a connection.
    double const t = evaluatedReal(self["translucence"]);
    math::Rgbad const colour = self["color"].asRgba(true, nullptr);
    math::Rgbad const scattering = urethaneScatteringColour(colour[0], colour[1], colour[2], t);

    copyInputs(self, base);
    assignScaled(layer["roughness"], roughness, kLayerRoughnessShare);
    layer["transmittance"].setRgba(math::Rgbad::white);
    layer["ior"].setReal(kUrethaneIor);
    layer["scattering"].setNode(sss);
    sss["color"].setRgba(scattering);
    sss["anisotropy"].setReal(t * kAnisotropyPerTranslucence + kAnisotropyAtOpaque);
    // The substrate is smooth and clear: the layer carries the look, while
    // the base keeps the roughness connection the copy gave it.
    base["roughness"].setReal(0.0);
    base["transmittance"].setRgba(math::Rgbad::white);
    base["ior"].setReal(kUrethaneIor);
    base["layer"].setNode(layer);

    outNode.rootId = base.id();
    base.nodePrep();
    layer.nodePrep();
    sss.nodePrep();
}

} // namespace

TQ_API math::Rgbad urethaneScatteringColour(double r, double g, double b, double t)
{
    // A negative component would make the value negative, and its square
    // root and the saturation's division undefined.
    r = std::max(r, 0.0);
    g = std::max(g, 0.0);
    b = std::max(b, 0.0);
    Hsv const hsv = toHsv(r, g, b);
    double const k = ((-kLumaR * r) + 1.0) + ((-kLumaB * b) + (-kLumaG * g));
    double const m = hsv.v;
    double const value = std::min(((k * t) * (1.0 - m)) * std::sqrt(m) + m, 1.0);
    return fromHsv(hsv.h, hsv.s, value);
}

} // namespace tq::nodes

using tq::nodes::UrethaneData;

extern "C" TQ_API bool urethaneInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<UrethaneData>(node, data);
}

extern "C" TQ_API bool urethanePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<UrethaneData>(node, data, tq::nodes::buildUrethane);
}

extern "C" TQ_API bool urethaneEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<UrethaneData>(ctx, out);
}

extern "C" TQ_API bool urethaneFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<UrethaneData>(data);
}
