#pragma once

// The records that pass between the integrators and the materials, lights and
// lobes. They are caller-owned plain data: the path slots keep them in place
// and the shading code fills them without allocating.

#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/colour/spectral_conversion.h"

#include "core/containers/quelt_arrays.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tq::quelt {

struct EvaluateContext;
struct HitReads;
class Instance;
class Emitter;
using VectorizedData = SpectralConversion::VectorizedData;

constexpr SpecF specFilled(float v) noexcept
{
    return SpecF{{v, v, v, v, v, v, v, v}};
}

// Directions and densities below these count as absent.
inline constexpr float cosineEpsilon = 1e-6f;
inline constexpr float pdfEpsilon = 1e-6f;

// Room behind the context header that a path slot keeps for the material's
// own data; a material (a blend with its leaves included) must fit in it.
inline constexpr std::size_t materialContextDataBytes = 65536;

// Bits of MaterialContext::hitFlags written by the materials; 0x02 and 0x20
// belong to the integrators.
enum MaterialHitFlag : std::uint32_t {
    hitNoInnerIor = 0x04,
    hitFrameBent = 0x08,
    hitOpenedVolume = 0x10,
    // Set by a blend on its leaves' contexts: the blend reads each leaf's own
    // opacity among its shares and overwrites the leaf's opacity with the
    // share, so the leaf's hit need not evaluate it.
    hitOpacityFromBlend = 0x40,
    // Set by a blend on its leaves' contexts beside `sharedReads`: the
    // leaves' colour reads at this hit go through the blend's record, so an
    // output that several of them read (the colour texture of a base and of
    // its walk) is evaluated once.
    hitSharesReads = 0x100,
    // Set beside hitSharesReads where several leaves mix: their colours read
    // straight from one texture's texels go through the record too. A sole
    // leaf, which would only keep them for itself, reads its texels.
    hitSharesTexels = 0x200,
    // Set by a blend on a leaf whose base hit it has made already (the
    // frame's update and the view in it, hitsBaseFirst): the leaf's own hit
    // starts after it.
    hitBaseMade = 0x400,
};

// Interiors a hit can open.
enum MaterialMediumKind : std::uint8_t {
    mediumNone = 0,
    mediumRandomWalk = 1,
    mediumDielectric = 2,
    mediumVolumetric = 3,
};

// Per-path, per-hit state of one material; the material's own bytes follow
// right behind it. The header's alignment keeps that spot aligned for the
// spectral values materials keep there.
struct alignas(32) MaterialContext {
    SpecF const* outerIor;
    SpecF const* innerIor;
    TangentFrame frame;
    float3 woLocal;
    EvaluateContext* evalContext;
    Instance const* hitData;
    // Null marks a context whose material was not hit.
    VectorizedData const* spectral;
    float pathFactor;
    float frameBlend;
    float opacity;
    SpecF const* attenuation;
    SpecF const* scattering;
    float anisotropy;
    std::uint8_t mediumKind;
    std::uint32_t hitFlags;
    // Valid only with hitSharesReads among the flags; nobody else sets it.
    HitReads* sharedReads;
};

// A context header with the full room for a material's data behind it.
struct MaterialContextBig {
    MaterialContext context;
    std::uint8_t data[materialContextDataBytes];
};

struct BsdfSample {
    float pdf;
    SpecF weight;
    float3 wi;
    SpecF const* crossedIor;
    // Exactly -1 for a straight pass-through.
    float smoothness;
    // 0xff when the sample keeps all eight wavelengths.
    std::uint8_t wavelengthIndex;
};

struct MaterialSample {
    float pdf;
    SpecF weight;
    float3 wi;
    SpecF const* crossedIor;
    float smoothness;
    std::uint8_t wavelengthIndex;
    MaterialContext const* context;
};

struct BsdfContribution {
    float pdf;
    SpecF value;
};

struct MaterialContribution {
    float pdf;
    SpecF value;
    MaterialContext const* context;
    float smoothness;
};

inline constexpr std::uint32_t maxMaterialContributions = 16;

// A clear coat's reflection toward one light, kept while a blend's leaves
// evaluate: the leaves of a plastic carry one coat over two bases, and each
// would make the same term again. Kept with everything the term reads, and
// taken only where all of it is the same bit for bit.
struct SheetReflectionShare {
    struct Key {
        // The light's and the view's directions in the leaf's frame.
        float directions[6];
        float rotation;
        float roughness[2];
        float sheetIor;
        SpecF const* incidentIor;

        // Bit for bit: a zero's sign or a NaN's payload counts.
        bool operator==(Key const& other) const noexcept { return std::memcmp(this, &other, sizeof(Key)) == 0; }
    };
    static_assert(sizeof(Key) == 10 * sizeof(float) + sizeof(SpecF const*), "a key without padding");

    bool held = false;
    Key key;
    // The term before the density's factor, and its density.
    SpecF value;
    float pdf;
};

