#pragma once

// The CPU path tracer: the solver object, its path threads and the adapter
// that lets the render core run it as a solver of one beauty pass.
//
// The render core only knows the solver base. The adapter owns one path
// tracer and starts its solver thread; that thread reads the parameters, sets
// the solver up (rebuilding only what changed since the last start) and runs
// the loops, which wake the path threads once per iteration. Each path thread
// owns a batch of 512 path slots and pushes them through the stages until its
// share of the iteration is used up, then sleeps.
//
// Sources, one job each: rirericpu.cpp (adapter, construction, the solver
// thread), rirericpu_parameters.cpp, rirericpu_create.cpp,
// rirericpu_threads.cpp (path threads and the stage loop),
// rirericpu_image.cpp (image generation and the film), rirericpu_statistics.cpp
// and rirericpu_iteration.cpp; each stage lives in a rirericpu_warp_*.cpp of
// its own.
//
// Threads: the adapter's onStart runs on the render queue's worker; the solver
// thread alone runs onStart, create and the loops; the path threads run the
// stages while the solver thread waits for them; host threads only set the
// base's request flags.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/accel/embree.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/base/material_records.h"
#include "engine/rireri/cpu/gpu_film.h"
#include "engine/rireri/cpu/guiding_noise.h"
#include "engine/rireri/cpu/halton_sampler.h"
#include "engine/rireri/cpu/rireri_random_manager.h"
#include "engine/rireri/cpu/rirericpu_iteration.h"
#include "engine/rireri/cpu/rirericpu_passes.h"
#include "engine/rireri/cpu/rirericpu_qsi.h"
#include "engine/rireri/cpu/rirericpu_statistics.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/solvers/solver_old.h"
#include "engine/threads/thread_pool.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace tq::quelt {

namespace vulkan {
class VulkanContext;
}
namespace ocl {
class OpenCLsystem;
}

struct SceneView;
class Camera;
class Instance;
class SpacePartition;
class Instance;
struct HitPoint;
struct PdfEmitterDL;

// The small solver family of the path tracer: what every solver of it holds.
class Engine {
public:
    explicit Engine(quelt_sdk::Node pass);
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;
    virtual ~Engine();

    // Brings the Vulkan context up on the best discrete GPU; false keeps the
    // solver on its processor paths. error is emptied; the outcome goes to
    // the developer log.
    bool initializeVulkan(String& error);

    SceneView const* scene = nullptr;               // not owned; set by onStart
    Camera* camera = nullptr;                       // not owned; set by onStart
    SpacePartition const* spacePartition = nullptr; // not owned; set by onStart
    quelt_sdk::Node passNode;
    // Held by pointer so that this widely included header needs no Vulkan
    // header; both are made with the engine and never null.
    std::unique_ptr<vulkan::VulkanContext> vulkanContext;
    std::unique_ptr<ocl::OpenCLsystem> openclSystem;
};

class Solver : public Engine {
public:
    using Engine::Engine;
    // The body of the solver thread.
    virtual void onStart() = 0;
};

// A solver with a pool of path threads of type T: its own, or one lent for
// its life by whoever keeps the threads across renders.
template <class T>
class SolverPtCpu : public Solver {
public:
    explicit SolverPtCpu(quelt_sdk::Node pass, ThreadPool<T>* lent = nullptr)
        : Solver(std::move(pass)), threads(lent != nullptr ? *lent : ownThreads)
    {
    }

private:
    ThreadPool<T> ownThreads;

public:
    ThreadPool<T>& threads;
};

namespace rireri::cpu {

class ControlWarp;
class PathThreads;
struct EstimationWarp;
class RireriCpuDummy;
class Solver;

// The stored forms of the pass's "clampGlossyInd" and "causticSharpness"
// percentages.
float ClampGlossyFromPercent(float percent);
float CausticSharpnessFromPercent(float percent);

// Which pixels and samples a path thread generates next.
struct PrimaryWarpState {
    static constexpr unsigned kBatch = 16;

    // Fills the entries from `count` on in the adaptive phase; the new number
    // of entries (kBatch when full).
    unsigned int set(Vector2d<unsigned int, true>& sampleCounts, Vector<unsigned int, true> const& pickOrder,
                     guiding::SensorNoise const& noise, unsigned int count, uint2 resolution,
                     IterationControl const& control, unsigned int maxSamples);

