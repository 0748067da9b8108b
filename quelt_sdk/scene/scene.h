#pragma once

// The internal scene behind the public Scene handle. It owns the node
// definitions (one prototype node per node type), the loaded node libraries,
// the nodes, the nodes removed but kept for undo, the name tables, the
// observer list, the undo manager, the header data of the scene file and the
// dirty state.
//
// Sources of the family: scene_core.cpp (construction, teardown, ids, counts,
// file header, two-scene locking), scene_observers.cpp (observers, change
// notifications, event and undo groups; held_announcements.cpp, which holds
// them back under the data locks, and edit_groups.cpp), scene_defs.cpp (the
// definition registry), scene_shared_defs.cpp (definitions held without a copy, the
// core library's among them), scene_queries.cpp (node queries answered by node iterators),
// scene_clone.cpp (the whole-scene copy), scene_clone_nodes.cpp (cloning
// nodes, within the scene or from another; importing_state.h), scene_undo.cpp
// (the undo history), scene_rewrite.cpp (input rewriting for removal and
// conversion, input_rewrite.h), scene_remove.cpp (node removal),
// scene_restore.cpp (node restoration), scene_remove_bulk.cpp (removing many
// nodes, clearing, unreferenced nodes), scene_convert.cpp (node type
// conversion) with scene_pbr_convert.cpp (pbr to principled or uber,
// pbr_convert.h) and scene_interim.cpp (operations whose own families are not
// built yet). A family that lands removes its stand-ins from
// scene_interim.cpp, and one that needs members beyond the interface
// declares them below in a commented block of its own.
//
// The members that load and save the scene through its readers and writers
// sit with them, above the scene, so that the scene includes none of them:
// loading node libraries in quelt_sdk/qnd/ (scene_loaddefs.cpp,
// scene_core_defs.cpp); reading, writing and importing scene files, and the
// resume question of a render state, in quelt_sdk/scenefile/read_write/.
//
// Ownership: the scene holds one reference to every node of m_nodes, every
// prototype of m_defs and every node kept in m_removedNodes; m_nodesByName
// and m_defsByType hold the same pointers without one. Shared definitions
// belong to their source scene, which the scene holds a reference to. Observers are never
// owned. Node, library and input results are lent; iterators come with one
// reference for the receiver.
//
// Locks. Four recursive mutexes and one plain one:
//   m_defsMutex       the definitions (m_defs, m_defsByType)
//   m_nodesMutex      the nodes, the name tables, the removed nodes
//   m_observersMutex  the observer list and every notification pass
//   m_undoMutex       the opening and closing of undo groups
//   m_ocioMutex       the application of the colour configuration
// Within one scene, wherever two are held: m_observersMutex first, then
// m_defsMutex, then m_nodesMutex, then m_undoMutex. The observers lock is
// never taken while the thread holds the definitions or nodes lock of any
// scene: the data locks are taken through DataLock and ScenePairLock, which
// count them for the thread, and a change announced meanwhile waits until
// the last of them is released (held_announcements.h); an edit closes its
// event and undo groups after that (edit_groups.h). An observer called in a
// pass may call back into the scene, which then takes the data locks inside
// the pass. The undo lock guards the group counts alone and is never held
// while observers run. The recursive ones may be taken again by their
// holder.
//
// Two scenes (cloning from another scene, importing): take the locks of both
// at the start of the operation, before holding any lock of either, through
// ScenePairLock, which orders them by scene id, the lower id first, level by
// level: the definitions lock of the lower-id scene, then that of the other,
// then the nodes lock of the lower-id scene, then that of the other. Ids are
// unique for the life of the process, so every thread takes the same order
// whichever scene it copies from, and two threads copying in opposite
// directions cannot deadlock. Observer passes that the operation raises wait
// until these are released, and then take the observers lock of one scene at
// a time.
//
// cloneNode takes the pair of the target and the node's own scene on entry.
// The order holds for a clone called with no scene lock held; an operation
// that already holds this scene's locks when it clones (cloneNodesByID, an
// import, an observer reacting to a change) must only clone nodes of this
// scene or of a scene no other thread can reach (the private source scene
// of an import), or it would take the other scene's locks second.
//
// Node iterators built by scene queries take no scene lock of their own;
// their reference counts are atomic.

