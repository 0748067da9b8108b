#pragma once

// The root of every material and light of the engine scene. The integrators
// reach a material only through these virtual operations; every per-hit value
// lives in the caller's records, so one material serves all render threads
// without locks. The CPU path tracer uses the float operations, the Atlas
// integrator the double-precision BPT ones; a class meant for one path still
// answers the other's pure operations, at least by producing nothing.

#include "engine/base/engine_types.h"
#include "engine/base/material_records.h"
#include "engine/base/uv_index.h"

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_vec.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tq::quelt {

class RandomManager;
struct SampleEmitterDL;

// Bits of Material::flags.
enum MaterialFlag : std::uint8_t {
    // The engine scene does not delete the object (the image dome's emitter).
    ownedElsewhere = 0x01,
    prepared = 0x02,
    // A light: never scattered on, paths pass straight through it.
    isEmitter = 0x04,
    // The area light's colour is not connected.
    constantColor = 0x08,
    // The surface bounds no nested dielectric medium.
    noMediumBoundary = 0x10,
    // Light can pass the surface; shadow rays must ask the material.
    hasTransparency = 0x20,
    // onTrickyTransparencyFactor gives a meaningful factor.
    trickyTransparency = 0x40,
    stdFlag = 0x80,
};

// Bits of Material::hitNeeds: what a material reads of its hits beyond the
// hit point and the shading frame, so that the integrator fills only that.
enum MaterialHitNeed : std::uint8_t {
    // The evaluation context pointed at the hit and the hit's UV sets: the
    // material evaluates a connected input (a texture, a normal map, an
    // opacity) there.
    needsHitContext = 0x01,
    needsEverything = 0xFF,
};

// How the path tracer's stages serve a material's hits.
enum class MaterialRoute : std::uint8_t {
    // Through the virtual operations.
    general = 0,
    // A MaterialLambert (that class exactly) that evaluates nothing at its
    // hits: the stages hit, sample and evaluate it inline, with the same
    // values (engine/materials/material_lambert_plain.h).
    plainLambert = 1,
};

// Bits of Material::sides.
enum MaterialSide : std::uint8_t {
    sideReflects = 0x01,
    sideTransmits = 0x02,
    sideDielectricSubstrate = 0x04,
};

class Material {
public:
    explicit Material(quelt_sdk::Node node);
    Material(Material const&) = delete;
    Material& operator=(Material const&) = delete;
    virtual ~Material();

    // Once per render, after initialisation and before any hit; sets `prepared`.
    virtual void onPrepare() = 0;
    // Sets up ctx for a hit; false on the back of the shading frame.
    virtual bool onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
                       SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const;
    // Shadow connection of the BPT path: the index to continue with, or null
    // when the surface blocks. A negative opacityMode applies the material's
    // own opacity; 0 or more leaves it to the caller.
    virtual SpecF const* onImpactTransparencyBPT(SpecF& t, VectorizedData const& spectral, SpecF const*& crossedIor,
                                                 Instance const& instance, double3 const& point, Impact const& impact,
                                                 TangentFrame const& frame, Array<float2, 16> const& uvs,
                                                 SpecF const& outerIor, SpecF const* innerIor, SpecF const* thirdIor,
                                                 float opacityMode) const;
    virtual bool onComputeAttenuationAndIorWoN(SpecF& ior, SpecF& attenuation, MaterialContext const& ctx) const;
    virtual bool onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval, VectorizedData const& spectral) const;
    virtual bool onComputeEnteringTransparencyIorWoN(SpecF& t, SpecF const& ior, EvaluateContext& eval,
                                                     VectorizedData const& spectral, std::uint8_t side) const;
    // Either fills t per wavelength, or sets its first value to -1 and
    // returns one opacity for all wavelengths.
    virtual float onComputeSurfaceTransparency(SpecF& t, float cosine, EvaluateContext& eval,
                                               VectorizedData const& spectral, SpecF const& outerIor,
                                               SpecF const* innerIor, std::uint8_t side) const;
    virtual void onExtendedImpact(MaterialContext& ctx, RandomManager& rng) const;
    virtual void onExtendedImpact(MaterialSamplesBPT& samples, MaterialContext& ctx) const;
    virtual void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const = 0;
    virtual void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                            MaterialContext const& ctx) const = 0;
    virtual void onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const;
    virtual void onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi,
                            float3 geometricNormal) const;
    // Whether onEvaluate toward wi, into an empty evaluation, appends a
    // diffuse contribution (smoothness 0) of density at least pdfEpsilon,
    // answered without making it. A light sample the answer admits is
    // traced first and evaluated only if the shadow ray finds it visible.
    // false where that cannot be told cheaply: the caller evaluates then.
    // Asked only through evaluatesAhead.
    virtual bool onEvaluatesDiffuse(MaterialContext const& ctx, float3 wi, float3 geometricNormal) const;
    virtual double onComputeReflectanceUniformSamplingBruteForce(double3 const& wo, MaterialNode const& node,
                                                                 unsigned samples) const;
    virtual double onComputeReflectanceImportanceSamplingBruteForce(double3 const& wo, MaterialNode const& node,
                                                                    unsigned samples) const;
    virtual bool onAlbedo(SpecF& albedo, MaterialContext const& ctx) const;
    virtual float onTrickyTransparencyFactor(EvaluateContext& eval) const;
    virtual bool onDefineVolume() const;
    virtual void onMediumVolume(NestedMedium& medium, EvaluateContext& eval, VectorizedData const& spectral) const;

    bool isPrepared() const noexcept { return (flags & prepared) != 0; }
    // Whether the shading turns with the surface's tangent, so that the
    // tangents of a mesh show in the image: a normal or bump map builds its
    // normal on them, an anisotropic lobe stretches along them. Known once
    // the material is initialised.
    virtual bool readsTangents() const;

    // Reads what every material node shares: normal map, opacity, bevel,
    // priority. Called by the concrete classes' initialisation.
    void initializeCommon(quelt_sdk::Node const& from);
    // Applies a connected bump or normal map and keeps the shading normal on
    // wo's side; true when the normal had to be bent toward wo. `ng` is the
    // geometric normal; without an evaluation context no map is read.
    bool updateTangentFrame(TangentFrame& frame, EvaluateContext* eval, float3 wo, float3 ng, bool lightPath) const;
    // The unit direction w in the context's frame, for the double-precision
    // evaluation: false when it lies on a side the material cannot evaluate,
    // within 1e-6 of the shading plane, or on opposite sides of the shading
    // and the geometric surface.
    bool transformWoToLocalForEvaluate(double3& local, double3 const& w, double3 const& ng,
                                       MaterialContext const& ctx) const;
    // Whether measured n and k tables describe a dielectric: some resampled
    // k below 0.01. False when the tables cannot be loaded or k is empty.
    static bool AnalyzeComplexIorForConsiderDielectric(BufRefT<math::VecT<2ull, double>> const& n,
                                                       BufRefT<math::VecT<2ull, double>> const& k);

    quelt_sdk::Node node;
    // A further node; picking reports it in preference to `node`.
    quelt_sdk::Node extraNode;
    quelt_sdk::Node uvSourceNode;
    quelt_sdk::Input normalInput;
    quelt_sdk::Input opacityInput;
    quelt_sdk::UVIndex uvIndex = quelt_sdk::uvIndexNone;
    std::uint32_t sceneIndex = noIndex;
    std::uint8_t bevelSamples = 0;
    float bevelRadius = 0.f;
    bool bevelSelfOnly = false;
    float4 idColor{0.f, 0.f, 0.f, 1.f};
    std::int32_t priority = 0;
    float lowestSmoothness = -1.f;
    float highestSmoothness = -1.f;
    std::uint32_t lobeCount = ~0u;
    std::uint32_t contextSize = ~0u;
    std::uint8_t flags = 0;
    std::uint8_t sides = 0;
    std::uint8_t needsPrepare = 1;
    // MaterialHitNeed bits, set by the preparation. A class that does not
    // work out what it reads keeps them all.
    std::uint8_t hitNeeds = needsEverything;
    // Set by the preparation; general until then.
    MaterialRoute route = MaterialRoute::general;
    // The texture a hit on the material reads first, when the preparation
    // knows one (a plain coat's textured base): the hit stage asks for its
    // texels as it hands the hit on, a stage before they are read.
    quelt_sdk::DirectColour const* texelsAhead = nullptr;
    // The material whose onEvaluatesDiffuse can answer true for this one's
    // evaluations, and where its context lies in this one's (a blend's sole
    // leaf's); null where none can: the stages ask only this one, directly.
    // Its onEvaluate there, into an empty evaluation, is this one's, so the
    // stages evaluate through it too. Where it is not this material it is a
    // blend's sole leaf, whose extended impact is the blend's, and the
    // blend's sampling is one number passed over and then the leaf's
    // (MaterialComposition::onSample): the stages make both so as well.
    Material const* evaluatesAhead = nullptr;
    std::uint32_t evaluatesAheadOffset = 0;
    // Whether the material's lobes read the process-wide energy-compensation
    // tables (the microfacet lobes do). The tables take 28 MiB and a tenth of
    // a second of inflating, so a render decodes them only when one of its
    // materials says so; a class that does not know keeps the default.
    bool readsCompensationTables = true;
    // Whether the class answers the Atlas integrator's double-precision
    // sampling and evaluation. The path tracer's standard material only
    // stubs them, so an Atlas render that meets it (a scene built for the
    // path tracer) warns once rather than render its surfaces silently black.
    bool atlasSampling = true;
    // Set by the preparation where the class's hit starts with the base's
    // (Material::onHit) and does nothing before it, and skips it where a
    // blend made it already (hitBaseMade): a blend's leaves without a normal
    // map of their own start from the same frame and view, so the blend
    // makes that part once for all of them.
    bool hitsBaseFirst = false;
    float opacity = 1.f;
};

