// Connections between the path trees: their geometry and shadow rays, the
// evaluations at their ends, and the continuation rays of tree vertices,
// which move off their surfaces by the same rule.

#include "engine/atlas/tree_connection.h"

#include "engine/atlas/pt_utils.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/base/render_data.h"
#include "engine/bsdf/scattering.h"
#include "engine/camera/camera.h"

#include "core/containers/small_vector_math.h"

#include <bit>
#include <cmath>

namespace tq::quelt {

namespace {

double dotN(float3 n, double3 const& d) noexcept
{
    return dot(widen(n), d);
}

bool reflects(NodeTree const& v) noexcept
{
    return v.material != nullptr && (v.material->sides & sideReflects) != 0;
}

bool transmits(NodeTree const& v) noexcept
{
    return v.material != nullptr && (v.material->sides & sideTransmits) != 0;
}

// Whether the vertex's material scatters to the side a cosine names: a
// positive one needs reflection when `positiveReflects`, else transmission;
// a grazing one fails.
bool sideAllowed(NodeTree const& v, double c, bool positiveReflects) noexcept
{
    // For c = 0.5 and positiveReflects the material must reflect, for c = -0.5 it must transmit;
    // without positiveReflects the two swap. Callers choose the flag by whether their direction
    // leaves the vertex or arrives at it.
    if (c >= TreeConnection::kMinCosine)
        return positiveReflects ? reflects(v) : transmits(v);
    if (c <= -TreeConnection::kMinCosine)
        return positiveReflects ? transmits(v) : reflects(v);
    return false;
}

// The switches of an evaluation at vertex v, then the entries toward w.
void evaluateEnd(MaterialEvaluateBPT& e, NodeTree const& v, double3 const& w, bool lightSide, bool smoothPath)
{
    // Clearing the count first means that a vertex without a medium or material match ends up with
    // no entries. w must point away from v, toward the other end of the connection.
    e.count = 0;
    e.frontOnly = lightSide;
    e.restricted = (v.flags & nodeRestricted) != 0;
    e.cosineWeighted = smoothPath;
    if (v.kind == nodeMedium) {
        NestedBranch const& medium = v.branch.nested;
        // The phase value serves as the density in both directions, and the scattering as both
        // weights, in line with what mediumSample produces for traced paths.
        auto const p = float(Scattering::EvaluateSchlick(w, v.branch.direction, medium.anisotropy));
        if (p >= pdfEpsilon && medium.scattering != nullptr) {
            MaterialContributionBPT* entry = e.append();
            entry->pdf = p;
            entry->pdfReverse = p;
            entry->value = *medium.scattering;
            entry->valueReverse = *medium.scattering;
            entry->context = v.materialContext;
            entry->smoothness = std::fabs(medium.anisotropy);
        }
    } else if (v.material != nullptr && v.materialContext != nullptr) {
        v.material->onEvaluate(e, w, widen(v.facingNormal), *v.materialContext);
    }
    // Entries that carry no weight either way count as absent.
    for (std::uint32_t i = 0; i < e.count; ++i) {
        MaterialContributionBPT& entry = e.contributions[i];
        if (!(entry.pdf >= pdfEpsilon))
            continue;
        float forward = 0.f;
        float reverse = 0.f;
        for (unsigned k = 0; k < 8; ++k) {
            forward += entry.value.v[k];
            reverse += entry.valueReverse.v[k];
        }
        // One of the two sums below pdfEpsilon is enough. The entry keeps its slot and count is
        // unchanged, so readers have to test the density of each entry.
        if (forward < pdfEpsilon || reverse < pdfEpsilon)
            entry.pdf = 0.0;
    }
}

// A tree vertex's ray origin along `direction`: off its surface on that side.
double3 movedOrigin(double3 origin, float3 facing, double3 const& direction) noexcept
{
    // Turns the normal to the side the ray leaves on, so that a transmitted ray starts beyond the
    // surface instead of in front of it.
    if (!(dotN(facing, direction) >= 0.0))
        facing = -facing;
    PtUtils::SeparateBasedOnWo(origin, facing);
    return origin;
}

} // namespace

// Fills direction, distance and inverse square from the given points, but the ray and its range
// from the moved ones. A false result can leave members half updated, so nothing of the connection
// may be used then.
bool TreeConnection::connect(double3 const& a, float3 nA, double tA, double3 const& b, float3 nB, bool oneSided)
{
    double3 const d = b - a;
    // d runs from a to b, so a normal that does not point against it shows its back to A.
    if (oneSided && dotN(nB, d) >= 0.0)
        return false;
    double const len = length(d);
    // The negated form also rejects a NaN length, before the division below.
    if (!(len >= kMinLength))
        return false;
    direction = d / len;
    distance = len;
    double const inverse = 1.0 / len;
    inverseDistanceSquared = inverse * inverse;

    double3 movedA = a;
    // connectDA passes 0 here, which keeps the aperture point exactly where it was sampled.
    if (tA > 0.0) {
        if (!(dotN(nA, d) >= 0.0))
            nA = -nA;
        PtUtils::SeparateBasedOnWo(movedA, nA);
    }
    double3 movedB = b;
    // B's normal is turned against d, toward A. Both ends therefore move toward each other, and
    // the shadow ray starts and stops in the space between the surfaces.
    if (dotN(nB, d) > 0.0)
        nB = -nB;
    PtUtils::SeparateBasedOnWo(movedB, nB);

    double3 const e = movedB - movedA;
    double const l = length(e);
    // Moving the ends can use up a very short gap, so the length is tested a second time.
    if (!(l >= kMinLength)) {
        tMax = 0.0;
        return false;
    }
    tMin = kMinDistance;
    // For a positive float, subtracting from its bit pattern steps down by that many representable
    // values. A length of 1 becomes 1 - 64 / 2^24, about 0.9999962. The margin thus scales with
    // the length, and the minimum length tested above keeps the result positive.
    float const shortened = std::bit_cast<float>(std::bit_cast<std::int32_t>(float(l)) - kEndUlps);
    tMax = double(shortened);
    ray.origin = movedA;
    ray.direction = e / l;
    return shortened > 0.f;
}

// Runs connect with the one-sided test, then checks that the vertex's material can scatter toward
// the emitter. Only the addresses of v and s are kept, so both must outlive the use of this
// connection.
bool TreeConnection::connectDL(ImportanceNode const& v, EmitterSample const& s)
{
    if (v.kind == nodeMedium)
        return false;
    if (!connect(v.position, v.facingNormal, v.t, s.position, s.normal, true))
        return false;
    Instance const* light = sampleInstance(s);
    // The sampled point does not bound the way to an emitter at infinity, so the range set by
    // connect is replaced.
    if (light != nullptr && light->intersector != nullptr && light->intersector->atInfinity)
        tMax = double(float(kInfinity));

    double const c = dotN(v.facingNormal, direction);
    if (c >= kMinCosine) {
        if (!reflects(v))
            return false;
    } else if (c <= -kMinCosine) {
        if (!transmits(v))
            return false;
        // Transmission at a hit marked hitNoInnerIor is refused unless the material is a
        // dielectric substrate.
        bool const substrate = v.material != nullptr && (v.material->sides & sideDielectricSubstrate) != 0;
        if (!substrate && v.materialContext != nullptr && (v.materialContext->hitFlags & hitNoInnerIor) != 0)
            return false;
    } else {
        return false;
    }
    // cosineA keeps its sign, negative for transmission. cosineB needs only the magnitude, as the
    // one-sided test has already settled which face of the emitter is seen.
    cosineA = c;
    cosineB = std::fabs(dotN(s.normal, direction));
    importanceNode = &v;
    radianceNode = nullptr;
    emitterSample = &s;
    kind = kDirectLight;
    return true;
}

// Here end A is the aperture and end B the path vertex, so direction runs against the one in which
// the light travels.
bool TreeConnection::connectDA(Camera const& camera, RadianceNode const& v, double3 const& aperturePoint)
{
    float3 const axis = camera.onGetNormal();
    if (!connect(aperturePoint, axis, 0.0, v.position, v.facingNormal, false))
        return false;
    cosineA = dotN(axis, direction);
    // Rejects vertices behind the lens plane as well as those at a grazing angle.
    if (cosineA < kMinCosine)
        return false;
    if (v.kind == nodeMedium) {
        cosineB = 1.0;
    } else {
        // The direction runs from the camera to v: a surface facing the
        // camera reflects toward it.
        double const c = dotN(v.facingNormal, direction);
        if (!sideAllowed(v, c, false))
            return false;
        // With c = -0.5 the surface faces the camera and cosineB is 0.5; a negative cosineB marks
        // light that is transmitted toward the camera.
        cosineB = -c;
    }
    double unused = 0.0;
    if (!camera.onRefractToFilm(unused, filmPosition, aperturePoint, v.position))
        return false;
    // A point that refracts to the film but falls off the sensor gives no connection. The members
    // identifying the ends are set only after this last test.
    if (!camera.sensor.toDevice(devicePosition, filmPosition))
        return false;
    importanceNode = nullptr;
    radianceNode = &v;
    emitterSample = nullptr;
    kind = kDirectAperture;
    return true;
}

// Joins two surface vertices; medium vertices at either end are refused. The two vertices are kept
// by address and must stay in place until the evaluation and shadow ray are done.
bool TreeConnection::connectIndirect(ImportanceNode const& vi, RadianceNode const& vr)
{
    if (vi.kind == nodeMedium || vr.kind == nodeMedium)
        return false;
    if (!connect(vi.position, vi.facingNormal, vi.t, vr.position, vr.facingNormal, false))
        return false;
    double const c = dotN(vi.facingNormal, direction);
    if (!sideAllowed(vi, c, true))
        return false;
    // direction arrives at the light-side vertex, so the sign is read the other way round here and
    // flipped when it is stored in cosineB.
    double const c2 = dotN(vr.facingNormal, direction);
    if (!sideAllowed(vr, c2, false))
        return false;
    cosineA = c;
    cosineB = -c2;
    importanceNode = &vi;
    radianceNode = &vr;
    emitterSample = nullptr;
    kind = kIndirect;
    return true;
}

void TreeConnection::evaluateDL()
{
    // Emptied before the early returns, so entries from an earlier connection cannot be taken for
    // this one.
    evaluationA.count = 0;
    ImportanceNode const* v = importanceNode;
    if (v == nullptr || v->kind == nodeMedium)
        return;
    // Behind a scattering event only a chromatic medium's surfaces are lit
    // this way.
    NodeTree const* parent = v->branch.origin;
    if (parent != nullptr && parent->kind == nodeMedium && v->branch.nested.mediumKind != mediumRandomWalk)
        return;
    evaluateEnd(evaluationA, *v, direction, false, std::fabs(v->pathSmoothness) >= kSmoothPath);
}

void TreeConnection::evaluateDA()
{
    evaluationB.count = 0;
    RadianceNode const* v = radianceNode;
    if (v == nullptr || v->kind == nodeMedium)
        return;
    // The direction is reversed to point from the vertex to the aperture, and the vertex is always
    // evaluated as on a smooth path, whatever its own path smoothness.
    evaluateEnd(evaluationB, *v, -direction, true, true);
}

void TreeConnection::evaluateIndirect()
{
    // Both lists are cleared first, so an end without a node yields no entries. Each end gets the
    // direction that leads away from it.
    evaluationA.count = 0;
    evaluationB.count = 0;
    if (importanceNode != nullptr)
        evaluateEnd(evaluationA, *importanceNode, direction, false, false);
    if (radianceNode != nullptr)
        evaluateEnd(evaluationB, *radianceNode, -direction, true, false);
}

void ImportanceNode::generateRayUsingBranch(Ray& ray, NodeBranch const& b) const
{
    // The root at depth 1 starts exactly at its position; other surface and emitter vertices are
    // moved off, and medium vertices have no surface to leave.
    bool const moves = depth != 1 && (kind == nodeEmitter || kind == nodeSurface);
    ray.origin = moves ? movedOrigin(position, facingNormal, b.direction) : position;
    ray.direction = b.direction;
}

void RadianceNode::generateRayUsingBranch(Ray& ray, NodeBranch const& b, double3 const* origin) const
{
    // A given origin replaces the stored position for emitter and surface vertices only, and it is
    // still moved off along the facing normal.
    if (kind == nodeEmitter || kind == nodeSurface)
        ray.origin = movedOrigin(origin != nullptr ? *origin : position, facingNormal, b.direction);
    else
        ray.origin = position;
    ray.direction = b.direction;
}

} // namespace tq::quelt
