// The surface geometry and the contexts of a path vertex, as both trees'
// generators place them.

#include "engine/atlas/vertex_generation.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/geometry/user_geometry.h"

#include "core/containers/small_vector_math.h"

namespace tq::quelt::vertex_generation {

// Turns the hit record held by a path vertex into surface geometry, then fills the material
// context that points back at that vertex. copyHit stores the hit, placeOnSurface derives
// position, normals, UV sets and distance from it, and prepareContext reads what that step left,
// so they have to run in this order. The vertex is the shared state, and impactOf rebuilds the
// record from it wherever an intersector needs one.
Material const* materialOf(Instance const& instance, Index element) noexcept
{
    // With a table of 3 entries, element 2 reads the table and element 3 falls back to the
    // instance's own material. A null table entry is returned as it is.
    if (element < instance.materialsPerElement.size)
        return instance.materialsPerElement.data[element];
    return instance.material;
}

bool takesPart(Instance const& instance) noexcept
{
    return (instance.flags & instancePathVisible) != 0 && (instance.flags & instanceCaptureShadows) == 0;
}

Impact impactOf(NodeTree const& v) noexcept
{
    Impact h;
    h.distance = v.t;
    h.normal = v.hitCoordinates;
    h.uv = v.uv;
    h.element = v.element;
    h.instance = v.instanceIndex;
    return h;
}

void copyHit(NodeTree& v, Impact const& impact) noexcept
{
    // Clearing the flags here means this must precede placeOnSurface, which only ORs nodeFrontFace
    // in and would otherwise keep a reused vertex's old bit.
    v.flags = 0;
    v.t = impact.distance;
    v.hitCoordinates = impact.normal;
    v.uv = impact.uv;
    v.element = impact.element;
    v.instanceIndex = impact.instance;
    v.environmentEmitterHit = 0;
}

NestedDielectricsUpdate nestingUpdate(NestedBranch const& first, Material const& material,
                                      std::int32_t priority) noexcept
{
    NestedDielectricsUpdate update;
    update.iorOutside = first.ior;
    update.attenuationOutside = first.attenuation;
    update.material = &material;
    update.deferredIndex = noIndex;
    update.priority = priority;
    return update;
}

bool placeOnSurface(NodeTree& v, float3& shading, Instance const& instance, Material const& material, Ray const& ray)
{
    Intersector const& surface = *instance.intersector;
    Impact hit = impactOf(v);
    surface.onUpdateImpact(v.position, hit, ray, instance);
    float3 geometric{0.f, 0.f, 1.f};
    shading = float3{0.f, 0.f, 1.f};
    surface.onComputeNormals(shading, geometric, ray, hit, instance.inverseMatrix);
    surface.onComputeUVs(v.uvSets, hit.normal, hit.uv, hit.element);
    v.hitCoordinates = hit.normal;
    v.uv = hit.uv;

    double const d = dot(ray.direction, widen(geometric));
    // A ray along (0,0,-1) meeting normal (0,0,1) gives d = -1: the normal already faces the ray
    // and the hit is a front face. With normal (0,0,-1), d is 1 and only the facing copy is
    // flipped. An edge-on hit, d = 0, counts as front.
    float3 const facing = d > 0.0 ? -geometric : geometric;
    if (dot(shading, facing) < 0.f)
        shading = -shading;
    v.geometricNormal = geometric;
    v.facingNormal = facing;
    v.instance = &instance;
    v.material = &material;
    if (d <= 0.0)
        v.flags |= nodeFrontFace;

    NodeTree const* from = v.producingBranch().origin;
    double const dist = from != nullptr ? length(v.position - from->position) : v.t;
    // The negated comparison also rejects a NaN distance, and it keeps the division below away
    // from zero.
    if (!(dist >= kMinDistance)) {
        v.kind = nodeFailed;
        return false;
    }
    v.t = dist;
    v.inverseDistanceSquared = 1.0 / (dist * dist);
    return true;
}

void prepareContext(NodeTree& v, MaterialContext& ctx, float3 shading, Instance const& instance,
                    Material const& material, VectorizedData const& spectra, float roughnessFloor)
{
    Intersector const& surface = *instance.intersector;
    float4 const tangent = surface.computeTangent(impactOf(v), instance, material);
    // A zero tangent cannot orient a frame, so the frame is then built from the shading normal
    // alone.
    TangentFrame const frame = tangent.x == 0.f && tangent.y == 0.f && tangent.z == 0.f
                                   ? TangentFrame(shading)
                                   : TangentFrame(shading, tangent);
    double3 const local = impl::transformPoint(instance.inverseMatrix, v.position);
    v.evaluateContext.setHit(instance, v.uvSets, float3{float(local.x), float(local.y), float(local.z)}, frame,
                             surface.bounds);

    ctx.hitData = &instance;
    ctx.spectral = &spectra;
    // The context keeps a pointer into the vertex, so the vertex must stay in place while the
    // context is in use.
    ctx.evalContext = &v.evaluateContext;
    ctx.frame = frame;
    ctx.pathFactor = roughnessFloor;
    ctx.frameBlend = SolverTree<NodeTree>::kUnblendedFrame;
}

} // namespace tq::quelt::vertex_generation