#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/scene/queries/node_iterator.h"
#include "quelt_sdk/scene/undo/undo_manager.h"
#include "quelt_sdk/scene/metadata_twins.h"
#include "quelt_sdk/scene/name_numbers.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/handles/scene_observer.h"
#include "quelt_sdk/scene/file_version.h"
#include "quelt_sdk/scene/held_announcements.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tq::quelt_sdk::impl {

class LibRecord;
class ReadTransaction;

class Scene : public interfaces::IScene {
public:
    Scene();
    // The scene that holds the definitions other scenes share (see
    // scene_shared_defs.cpp): no id of the sequence, not counted as alive.
    struct DefinitionSource {};
    explicit Scene(DefinitionSource);
    Scene(Scene const&) = delete;
    Scene& operator=(Scene const&) = delete;
    ~Scene() override;

    // ---- Counting ---------------------------------------------------------------
    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // Scenes alive in the process.
    static int32_t instanceCount() noexcept { return s_instCount.load(); }

    // ---- Identity and scene-file header ----------------------------------------------
    unsigned long long id() const override { return m_id; }
    unsigned long long hash(StringVector exclude) const override;
    unsigned long long fileVersion() const override { return m_fileVersion; }
    String fileTime() const override { return m_fileTime; }
    StringVector fileComments() const override { return m_fileComments; }

    void setFileVersion(unsigned long long version) { m_fileVersion = version; }
    void setFileTime(String time) { m_fileTime = time; }
    void clearComments() { m_fileComments.clear(); }
    void pushFileComment(String line) { m_fileComments.push_back(line); }

    // ---- Observers -----------------------------------------------------------------
    bool subscribe(SceneObserver* observer) override;
    bool unsubscribe(SceneObserver* observer) override;
    bool unsubscribeAll() override;

    // ---- Node libraries and definitions ------------------------------------------------
    StringVector libIDs() const override;
    StringVector libPaths() const override;
    interfaces::ILibInfo* libInfo(String id) const override;
    unsigned long long defCount() const override;
    StringVector defCategories() const override;
    interfaces::INodeIterator* defs(String category) const override;
    interfaces::INodeIterator* defsForLib(interfaces::ILibInfo const* lib) const override;
    unsigned long long clearDefs() override;
    bool parseDefs(String text) override;
    bool loadDefs(String path) override;
    interfaces::INode* defineNode(String type) override;
    interfaces::INode* findDefType(String type) const override;
    interfaces::INode* findDefAt(unsigned long long index) const override;

    // The category names of the registry: the nine of the node iterator, then
    // "misc." for the definitions that fall into none of them.
    static StringVector const& categoryNames();

    // ---- Nodes -----------------------------------------------------------------------
    unsigned long long nodeCount() const override;
    interfaces::INode* createNode(String type, String name, String displayName) override;
    interfaces::INode* convertNode(interfaces::INode* node, String type) override;
    interfaces::INode* cloneNode(interfaces::INode* node, bool deep, bool uniqueDisplayName) override;
    interfaces::INode* cloneNodeByID(String id, bool deep, bool uniqueDisplayName) override;
    interfaces::INodeIterator* cloneNodesByID(StringVector ids, bool deep, bool uniqueDisplayName) override;
    unsigned long long clearNodes(bool unreferencedOnly, StringVector types) override;
    bool canRemoveNode(interfaces::INode* node) const override;
    bool removeNode(interfaces::INode* node) override;
    bool removeNodeByID(String id) override;
    StringVector removeNodes(String type) override;
    StringVector removeNodesByID(StringVector ids) override;
    interfaces::INode* restoreNode(String id) override;
    interfaces::INode* findNode(String id) const override;

