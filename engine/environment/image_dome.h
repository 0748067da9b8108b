#pragma once

// The image dome: a high-dynamic-range image wrapped around the scene. The
// environment (Ibl) owns the image's sampling map, which maps directions to
// image coordinates and draws light samples in proportion to the image's
// brightness, and the emitter, which owns the image and turns its texels
// into spectral radiance.

#include "engine/base/emitter.h"
#include "engine/environment/environment.h"
#include "engine/images/image.h"
#include "engine/images/image_file_system.h"
#include "engine/util/matrix3x3.h"

#include "core/math/tq_cdf.h"

#include <cmath>
#include <cstdint>

namespace tq::quelt {

class Camera;
class IblEmitter;

// The grid of importance cells over the image coordinates, fixed whatever
// the image size: u across 2048 columns, v down 1024 rows, row 0 at the
// zenith.
inline constexpr std::uint32_t iblColumns = 2048;
inline constexpr std::uint32_t iblRows = 1024;
inline constexpr std::uint32_t iblCells = iblColumns * iblRows;

// The cell of an image coordinate in [0, 1)².
inline std::uint32_t iblCellOf(float2 uv) noexcept
{
    return static_cast<std::uint32_t>(uv.x * float(iblColumns)) +
           static_cast<std::uint32_t>(uv.y * float(iblRows)) * iblColumns;
}

namespace impl {

// The sRGB transfer curve of 8-bit channels: c / (255 · 12.92) in the linear
// toe, ((c / 255 + 0.055) / 1.055)^2.4 above it.
inline constexpr float srgbToe = 0.04045f;
inline constexpr float srgbToeScale = 0.0003035269910469651f;
inline constexpr float srgbScale = 0.0037171270232647657f;
inline constexpr float srgbOffset = 0.052132703363895416f;
inline constexpr float srgbGamma = 2.4f;

inline float decode8(std::uint8_t c) noexcept
{
    float const v = float(c);
    if (v / 255.f <= srgbToe)
        return v * srgbToeScale;
    return std::pow(v * srgbScale + srgbOffset, srgbGamma);
}

// A texel of an image by its index; kinds the dome does not read (8-bit
// RGBA among them) are black. Inline: the map's build reads every texel.
inline Rgb texelAt(Image const& image, std::uint64_t i) noexcept
{
    unsigned char const* const bytes = image.data.data;
    if (bytes == nullptr)
        return Rgb{0.f, 0.f, 0.f};
    switch (image.type) {
    case Image::Float: {
        float const g = reinterpret_cast<float const*>(bytes)[i];
        return Rgb{g, g, g};
    }
    case Image::Float3: {
        float const* p = reinterpret_cast<float const*>(bytes) + 3 * i;
        return Rgb{p[0], p[1], p[2]};
    }
    case Image::Float4: {
        float const* p = reinterpret_cast<float const*>(bytes) + 4 * i;
        return Rgb{p[0], p[1], p[2]};
    }
    case Image::Rgb8: {
        unsigned char const* p = bytes + 3 * i;
        return Rgb{decode8(p[0]), decode8(p[1]), decode8(p[2])};
    }
    default:
        return Rgb{0.f, 0.f, 0.f};
    }
}

} // namespace impl

// An intersector without geometry: it never takes part in ray intersection
// but answers the area-sampling and density queries for the whole sphere of
// directions, placed at the scene's bounding radius for sampling.
class IblSphericalMap : public Intersector {
public:
    IblSphericalMap();

    // "scale" and "offset" as fractions, "xform" as the dome's rotation. A
    // scale component of (near) zero is taken as 0.0001; a singular rotation
    // is switched off.
    void setTransform(double2 scale, double2 offset, math::Mat3d const& xform);
    // Builds the importance table from the emitter's image for the
    // illumination role; any other role builds none.
    void create(IblEmitter const& emitter, EnumTypeIllumination role);
    // Whether light samples can be drawn: a table was built and it has
    // weight.
    bool sampleable() const noexcept { return m_tableWeighted; }
    // The table no longer fits the transform: its cells follow the uv
    // transform, which changed since it was built.
    bool tableStale() const noexcept;

