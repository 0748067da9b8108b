#pragma once

// The constant data of the media inside lobes: a dielectric's interior
// (colour at the surface or absorption per metre, optional scattering) and a
// random-walk subsurface lobe's parameters. Prepared on the scene thread;
// the per-hit queries are const and only write their outputs.

#include "engine/base/material_records.h"
#include "engine/bsdf/reflectance.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

struct EvaluateContext;

class DielectricMedium {
public:
    quelt_sdk::Node scatteringNode;
    quelt_sdk::Input transmittanceInput;
    ComplexIor const* complexIor = nullptr;
    float scatteringTable[256] = {};
    float attenuationTable[256] = {};
    double scale = 1.0;
    float depth = 0.f;
    float inverseDepth = 0.f;
    float anisotropy = 0.f;
    float transmittance[3] = {1.f, 1.f, 1.f};
    bool enabled = false;

    // A medium of the node's transmittance, depth (metres) and scattering node.
    void set(quelt_sdk::Input transmittance, float depthMetres, quelt_sdk::Node const& scattering);
    // The absorbing interior of a complex index.
    void setComplex(ComplexIor const* ior);
    void prepareConstantData(quelt_sdk::Node const& scattering);
    bool computeSurfaceTransmittance(SpecF& t, EvaluateContext& ctx, VectorizedData const& spectral) const;
    bool computeVolumeAttenuation(SpecF& sigma, EvaluateContext& ctx, VectorizedData const& spectral) const;
    bool computeScattering(SpecF& sigma, VectorizedData const& spectral) const noexcept;
};

class ScatteringRandomWalkMedium {
public:
    quelt_sdk::Input radiusInput;
    quelt_sdk::Input scaleInput;
    quelt_sdk::Input colorInput;
    quelt_sdk::Input anisotropyInput;
    float color[3] = {1.f, 1.f, 1.f};
    float radius[3] = {1.f, 1.f, 1.f};
    float anisotropy = 0.f;
    // The mean cosine of the phase function the walk scatters by, for the
    // albedo inversion.
    float meanCosine = 0.f;
    float scale = 0.f;
    // Radius and colour read one output (a texture routed to both): one
    // lookup at a hit serves both.
    bool radiusReadsColour = false;
    // The texels of a plain file texture linked to the colour or the
    // radius, read at a hit as the diffuse base reads its colour; null
    // otherwise. Bound at each preparation of the lobe.
    quelt_sdk::DirectColour const* colorDirect = nullptr;
    quelt_sdk::DirectColour const* radiusDirect = nullptr;
    // The colour and the radius are linked to node graphs: fixed at each
    // preparation of the lobe, so that a hit asks no input.
    bool colorLinked = false;
    bool radiusLinked = false;

    void set(quelt_sdk::Input radius, quelt_sdk::Input scale, quelt_sdk::Input color, quelt_sdk::Input anisotropy);
    void prepareConstantData();
};

} // namespace tq::quelt
