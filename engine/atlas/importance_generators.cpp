// The camera-side vertices: the root on the lens, the vertex a camera ray
// finds at a surface, an emitter or the environment, and a scattering event
// inside a medium.

#include "engine/atlas/importance_tree.h"
#include "engine/atlas/vertex_generation.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/camera/camera.h"
#include "engine/base/scene_view.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

using namespace vertex_generation;

// A camera direction of lower density gives no root (1e-6 in single
// precision).
constexpr double kMinCameraDensity = 9.999999974752427e-07;
// The sensor's response to the light arriving through the lens: this many
// units per lens area over sensor area.
constexpr double kSensorResponse = 112800.0;
// Branch smoothness bounds of the camera side's visibility classes: up to
// the first a diffuse ray, above the second a smooth reflection or
// refraction, between them no class.
constexpr float kDiffuseClass = 0.39999998f;
constexpr float kSmoothClass = 0.73f;
// The fixed instances hits on the environment are attributed to: the
// lighting environment's emitter, and its sun.
constexpr Index kEnvironmentInstance = 4;
constexpr Index kSunInstance = 5;
// Instances up to this table position are the scene's fixed ones.
constexpr Index kLastFixedInstance = 9;

Instance const* instanceAt(SceneView const& scene, Index index) noexcept
{
    return index < scene.instances.size ? scene.instances.data[index] : nullptr;
}

float3 reversed(double3 const& d) noexcept
{
    return float3{float(-d.x), float(-d.y), float(-d.z)};
}

// The image dome's emitter instance of the ray class, when that channel is
// an image dome whose light can be hit.
Instance const* domeEmitterOf(SceneView const& scene, std::uint16_t rayClass) noexcept
{
    AtmosphereView const& atmosphere = scene.atmospheres[rayClass];
    Instance const* dome = *atmosphere.iblInstance;
    if (scene.environmentSystem.environments[rayClass] != atmosphere.ibl || dome == nullptr ||
        dome->intersector == nullptr || dome->material == nullptr || (dome->material->flags & isEmitter) == 0)
        return nullptr;
    return dome;
}

// What the visibility rules let a camera-side vertex be, and the class of
// ray that reached it; false when the instance is hidden from that ray.
bool visibleFromBranch(NodeTree& v, bool& scatters, Instance const& instance)
{
    scatters = true;
    if (!takesPart(instance))
        return false;
    Flags const f = instance.flags;
    if (v.depth == 2)
        return (f & instanceVisibleToCamera) != 0;
    NodeTree const* origin = v.branch.origin;
    if (origin == nullptr || origin->kind == nodeMedium)
        return true;
    scatters = origin->instance == nullptr || (origin->instance->flags & instanceCastShadows) != 0;
    float const s = v.branch.smoothness;
    if (s == NodeBranch::kPassThrough)
        return true;
    float const a = std::fabs(s);
    if (a <= kDiffuseClass) {
        v.flags |= nodeDiffuseBounce;
        return (f & instanceVisibleToIndirect) != 0;
    }
    if (a <= kSmoothClass)
        return true;
    if ((v.branch.flags & branchNoMediumChange) != 0) {
        v.flags |= nodeSmoothReflection;
        return (f & instanceVisibleInReflection) != 0;
    }
    v.flags |= nodeSmoothRefraction;
    return (f & instanceVisibleInRefraction) != 0;
}

} // namespace

Flags vertex_generation::visibilitySwitch(float smoothness, bool reflects) noexcept
{
    // As visibleFromBranch sorts a ray that continues a path.
    if (smoothness == NodeBranch::kPassThrough)
        return 0;
    float const a = std::fabs(smoothness);
    if (a <= kDiffuseClass)
        return instanceVisibleToIndirect;
    if (a <= kSmoothClass)
        return 0;
    return reflects ? instanceVisibleInReflection : instanceVisibleInRefraction;
}

