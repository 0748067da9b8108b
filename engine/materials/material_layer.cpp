// The layered material's structure: how its node becomes a coat over one of
// the substrate lobes (or the substrate material alone), the constant medium
// tables of the coat, and the layout of the per-hit memory.

#include "engine/materials/material_layer.h"

#include "engine/colour/colour_conversion.h"
#include "engine/materials/material_coat_medium.h"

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

// The coat's thickness input of a complex-index coat, micrometres.
constexpr double thicknessMaxMicrometres = 10000.0;
constexpr double metresPerMicrometre = 1e-6;
// A coat opacity below this is no coat.
constexpr float absentOpacity = 1e-6f;
// Parts of the per-hit memory start on this boundary, as the header's
// spectral values do.
constexpr std::size_t partAlignment = 32;

constexpr std::size_t alignUp(std::size_t n) noexcept
{
    return (n + partAlignment - 1) & ~(partAlignment - 1);
}

constexpr std::size_t layerContextOffset = alignUp(sizeof(MaterialLayer::Context));

} // namespace

MaterialLayer::MaterialLayer(quelt_sdk::Node node_) : Material(std::move(node_)), substrateMaterial(node)
{
    (void)initialize();
}

MaterialLayer::~MaterialLayer() = default;

void MaterialLayer::clearSetUp()
{
    substrateNode = quelt_sdk::Node();
    layerNode = quelt_sdk::Node();
    scatteringNode = quelt_sdk::Node();
    surfaceOpacityInput = quelt_sdk::Input();
    thicknessInput = quelt_sdk::Input();
    transmittanceInput = quelt_sdk::Input();
    scatteringColorInput = quelt_sdk::Input();
    albedoInput = quelt_sdk::Input();
    anisotropyInput = quelt_sdk::Input();
    substrate = nullptr;
    isDielectric = isSubsurface = hasSubstrate = false;
    hasMedium = hasScattering = false;
    mediumOpacity = mediumInherit;
    surfaceOpacity = 1.f;
}

bool MaterialLayer::readsTangents() const
{
    if (Material::readsTangents())
        return true;
    // Without a coat the substrate material shades alone.
    if (layerNode.isNull())
        return substrateMaterial.readsTangents();
    return layerLobe.microfacet.stretchesAlongTangent() ||
           (substrate == &substrateLobe && substrateLobe.microfacet.stretchesAlongTangent());
}

bool MaterialLayer::initialize()
{
    initFailed = false;
    clearSetUp();
    quelt_sdk::Node const& n = node;
    // The substrate material renders the same node.
    substrateMaterial.node = n;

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

    if (isType(n, "layer"))
        layerNode = n;
    else if (n.isNull())
        logError("Cannot retrieve layer from null material.");
    else if (isType(n, "material"))
        layerNode = inputOf(n, "layer").asNode(false, nullptr);
    else
        logError("Cannot retrieve layer from node of type %s.", n.type().buf());

    // A coat whose surface is not there and whose medium goes with the
    // surface is no coat at all; a sheet is nothing but its coat and keeps it.
    if (!layerNode.isNull() && !isType(n, "sheet")) {
        quelt_sdk::Input const opacityIn = inputOf(layerNode, "surfaceOpacity");
        if (!isConnected(opacityIn) && fractionOf(opacityIn) < absentOpacity &&
            mediumOpacityOf(layerNode) == mediumInherit)
            layerNode = quelt_sdk::Node();
    }

    hasSubstrate = !substrateNode.isNull();
    if (layerNode.isNull()) {
        scatteringNode = quelt_sdk::Node();
        if (!isType(n, "substrate")) {
            logError("Cannot render base material with no layers.");
            initFailed = true;
            return false;
        }
        // The substrate material logs its own reasons. Marking the failure
        // keeps hits away from a substrate that never initialised.
        if (!substrateMaterial.initialize()) {
            initFailed = true;
            return false;
        }
        flags = static_cast<std::uint8_t>((flags & ~hasTransparency) | (substrateMaterial.flags & hasTransparency));
        sides = substrateMaterial.sides;
        lowestSmoothness = substrateMaterial.lowestSmoothness;
        highestSmoothness = substrateMaterial.highestSmoothness;
        lobeCount = 1;
    } else {
        initializeCoated(n);
    }
    // Unlike the path tracer's twin, the priority is taken as it is.
    quelt_sdk::Input const priorityIn = inputOf(n, "priority");
    priority = priorityIn.isNull() ? 0 : static_cast<std::int32_t>(priorityIn.asInt(true, nullptr));
    return true;
}

