// A "UsdPreviewSurface" shader as the material node of its kind: the reads
// every kind shares and the order of the steps that make and fill the node.

#include "usd/preview_surface.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd.h"
#include "usd/shader_reads.h"
#include "usd/shading_call.h"
#include "usd/spectral_material.h"

namespace tq::quelt_sdk {

namespace {

// The input arrives holding its default from PreviewSurfaceInputs, and that default is what the
// importer is handed as the value.
template <class T>
void readInput(ImporterUsd& importer, ShadingCall const& call, char const* name, SurfaceInput<T>& input)
{
    input.connection = importer.readConnection(call.material, call.parent, call.shader, String(name), input.value);
}

// A token attribute as trimmed text, or the fallback.
String readToken(usd::UsdPrim const& prim, char const* name, usd::UsdTimeCode time, char const* fallback)
{
    return readAttr(getAttr(prim, String(name)), time, fallback).trim(true, true);
}

// Lower-casing here lets callers compare kinds with plain ==, so " Quick " authored on the prim
// matches "quick".
String readKeyword(usd::UsdPrim const& prim, char const* name, usd::UsdTimeCode time, char const* fallback)
{
    return readToken(prim, name, time, fallback).toLower(true);
}

// Any kind not listed, the empty one and "sheet" included, ends as "uber". The match is exact, so
// kind must come from readKeyword.
String materialTypeOf(String const& kind)
{
    if (kind == "emitter")
        return String("emitter");
    if (kind == "quick")
        return String("quickMaterial");
    if (kind == "pbr")
        return String("pbr");
    return String("uber");
}

} // namespace

PreviewSurfaceInputs readPreviewSurfaceInputs(ImporterUsd& importer, ShadingCall const& call)
{
    // The order is the one the networks feeding the inputs are translated in.
    PreviewSurfaceInputs in;
    // Read even when the shader does not author it: the connection's authored flag is what later
    // decides between this and "opacity".
    readInput(importer, call, "quelt:opacity", in.queltOpacity);
    readInput(importer, call, "diffuseColor", in.diffuseColor);
    readInput(importer, call, "emissiveColor", in.emissiveColor);
    readInput(importer, call, "useSpecularWorkflow", in.useSpecularWorkflow);
    readInput(importer, call, "specularColor", in.specularColor);
    readInput(importer, call, "metallic", in.metallic);
    readInput(importer, call, "roughness", in.roughness);
    readInput(importer, call, "clearcoat", in.clearcoat);
    readInput(importer, call, "clearcoatRoughness", in.clearcoatRoughness);
    readInput(importer, call, "opacity", in.opacity);
    readInput(importer, call, "opacityThreshold", in.opacityThreshold);
    readInput(importer, call, "ior", in.ior);
    readInput(importer, call, "normal", in.normal);
    readInput(importer, call, "displacement", in.displacement);
    readInput(importer, call, "occlusion", in.occlusion);
    return in;
}

QueltAttributes readQueltAttributes(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    // The numeric members pass their own initial value as the fallback, so an absent "quelt:abbe"
    // stays 59. The text members start empty in the struct and get their defaults from the calls
    // below.
    QueltAttributes q;
    q.dispersion = readAttrValue(prim, String("quelt:dispersion"), time, q.dispersion);
    q.abbe = readAttrValue(prim, String("quelt:abbe"), time, q.abbe);
    // Left empty when absent, which materialTypeOf turns into the uber material.
    q.type = readKeyword(prim, "quelt:type", time, "");
    q.pbrPath = readToken(prim, "quelt:pbr:path", time, "");
    q.quickType = readKeyword(prim, "quelt:quick:type", time, "diffuse");
    q.gemType = readKeyword(prim, "quelt:quick:gemType", time, "diamond");
    q.specularity = readAttrValue(prim, String("quelt:quick:specularity"), time, q.specularity);
    q.translucence = readAttrValue(prim, String("quelt:quick:translucence"), time, q.translucence);
    q.anisotropy = readAttrValue(prim, String("quelt:quick:anisotropy"), time, q.anisotropy);
    q.rotation = readAttrValue(prim, String("quelt:quick:rotation"), time, q.rotation);
    q.depth = readAttrValue(prim, String("quelt:quick:depth"), time, q.depth);
    q.emitterUnit = readKeyword(prim, "quelt:quick:emitterUnit", time, "lumen");
    q.emitterEnergy = readAttrValue(prim, String("quelt:quick:emitterEnergy"), time, q.emitterEnergy);
    q.emitterSpd = readAttrValue(prim, String("quelt:quick:emitterSpd"), time, q.emitterSpd);
    return q;
}

// Reads everything first, then makes one node and fills it by kind. The shared steps come last
// because they build on what the fill wrote: the glass step overwrites weights that fillUber sets.
Node ImporterUsd::readPreviewSurface(ShadingCall const& call)
{
    // Translates the networks feeding the inputs as a side effect, so their nodes are there before
    // the material is made. It runs for spectral materials too, which receive the same inputs.
    PreviewSurfaceInputs const in = readPreviewSurfaceInputs(*this, call);
    QueltAttributes const quelt = readQueltAttributes(call.prim, timeCode);

    // ---- Spectral materials ------------------------------------------------
    // A surface the "kx:" tables describe as a conductor or dielectric
    // becomes that node, and none of the steps below runs for it.
    if (std::optional<SpectralMaterialData> const spectral = readSpectralMaterialData(call.prim, timeCode))
        return makeSpectralMaterial(*this, *spectral, in, quelt, call.baseName, call.displayName);
    // ---- end of spectral materials -----------------------------------------

    // Judged on the values as read, before any node exists.
    bool const sheet = looksLikeSheet(in) || quelt.type == "sheet";
    // The sheet flag does not alter the type. A dark, thin surface of kind "emitter" may set the
    // flag, yet it still becomes an emitter and fillEmitter never sees it.
    String const type = materialTypeOf(quelt.type);
    Node material = findOrCreateNode(nullptr, type, call.baseName, call.displayName);
    // The uber material is left out because fillUber settles opacity itself: a sheet keeps the
    // node's own, and a threshold routes it through a "scalarOp" node. Setting it here would give
    // a sheet an opacity it is meant not to receive.
    if (type != "uber")
        applyOpacity(material, in.queltOpacity.value, in.queltOpacity.connection, in.opacity.value,
                     in.opacity.connection);
    if (type == "emitter")
        fillEmitter(material, in);
    else if (type == "quickMaterial")
        fillQuickMaterial(*this, call, material, in, quelt);
    else if (type == "pbr")
        material.setPath(quelt.pbrPath);
    else
        fillUber(*this, call, material, in, quelt, sheet);

    // A pbr material is finished with its opacity and path, so no normal or displacement is linked
    // to it. An empty node also leaves here, before the steps that write to its inputs.
    if (!material || material.isTypeOf(String("pbr")))
        return material;
    linkNormalAndDisplacement(material, in);
    // Glass by name is for uber materials alone, and only when the importer's glassByName is on. A
    // sheet is passed over because it would otherwise gain full transmission on top of its thin
    // medium setup.
    if (sheet || !material.isTypeOf(String("uber")) || !glassByName)
        return material;
    applyGlassByName(material);
    return material;
}

} // namespace tq::quelt_sdk