bool ImportanceNode::generateOnCamera(NodeBranch& out, ImportanceTree& tree, VectorizedData const& spectra,
                                      Camera const& camera, float2 filmPosition, double2 const& lensSample)
{
    kind = nodeCamera;
    material = &tree.aperture;
    materialContext = &tree.cameraContext;
    // A root's own branch stays empty: class 0, no flags.
    branch = NodeBranch{};
    t = 0.0;
    element = noIndex;
    instanceIndex = noIndex;
    instance = nullptr;
    firstIgnored = nullptr;
    region = nullptr;

    MaterialSampleBPT& sample = tree.cameraSample;
    SpecF response;
    double const p = camera.onSampleExitingDirection(position, sample.wi, response, spectra, filmPosition, lensSample,
                                                     tree.wavelengthSetIndex);
    sample.pdf = p;
    if (!(p >= kMinCameraDensity))
        return false;

    depth = 1;
    pathSmoothness = -1.f;
    facingNormal = camera.onGetNormal();
    geometricNormal = facingNormal;

    // The camera's sensor-area scale is the share of the image its render
    // region covers: a sample lands uniformly on that part of the sensor.
    auto const lensArea = float(camera.onPdfInverseLensPoint());
    double const sensorArea = double(camera.sensor.regionFraction) * camera.onGetSensorArea();
    auto const w = float(double(lensArea) * kSensorResponse / sensorArea);
    throughput = specFilled(w);
    pdfArea = PdfAreaProduct{1.0, 0};

    double const c = std::fabs(dot(sample.wi, widen(facingNormal)));
    auto const scale = float(c / p);
    for (unsigned k = 0; k < 8; ++k)
        sample.weight.v[k] = response.v[k] * scale;
    out = NodeBranch(*this, ControlBounces{0.f, 0.f}, nullptr, sample, c, 1.f, nullptr);
    return true;
}

bool ImportanceNode::generateOnImpact(ImportanceTree& tree, RandomManager& random, VectorizedData const& spectra,
                                      SceneView const& scene, Ray const& ray, Impact const& impact)
{
    copyHit(*this, impact);
    // The instance whose material and geometry the hit belongs to, which
    // an environment hit may attribute to a fixed instance.
    Instance const* hitInstance = nullptr;

    if (element == noIndex) {
        std::uint16_t const k = branch.rayClass();
        flags = nodeEnvironment;
        EnvironmentSystem const& system = scene.environmentSystem;
        Impact disk = impact;
        if (Environment const* environment = system.environments[k])
            system.hitEmitters(disk, ray, *environment);
        if (disk.element != noIndex) {
            kind = nodeEmitter;
            environmentEmitterHit = 1;
            t = disk.distance;
            hitCoordinates = disk.normal;
            uv = disk.uv;
            element = disk.element;
            instanceIndex = disk.instance;
            position = ray.origin + ray.direction * t;
            geometricNormal = reversed(ray.direction);
            facingNormal = geometricNormal;
            hitInstance = instanceAt(scene, instanceIndex);
            if (hitInstance == nullptr || hitInstance->intersector == nullptr) {
                kind = nodeFailed;
                return false;
            }
            material = hitInstance->material;
            instance = hitInstance;
            if (hitInstance->index <= kLastFixedInstance && instanceAt(scene, kSunInstance) != nullptr) {
                instanceIndex = kSunInstance;
                instance = instanceAt(scene, kSunInstance);
            }
            inverseDistanceSquared = 1.0 / (t * t);
            flags |= nodeFrontFace;
        } else if (Instance const* dome = domeEmitterOf(scene, k)) {
            Impact at = impact;
            dome->intersector->onGenerateImpactWithAtmosphereBPT(at, ray.direction, dome->index);
            kind = nodeEmitter;
            t = at.distance;
            uv = at.uv;
            element = at.element;
            instanceIndex = at.instance;
            position = ray.origin + ray.direction * t;
            geometricNormal = reversed(ray.direction);
            facingNormal = geometricNormal;
            instance = dome;
            material = dome->material;
            flags |= nodeFrontFace;
            auto const& light = static_cast<Emitter const&>(*dome->material);
            if ((light.lightFlags & otherEnvironment) == 0) {
                instanceIndex = kEnvironmentInstance;
                instance = instanceAt(scene, kEnvironmentInstance);
                materialContext = tree.takeContext(static_cast<std::uint32_t>(sizeof(MaterialContext)));
                if (materialContext != nullptr)
                    *materialContext = MaterialContext{};
            } else {
                flags |= nodeFrontFace | nodeMissNoEmitter;
            }
            inverseDistanceSquared = 1.0 / (t * t);
            return true;
        } else {
            flags |= nodeMissNoEmitter;
            kind = nodeEmitter;
            position = ray.direction;
            t = 1.0;
            inverseDistanceSquared = 1.0;
            geometricNormal = reversed(ray.direction);
            facingNormal = geometricNormal;
            instance = nullptr;
            material = nullptr;
            return false;
        }
    } else {
        // A hit at no distance from the ray's origin (a ray that starts on
        // the surface it finds) would put the vertex on its parent, with no
        // geometry term to take: the path ends there, as a connection that
        // short does.
        if (!(t >= kMinDistance)) {
            kind = nodeFailed;
            return false;
        }
        inverseDistanceSquared = 1.0 / (t * t);
        hitInstance = instanceAt(scene, instanceIndex);
        if (hitInstance == nullptr || hitInstance->intersector == nullptr) {
            kind = nodeFailed;
            return false;
        }
        instance = hitInstance;
    }

    Instance const& surface = *hitInstance;
    Material const* m = environmentEmitterHit != 0 ? material : materialOf(surface, element);
    if (m == nullptr) {
        kind = nodeFailed;
        return false;
    }
    bool scatters = true;
    if (!visibleFromBranch(*this, scatters, *instance)) {
        kind = nodeHidden;
        return false;
    }

    nestedDeferredIndex = noIndex;
    SpecF const* beyond = nullptr;
    if ((m->flags & isEmitter) != 0) {
        kind = nodeEmitter;
    } else {
        kind = nodeSurface;
        if (!scatters) {
            kind = nodeHidden;
            return false;
        }
        Material const* within = travelledMedium(branch).material;
        NestedDielectricsUpdate update =
            nestingUpdate(tree.nodes.data[1].branch.nested, *m,
                          within != nullptr ? within->priority : NestedDielectrics::kWeakestPriority);
        Impact const hit = impactOf(*this);
        if (!tree.nested.updateOnImpact(update, hit, surface)) {
            instance = &surface;
            material = m;
            kind = tree.nested.overflow ? nodeFailed : nodeNestedIgnored;
            return false;
        }
        if (tree.nested.overflow || update.material == nullptr) {
            kind = nodeFailed;
            return false;
        }
        m = update.material;
        nestedDeferredIndex = update.deferredIndex;
        beyond = update.iorBeyond;
    }

    Instance const* attributed = instance;
    float3 shading;
    if (!placeOnSurface(*this, shading, surface, *m, ray))
        return false;
    instance = attributed;

    MaterialContext* ctx = tree.takeContext(m->contextSize);
    if (ctx == nullptr) {
        kind = nodeFailed;
        return false;
    }
    materialContext = ctx;
    float floor = 0.f;
    NodeTree const* from = producingBranch().origin;
    if (tree.regularizeRoughness != 0 && from != nullptr && from->kind != nodeCamera)
        floor = carriedFloor(branch.smoothness, branch.origin != nullptr ? branch.origin->materialContext : nullptr);
    prepareContext(*this, *ctx, shading, surface, *m, spectra, floor);

    float3 const wo = reversed(branch.direction);
    SpecF const& ior = branch.nested.ior != nullptr ? *branch.nested.ior : tree.iorVacuum;
    if (!m->onHit(*ctx, random, wo, facingNormal, ior, beyond, tree.wavelengthSetIndex, false)) {
        kind = nodeFailed;
        return false;
    }
    return true;
}