    // ---- Queries ---------------------------------------------------------------------
    interfaces::INodeIterator* findNodes(StringVector ids, bool topoSort, bool keepDependencies) const override;
    StringVector nodeTypes() const override;
    StringVector nodeNamesByType(String type) const override;
    StringVector nodeNamesByTypes(StringVector types) const override;
    interfaces::INodeIterator* nodesByType(String type, bool topoSort) const override;
    interfaces::INodeIterator* nodesByTypes(StringVector types, bool topoSort) const override;
    interfaces::INodeIterator* nodesForLib(interfaces::ILibInfo const* lib) const override;

    // ---- Scene-graph paths ----------------------------------------------------------
    interfaces::IPathIterator* pathsByType(String type, bool cull) const override;
    interfaces::IPathIterator* pathsByTypes(StringVector types, bool cull) const override;
    interfaces::IPathIterator* pathsToNode(interfaces::INode* node, bool cull) const override;
    interfaces::IPathIterator* pathsToID(String id, bool cull) const override;
    interfaces::IPath* firstPathToNode(interfaces::INode* node, bool cull) const override;
    interfaces::IPath* firstPathToID(String id, bool cull) const override;
    interfaces::IInput* parseInputPath(String path) override;

    // ---- Well-known nodes --------------------------------------------------------------
    interfaces::INode* global(bool create) const override;
    interfaces::INode* state(bool create) const override;
    interfaces::INode* world(bool create) const override;
    interfaces::INode* settings(bool create) const override;
    String ocioConfig() const override;
    String applyOcioConfig() const override;
    String colorSpace() const override;
    interfaces::INode* camera() const override;
    interfaces::INode* environment() const override;
    interfaces::INode* sun() const override;
    interfaces::INode* solarContext() const override;
    interfaces::INode* groundPlane() const override;
    math::Mat4d axisSystem() const override;
    math::Vec3d scale() const override;
    interfaces::INode* beautyPass() const override;
    interfaces::INodeIterator* beautyPasses() const override;
    interfaces::INodeIterator* extraPasses() const override;
    interfaces::INodeIterator* allPasses() const override;
    interfaces::INode* defaultMaterial() const override;
    interfaces::INode* overrideMaterial() const override;
    interfaces::INodeIterator* stateDependencies(StringVector exclude, bool topoSort) const override;
    interfaces::INodeIterator* unreferencedNodes(StringVector types) const override;

    // ---- Files, locations and output paths ---------------------------------------------
    bool parse(String text) override;
    String serialize(bool withDefaults, SceneProgress* progress) const override;
    StringVector supportedFileTypes() const override;
    bool canRead(String path) const override;
    interfaces::INode* read(String path, bool merge, SceneProgress* progress) override;
    interfaces::INode* import(String path, SceneProgress* progress, bool select) override;
    bool write(String path, SceneProgress* progress) override;
    interfaces::IScene* clone() const override;
    String applyMacros(String text) const override;
    String location(bool applyMacros) const override;
    String setLocation(String location) override;
    String outputName(bool applyMacros) const override;
    String outputDir(bool applyMacros) const override;
    String outputPath(interfaces::INode* pass) const override;
    String resolveInputPath(interfaces::INode* node, bool update) override;
    bool resolveInputPaths(bool update) override;
    long long numThreads(bool interactive) const override;
    String qsiPath(interfaces::INode* pass) const override;
    String qsiTempPath(interfaces::INode* pass) const override;
    bool canResumeQsi(interfaces::INode* pass) const override;
    String htmlHelp(String lang) const override;
    String writeHtmlHelp(String& error, String lang) override;
    bool showHtmlHelp(String& error, String lang) override;

