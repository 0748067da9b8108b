#pragma once

// The host's entry to rendering. A host creates an engine, loads a scene into
// it (from a file, or by handing over a scene it built), subscribes
// EngineObservers, starts, pauses, resumes, stops or aborts the render,
// re-renders single passes, switches interactive mode and the display
// transform, and asks for pass images to be written.
//
// Copies of an Engine share one engine; it is destroyed with the last copy.
// Destroying it stops the render, and no observer is called once destruction
// has begun. A handle emptied by reset() holds no engine: each operation then
// does nothing and answers false, an empty value, or what an engine with
// nothing prepared answers (-1 for pickCameraDistance).

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/containers/tq_typed_vectors.h"
#include "core/math/tq_math.h"
#include "core/system/tq_version.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/progress.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

class SceneProgress;

// What a host implements to follow an engine. Every operation has an empty
// default, so a host overrides only what it needs.
//
// Calls arrive on the thread that raised the event: a solver's thread for
// start, status, error, progress, stop and end; the engine's image thread for
// onImage; the caller's own thread for onSceneLoaded, onSceneUnloading,
// onStarting and the engine's own onError and onEnd (with an empty pass name).
// From inside a callback a host may stop, pause or abort the render (the
// request is passed on without waiting); starting, loading, re-rendering and
// switching modes from inside a callback fail with a logged error.
//
// An observer must outlive its subscription: unsubscribe it, or let the last
// copy of the engine go, before destroying it. The engine calls the observers
// it holds at any later load, start or image, so an observer destroyed while
// subscribed is called after its death. A call already under way on another
// thread may still finish after unsubscribe() returns; destroying the engine
// waits for such calls, so an observer that dies with the engine is safe.
// An observer may let the last copy of the engine go from inside a callback:
// it is called no more, and the engine is destroyed on a thread of its own
// once the call and the operation under way have returned.
//
// An exception thrown from a callback goes no further than the engine,
// which warns of it (once a render) and carries on.
//
// The slot order is a binary interface: never reorder, insert or remove.
class TQ_API EngineObserver {
public:
    virtual void onSceneLoaded(Scene /*scene*/) {}
    virtual void onSceneUnloading(Scene /*scene*/) {}
    virtual void onStarting() {}
    virtual void onStart(String /*pass*/) {}
    virtual void onStatus(String /*pass*/, String /*message*/) {}
    // A pass's own failure, or, with an empty pass name, why start() failed
    // (sent before the onEnd with an empty pass name that ends the attempt).
    virtual void onError(String /*pass*/, String /*message*/) {}
    virtual void onProgress(String /*pass*/, Progress /*progress*/) {}
    // The pixels belong to the engine and stay unchanged only during the
    // call: copy them to keep them. rgbf() holds the pass's exposed and
    // tone-mapped image as linear floats in [0, 1]. rgba8() holds the same
    // image in 8 bits per channel, also linear (no transfer curve), unless
    // the host called enableDisplayTransform(): then it is encoded in the
    // scene's display colour space (sRGB unless the settings name another),
    // ready to be shown as it is. Images are handed out by the image thread
    // at most a hundred times a second, so a render's last image may arrive
    // shortly after its onEnd; a host that needs the finished pixels reads
    // the files the passes wrote (writtenImages()) or asks writeImage().
    virtual void onImage(String /*pass*/, Image /*image*/) {}
    virtual void onStop(String /*pass*/) {}
    virtual void onEnd(String /*pass*/) {}
    virtual void doEvents() {}
    virtual ~EngineObserver() = default;
};

class TQ_API Engine : public RefersTo<IRefCounted> {
public:
    // A new engine with an empty scene and no render.
    Engine();
    Engine(Engine const&) noexcept = default;
    Engine& operator=(Engine const&) noexcept = default;
    ~Engine() override;

    // ---- Observers ----------------------------------------------------------------
    // False for a null observer or one already subscribed.
    bool subscribe(EngineObserver* observer);
    bool unsubscribe(EngineObserver* observer);
    bool unsubscribeAll();
    // Subscribes the engine to another scene's events (interactive editing).
    // The engine keeps the scene until unsubscribeFrom() or its own end,
    // when it leaves every scene it still observes.
    bool subscribeTo(Scene scene);
    bool unsubscribeFrom(Scene scene);

