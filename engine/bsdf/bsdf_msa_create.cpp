// Building a microfacet lobe from one material node: which kind of surface
// (conductor, dielectric, either one from measured complex-index data), what
// interior, the smoothness bounds, the sheet index and the multiple-
// scattering switch. Runs on the scene thread while materials are built.

#include "engine/bsdf/bsdf_msa.h"

#include "engine/base/material.h"

#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <limits>

namespace tq::quelt {

namespace {

// These numbers are the `type` argument of create, so they must keep matching what its callers
// pass. The sheet substrate has to stay the highest value, because create rejects unknown roles of
// a complex-index node with one comparison against it.
enum : std::uint32_t {
    layerOverMedium = 0,
    layer = 1,
    sheetLayer = 2,
    substrate = 3,
    sheetSubstrate = 4,
};

// Depth handed to the medium for layers and sheets, whose node gives no interior depth of its own.
// A depth of 0 is used instead for the layer over a medium and for conductors that are not layers.
constexpr float largestDepth = std::numeric_limits<float>::max();

using quelt_sdk::Input;
using quelt_sdk::Node;
using Samples = BufRefT<math::VecT<2ull, double>>;

// Asks whether the input exists before looking it up, so a node type without that input yields an
// empty Input. Callers therefore test isNull instead of knowing which node types carry which
// names.
Input inputOf(Node const& node, char const* name)
{
    return node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name)) : Input();
}

bool isConnected(Input const& input)
{
    return !input.isNull() && input.connected();
}

// The node feeding `input`, or an empty node.
Node sourceOf(Input const& input)
{
    // An input holding a plain value has no source node, so it ends here just like a missing
    // input.
    if (!isConnected(input))
        return Node();
    quelt_sdk::Output const out = input.output();
    return out.isNull() ? Node() : out.node();
}

bool isComplexIor(Node const& node)
{
    return !node.isNull() && node.isTypeOf(String("complexIor"));
}

// A value read through connections.
bool readBool(Node const& node, char const* name)
{
    Input const in = inputOf(node, name);
    return !in.isNull() && in.asBool(true, nullptr);
}

// A missing input reads as 0. For the sheet index this matters, since 0 turns the sheet handling
// off.
double readReal(Node const& node, char const* name)
{
    Input const in = inputOf(node, name);
    return in.isNull() ? 0.0 : in.asReal(true, nullptr);
}

Samples samplesOf(Node const& node, char const* name)
{
    // A node without this output gives an empty sample list, which the loading and the analysis
    // both receive as it is.
    quelt_sdk::Output const out = node.output(String(name));
    return out.isNull() ? Samples() : out.asBuffer(nullptr).as<math::VecT<2ull, double>>();
}

// A complex index loaded from a complexIor node's outputs; `loaded` tells
// whether at least four n samples lay inside the visible range.
struct LoadedIor {
    ComplexIor ior;
    bool loaded = false;
};

LoadedIor loadComplexIor(Node const& node)
{
    LoadedIor r;
    r.loaded = Reflectance::LoadComplexIor(r.ior, samplesOf(node, "outIorN"), samplesOf(node, "outIorK"));
    return r;
}

} // namespace

void BsdfMSA::create(Node node, std::uint32_t type)
{
    // Cleared before any return, so a lobe built again from another node cannot keep an old sheet
    // index. Only the layer and sheet roles set it again below.
    sheetIor = 0.f;
    if (node.isNull())
        return;
    Input const roughness = inputOf(node, "roughness");
    Input const anisotropy = inputOf(node, "anisotropy");
    Input const rotation = inputOf(node, "rotation");
    Node const thinFilm = sourceOf(inputOf(node, "thinFilm"));
    // "dispersion" of any type, read through connections; false without one.
    auto const dispersion = [&] { return readBool(node, "dispersion"); };

    // Here the node itself is the measured index, so the data alone decides between dielectric and
    // conductor. The node's "dispersion" is read only for a dielectric substrate; as a layer the
    // same data is built without it.
    if (isComplexIor(node)) {
        if (type > sheetSubstrate)
            return;
        bool const considerDielectric =
            Material::AnalyzeComplexIorForConsiderDielectric(samplesOf(node, "outIorN"), samplesOf(node, "outIorK"));
        // A failed load leaves the reset index, which reads as a conductor.
        LoadedIor const data = loadComplexIor(node);
        if (type == substrate) {
            if (considerDielectric)
                createComplexDielectric(data.ior, roughness, anisotropy, rotation, thinFilm, dispersion());
            else
                createComplexConductor(data.ior, roughness, anisotropy, rotation, thinFilm, false);
        } else if (considerDielectric) {
            createComplexDielectric(data.ior, roughness, anisotropy, rotation, thinFilm, false);
        } else {
            // As a layer the conductor is flagged as such, which also gives its medium the largest
            // depth instead of 0.
            createComplexConductor(data.ior, roughness, anisotropy, rotation, thinFilm, true);
        }
        return;
    }

    Input const ior = inputOf(node, "ior");
    switch (type) {
    case layerOverMedium:
        createDielectric(nullptr, roughness, anisotropy, rotation, ior, Input(), thinFilm, Input(), 0.f, Node(), false,
                         readBool(node, "multiScattering"));
        return;
    case layer:
    case sheetLayer:
    case sheetSubstrate:
        // These three roles share one build: no colour, no scattering, no dispersion. Multiple
        // scattering follows the node's switch, and a node without that input switches it off.
        createDielectric(nullptr, roughness, anisotropy, rotation, ior, Input(), thinFilm, Input(), largestDepth,
                         Node(), false, readBool(node, "multiScattering"));
        // Read once, as a scalar, and used for every wavelength lane. It goes beside the ior input
        // already given to the microfacet, and a positive value makes the Fresnel term take it as
        // the far side.
        sheetIor = static_cast<float>(readReal(node, "ior"));
        return;
    case substrate:
        break;
    default:
        return;
    }

    if (node.isTypeOf(String("conductor"))) {
        Input const reflectance = inputOf(node, "reflectance");
        Node const source = sourceOf(reflectance);
        // A measured index plugged into the reflectance replaces the colour altogether. The load
        // result is not consulted, because the reset index of a failed load already reads as a
        // conductor.
        if (isComplexIor(source)) {
            LoadedIor const data = loadComplexIor(source);
            createComplexConductor(data.ior, roughness, anisotropy, rotation, thinFilm, false);
        } else {
            createConductor(reflectance, roughness, anisotropy, rotation, thinFilm);
        }
        return;
    }

    bool const dispersive = dispersion();
    Input const abbe = inputOf(node, "abbe");
    Input const transmittance = inputOf(node, "transmittance");
    auto const depth = static_cast<float>(readReal(node, "depth") * 0.01);
    Node const scattering = sourceOf(inputOf(node, "scattering"));
    Node const iorSource = sourceOf(ior);
    if (isComplexIor(iorSource)) {
        bool const ignoreK = iorSource.hasInput(String("ignoreK"), quelt_sdk::AttrType::Null) &&
                             iorSource.findInput(String("ignoreK")).asBool(false, nullptr);
        LoadedIor const data = loadComplexIor(iorSource);
        // Three outcomes. Loaded data with its k in use builds an absorbing dielectric, and the
        // node's transmittance, depth, scattering and abbe are left out. Loaded data with ignoreK
        // set keeps the measured n but takes the interior from the node. Data that did not load
        // passes null, so the index comes from the ior input.
        if (data.loaded && !ignoreK)
            createComplexDielectric(data.ior, roughness, anisotropy, rotation, thinFilm, dispersive);
        else
            createDielectric(data.loaded ? &data.ior : nullptr, roughness, anisotropy, rotation, ior, abbe, thinFilm,
                             transmittance, depth, scattering, dispersive, true);
        return;
    }
    createDielectric(nullptr, roughness, anisotropy, rotation, ior, abbe, thinFilm, transmittance, depth, scattering,
                     dispersive, true);
}