    // The image coordinate of a world direction (unit, z up), below 1 on
    // both axes.
    float2 computeUV(double3 dir) const noexcept;
    // The coordinate of a direction before the uv transform: rotated and
    // mapped to the sphere's grid.
    float2 untransformedUV(double3 dir) const noexcept;
    // The uv transform of an untransformed coordinate.
    float2 transformUV(float2 uv) const noexcept;

    // Where a sample's texel is read. The table's cells are those of the
    // image while the uv transform is at most a turn about the vertical
    // axis; under any other transform one image point stands for several
    // directions or for none, so the cells are those of directions (before
    // the transform), and a sample's coordinate and cell name the direction.
    struct TexelLookup {
        float2 uv;
        std::uint32_t cell;
    };
    TexelLookup texelOf(float2 uv, std::uint32_t cell) const noexcept
    {
        if (!m_directionCells)
            return TexelLookup{uv, cell};
        float2 const image = transformUV(uv);
        return TexelLookup{image, iblCellOf(image)};
    }
    // A direction's coordinate and cell as light sampling names them, and
    // the texel to read for it.
    struct DirectionLookup {
        std::uint32_t cell;
        TexelLookup texel;
    };
    DirectionLookup lookUp(double3 dir) const noexcept;
    // The unit direction of an untransformed image coordinate.
    static double3 directionOf(double u, double v) noexcept;
    // One light sample: the world direction toward the dome, the image
    // coordinate of the chosen point, its cell; returns the density per unit
    // area on the dome sphere (0 when the map cannot be sampled).
    float sample(float3& dir, float2& uv, std::uint32_t& cell, float r1, float2 r2) const noexcept;
    // The area density of a cell; 0 for a cell light sampling never picks.
    double cellDensity(std::uint32_t cell) const noexcept;

    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool flag) const override;
    bool onHit(float3& normal, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const override;
    void onPrecomputeAreas(Instance& instance) override;
    bool onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const* aperture,
                                float u, float2 uv, double distance, bool reflects, bool transmits) const override;
    double onComputePdfAreaSampleDL(Instance const& instance, double3 const& from, float2 uv, std::uint32_t element,
                                    EmitterApertureDL const* aperture, double3 const& to, float3 normal, bool a,
                                    bool b) const override;
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float u, float2 uv) const override;
    void onGenerateImpactWithAtmosphereBPT(Impact& impact, double3 position, Index element) const override;

    CdfValuesOpt2MB cdf;
    // Per cell row, the fraction of the unit sphere's area it covers.
    float rowAreaFractions[iblRows];
    float domeRadius = 0.f;
    // domeRadius² · 4π / 2048: a cell of row r covers this times
    // rowAreaFractions[r].
    float cellAreaFactor = 0.f;
    float2 uvScale{1.f, 1.f};
    float2 uvOffset{0.f, 0.f};
    bool hasUvTransform = false;
    Matrix3x3<float> rotation = Matrix3x3<float>::identity();
    Matrix3x3<float> rotationInverse = Matrix3x3<float>::identity();
    bool hasRotation = false;

private:
    // The last table built has weight somewhere.
    bool m_tableWeighted = false;
    // Only a pure horizontal offset can be undone when a sampled image point
    // becomes a direction; any other uv transform puts the table's cells
    // over directions instead.
    bool m_offsetOnly = true;
    bool m_directionCells = false;
    // The transform the last table was built for, when its cells are those
    // of directions.
    bool m_builtDirectionCells = false;
    float2 m_builtScale{1.f, 1.f};
    float2 m_builtOffset{0.f, 0.f};
};

// The light of an image dome. The dome owns it; the engine scene never
// deletes it.
class IblEmitter : public Emitter {
public:
    enum ScreenProjection : std::uint8_t { spherical = 0, screenFit = 1, screen = 2 };

