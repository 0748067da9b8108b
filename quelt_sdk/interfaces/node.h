#pragma once

// The node interface, the node procedures a node type binds, and the observer
// a host attaches to one node. The slot orders are a binary interface that
// separately built node libraries call into.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk {

namespace interfaces {

// The native procedures of a node type, exported by its node library under
// the type's name with these suffixes. True is success.
using NodeInitProc = bool (*)(INode* node, void** data);
using NodePrepProc = bool (*)(INode* node, void* data);
using NodeEvalProc = bool (*)(EvalCtx* ctx, void* out);
using NodeModifyProc = bool (*)(INode* node, ModifyFlags* flags, INode* target);
using NodeChangedProc = bool (*)(IInput* input);
using NodeFreeProc = bool (*)(INode* node, void** data);

// Object results are lent, except: the iterators and paths of the hierarchy,
// path and dependency queries come with one reference for the receiver, and
// renderSvg() returns a new icon with none (the first handle owns it).
class INode : public IRefCounted, public IInputContainer {
public:
    virtual bool subscribe(NodeObserver* observer) = 0;
    virtual bool unsubscribe(NodeObserver* observer) = 0;
    virtual bool unsubscribeAll() = 0;
    virtual IInput* meta() const = 0; // the "_meta" Object input, made on first use
    virtual IScene* scene(bool local) const = 0;
    virtual unsigned long long hash(StringVector exclude) const = 0;
    virtual bool dirty(bool dependencies) const = 0;
    virtual void setDirty(bool dirty) = 0;

    // Type and identity.
    virtual String type() const = 0;
    virtual String typeDesc() const = 0;
    virtual StringVector bases() const = 0;
    virtual INode* convertTo(String type) = 0;
    virtual bool isAbstract() const = 0;
    virtual bool isInternal() const = 0;
    virtual bool isTypeOf(String type) const = 0;
    virtual bool isTypeOfAny(StringVector types) const = 0;
    virtual String id() const = 0;
    virtual String name() const = 0;
    virtual String label(String lang) const = 0;
    virtual String help(String lang) const = 0;
    virtual ILayout* layout() const = 0;
    virtual void setLayout(ILayout* layout) = 0;
    virtual String displayName() const = 0;
    virtual bool setDisplayName(String name) = 0;

    // Inputs beyond IInputContainer, and outputs.
    virtual IInput* findInput(String nameOrPath) const = 0; // never creates
    virtual IOutput* findOutput(String nameOrPath) const = 0;
    virtual IInput* parseInputPath(String path) = 0;
    virtual bool hasOutputNamed(String name, AttrType type) const = 0;
    virtual bool hasOutputAt(unsigned long long index, AttrType type) const = 0;
    virtual unsigned long long outputCount() const = 0;
    virtual IOutput* outputNamed(String name) const = 0;
    virtual IOutput* outputAt(unsigned long long index) const = 0;
    virtual IOutput* createOutput(String name, AttrType type) = 0;
    virtual bool removeOutputNamed(String name) = 0;
    virtual bool removeOutputAt(unsigned long long index) = 0;
    virtual bool removeLastOutput() = 0;
    virtual bool clearOutputs() = 0;

    // File-path nodes ("dir", "file" and "ext" inputs).
    virtual bool isPath() const = 0;
    virtual String asPath() const = 0;
    virtual bool setPath(String path) = 0;
    virtual bool setPathByParts(String dir, String file, String ext) = 0;

    // Scene-graph hierarchy and paths.
    virtual INodeIterator* children(long long depth) const = 0;
    virtual long long indexIn(INode* parent) const = 0;
    virtual bool parentTo(INode* parent) = 0;
    virtual bool unparentFrom(INode* parent) = 0;
    virtual IPathIterator* pathsForType(String type, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsForTypes(StringVector types, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsToNode(INode* node, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsToID(String id, bool visibleOnly) const = 0;
    virtual IPath* firstPathToNode(INode* node, bool visibleOnly) const = 0;
    virtual IPath* firstPathToID(String id, bool visibleOnly) const = 0;

    // Node library and procedures.
    virtual ILibInfo* libInfo() const = 0;
    virtual String libPath() const = 0;
    virtual String libID() const = 0;
    virtual bool hasNodeInit() const = 0;
    virtual bool hasNodePrep() const = 0;
    virtual bool hasNodeEval() const = 0;
    virtual bool hasNodeModify() const = 0;
    virtual bool hasNodeChanged() const = 0;
    virtual bool hasNodeFree() const = 0;
    virtual bool nodeInit() = 0;
    virtual bool nodePrep() = 0;
    virtual bool nodeEval(EvalCtx* ctx, void* out) const = 0;
    virtual bool nodeModify(ModifyFlags* flags, INode* target) = 0;
    virtual bool nodeChanged(IInput* input) = 0;
    virtual bool nodeFree() = 0;
    virtual NodeInitProc fnNodeInit() const = 0;
    virtual NodePrepProc fnNodePrep() const = 0;
    virtual NodeEvalProc fnNodeEval() const = 0;
    virtual NodeModifyProc fnNodeModify() const = 0;
    virtual NodeChangedProc fnNodeChanged() const = 0;
    virtual void* data() const = 0;

    // Icons, documentation, dependencies and copies.
    virtual String svgIcon(bool ownOnly) const = 0;
    virtual String htmlHelp(bool standalone, String unused) const = 0;
    virtual INodeIterator* dependencies(bool sorted, bool downstream) const = 0;
    virtual String serialize(bool withDeps, bool withDefaults) const = 0;
    virtual INode* clone(bool deep) = 0;
    virtual String checkMesh() const = 0;
    virtual unsigned long long pointCloudCount() const = 0;
    virtual BufRef pointCloud(double fraction, long long maxCount) = 0;
    virtual ISvg* renderSvg(int xres, int yres, unsigned int bg, bool bgr) const = 0;
};

} // namespace interfaces

// Implemented by a host to watch one node; the node never owns or deletes it.
// Calls arrive on the thread that changed the node, with the node's observer
// lock held, so an observer may subscribe and unsubscribe from inside a call.
class NodeObserver {
public:
    virtual void onRemoved() = 0; // the node was removed from its scene
    // Keeps its place in the slot order; the library never calls it.
    virtual void onReserved() {}
    virtual void onConverted(Node newNode) = 0;
    virtual void onInputChanged(Input input) = 0;
    virtual void onInputConnected(Input input) = 0; // connected, disconnected or reconnected

protected:
    ~NodeObserver() = default;
};

} // namespace tq::quelt_sdk
