#include "engine/base/space_partition.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/ray_masks.h"
#include "engine/base/update_flags.h"
#include "engine/geometry/ground_surface.h"
#include "engine/geometry/mesh.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TQ_QUELT_MXCSR 1
#endif

namespace tq::quelt {

namespace {

#if defined(TQ_QUELT_MXCSR)
// MXCSR: the masks of the six exceptions, bits 7-12.
constexpr unsigned int mxcsrAllMasks = 0x1F80u;
#endif

// Far limit of every query: large enough for any scene, small enough that
// Embree's own arithmetic on it stays finite.
constexpr float maxDistance = 1.844e18f;

// The next representable float above x (the smallest subnormal for both
// zeros); NaN and +inf stay. A bit step rather than std::nextafter, which is
// a library call on every query.
float nextFloatUp(float x) noexcept
{
    if (!(x < std::numeric_limits<float>::infinity()))
        return x;
    if (x == 0.f)
        return std::numeric_limits<float>::denorm_min();
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0.f ? bits + 1u : bits - 1u;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

void fillRayHit(RTCRayHit& rayHit, float3 origin, float3 direction, float tnear, float tfar) noexcept
{
    rayHit.ray.org_x = origin.x;
    rayHit.ray.org_y = origin.y;
    rayHit.ray.org_z = origin.z;
    rayHit.ray.tnear = tnear;
    rayHit.ray.dir_x = direction.x;
    rayHit.ray.dir_y = direction.y;
    rayHit.ray.dir_z = direction.z;
    rayHit.ray.time = 1.f;
    rayHit.ray.tfar = std::min(tfar, maxDistance);
    rayHit.ray.mask = ~0u;
    rayHit.ray.id = 0;
    rayHit.ray.flags = 0;
    rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rayHit.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
}

// Embree's kernels may raise floating-point exception flags (inexact, invalid
// on empty boxes) that mean nothing to the caller; they are dropped here so
// that code testing the flags after a query sees only its own, and traps the
// caller may have enabled stay off inside the kernel. On x86-64 the kernels
// compute in SSE/AVX registers only, so the MXCSR register holds all of that
// state, and saving and restoring it alone costs a fraction of the whole x87
// and SSE environment that feholdexcept and fesetenv move.
void queryWithoutFpFlags(RTCScene scene, RTCRayHit& rayHit, RTCIntersectArguments& args) noexcept
{
#if defined(TQ_QUELT_MXCSR)
    // Flags raised before the query come back with the saved value, so they
    // need no clearing. Writing the register stalls the pipeline, so it is
    // written only when a trap is enabled and only when the query changed it:
    // in a render loop the sticky flags are mostly raised already.
    unsigned int const saved = _mm_getcsr();
    if ((saved & mxcsrAllMasks) != mxcsrAllMasks)
        _mm_setcsr(saved | mxcsrAllMasks);
    rtcIntersect1(scene, &rayHit, &args);
    if (_mm_getcsr() != saved)
        _mm_setcsr(saved);
#else
    std::fenv_t env;
    feholdexcept(&env);
    rtcIntersect1(scene, &rayHit, &args);
    fesetenv(&env);
#endif
    nameInstanceOfDirectHit(scene, rayHit.hit);
}

// Hands the meshes to Embree side by side. Each mesh works on arrays of its
// own: an instanced mesh commits a scene of its own, where one small build
// after another leaves most cores idle (Embree splits a small build little);
// a mesh placed once makes its per-polygon normals and world-space points
// for the top-level scene, which builds them all in its one commit. A build
// gives the same structure on whichever thread it runs; each task takes the
// calling thread's floating-point environment, as the loop it replaces ran
// in it. False when a cancel stopped it: meshes not yet set up stay dirty.
bool setUpMeshes(std::vector<Mesh*> const& meshes, RTCDevice device, std::atomic<std::int32_t> const& cancel,
                 std::atomic<float>& progress, float doneBefore, float step)
{
    std::fenv_t caller;
    fegetenv(&caller);
    std::atomic<std::uint32_t> done{0};
    std::atomic<bool> stopped{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, meshes.size(), 1),
                      [&](tbb::blocked_range<std::size_t> const& range) {
                          std::fenv_t own;
                          fegetenv(&own);
                          fesetenv(&caller);
                          for (std::size_t k = range.begin(); k != range.end(); ++k) {
                              if (cancel.load() == 1) {
                                  stopped.store(true, std::memory_order_relaxed);
                                  break;
                              }
                              meshes[k]->onSetupEmbree(device);
                              meshes[k]->embreeDirty = false;
                              std::uint32_t const finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
                              float const now = (doneBefore + static_cast<float>(finished)) * step;
                              float seen = progress.load(std::memory_order_relaxed);
                              while (seen < now && !progress.compare_exchange_weak(seen, now, std::memory_order_relaxed))
                                  ;
                          }
                          fesetenv(&own);
                      });
    return !stopped.load();
}

bool sameMatrix(Matrix4d const& a, Matrix4d const& b) noexcept
{
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (a.m[row][col] != b.m[row][col])
                return false;
    return true;
}

} // namespace

bool CallbackEmbreeOnProgress(void*, double)
{
    return true;
}

SpacePartition::~SpacePartition()
{
    stopBuild();
    if (embreeScene != nullptr)
        rtcReleaseScene(embreeScene);
}

void SpacePartition::stopBuild()
{
    if (!buildThread.joinable())
        return;
    if (buildRunning.load() == 1)
        requestCancel();
    buildThread.join();
}

void SpacePartition::requestCancel()
{
    std::lock_guard<std::mutex> lock(buildStateMutex);
    cancel.exchange(1);
    buildStateChanged.notify_all();
}

void SpacePartition::endBuild()
{
    // Set under the lock the waiters check it under, so that none can miss
    // the end between its check and its wait.
    std::lock_guard<std::mutex> lock(buildStateMutex);
    buildRunning.exchange(0);
    buildStateChanged.notify_all();
}

bool SpacePartition::waitForBuild(std::chrono::steady_clock::duration timeout) const
{
    std::unique_lock<std::mutex> lock(buildStateMutex);
    return buildStateChanged.wait_for(lock, timeout, [this] { return buildRunning.load() == 0; });
}

bool SpacePartition::waitForCancel(std::chrono::steady_clock::duration timeout) const
{
    std::unique_lock<std::mutex> lock(buildStateMutex);
    return buildStateChanged.wait_for(lock, timeout, [this] { return cancel.load() == 1; });
}

void SpacePartition::releaseTopScene(Scene& scene)
{
    opaqueShadowInstances = 0;
    judgedShadowInstances = 0;
    for (Instance* instance : scene.instances) {
        if (instance != nullptr)
            instance->embreeInstanceId = RTC_INVALID_GEOMETRY_ID;
    }
    if (embreeScene != nullptr) {
        rtcReleaseScene(embreeScene);
        embreeScene = nullptr;
    }
}

void SpacePartition::initializeEmbreeScene(RTCDevice device, bool)
{
    stopBuild();
    if (embreeScene != nullptr)
        rtcReleaseScene(embreeScene);
    embreeScene = rtcNewScene(device);
    if (embreeScene == nullptr)
        return;
    rtcSetSceneBuildQuality(embreeScene, RTC_BUILD_QUALITY_HIGH);
    // No robust flag, as on the scene a build makes after a free: instances
    // are traversed the same way with or without it, and each build asks for
    // watertight tests only where geometry that needs them joins the top
    // level (planIntersectorScenes).
}

void SpacePartition::build(Scene& scene)
{
    // The thread is joined rather than detached, so that no build can outlive
    // the scene it works on.
    requestCancel();
    if (buildThread.joinable())
        buildThread.join();
    cancel.exchange(0);
    buildRunning.exchange(1);
    buildThread = std::thread([this, &scene] { buildInternal(scene); });
}

void SpacePartition::planIntersectorScenes(Scene& scene)
{
    struct Use {
        std::uint32_t instances = 0;
        bool crossingsMatter = false;
        bool booleanOperand = false;
        // The transform and ray mask of the last instance counted: the only
        // one of a geometry that may join the top-level scene.
        Matrix4d matrix = Matrix4d::identity();
        std::uint32_t mask = 0;
    };
    std::unordered_map<Intersector const*, Use> uses;
    for (std::uint64_t j = reservedInstanceSlots; j < scene.instances.size; ++j) {
        Instance const* instance = scene.instances[j];
        if (instance == nullptr || instance->intersector == nullptr)
            continue;
        Use& use = uses[instance->intersector];
        ++use.instances;
        use.crossingsMatter = use.crossingsMatter || crossingsMatter(*instance);
        use.booleanOperand =
            use.booleanOperand || (instance->flags & (instanceBooleanRemove | instanceBooleanSubtract)) != 0;
        use.matrix = instance->matrix;
        use.mask = rayMaskOf(*instance);
    }
    auto useOf = [&uses](Intersector const* intersector) {
        auto const found = uses.find(intersector);
        return found != uses.end() ? found->second : Use{};
    };
    // A mesh placed once whose crossings matter joins the top-level scene
    // only where such meshes hold at least half of the elements that can
    // join it: Embree tests every element of a scene watertight or none,
    // so the others then pay for watertight tests too (about a third more a
    // query on a box of quads), while the joined ones no longer cost a
    // second traversal each (an imported hall whose every surface lets its
    // walk in: 1,740 instructions a query through instances whose boxes
    // overlap, 2.6 of them a query, against about 1,050 in one structure).
    std::uint64_t watertightElements = 0;
    std::uint64_t plainElements = 0;
    for (std::uint64_t i = reservedIntersectorSlots; i < scene.intersectors.size; ++i) {
        Intersector const* intersector = scene.intersectors[i];
        if (intersector == nullptr)
            continue;
        Use const use = useOf(intersector);
        if (use.instances != 1 || use.booleanOperand || !intersector->onCanJoinTopScene())
            continue;
        (use.crossingsMatter ? watertightElements : plainElements) += intersector->onGetNumElements();
    }
    bool const joinWatertight = watertightElements > 0 && watertightElements >= plainElements;
    directGeometries = 0;
    watertightTop = false;
    for (std::uint64_t i = reservedIntersectorSlots; i < scene.intersectors.size; ++i) {
        Intersector* intersector = scene.intersectors[i];
        if (intersector == nullptr)
            continue;
        Use const use = useOf(intersector);
        bool const robust = use.crossingsMatter;
        bool const direct = use.instances == 1 && !use.booleanOperand && (!robust || joinWatertight) &&
                            intersector->onCanJoinTopScene();
        watertightTop = watertightTop || (direct && robust);
        // A joined mesh hands Embree its points in world space, so a new
        // transform makes it hand them over again.
        bool moved = false;
        if (auto* mesh = dynamic_cast<Mesh*>(intersector)) {
            Matrix4d const matrix = direct ? use.matrix : Matrix4d::identity();
            if (!sameMatrix(mesh->embreeDirectMatrix, matrix)) {
                mesh->setDirectTransform(matrix);
                moved = direct || intersector->embreeDirect;
            }
        }
        if (intersector->embreeRobust != robust || intersector->embreeDirect != direct || moved) {
            intersector->embreeRobust = robust;
            intersector->embreeDirect = direct;
            intersector->embreeDirty = true;
        }
        // A joined geometry set up again takes its instance's mask from the
        // start; one kept as it is still carries the mask it had, which the
        // instance's set-up compares with its own.
        if (direct && intersector->embreeDirty && !intersector->embreeExcluded)
            intersector->embreeDirectMask = use.mask;
        directGeometries += direct ? 1u : 0u;
    }
}

bool SpacePartition::countShadowClasses(Scene& scene, bool refresh)
{
    bool changed = false;
    std::uint32_t opaque = 0;
    std::uint32_t judged = 0;
    for (std::uint64_t j = reservedInstanceSlots; j < scene.instances.size; ++j) {
        Instance* instance = scene.instances[j];
        if (instance == nullptr || instance->embreeInstanceId == RTC_INVALID_GEOMETRY_ID)
            continue;
        if (refresh) {
            std::uint32_t const mask = rayMaskOf(*instance);
            if (mask != instance->embreeMask && embreeScene != nullptr) {
                RTCGeometry const geometry = rtcGetGeometry(embreeScene, instance->embreeInstanceId);
                rtcSetGeometryMask(geometry, mask);
                rtcCommitGeometry(geometry);
                instance->embreeMask = mask;
                // A joined geometry that is also its own scene's is committed
                // there again, as every scene holding a changed geometry is.
                if (Intersector* joined = instance->intersector; joined->embreeDirect) {
                    joined->embreeDirectMask = mask;
                    if (joined->ownSceneBuilt())
                        rtcCommitScene(joined->embreeScene);
                }
                changed = true;
            }
        }
        if (instance->embreeMask & rayMaskOpaque)
            ++opaque;
        else
            ++judged;
    }
    opaqueShadowInstances = opaque;
    judgedShadowInstances = judged;
    return changed;
}

void SpacePartition::refreshRayMasks(Scene& scene)
{
    stopBuild();
    if (countShadowClasses(scene, true))
        rtcCommitScene(embreeScene);
}

void SpacePartition::buildInternal(Scene& scene)
{
    buildRunning.exchange(1);
    progress.store(0.f, std::memory_order_relaxed);
    if (embreeScene == nullptr)
        embreeScene = rtcNewScene(scene.embreeDevice);
    rtcSetSceneProgressMonitorFunction(embreeScene, CallbackEmbreeOnProgress, this);
    planIntersectorScenes(scene);
    // Geometry that stands in the top-level scene itself is built there at
    // the quality it had in its own scene.
    if (directGeometries > 0)
        rtcSetSceneBuildQuality(embreeScene, RTC_BUILD_QUALITY_HIGH);
    rtcSetSceneFlags(embreeScene, watertightTop ? RTC_SCENE_FLAG_ROBUST : RTC_SCENE_FLAG_NONE);

    auto const intersectorCount = static_cast<std::uint32_t>(scene.intersectors.size);
    auto const instanceCount = static_cast<std::uint32_t>(scene.instances.size);
    float const step = 1.f / static_cast<float>(intersectorCount + instanceCount);
    bool const drawing = drawNormalsOrTangentFrames();

    bool interrupted = false;
    if (intersectorCount > 0) {
        interrupted = cancel.load() == 1;
        // Plain meshes are set up side by side below; the rest in order here.
        std::vector<Mesh*> meshes;
        for (std::uint32_t i = 0; i < intersectorCount && !interrupted; ++i) {
            Intersector* intersector = scene.intersectors[i];
            // The ground plane is tested analytically; the debug cylinder is
            // only traced while it draws something.
            bool const wanted = i >= reservedIntersectorSlots || (i == 1 && drawing);
            if (wanted && intersector != nullptr && !intersector->embreeExcluded && intersector->embreeDirty) {
                if (auto* mesh = dynamic_cast<Mesh*>(intersector); mesh != nullptr && !mesh->proxy) {
                    meshes.push_back(mesh);
                    continue;
                }
                intersector->onSetupEmbree(scene.embreeDevice);
                intersector->embreeDirty = false;
            }
            progress.store(static_cast<float>(i) * step, std::memory_order_relaxed);
            if (i + 1 < intersectorCount && cancel.load() == 1)
                interrupted = true;
        }
        if (!interrupted && !meshes.empty())
            interrupted = !setUpMeshes(meshes, scene.embreeDevice, cancel, progress,
                                       static_cast<float>(intersectorCount - meshes.size()), step);
    }

    if (!interrupted && instanceCount > 0) {
        std::uint32_t counter = intersectorCount;
        for (std::uint32_t j = 0; j < instanceCount; ++j) {
            if (cancel.load() == 1) {
                releaseTopScene(scene);
                progress.store(0.f, std::memory_order_relaxed);
                endBuild();
                return;
            }
            if (j < reservedInstanceSlots)
                continue;
            if (Instance* instance = scene.instances[j])
                instance->setupEmbree(scene.embreeDevice, embreeScene);
            progress.store(static_cast<float>(counter) * step, std::memory_order_relaxed);
            ++counter;
        }
    }

    if (!interrupted && cancel.load() == 0) {
        countShadowClasses(scene, false);
        rtcCommitScene(embreeScene);
        progress.store(1.f, std::memory_order_relaxed);
    } else {
        releaseTopScene(scene);
        progress.store(0.f, std::memory_order_relaxed);
    }
    endBuild();
}

void SpacePartition::free(Scene& scene)
{
    stopBuild();
    for (std::uint64_t i = reservedIntersectorSlots; i < scene.intersectors.size; ++i) {
        if (Intersector* intersector = scene.intersectors[i]) {
            intersector->releaseEmbree();
            intersector->embreeDirty = true;
        }
    }
    for (std::uint64_t j = reservedInstanceSlots; j < scene.instances.size; ++j) {
        if (Instance* instance = scene.instances[j])
            instance->detachEmbree(embreeScene);
    }
    releaseTopScene(scene);
}

void SpacePartition::intersect(Impact& impact, Ray const& ray, float tnear, bool coherent) const
{
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    args.flags = coherent ? RTC_RAY_QUERY_FLAG_COHERENT : RTC_RAY_QUERY_FLAG_INCOHERENT;
    args.context = &context;

    // A hit at exactly tnear would be the surface the ray starts on.
    float const t0 = nextFloatUp(tnear);

    RTCRayHit rayHit;
    fillRayHit(rayHit,
               float3{static_cast<float>(ray.origin.x), static_cast<float>(ray.origin.y),
                      static_cast<float>(ray.origin.z)},
               float3{static_cast<float>(ray.direction.x), static_cast<float>(ray.direction.y),
                      static_cast<float>(ray.direction.z)},
               t0, static_cast<float>(impact.distance));
    queryWithoutFpFlags(embreeScene, rayHit, args);

    if (rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
        impact.distance = static_cast<double>(rayHit.ray.tfar);
        impact.normal = float3{rayHit.hit.Ng_x, rayHit.hit.Ng_y, rayHit.hit.Ng_z};
        impact.uv = float2{rayHit.hit.u, rayHit.hit.v};
        impact.element = rayHit.hit.primID;
        impact.instance = rayHit.hit.instID[0];
    }
    if (groundIntersector != nullptr && groundIntersector->intersect(impact, ray, static_cast<double>(t0)))
        impact.instance = groundInstance->index;
}

void SpacePartition::intersect(RTCRayHit& rayHit, float3 origin, float3 direction, float tnear, float tfar) const
{
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    args.flags = RTC_RAY_QUERY_FLAG_INCOHERENT;
    args.context = &context;

    fillRayHit(rayHit, origin, direction, tnear, tfar);
    queryWithoutFpFlags(embreeScene, rayHit, args);

    if (groundIntersector != nullptr && std::fabs(direction.z) >= 1e-6f) {
        float const t = (groundIntersector->height - origin.z) / direction.z;
        if (t > 0.f && t < rayHit.ray.tfar) {
            rayHit.ray.tfar = t;
            rayHit.hit.u = origin.x + t * direction.x;
            rayHit.hit.v = origin.y + t * direction.y;
            rayHit.hit.primID = 0;
            rayHit.hit.geomID = 0;
            rayHit.hit.instID[0] = groundInstance->index;
        }
    }

    if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID || clipPlaneData == nullptr)
        return;
    float const t = rayHit.ray.tfar;
    float3 const p{origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
    for (ClipPlaneFinal const& plane : *clipPlaneData) {
        float const side = (p.x - plane.point.x) * plane.normal.x + (p.y - plane.point.y) * plane.normal.y +
                           (p.z - plane.point.z) * plane.normal.z;
        // On the plane or behind it (NaN included): the hit is cut away.
        if (!(side > 0.f)) {
            rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            break;
        }
    }
}

} // namespace tq::quelt
