// Radiance estimates from the caustic photons around a camera-side vertex on
// a rough surface: each photon found is weighted by the vertex's material
// toward the photon's arrival direction, and the sum is divided by the
// disc's area and by the number of light paths whose photons the map holds.
//
// A search lists at most 255 photons of all that pass it; where more pass
// (dense, even caustics) the listed ones stand for all of them, so the sum
// is scaled by passed / listed instead of coming out dark.

#include "engine/solvers/tiki.h"

#include "core/containers/small_vector_math.h"
#include "engine/atlas/pt_utils.h"
#include "engine/base/material.h"
#include "engine/colour/colour_conversion.h"
#include "engine/base/scene_view.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// Photons closer than this to the vertex's plane belong to its surface.
constexpr float kMaxPlaneDistance = 0.01f;
// Facing normals whose cosine is below this face away from each other.
constexpr double kSameSide = 0.001;
// How far the ends of the visibility test move off their surfaces.
constexpr double kOffset = 1e-4;
// A photon arriving closer than this cosine to grazing adds nothing: its
// weight would divide by almost 0.
constexpr double kMinCosine = 1e-6;
constexpr double kPi = 3.14159265358979323846;

double dot3(float3 a, float3 b) noexcept
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// A vertex position as the photons' positions are kept.
double3 roundedToFloat(double3 p) noexcept
{
    return double3{double(float(p.x)), double(float(p.y)), double(float(p.z))};
}

double3 offsetPoint(double3 p, float3 n) noexcept
{
    return double3{p.x + kOffset * n.x, p.y + kOffset * n.y, p.z + kOffset * n.z};
}

} // namespace

void Tiki::evaluatePhoton(SpecF& result, ImportanceNode const& vertex, PhotonCaustic const& photon) const
{
    // Arrived on the other side (the back of a thin wall).
    if (dot3(photon.facingNormal, vertex.facingNormal) < kSameSide)
        return;
    if (vertex.material == nullptr || vertex.materialContext == nullptr || spectralTable.size == 0)
        return;
    // A differently oriented surface counts only when the photon can be
    // seen from the vertex.
    if (dot3(photon.geometricNormal, vertex.geometricNormal) < kSameSide) {
        if (scene == nullptr)
            return;
        double3 const from = offsetPoint(vertex.position, vertex.facingNormal);
        double3 const to = offsetPoint(widen(photon.position), photon.facingNormal);
        if (!PtUtils::TestVisibility(scene->spacePartition, from, to))
            return;
    }

    MaterialContext const& ctx = *vertex.materialContext;
    MaterialEvaluateBPT e;
    e.count = 0;
    e.frontOnly = false;
    e.restricted = (vertex.flags & nodeRestricted) != 0;
    e.cosineWeighted = false;
    double3 const d = widen(photon.direction);
    vertex.material->onEvaluate(e, d, widen(vertex.facingNormal), ctx);
    if (e.count == 0)
        return;

    double const len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    double const c = std::fabs(dot3(ctx.frame.normal, photon.direction)) / len;
    if (!(c >= kMinCosine))
        return;
    double const k = 1.0 / c;
    SpecF sum = specFilled(0.f);
    for (std::uint32_t i = 0; i < e.count; ++i) {
        MaterialContributionBPT const& entry = e.contributions[i];
        if (!(entry.pdf >= double(pdfEpsilon)))
            continue;
        auto const scale = float(entry.pdf * k);
        for (unsigned l = 0; l < 8; ++l)
            sum.v[l] += entry.value.v[l] * scale;
    }

    // The photon's XYZ power as a spectrum over the path's wavelengths.
    SpectralConversion::VectorizedData const& set = spectralTable.data[iterations % spectralTable.size];
    Rgb const rgb = ColorConversion::XyzToRgb(Xyz{photon.power.x, photon.power.y, photon.power.z});
    for (unsigned l = 0; l < 8; ++l) {
        float const s = rgb.r * set.emissionRed[l] + rgb.g * set.emissionGreen[l] + rgb.b * set.emissionBlue[l];
        result.v[l] += std::max(s, 0.f) * sum.v[l];
    }
}

namespace {

// What the sum over the listed photons is multiplied by: the disc's area,
// the light paths behind the map, and the share of passing photons that
// the list could not hold.
float estimateScale(float radius, std::uint64_t lightPaths, unsigned listed, unsigned passed)
{
    double scale = 1.0 / (kPi * double(radius) * double(radius));
    if (lightPaths != 0)
        scale /= double(lightPaths);
    if (passed > listed && listed > 0)
        scale *= double(passed) / double(listed);
    return float(scale);
}

} // namespace

bool Tiki::evaluatePhotonMapping(SpecF& result, ImportanceNode const& vertex, float radius) const
{
    unsigned ids[NearestSearchMaxRadius::kIdBufferSize];
    unsigned found = 0;
    unsigned passed = 0;
    photonMap.findNearestsInDiscRadius(ids, found, roundedToFloat(vertex.position), vertex.facingNormal, radius,
                                       kMaxPlaneDistance, &passed);
    if (found == 0)
        return false;
    result = specFilled(0.f);
    for (unsigned i = 0; i < found; ++i)
        evaluatePhoton(result, vertex, photonMap.photon(ids[i]));
    float const scale = estimateScale(radius, causticLightPaths, found, passed);
    for (float& v : result.v)
        v *= scale;
    return true;
}

bool Tiki::evaluatePhotonMapping(SpecF& result, CausticGatherPoint& point, ImportanceNode const& vertex) const
{
    unsigned ids[NearestSearchMaxRadius::kIdBufferSize];
    unsigned found = 0;
    unsigned passed = 0;
    // Centred on the vertex, not on the point.
    photonMap.findNearestsInDiscRadius(ids, found, roundedToFloat(vertex.position), vertex.facingNormal,
                                       point.radius, kMaxPlaneDistance, &passed);
    if (found == 0)
        return false;
    // The photons summed are those of the disc searched: the estimate divides
    // by its area, not by that of the smaller disc the updates below may
    // leave, which would brighten every search that shrinks the point.
    float const searched = point.radius;
    result = specFilled(0.f);
    for (unsigned i = 0; i < found; ++i) {
        PhotonCaustic const photon = photonMap.photon(ids[i]);
        evaluatePhoton(result, vertex, photon);
        // The radius may shrink while the photons of one search are added;
        // the next search uses it.
        point.addValue(photon.position, 1.f);
        point.update(found);
    }
    float const scale = estimateScale(searched, causticLightPaths, found, passed);
    for (float& v : result.v)
        v *= scale;
    return true;
}

} // namespace tq::quelt
