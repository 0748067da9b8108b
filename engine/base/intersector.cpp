/*
 * Supplies the default behaviour of the geometry base class and the few helpers that derived
 * classes share. Shading helpers such as the tangent and smooth-normal queries gather their inputs
 * here and then dispatch to a virtual operation, so an override changes their result too. The
 * remaining defaults do nothing, report failure or reject nothing, which lets a class replace just
 * the operations its geometry supports. Per-instance data such as transforms and element areas
 * comes in through the instance argument, while the Embree handles and the area state belong to
 * the object itself.
 */
#include "engine/base/intersector.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/uv_index.h"

namespace tq::quelt {

// The Embree scene is held as a raw handle, so no member destructor would release it.
Intersector::~Intersector()
{
    releaseEmbree();
    name = String();
    node = quelt_sdk::Node();
}

void Intersector::releaseEmbree() noexcept
{
    // The corner view must be empty whenever no own scene is built, so it is dropped along with
    // the scene.
    ownSceneCorners = ElementCorners{};
    // Detaching needs a live scene, so it comes before the release. Resetting both handles makes a
    // second call do nothing.
    if (embreeGeometryId != RTC_INVALID_GEOMETRY_ID) {
        rtcDetachGeometry(embreeScene, embreeGeometryId);
        embreeGeometryId = RTC_INVALID_GEOMETRY_ID;
    }
    if (embreeScene != nullptr) {
        rtcReleaseScene(embreeScene);
        embreeScene = nullptr;
    }
}

// areaNotNeeded is final, so the order of calls counts: scales 2 then 0 end as needed, but 0 then
// 2 end as not needed.
void Intersector::setComputeAreaNeeded(float scale) noexcept
{
    if (computeAreaNeeded == areaNotNeeded)
        return;
    // A NaN scale fails every comparison and so lands with the negatives.
    if (scale > 0.f) {
        computeAreaNeeded = areaNeeded;
    } else if (scale == 0.f) {
        if (computeAreaNeeded == areaUndecided)
            computeAreaNeeded = areaNotNeeded;
    } else {
        computeAreaNeeded = areaNotNeeded;
    }
}

std::uint32_t Intersector::computeTangentUVIndex(Instance const& instance, Material const& material) const
{
    quelt_sdk::UVIndex uv = material.uvIndex;
    // The named channel differs per transform, so it is resolved on every
    // call rather than cached on the material.
    if (uv == quelt_sdk::uvIndexNamed)
        uv = quelt_sdk::getNamedUVIndex(material.uvSourceNode, instance.path.parent(0));
    // The result can index a hit's 16 UV sets: channel 3 stays 3, while 20 becomes 0.
    return uvChannelOf(uv);
}

float4 Intersector::computeTangent(Impact const& impact, Instance const& instance, Material const& material) const
{
    return onComputeTangent(impact, instance.matrix, computeTangentUVIndex(instance, material));
}

void Intersector::onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const&) const
{
    // Distance counts in lengths of the direction vector: origin (1,0,0), direction (0,0,2) and
    // distance 3 give (1,0,6).
    position = double3{ray.origin.x + impact.distance * ray.direction.x,
                       ray.origin.y + impact.distance * ray.direction.y,
                       ray.origin.z + impact.distance * ray.direction.z};
}

double Intersector::onComputePdfAreaSample(Index element, Instance const& instance) const
{
    // Stays 0 without an emitter record or for an element past its areas, and so ends in the
    // fallback density of 1.
    double area = 0.0;
    InstanceEmitterData const* data = instance.emitterData;
    if (data != nullptr && element < data->areas.size)
        area = data->areas[element];
    // Degenerate elements would give an infinite density; 1 keeps the
    // estimator finite.
    if (!(area >= 1e-24))
        return 1.0;
    // Density over this one element, without the chance of picking it: an area of 0.25 gives 4.
    return 1.0 / area;
}

float3 Intersector::onNormalSmoothHit(RTCRayHit const& hit, Instance const& instance) const
{
    // The result of onSimpleHit is ignored, so a normal it leaves unwritten comes back as zero.
    float3 normal{0.f, 0.f, 0.f};
    float2 scratch[uvChannelCount];
    onSimpleHit(normal, scratch, hit, instance, false);
    return normal;
}

bool Intersector::onGenerateAreaSample(SurfaceSample&, Instance const&, float, float2) const
{
    return false;
}

void Intersector::onPrecomputeAreas(Instance&) {}

bool Intersector::onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const*,
                                         float u, float2 uv, double, bool, bool) const
{
    // Aperture, distance and both switches are dropped here, as in the matching density below, so
    // the two defaults stay a consistent pair.
    return onGenerateAreaSample(sample, instance, u, uv);
}

double Intersector::onComputePdfAreaSampleDL(Instance const& instance, double3 const&, float2, std::uint32_t element,
                                             EmitterApertureDL const*, double3 const&, float3, bool, bool) const
{
    return onComputePdfAreaSample(element, instance);
}

bool Intersector::onSampleEmitterDL(SampleEmitterDL&, HitPoint const&, float, float2) const
{
    return false;
}

bool Intersector::onPdfEmitterDL(PdfEmitterDL&) const
{
    return false;
}

// Without an override embreeScene stays null, and ownSceneBuilt keeps answering false.
void Intersector::onSetupEmbree(RTCDevice) {}

bool Intersector::onCanJoinTopScene() const
{
    return false;
}

bool Intersector::onIsAreaZero() const
{
    return false;
}

void Intersector::onFixIfNeeded() {}

void Intersector::onComputeUVs(float2*, float3, float2, std::uint32_t) const {}

float4 Intersector::onComputeTangent(Impact const&, Matrix4d const&, std::uint32_t) const
{
    return float4{0.f, 0.f, 0.f, 0.f};
}

bool Intersector::onProjectToEdges(double3*, Index, float2, Matrix4x4d const&) const
{
    return false;
}

bool Intersector::onComputeSeparateElements(ListV<GroupElements>&, double)
{
    return false;
}

void Intersector::onAddSeparatedIntersectorsToScene(Scene&, ListV<GroupElements> const&) {}

bool Intersector::onIsVisibleByNormalsBPT(float3, float3, Instance const&, bool, bool) const
{
    // True means not culled, here and in the tests below.
    return true;
}

bool Intersector::onIsVisibleByNormals(float3, Instance const&) const
{
    return true;
}

bool Intersector::onIsVisibleByNormalsSingleSide(float3, float3, Instance const&, bool) const
{
    return true;
}

bool Intersector::onIsVisibleByConeAperture(EmitterDataDL&, float3, float, Instance const&) const
{
    return true;
}

void Intersector::onPrepareOptimizedEmitter(Instance&) {}

void Intersector::onUpdateMaterialsPerElement(Vector<Material const*, true>&, Material const*) {}

void Intersector::onGenerateImpactWithAtmosphereBPT(Impact&, double3, Index) const {}

void Intersector::onPrefetchHit(std::uint32_t) const {}

bool Intersector::onHitWithoutUVs(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame,
                                  RTCRayHit const& hit, Instance const& instance, Material const& material) const
{
    // onHit may fill all the channels, so the throwaway array needs full size.
    float2 unread[uvChannelCount];
    return onHit(localPosition, hitPoint, frame, unread, hit, instance, material);
}

} // namespace tq::quelt