struct MaterialEvaluate {
    MaterialContribution contributions[maxMaterialContributions];
    std::uint32_t count;
    // Set by a blend while its leaves evaluate; null otherwise.
    SheetReflectionShare* sheetShare = nullptr;

    // The next free entry, or null once all sixteen are taken.
    MaterialContribution* append() noexcept { return count < maxMaterialContributions ? &contributions[count++] : nullptr; }
};

struct BsdfSampleBPT {
    double pdf;
    double pdfReverse;
    SpecF weight;
    SpecF weightReverse;
    double3 wi;
    SpecF const* crossedIor;
    float smoothness;
    std::uint8_t wavelengthIndex;
    std::uint8_t reserved;
};

struct MaterialSampleBPT {
    double pdf;
    double pdfReverse;
    SpecF weight;
    SpecF weightReverse;
    double3 wi;
    SpecF const* crossedIor;
    float smoothness;
    std::uint8_t wavelengthIndex;
    std::uint8_t reserved;
    MaterialContext const* context;
};

class RandomManager;

struct MaterialSamplesBPT {
    MaterialSampleBPT samples[1];
    std::uint32_t count;
    double2 random;
    RandomManager* randomManager;
    // A light path of the Atlas integrator.
    bool frontOnly;
    bool restricted;
    bool cosineWeighted;

    MaterialSampleBPT* append() noexcept { return count < 1 ? &samples[count++] : nullptr; }
};

struct BsdfContributionBPT {
    double pdf;
    double pdfReverse;
    SpecF value;
    SpecF valueReverse;
};

struct MaterialContributionBPT {
    double pdf;
    double pdfReverse;
    SpecF value;
    SpecF valueReverse;
    MaterialContext const* context;
    float smoothness;
};

struct MaterialEvaluateBPT {
    MaterialContributionBPT contributions[maxMaterialContributions];
    std::uint32_t count;
    bool frontOnly;
    bool restricted;
    bool cosineWeighted;

    MaterialContributionBPT* append() noexcept
    {
        return count < maxMaterialContributions ? &contributions[count++] : nullptr;
    }
};

class Material;

// One medium a path is inside. Materials fill the optical part for a medium
// they bound; the path tracer's medium stack owns the rest.
struct NestedMedium {
    // Bits of `flags`.
    enum : std::uint16_t {
        used = 0x001,
        // `ior` is valid: the path entered through a surface that counted.
        hasIor = 0x002,
        // Entered through a "remove" boolean instance.
        remove = 0x004,
        // Entered through a "subtract" or "cut" boolean instance.
        subtract = 0x008,
        // `extinction` is valid.
        absorbing = 0x080,
        // `scattering`, `albedo` and `anisotropy` are valid; rays in the
        // medium sample free-flight distances. (The field takes the plain
        // name.)
        scatters = 0x100,
        // Entered through a random-walk subsurface lobe.
        subsurface = 0x200,
    };

    // The instance whose surface the path entered through; null for the base
    // medium.
    Instance const* instance;
    // That surface's material: its priority is the medium's.
    Material const* material;
    // Next to the pointers: most tests of a medium read only these.
    std::uint16_t flags;
    // Surface coordinates and element of the hit the path entered through.
    std::uint32_t entryPrimitive;
    float2 entryUv;
    SpecF ior;
    SpecF extinction;
    SpecF scattering;
    // Scattering over extinction; 0 where there is no extinction.
    SpecF albedo;
    float anisotropy;
};

// Direct-lighting data of one emitter sample, as far as the lights touch it.
struct EmitterDataDL {
    bool hasAperture;
    // The footprint of the light's cone on its shape, valid with hasAperture.
    EmitterApertureDL aperture;
};

struct InstanceEmitterData;

// A point sampled on an emitter: the start of a light path of the tree
// solvers, or a direct-lighting point. The first five fields are those of a
// SurfaceSample, which the intersectors' samplers fill. Before a
// direct-lighting draw the caller puts the receiving point and its normal in
// `position` and `normal` and all ones in `element`.
struct EmitterSample {
    double3 position;
    // Per unit area (or what the sampler gives for its kind), divided by the
    // number of emitters the choice was made among.
    double pdfArea;
    // Surface coordinates; the image dome's coordinates of the direction.
    float2 uv;
    float3 normal;
    // The element of the point; the image dome's texel.
    std::uint32_t element;
    // The chosen emitter record (its instance and its light).
    InstanceEmitterData const* emitter;
};

// The scene's material record handed to the diagnostic reflectance estimates.
struct MaterialNode;

static_assert(std::is_trivially_copyable_v<MaterialContext> && std::is_trivially_copyable_v<MaterialSampleBPT>);
static_assert(sizeof(MaterialContext) % alignof(SpecF) == 0 && offsetof(MaterialContextBig, data) == sizeof(MaterialContext));

} // namespace tq::quelt
