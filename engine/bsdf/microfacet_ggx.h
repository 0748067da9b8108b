#pragma once

// The anisotropic GGX microfacet distribution with the optical data of one
// microfacet lobe: index (constant, dispersive or complex), a conductor's
// n and k from a reflectance colour, roughness with its cached values and an
// optional thin film. Created once per preparation on the scene thread; every
// per-hit operation is const and only writes caller-owned state.

#include "engine/bsdf/bsdf.h"
#include "engine/bsdf/reflectance.h"
#include "engine/colour/colour_conversion.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>
#include <utility>

namespace tq::quelt {

struct EvaluateContext;

// Film thickness bounds, nanometres.
inline constexpr float filmThicknessLimit = 1000000.f;
// The index spectrum of a dielectric without an index of its own.
inline constexpr float noIorMarker = -3.4028235e38f;

class MicrofacetGGX : public Microfacet {
public:
    struct Cache {
        UniformSpec256 iorSpectrum{};
        UniformSpec256 kSpectrum{};
        float2 cachedRoughness{3.4028235e38f, 3.4028235e38f};
        float cachedAnisotropy = 0.f;
        float cachedRotation = 0.f;
        float abbeNumber = 100.f;
        Vector<UniformSpec256, true> ercTable;
        Vector<UniformSpec256, true> ircTable;
        Vector<UniformSpec256, true> tcTable;
        std::uint32_t tabulatedColumns = 0;
        float filmIor = 1.f;
        float filmThickness = 0.f;
        float filmThicknessMin = 0.f;
        float filmThicknessMax = filmThicknessLimit;
        bool roughnessConstant = true;

        void setThinFilm(float ior, float thickness, float min, float max) noexcept;
        // Tabulated external reflection, internal reflection and transmission
        // of a film, read from a complexIor node's outputs.
        void setTabulatedThinFilm(quelt_sdk::Node const& complexIor);
        // The same from the data itself: per table a column count and a
        // buffer of (wavelength nm, coefficient) rows × columns. Malformed
        // data (fewer than two rows, more columns than elements, an empty
        // buffer) leave every table empty and `tabulatedColumns` 0; returns
        // false then.
        using Samples = BufRefT<math::VecT<2ull, double>>;
        bool setTabulatedThinFilm(unsigned ercCols, Samples const& erc, unsigned ircCols, Samples const& irc,
                                  unsigned tcCols, Samples const& tc);
        void clearFilm() noexcept;
    };

    // The per-hit state of the lobe; each microfacet lobe's context begins
    // with it.
    struct Context {
        SpecF const* iorIncident;
        SpecF const* iorFar;
        MaterialContext* materialContext;
        SpecF const* kFar;
        SpecF iorValues;
        SpecF kValues;
        float2 hitRoughness;
        float hitSmoothness;
        float hitRotation;
        float filmThicknessAtHit;
        float filmIorAtHit;
        std::uint8_t heroLane;
        bool asLambert;
    };

    std::uint32_t kind = 2;
    bool isDielectric = false;
    bool conductorFromVacuum = false;
    bool dispersionOn = false;
    Cache cache;
    ComplexIor complexIor;
    quelt_sdk::Input reflectanceInput;
    quelt_sdk::Input roughnessInput;
    quelt_sdk::Input anisotropyInput;
    quelt_sdk::Input rotationInput;
    quelt_sdk::Input iorInput;
    quelt_sdk::Input filmThicknessInput;

    MicrofacetGGX() = default;

    // Creation (scene thread).
    void createConductor(quelt_sdk::Input reflectance, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                         quelt_sdk::Input rotation, quelt_sdk::Node const& thinFilm);
    void createConductor(ComplexIor const& ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                         quelt_sdk::Input rotation, quelt_sdk::Node const& thinFilm, bool dielectric);
    void createConductor(quelt_sdk::Node const& thinFilm);
    void createDielectric(ComplexIor const& ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                          quelt_sdk::Input rotation, quelt_sdk::Node const& thinFilm, bool dispersion);
    void createDielectric(quelt_sdk::Input roughness, quelt_sdk::Input anisotropy, quelt_sdk::Input rotation,
                          quelt_sdk::Input ior, quelt_sdk::Input abbe, quelt_sdk::Node const& thinFilm,
                          bool dispersion, bool ignoreIor);
    void createDielectric(quelt_sdk::Node const& thinFilm, quelt_sdk::Input abbe, bool dispersion, bool unused);
    void prepareRoughnessRelatedCache();
    // Whether the distribution stretches along the surface's tangent: an
    // anisotropy above 0, or one a texture drives.
    bool stretchesAlongTangent() const;
    // Reads whether the film thickness is linked, for the constant
    // dielectric's hit below.
    void onPrepare();

    // Per-hit lookups.
    float computeRoughnessSlopesAndRotation(float2& roughness, EvaluateContext& ctx) const;
    float computeDielectricSingleIor(VectorizedData const& vd, unsigned char lane) const noexcept;
    void computeEnteringTransparencyIorWoN(SpecF& out, SpecF const&, VectorizedData const& vd,
                                           unsigned char) const noexcept;
    bool computeTabulatedTc(SpecF& out, Array<unsigned int, 8u> const& bins, float cos) const noexcept;

    // The distribution.
    double onD(double3 const& m, float2 roughness) const override;
    double onG(double3 const& a, double3 const& b, double3 const& m, float2 roughness) const override;
    void onGenerateM(double3& m, double3 const& v, float2 roughness, double2 u) const override;
    float3 generateM(float3 v, float2 roughness, float2 u) const noexcept;
    // f·|p1_z| = out · result.
    float evaluateBRDF(SpecF& out, SpecF const& F, float3 p1, float3 p2, float3 m, float2 roughness) const noexcept;
    std::pair<double, double> evaluateBRDF(SpecF& out1, SpecF& out2, SpecF const& F, double3 const& p1,
                                           double3 const& p2, double3 const& m, float2 roughness) const noexcept;
    // ηA: the index on p2's side, ηB: on p1's (far) side.
    float evaluateBTDF(SpecF& out, SpecF const&, SpecF const& T, float3 p1, float3 p2, float3 m, float2 roughness,
                       float etaA, float etaB) const noexcept;
    std::pair<double, double> evaluateBTDF(SpecF& out1, SpecF& out2, SpecF const& F, double3 const& p1,
                                           double3 const& p2, double3 const& m, float2 roughness, float etaA,
                                           float etaB) const noexcept;
    static float ComputeProbabilityBRDF(float p) noexcept;
    // The weight that blends the transmission's masking in as the index
    // ratio leaves 1; shared by both precisions.
    static float transmissionMaskingWeight(float etaA, float etaB) noexcept;
    // The roughness of one axis raised by the path roughness f.
    static float regularizeRoughness(float r, float f) noexcept;

    // Fills the per-hit context; the caller has set `materialContext`.
    void impact(Context& ctx, SpecF const* iorIncident, SpecF const* iorFar, unsigned int lane) const;
    // The same for a dielectric: once prepared, one of a single real index and
    // a constant roughness fills the context without impact's branches on
    // kind, index and roughness, value for value; any other goes to impact.
    void impactDielectric(Context& ctx, SpecF const* iorIncident, SpecF const* iorFar, unsigned int lane) const;

    // Set by onPrepare.
    bool prepared = false;
    bool filmThicknessLinked = false;
};

} // namespace tq::quelt
