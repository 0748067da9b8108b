#pragma once

// The internal node: one class for the prototype of a node type (made by the
// definition registry, filled by the definition reader) and for the nodes of
// a scene (clones of a prototype). A node owns its inputs and outputs, keeps
// its type's labels, help texts, layout and procedures, and reports changes
// to its observers and to its scene.
//
// Sources of the family: node.cpp (record, construction, destruction, the
// creation, look-up and removal of inputs and outputs). The other node
// operations (identity and cloning, paths, procedures, file paths, point
// cloud, icon and help) have sources of their own. Those that act on the
// node's scene sit with the scene, so that the model includes nothing of it:
// quelt_sdk/scene/node_notify.cpp (observers, change notifications and their
// undo groups), scene/node_dirty.cpp (the dirty state, the dependency
// iterator) and scene/queries/node_children.cpp (the scene graph). Where an
// operation is not in the library yet, an *_interim.cpp file stands in for it
// and goes when the real one lands (the mesh check: quelt_sdk/mesh/). A
// family that needs members beyond the interface adds their declarations
// below in a commented block of its own.
//
// The record is public: the node's sibling sources and the scene reach it
// directly, as they do the input's.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "core/tq_export.h"
#include "core/containers/tq_hashmap.h"
#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrpath.h" // attribute paths block
#include "quelt_sdk/model/direct_colour.h"
#include "quelt_sdk/model/localized_texts.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "quelt_sdk/interfaces/node.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tq::quelt_sdk {

// The 3D texture state of texture3d nodes (texture nodes own its definition).
struct Texture3D;

namespace impl {

class LibInfo;
class LinkBatch;

class Node : public interfaces::INode, public NodeHooks {
public:
    // An empty node: no scene, no type, no name.
    Node();
    // A node of a type in a scene; prototypes have an empty name.
    Node(interfaces::IScene* scene, String type, String name);
    Node(Node const&) = delete;
    Node& operator=(Node const&) = delete;
    ~Node() override;

