// The adapter, construction and destruction of the path tracer, and the body
// of its solver thread.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/path_threads.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/camera/camera.h"
#include "engine/colour/colour_conversion.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/rireri/cpu/rirericpu_camera.h"
#include "engine/base/scene_view.h"
#include "engine/base/space_partition.h"
#include "engine/util/logdev.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tq::quelt::rireri::cpu {

// ---- Adapter ----------------------------------------------------------------------------

RireriCpuDummy::RireriCpuDummy(bool interactiveMode, quelt_sdk::Node settingsNode, quelt_sdk::Node passNode,
                               PathThreads* shared)
    : SolverOld(passNode), settings(settingsNode)
{
    interactive = interactiveMode;
    // Solver holds 32-byte aligned members; operator new honours alignas.
    solver = new Solver(interactiveMode, std::move(settingsNode), std::move(passNode), shared);
    solver->owner = this;
    // The base's film is only looked at for a render state to resume, which
    // this solver never does; the path tracer keeps its own film.
    productionFilm = false;
}

RireriCpuDummy::~RireriCpuDummy()
{
    // The path tracer must never go while its thread still runs in it.
    stopRequested = true;
    if (renderThread.joinable())
        renderThread.join();
    delete solver;
    solver = nullptr;
}

void RireriCpuDummy::onStart()
{
    notifyStart();
    logDevInfo("RIRERI CPU START (%d threads)", static_cast<int>(numThreads));
    if (renderThread.joinable())
        renderThread.join();
    try {
        renderThread = std::thread([this] { solver->onStart(); });
    } catch (std::system_error const& e) {
        notifyError(String("Cannot start the render thread: ") + String(e.what()));
        failed = true;
        notifyEnd();
    }
}

// ---- Path tracer ------------------------------------------------------------------------

Solver::Solver(bool interactiveMode, quelt_sdk::Node settings, quelt_sdk::Node pass, PathThreads* shared)
    : SolverPtCpu<Thread>(std::move(pass), shared != nullptr ? &shared->pool : nullptr),
      interactive(interactiveMode), settingsNode(std::move(settings)), sharedThreads(shared)
{
}

void* Solver::operator new(std::size_t bytes)
{
    static_assert(alignof(Solver) <= quelt::impl::kRawAlignment);
    if (void* block = quelt::impl::allocBlock(bytes))
        return block;
    throw std::bad_alloc();
}

void Solver::operator delete(void* block) noexcept
{
    quelt::impl::freeBlock(block);
}

Solver::~Solver()
{
    if (navigationBuilder.joinable())
        navigationBuilder.join();
    // The path threads read the solver's members while they are in its job:
    // its own are stopped and joined, borrowed ones brought out of the job,
    // before any member goes.
    if (sharedThreads != nullptr)
        sharedThreads->release(this);
    else
        threads.stop();
    // Everything made on the context goes before the context, the film's
    // image programs before the GPU film whose buffers they read.
    film.free();
    freeGpuPrograms();
}

void Solver::createOnce()
{
    ColorConversion const conversion(ColorConversion::CIE_1964_10deg);
    SpectralConversion::ComputeVectorizedData_1964(spectralData, conversion.spectrumToXyz, 0);
    // Without a discrete GPU the answer is "no device" and the film stays on
    // the processor.
    String error;
    gpuAvailable = vulkanBringUpForTesting != nullptr ? vulkanBringUpForTesting(*vulkanContext)
                                                      : initializeVulkan(error);
}

void Solver::onStart()
{
    // A render that ended before its second iteration may leave the later
    // navigation levels still being built; that thread reads the region and
    // writes the tables this start is about to set up.
    finishNavigationBuild();
    RireriCpuDummy& base = *owner;
    base.parameters.renderId = 0;
    scene = base.scene;
    camera = base.camera;
    spacePartition = scene ? &scene->spacePartition : nullptr;

    if (scene != nullptr)
        film.camera.setScene(scene->sdkScene);
    setParameters();
    if (!createdOnce) {
        createOnce();
        createdOnce = true;
    }
    if (!create()) {
        // create has reported the reason; the next start tries again.
        base.failed = true;
        base.notifyEnd();
        return;
    }
    film.denoise = shouldDenoise(false);
    probeCameraMediums();

    std::uint64_t const emitters = scene ? scene->renderData.emitters.size : 0;
    emitterPickProbability = emitters ? 1.0f / static_cast<float>(emitters) : 0.0f;
    atmosphereInstance = scene ? sampledAtmosphereInstance(*scene) : nullptr;
    lonePointLight = scene ? findLonePointLight(*scene) : nullptr;
    hitDrawsEmitterSample = lonePointLight == nullptr || atmosphereInstance != nullptr;
    fillLoneLightRadiance();
    fillPointLightRadiance();
    emittersHiddenFromScattering = scene != nullptr && anyEmitterHiddenFromScattering(*scene);
    anyShadowCatcher = scene == nullptr || AnyInstanceCapturesShadows(*scene);
    fillDirectHitMaps();
    endAtDiffuseLimit = scene != nullptr && parameters.iprPreview == 0 && NothingBeyondDiffuseLimit(*scene);
    recordsSendingVertex = scene == nullptr || AnyLightWeighsSendingVertex(*scene, atmosphereInstance);
    statistics.reset();
    energyFedAt = 0xFFFFFFFFu;

    start();
    base.notifyEnd();
}

