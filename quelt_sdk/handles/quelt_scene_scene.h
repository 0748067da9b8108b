#pragma once

// The host's view of a scene: its node definitions and libraries, its nodes
// and scene-graph paths, files, output paths, undo, events and resources.
// Copies share one scene. An empty handle (made from a null scene) calls
// nothing and answers each operation with the empty value of its result,
// except where a comment says otherwise. The scopes live in sdk_utilities.cpp.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/math/tq_math.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class Input;
class LibInfo;
class Node;
class NodeVector;
class Path;
class PathVector;
class SceneObserver;
class SceneProgress;
class Svg;

class TQ_API Scene : public RefersTo<interfaces::IScene> {
public:
    // A new, empty scene, without node definitions: load them with
    // loadDefs(). Warns once when the core node library is not linked into
    // the process, which leaves the core node types without procedures.
    Scene();
    // Takes its own reference: interface results are lent. A null pointer
    // gives the empty handle.
    explicit Scene(interfaces::IScene* scene) noexcept : RefersTo(scene) {}
    Scene(Scene const&) noexcept = default;
    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene const&) noexcept = default;
    Scene& operator=(Scene&&) noexcept = default;
    ~Scene() override;

    // ---- Identity -----------------------------------------------------------------------
    // The number of internal scenes alive in the process.
    static long long instanceCount();
    unsigned long long id() const; // all bits set until one is given
    // Hash of the render-relevant content; the list is handed to the node hashes.
    unsigned long long hash(StringVector exclude) const;

    // ---- Node libraries and definitions --------------------------------------------------
    StringVector libIDs() const;
    StringVector libPaths() const;
    LibInfo libInfo(String id) const;
    // Every definition for an empty category.
    NodeVector defs(String category) const;
    NodeVector defs(LibInfo lib) const;
    unsigned long long defCount() const;
    StringVector defCategories() const;
    unsigned long long clearDefs();
    bool parseDefs(String text);
    // "load-none", "load-core-nodes-only", empty for the core library and the
    // nodes directory, or the path of one more library.
    bool loadDefs(String path);
    Node defineNode(String type);
    Node findDef(String type) const;
    Node findDef(unsigned long long index) const;

    // ---- Nodes --------------------------------------------------------------------------
    unsigned long long nodeCount() const;
    // A type not yet defined is defined empty; a free name is made when the
    // name is empty or taken.
    Node createNode(String type, String name, String displayName);
    Node convertNode(Node node, String type);
    Node cloneNode(Node node, bool deep, bool uniqueDisplayName);
    Node cloneNode(String id, bool deep, bool uniqueDisplayName);
    NodeVector cloneNodes(StringVector ids, bool deep, bool uniqueDisplayName);
    bool canRemoveNode(Node node) const;
    bool removeNode(Node node);
    bool removeNode(String id);
    // Each returns the names of the nodes removed, as one undo step.
    StringVector removeNodes(String type);
    StringVector removeNodes(StringVector ids);
    StringVector removeNodes(NodeVector nodes); // an empty handle stands for an empty name
    unsigned long long clearNodes(bool unreferencedOnly, StringVector types);
    Node restoreNode(String id);
    Node findNode(String id) const;
    NodeVector findNodes(StringVector ids, bool topoSort, bool keepDependencies) const;
    StringVector nodeTypes() const;
    StringVector nodeNames(String type) const;
    StringVector nodeNames(StringVector types) const;
    // Every node for an empty type; in dependency order with topoSort.
    NodeVector nodes(String type, bool topoSort) const;
    NodeVector nodes(StringVector types, bool topoSort) const;
    NodeVector nodes(LibInfo lib) const;
    NodeVector stateDependencies(StringVector exclude, bool topoSort) const;
    NodeVector unreferencedNodes(StringVector types) const;
    // "node.input.child" to the input it names.
    Input parseInputPath(String path);

    // ---- Scene-graph paths from the world node --------------------------------------------
    PathVector paths(String type, bool cull) const;
    PathVector paths(StringVector types, bool cull) const;
    PathVector pathsTo(Node node, bool cull) const;
    PathVector pathsTo(String id, bool cull) const;
    Path firstPathTo(Node node, bool cull) const;
    Path firstPathTo(String id, bool cull) const;

    // ---- Well-known nodes -------------------------------------------------------------------
    // With create set, the missing structural node is made.
    Node global(bool create) const;
    Node state(bool create) const;
    Node world(bool create) const;
    Node settings(bool create) const;
    Node camera() const;
    Node environment() const;
    Node sun() const;
    Node solarContext() const;
    Node groundPlane() const;
    Node beautyPass() const;
    Node defaultMaterial() const;
    Node overrideMaterial() const;
    NodeVector beautyPasses() const;
    NodeVector extraPasses() const;
    NodeVector allPasses() const;
    math::Mat4d axisSystem() const; // the identity on an empty handle
    math::Vec3d scale() const;      // (1, 1, 1) on an empty handle

    // ---- Colour configuration -----------------------------------------------------------
    String ocioConfig() const;      // "OCIO" on an empty handle
    String applyOcioConfig() const; // empty on success, else why it failed
    String colorSpace() const;      // "sRGB" on an empty handle

    // ---- File information and observers ----------------------------------------------------
    unsigned long long fileVersion() const;
    String fileTime() const;
    StringVector fileComments() const;
    // Observers are never owned and never called by the handle.
    bool subscribe(SceneObserver* observer);
    bool unsubscribe(SceneObserver* observer);
    bool unsubscribeAll();

    // ---- Files --------------------------------------------------------------------------
    // Parses qsa text into the scene; the scene's file header stays its own.
    bool parse(String text);
    // The whole scene as qsa text.
    String serialize(bool withDefaults, SceneProgress* progress) const;
    // The extensions of every file the scene can read, each with its dot.
    StringVector supportedFileTypes() const;
    // Whether the path names an existing file of a readable kind.
    bool canRead(String path) const;
    // Reads a file into the scene, replacing its nodes or, with merge, adding
    // to them. The world node after a native file, the root node after an
    // imported one; empty on failure, which leaves the scene as it was.
    Node read(String path, bool merge, SceneProgress* progress);
    // Merges a file into the scene; the node it produced, empty on failure.
    Node import(String path, SceneProgress* progress, bool select);
    // qsa, qsx or qsz by the extension (any letter case); a path with any
    // other extension is refused with an error in the log and false.
    bool write(String path, SceneProgress* progress);
    // A copy of the whole scene, or an empty handle.
    Scene clone() const;

    // ---- Location, outputs and input paths -----------------------------------------------
    // "$camera" and "$cam" become the current camera's name, made safe for a
    // file name.
    String applyMacros(String text) const;
    String location(bool applyMacros) const;
    String setLocation(String location); // the previous location
    String outputName(bool applyMacros) const;
    String outputDir(bool applyMacros) const;
    String outputPath(Node pass) const;
    String resolveInputPath(Node node, bool update);
    bool resolveInputPaths(bool update);

    // ---- Threads and render state -----------------------------------------------------------
    // Render threads from the settings; every logical processor on an empty handle.
    long long numThreads(bool interactive) const;
    // 0 asks for every logical processor, a positive request stands as it
    // is, a negative one leaves that many free but never gives less than 1.
    static long long computeNumThreads(long long requested);
    String qsiPath(Node pass) const;
    String qsiTempPath(Node pass) const;
    bool canResumeQsi(Node pass) const;

    // ---- Help and icons -------------------------------------------------------------------
    String htmlHelp(String lang) const;
    // The help file's path; on failure an empty text with the reason in error.
    String writeHtmlHelp(String& error, String lang);
    bool showHtmlHelp(String& error, String lang);
    static StringVector svgIconNames();
    static String findSvg(String name); // empty when there is no such icon
    // The icon rendered into a new Svg that belongs to the result.
    static Svg renderSvg(String name, int width, int height, unsigned int background, bool bgr);

    // ---- Undo and redo --------------------------------------------------------------------
    void enableUndo();
    void disableUndo();
    bool undoEnabled() const;
    long long undoLimit() const; // -1: no limit, and on an empty handle
    void setUndoLimit(long long limit);
    void clearUndo();
    bool canUndo() const;
    bool canRedo() const;
    bool undo(unsigned long long count);
    bool redo(unsigned long long count);
    StringVector undoList() const;
    StringVector redoList() const;
    void pushUndoGroup();
    void popUndoGroup(String redoDesc, String undoDesc);
    bool inUndoGroup() const;

    // ---- Events and the dirty flag ----------------------------------------------------------
    // Disabling and groups are counted: pair every call.
    void enableEvents();
    void disableEvents();
    bool eventsEnabled() const;
    void pushEventGroup();
    void popEventGroup();
    bool inEventGroup() const;
    bool isDirty() const;

    // ---- Resource files -------------------------------------------------------------------
    StringVector allResources(bool includeMissing);
    StringVector referencedResources(bool includeMissing);
    StringVector missingResources(bool referencedOnly);
    bool gatherResources(bool log);

    // ---- Setting up a render from a camera ---------------------------------------------
    // The scene-graph path to the settings' camera or sun; empty without one.
    Path cameraPath() const;
    Path sunPath() const;
    // The camera's "resolution", scaled by the settings' "iprScale" for an
    // interactive render, rounded and never below 32 on either side; (0, 0)
    // for an empty camera. Reads only: nothing is made in the scene.
    static math::Vec2u resolution(Node camera, bool interactive, bool fullSize);
    // The camera's render region (size, then offset, in pixels) at the same
    // scale; with constrain, cut to the image. All zero without a region.
    static math::RegionT<int> region(Node camera, bool interactive, bool fullSize, bool constrain);

    // Scopes pairing an opening call on the scene with its closing call. Copies
    // share one scope object, and the closing call runs when the last of them
    // goes; assigning another scope closes this one's (when it was the last)
    // after the other's is taken. A scope on an empty scene handle, or a
    // default-made one, calls nothing.
    class UndoScope;
    class EventScope;
    class DisableEvents;
};