ImportanceNode* ImportanceTree::generateNodeOnImpact(bool& stop, ImportanceNode& v, RandomManager& random,
                                                     VectorizedData const& spectra, SceneView const& scene,
                                                     Camera const& /*camera*/, Ray const& ray, Impact const& impact,
                                                     NodeBranch const& b, SpecF const* laneProbabilities)
{
    stop = true;
    if (isScratch(v) || b.origin == nullptr)
        return nullptr;
    // The tree owns every vertex; the branch only names its origin.
    auto& parent = const_cast<ImportanceNode&>(static_cast<ImportanceNode const&>(*b.origin));
    v.materialContext = nullptr;
    v.branch = b;

    if (!v.generateOnImpact(*this, random, spectra, scene, ray, impact)) {
        switch (v.kind) {
        case nodeNestedIgnored:
            stop = false;
            chainIgnored(parent, v);
            return nullptr;
        case nodeHidden:
            stop = false;
            rollback(parent, v);
            return nullptr;
        case nodeFailed:
            rollback(parent, v);
            return nullptr;
        default:
            // The environment no emitter answers is still a vertex.
            break;
        }
    }
    if (!completeExtension(parent, v, laneProbabilities)) {
        rollback(parent, v);
        return nullptr;
    }
    stop = false;
    return &v;
}

ImportanceNode* ImportanceTree::generateNodeOnMedium(ImportanceNode& parent, Ray const& ray, Impact const& /*impact*/,
                                                     NodeBranch const& b, double distance,
                                                     SpecF const& laneProbabilities)
{
    ImportanceNode* v = placeInMedium(*this, parent, ray, b, distance, laneProbabilities);
    if (v == nullptr)
        return nullptr;
    MaterialContext* ctx = takeContext(static_cast<std::uint32_t>(sizeof(MaterialContext)));
    if (ctx == nullptr) {
        rollback(parent, *v);
        return nullptr;
    }
    *ctx = MaterialContext{};
    if (regularizeRoughness != 0)
        ctx->pathFactor = carriedFloor(b.smoothness, b.origin != nullptr ? b.origin->materialContext : nullptr);
    v->materialContext = ctx;
    return v;
}

} // namespace tq::quelt
