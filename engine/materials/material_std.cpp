// The standard material's structure: how its node becomes one of the three
// shapes, the constant medium tables of the coat, and the layout of the
// per-hit record.

#include "engine/materials/material_std.h"

#include "engine/colour/colour_conversion.h"
#include "engine/materials/material_coat_medium.h"
#include "engine/materials/material_math.h"
#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tq::quelt {

using coat::fractionOf;
using coat::inputOf;
using coat::isConnected;
using coat::isType;
using coat::mediumOpacityOf;

namespace {

// Bounds of a substrate's priority; an automatic boolean then goes below
// the whole range.
constexpr long long priorityLimit = 1000000;
constexpr std::int32_t autoBooleanShift = 50000000;
// A lobe at least this smooth is a mirror: its reflection is a delta that
// evaluation cannot find.
constexpr float specularSmoothness = 0.995f;
// The coat's thickness input of a complex-index coat, micrometres.
constexpr double thicknessMaxMicrometres = 10000.0;
constexpr double metresPerMicrometre = 1e-6;
using std_layout::alignUp;
using std_layout::lowerOffset;

} // namespace

MaterialStd::MaterialStd(quelt_sdk::Node node_) : Material(std::move(node_))
{
    // The Atlas integrator's form of a standard node is the layered material.
    atlasSampling = false;
    (void)initialize();
}

MaterialStd::~MaterialStd() = default;

void MaterialStd::clearLayeredSetUp()
{
    layerNode = quelt_sdk::Node();
    scatteringNode = quelt_sdk::Node();
    surfaceOpacityInput = quelt_sdk::Input();
    thicknessInput = quelt_sdk::Input();
    transmittanceInput = quelt_sdk::Input();
    scatteringColorInput = quelt_sdk::Input();
    albedoInput = quelt_sdk::Input();
    anisotropyInput = quelt_sdk::Input();
}

bool MaterialStd::readsTangents() const
{
    return Material::readsTangents() || (!layerNode.isNull() && layerLobe.microfacet.stretchesAlongTangent()) ||
           (substrate == &substrateLobe && substrateLobe.microfacet.stretchesAlongTangent());
}

bool MaterialStd::initialize()
{
    initFailed = false;
    substrateNode = quelt_sdk::Node();
    clearLayeredSetUp();
    substrate = nullptr;
    m_shape = Shape::failed;
    hasSubstrate = false;
    hasMedium = hasScattering = false;
    mediumOpacity = mediumInherit;
    surfaceOpacity = 1.f;
    m_substrateTransmits = false;
    m_complexCoat = false;
    flags &= static_cast<std::uint8_t>(~stdFlag);
    quelt_sdk::Node const& n = node;

    if (isType(n, "emitter")) {
        logError("Cannot create MaterialLayerOld from an emitter.");
        initFailed = true;
        return false;
    }
    if (isType(n, "lambert")) {
        logError("Cannot create MaterialLayerOld from a lambert.");
        initFailed = true;
        return false;
    }
    initializeCommon(n);
    if (isType(n, "substrate"))
        substrateNode = n;

    quelt_sdk::Node layer;
    if (isType(n, "layer"))
        layer = n;
    else if (n.isNull())
        logError("Cannot retrieve layer from null material.");
    else if (isType(n, "material"))
        layer = inputOf(n, "layer").asNode(false, nullptr);
    else
        logError("Cannot retrieve layer from node of type %s.", n.type().buf());
    layerNode = layer;

    // A coat whose surface is not there and whose medium goes with the
    // surface is no coat at all.
    if (!layerNode.isNull() && !isType(n, "sheet")) {
        quelt_sdk::Input const opacityIn = inputOf(layerNode, "surfaceOpacity");
        if (!isConnected(opacityIn) && fractionOf(opacityIn) < 1e-6f && mediumOpacityOf(layerNode) == mediumInherit)
            layerNode = quelt_sdk::Node();
    }

    if (!layerNode.isNull() && initializeLayered(n))
        return true;

    // The substrate alone.
    clearLayeredSetUp();
    mediumOpacity = mediumInherit;
    surfaceOpacity = 1.f;
    hasSubstrate = true;
    if (!isType(n, "substrate")) {
        logError("No Substrate or Layer defined in the material.");
        initFailed = true;
        return false;
    }
    if (!initializeAsSubstrate()) {
        // A substrate type the renderer does not know: nothing to shade.
        initFailed = true;
        return false;
    }
    if (isType(n, "subsurface")) {
        substrate = &subsurfaceLobe;
    } else if (isType(n, "orenNayar")) {
        substrate = &orenNayarLobe;
    } else {
        substrate = &substrateLobe;
        // Shadow rays may cross a smooth refracting surface.
        if (substrateLobe.onRefractive() && substrateLobe.lowestSmoothness >= specularSmoothness)
            flags |= trickyTransparency;
    }
    m_substrateTransmits = substrate->onHasBtdf();
    m_shape = Shape::single;
    return true;
}