    // Gives up what is left of the range: the pixel in hand is counted with
    // the samples it was handed, not the ones it was given, so that its sum
    // is divided by the samples that made it.
    void dropRange(Vector2d<unsigned int, true>& sampleCounts) noexcept;

    // Fills the divider for width w >= 1.
    void setDivider(std::uint32_t w) noexcept;
    // i / divWidth by multiply and shift.
    std::uint32_t divide(std::uint32_t i) const noexcept
    {
        std::uint32_t const hi = static_cast<std::uint32_t>((std::uint64_t(i) * divMultiplier) >> 32);
        return (((i - hi) >> (divShift & 1u)) + hi) >> (divShift >> 1);
    }

    std::uint32_t divMultiplier = 0;
    std::uint32_t divWidth = 0;
    // Bit 0: the add-and-halve step is needed (the width is no power of
    // two); bits 1-7: the final shift.
    std::uint8_t divShift = 0;
    uint2 pixels[kBatch] = {};
    std::uint32_t sampleIndices[kBatch] = {};
    uint2 currentPixel{0, 0};
    std::uint32_t currentSample = 0;
    std::uint32_t samplesLeft = 0;
    std::uint32_t rangeBegin = 0;
    std::uint32_t rangeEnd = 0;
};

// One path thread: its batch of slots and what it generates next.
class Thread : public quelt::Thread {
public:
    Thread() = default;
    // Joins first (the stage loop reads the warp), then frees the warp.
    ~Thread() override;

    // A fresh batch of slots; the previous one is released first. False when
    // it cannot be allocated: the thread then has no batch.
    bool create();
    // Releases the batch; the warp pointer becomes null.
    void free();
    // Hands the upper half of the remaining primary range to `other`; false,
    // with nothing changed, when fewer than max(2, minimum) remain.
    bool onShareJob(quelt::Thread& other, unsigned int minimum) override;

    // The stopwatches of the calling thread, made on its first use and
    // destroyed when that thread ends.
    static Timers& TlsTimers();

    Solver* solver = nullptr;
    // The batch of slots, with one material context per slot that the
    // solver creates right after the batch.
    ControlWarp* warp = nullptr;
    PrimaryWarpState primary;
    RTCRayQueryContext rayContext{};
    Timers* timers = nullptr;
};

class Solver : public SolverPtCpu<Thread> {
public:
    // The render parameters the stages need, read at every start.
    struct Parameters {
        float clampGlossyInd = 25.0f;
        float causticSharpness = 0.0f;
        // Diffuse, glossy, refraction, scattering, volumetric; 0 to 250.
        std::uint8_t bouncesDiffuse = 0;
        std::uint8_t bouncesGlossy = 0;
        std::uint8_t bouncesRefraction = 0;
        std::uint8_t bouncesScattering = 0;
        std::uint8_t bouncesVolumetric = 0;
        String alpha;
        std::uint32_t iprPreview = 0;
        float noiseThreshold = 0.0f;
        std::uint32_t samplesLimit = 0;
        // The pass's "saveImage": -1 never, 0 at the end, k every k × 10 minutes.
        long long saveImage = 0;
    };

    // One live-light group: its own sums and its multiplier.
    struct LiveLight {
        ImageFloat illuminance; // 2w x 2h
        ImageFloat3 xyz;        // w x h
        float multiplier = 1.0f;
    };

    // The kind of image asked for; value 1 is not used.
    enum EnumGenerateMode : std::uint32_t {
        GENERATE_DISPLAY_1X1 = 0,
        GENERATE_DISPLAY = 2,
        GENERATE_FINAL = 3,
        GENERATE_FINAL_32BIT = 4,
    };

    // How the film is asked for an image of a mode.
    struct GenerateSettings {
        bool use1x1 = false;              // the film's 1x1 path
        std::uint32_t tonemappingMode = 1; // qsi::EnumTonemappingMode
        bool noiseAndGrain = false;
    };
    static GenerateSettings ModeSettings(EnumGenerateMode mode) noexcept;
    // The sensor's sharpness as the film takes it: 0 to 100.
    static float ClampSharpness(float value) noexcept;

    // Sides above this cannot be packed into the 15-bit pixel coordinates.
    static constexpr std::uint32_t kMaxSide = 32767;
    static constexpr unsigned long long kHaltonSeed = 7369937085ull;

