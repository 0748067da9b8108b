// The light-side vertices: the root on an emitter, the vertex a light ray
// finds at a surface, and a scattering event inside a medium. Light paths
// end where they leave the scene, reach an emitter or the ground plane.

#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/vertex_generation.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/render_data.h"
#include "engine/base/scene_view.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

using namespace vertex_generation;

// An emission direction of lower density gives no root (1e-6 in single
// precision).
constexpr double kMinEmissionDensity = 9.999999974752427e-07;

} // namespace

// Makes this vertex the root of a light path and `out` the branch that leaves it. Past the first
// check the vertex is overwritten, so a false return for a weak emission density leaves it half
// filled, with `sample` and `out` untouched. `selectionPdf` is divided by and must not be 0.
bool RadianceNode::generateOnEmitter(NodeBranch& out, double3& tracePoint, MaterialSampleBPT& sample,
                                     VectorizedData const& spectra, EmitterSample const& s, double2 random,
                                     double selectionPdf)
{
    if (s.emitter == nullptr || s.emitter->instance == nullptr || s.emitter->emitter == nullptr)
        return false;
    Instance const& light = *s.emitter->instance;
    Emitter const& emitter = *s.emitter->emitter;

    kind = nodeEmitter;
    position = s.position;
    // The floor keeps the inverse below finite. The area density and the throughput both use the
    // floored value, so they stay consistent.
    double const a = std::max(s.pdfArea, kMinDistance);
    pdfArea = PdfAreaProduct{};
    pdfArea.mantissa = 1.0;
    pdfArea.multiply(a);
    depth = 1;
    pathSmoothness = -1.f;
    instanceIndex = light.index;
    element = s.element;
    uv = s.uv;
    geometricNormal = s.normal;
    facingNormal = s.normal;
    branch = NodeBranch{};
    t = 0.0;
    flags = 0;
    firstIgnored = nullptr;
    region = nullptr;
    materialContext = const_cast<MaterialContext*>(sample.context);

    TangentFrame const frame(s.normal);
    if (emitter.onRadianceRequireChannelsUV() && light.intersector != nullptr)
        light.intersector->onComputeUVs(uvSets, s.normal, s.uv, s.element);

    SpecF weight;
    double3 direction{0.0, 0.0, 0.0};
    double const d = emitter.onTrace(weight, tracePoint, position, direction, frame, random);
    // Written as a negation so that a NaN density is refused as well.
    if (!(d >= kMinEmissionDensity))
        return false;

    SpecF radiance;
    emitter.onTraceRadiance(radiance, spectra, s, float3{float(direction.x), float(direction.y), float(direction.z)},
                            uvSets);
    // Emitted radiance over area density: at a density of 4 the throughput is a quarter of the
    // radiance.
    auto const inverseArea = float(1.0 / a);
    for (unsigned k = 0; k < 8; ++k)
        throughput.v[k] = radiance.v[k] * inverseArea;
    material = &emitter;
    instance = &light;

    // The chance of having picked this emitter goes into the direction's density, not into
    // pdfArea. With d = 0.5 and a selection chance of 0.25 the density becomes 0.125 and the
    // weight is multiplied by 4.
    sample.pdf = d * selectionPdf;
    auto const inverseSelection = float(1.0 / selectionPdf);
    for (unsigned k = 0; k < 8; ++k)
        sample.weight.v[k] = weight.v[k] * inverseSelection;
    sample.wi = direction;
    sample.smoothness = emitter.onSmoothness();
    // Built last, because it takes the finished sample and the normal set above.
    out = NodeBranch(*this, ControlBounces{0.f, 0.f}, nullptr, sample, dot(direction, widen(geometricNormal)), 1.f,
                     nullptr);
    return true;
}