    // ---- Scenes -------------------------------------------------------------------
    // Makes the given scene the engine's scene and copies it for rendering at
    // once. A scene whose definitions include "__cli__shared__scene__" is
    // rendered from itself instead of a copy: its host must not edit it while
    // the engine holds it. An empty handle is refused (false): the engine
    // keeps its scene, and any render of it.
    bool loadScene(Scene scene);
    // Replaces the engine's scene by one read from a file: a native scene
    // (qsa, qsx, qsz), a USD stage or a model, as Scene::read takes them. The
    // render stops only once the file has been read: a file that cannot be
    // read returns false and leaves the engine's scene, and any render of it,
    // as they were.
    bool loadScene(String path, SceneProgress* progress);
    Scene scene() const;
    // When not empty, interactive mode handles only input changes of these nodes.
    void setFilter(NodeVector nodes);

    // ---- Rendering ----------------------------------------------------------------
    // False when the render cannot start (no active camera, a camera without
    // a lens, a scene without a render pass, a mesh the geometry cannot be
    // built from...). The observers
    // then receive onError with an empty pass name and the reason, then
    // onEnd with an empty pass name, and failed() answers true until the
    // next start.
    bool start();
    // Renders one pass again with its current settings; the engine must be running.
    bool reRender(String pass);
    // Each always returns true. From inside an observer callback they only
    // pass the request on and never wait.
    bool stop(bool wait, bool abort);
    bool abort(bool wait);
    bool pause(bool wait, bool abort);
    // Continues a paused interactive render and returns true. A final
    // (non-interactive) render stops for good when paused: only a new start()
    // continues it, so resume() then returns false, logs why and leaves the
    // engine paused. False also when the engine was not paused.
    bool resume();
    bool paused() const;
    bool running() const;
    bool rendering() const;
    bool stopping() const;
    bool aborting() const;
    bool stopped() const;
    // True after a failed start() until the next start, and while a pass of
    // the current render has failed.
    bool failed() const;

    // ---- Modes --------------------------------------------------------------------
    void enableInteractiveMode();
    void disableInteractiveMode();
    bool interactiveModeEnabled() const;
    void enableDisplayTransform();
    void disableDisplayTransform();
    bool displayTransformEnabled() const;
    // File watching is off until enabled; it acts only while an interactive
    // render runs and is not paused.
    void enableFileWatcher();
    void disableFileWatcher();
    bool fileWatcherEnabled() const;

    // ---- Images -------------------------------------------------------------------
    // While the render runs, the write waits for the pass's next image; true
    // then means that it was asked for, not that it is done.
    bool writeImage(String pass, String path, unsigned long long depth, String colourSpace);
    // The image files written since the last start, by the render itself and
    // by writeImage, each once, in the order first written. A render writes
    // its files before its passes end, so after onEnd the list is complete.
    StringVector writtenImages() const;

    // ---- Picking and viewport queries ------------------------------------------------
    float pickCameraDistance(int x, int y);
    Node pickMaterial(int x, int y);
    Node pickInstance(int x, int y);
    unsigned long long pickInstanceAndMaterial(Node& instance, Node& material, String& id, int x, int y);
    bool generateRay(math::VecT<3, float>& origin, math::VecT<3, float>& direction, int x, int y);
    float projectNearestRayPointToPivotAxis(math::VecT<3, float> pivot, math::VecT<3, float> axis, int x, int y);
    void instancesBoundingBoxes(math::VecT<3, float>& min, math::VecT<3, float>& max, ds::UInt64Vector ids);
    void translate(math::VecT<3, float> offset, float amount, ds::UInt64Vector ids);

    // ---- Without an engine ----------------------------------------------------------
    // Empty when the mesh node is valid, else the problem found (a node that
    // is not a mesh is reported as such).
    static String checkMesh(Node mesh);
    // The problems of the meshes that have one, in the order of the list.
    static StringVector checkMeshes(NodeVector meshes);
    // Welds the equal vertices of every mesh of the list that was not
    // optimised before (its "optimized" input); true when every mesh passed
    // its check. Nodes that are not meshes are passed over.
    static bool optimizeMeshes(NodeVector meshes);
    // optimizeMeshes on one mesh node.
    static bool optimizeMesh(Node mesh);
    // The most memory one image file (a file texture, an image dome, a
    // height map) may take once decoded, as the floats it is held in. A file
    // declaring more is refused from its header, before any pixel is
    // decoded, with an error naming the file and the sizes; its surface then
    // answers as for a file that does not decode. For the whole process:
    // every engine shares one cache of decoded images. 0 restores the
    // default of 2 GiB; the setting applies to images read afterwards.
    static void setImageMemoryBudget(unsigned long long bytes);
    static unsigned long long imageMemoryBudget();
    static Version version();
    // Seconds since 1970-01-01 00:00:00 UTC at which the library was built.
    static unsigned long long buildDate();
    // The licence texts of the open-source libraries the engine uses, as Markdown.
    static String thirdPartyLicenseInfo();
};

} // namespace tq::quelt_sdk