    // ---- Undo and redo -----------------------------------------------------------------
    void enableUndo() override { m_undo.enable(); }
    void disableUndo() override { m_undo.disable(); }
    bool undoEnabled() const override { return m_undo.isEnabled(); }
    long long undoLimit() const override;
    void setUndoLimit(long long limit) override;
    void clearUndo() override;
    bool canUndo() const override;
    bool canRedo() const override;
    bool undo(unsigned long long count) override;
    bool redo(unsigned long long count) override;
    StringVector undoList() const override;
    StringVector redoList() const override;
    void pushUndoGroup() override;
    void popUndoGroup(String redoDesc, String undoDesc) override;
    bool inUndoGroup() const override;

    // ---- Events ------------------------------------------------------------------------
    // The counter may go below 0 after an unmatched enable: changes are then
    // notified while eventsEnabled() answers false.
    void enableEvents() override { m_eventsDisabled.fetch_sub(1); }
    void disableEvents() override { m_eventsDisabled.fetch_add(1); }
    bool eventsEnabled() const override { return m_eventsDisabled.load() == 0; }
    void pushEventGroup() override;
    void popEventGroup() override;
    bool inEventGroup() const override { return m_eventGroupDepth.load() > 0; }

    bool isDirty() const override;

    // ---- Resource files -----------------------------------------------------------------
    StringVector allResources(bool includeMissing) override;
    StringVector referencedResources(bool includeMissing) override;
    StringVector missingResources(bool referencedOnly) override;
    bool gatherResources(bool log) override;

    // ---- Change notifications (called by the nodes and the scene's operations) ---------
    // Each marks the scene dirty; unless events are disabled or a file or a
    // definition document is being read, it records the change for undo
    // (added, removed, changed, connected only) and runs an observer pass.
    void notifyNodeAdded(interfaces::INode* node);
    void notifyNodeRemoved(interfaces::INode* node);
    void notifyNodeConverted(interfaces::INode* from, interfaces::INode* to);
    void notifyInputAdded(interfaces::IInput const* input);
    void notifyInputRemoved(interfaces::IInput const* input);
    void notifyInputChanged(interfaces::IInput const* input, AttrData const* previousValue);
    void notifyInputConnected(interfaces::IInput const* input, interfaces::IOutput const* output,
                              interfaces::IOutput const* previousOutput);
    // Outputs only mark the scene dirty.
    void notifyOutputAdded(interfaces::IOutput const* output);
    void notifyOutputRemoved(interfaces::IOutput const* output);

    // Closes the groups an operation opened: the undo group when undo
    // records, then the event group.
    void popGroup(String redoDesc, String undoDesc);

    // The cached hash is dropped, the scene is dirty and no cached dirty
    // answer stands; the change count rises.
    void markDirty() noexcept;
    // Rises with every change of the scene, observed or not: equal counts
    // mean nothing changed in between.
    std::uint64_t changeCount() const noexcept { return m_changes.load(); }

    // ---- Operation flags (set and restored by the operation that owns them) ---------
    // Each setter returns the previous value, for the restore.
    bool setReading(bool on) { return std::exchange(m_reading, on); }
    bool setParsing(bool on) { return std::exchange(m_parsing, on); }
    bool setParsingDefs(bool on) { return std::exchange(m_parsingDefs, on); }
    bool setWriting(bool on) { return std::exchange(m_writing, on); }
    bool& importingFlag() noexcept { return m_importing; }
    bool reading() const noexcept { return m_reading; }
    bool parsing() const noexcept { return m_parsing; }
    bool parsingDefs() const noexcept { return m_parsingDefs; }
    bool writing() const noexcept { return m_writing; }
    bool importing() const noexcept { return m_importing; }

    // ---- Loading node libraries (qnd/scene_loaddefs.cpp) --------------------------------
    bool loadDefsInternal(String path);
    bool loadDefsLib(String text, String path, LibRecord*& lib);
    bool parseDefsInternal(String text, LibRecord* lib);
    bool loadDefProcs(LibRecord* lib, NodeList const& earlier);
    bool loadDefIcons(LibRecord* lib);