    // What the last create was made for.
    struct ChangeRecord {
        std::uint32_t liveLightGroups = 0;
        std::uint32_t threads = 0;
        uint2 resolution{0, 0};
        uint2 regionOrigin{0, 0};
        uint2 regionSize{0, 0};
    };
    // What a create is asked for.
    struct CreateInputs {
        uint2 resolution{0, 0};
        uint2 regionOrigin{0, 0};
        uint2 regionSize{0, 0};
        std::uint32_t liveLightGroups = 0;
        std::uint32_t threads = 0;
        bool poolIdle = false; // no threads, or the pool is stopping
        bool passListChanged = false;
        bool alphaChanged = false;
        // A final render let its navigation tables go once its first phase
        // was done: the next start builds them again.
        bool navigationReleased = false;
    };
    enum class LiveLightsStep { None, Free, Rebuild, Reset };
    // What a create rebuilds.
    struct CreatePlan {
        bool sizeChanged = false;
        bool passes = false;
        bool film = false; // film and the per-render images
        bool navigation = false;
        bool threads = false;
        bool dividers = false; // only the threads' width dividers
        LiveLightsStep liveLights = LiveLightsStep::None;
    };
    static CreatePlan PlanCreate(ChangeRecord const& last, CreateInputs const& now);

    // With `shared`, the path threads are the ones it lends (it must outlive
    // the solver); without, the solver starts and ends its own.
    Solver(bool interactive, quelt_sdk::Node settings, quelt_sdk::Node pass, PathThreads* shared = nullptr);
    ~Solver() override;
    // Half a megabyte, made for each render: a block of its own, given back
    // whole when the solver goes (see quelt::impl::allocBlock).
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block) noexcept;

    // ---- Solver thread --------------------------------------------------------------
    void onStart() override;
    void createOnce();
    void setParameters();
    bool shouldDenoise(bool atEnd) const;
    int targetNoise() const;
    // Brings film, images, live lights and path threads in line with the
    // scene; false (reported through the adapter) when something cannot be
    // allocated or started, and the render must not run.
    bool create();
    // The production loop: one render, from the render constants to the
    // final images, files and statistics.
    void start();
    // The noise level at which a pixel counts as converged.
    static float NoiseThreshold(int targetNoise);
    // Thousands of samples per second over the region.
    static unsigned int Benchmark(uint2 regionSize, std::uint32_t uniformSamples, double seconds);

    // The progress of the adaptive phase, smoothed so that it only rises.
    struct ProgressEstimate {
        // What the noise estimator and the render timer report after one
        // adaptive update.
        struct Figures {
            std::uint32_t alive = 0;       // pixels still sampled
            std::uint32_t unconverged = 0; // pixels above the threshold
            std::uint64_t samplesUnconverged = 0;
            std::uint32_t maxSamples = 0;
            float averageNoise = 0.0f;
            float elapsed = 0.0f; // seconds of render time
        };
        void reset(uint2 regionSize, float threshold, float limitSeconds);
        // One adaptive step; true when the render is finished. `progress`
        // receives the value to report.
        bool step(Figures const& f, float& progress);

        std::uint32_t regionPixels = 0;
        float inverseRegionPixels = 0.0f;
        float noiseThreshold = 0.0f;
        float timeLimit = 1.0e24f;
        float firstProgress = 0.0f;
        float progressScale = 1.0f;
        float lastRawProgress = 0.0f;
        float displayedProgress = 0.0f;
    };

    // The whole render's progress as the reports give it: a fraction that
    // never goes backwards. While every pixel takes the same samples it is
    // the film's mean samples over the limit; the adaptive estimate, which
    // starts again from 0, then carries on from where that left off.
    struct RenderProgress {
        void reset();
        // After a uniform iteration: `samples` the film's mean per pixel,
        // `limit` the most one pixel may take.
        float uniform(double samples, std::uint32_t limit);
        // After an adaptive step, with the adaptive estimate (0 to 1); never
        // below the samples taken over the limit.
        float adaptive(float estimate, double samples, std::uint32_t limit);

