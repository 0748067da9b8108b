/*
 * Gives node libraries and handles a purely abstract view of a whole scene, so callers depend on
 * slot positions and not on an implementation. Definitions come from libraries or text, nodes are
 * created by type name, and queries then return single nodes, iterators or scene-graph paths.
 * Texts and lists travel as String and StringVector values, while nodes, inputs and libraries
 * travel as pointers whose ownership depends on the method. Undo and event groups have separate
 * push, pop and query calls.
 */
#pragma once

// The scene interface behind the public Scene handle.
//
// The order of the operations is the order of the virtual-table slots, which
// separately built node libraries call into: never reorder, insert or remove.
//
// Results: nodes, libraries and inputs are lent (the scene keeps them; a
// holder takes a reference of its own). Node iterators, path iterators and
// paths come with one reference that the receiver releases. A cloned scene
// comes with none: the first handle takes the first.

#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk {

// Pointers are all the interface needs of these two, so forward declarations suffice. Code that
// derives from them or calls them must include their full definitions.
class SceneObserver;
class SceneProgress;

namespace interfaces {

// Every operation is pure, so a concrete scene must override them all. Const covers the scene
// object alone: findNode() and similar const queries hand out a non-const INode*, through which
// the node can still be changed.
class IScene : public IRefCounted {
public:
    // Identity and scene-file header.
    virtual unsigned long long id() const = 0;
    virtual unsigned long long hash(StringVector exclude) const = 0;
    virtual unsigned long long fileVersion() const = 0;
    virtual String fileTime() const = 0;
    virtual StringVector fileComments() const = 0;

    // Observers.
    virtual bool subscribe(SceneObserver* observer) = 0;
    virtual bool unsubscribe(SceneObserver* observer) = 0;
    virtual bool unsubscribeAll() = 0;

    // Node libraries and node definitions.
    virtual StringVector libIDs() const = 0;
    virtual StringVector libPaths() const = 0;
    virtual ILibInfo* libInfo(String id) const = 0;
    virtual unsigned long long defCount() const = 0;
    virtual StringVector defCategories() const = 0;
    virtual INodeIterator* defs(String category) const = 0;
    // Takes the library object, not its id: go from libIDs() through libInfo() to here. The
    // library is lent, but the iterator returned must be released.
    virtual INodeIterator* defsForLib(ILibInfo const* lib) const = 0;
    virtual unsigned long long clearDefs() = 0;
    virtual bool parseDefs(String text) = 0;
    virtual bool loadDefs(String path) = 0;
    virtual INode* defineNode(String type) = 0;
    virtual INode* findDefType(String type) const = 0;
    virtual INode* findDefAt(unsigned long long index) const = 0;

    // Nodes.
    virtual unsigned long long nodeCount() const = 0;
    // Three adjacent String arguments: swapping name and displayName still compiles.
    virtual INode* createNode(String type, String name, String displayName) = 0;
    virtual INode* convertNode(INode* node, String type) = 0;
    virtual INode* cloneNode(INode* node, bool deep, bool uniqueDisplayName) = 0;
    virtual INode* cloneNodeByID(String id, bool deep, bool uniqueDisplayName) = 0;
    // The clones are reached through the iterator. To keep one after releasing it, take a
    // reference on the node first.
    virtual INodeIterator* cloneNodesByID(StringVector ids, bool deep, bool uniqueDisplayName) = 0;
    virtual unsigned long long clearNodes(bool unreferencedOnly, StringVector types) = 0;
    virtual bool canRemoveNode(INode* node) const = 0;
    virtual bool removeNode(INode* node) = 0;
    virtual bool removeNodeByID(String id) = 0;
    virtual StringVector removeNodes(String type) = 0;
    virtual StringVector removeNodesByID(StringVector ids) = 0;
    // Works from an id, so a caller removing a node by pointer should read INode::id() beforehand.
    // removeNodes() and removeNodesByID() return string lists instead of a bool.
    virtual INode* restoreNode(String id) = 0;
    virtual INode* findNode(String id) const = 0;

    // Queries.
    virtual INodeIterator* findNodes(StringVector ids, bool topoSort, bool keepDependencies) const = 0;
    virtual StringVector nodeTypes() const = 0;
    virtual StringVector nodeNamesByType(String type) const = 0;
    virtual StringVector nodeNamesByTypes(StringVector types) const = 0;
    virtual INodeIterator* nodesByType(String type, bool topoSort) const = 0;
    virtual INodeIterator* nodesByTypes(StringVector types, bool topoSort) const = 0;
    virtual INodeIterator* nodesForLib(ILibInfo const* lib) const = 0;

    // Scene-graph paths from the world node.
    virtual IPathIterator* pathsByType(String type, bool cull) const = 0;
    virtual IPathIterator* pathsByTypes(StringVector types, bool cull) const = 0;
    virtual IPathIterator* pathsToNode(INode* node, bool cull) const = 0;
    virtual IPathIterator* pathsToID(String id, bool cull) const = 0;
    // Differs in ownership from a path yielded by pathsToNode(): that one is lent by its iterator,
    // this one carries its own reference to release.
    virtual IPath* firstPathToNode(INode* node, bool cull) const = 0;
    virtual IPath* firstPathToID(String id, bool cull) const = 0;
    virtual IInput* parseInputPath(String path) = 0;