    // ---- Shared definitions (scene_shared_defs.cpp) --------------------------------------
    // Gives the scene the core definitions read once for the process, without
    // a copy; false when this scene must read them itself
    // (qnd/scene_core_defs.cpp, beside the loader that reads them).
    bool shareCoreDefinitions();
    // Whether a type of that exact name is defined; shared definitions stay
    // shared.
    bool definesType(String const& type) const;
    // The names of every type a node can be made of (abstract ones left
    // out), in definition order; shared definitions stay shared.
    StringVector concreteTypes() const;
    // The prototype a new node of the type is copied from: the scene's own,
    // else a shared one (set `shared`), which must only be read; null for an
    // unknown type.
    interfaces::INode* prototypeToCopy(String const& type, bool& shared) const;
    // Puts a node copied from a shared prototype on the scene's own metadata
    // and base list of its type.
    void adoptShared(interfaces::INode* made);
    // Makes the shared definitions the scene's own, in their places before
    // the ones defined since; nothing when there are none. Every operation
    // that hands out a prototype, or changes the definitions, calls it first.
    void ownSharedDefinitions() const;

    // ---- Node names (scene_names.cpp) ----------------------------------------------------
    String createNodeName(String name, String type, bool& illegal);
    // createNode's work; `made` holds the node, when one was made, through
    // the announcements that the locks hold back.
    void createNodeHeld(String type, String name, String displayName, quelt_sdk::Node& made);
    void cloneNodeHeld(interfaces::INode* node, bool deep, bool uniqueDisplayName, quelt_sdk::Node& made);
    void convertNodeHeld(interfaces::INode* node, String type, quelt_sdk::Node& made);
    // The node made for a caller, once its announcements are over: null when
    // an observer removed it meanwhile (`made` then holds its last reference).
    interfaces::INode* stillHeld(quelt_sdk::Node const& made) const;
    String importedName(String name) const;
    void addToNameMap(String name);
    void removeFromNameMap(String name);
    void ensureNameMap();
    bool nameTaken(String const& base, unsigned long long number, String const& name) const;

    // ---- Node cloning (scene_clone_nodes.cpp) ---------------------------------------------
    // Moves one input of a deep copy, and its elements and members, from the
    // nodes the source linked to onto their copies, found by the sources'
    // names through the import name map.
    void postprocessClonedInput(interfaces::IInput* input);

    // ---- Dirty state (scene_dirty.cpp) ----------------------------------------------------
    bool isDirtyStateCached() const noexcept;
    void setDirty() noexcept { markDirty(); }

    // ---- Internal access ----------------------------------------------------------------
    // The nodes in creation order; read without a lock by the node iterators.
    NodeList const& nodeList() const noexcept { return m_nodes; }
    std::recursive_mutex& defsMutex() const noexcept { return m_defsMutex; }
    std::recursive_mutex& nodesMutex() const noexcept { return m_nodesMutex; }

    // Calls f once for every node kept in m_removedNodes, over a copy, so f
    // may restore or erase removed nodes meanwhile. Order: the map's order of
    // names, then the order within a name.
    template <class F>
    void foreachRemoved(F&& f)
    {
        ds::Vector<NodeList> const lists = m_removedNodes.values();
        for (NodeList const& list : lists) {
            NodeList const nodes(list);
            for (interfaces::INode* node : nodes)
                f(node);
        }
    }

    // Clears the scene pointers of a node leaving the scene for good.
    static void detachNode(interfaces::INode* node) noexcept;

