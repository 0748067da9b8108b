#pragma once

// Environments: what a ray that leaves the scene sees in one illumination
// role, and the sun seen through it. Every environment carries the sun's
// record and one sky-model state per spectral bin, so that the sun disc of a
// colour dome or an image dome looks like the sun of a clear sky.

#include "engine/base/emitter.h"
#include "engine/base/surface_samples.h"
#include "engine/colour/spectrum.h"
#include "engine/environment/emitter_directional.h"
#include "engine/environment/sky_model.h"
#include "engine/geometry/surfaces.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class EmitterDirectional;
class ImageFileSystem;
class Instance;
class Intersector;
struct SceneView;
struct PdfEmitterDL;

// The spectral grid's bin count: one sky state per bin.
inline constexpr unsigned skyStateCount = 256;

class Environment {
public:
    Environment();
    Environment(Environment const&) = delete;
    Environment& operator=(Environment const&) = delete;
    virtual ~Environment();

    // The texel index of an environment without an image to point into.
    static constexpr std::uint32_t noTexel = 0xFFFFFFFFu;

    // True when the environment offers no intersector and emitter to sample
    // it through: only escaping rays reach it.
    virtual bool onIsUnidirectional() const = 0;
    // Per-render preparation, after prepareSun.
    virtual void onPrepare(SceneView const& scene);
    // The map intersector and emitter an environment places in the scene;
    // false (both null) when it has none.
    virtual bool onGetIntersectorAndEmitter(Intersector*& intersector, Emitter*& emitter);
    // Radiance arriving from the world direction `dir` (unit, z up) at the
    // set's eight wavelengths; the texel of `dir` in an image dome's grid,
    // else noTexel.
    virtual std::uint32_t onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                          EnumTypeIllumination role) const = 0;
    // Density of a direct-lighting sample of the environment; -1 when it is
    // not sampled.
    virtual float onComputePdfAreaSampleDL(PdfEmitterDL const& pdf, float2 uv) const;
    // Radiance of the sun disc toward `dirToSun`, times `scale`.
    virtual void onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun,
                                      float scale) const;

    // Records the sun's instance (null: no sun; the angles of the last sun
    // stay).
    void prepareSun(Instance const* sun);
    // One sky state per bin for the current sun; false (states empty) when
    // their memory cannot be had.
    bool prepareSkyStates(double turbidity, double albedo);
    // The same with one albedo per bin.
    bool prepareSkyStates(double turbidity, double const* albedoPerBin);
    // The sun disc through a clear sky: the sky-model disc from the states.
    void standardSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const;
    // The sun's intersector as the disc it is; null when there is no sun or
    // the sun's shape is no disc.
    DiskSurface const* sunDisk() const noexcept { return m_sunDisk; }

    Intersector const* sunIntersector = nullptr;
    EmitterDirectional const* sunEmitter = nullptr;
    Instance const* sunInstance = nullptr;
    float sunCosTheta = 1.f;
    float sunSinTheta = 0.f;
    float sunSinPhi = 1.f;
    float sunCosPhi = 0.f;
    float sunSizeRatio = 1.f;
    float sunMultiplier = 1.f;
    float horizonExtension = 0.f;
    float3 sunDirection{0.f, 0.f, 1.f};
    // One state per spectral bin, allocated at the first preparation so that
    // environments never prepared cost nothing; empty, the sun is black.
    Vector<arhosek::SkyModelState, true> skyStates;
    // Live-lights group of the environment; all bits set: none.
    std::uint32_t liveGroup = 0xFFFFFFFFu;
    quelt_sdk::Node node;

private:
    DiskSurface const* m_sunDisk = nullptr;
};

// Two colours, one at the horizon and one at the zenith, blended by
// elevation, with an absolute luminance.
class ColorDome : public Environment {
public:
    ColorDome();
    // Reads a "colorDome" node; any other node gives a black dome.
    void initialize(quelt_sdk::Node node);

    bool onIsUnidirectional() const override;
    void onPrepare(SceneView const& scene) override;
    std::uint32_t onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                  EnumTypeIllumination role) const override;
    void onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun,
                              float scale) const override;

    float domeLuminance = 0.f;
    float altitudeFraction = 0.5f;
    float blendExponent = 1.f;
    float whiteLuminance = 0.f;
    float3 horizonRadiance{0.f, 0.f, 0.f};
    float3 zenithRadiance{0.f, 0.f, 0.f};
    bool hemispherical = false;
};

// A daylight sky computed per wavelength by the analytic sky model, driven
// by the scene's sun, a turbidity and a ground albedo per spectral bin, with
// a choice of what is seen below the horizon.
class HosekSky : public Environment {
public:
    // What is seen below the horizon.
    enum LowerDome : std::uint32_t { lowerBlack = 0, lowerGround = 1, lowerExtend = 2, lowerReflect = 3 };

    HosekSky();
    // Reads a "skyDome" node; another node gives a sky of turbidity 3 over a
    // ground of albedo 0.2. Always true.
    bool initialize(quelt_sdk::Node node);

    bool onIsUnidirectional() const override;
    void onPrepare(SceneView const& scene) override;
    std::uint32_t onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                  EnumTypeIllumination role) const override;
    void onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun,
                              float scale) const override;

    // Reflectance of the ground colour, one value per spectral bin.
    UniformSpectrum groundAlbedo;
    float turbidity = 3.f;
    std::uint32_t lowerDome = lowerBlack;
};

} // namespace tq::quelt