// The coated shapes; false when the substrate refracts, which takes no coat.
bool MaterialStd::initializeLayered(quelt_sdk::Node const& n)
{
    quelt_sdk::Node const& layer = layerNode;
    scatteringNode = inputOf(layer, "scattering").asNode(true, nullptr);
    if (!scatteringNode.isNull()) {
        albedoInput = inputOf(scatteringNode, "albedo");
        anisotropyInput = inputOf(scatteringNode, "anisotropy");
    }
    surfaceOpacityInput = inputOf(layer, "surfaceOpacity");
    transmittanceInput = inputOf(layer, "transmittance");
    hasSubstrate = !substrateNode.isNull();
    surfaceOpacity = fractionOf(surfaceOpacityInput);
    mediumOpacity = mediumOpacityOf(layer);
    if (mediumOpacity == mediumOpaque || mediumOpacity == mediumDisabled) {
        transmittanceInput = quelt_sdk::Input();
        scatteringNode = quelt_sdk::Node();
        albedoInput = quelt_sdk::Input();
        anisotropyInput = quelt_sdk::Input();
    }
    if (isType(layer, "complexIor"))
        thicknessInput = inputOf(layer, "thickness");

    if (isType(n, "sheet")) {
        layerLobe.create(layer, Bsdf::SheetLayer);
        substrateLobe.create(layer, Bsdf::SheetSubstrate);
        substrate = &substrateLobe;
        m_shape = Shape::sheet;
        // Only a sheet whose medium scatters all light it meets, wherever
        // the sheet is, lets nothing through.
        float const s = isConnected(surfaceOpacityInput) ? 0.f : fractionOf(surfaceOpacityInput);
        bool const closed = (s >= 1.f || mediumOpacity != mediumInherit) && !scatteringNode.isNull() &&
                            !isConnected(albedoInput) && albedoInput.asReal(true, nullptr) >= 1.0;
        if (!closed)
            flags |= hasTransparency;
        sides = sideReflects | sideTransmits | sideDielectricSubstrate;
    } else if (isType(n, "subsurface")) {
        layerLobe.create(layer, Bsdf::Layer);
        subsurfaceLobe.create(n);
        substrate = &subsurfaceLobe;
        m_shape = Shape::coatedRandomWalk;
        // A mirror coat's reflection cannot be evaluated.
        sides = layerLobe.lowestSmoothness >= specularSmoothness ? std::uint8_t(sideTransmits)
                                                                 : std::uint8_t(sideReflects | sideTransmits);
    } else if (isType(n, "orenNayar")) {
        layerLobe.create(layer, Bsdf::Layer);
        (void)orenNayarLobe.initialize(substrateNode);
        substrate = &orenNayarLobe;
        m_shape = Shape::coatedDiffuse;
        sides = sideReflects;
    } else if (substrateNode.hasInput(String("depth"), quelt_sdk::AttrType::Real)) {
        // A dielectric: refracting substrates take no coat in this class.
        return false;
    } else {
        // Conductor, complex material, or a coat type without a substrate
        // that is no sheet (its lower lobe is built from nothing).
        layerLobe.create(layer, Bsdf::Layer);
        substrateLobe.create(substrateNode, Bsdf::Substrate);
        substrate = &substrateLobe;
        m_shape = Shape::coatedMicrofacet;
        sides = sideReflects;
    }
    lowestSmoothness = substrate->onLowestSmoothness() * layerLobe.onLowestSmoothness();
    highestSmoothness = substrate->onHighestSmoothness() * layerLobe.onHighestSmoothness();
    m_substrateTransmits = substrate->onHasBtdf();
    m_complexCoat = layerLobe.microfacet.complexIor.present();
    lobeCount = 2;
    return true;
}

