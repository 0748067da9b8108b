// The shadow-ray test of a connection: hidden surfaces are passed, opaque
// ones block, transparent ones are crossed with their transparency and the
// medium beyond them, and every stretch of the ray inside an absorbing
// medium is attenuated once.

#include "engine/atlas/visibility_path.h"

#include "engine/atlas/importance_tree.h"
#include "engine/atlas/tree_connection.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/materials/material_math.h"
#include "engine/base/space_partition.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {


// Walks a shadow ray from hit to hit and decides whether it gets through, gathering the
// transmittance on the way. checkVisibility drives the loop: it skips instances that do not count,
// stops at opaque ones and hands each transparent one to generateOnImpact, which returns the
// medium beyond or null to block. The VisibilityPath carries the state between hits: the
// transmittance, the nesting copy and the steps that own the media entered. It is reused between
// tests, so the transmittance is reset at the start and the rest at the first crossing.
Material const* hitMaterial(Instance const& instance, Index element) noexcept
{
    if (element < instance.materialsPerElement.size)
        return instance.materialsPerElement.data[element];
    return instance.material;
}

// Whether a hit on the instance counts for this kind of connection.
bool counts(Instance const& instance, std::uint32_t kind) noexcept
{
    Flags const f = instance.flags;
    if ((f & instancePathVisible) == 0 || (f & instanceCaptureShadows) != 0)
        return false;
    // Connections of every kind other than kDirectAperture are tested against the indirect
    // visibility flag, so an instance can block one kind and be passed by another.
    Flags const needed =
        kind == TreeConnection::kDirectAperture ? Flags(instanceVisibleToCamera) : Flags(instanceVisibleToIndirect);
    return (f & needed) != 0;
}

void attenuate(SpecF& transmittance, SpecF const& sigma, double length) noexcept
{
    SpecF x;
    // Exponential absorption per lane, multiplied into what is already there so that stretches
    // accumulate. A sigma of 0.5 over length 2 gives exp(-1), about 0.368, which takes a
    // transmittance of 0.5 down to about 0.184.
    for (unsigned k = 0; k < 8; ++k)
        x.v[k] = -sigma.v[k] * float(length);
    SpecF t;
    expClamped(t, x);
    for (unsigned k = 0; k < 8; ++k)
        transmittance.v[k] *= t.v[k];
}

} // namespace

bool VisibilityPath::create(std::uint32_t capacity)
{
    bool const steps = nodes.create(capacity);
    if (!steps)
        nodes.free();
    // The nesting copy is created even when the steps failed, and success needs both.
    bool const copy = nested.create(capacity);
    nodeCount = 0;
    transmittance = specFilled(1.f);
    return steps && copy;
}

NestedBranch const* VisibilityNode::generateOnImpact(VisibilityPath& path, VectorizedData const& wavelengths,
                                                     NestedBranch const& current, NestedBranch const& outside,
                                                     Vector<Instance*, true> const& instances, Ray const& ray,
                                                     Impact const& hit, Instance const& instance,
                                                     Material const& material)
{
    NestedDielectricsUpdate update;
    update.iorOutside = outside.ior;
    update.attenuationOutside = outside.attenuation;
    update.material = &material;
    update.deferredIndex = noIndex;
    // Without a current material there is no priority to compare with, so the weakest one stands
    // in.
    update.priority = current.material != nullptr ? current.material->priority : NestedDielectrics::kWeakestPriority;
    // The record works both ways: iorBeyond and attenuationBeyond are not set here but are read
    // from it further down, and its material is read back too. This call therefore has to come
    // before the material is evaluated.
    if (!path.nested.updateOnImpact(update, hit, instance) || path.nested.overflow)
        return nullptr;
    Intersector const* surface = instance.intersector;
    if (surface == nullptr || update.material == nullptr || current.ior == nullptr)
        return nullptr;
    // From here on the material the nesting rules left in the record is evaluated, which need not
    // be the one that was hit.
    Material const& evaluated = *update.material;

    float3 shading{0.f, 0.f, 1.f};
    float3 geometric{0.f, 0.f, 1.f};
    surface->onComputeNormals(shading, geometric, ray, hit, instance.inverseMatrix);
    double3 const along = ray.direction;
    // Both normals are turned against the ray, the geometric one first because the shading normal
    // is then aligned to it. A surface met from behind is thus evaluated as if met from the front.
    if (dot(double3{geometric.x, geometric.y, geometric.z}, along) > 0.0)
        geometric = -geometric;
    if (dot(shading, geometric) < 0.f)
        shading = -shading;
    float4 const tangent = surface->computeTangent(hit, instance, evaluated);
    TangentFrame const frame = tangent.x == 0.f && tangent.y == 0.f && tangent.z == 0.f
                                   ? TangentFrame(shading)
                                   : TangentFrame(shading, tangent);
    Array<float2, 16> uvs;
    surface->onComputeUVs(uvs.elems, hit.normal, hit.uv, hit.element);

    SpecF transparency = specFilled(1.f);
    // Some materials leave it untouched on their way out.
    SpecF const* attenuationBeyond = nullptr;
    SpecF const* iorBeyond = evaluated.onImpactTransparencyBPT(
        transparency, wavelengths, attenuationBeyond, instance, -along, hit, frame, uvs, *current.ior,
        update.iorBeyond, update.attenuationBeyond, -1.f);
    // Null means the material lets nothing through. Returning before the multiplication leaves the
    // path's transmittance as it was.
    if (iorBeyond == nullptr)
        return nullptr;
    for (unsigned k = 0; k < 8; ++k)
        path.transmittance.v[k] *= transparency.v[k];

    // The nesting state is updated after the material has answered, since it needs the refractive
    // index found beyond the surface. A medium returned here takes precedence over the one the
    // material reported.
    NestedBranch const* beyond =
        path.nested.updateAfterBtdf(instances, current, outside, update.deferredIndex, hit.instance, iorBeyond);
    if (path.nested.overflow)
        return nullptr;
    if (beyond != nullptr) {
        // The medium is copied into this step, so the pointer handed back refers to the path's own
        // storage and stays usable at the next hit.
        static_cast<NestedBranch&>(*this) = *beyond;
        return this;
    }
    // With no medium from the nesting rules, the step is built from the material's answer. If
    // attenuationBeyond is still null, the ray goes on without absorption.
    static_cast<NestedBranch&>(*this) = NestedBranch{&evaluated, iorBeyond, attenuationBeyond, nullptr, 0.f, mediumNone};
    return this;
}