void MaterialLayer::initializeCoated(quelt_sdk::Node const& n)
{
    quelt_sdk::Node const& layer = layerNode;
    scatteringNode = inputOf(layer, "scattering").asNode(true, nullptr);
    if (!scatteringNode.isNull()) {
        albedoInput = inputOf(scatteringNode, "albedo");
        anisotropyInput = inputOf(scatteringNode, "anisotropy");
    }
    surfaceOpacityInput = inputOf(layer, "surfaceOpacity");
    transmittanceInput = inputOf(layer, "transmittance");
    surfaceOpacity = fractionOf(surfaceOpacityInput);
    mediumOpacity = mediumOpacityOf(layer);
    if (mediumOpacity == mediumDisabled || mediumOpacity == mediumOpaque) {
        transmittanceInput = quelt_sdk::Input();
        scatteringNode = quelt_sdk::Node();
    }
    if (isType(layer, "complexIor"))
        thicknessInput = inputOf(layer, "thickness");

    if (isType(n, "sheet")) {
        layerLobe.create(layer, Bsdf::SheetLayer);
        substrateLobe.create(layer, Bsdf::SheetSubstrate);
        substrate = &substrateLobe;
        sides = sideReflects | sideTransmits | sideDielectricSubstrate;
        // Only a sheet whose medium scatters all light it meets, wherever
        // the sheet is, is sure to let nothing through.
        float const o = isConnected(surfaceOpacityInput) ? 0.f : fractionOf(surfaceOpacityInput);
        bool const open = (o < 1.f && mediumOpacity == mediumInherit) || scatteringNode.isNull() ||
                          isConnected(albedoInput) || albedoInput.asReal(true, nullptr) < 1.0;
        if (open)
            flags |= hasTransparency;
    } else if (isType(n, "subsurface")) {
        layerLobe.create(layer, Bsdf::Layer);
        subsurfaceLobe.create(n);
        substrate = &subsurfaceLobe;
        isSubsurface = true;
        sides = sideReflects | sideTransmits;
    } else if (isType(n, "orenNayar")) {
        layerLobe.create(layer, Bsdf::Layer);
        (void)orenNayarLobe.initialize(substrateNode);
        substrate = &orenNayarLobe;
        sides = sideReflects;
    } else if (!substrateNode.isNull() && substrateNode.hasInput(String("depth"), quelt_sdk::AttrType::Real)) {
        // The medium inputs of a dielectric: both interfaces refract.
        layerLobe.create(layer, Bsdf::LayerOverMedium);
        substrateLobe.create(substrateNode, Bsdf::Substrate);
        substrate = &substrateLobe;
        isDielectric = true;
        sides = sideReflects | sideTransmits | sideDielectricSubstrate;
    } else {
        // Conductor and complex material; also a coat type that is neither
        // sheet nor substrate (its lower lobe is built from nothing).
        layerLobe.create(layer, Bsdf::Layer);
        substrateLobe.create(substrateNode, Bsdf::Substrate);
        substrate = &substrateLobe;
        sides = sideReflects;
    }
    lowestSmoothness = substrate->onLowestSmoothness() * layerLobe.onLowestSmoothness();
    highestSmoothness = substrate->onHighestSmoothness() * layerLobe.onHighestSmoothness();
    lobeCount = 2;
}

MaterialLayer::Variant MaterialLayer::variant() const noexcept
{
    if (substrate == nullptr)
        return Variant::uncoated;
    if (isSubsurface)
        return Variant::rw;
    if (isDielectric)
        return Variant::r;
    return hasSubstrate ? Variant::nr : Variant::sheet;
}

void MaterialLayer::onPrepare()
{
    flags |= prepared;
    hasMedium = hasScattering = false;
    if (substrate == nullptr) {
        substrateMaterial.onPrepare();
        contextSize = substrateMaterial.contextSize;
        return;
    }
    std::uint32_t const coatBytes = layerLobe.onPrepare();
    std::uint32_t const substrateBytes = substrate->onPrepare();
    m_substrateOffset = static_cast<std::uint32_t>(alignUp(layerContextOffset + coatBytes));
    contextSize = m_substrateOffset + substrateBytes;
    m_substrateTransmits = substrate->onHasBtdf();
    m_complexCoat = layerLobe.microfacet.complexIor.present();
    m_thickness = 1.f;
    if (m_complexCoat) {
        double const micrometres = std::clamp(thicknessInput.asReal(true, nullptr), 0.0, thicknessMaxMicrometres);
        m_thickness = static_cast<float>(micrometres * metresPerMicrometre);
    }
    coat::prepareMedium(*this, !m_substrateTransmits);
}

BsdfMSA::Context& MaterialLayer::layerContextOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<BsdfMSA::Context*>(reinterpret_cast<std::byte*>(&ctx) + layerContextOffset);
}

BsdfMSA::Context const& MaterialLayer::layerContextOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<BsdfMSA::Context const*>(reinterpret_cast<std::byte const*>(&ctx) + layerContextOffset);
}

void* MaterialLayer::substrateContextOf(MaterialContext& ctx) const noexcept
{
    return reinterpret_cast<std::byte*>(&ctx) + m_substrateOffset;
}

void const* MaterialLayer::substrateContextOf(MaterialContext const& ctx) const noexcept
{
    return reinterpret_cast<std::byte const*>(&ctx) + m_substrateOffset;
}

} // namespace tq::quelt