bool MaterialStd::initializeAsSubstrate()
{
    quelt_sdk::Node const& n = node;
    bool const known = isType(n, "conductor") || isType(n, "dielectric") || isType(n, "complexMaterial") ||
                       isType(n, "subsurface") || isType(n, "orenNayar");
    if (!known)
        return false;
    priority = static_cast<std::int32_t>(
        std::clamp(inputOf(n, "priority").asInt(true, nullptr), -priorityLimit, priorityLimit));
    if (isType(n, "subsurface")) {
        subsurfaceLobe.create(n);
        lowestSmoothness = highestSmoothness = 0.f;
        sides = sideTransmits;
    } else if (isType(n, "orenNayar")) {
        (void)orenNayarLobe.initialize(n);
        lowestSmoothness = highestSmoothness = 0.f;
        sides = sideReflects;
    } else {
        substrateLobe.create(n, Bsdf::Substrate);
        lowestSmoothness = substrateLobe.lowestSmoothness;
        highestSmoothness = substrateLobe.highestSmoothness;
        sides = isType(n, "conductor") ? std::uint8_t(sideReflects)
                                       : std::uint8_t(sideReflects | sideTransmits | sideDielectricSubstrate);
        // An automatic boolean ranks below every other material.
        if (isType(n, "dielectric") && inputOf(n, "autoBoolean").asBool(false, nullptr)) {
            flags |= stdFlag;
            priority -= autoBooleanShift;
        }
    }
    lobeCount = 1;
    return true;
}

float MaterialStd::constantThickness() const
{
    if (!m_complexCoat)
        return 1.f;
    double const micrometres = std::clamp(thicknessInput.asReal(true, nullptr), 0.0, thicknessMaxMicrometres);
    return static_cast<float>(micrometres * metresPerMicrometre);
}

void MaterialStd::onPrepare()
{
    flags |= prepared;
    hasMedium = hasScattering = false;
    // A shape prepared before an edit leaves none of its own forms behind:
    // their hits would read a record the new shape does not lay out.
    plainCoatPath = walkCoatPath = false;
    evaluatesAhead = nullptr;
    texelsAhead = nullptr;
    // Every hit but a failed shape's starts with the base's (hitGeneral).
    hitsBaseFirst = m_shape != Shape::failed;
    if (m_shape == Shape::failed || substrate == nullptr) {
        // Nothing to hit: the header is all a hit would use.
        contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext));
        return;
    }
    if (layerNode.isNull()) {
        m_substrateOffset = static_cast<std::uint32_t>(sizeof(MaterialContext));
        contextSize = m_substrateOffset + substrate->onPrepare();
        return;
    }
    std::size_t lowerBytes = 0;
    if (m_shape == Shape::coatedMicrofacet || m_shape == Shape::coatedDiffuse)
        lowerBytes = sizeof(OpaqueLower);
    else if (m_shape == Shape::sheet)
        lowerBytes = sizeof(SheetLower);
    (void)layerLobe.onPrepare();
    m_substrateOffset = static_cast<std::uint32_t>(alignUp(lowerOffset + lowerBytes));
    contextSize = m_substrateOffset + substrate->onPrepare();
    m_thickness = constantThickness();
    prepareMedium();
    m_surfaceOpacityConnected = isConnected(surfaceOpacityInput);
    MicrofacetGGX const& coat = layerLobe.microfacet;
    plainCoatPath = m_shape == Shape::coatedDiffuse && !hasMedium && !hasScattering && coat.isDielectric &&
                    layerLobe.sheetIor > 0.f && !m_complexCoat && coat.cache.tcTable.size == 0;
    walkCoatPath = m_shape == Shape::coatedRandomWalk && !hasMedium && !hasScattering && coat.isDielectric &&
                   layerLobe.sheetIor > 0.f && !m_complexCoat && coat.cache.tcTable.size == 0;
    evaluatesAhead = plainCoatPath ? this : nullptr;
    evaluatesAheadOffset = 0;
    // The plain coat's hit reads its base's colour first.
    texelsAhead = plainCoatPath && substrate == &orenNayarLobe && orenNayarLobe.reflectanceLinked
                      ? orenNayarLobe.reflectanceDirect
                      : nullptr;
}

void MaterialStd::prepareMedium()
{
    coat::prepareMedium(*this, !m_substrateTransmits);
}

bool MaterialStd::onDefineVolume() const
{
    return false;
}

void MaterialStd::onSample(MaterialSamplesBPT&, MaterialContext const&) const
{
    recordRuntimeAssert("0");
}

void MaterialStd::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const
{
    recordRuntimeAssert("0");
}

} // namespace tq::quelt
