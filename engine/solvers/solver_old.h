#pragma once

// The base of every solver: one solver renders one render pass. The render
// core makes it for the pass, hands it its parameters, starts it, passes
// stop and abort requests to it and waits until it has ended. The base keeps
// what every solver needs: the pass and the render copy's SDK scene, the
// observers it reports to, the output paths, the legacy film, the counters
// and stopwatches of the render, the deferred display and write requests and
// the parameter block. A subclass renders on `renderThread` and polls the
// request flags.
//
// Its sources, one job each: solver_old.cpp (lifecycle, stop criteria,
// requests to stop, notifications), solver_parameters.cpp, solver_progress.cpp
// (levels and progress reports), solver_images.cpp (display, image files,
// output paths, denoising) and solver_qsi.cpp (render-state files).
//
// Threads: `start` runs on the render queue's worker; rendering on
// `renderThread` and the subclass's workers; stop, abort, display and write
// requests come from other threads. Every flag such a thread sets or polls is
// atomic, and each request notifies at most once per render.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/camera/camera.h"
#include "engine/base/observer_system.h"
#include "engine/film/qsi_old.h"
#include "engine/base/engine_types.h"
#include "engine/solvers/pass_settings.h"
#include "engine/threads/types_old.h"
#include "engine/util/timer.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/progress.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tq::quelt {

class Instance;
class Material;
class RandomManager;
struct SceneView;
struct EmitterSample;
class ImportanceTree;
class RadianceTree;
class TreeConnection;
struct CausticState;
struct ImportanceNode;
struct NodeBranch;
struct RadianceNode;
struct InstanceEmitterData;
struct NodeTree;

// One parameter as the render core hands it: the pass it belongs to, its
// name and its value as text.
struct SolverParameter {
    quelt_sdk::Node node;
    String name;
    String value;
};

struct SolverParameters {
    enum EndingMode : std::uint32_t { kQuality = 0, kLevel = 1, kTime = 2, kFirst = 3 };
    enum Caustics : std::uint32_t { kComplexityBased = 0, kAll = 1, kOnlyDirect = 3, kNone = 4 };

    String outputPath;
    bool includeRenderInfo = false; // developer render information in output names
    bool keepOutputFiles = false;
    std::uint32_t endingMode = kLevel;
    std::uint32_t caustics = kAll;
    float causticsComplexity = 0.25f; // 0.01 to 1
    // 0 to PassSettings::kMaxBounces, the pass's own range.
    std::uint32_t bouncesDiffuse = PassSettings::kMaxBounces;
    std::uint32_t bouncesSpecular = PassSettings::kMaxBounces;
    float renderSeconds = 300.0f;
    // Samples per pixel of the target level; kNoSampleLimit: none.
    std::uint32_t renderLevelSamples = 0xFFFFFFFFu;
    std::uint32_t renderId = 0; // developer render number
    bool directionalGuiding = true;
    bool dlGuiding = true;
    bool daGuiding = true;
    bool rrGuiding = true;
};

inline constexpr std::uint32_t kNoSampleLimit = 0xFFFFFFFFu;

class SolverOld : public ObserverSystem {
public:
    explicit SolverOld(quelt_sdk::Node pass);
    SolverOld(SolverOld const&) = delete;
    SolverOld& operator=(SolverOld const&) = delete;

    // ---- Subclass operations (the order of this block is the slot order) -----------------
    // Whether the solver can resume from a render-state file.
    virtual bool onSupportsResume() const = 0;
    // Refreshes the display image and delivers it.
    virtual void onUpdateDisplay(bool reportProgress, bool denoise);
    // Writes an image through the film; a null image means the film's own.
    virtual bool onWriteImage(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace,
                              Vector2d<float3, true> const* image);
    // Joins the render thread when it still runs and forgets every observer.
    virtual ~SolverOld();
    // The subclass's own parameters; true when it handled this one.
    virtual bool onParameter(SolverParameter const& parameter) = 0;
    virtual void onCreate() {}
    virtual void onCreateThreads(unsigned int count) = 0;
    // Starts `renderThread` and returns.
    virtual void onStart() = 0;
    // The body of a worker thread of the older integrator.
    virtual void onStartThread(ThreadOld& thread) = 0;
    // The developer render information put into output names.
    virtual String onComputeDevRenderInfoString(bool final) const;