    // Well-known nodes; with create set, the missing structural ones are made.
    virtual INode* global(bool create) const = 0;
    // Const even though create may add a node, so a call with create set is not a pure read.
    virtual INode* state(bool create) const = 0;
    virtual INode* world(bool create) const = 0;
    virtual INode* settings(bool create) const = 0;
    virtual String ocioConfig() const = 0;
    virtual String applyOcioConfig() const = 0;
    virtual String colorSpace() const = 0;
    virtual INode* camera() const = 0;
    virtual INode* environment() const = 0;
    virtual INode* sun() const = 0;
    virtual INode* solarContext() const = 0;
    virtual INode* groundPlane() const = 0;
    virtual math::Mat4d axisSystem() const = 0;
    virtual math::Vec3d scale() const = 0;
    virtual INode* beautyPass() const = 0;
    // Close in name to beautyPass() but not in ownership: the single pass is lent, this iterator
    // must be released.
    virtual INodeIterator* beautyPasses() const = 0;
    virtual INodeIterator* extraPasses() const = 0;
    virtual INodeIterator* allPasses() const = 0;
    virtual INode* defaultMaterial() const = 0;
    virtual INode* overrideMaterial() const = 0;
    virtual INodeIterator* stateDependencies(StringVector exclude, bool topoSort) const = 0;
    virtual INodeIterator* unreferencedNodes(StringVector types) const = 0;

    // Files, locations and output paths.
    virtual bool parse(String text) = 0;
    virtual String serialize(bool withDefaults, SceneProgress* progress) const = 0;
    virtual StringVector supportedFileTypes() const = 0;
    virtual bool canRead(String path) const = 0;
    // The flag precedes progress here but follows it in import(). A pointer converts to bool, so
    // read(path, progress, nullptr) compiles, with merge true for any non-null progress and no
    // progress object passed.
    virtual INode* read(String path, bool merge, SceneProgress* progress) = 0;
    virtual INode* import(String path, SceneProgress* progress, bool select) = 0;
    virtual bool write(String path, SceneProgress* progress) = 0;
    // Put the result in a handle at once: its reference takes the count from 0 to 1, and dropping
    // the raw pointer leaves nobody to release the copy.
    virtual IScene* clone() const = 0;
    virtual String applyMacros(String text) const = 0;
    virtual String location(bool applyMacros) const = 0;
    virtual String setLocation(String location) = 0;
    // An override that keeps this parameter name hides the applyMacros() method in its body and
    // must call it as this->applyMacros(text).
    virtual String outputName(bool applyMacros) const = 0;
    virtual String outputDir(bool applyMacros) const = 0;
    virtual String outputPath(INode* pass) const = 0;
    virtual String resolveInputPath(INode* node, bool update) = 0;
    virtual bool resolveInputPaths(bool update) = 0;
    virtual long long numThreads(bool interactive) const = 0;
    virtual String qsiPath(INode* pass) const = 0;
    virtual String qsiTempPath(INode* pass) const = 0;
    virtual bool canResumeQsi(INode* pass) const = 0;
    virtual String htmlHelp(String lang) const = 0;
    // The error argument is a non-const reference, so it needs a named String; a literal or
    // temporary does not bind.
    virtual String writeHtmlHelp(String& error, String lang) = 0;
    virtual bool showHtmlHelp(String& error, String lang) = 0;

    // Undo and redo.
    virtual void enableUndo() = 0;
    virtual void disableUndo() = 0;
    virtual bool undoEnabled() const = 0;
    virtual long long undoLimit() const = 0;
    virtual void setUndoLimit(long long limit) = 0;
    virtual void clearUndo() = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // The count is unsigned: passing -1 arrives as 18446744073709551615, unlike setUndoLimit(),
    // whose argument is signed.
    virtual bool undo(unsigned long long count) = 0;
    virtual bool redo(unsigned long long count) = 0;
    virtual StringVector undoList() const = 0;
    virtual StringVector redoList() const = 0;
    virtual void pushUndoGroup() = 0;
    // The texts are supplied on closing the group, so they can describe what was actually done.
    // Redo comes first, and swapped arguments still compile.
    virtual void popUndoGroup(String redoDesc, String undoDesc) = 0;
    virtual bool inUndoGroup() const = 0;

    // Events.
    virtual void enableEvents() = 0;
    virtual void disableEvents() = 0;
    virtual bool eventsEnabled() const = 0;
    virtual void pushEventGroup() = 0;
    virtual void popEventGroup() = 0;
    virtual bool inEventGroup() const = 0;

    virtual bool isDirty() const = 0;

    // Resource files.
    virtual StringVector allResources(bool includeMissing) = 0;
    virtual StringVector referencedResources(bool includeMissing) = 0;
    // The flag's sense turns round here: true narrows this list to referenced files, whereas true
    // widens the two lists above with missing ones.
    virtual StringVector missingResources(bool referencedOnly) = 0;
    virtual bool gatherResources(bool log) = 0;
};

} // namespace interfaces

} // namespace tq::quelt_sdk