    // ---- Counting ---------------------------------------------------------------------
    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            destroy(this);
    }
    std::int32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }
    // Deletes the node; one whose last reference goes while another node
    // is being deleted on this thread is deleted after it, not inside it.
    static void destroy(Node* node) noexcept;

    // Live nodes of the process (constructed and cloned, not yet destroyed).
    static std::atomic<std::int32_t> s_instCount;

    // ---- Scenes -----------------------------------------------------------------------
    // The local scene when asked for and set, else the global one.
    interfaces::IScene* scene(bool local) const override;
    void setGlobalScene(interfaces::IScene* scene) noexcept { m_globalScene = scene; }
    void setLocalScene(interfaces::IScene* scene) noexcept { m_localScene = scene; }

    // ---- IInputContainer: top-level inputs ----------------------------------------------
    interfaces::IInput* createInput(String name, AttrType type) override;
    interfaces::IInput* createArray(String name, AttrType elementType) override;
    bool hasInputNamed(String name, AttrType type) const override;
    bool hasInputAt(unsigned long long index, AttrType type) const override;
    unsigned long long inputCount() const override { return m_inputs.size(); }
    // A missing name is logged, then made as an untyped input.
    interfaces::IInput* inputNamed(String name) override;
    interfaces::IInput* inputAt(unsigned long long index) const override;
    bool removeInputNamed(String name) override;
    bool removeInputAt(unsigned long long index) override;
    bool removeLastInput() override;
    bool clearInputs() override;

    // ---- INode ----------------------------------------------------------------------------
    bool subscribe(NodeObserver* observer) override;
    bool unsubscribe(NodeObserver* observer) override;
    bool unsubscribeAll() override;
    interfaces::IInput* meta() const override;
    unsigned long long hash(StringVector exclude) const override;
    bool dirty(bool dependencies) const override;
    void setDirty(bool dirty) override;

    String type() const override;
    String typeDesc() const override;
    StringVector bases() const override;
    interfaces::INode* convertTo(String type) override;
    bool isAbstract() const override;
    bool isInternal() const override;
    bool isTypeOf(String type) const override;
    bool isTypeOfAny(StringVector types) const override;
    String id() const override;
    String name() const override;
    String label(String lang) const override;
    String help(String lang) const override;
    interfaces::ILayout* layout() const override { return m_layout; }
    // The new layout is counted before the old one is released.
    void setLayout(interfaces::ILayout* layout) override;
    String displayName() const override;
    bool setDisplayName(String name) override;

    interfaces::IInput* findInput(String nameOrPath) const override;
    interfaces::IOutput* findOutput(String nameOrPath) const override;
    interfaces::IInput* parseInputPath(String path) override;
    bool hasOutputNamed(String name, AttrType type) const override;
    bool hasOutputAt(unsigned long long index, AttrType type) const override;
    unsigned long long outputCount() const override { return m_outputs.size(); }
    interfaces::IOutput* outputNamed(String name) const override;
    interfaces::IOutput* outputAt(unsigned long long index) const override;
    // Node, Buffer, Array and Object are refused: a Buffer output is made
    // with a data type.
    interfaces::IOutput* createOutput(String name, AttrType type) override;
    bool removeOutputNamed(String name) override;
    bool removeOutputAt(unsigned long long index) override;
    bool removeLastOutput() override;
    bool clearOutputs() override;

    bool isPath() const override;
    String asPath() const override;
    bool setPath(String path) override;
    bool setPathByParts(String dir, String file, String ext) override;

    interfaces::INodeIterator* children(long long depth) const override;
    long long indexIn(interfaces::INode* parent) const override;
    bool parentTo(interfaces::INode* parent) override;
    bool unparentFrom(interfaces::INode* parent) override;
    interfaces::IPathIterator* pathsForType(String type, bool visibleOnly) const override;
    interfaces::IPathIterator* pathsForTypes(StringVector types, bool visibleOnly) const override;
    interfaces::IPathIterator* pathsToNode(interfaces::INode* node, bool visibleOnly) const override;
    interfaces::IPathIterator* pathsToID(String id, bool visibleOnly) const override;
    interfaces::IPath* firstPathToNode(interfaces::INode* node, bool visibleOnly) const override;
    interfaces::IPath* firstPathToID(String id, bool visibleOnly) const override;

    interfaces::ILibInfo* libInfo() const override;
    String libPath() const override;
    String libID() const override;
    bool hasNodeInit() const override;
    bool hasNodePrep() const override;
    bool hasNodeEval() const override;
    bool hasNodeModify() const override;
    bool hasNodeChanged() const override;
    bool hasNodeFree() const override;
    bool nodeInit() override;
    bool nodePrep() override;
    bool nodeEval(EvalCtx* ctx, void* out) const override;
    bool nodeModify(interfaces::ModifyFlags* flags, interfaces::INode* target) override;
    bool nodeChanged(interfaces::IInput* input) override;
    bool nodeFree() override;
    interfaces::NodeInitProc fnNodeInit() const override;
    interfaces::NodePrepProc fnNodePrep() const override;
    interfaces::NodeEvalProc fnNodeEval() const override;
    interfaces::NodeModifyProc fnNodeModify() const override;
    interfaces::NodeChangedProc fnNodeChanged() const override;
    // The binding through which `output` may be read without evaluating
    // this node (direct_colour.h), from the type's Direct procedure; null
    // when the type has none or that output must be evaluated. Asked on
    // the scene thread, as a material prepares.
    DirectColour const* directColour(interfaces::IOutput const* output) const;
    void* data() const override;

    String svgIcon(bool ownOnly) const override;
    String htmlHelp(bool standalone, String unused) const override;
    interfaces::INodeIterator* dependencies(bool sorted, bool downstream) const override;
    String serialize(bool withDeps, bool withDefaults) const override;
    interfaces::INode* clone(bool deep) override;
    String checkMesh() const override;
    unsigned long long pointCloudCount() const override;
    BufRef pointCloud(double fraction, long long maxCount) override;
    interfaces::ISvg* renderSvg(int xres, int yres, unsigned int bg, bool bgr) const override;

    // ---- Own virtual operation --------------------------------------------------------
    // A Buffer output of element type dataType.
    virtual interfaces::IOutput* createOutput(String name, DataType dataType);

    // ---- Change notifications (NodeHooks and the scene's calls) ---------------------------
    // Each marks the node dirty; a quiet node tells nobody more.
    void onInputAdded(interfaces::IInput const* input) override;
    void onInputRemoved(interfaces::IInput const* input) override;
    void onOutputAdded(interfaces::IOutput const* output);
    void onOutputRemoved(interfaces::IOutput const* output);
    // old: the input's previous value, valid only during the call.
    void onInputChanged(interfaces::IInput const* input, AttrData const* old) override;
    void onInputConnected(interfaces::IInput const* input, interfaces::IOutput const* now,
                          interfaces::IOutput const* before) override;
    void notifyRemoved();
    void notifyConverted(interfaces::INode* newNode);
    bool quiet() const override { return m_quiet; }
    void setQuiet(bool quiet) override { m_quiet = quiet; }

    // ---- Look-ups shared by the node's sources ---------------------------------------------
    // The "_meta" Object input, or null; never creates it.
    interfaces::IInput* metaNoCreate() const;
    // First match ignoring ASCII case; null, with the not-found error, when none.
    interfaces::IInput* findInputByName(String name) const;
    interfaces::IInput* findInputByIndex(unsigned long long index) const;
    interfaces::IOutput* findOutputByName(String name) const;
    interfaces::IOutput* findOutputByIndex(unsigned long long index) const;
    // The existing attribute of that name (with a warning when it is of
    // another kind), or null when there is none.
    interfaces::IInput* checkExistingInput(String name, AttrType type, AttrType elementType, DataType dataType);
    interfaces::IOutput* checkExistingOutput(String name, AttrType type, DataType dataType);

    // ---- Modification bracket of the geometry modifiers --------------------------------------
    bool modifying() const noexcept { return m_modifying; }
    void beginModification() noexcept { m_modifying = true; }
    void endModification() noexcept { m_modifying = false; }

    // ---- Identity, cloning and procedures (members outside the interface) -----------------
    // A copy of this node for a scene under a name, with one reference for the caller.
    // With `links`, the copy's connections and node references are made
    // through it, and checked for cycles when its owner finishes it.
    Node* clone(interfaces::IScene* scene, String name, LinkBatch* links = nullptr) const;
    // Binds the node to a node library and takes its procedures.
    bool initLibInfo(LibInfo* lib);
    // Stashes the inputs that the node's modifiers change.
    void stash();
    static void stash(interfaces::IInput* input, StringVector const& names);

    // ---- Attribute paths (member outside the interface; node_paths.cpp) ----------------
    // The input a parsed path names; its first token is this node's name (the
    // scene found the node by it). Missing array elements are appended on
    // the way, up to maxPathArrayElements; a missing named input is never
    // made. Null on failure.
    interfaces::IInput* parseInputPath(ds::Vector<PathParser::Token> const& tokens);

    // ---- Record -------------------------------------------------------------------------------
    std::atomic<std::int32_t> m_refCount{0};
    ds::Vector<NodeObserver*> m_observers;
    mutable std::recursive_mutex m_observerMutex;
    interfaces::IScene* m_globalScene = nullptr; // not counted
    interfaces::IScene* m_localScene = nullptr;  // not counted
    String m_type;
    StringVector m_bases;
    bool m_abstract = false;
    bool m_internal = false;
    String m_name;
    bool m_dirty = false;
    bool m_quiet = false;
    bool m_modifying = false;
    // Point-cloud cache: the node owns the data (C allocator).
    BufRefT<math::Pos3f> m_cloud;
    unsigned long long m_cloudHash = 0;
    double m_cloudFraction = 1.0;
    long long m_cloudMaximum = -1;
    ds::Vector<interfaces::IInput*> m_inputs;   // one reference each
    ds::Vector<interfaces::IOutput*> m_outputs; // one reference each
    LocalizedTexts m_labels;                    // by language
    LocalizedTexts m_helps;                     // by language
    interfaces::ILayout* m_layout = nullptr;    // counted
    RefersTo<interfaces::ILibInfo> m_libInfo;
    interfaces::NodeInitProc m_nodeInitProc = nullptr;
    interfaces::NodePrepProc m_nodePrepProc = nullptr;
    interfaces::NodeEvalProc m_nodeEvalProc = nullptr;
    NodeDirectProc m_nodeDirectProc = nullptr;
    interfaces::NodeModifyProc m_nodeModifyProc = nullptr;
    interfaces::NodeFreeProc m_nodeFreeProc = nullptr;
    interfaces::NodeChangedProc m_nodeChangedProc = nullptr;
    // Set while the Changed procedure runs, so that changes it makes do not
    // run it again.
    std::atomic<std::uint32_t> m_changedGuard{0};
    String m_svgIcon;
    void* m_data = nullptr; // made by the Init procedure, deleted by Free
    // Made for texture3d nodes by whoever defines the state, with the
    // function that destroys it.
    std::unique_ptr<Texture3D, void (*)(Texture3D*)> m_texture3d{nullptr, nullptr};
    bool m_isTexture3d = false;

