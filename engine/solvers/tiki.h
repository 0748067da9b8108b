#pragma once

// The Atlas integrator run as a solver for one beauty pass. The thread that
// starts it sets up the worker pool and the workers' bands; its render
// thread runs the iteration loop: one pool run per iteration, in which every
// worker takes one sample of every pixel of its band (idle workers take over
// the rest of busy ones' bands), then the bookkeeping of that iteration:
// sample counts, stop tests, display, image and render-state writes. The
// render can be saved to and resumed from a render-state file.
//
// Its sources live in engine/atlas/: tiki.cpp (parameters, tables, workers,
// start, developer information, roulette), tiki_render.cpp (the render
// thread and its loop, render-state writes), caustics_preprocess.cpp (the
// per-pixel caustic radii), photon_map_merge.cpp and photon_estimate.cpp
// (the photon map of each iteration and the estimates from it); its sample
// sources and guiding records have files of their own there.

#include "engine/atlas/caustic_gather_map.h"
#include "engine/atlas/guiding_manager.h"
#include "engine/atlas/lds_system_tiki2.h"
#include "engine/atlas/pdf_area_product.h"
#include "engine/atlas/photon_caustic_map.h"
#include "engine/atlas/tiki_thread_pool.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/images/image_float.h"
#include "engine/solvers/solver_old.h"

#include <cstdint>

namespace tq::quelt {

struct TreeEval;

// What paths a sample grows and how they are joined.
enum TikiMode : std::uint32_t {
    kTikiPpt = 0,   // camera-side paths only; every render of a scene without emitters
    kTikiPtdl = 1,  // camera-side paths only
    kTikiPtmis = 2, // camera-side paths with roughness regularisation ("ptmis" or "pt")
    kTikiLt = 3,    // camera- and light-side paths
    kTikiBpt = 4,   // camera- and light-side paths joined by indirect connections
};

class Tiki : public SolverOld {
public:
    static constexpr std::uint32_t kDefaultMaxPathDepth = 16;
    // No path is shorter than a camera vertex, one bounce and an emitter.
    static constexpr std::uint32_t kMinPathDepth = 3;
    // How long the render thread sleeps between looks at the workers and the
    // Esc key while a run lasts (milliseconds), and before the pool exists.
    static constexpr unsigned int kManagerWakeUpMs = 100;
    static constexpr unsigned int kIdleManagerWakeUpMs = 1000;
    // Direct-light guiding keeps one bit per emitter in a 64-bit mask.
    static constexpr std::uint64_t kMaxGuidedEmitters = 64;
    // The guiding merges' generator, the same for every render.
    static constexpr std::uint64_t kMergeState = 0xEA1B84321029EE21ull;
    static constexpr std::uint64_t kMergeIncrement = 0xB47C73972972B7B7ull;
    // No caustic radius is smaller where it is used.
    static constexpr float kMinCausticRadius = 1e-7f;

    explicit Tiki(quelt_sdk::Node pass);
    // Ends a render still running without writing anything, then joins it.
    ~Tiki() override;

    bool onSupportsResume() const override { return true; }
    // The nine keys of the integrator; "tikiMode" only with a known keyword.
    bool onParameter(SolverParameter const& parameter) override;
    // The sample source's tables and the guiding records for the render.
    void onCreate() override;
    // The pool of `count` workers, their records and their bands.
    void onCreateThreads(unsigned int count) override;
    // Creates the film (unless resumed) and starts the render thread.
    void onStart() override;
    // The per-sample work of one worker's job.
    void onStartThread(ThreadOld& thread) override;
    String onComputeDevRenderInfoString(bool denoised) const override;

    // The body of the render thread.
    void render();
    // The iteration loop; false once the render has ended.
    bool iterate();
    // One cycle's pool run: every worker's job from its band, the run
    // itself unless `run` is false, then the samples and passes it added.
    // False when a worker failed.
    bool runIteration(bool run);
    // Saves the render state now (not when aborting, interactive, or in
    // developer mode); a failed save is logged and the render goes on.
    void writeQsi();

    // Survival probabilities of a camera-side and of a light-side vertex at
    // `depth` whose branch has smoothness s and largest lane weight t. The
    // worker is not consulted.
    float computeImportanceRoulette(TikiThread const& thread, unsigned int depth, float s, float t) const;
    float computeRadianceRoulette(TikiThread const& thread, unsigned int depth, float s, float t) const;