        float shown = 0.0f;
        float adaptiveFrom = -1.0f; // the fraction the adaptive phase began at; below 0 before it
    };
    // What the film holds: mean samples per pixel over the region, the
    // limit, the share of the region's pixels at the limit, and `outcome`.
    quelt_sdk::Progress::Sampling filmSampling(unsigned int outcome) const;
    // The production loop's reports, with what the film holds: during the
    // uniform phases (with the benchmark), after an adaptive step, and the
    // end codes of the solver base (2 post-processing, 1 complete, 3
    // aborted). The end report resolves a noise-target ending into a
    // sample-limit one when every pixel took the most samples.
    // Before the first report of a render: nothing sampled, nothing shown.
    void resetProgress();
    void reportUniformProgress(unsigned int benchmark);
    void reportAdaptiveProgress(float estimate);
    void reportEnd(float code, unsigned int outcome);

    // The step after each adaptive iteration: lets converged pixels rest,
    // estimates the progress and draws the diagnostic views; true when the
    // render is finished. `show` says whether the progress is reported.
    bool adaptiveStep(Timer& viewTimer, Timer& reportTimer, ImageFloat& scratch, float& progress, bool& show);
    // Draws and delivers the diagnostic view named by the settings; restarts
    // the view timer unless the view is the render itself.
    void showViews(Timer& viewTimer, ImageFloat& scratch);

    // Which pixels each navigation iteration samples, and which sampled pixel
    // every other pixel copies meanwhile.
    void createNavigation();
    // The same, with only level 0 and its links built before it returns:
    // the rest is built on a thread of its own while the first iteration
    // runs (about 40 ms at 512² that the first sample no longer waits for).
    // finishNavigationBuild() waits for it and publishes its table; it is
    // called before the second iteration and whenever the phase ends.
    void startNavigationBuild();
    void finishNavigationBuild();
    // Level 0 into `table` (every other pixel marked unlevelled), with the
    // first link table when `firstLinks`; then, when `laterLevels`, levels
    // 1 to 4 and their link tables. Only `table` and the link tables named
    // are written.
    void buildNavigation(Vector2d<unsigned int, true>& table, bool firstLinks, bool laterLevels);
    // The navigation iterations with their previews; true when production
    // may follow, false when a stop or abort ended the render first.
    bool startNavigation(ThreadRegionPoolT<ThreadRegion>& pool);
    // Frees the navigation link tables, which only the first phase reads.
    void releaseNavigation();
    bool navigationReleased() const;

    // ---- Image delivery -------------------------------------------------------------
    // Serves the display and write requests of the host. While the path
    // threads work a display gets the last complete image and a write waits
    // for the next call after they finished.
    void processPendingImageRequests(ThreadRegionPoolT<ThreadRegion>& pool);
    // Renders an extra pass into the film's output images; false when the
    // node is none of this solver's extra passes.
    bool writePass(quelt_sdk::Node pass, String colorSpace, Qsi& target);
    // Wakes the path threads for one iteration without waiting; false when
    // they could not be woken.
    bool launchIteration();
    // Waits for the launched iteration in 1 ms steps, serving host requests
    // after each when `serve` is set, and cuts a production iteration short
    // (iterationCut) once a stop is asked for or the time limit has passed.
    void waitIteration(bool serve);
    // Finds the volumes that contain the camera for the engine scene's
    // camera-medium list.
    void probeCameraMediums();
    // Walks the ray through the scene and lists the instances whose first
    // crossing is from behind and whose material defines a volume.
    static void ProbeCameraMediums(SceneView const& scene, float3 origin, float3 direction,
                                   Vector<Instance const*, true>& mediums);
    // A ray caught between facing surfaces must not hold the render up.
    static constexpr unsigned kMaxProbeCrossings = 1024;
    // Whether a path whose diffuse bounces are spent can gather no more
    // light in `scene`: nothing it can hit emits, every environment channel
    // is dark, and every surface scatters diffusely only (so the bounce
    // limits discard the direct light of every later vertex).
    static bool NothingBeyondDiffuseLimit(SceneView const& scene);

    // Reports `what` through the adapter and forgets the change record, so
    // that the next start rebuilds everything; always false.
    bool fail(char const* what);
    // Whether the camera can make rays; when not, the render fails with the
    // reason (no camera, no lens, a lens kind not available yet).
    bool cameraCanRender();