private:
    // The two constructors share this; the count is raised last.
    void construct();
    // hash() worked out, without the memo of shared nodes.
    unsigned long long hashOfValues(StringVector const& skip) const;
    // Empties the point-cloud cache (data released, keys reset).
    void resetCloud() noexcept;
};

// Makes an array input hold an element at the index (a negative index: a new
// one at the end) and returns it; null, with a message, when that would grow
// the array past maxPathArrayElements or the array stops growing. The path
// walks of nodes and of the scene readers share it.
interfaces::IInput* elementOf(interfaces::IInput* array, long long index);

// ---- What the node needs of its outputs beyond IOutput ---------------------------------
// Supplied by the output family: a new output with one reference for the
// caller, of a value type or a Buffer output of an element type, and the
// clearing of an output's node reference when its node goes.
interfaces::IOutput* makeOutput(interfaces::INode* node, String name, AttrType type);
interfaces::IOutput* makeBufferOutput(interfaces::INode* node, String name, DataType dataType);
void orphanOutput(interfaces::IOutput* output);

// Groups the scene's undo records of one notification: opens an undo group
// on the scene when undo is enabled and none is open, and closes it at the
// end of the scope.
class NodeChangeScope {
public:
    explicit NodeChangeScope(interfaces::IScene* scene);
    ~NodeChangeScope();
    NodeChangeScope(NodeChangeScope const&) = delete;
    NodeChangeScope& operator=(NodeChangeScope const&) = delete;

private:
    interfaces::IScene* m_scene = nullptr; // set only when a group was opened
};

} // namespace impl

} // namespace tq::quelt_sdk

extern "C" TQ_API long long impl_nodeInstanceCount();
