// The material kinds a preview surface names in "quelt:type" that have node
// types of their own besides the uber material: the emitter and the quick
// material (with the spectrum that can drive its colour).

#include "usd/preview_surface.h"

#include "core/text/tq_stringio.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd.h"
#include "usd/shading_call.h"

namespace tq::quelt_sdk {

namespace {

// Fractions become the percentages and turns the degrees the nodes take.
constexpr double percent = 100.0;
constexpr double degreesPerTurn = 360.0;

// The spectrum text of the "spd" node: a heading naming the unit, then one
// tab-separated wavelength and value per line.
String spectrumText(QueltAttributes const& quelt)
{
    StringIO text;
    text.writeLn(String::format("wl\t%s", quelt.emitterUnit.buf()));
    for (usd::GfVec2f const& pair : quelt.emitterSpd)
        text.writeLn(String::format("%s\t%s", String::format(pair[0]).buf(), String::format(pair[1]).buf()));
    return String(text.buf());
}

} // namespace

void fillEmitter(Node& material, PreviewSurfaceInputs const& in)
{
    // Unit and energy stay the node's own: the preview surface has no say.
    setAndLink(material[String("color")], in.emissiveColor.value, in.emissiveColor.connection, "outColor");
}

void fillQuickMaterial(ImporterUsd& importer, ShadingCall const& call, Node& material, PreviewSurfaceInputs const& in,
                       QueltAttributes const& quelt)
{
    double const ior = in.ior.value;
    double const depth = quelt.depth;
    material[String("type")] = quelt.quickType;
    setAndLink(material[String("roughness")], static_cast<double>(in.roughness.value) * percent,
               in.roughness.connection, "outAverage");
    material[String("specularity")] = static_cast<double>(quelt.specularity);
    material[String("translucence")] = static_cast<double>(quelt.translucence);
    material[String("emitterUnit")] = quelt.emitterUnit;
    material[String("emitterEnergy")] = static_cast<double>(quelt.emitterEnergy);
    material[String("metalAnisotropy")] = static_cast<double>(quelt.anisotropy) * percent;
    material[String("metalRotation")] = static_cast<double>(quelt.rotation) * degreesPerTurn;
    material[String("glassIor")] = ior;
    material[String("glassDepth")] = depth;
    material[String("gemIor")] = ior;
    material[String("gemType")] = quelt.gemType;
    material[String("archGlassIor")] = ior;
    material[String("liquidIor")] = ior;
    material[String("liquidDepth")] = depth;

    // An emitting quick material glows in its emissive colour where the
    // shader gives one; every other takes the diffuse colour.
    bool const emissive = quelt.quickType == "emitter" && in.emissiveColor.connection.authored;
    SurfaceInput<math::Rgbad> const& colour = emissive ? in.emissiveColor : in.diffuseColor;
    setAndLink(material[String("color")], colour.value, colour.connection, "outColor");

    if (quelt.emitterSpd.empty())
        return;
    Node spd = importer.findOrCreateNode(nullptr, String("spd"), call.baseName + "_spd", call.displayName + " SPD");
    spd[String("type")] = "data";
    spd[String("data")] = spectrumText(quelt);
    material[String("color")] |= spd.output(String("outColor"));
}

} // namespace tq::quelt_sdk