    // ---- Path threads ---------------------------------------------------------------
    // The stage loop of one path thread; false when the pool stops.
    bool startThread(Thread& thread);
    // Every slot's generator back at its fixed seed, every queue empty.
    void resetSlots(Thread& thread);
    // One iteration: wakes every path thread and returns when all are idle.
    void runPathThreads();
    // For a thread whose share of the iteration is used up while the shared
    // counter has nothing left: takes the upper half of the largest range
    // another thread still has to generate (at least kMinimumJobShare
    // indices), under that thread's job lock. False when no thread has that
    // much left.
    bool shareJobOfBusiestThread(Thread& idle);
    static constexpr unsigned int kMinimumJobShare = 32;

    // ---- Stages ---------------------------------------------------------------------
    unsigned int generatePrimaryWarp(PrimaryWarpState& s);
    bool preparePrimariesWarp(Thread& thread);
    // Asks for the table entries the first n samples of `s` read by their
    // pixel and sample number, ahead of their paths (production phases),
    // and leaves each sample's wavelength set in `sets`. Always inline: a
    // call to a function that only prefetches is taken for one without
    // effects and dropped by the link-time optimiser.
    [[gnu::always_inline]] void prefetchPrimaryTables(PrimaryWarpState const& s, unsigned n,
                                                      std::uint32_t* sets) const noexcept;
    bool traceRaysWarp(Thread& thread, bool flush);
    bool missWarp(Thread& thread, bool flush);
    bool hitWarp(Thread& thread, bool flush);
    bool hitScattering(EstimationWarp& w);
    bool bevelWarp(Thread& thread, bool flush);
    bool hitMaterialsWarp(Thread& thread, bool flush);
    // Hands the first camera hit of a path to the hit passes.
    void recordPasses(Thread const& thread, EstimationWarp const& w, MaterialContext const& mc, Material const& m);
    bool sampleMaterialWarp(Thread& thread, bool flush);
    bool sampleMaterial(EstimationWarp& w, MaterialContext const& context);
    static float ComputeRoulette(SpecF const& weight, float smoothness, float boost, unsigned char depth);
    bool prepareDirectLightWarp(Thread& thread, bool flush);
    // `evaluateFlags`: 1 front side allowed, 2 back side allowed, 4 see the
    // direct-light stage.
    unsigned int sampleEmitterDL(Array<SampleEmitterDL, 8u>& samples, RireriRandomManager<256u>& rng,
                                 float2 emitterSample, HitPoint const& hitPoint, MaterialContext const& context,
                                 std::uint32_t evaluateFlags, unsigned long long mask, bool single) const;
    // sampleEmitterDL when the scene's one light is lonePointLight.
    unsigned int sampleLonePointLight(SampleEmitterDL& sample, RireriRandomManager<256u>& rng,
                                      HitPoint const& hitPoint, MaterialContext const& context,
                                      std::uint32_t evaluateFlags, unsigned long long mask) const;
    float probabilityPickInstanceEmitterDL(PdfEmitterDL const& query, unsigned long long mask, bool single) const;
    bool pdfEmitterDL(PdfEmitterDL& query, unsigned long long mask, bool single) const;
    float pdfAtmosphereAreaSampleDL(EstimationWarp const& w, MaterialContext const& context, unsigned int element,
                                    unsigned long long mask, bool single) const;
    bool traceRaysDirectLightingWarp(Thread& thread, bool flush);
    bool computeDirectLightWarp(Thread& thread, bool flush);
    void updateDL(EstimationWarp& w);
    float misEmitterDL(SampleEmitterDL const& sample, float pdf, float survival) const;
    float misHitEmitter(PdfEmitterDL const& query, float pdf, float3 position, float3 normal,
                        float3 direction) const;
    void addSampleResult(EstimationWarp& w);
    void addEmptySampleNAV(uint2 pixel);

    // ---- Images ---------------------------------------------------------------------
    void mergeIlluminances(ThreadRegionPoolT<ThreadRegion>& pool);
    // The colour image, the sample images and the sub-pixel sample counts
    // back to zero, on the pool.
    void clearSampleImages(ThreadRegionPoolT<ThreadRegion>& pool);
    // The noise-level images and the sub-pixel sample counts at twice the
    // resolution; false when out of memory. A final render lets the
    // noise-level images go once its last luminance is merged
    // (releaseSampleImages): its final images and files read the merged
    // luminance only, and the next start makes them again.
    bool createSampleImages(uint2 resolution);
    void releaseSampleImages();
    // The bytes of the images a film of this resolution makes the path
    // tracer keep, and whether the system can still give them (else the
    // refusal, with the figures).
    std::uint64_t imageBytes(uint2 resolution) const;
    bool imagesFitInMemory(uint2 resolution, String& refusal) const;
    void generateImage(ThreadRegionPoolT<ThreadRegion>& pool, EnumGenerateMode mode, bool denoise);
    void generateImage(ThreadRegionPoolT<ThreadRegion>& pool, ImageFloat const* illuminance, ImageFloat3 const* xyz,
                       EnumGenerateMode mode, bool denoise);