    // ---- Lifecycle ------------------------------------------------------------------
    void parameter(SolverParameter const& parameter);
    // Binds the solver to the engine scene and resets the per-render state.
    void initialize(SceneView const& engineScene);
    void start(SceneView const& engineScene, unsigned long long sceneHash);

    // ---- Stop criteria, requests and notifications ---------------------------------------
    bool stopAtRequestedQuality() const;
    bool stopAtRequestedLevel() const;
    bool stopAtRequestedTime() const;
    // Each notifies its observers once per render, and not after the end.
    void stopRequest();
    void abortRequest();
    void notifyStart();
    // Marks the end; outside interactive rendering also tells the observers.
    void notifyEnd();
    // Blocks until notifyEnd has marked the end of the render started last
    // and told the observers, or until `timeout` passed; true when it has.
    // Woken where the end is marked: a waiter costs the render nothing.
    bool waitForEnd(std::chrono::steady_clock::duration timeout) const;
    void notifyError(String message);

    // ---- Levels and progress reports --------------------------------------------------
    // Samples per pixel of a level and its inverse, on a logarithmic scale:
    // level 1 is one sample, level 100 a million.
    static double ComputeNumSamplesFromLevel(double level);
    static double ComputeLevelFromSamples(double samples);
    // The path tracer's report: elapsed render time, fraction, benchmark and
    // noise target.
    void showRireriProgress(float progress, unsigned int benchmark, int targetNoise);
    // Whether the object is exactly the CPU path tracer's adapter, or exactly
    // the older integrator: a class derived from either answers false.
    bool isRireriBased() const;
    bool isAtlasBased() const;

    // ---- Pixel queries (picking) ------------------------------------------------------
    // A camera ray through the pixel's centre, traced into the space
    // partition. Each answers "nothing" (false, -1, null) when the camera
    // blocks the ray or the ray hits nothing.
    bool getPixelRay(float3& origin, float3& direction, uint2 pixel) const;
    bool getPixelImpact(Impact& impact, uint2 pixel) const;
    float getPixelDepth(uint2 pixel) const;
    Instance const* getPixelInstance(uint2 pixel) const;
    Material const* getPixelMaterial(uint2 pixel) const;
    void getPixelInstanceAndMaterial(Instance const*& instance, Material const*& material, uint2 pixel) const;
    // ---- Emitter sampling of the path trees (engine/atlas/emitter_sample.h) ----------
    // The scene's emitters as the Atlas integrator chooses them; without a
    // scene nothing is chosen and every density is 0.
    InstanceEmitterData const* generateEmitterSampleForTrace(EmitterSample& s, double& rest, double u,
                                                             double2 uv) const;
    bool generateEmitterSampleForDL(EmitterSample& s, double u, double2 uv, ImportanceNode const& v,
                                    std::uint64_t mask) const;
    // The random source is accepted and not used.
    double pdfEmitterAreaSampleDL(NodeTree const& v, Impact const& hit, double3 const& p, bool fromBehind,
                                  std::uint64_t mask, RandomManager* random = nullptr) const;
    double pdfEmitterAreaSample(Instance const& instance, Index element) const;
    // ---- Tracing of the path trees (engine/atlas/solver_trace.cpp) ---------------------
    // Traces `branch` out of `parent` through the scene and appends the
    // vertex it reaches (a surface, emitter, environment or medium
    // vertex), passing hidden and nested-ignored surfaces; null when the
    // path ends. The light side's `origin` replaces the parent's position
    // as the ray's start when given.
    ImportanceNode* traceImportance(ImportanceTree& tree, ImportanceNode& parent, RandomManager& random,
                                    SpectralConversion::VectorizedData const& spectra,
                                    NodeBranch const& branch) const;
    RadianceNode* traceRadiance(RadianceTree& tree, RadianceNode& parent, RandomManager& random,
                                SpectralConversion::VectorizedData const& spectra, NodeBranch const& branch,
                                double3 const* origin) const;
    // ---- Caustic-path weights (engine/atlas/caustic_weights.cpp) -----------------------
    // Factors in [0, 1] for the paths the Atlas integrator closes, by the
    // caustics setting: a path from a light through smooth scatterings onto
    // a rough surface fades when the photon map covers it, when the light
    // covers too small a solid angle over the chain ("complexityBased"),
    // when its rough vertex is not seen directly ("onlyDirect"), or always
    // ("none"). Other paths get 1.
    enum EnumCausticMode : std::uint32_t { ReachEmitter = 0, DirectLight = 1, Indirect = 2 };
    float computeWeightCausticPathReachEmitter(ImportanceNode const& vertex) const;
    float computeWeightCausticPathDL(ImportanceNode const& vertex, TreeConnection const& connection, float smoothness,
                                     float emitterArea) const;
    float computeWeightCausticPathDA(RadianceTree const& tree, RadianceNode const& vertex, float smoothness) const;
    float computeWeightCausticPathIndirect(RadianceTree const& tree, ImportanceNode const& cameraVertex,
                                           RadianceNode const& lightVertex, float cameraSmoothness,
                                           float lightSmoothness, double connectionLength) const;
    // Continues `state` from camera vertex `vertex` back to the camera and
    // turns it into the factor; `projectedArea` is the light's area times
    // the cosine at the light.
    float computeWeightResumingCausticPath(CausticState& state, ImportanceNode const& vertex, double projectedArea,
                                           EnumCausticMode mode) const;

