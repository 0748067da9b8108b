// Setting the path tracer up for one render. Every start brings the film, the
// extra passes, the images, the live-light records and the path threads in
// line with the scene, rebuilding only what changed since the last start: an
// interactive restart after a small edit must not reallocate the film or
// restart the threads.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/rireri/cpu/halton_point_set.h"
#include "engine/rireri/cpu/path_threads.h"

#include "core/system/available_memory.h"
#include "core/system/tq_process.h"
#include "engine/camera/camera.h"
#include "engine/rireri/cpu/rirericpu_warps.h"
#include "engine/base/scene_view.h"
#include "engine/environment/emitter_directional.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace tq::quelt::rireri::cpu {

Solver::CreatePlan Solver::PlanCreate(ChangeRecord const& last, CreateInputs const& now)
{
    CreatePlan plan;
    bool const sizeChanged = now.resolution.x != last.resolution.x || now.resolution.y != last.resolution.y;
    bool const regionChanged = now.regionOrigin.x != last.regionOrigin.x ||
                               now.regionOrigin.y != last.regionOrigin.y || now.regionSize.x != last.regionSize.x ||
                               now.regionSize.y != last.regionSize.y;
    plan.sizeChanged = sizeChanged;
    plan.film = now.alphaChanged || sizeChanged;
    plan.passes = now.passListChanged || plan.film;
    plan.navigation = plan.film || regionChanged || now.navigationReleased;
    plan.threads = now.threads != last.threads || now.poolIdle;
    plan.dividers = !plan.threads && sizeChanged;
    if (now.liveLightGroups != last.liveLightGroups)
        plan.liveLights = now.liveLightGroups == 0 ? LiveLightsStep::Free : LiveLightsStep::Rebuild;
    else if (now.liveLightGroups == 0)
        plan.liveLights = LiveLightsStep::None;
    else
        plan.liveLights = sizeChanged ? LiveLightsStep::Rebuild : LiveLightsStep::Reset;
    return plan;
}

void PrimaryWarpState::setDivider(std::uint32_t w) noexcept
{
    std::uint32_t const half = w / 2;
    unsigned const L = half == 0 ? 0u : 32u - static_cast<unsigned>(__builtin_clz(half));
    unsigned const b = (w & (w - 1)) != 0 ? 1u : 0u;
    divShift = static_cast<std::uint8_t>(2 * L + b);
    divWidth = w;
    divMultiplier = static_cast<std::uint32_t>((std::uint64_t(1) << (32 + L + b)) / w + 1);
}

namespace {

bool samePassList(Vector<quelt_sdk::Node, false> const& current, quelt_sdk::NodeVector const& wanted)
{
    if (current.size != wanted.size())
        return false;
    for (std::uint64_t i = 0; i < current.size; ++i)
        if (current[i].name() != wanted[i].name())
            return false;
    return true;
}

bool zero(ImageFloat& image)
{
    if (image.image.data)
        std::memset(image.image.data, 0, std::size_t(image.pixelCount()) * sizeof(float));
    return true;
}

bool zero(ImageFloat3& image)
{
    if (image.image.data)
        std::memset(static_cast<void*>(image.image.data), 0,
                    std::size_t(image.image.width) * image.image.height * sizeof(float3));
    return true;
}

// The largest context a material that paths can reach declares: the scene's
// materials (the environments' among them), the suns' discs and the ones the
// scene keeps for itself. An unknown size stands for the largest room.
std::uint32_t largestMaterialContext(SceneView const& scene)
{
    std::uint32_t most = 0;
    auto consider = [&most](Material const& m) { most = std::max(most, m.contextSize); };
    for (Material const* m : scene.materials)
        if (m != nullptr)
            consider(*m);
    consider(scene.fallbackMaterial);
    consider(scene.passThroughMaterial);
    consider(scene.shadowMaterial);
    for (SunDiskRecord const& disk : scene.environmentSystem.sunDisks)
        if (disk.emitter != nullptr)
            consider(*disk.emitter);
    return most;
}

} // namespace

bool Solver::fail(char const* what)
{
    // Nothing of this start can be trusted to be complete: the next start
    // rebuilds everything.
    changeRecord = ChangeRecord{};
    if (owner != nullptr)
        owner->notifyError(String(what));
    return false;
}

bool Solver::cameraCanRender()
{
    if (camera != nullptr && camera->onGetDiaphragm() != nullptr)
        return true;
    // Nothing of the film was touched yet: what create() built stays valid,
    // so the change record is kept (unlike fail()).
    auto const refuse = [this](String const& message) {
        if (owner != nullptr) {
            owner->failed = true;
            owner->notifyError(message);
        }
        return false;
    };
    if (camera == nullptr)
        return refuse(String("There is no render camera: nothing is rendered."));
    quelt_sdk::Node const node = camera->path.leaf();
    quelt_sdk::Input const lensInput = node ? node.findInput(String("lens")) : quelt_sdk::Input();
    quelt_sdk::Node const lens = lensInput ? lensInput.asNode(true) : quelt_sdk::Node();
    String message;
    if (lens.isNull())
        message = String::format("Camera '%s' has no lens: nothing is rendered.", node.name().buf());
    else
        message = String::format("Camera '%s' cannot make rays through lens '%s': nothing is rendered.",
                                 node.name().buf(), lens.name().buf());
    return refuse(message);
}