    IblEmitter();
    explicit IblEmitter(quelt_sdk::Node node);
    IblEmitter(IblEmitter const&) = delete;
    IblEmitter& operator=(IblEmitter const&) = delete;
    ~IblEmitter() override;

    // Loads the image through the cache (logging why it could not) and reads
    // the luminance; true when an image is held.
    bool initialize(ImageFileSystem& files, quelt_sdk::Node dome, quelt_sdk::Node pathNode);
    // Logs why an image could not be had; an empty path names no file and
    // is not reported as missing.
    static void reportLoadFailure(ImageFileSystem::EnumResult result, String const& path);
    // The screen mapping for the camera's resolution.
    void setCamera(Camera const& camera);

    // Radiance from the world direction `dir`; returns the direction's cell.
    std::uint32_t radianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                EnumTypeIllumination role) const;
    // The texel of `uv`, with the coordinate held inside cell `index` so that
    // a lookup never leaves the cell a sampler chose.
    Rgb getRgbNearest(float2 uv, std::uint32_t index) const noexcept;
    // The texel of a light sample's coordinate and cell, as the map names
    // them.
    Rgb texelOfSample(float2 uv, std::uint32_t cell) const noexcept;
    // The four nearest texels, columns wrapping around and rows clamped.
    Rgb getRgbBilinear(double2 uv) const noexcept;
    // The texel (x, y), which must lie inside the image.
    Rgb getRgb(uint2 texel) const noexcept
    {
        Image const* const img = image.image;
        if (img == nullptr)
            return Rgb{0.f, 0.f, 0.f};
        return impl::texelAt(*img, std::uint64_t(texel.y) * img->size.x + texel.x);
    }
    // A linear colour as radiance: a white texel has the dome's luminance.
    void computeRadiance(SpecF& out, VectorizedData const& spectral, Rgb rgb) const noexcept;

    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
    double onTrace(SpecF& weight, double3& origin, double3& position, double3& direction, TangentFrame const& frame,
                   double2 random) const override;
    bool onRadianceRequireChannelsUV() const override;
    void onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3 wo) const override;
    void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const override;
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;
    double onTracePdf(double3 const& direction, double3 const& position, TangentFrame const& frame) const override;

    quelt_sdk::Node pathNode;
    bool changed = false;
    bool hemispherical = false;
    std::uint8_t screenProjection = spherical;
    float domeLuminance = 0.f;
    float2 screenOffset{0.f, 0.f};
    float2 screenScale{0.f, 0.f};
    IblSphericalMap const* sphericalMap = nullptr;
    ImageSmart image;
    bool bilinear = true;
    // The map of the last build could not be sampled: the light is kept out
    // of direct lighting. Held apart from lightFlags, whose bit the engine
    // scene also sets for a dome seen in another role.
    bool mapUnsampleable = false;
};

class Ibl : public Environment {
public:
    Ibl();
    ~Ibl() override;

    // Reads the dome (and the override or path node), loads the image and
    // rebuilds the map when the image changed; true when an image is held.
    bool initialize(ImageFileSystem& images, quelt_sdk::Node dome, quelt_sdk::Node pathNode,
                    EnumTypeIllumination role);
    bool onIsUnidirectional() const override;
    void onPrepare(SceneView const& scene) override;
    bool onGetIntersectorAndEmitter(Intersector*& intersector, Emitter*& emitter) override;
    std::uint32_t onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                  EnumTypeIllumination role) const override;
    float onComputePdfAreaSampleDL(PdfEmitterDL const& pdf, float2 uv) const override;
    void onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun,
                              float scale) const override;
    // The map is placed in the scene: the emitter holds an image.
    bool mapLoaded() const noexcept { return emitter.image.image != nullptr; }

    quelt_sdk::Node pathNode;
    IblSphericalMap sphericalMap;
    IblEmitter emitter;
};

} // namespace tq::quelt