    // ---- Scene files (scene_files.cpp: file types, qsa text; scene_read.cpp: reading) ----
    // A read changes the scene as one transaction over its tables: what the
    // read adds goes again, and what it took out comes back, when it fails.
    friend class ReadTransaction;

protected:
    // ---- Fields, in their declaration order ------------------------------------------
    std::atomic<uint32_t> m_refCount{0};
    unsigned long long m_id;
    String m_location;
    unsigned long long m_fileVersion = QSX_FILE_VERSION_CURRENT;
    String m_fileTime;
    StringVector m_fileComments;
    bool m_reading = false;
    bool m_parsing = false;
    bool m_parsingDefs = false;
    bool m_writing = false;
    bool m_importing = false;
    mutable std::recursive_mutex m_defsMutex;
    mutable std::recursive_mutex m_nodesMutex;
    ds::HashMap<String, interfaces::INode*> m_defsByType;
    ds::HashMap<String, interfaces::INode*> m_nodesByName;
    ds::HashMap<String, NodeList> m_removedNodes;
    NodeList m_defs;
    // Prototypes taken out of the registry by clearDefs: still alive for
    // whoever holds them, and cut loose and released with the scene.
    NodeList m_clearedDefs;
    // Definitions held without a copy: the source scene's prototypes come
    // before those of m_defs, which then holds only the types defined since.
    // The metadata and base lists of the nodes made from them are the
    // scene's own, one twin per shared object (see scene_shared_defs.cpp).
    struct SharedDefinitions {
        RefersTo<Scene> source;
        MetadataTwins metadata;
        ds::HashMap<String, StringVector> bases;
    };
    SharedDefinitions m_shared;
    NodeList m_nodes;
    NameSequences m_nameSeqs;
    ds::HashMap<String, String> m_importNames;
    ds::Vector<SceneObserver*> m_observers;
    mutable std::recursive_mutex m_observersMutex;
    ds::HashMap<String, RefersTo<interfaces::ILibInfo>> m_libs;
    std::atomic<int64_t> m_eventsDisabled{0};
    std::atomic<int64_t> m_eventGroupDepth{0};
    UndoManager m_undo;
    mutable std::recursive_mutex m_undoMutex;
    unsigned long long const m_invalidHash = ~0ull;
    std::atomic<unsigned long long> m_hash{~0ull};
    std::atomic<unsigned long long> m_hashExclusionKey{~0ull};
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_dirtyStateCached{false};
    std::atomic<std::uint64_t> m_changes{0};
    mutable std::mutex m_ocioMutex;
    bool const m_counted = true; // false for the definition source alone

private:
    // One observer pass: over a copy of the list, calling only the observers
    // still subscribed at the moment of their call; held back while the
    // thread holds a data lock.
    template <class F>
    void observerPass(F&& call);
    // One call of a pass; an exception the observer throws is warned of and dropped.
    template <class F>
    static void callObserver(F const& call, SceneObserver* observer);
    bool suppressed() const noexcept;

    static std::atomic<unsigned long long> s_IDs;
    static std::atomic<int32_t> s_instCount;
};

// Whether the scene defines a type of that exact name, without making shared
// definitions its own when it is the internal scene.
bool definesType(interfaces::IScene* scene, String const& type);

// The name without the marker texts that undo and redo put before a node's
// name when they remove or restore it: the first occurrence of each of
// "$undo_add$", "$redo_add$", "$undo_remove$" and "$redo_remove$", in turn.
String removeUndoPrefixes(String name);

// Holds the definitions and nodes locks of two scenes, taken in the one order
// the header comment gives, and counted for the thread as DataLock counts.
// One scene (or the same scene twice) takes its own two; a null scene is
// skipped.
class ScenePairLock {
public:
    ScenePairLock(Scene const* a, Scene const* b);
    ScenePairLock(ScenePairLock const&) = delete;
    ScenePairLock& operator=(ScenePairLock const&) = delete;
    ~ScenePairLock();

private:
    Scene const* m_first = nullptr;
    Scene const* m_second = nullptr;
};

} // namespace tq::quelt_sdk::impl

// C entry points: a new scene with a reference count of 0 (the first handle
// takes the first reference), and the number of scenes alive.
extern "C" TQ_API tq::quelt_sdk::interfaces::IScene* impl_createScene();
extern "C" TQ_API long long impl_sceneInstanceCount();