    // ---- Multiple importance weights (tiki_mis_*.cpp) ----------------------
    // Path densities in the power heuristic over every strategy that forms
    // the same path. `weights` are the spectral weights of a walk through
    // scattering media (null when the path met none); they are updated.
    //
    // The area density at v's parent with which the subpath arriving at v
    // from the other side continues there: `laneWeight` and `pdfReverse` are
    // the lobe at v used in reverse, depth and smoothness what that
    // subpath's roulette sees at v.
    double computeNodeBackwardsDataForMIS(TikiThread const& thread, SpecF* weights, NodeTree const& v,
                                          SpecF const& laneWeight, double pdfReverse, unsigned int depth,
                                          float smoothness, bool scatterAtParent, bool lightSide) const;
    // The area density with which the subpath ending at v produces the far
    // end of a connection of that length; `geometry` is |cosine at the far
    // end| / length^2. The medium's coefficients are null without a
    // scattering medium on the connection.
    double computeConnectionNodesDataForMIS(TikiThread const& thread, SpecF* weights, NodeTree const& v,
                                            SpecF const& laneWeight, double pdf, unsigned int depth,
                                            float smoothness, bool scatterAtFar, bool lightSide, double distance,
                                            double geometry, SpecF const* scattering, SpecF const* extinction,
                                            SpecF const* albedo) const;
    // The squared densities of the strategies whose light subpath, of
    // density `light` up to n, extends further toward the camera root; x is
    // the branch leaving n toward what the light subpath already covers.
    PdfAreaProduct computeMisRemainingRadiance(TikiThread const& thread, SpecF* weights, ImportanceTree const& tree,
                                               ImportanceNode const& n, NodeBranch const& x, PdfAreaProduct light,
                                               unsigned int depth, float smoothness) const;
    // The mirror walk toward the emitter root; `emitterTerms` receives the
    // two strategies that end at the root itself (direct lighting and the
    // emitter hit), the result the joins of two light-side vertices.
    PdfAreaProduct computeMisRemainingImportance(TikiThread const& thread, SpecF* weights,
                                                 PdfAreaProduct& emitterTerms, RadianceNode const& n,
                                                 NodeBranch const& x, PdfAreaProduct camera, unsigned int depth,
                                                 float smoothness) const;
    // The weight of a camera path that hit emitter vertex e; `w` starts the
    // medium lane probabilities.
    float computeMisImpactEmitter(TikiThread const& thread, ImportanceNode const& e, SpecF const& w) const;
    // The weight of entry k of a direct-light connection; `exclude` leaves
    // out the light-side strategies.
    float computeMisDirectLighting(TikiThread const& thread, TreeConnection const& c, unsigned int k,
                                   bool exclude, SpecF const& w) const;
    // The weight of entry k of a light-side vertex's connection to the
    // aperture point a.
    float computeMisDirectAperture(TikiThread const& thread, RadianceTree const& tree, TreeConnection const& c,
                                   double3 const& aperturePoint, unsigned int k) const;
    // The strategies ending at the emitter root e when the camera subpath is
    // the camera root then l (of density `camera`), l being e's child.
    PdfAreaProduct computeRemainingMisDirectApertureTowardsEmitterDL(TikiThread const& thread, RadianceNode const& l,
                                                                     RadianceNode const& e, PdfAreaProduct camera,
                                                                     unsigned int depth, TreeEval const& end,
                                                                     unsigned int k) const;
    // The weight of entries k1 (at i) and k2 (at r) of an indirect
    // connection; the medium's coefficients are null when the segment does
    // not scatter.
    double computeMisIndirectConnection(TikiThread const& thread, ImportanceNode const& i, RadianceNode const& r,
                                        TreeConnection const& c, unsigned int k1, unsigned int k2,
                                        SpecF const* scattering, SpecF const* extinction) const;

    // ---- Closing connections and tree evaluation --------------------------
    // The light camera-side vertex v receives directly from an emitter point
    // drawn with (u, uv), weighted for the camera side; 0 when none.
    void computeDirectLighting(SpecF& L, VisibilityPath& path, TikiThread& thread, ImportanceNode const& v,
                               double u, double2 uv) const;
    // The same for the emitter point s.
    void computeDirectLighting(SpecF& L, VisibilityPath& path, TikiThread& thread, ImportanceNode const& v,
                               EmitterSample const& s) const;
    // Adds the light that light-side vertex v sends through the aperture
    // point to the film pixel it projects to.
    void addDirectContributionToAperture(TikiThread& thread, RadianceTree const& tree, RadianceNode const& v,
                                         SpectralConversion::VectorizedData const& wavelengths,
                                         double3 const& aperturePoint);