    // The older integrator's report: level, time to the next level and to the
    // end, and thousands of samples per second. With `forHost` it is preceded
    // by the timed report a host's progress line reads (the one the path
    // tracer sends), with the film's samples per pixel against the level's;
    // `outcome` (a Progress::Outcome) marks the last one, after the render
    // ended. The film's post-processing steps report the level alone.
    void showProgress(bool forHost = false, unsigned int outcome = quelt_sdk::Progress::kRunning);
    // The film's post-processing step `step` of `count`.
    void notifyProgressQsi(float progress, unsigned int step, unsigned int count);

    // ---- Images, output paths and denoising -------------------------------------------
    // Seconds between interval writes; 0 without a "saveImage" input.
    int writeImgTikiInterval() const;
    // Iterations from which image files are written: -1 never, 0 at the end.
    int writeImgFromIteration() const;
    void computeDenoisedOutputPath();
    bool shouldShowDisplay() const;
    bool shouldSaveImage(bool atEnd, bool byInterval) const;
    bool shouldDenoise(bool atEnd);
    bool generateImage(bool reportProgress, bool denoise);
    // Delivers the output image to the observers, then a write that was
    // requested while rendering.
    void notifyImage();
    bool writeImage(bool final, Vector2d<float3, true> const* image, String folder, String suffix);
    void computeDevOutputPath(String& imagePath, String& qsiPath, String folder, String info, bool final) const;
    void requestDisplayUpdate();
    void requestWriteImage(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace);
    // Every write of an image file goes through here (or, for a file the
    // subclass writes itself, through recordWrittenImage), so that the
    // render can tell its host what it wrote.
    bool writeImageFile(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace,
                        Vector2d<float3, true> const* image);
    void recordWrittenImage(String const& path);
    // A failed write of a listed file: what the file holds is an earlier
    // image, not this render's last, so the host must not count it written.
    void forgetWrittenImage(String const& path);
    // The image files written since the render started, each once, in the
    // order first written; safe from any thread.
    StringVector writtenImages() const;
    String displayColorSpace() const;
    double denoiserTextureStrength() const;