// Fills the vertex from a hit. On false, `kind` carries the reason: nodeNestedIgnored lets the ray
// go on past the surface, and the caller rolls back for whatever else it finds there. `branch`
// must already be the one that led here.
bool RadianceNode::generateOnImpact(RadianceTree& tree, RandomManager& random, VectorizedData const& spectra,
                                    SceneView const& scene, Ray const& ray, Impact const& impact)
{
    copyHit(*this, impact);
    kind = nodeFailed;
    // A hit at no distance (see ImportanceNode::generateOnImpact) ends the
    // path.
    if (element == noIndex || !(t >= kMinDistance))
        return false;
    inverseDistanceSquared = 1.0 / (t * t);

    Instance const* surface = instanceIndex < scene.instances.size ? scene.instances.data[instanceIndex] : nullptr;
    if (surface == nullptr || surface->intersector == nullptr)
        return false;
    Material const* m = materialOf(*surface, element);
    if (m == nullptr || !takesPart(*surface) || (surface->flags & instanceVisibleToIndirect) == 0)
        return false;
    if (surface == scene.groundPlaneInstance() || (m->flags & isEmitter) != 0)
        return false;

    // The priority of the medium the ray came through decides whether this surface counts. An
    // emitter's own priority is not read, and without a medium the weakest one stands in.
    Material const* within = travelledMedium(branch).material;
    std::int32_t priority = NestedDielectrics::kWeakestPriority;
    if (within != nullptr)
        priority = (within->flags & isEmitter) != 0 ? NestedDielectrics::kEmitterPriority : within->priority;
    NestedDielectricsUpdate update = nestingUpdate(tree.nodes.data[1].branch.nested, *m, priority);
    // False means the nesting rules pass this surface. Its instance and material are still
    // recorded on the vertex, but an overflow turns the pass into a failure, which ends the path.
    if (!tree.nested.updateOnImpact(update, impactOf(*this), *surface)) {
        instance = surface;
        material = m;
        kind = tree.nested.overflow ? nodeFailed : nodeNestedIgnored;
        return false;
    }
    if (tree.nested.overflow || update.material == nullptr)
        return false;
    // The nesting update may name another material than the one hit; placement, context and onHit
    // below all go by this one.
    m = update.material;
    nestedDeferredIndex = update.deferredIndex;
    kind = nodeSurface;

    float3 shading;
    // Comes before the context is taken: it yields the shading normal that prepareContext needs,
    // and a refused placement then uses up no context.
    if (!placeOnSurface(*this, shading, *surface, *m, ray))
        return false;
    MaterialContext* ctx = tree.takeContext(m->contextSize);
    if (ctx == nullptr) {
        kind = nodeFailed;
        return false;
    }
    materialContext = ctx;
    // Light paths are never regularised.
    prepareContext(*this, *ctx, shading, *surface, *m, spectra, 0.f);

    // Points back along the ray, toward the vertex the light came from.
    float3 const wo{float(-branch.direction.x), float(-branch.direction.y), float(-branch.direction.z)};
    SpecF const& ior = branch.nested.ior != nullptr ? *branch.nested.ior : tree.iorVacuum;
    if (!m->onHit(*ctx, random, wo, facingNormal, ior, update.iorBeyond, tree.wavelengthSetIndex, true)) {
        kind = nodeFailed;
        return false;
    }
    return true;
}

// Tells traceBranch how to proceed: a vertex is the result, null with `stop` set ends the branch,
// and null with `stop` cleared sends the ray on from the hit distance. `stop` starts out true so
// that the early returns end the branch.
RadianceNode* RadianceTree::generateNodeOnImpact(bool& stop, RadianceNode& v, RandomManager& random,
                                                 VectorizedData const& spectra, SceneView const& scene, Ray const& ray,
                                                 Impact const& impact, NodeBranch const& b,
                                                 SpecF const* laneProbabilities)
{
    stop = true;
    if (isScratch(v) || b.origin == nullptr)
        return nullptr;
    // The tree owns every vertex; the branch only names its origin.
    auto& parent = const_cast<RadianceNode&>(static_cast<RadianceNode const&>(*b.origin));
    // generateOnImpact can fail before it takes a context, and would then leave an earlier pointer
    // in place.
    v.materialContext = nullptr;
    v.branch = b;

    if (!v.generateOnImpact(*this, random, spectra, scene, ray, impact)) {
        if (v.kind == nodeNestedIgnored) {
            stop = false;
            // A passed surface is kept, chained to the parent, instead of being rolled back.
            chainIgnored(parent, v);
        } else {
            rollback(parent, v);
        }
        return nullptr;
    }
    // An emitter's light does not land on the environment's own surfaces.
    NodeTree const* from = v.producingBranch().origin;
    Intersector const* hit = v.instance != nullptr ? v.instance->intersector : nullptr;
    bool const environmentLike =
        hit != nullptr && (hit->atInfinity || hit == scene.groundPlaneIntersector());
    bool const fromEmitter =
        from != nullptr && from->material != nullptr && (from->material->flags & isEmitter) != 0;
    double const c = std::fabs(dot(widen(v.geometricNormal), b.direction));
    // The order matters: completeExtension runs only once the other tests have let the vertex
    // through. The cosine is taken without sign, so either side of the surface will do, and a NaN
    // is refused.
    if ((fromEmitter && environmentLike) || !(c >= kMinCosine) || !completeExtension(parent, v, laneProbabilities)) {
        rollback(parent, v);
        return nullptr;
    }
    stop = false;
    return &v;
}

// Null from placeInMedium is handed on, and traceBranch returns it as the end of the branch.
RadianceNode* RadianceTree::generateNodeOnMedium(RadianceNode& parent, Ray const& ray, Impact const& /*impact*/,
                                                 NodeBranch const& b, double distance, SpecF const& laneProbabilities)
{
    RadianceNode* v = placeInMedium(*this, parent, ray, b, distance, laneProbabilities);
    if (v != nullptr)
        v->materialContext = nullptr;
    return v;
}

} // namespace tq::quelt