bool TreeConnection::checkVisibility(VisibilityPath& path, VectorizedData const& wavelengths,
                                     SpacePartition const& partition, Vector<Instance*, true> const& instances,
                                     ImportanceTree const* tree) const
{
    NestedBranch const* medium = path.outsideBranch;
    if (importanceNode != nullptr) {
        NodeBranch const& b = importanceNode->branch;
        medium = b.nestedSource != nullptr ? b.nestedSource : &b.nested;
    }
    // A negative cosineA starts the ray without absorption, yet the medium itself is kept, because
    // the first crossing still needs it as the one the ray arrives in.
    SpecF const* sigma = cosineA < 0.0 || medium == nullptr ? nullptr : medium->attenuation;
    path.transmittance = specFilled(1.f);

    float tNear = float(tMin);
    double t0 = 0.0;
    bool copied = false;
    for (;;) {
        Impact hit;
        hit.distance = tMax;
        // The element doubles as the miss marker: if the search leaves it at noIndex, nothing lies
        // before tMax and the connection is open.
        hit.element = noIndex;
        partition.intersect(hit, ray, tNear, false);
        if (hit.element == noIndex)
            return true;
        // A hit the instance table cannot name is taken as opaque.
        if (hit.instance >= instances.size || instances.data[hit.instance] == nullptr)
            return false;
        Instance const& instance = *instances.data[hit.instance];
        double const t = hit.distance;
        // The next search starts at this hit, which is how hidden and crossed surfaces are left
        // behind.
        tNear = float(t);

        // Every hit moves the mark, so a medium entered at this hit is
        // attenuated from here on only.
        if (sigma != nullptr) {
            // For a medium entered at t = 2 and left at t = 5, the first hit sets the mark to 2
            // and the second attenuates over 3. A hidden surface at 4 splits that into 2 and 1,
            // with the same product.
            double const delta = t - t0;
            if (std::fabs(delta) >= TreeConnection::kMinAttenuatedLength)
                attenuate(path.transmittance, *sigma, delta);
        }
        t0 = t;
        if (!counts(instance, kind))
            continue;
        Material const* material = hitMaterial(instance, hit.element);
        if (material == nullptr || (material->flags & hasTransparency) == 0)
            return false;
        // The nesting state is copied at the first transparent surface, so rays that are open or
        // blocked before one skip the cost. It happens once per test, as later crossings build on
        // the changes made by earlier ones. It also resets nodeCount, so it must come before the
        // capacity check.
        if (!copied) {
            path.nodeCount = 0;
            if (tree != nullptr) {
                if (!path.nested.copyFrom(tree->nested))
                    return false;
            } else {
                path.nested.reset();
            }
            copied = true;
        }
        // A ray crossing more surfaces than the path has steps for is
        // taken as blocked.
        if (path.nodeCount >= path.nodes.size || medium == nullptr || path.outsideBranch == nullptr)
            return false;
        VisibilityNode& node = path.nodes.data[path.nodeCount++];
        medium = node.generateOnImpact(path, wavelengths, *medium, *path.outsideBranch, instances, ray, hit, instance,
                                       *material);
        if (medium == nullptr)
            return false;
        // Absorption switches to the new medium only now, after the stretch up to this hit was
        // charged to the old one.
        sigma = medium->attenuation;
    }
}

} // namespace tq::quelt