    // Holds `requestMutex` for a delivery to the observers or a write. The
    // thread that already holds it (an observer asking for something from
    // inside onImage, a write that first delivers the image it writes)
    // passes through instead of locking a second time.
    class RequestLock {
    public:
        explicit RequestLock(SolverOld& solver);
        ~RequestLock();
        RequestLock(RequestLock const&) = delete;
        RequestLock& operator=(RequestLock const&) = delete;

    private:
        SolverOld& m_solver;
        bool m_owner = false;
    };
    // Whether the calling thread holds `requestMutex`; its display and write
    // requests are then only recorded, and served by the render loop (after
    // the end: by the request that made the delivery, once it is done).
    bool holdsRequests() const;

    // ---- Render-state files -----------------------------------------------------------
    // Iterations from which render-state files are written: -1 never, 0 at the end.
    int writeQsiFromIteration() const;
    bool shouldSaveQsi(bool atEnd) const;
    bool createQsi(bool transposed);
    void loadQsi(unsigned long long sceneHash);
    // Settles the temporary render-state file when the solver is discarded.
    void deleteTempQsi() const;

    // ---- State ------------------------------------------------------------------------
    std::uint32_t displayedLevel = 0;
    std::atomic<bool> interactive{false};
    std::mutex requestMutex; // guards the request record and image delivery
    // The thread holding requestMutex through a RequestLock; no thread: none.
    std::atomic<std::thread::id> requestHolder{};
    quelt_sdk::Node requestedPass;
    String requestedPath; // empty: no write pending
    unsigned long long requestedBitDepth = 0;
    String requestedColorSpace;
    String outputPath;
    String denoisedOutputPath;
    String stateFilePath; // the render-state file resumed from or saved to
    quelt_sdk::Scene sdkScene;
    quelt_sdk::Node pass;
    std::uint32_t numThreads = 1;
    std::thread renderThread;
    QsiOld film;
    std::uint32_t resumedIterations = 0;
    // Set by initialize under m_bindingMutex, which pixel queries take to
    // read them; the render's own threads start after the binding.
    SceneView const* scene = nullptr; // not owned
    Camera* camera = nullptr; // not owned
    float pixelSizeX = 0.0f;
    float pixelSizeY = 0.0f;
    std::uint64_t samples = 0;
    std::uint64_t samplesAtResume = 0;
    std::uint32_t iterations = 0;
    std::uint64_t resumedSeconds = 0;
    std::uint64_t resumedHostSeconds = 0;
    std::uint32_t nextImageIteration = 0;
    std::uint32_t nextQsiIteration = 0xFFFFFFFFu;
    Timer imageTimer;
    Timer qsiTimer;
    Timer totalTimer;
    Timer renderTimer;
    Timer extraTimer;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> abortRequested{false};
    bool failed = false;
    bool productionFilm = true;
    std::uint64_t sceneHash = 0;
    std::uint64_t hostId = 0;
    bool resumed = false;
    std::atomic<bool> ended{false};
    std::atomic<bool> displayUpdateRequested{false};
    std::atomic<bool> writeRequested{false};
    SolverParameters parameters;
    // What the film holds, for the progress reports; the subclass keeps it.
    quelt_sdk::Progress::Sampling sampling;

private:
    String passName() const;
    // After the end: the requests recorded while a delivery was under way,
    // each served once (the display only when `display`).
    void serveRecordedRequests(bool display);

    // A new render's start clears the mark notifyEnd sets last.
    void clearEndReported();
    // The scene and camera the solver is bound to, read under the binding lock.
    SceneView const* boundView(Camera*& boundCamera) const;

    mutable std::mutex m_writtenMutex;
    StringVector m_written;
    // Guards `scene` and `camera` between initialize and the pixel queries.
    mutable std::mutex m_bindingMutex;
    // Guards m_endReported for waitForEnd.
    mutable std::mutex m_endMutex;
    mutable std::condition_variable m_endChanged;
    bool m_endReported = false;
};

} // namespace tq::quelt