void BsdfMSA::createConductor(Input reflectance, Input roughness, Input anisotropy, Input rotation, Node thinFilm)
{
    microfacet.createConductor(std::move(reflectance), std::move(roughness), std::move(anisotropy),
                               std::move(rotation), thinFilm);
    // Has to follow the microfacet's creation: the bounds are computed from the roughness input
    // and cache stored there, not from the arguments, which have been moved away by now.
    computeSmoothnessBounds();
    medium.set(Input(), 0.f, Node());
}

void BsdfMSA::createComplexConductor(ComplexIor const& ior, Input roughness, Input anisotropy, Input rotation,
                                     Node thinFilm, bool asLayer)
{
    microfacet.createConductor(ior, std::move(roughness), std::move(anisotropy), std::move(rotation), thinFilm,
                               asLayer);
    computeSmoothnessBounds();
    medium.set(Input(), asLayer ? largestDepth : 0.f, Node());
}

void BsdfMSA::createDielectric(ComplexIor const* ior, Input roughness, Input anisotropy, Input rotation,
                               Input iorInput, Input abbe, Node thinFilm, Input transmittance, float depth,
                               Node scattering, bool dispersion, bool multiScattering)
{
    // Of the four creators only this one sets the switch; the others leave the member as it was.
    multipleScattering = multiScattering;
    if (ior != nullptr)
        microfacet.createDielectric(*ior, std::move(roughness), std::move(anisotropy), std::move(rotation), thinFilm,
                                    dispersion);
    else
        microfacet.createDielectric(std::move(roughness), std::move(anisotropy), std::move(rotation),
                                    std::move(iorInput), std::move(abbe), thinFilm, dispersion, false);
    // The depth passes through unchanged, and it decides with the colour whether the interior
    // tints at the surface or attenuates along the path.
    medium.set(std::move(transmittance), depth, scattering);
    computeSmoothnessBounds();
}

void BsdfMSA::createComplexDielectric(ComplexIor const& ior, Input roughness, Input anisotropy, Input rotation,
                                      Node thinFilm, bool dispersion)
{
    microfacet.createDielectric(ior, std::move(roughness), std::move(anisotropy), std::move(rotation), thinFilm,
                                dispersion);
    // The interior absorbs by the index's own extinction. The medium keeps a
    // pointer to the index, so it points at the lobe's copy, which lives as
    // long as the lobe.
    medium.setComplex(&microfacet.complexIor);
    computeSmoothnessBounds();
}

void BsdfMSA::computeSmoothnessBounds()
{
    lowestSmoothness = 0.f;
    highestSmoothness = 1.f;
    // A connected roughness can vary over the surface, so no tighter range than 0 to 1 can be
    // promised.
    if (isConnected(microfacet.roughnessInput))
        return;
    // Smoothness is one minus roughness, so the larger axis gives the lower bound. A cached
    // roughness of (0.2, 0.5) gives 0.5 as lowest and 0.8 as highest; an isotropic one makes both
    // equal.
    float2 const r = microfacet.cache.cachedRoughness;
    lowestSmoothness = 1.f - std::max(r.x, r.y);
    highestSmoothness = 1.f - std::min(r.x, r.y);
}

} // namespace tq::quelt