// The opacity at a hit: the connected opacity evaluated through the hit's
// context, else the constant one.
float materialOpacityAt(Material const& material, EvaluateContext* eval);

// The media on both sides of a hit: the outer one the ray travels in, the
// inner one behind the surface, or the outer one again (hit flag 0x04) when
// the caller gives none. Inline: every hit of every material sets them.
inline void setHitIors(MaterialContext& ctx, SpecF const& outerIor, SpecF const* innerIor) noexcept
{
    ctx.outerIor = &outerIor;
    if (innerIor != nullptr) {
        ctx.innerIor = innerIor;
        ctx.hitFlags &= ~std::uint32_t(hitNoInnerIor);
    } else {
        ctx.innerIor = &outerIor;
        ctx.hitFlags |= hitNoInnerIor;
    }
}

// The context `offset` bytes into `ctx`: where a blend keeps a leaf's
// (`MaterialComposition`'s leaf offsets, `Material::evaluatesAheadOffset`).
inline MaterialContext& contextAt(MaterialContext& ctx, std::uint32_t offset) noexcept
{
    return *reinterpret_cast<MaterialContext*>(reinterpret_cast<std::byte*>(&ctx) + offset);
}

inline MaterialContext const& contextAt(MaterialContext const& ctx, std::uint32_t offset) noexcept
{
    return *reinterpret_cast<MaterialContext const*>(reinterpret_cast<std::byte const*>(&ctx) + offset);
}

// The sample of a surface that light crosses unchanged: straight on along
// −wo into the context's inner index, density and weight 1, no smoothness
// of its own.
void samplePassThrough(MaterialSample& sample, MaterialContext const& ctx) noexcept;

} // namespace tq::quelt