    // The sample's estimate from the camera-side tree: every vertex's own
    // contributions and, in the bidirectional mode, its joins to the
    // light-side tree; 0 unless the camera root has exactly one child.
    void evaluateImportanceAndIndirects(SpecF& L, TikiThread& thread);
    // Adds what v and the vertices below it contribute to L.
    void evaluateImportanceAndIndirectsRecursive(SpecF& L, TikiThread& thread, ImportanceNode const& v);
    // v's own light: the emitter or environment it lies on, or direct
    // lighting and gathered caustics; `gathered` tells whether photons were
    // gathered there. False when v makes no contribution.
    bool evaluateImportanceNode(SpecF& L, VisibilityPath& path, TikiThread& thread, bool& gathered,
                                ImportanceNode const& v);
    // Adds to L the joins of vi to vr and to every light-side vertex below it.
    void evaluateIndirectsConnectingWithRadianceTreeRecursive(SpecF& L, TikiThread& thread,
                                                              ImportanceNode const& vi, RadianceNode const& vr,
                                                              bool gathered);
    // The light of the path joined between vi and vr; false when none.
    bool evaluateIndirectConnection(SpecF& L, TikiThread& thread, ImportanceNode const& vi,
                                    RadianceNode const& vr, bool gathered) const;
    // Splats every light-side vertex's aperture connection into the film;
    // the last argument is not read.
    void evaluateRadianceTree(TikiThread& thread, SpectralConversion::VectorizedData const& wavelengths,
                              double3 const& aperturePoint, unsigned sample);
    void addContributionsRadianceTreeRecursive(TikiThread& thread, RadianceNode const& v,
                                               SpectralConversion::VectorizedData const& wavelengths,
                                               double3 const& aperturePoint);
    // Adds to L the caustic photons gathered at v when it is a rough surface
    // reached through a mirror or glass; sets `gathered` then.
    void gatherCaustics(SpecF& L, TikiThread& thread, bool& gathered, ImportanceNode const& v);

    // Adds the sample's normal and albedo, spread along the chain of first
    // children by roughness, to the film's guide sums at the sub-pixel of
    // `jitter` in `pixel`. Nothing for a camera ray that left the scene.
    void updateNormalAndAlbedo(ImportanceTree const& tree, SpectralConversion::VectorizedData const& wavelengths,
                               uint2 pixel, float2 jitter);

    // ---- Camera-side tracing (engine/atlas/tiki_trace_importance.cpp) ------------------
    // Starts the worker's camera-side tree for a sample of `pixel`: the
    // camera root, the camera ray as the current branch and the inverse
    // camera weight. False when the camera gives no ray.
    bool prepareImportanceSample(TikiThread& thread, SpectralConversion::VectorizedData const& spectra,
                                 Camera const& camera, uint2 pixel, float2 jitter) const;
    // The same with a lens sample of the caller's.
    bool prepareImportanceSample(TikiThread& thread, SpectralConversion::VectorizedData const& spectra,
                                 Camera const& camera, uint2 pixel, float2 jitter, double2 lensSample) const;
    // Traces the worker's current branch out of `vertex` and goes on from
    // the vertex it reaches while the depth, the bounce budget and the
    // roulette let the path continue, drawing from the worker's sampler.
    void traceImportance(TikiThread& thread, ImportanceNode& vertex);
    // The same drawing every number from `source`. With `preprocess` the
    // first vertex draws fresh numbers too and a medium vertex ends the
    // path (the caustic radii's camera paths).
    void traceImportance(TikiThread& thread, ImportanceNode& vertex, RandomManager& source, bool preprocess);
    // The weighted radiance L that camera-side vertex `vertex` receives from
    // the emitter or the environment it lies on, the environment of `role`
    // answering a ray that left the scene. False when the contribution is
    // not usable (from behind, inside a scattering medium, cut by the
    // bounce budget, weighted below 1e-9); L is then to be ignored.
    bool reachEmitter(SpecF& L, TikiThread& thread, ImportanceNode const& vertex, EnumTypeIllumination role) const;
    // The base's tracing of a single branch stays in reach.
    using SolverOld::traceImportance;

    // ---- Light-side tracing (engine/atlas/tiki_trace_radiance.cpp) ---------------------
    // Starts the worker's light-side tree: an emitter and a point on it, the
    // emission pair (guided by the emitter's start-disk distribution when
    // directional guiding is on) and the emitter root with its first
    // branch as the current branch. `origin` receives the point the first
    // ray starts from. False when no emitter or no root is produced.
    bool prepareRadianceSample(TikiThread& thread, double3& origin);
    // Traces the current branch out of `vertex` (from `origin` when given)
    // and goes on while the depth, the bounce budget and the roulette let
    // the light path continue, advancing its caustic state and storing a
    // caustic photon where it lands rough after a smooth chain.
    void traceRadiance(TikiThread& thread, RadianceNode& vertex, double3 const* origin);
    using SolverOld::traceRadiance;