// The illumination environment's emitter instance when direct lighting
// samples it: an image dome whose light is in the emitter list.
Instance const* Solver::sampledAtmosphereInstance(SceneView const& engineScene)
{
    AtmosphereView const& atmosphere = engineScene.atmospheres[illumination];
    Instance const* const dome = *atmosphere.iblInstance;
    if (engineScene.environmentSystem.environments[illumination] != atmosphere.ibl || dome == nullptr ||
        dome->emitterData == nullptr || dome->emitterData->listIndex == noRecordNumber)
        return nullptr;
    return dome;
}

// ---- Camera-medium probe ----------------------------------------------------------------

void Solver::ProbeCameraMediums(SceneView const& engineScene, float3 origin, float3 direction,
                                Vector<Instance const*, true>& mediums)
{
    mediums.size = 0;
    std::uint64_t const count = engineScene.instances.size;
    Vector<std::uint8_t, true> marks;
    if (count == 0 || !marks.create(count))
        return;
    std::fill(marks.begin(), marks.end(), std::uint8_t(0));

    // 0 not seen, 1 first crossed from behind, 2 first crossed from the front.
    for (unsigned crossing = 0; crossing < kMaxProbeCrossings; ++crossing) {
        RTCRayHit hit{};
        engineScene.spacePartition.intersect(hit, origin, direction, 0.0f, std::numeric_limits<float>::max());
        if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID || !(hit.ray.tfar < std::numeric_limits<float>::max()))
            break;
        unsigned const id = hit.hit.instID[0] != RTC_INVALID_GEOMETRY_ID ? hit.hit.instID[0] : hit.hit.geomID;
        Instance const* instance = id < count ? engineScene.instances[id] : nullptr;
        if (instance == nullptr || instance->intersector == nullptr)
            break;

        float3 normal{0.f, 0.f, 0.f};
        float2 uvs[16];
        bool const front = instance->intersector->onSimpleHit(normal, uvs, hit, *instance, false);
        if (marks[id] == 0) {
            if (front) {
                marks[id] = 2;
            } else {
                marks[id] = 1;
                if (instance->material != nullptr && instance->material->onDefineVolume()) {
                    if (Instance const** slot = mediums.add())
                        *slot = instance;
                }
            }
        }

        float const t = hit.ray.tfar;
        float3 const p = add(origin, scale(direction, t));
        float const m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), t});
        float const eps = std::max(m * 3.8146879e-6f, 1e-12f);
        if (dot(normal, direction) < 0.0f)
            normal = scale(normal, -1.0f);
        origin = add(p, scale(normal, eps));
    }
}

void Solver::probeCameraMediums()
{
    if (scene == nullptr)
        return;
    Vector<Instance const*, true>& mediums = scene->renderData.cameraMediums;
    mediums.size = 0;
    // A camera that was never built from its node has no lens to ask.
    if (camera == nullptr || !camera->created || spectralData.size == 0)
        return;
    uint2 const res = camera->sensor.resolution;
    float3 origin{0.f, 0.f, 0.f};
    float3 direction{0.f, 0.f, 1.f};
    float const value = cameraCentreRay(*camera, spectralData[0],
                                        float2{float(res.x / 2) + 0.5f, float(res.y / 2) + 0.5f},
                                        float2{0.5f, 0.5f}, origin, direction);
    if (!(value >= 1e-6f))
        return;
    ProbeCameraMediums(*scene, origin, direction, mediums);
}

} // namespace tq::quelt::rireri::cpu