// One undo group: everything recorded while it lives is one undo step, with
// the two texts of the scope unless an enclosing group sets its own.
class TQ_API Scene::UndoScope : public RefersTo<RefCounted> {
public:
    UndoScope() noexcept = default;
    UndoScope(Scene scene, String redoDesc, String undoDesc);
    UndoScope(UndoScope const&) noexcept = default;
    UndoScope(UndoScope&&) noexcept = default;
    UndoScope& operator=(UndoScope const&) noexcept = default;
    UndoScope& operator=(UndoScope&&) noexcept = default;
    ~UndoScope() override;
};

// One event group: observers hear one begin before and one end after the
// changes made while it lives.
class TQ_API Scene::EventScope : public RefersTo<RefCounted> {
public:
    EventScope() noexcept = default;
    explicit EventScope(Scene scene);
    EventScope(EventScope const&) noexcept = default;
    EventScope(EventScope&&) noexcept = default;
    EventScope& operator=(EventScope const&) noexcept = default;
    EventScope& operator=(EventScope&&) noexcept = default;
    ~EventScope() override;
};

// Scene events, and with them undo recording, are off while it lives.
class TQ_API Scene::DisableEvents : public RefersTo<RefCounted> {
public:
    DisableEvents() noexcept = default;
    explicit DisableEvents(Scene scene);
    DisableEvents(DisableEvents const&) noexcept = default;
    DisableEvents(DisableEvents&&) noexcept = default;
    DisableEvents& operator=(DisableEvents const&) noexcept = default;
    DisableEvents& operator=(DisableEvents&&) noexcept = default;
    ~DisableEvents() override;
};

} // namespace tq::quelt_sdk