std::uint64_t Solver::imageBytes(uint2 resolution) const
{
    std::uint64_t const pixels = std::uint64_t(resolution.x) * resolution.y;
    std::uint64_t const subPixels = 4 * pixels;
    // Those create() and the navigation build make at this size, at the
    // size of their element types; the film's own images come on top.
    return subPixels * (sampleImages.size() * sizeof(float) + sizeof(*subPixelSamples.data) +
                        sizeof(*mergedIlluminance.image.data)) +
           pixels * (sizeof(*firstPhaseTable.data) + sizeof(*navigationWork.data) + sizeof(*xyzImage.image.data));
}

bool Solver::imagesFitInMemory(uint2 resolution, String& refusal) const
{
    // The buffers are promised, not taken, where they are made: one far
    // beyond the machine fails only as its pages are first written, and
    // the system then ends the process without a word. What they will
    // take is known now, so a resolution the machine cannot hold is
    // refused with the figures before any of it is made.
    std::uint64_t const needed = imageBytes(resolution);
    std::uint64_t const available = os::availableMemoryBytes();
    if (available == 0 || needed <= available)
        return true;
    double const gib = double(std::uint64_t(1) << 30);
    refusal = String::format("Out of memory for the path tracer's images: %u x %u pixels need %.1f GiB, more "
                             "than the %.1f GiB the system can still give.",
                             resolution.x, resolution.y, double(needed) / gib, double(available) / gib);
    return false;
}

