// The uber material of a preview surface: its opacity (a cut-out through a
// threshold node when the surface asks for one), its six layers, the specular
// workflow and clear coat, and the steps every kind but pbr shares after
// that: the normal and displacement links and the glass read from a name.

#include "usd/preview_surface.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"
#include "usd/shading_call.h"

#include <cmath>

namespace tq::quelt_sdk {

namespace {

constexpr double percent = 100.0;
// Below this (single precision, as USD holds it) a threshold or clear coat
// counts as none.
constexpr float negligible = 1e-5f;
// The sheet test: each of opacity, mean diffuse and metallic below this.
constexpr double sheetDark = 0.11;
constexpr double sheetIorLow = 1.4;
constexpr double sheetIorHigh = 1.6;
constexpr double sheetRoughness = 0.1;
constexpr double oneThird = 0.3333333333333333;
// What the uber layers take that a preview surface does not say.
constexpr double transmissionDepth = 3.0;
constexpr double subsurfaceScale = 3.0;
constexpr double thinFilmIor = 1.5;

// The opacity the surface gives, when its threshold is none: as for every
// kind. A preview surface's opacity is its opacity input alone: the alpha of
// a colour texture that does not feed it leaves the surface as opaque as
// that input says.
void applyPlainOpacity(Node& material, PreviewSurfaceInputs const& in)
{
    applyOpacity(material, in.queltOpacity.value, in.queltOpacity.connection, in.opacity.value,
                 in.opacity.connection);
}

// A threshold makes the surface a cut-out: solid where the opacity exceeds
// the threshold and gone elsewhere, through a "scalarOp" between source and
// material that gives 1 or 0, never the partial opacity in between.
void applyThresholdOpacity(ImporterUsd& importer, ShadingCall const& call, Node& material,
                           PreviewSurfaceInputs const& in)
{
    SurfaceInput<float> const& chosen = in.queltOpacity.connection.authored ? in.queltOpacity : in.opacity;
    Node threshold = importer.findOrCreateNode(nullptr, String("scalarOp"), call.baseName + "_sop", call.displayName);
    threshold[String("operation")] = "threshold";
    // The fraction itself stands under the link: without a source the
    // operation would compare its default 0 and hide every surface.
    setAndLink(threshold[String("valueA")], static_cast<double>(chosen.value), chosen.connection, "outAlpha");
    threshold[String("valueB")] = static_cast<double>(in.opacityThreshold.value);
    Input opacity = material[String("opacity")];
    opacity = static_cast<double>(in.opacity.value) * percent;
    opacity |= threshold.output(String("outValue"));
}

void fillLayers(Node& material, PreviewSurfaceInputs const& in, QueltAttributes const& quelt, double roughness)
{
    Input base = material[String("base")];
    Input specular = material[String("specular")];
    Input transmission = material[String("transmission")];
    Input subsurface = material[String("subsurface")];
    Input thinMedium = material[String("thinMedium")];
    Input thinFilm = material[String("thinFilm")];
    NodeConnection const& colourSource = in.diffuseColor.connection;
    math::Rgbad const& colour = in.diffuseColor.value;
    double const ior = in.ior.value;
    double const roughnessPercent = roughness * percent;
    NodeConnection const& roughnessSource = in.roughness.connection;

    setAndLink(base[String("weight")], 1.0, in.occlusion.connection, "outAverage");
    setAndLink(base[String("color")], colour, colourSource, "outColor");
    base[String("diffuseRoughness")] = 0.0;
    setAndLink(base[String("metallic")], static_cast<double>(in.metallic.value), in.metallic.connection, "outAverage");
    setAndLink(base[String("metallicRoughness")], roughnessPercent, roughnessSource, "outAverage");
    base[String("anisotropy")] = 0.0;
    base[String("rotation")] = 0.0;

    // The specular layer is what the metal does not cover.
    setAndLink(specular[String("weight")], 1.0, in.metallic.connection, "outAverage", true);
    specular[String("ior")] = ior;
    setAndLink(specular[String("roughness")], roughnessPercent, roughnessSource, "outAverage");
    specular[String("anisotropy")] = 0.0;
    specular[String("rotation")] = 0.0;

    transmission[String("weight")] = 0.0;
    setAndLink(transmission[String("color")], colour, colourSource, "outColor");
    transmission[String("depth")] = transmissionDepth;
    transmission[String("ior")] = ior;
    setAndLink(transmission[String("roughness")], roughnessPercent, roughnessSource, "outAverage");
    transmission[String("anisotropy")] = 0.0;
    transmission[String("rotation")] = 0.0;
    transmission[String("dispersion")] = quelt.dispersion;
    transmission[String("abbe")] = static_cast<double>(quelt.abbe);

    subsurface[String("weight")] = 0.0;
    setAndLink(subsurface[String("color")], colour, colourSource, "outColor");
    setAndLink(subsurface[String("radius")], colour, colourSource, "outColor");
    subsurface[String("scale")] = subsurfaceScale;
    subsurface[String("anisotropy")] = 0.0;

    thinMedium[String("weight")] = 0.0;
    setAndLink(thinMedium[String("color")], colour, colourSource, "outColor");
    thinMedium[String("albedo")] = 0.0;
    setAndLink(thinMedium[String("scattering")], colour, colourSource, "outColor");
    thinMedium[String("anisotropy")] = 0.0;

    thinFilm[String("thickness")] = 0.0;
    thinFilm[String("ior")] = thinFilmIor;
    thinFilm[String("applyTo")] = "both";

    // The specular workflow drives the specular weight by the specular
    // colour instead of by the metal, and leaves the metal unlinked.
    if (in.useSpecularWorkflow.value != 0 && in.specularColor.connection.node) {
        base[String("metallic")].disconnect();
        base[String("metallicRoughness")].disconnect();
        specular[String("weight")] |= in.specularColor.connection.output(String("outAverage"), false);
    }
    // A clear coat takes the specular layer over.
    if (std::fabs(in.clearcoat.value) >= negligible || in.clearcoat.connection.node) {
        setAndLink(specular[String("weight")], static_cast<double>(in.clearcoat.value), in.clearcoat.connection,
                   "outAverage");
        setAndLink(specular[String("roughness")], static_cast<double>(in.clearcoatRoughness.value) * percent,
                   in.clearcoatRoughness.connection, "outAverage");
    }
}

} // namespace

bool looksLikeSheet(PreviewSurfaceInputs const& in)
{
    math::Rgbad const& c = in.diffuseColor.value;
    double const meanDiffuse = (c[0] + c[1] + c[2]) * oneThird;
    double const ior = in.ior.value;
    return std::fabs(in.opacityThreshold.value) < negligible && in.opacity.value < sheetDark &&
           !in.opacity.connection.node && meanDiffuse < sheetDark && !in.diffuseColor.connection.node &&
           in.metallic.value < sheetDark && !in.metallic.connection.node && sheetIorLow < ior && ior < sheetIorHigh &&
           in.roughness.value < sheetRoughness;
}

void fillUber(ImporterUsd& importer, ShadingCall const& call, Node& material, PreviewSurfaceInputs const& in,
              QueltAttributes const& quelt, bool sheet)
{
    double roughness = in.roughness.value;
    if (sheet) {
        // A sheet is smooth and lets light through its thin medium; its
        // opacity is left as the node has it.
        roughness = 0.0;
        material[String("thinMedium")][String("substrate")] = "disabled";
    } else if (std::fabs(in.opacityThreshold.value) >= negligible) {
        applyThresholdOpacity(importer, call, material, in);
    } else {
        applyPlainOpacity(material, in);
    }
    fillLayers(material, in, quelt, roughness);
}

void linkNormalAndDisplacement(Node& material, PreviewSurfaceInputs const& in)
{
    Input normal = material[String("normal")];
    normal |= in.normal.connection.output(String("outNormal"), false);
    if (!in.displacement.connection.node)
        return;
    // With a normal map in place the displacement bends that map's normal,
    // so the two combine instead of one replacing the other.
    Input target = normal.connected() ? in.normal.connection.node[String("normal")] : normal;
    target |= in.displacement.connection.output(String("outAverage"), false);
}

void applyGlassByName(Node& material)
{
    if (!material.displayName().contains(String("glass"), true))
        return;
    if (logDebugEnv())
        logCustomTs("Reading %s as glass, due to its name.", material.displayName().buf());
    material[String("base")][String("metallic")] = 0.0;
    material[String("specular")][String("weight")] = 0.0;
    material[String("transmission")][String("weight")] = 1.0;
    material[String("transmission")][String("roughness")] = 0.0;
}

} // namespace tq::quelt_sdk