    // ---- GPU film (gpu_film.h, rirericpu_gpu.cpp) -----------------------------------
    // The film of size in its GPU mode over a new GPU film when onGpu, else
    // on the processor, whose film follows also when the GPU film or the
    // film's image programs cannot be made (the GPU is then marked
    // unavailable). False when not even the processor film can be made.
    bool createFilm(uint2 size, bool onGpu);
    // Frees the previous programs, then makes the GPU film of size with slots
    // of capacity samples and the zeroing program; true only when both are
    // made.
    bool createGpuPrograms(unsigned int capacity, uint2 size);
    void freeGpuPrograms();
    // Hands the pending deferred batches to the GPU film in ring order as
    // production (or interactive) adds; all: also the partly filled one,
    // only while the path threads are idle.
    void processPendingImageSamplesPRO(bool all);
    void processPendingImageSamplesIPR(bool all);
    // After create's navigation state: the region of the GPU film and the
    // pass in which each pixel renders.
    void setGpuRegion();
    // The GPU branch of addSampleResult: the finished path's record into
    // the deferred batches, with pixel coordinates while navigating and
    // sub-pixel coordinates and the noise level as its bin after.
    void pushGpuSample(EstimationWarp const& w);
    // The noise level whose image levelTarget points into at the sub-pixel
    // (x, y); DeferredSampleBatches::kNoBin when none does.
    std::uint8_t noiseLevelOf(float const* levelTarget, std::uint32_t x, std::uint32_t y) const noexcept;
    // The navigation preview from the GPU film: the interactive image of the
    // region, the unrendered pixels redrawn by the reconstruction filter,
    // then the 8-bit image.
    void generatePreviewGpu(Tonemapping const& tonemapping, float exposure, String const& colorSpace);
    static constexpr unsigned int kGpuSlotCapacity = 262144;
    // Tests only: replaces the discrete-GPU bring-up of createOnce (for a
    // test device); the product's choice is unchanged.
    static inline bool (*vulkanBringUpForTesting)(vulkan::VulkanContext& context) = nullptr;