bool Solver::create()
{
    if (scene == nullptr || camera == nullptr)
        return fail("The path tracer has no scene or camera to render.");

    uint2 const res = camera->sensor.resolution;
    if (res.x > kMaxSide || res.y > kMaxSide)
        return fail("The image is too large for the path tracer: no side may exceed 32767 pixels.");

    quelt_sdk::InputVector const groups = scene->renderData.getLiveLightsGroups();
    unsigned int const threadCount =
        owner != nullptr && owner->numThreads != 0
            ? owner->numThreads
            : static_cast<unsigned int>(std::max(os::numLogicalProcessors(-1), 1));

    quelt_sdk::NodeVector const extra = scene->sdkScene ? scene->sdkScene.extraPasses() : quelt_sdk::NodeVector();

    CreateInputs now;
    now.resolution = res;
    now.regionOrigin = camera->sensor.regionOffset;
    now.regionSize = camera->sensor.regionSize;
    now.liveLightGroups = static_cast<std::uint32_t>(groups.size());
    now.threads = threadCount;
    // Borrowed threads another solver had since this one's last start carry
    // that solver's batches: they are set up again like new ones.
    bool const takenOver = sharedThreads != nullptr && sharedThreads->take(this);
    now.poolIdle = threads.threadCount == 0 || threads.quit.load() || takenOver;
    now.passListChanged = !samePassList(passes.nodes, extra);
    now.alphaChanged = parameters.alpha != film.alphaMode;
    now.navigationReleased = navigationReleased();
    CreatePlan const plan = PlanCreate(changeRecord, now);
    // Before the extra passes' images too, which are made at this size.
    if (plan.film) {
        String refusal;
        if (!imagesFitInMemory(res, refusal))
            return fail(refusal.buf());
    }

    region[0] = now.regionOrigin;
    region[1] = now.regionSize;

    if (plan.passes && !passes.create(passNode ? passNode.scene(false) : quelt_sdk::Scene(), res))
        return fail("The extra passes cannot be created.");

    // The film works from the GPU film when a device came up, unless
    // live-light groups need their sums rescaled on the processor.
    bool const onGpu = gpuAvailable && now.liveLightGroups == 0;
    // A final render that is never denoised has no reader for the guide
    // sums; an interactive one may turn its denoiser on at any time.
    bool const guides = interactive || shouldDenoise(true);
    if (!film.keepDenoiserGuides(guides))
        return fail("Out of memory for the path tracer's film.");
    if (plan.film) {
        // Drawn once per process, normally while the host loaded its scene.
        copyHaltonPointSet(halton.sampler);
        uint2 const sub{res.x * 2, res.y * 2};
        if (!createSampleImages(res))
            return fail("Out of memory for the path tracer's noise-level images.");
        halton.enumeration = Halton_enum(res.x, res.y);
        if (!mergedIlluminance.create(sub) || !firstPhaseTable.create(res))
            return fail("Out of memory for the path tracer's images.");
        if (film.threads.threadCount == 0)
            film.createThreads(static_cast<unsigned int>(std::max(os::numLogicalProcessors(-1), 1)));
        if (owner != nullptr)
            film.displayTransformEnabled = &owner->film.displayTransformEnabled;
        if (!createFilm(res, onGpu))
            return fail("Out of memory for the path tracer's film.");
        if (!xyzImage.create(res))
            return fail("Out of memory for the path tracer's images.");
    } else {
        if (onGpu != (film.program != nullptr) && !createFilm(res, onGpu))
            return fail("Out of memory for the path tracer's film.");
        // The last final render let them go at its end.
        if (sampleImages[0].empty() && !createSampleImages(res))
            return fail("Out of memory for the path tracer's noise-level images.");
    }
    gpuFed = film.program != nullptr && gpu.ready();

    // The navigation tables need only the first-phase table and the region.
    // Level 0 is built now; the later levels while the first iteration runs
    // (startNavigationBuild). The GPU film takes the whole table with its
    // region at the end of this function: there they are built beside the
    // live-light records and the path threads, and the joiner waits for
    // them on every way out.
    finishNavigationBuild();
    std::jthread navigation;
    if (plan.navigation && gpu.ready()) {
        try {
            navigation = std::jthread([this] { createNavigation(); });
        } catch (std::system_error const&) {
            createNavigation();
        }
    } else if (plan.navigation) {
        startNavigationBuild();
    }

    switch (plan.liveLights) {
    case LiveLightsStep::None:
        break;
    case LiveLightsStep::Free:
        liveLights.free();
        mergedXyz.free();
        break;
    case LiveLightsStep::Rebuild:
    case LiveLightsStep::Reset:
        if (plan.liveLights == LiveLightsStep::Rebuild) {
            bool ok = liveLights.create(now.liveLightGroups);
            for (std::uint64_t i = 0; ok && i < liveLights.size; ++i)
                ok = liveLights[i].illuminance.create({res.x * 2, res.y * 2}) && liveLights[i].xyz.create(res);
            ok = ok && mergedXyz.create(res);
            if (!ok) {
                liveLights.free();
                mergedXyz.free();
                return fail("Out of memory for the path tracer's live-light images.");
            }
        }
        for (std::uint32_t i = 0; i < liveLights.size; ++i) {
            zero(liveLights[i].illuminance);
            zero(liveLights[i].xyz);
            liveLights[i].multiplier = scene->renderData.liveMultiplier(groups, i);
        }
        break;
    }

    std::uint32_t const contextSize = largestMaterialContext(*scene);
    logDevInfo("Material context room per slot: %u bytes",
               static_cast<unsigned>(MaterialContextRooms::roomFor(contextSize)));
    if (plan.threads) {
        // Workers that are there in the number wanted are kept: only their
        // batches are made anew, with the workers out of any job that could
        // still read the old ones.
        bool const keep = threads.threadCount == threadCount && !threads.quit.load();
        if (keep)
            threads.leaveJob();
        else if (!threads.create(threadCount, true))
            return fail("The path threads cannot be started.");
        for (std::uint32_t i = 0; i < threads.threadCount; ++i) {
            Thread& t = threads.threads[i];
            if (!t.create() || !t.warp->materialContexts.create(ControlWarp::slotCount, contextSize)) {
                threads.stop();
                return fail("Out of memory for the path threads' batches.");
            }
            if (res.x >= 1)
                t.primary.setDivider(res.x);
            t.primary.samplesLeft = t.primary.rangeBegin = t.primary.rangeEnd = 0;
            rtcInitRayQueryContext(&t.rayContext);
            t.rayContext.instID[0] = ~0u;
            t.solver = this;
            t.setName(String::format("Rireri Thread %u", i));
        }
    } else {
        // The threads stay; their rooms follow the materials of this start.
        for (std::uint32_t i = 0; i < threads.threadCount; ++i) {
            Thread& t = threads.threads[i];
            if (t.warp == nullptr || !t.warp->materialContexts.create(ControlWarp::slotCount, contextSize)) {
                threads.stop();
                return fail("Out of memory for the path threads' batches.");
            }
            if (!plan.dividers)
                continue;
            if (res.x >= 1)
                t.primary.setDivider(res.x);
            t.primary.samplesLeft = t.primary.rangeBegin = t.primary.rangeEnd = 0;
        }
    }

    if (navigation.joinable())
        navigation.join();
    setGpuRegion();
    changeRecord.resolution = now.resolution;
    changeRecord.regionOrigin = now.regionOrigin;
    changeRecord.regionSize = now.regionSize;
    changeRecord.liveLightGroups = now.liveLightGroups;
    changeRecord.threads = now.threads;
    return true;
}

} // namespace tq::quelt::rireri::cpu