    // Caustics. Before the first iteration one camera path per pixel of the
    // render region gives that pixel its gather radius; after every
    // iteration the workers' photons become the map that the next one
    // searches.
    void causticsPreprocess(SpectralConversion::VectorizedData const& spectral);
    // Fills `causticRadii` on threads of its own, one band of rows per
    // worker record, and sets `maxCausticRadius`.
    void computeCausticsRadii(SpectralConversion::VectorizedData const& spectral);
    // The radii of rows [firstRow, endRow) with worker `worker`'s record.
    void computeCausticsRadiiPerThread(ImageFloat& radii, SpectralConversion::VectorizedData const& spectral,
                                       Index worker, unsigned firstRow, unsigned endRow);
    // The rows of worker `worker` of `workers` over a region `height` rows
    // high, counted from its first row: the first worker one row more than
    // an even share, the last all that are left.
    static void causticRadiiBand(unsigned worker, unsigned workers, unsigned height, unsigned& first,
                                 unsigned& rows);
    // The point whose distance from the camera sizes a pixel's radius: the
    // first rough surface of the path the tree holds, or the first mirror
    // that reflects it. False when the walk ends before any vertex sets it.
    static bool causticSeenPoint(ImportanceTree const& tree, double3& seen);
    // A pixel's radius for a seen point at `distance` from the camera, half
    // a pixel being `halfPixel` on a sensor behind a lens of `focalLength`
    // (both in one unit).
    static float causticPixelRadius(double distance, float halfPixel, float focalLength);
    // Starts a camera path at a pixel, its lens sample drawn from the
    // worker's own generator.
    bool prepareImportanceSampleCausticPreprocess(TikiThread& worker,
                                                  SpectralConversion::VectorizedData const& spectral,
                                                  Camera const& camera, uint2 pixel, float2 jitter, unsigned);
    // Grows the camera-side tree below `vertex` with the worker's own
    // generator; a medium vertex ends the path.
    void traceImportanceCausticPreprocess(TikiThread& worker, ImportanceNode& vertex);
    // Merges the workers' photon lists into `photonMap` and empties them.
    void createPhotonMapFromMerging();
    // Radiance estimates from the photons around a camera-side vertex, with
    // a fixed radius or with a gather point's own radius, which it updates.
    // False, leaving `result` alone, when no photon is found.
    bool evaluatePhotonMapping(SpecF& result, ImportanceNode const& vertex, float radius) const;
    bool evaluatePhotonMapping(SpecF& result, CausticGatherPoint& point, ImportanceNode const& vertex) const;
    // Adds one photon's contribution at the vertex to `result`.
    void evaluatePhoton(SpecF& result, ImportanceNode const& vertex, PhotonCaustic const& photon) const;

    // The photons of the last iteration, searched during the current one.
    PhotonCausticMap photonMap;
    // The photon map's build radius: the largest per-pixel radius.
    float maxCausticRadius = kMinCausticRadius;
    // Region pixels per worker.
    std::uint32_t pixelsPerThread = 0;
    // Light paths whose photons one map holds, one per region pixel: what
    // the estimates divide by.
    std::uint64_t causticLightPaths = 0;
    // One gather radius per render-region pixel.
    ImageFloat causticRadii;
    CausticGatherMap causticGatherMap;
    String status;
    std::uint32_t maxPathDepth = kDefaultMaxPathDepth;
    std::int32_t depthImportanceContribution = 0;
    std::int32_t depthRadianceContribution = 0;
    // Accepted and kept; nothing reads them.
    bool useImportonsDL = false;
    bool useImportonsBSDF = false;
    bool usePureRandoms = false;
    bool disableMis = false;
    bool uniqueUnion = false;
    std::uint32_t tikiMode = kTikiBpt;
    TikiThreadPool pool;
    LdsSystemTiki2 lds;
    guiding::Manager guiding;
    // Passes over its band each worker makes in one pool run.
    std::uint32_t passesPerIteration = 1;
    // The 8192 wavelength sets, built by the render thread.
    Vector<SpectralConversion::VectorizedData, true> spectralTable;
    // How the last render ended: asked to stop (and not aborted), or aborted.
    bool stopped = false;
    bool aborted = false;
    // The tables, guiding records and worker records of this start could
    // all be had; otherwise the render does not start.
    bool setUpComplete = false;

private:
    // Whether the render has reached its end: a stop request, the time limit
    // or the samples-per-pixel target of the render region.
    bool reachedEnd(bool byLevel, bool byTime) const;
    // The last cycle's writes once the end is reached; always false.
    bool finish(bool postProcess, bool savedQsi);
};

} // namespace tq::quelt