    // ---- State ----------------------------------------------------------------------
    // The Vulkan context came up: the render makes its GPU programs.
    bool gpuAvailable = false;
    // The samples of this render go to the GPU film as well, and the film
    // makes its images from there (its GPU mode). Only without live-light
    // groups: the GPU film has no sums per group to rescale.
    bool gpuFed = false;
    // The pass's "devRaster": each navigation step starts with the raster
    // preview when a raster program exists.
    bool devRaster = false;
    GpuFilm gpu;
    bool interactive = false;
    quelt_sdk::Node settingsNode;
    guiding::Viewport viewport;
    Vector<SpectralConversion::VectorizedData, true> spectralData;
    Array<ImageFloat, 8u> sampleImages;
    // Per sub-pixel (2w x 2h), the later-phase samples that landed in it.
    // The sub-pixels of a pixel do not get a quarter of its samples each
    // (its two rows are told apart by base-3 digits: at 40 samples a
    // sub-pixel takes 8 to 12), so a sub-pixel's luminance is the mean over
    // its own samples. Made with the noise-level images but kept past their
    // release: the final merge of the live-light groups still reads it.
    Vector2d<unsigned int, true> subPixelSamples;
    ImageFloat3 xyzImage;
    Vector2d<unsigned int, true> firstPhaseTable;
    Vector<LiveLight, false> liveLights;
    ImageFloat mergedIlluminance;
    ImageFloat3 mergedXyz;
    // Per-render constants of the production loop.
    float initialCameraWeight = 1.0f;
    float clampGlossy = 1.0e24f;
    Timers timers;
    float emitterPickProbability = 0.0f;
    // The illumination environment's emitter instance, or null: escaping
    // rays are weighted against direct lighting only when it is set.
    Instance const* atmosphereInstance = nullptr;
    // The image dome instance that direct lighting samples, or null.
    static Instance const* sampledAtmosphereInstance(SceneView const& engineScene);
    // Set at every start: the scene's only emitter when it is a plain point
    // light, whose direct-light samples then skip the screening tables.
    InstanceEmitterData const* lonePointLight = nullptr;
    static InstanceEmitterData const* findLonePointLight(SceneView const& engineScene);
    // Set at every start with lonePointLight: whether anything reads the
    // emitter sample a hit draws, the area sample of the emitter pick or the
    // dome's density for a ray that escapes. A lone point light takes no
    // numbers, and without a sampled dome no escaping ray asks, so the hit
    // stage then only steps the stream past the two draws.
    bool hitDrawsEmitterSample = true;
    // Set at every start with lonePointLight: its radiance for each
    // wavelength set of spectralData, in the same order (empty without a
    // lone point light or when the table cannot be had). A point light's
    // radiance depends on the wavelengths alone.
    Vector<SpecF, true> loneLightRadiance;
    void fillLoneLightRadiance();
    // Whether an emitter record is a plain point light: exactly a point
    // surface lit by a point emitter (a photometric light is a point light
    // with its own aperture and radiance, and a derived surface may sample
    // differently).
    static bool isPlainPointLight(InstanceEmitterData const& record);
    // Set at every start: every emitter record is a plain point light, so
    // that none has an aperture to screen by and every one is lit from
    // both sides.
    bool plainPointLights = false;
    // Set with plainPointLights: besides, every light's direct-light weights
    // are one (quadratic falloff, no share between lobes, no split by path
    // type), so that the contributions of a lone or tabled light skip their
    // tests.
    bool pointLightsUnitWeights = false;
    // Set at every start: how many emitter records pointLightRadiance holds,
    // when there are 2 to kTabledPointLights of them and all are plain
    // point lights (a lone one has loneLightRadiance); 0 otherwise.
    static constexpr std::uint32_t kTabledPointLights = 8;
    std::uint32_t tabledPointLights = 0;
    // Record k's radiance for each wavelength set of spectralData, at the
    // set's index * tabledPointLights + k: a path reads its set's radiance of
    // the lights at every vertex, so a set's entries lie together (64 bytes
    // for two lights), in the lines the primary stage asks for with the set.
    Vector<SpecF, true> pointLightRadiance;
    void fillPointLightRadiance();
    // Set at every start: some emitter record's instance is hidden from a
    // type of ray that material sampling sends (an imported area light is
    // hidden from them all). Only then does direct lighting ask a sample's
    // instance how often material sampling finds it.
    bool emittersHiddenFromScattering = false;
    static bool anyEmitterHiddenFromScattering(SceneView const& engineScene);
    // Set at every start: some instance captures shadows
    // (instanceCaptureShadows). Only then does direct lighting ask the
    // vertex's instance whether its light belongs to the shadow pass.
    bool anyShadowCatcher = true;
    static bool AnyInstanceCapturesShadows(SceneView const& engineScene);
    // Set at every start: for each top-level geometry ID (an instance's
    // index), the user data Embree holds for a geometry placed in the
    // top-level scene directly, so that naming a direct hit's instance
    // (nameInstanceOfDirectHit) reads a table instead of calling into Embree
    // twice a hit. Where `known` is false (the ID is not such a geometry),
    // and for an ID past the table, Embree is asked as before.
    struct DirectHitMap {
        float const* normalToObject;
        bool known;
    };
    Vector<DirectHitMap, true> directHitMaps;
    // The top-level scene the table was read from; a batch traced in any
    // other asks Embree.
    RTCScene directHitScene = nullptr;
    // Whether any instance's surface names its element records for the
    // ray-tracing stage to ask for ahead (Intersector::elementRecords); set
    // with the table, so that scenes of small surfaces skip the requests
    // with one test a batch.
    bool hitRecordsAhead = false;
    void fillDirectHitMaps();
    // The tabled radiance of emitter record `light` at the wavelength set
    // `wavelengths` points at; null when the table does not hold it.
    SpecF const* pointLightRadianceFor(std::uint32_t light,
                                       SpectralConversion::VectorizedData const* wavelengths) const noexcept
    {
        auto const first = reinterpret_cast<std::uintptr_t>(spectralData.data);
        auto const at = reinterpret_cast<std::uintptr_t>(wavelengths);
        std::uint64_t const i = (at - first) / sizeof(SpectralConversion::VectorizedData);
        if (at < first || i >= spectralData.size || first + i * sizeof(SpectralConversion::VectorizedData) != at ||
            light >= tabledPointLights)
            return nullptr;
        return &pointLightRadiance[i * tabledPointLights + light];
    }
    // The lone point light's radiance at the wavelength set `wavelengths`
    // points at, when the table holds it; null otherwise.
    SpecF const* loneLightRadianceFor(SpectralConversion::VectorizedData const* wavelengths) const noexcept
    {
        // Compared as addresses: a set from elsewhere (a test's own) is not
        // in the table.
        auto const first = reinterpret_cast<std::uintptr_t>(spectralData.data);
        auto const at = reinterpret_cast<std::uintptr_t>(wavelengths);
        std::uint64_t const i = (at - first) / sizeof(SpectralConversion::VectorizedData);
        if (at < first || i >= loneLightRadiance.size || first + i * sizeof(SpectralConversion::VectorizedData) != at)
            return nullptr;
        return &loneLightRadiance[i];
    }
    // Set at every start: the sample that spends the last diffuse bounce ends
    // the path instead of tracing a ray toward a vertex that can add nothing
    // (NothingBeyondDiffuseLimit, with no preview light added per hit).
    bool endAtDiffuseLimit = false;
    // Set at every start: whether anything reads the vertex a scattered ray
    // left (EstimationWarp::prevVertex): the light of an emitter the ray
    // hits and of a sampled dome it escapes into is weighed against direct
    // lighting from there. Without either, material sampling leaves it.
    bool recordsSendingVertex = true;
    static bool AnyLightWeighsSendingVertex(SceneView const& scene, Instance const* atmosphere);
    // Picks handed out in the current adaptive iteration.
    std::uint32_t adaptivePicks = 0;
    std::uint8_t bounceLimitsCopy[8] = {};
    std::atomic<std::uint32_t> primaryCounter{0};
    // This launch's number, unique over every solver of the process (path
    // threads may serve several): a slot whose context holds the camera of
    // the same launch keeps it, since the camera cannot change while paths
    // are traced.
    std::uint64_t cameraEpoch = 0;
    // Set while a production iteration runs, when a stop or the time limit
    // comes: the path threads take no further pixel and finish the paths
    // they hold, so the iteration ends within a few paths' time instead of
    // a whole iteration's (8 samples of every pixel, tens of seconds at a
    // large size). Every pixel keeps the samples it took, counted as its
    // own, and the image is their mean. Read once a batch of primaries.
    std::atomic<bool> iterationCut{false};
    // The render time after which a production iteration is cut; infinite
    // without a time limit.
    float cutAtSeconds = 0.0f;
    uint2 region[2] = {{0, 0}, {0, 0}}; // origin, size
    RenderProgress renderProgress;
    HaltonData halton{0, 0};
    bool createdOnce = false;
    // The keeper of the path threads this solver borrows, or null when
    // `threads` are its own.
    PathThreads* sharedThreads = nullptr;
    ChangeRecord changeRecord;
    IterationControl iteration;
    // The ended iteration whose image last fed the energy watch.
    std::uint32_t energyFedAt = 0xFFFFFFFFu;
    Parameters parameters;
    ProgressEstimate progressEstimate;
    // The path threads are inside an iteration: images they write are not
    // complete.
    bool pathThreadsWorking = false;
    // The film's output images hold the beauty image (not an extra pass or
    // a diagnostic view drawn into them since).
    bool outputHoldsBeauty = true;
    // mergedIlluminance holds the sums of every ended iteration: no
    // iteration was launched since the last merge.
    bool luminanceMerged = false;
    Statistics statistics;
    Qsi film;
    Passes passes;
    RireriCpuDummy* owner = nullptr;
    // The later navigation levels while the first iteration runs
    // (startNavigationBuild); last, so that it is joined before anything it
    // writes goes.
    Vector2d<unsigned int, true> navigationWork;
    std::jthread navigationBuilder;
};

} // namespace rireri::cpu
} // namespace tq::quelt
