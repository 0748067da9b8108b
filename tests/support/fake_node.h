/*
 * Two layered class templates supply fixed answers for an interface, so a test can derive from
 * them and replace single methods. FakeInputContainer overrides the input-list part of whatever
 * interface it is given, and FakeNode stacks on it, passing its own Base through, and overrides
 * the rest. The answers are constants apart from the id text, which is the one piece of state and
 * is set at construction. No method here calls another, so replacing one leaves its relatives
 * answering as before. Because each method is marked override, a signature that drifts from the
 * interface stops the build instead of quietly adding a new function.
 */
#pragma once

// The suite's one stand-in for a node: every slot of the node interface
// answers as a node with nothing would (no inputs, outputs, paths, procedures,
// library or icon; its id as name and display name), so a test overrides only
// what it looks at. `Base` is the node interface with the test's own way of
// counting references (and any further interface the test's node takes on);
// it must implement incRef and decRef.

#include "quelt_sdk/interfaces/interfaces.h"

namespace tq_test {

// The top-level input part shared by a node and an input: no inputs, and
// none can be made or removed.
template <class I>
class FakeInputContainer : public I {
public:
    using String = tq::String;
    using AttrType = tq::quelt_sdk::AttrType;
    using IInput = tq::quelt_sdk::interfaces::IInput;

    IInput* createInput(String, AttrType) override { return nullptr; }
    IInput* createArray(String, AttrType) override { return nullptr; }
    bool hasInputNamed(String, AttrType) const override { return false; }
    bool hasInputAt(unsigned long long, AttrType) const override { return false; }
    // The count agrees with the lookups around it only because each is fixed to match. A test that
    // overrides this to return 2 still gets false from hasInputAt(0, ...) and null from
    // inputAt(0), so the group has to be overridden together.
    unsigned long long inputCount() const override { return 0; }
    IInput* inputNamed(String) override { return nullptr; }
    IInput* inputAt(unsigned long long) const override { return nullptr; }
    bool removeInputNamed(String) override { return false; }
    bool removeInputAt(unsigned long long) override { return false; }
    bool removeLastInput() override { return false; }
    // False even though the list is empty afterwards: the result tells that nothing was removed,
    // as with the three remove methods above.
    bool clearInputs() override { return false; }
};

// The aliases repeat some from FakeInputContainer because that base depends on Base, and
// unqualified lookup in a template does not search a dependent base. Dropping String here as a
// duplicate would stop the signatures below from compiling.
template <class Base>
class FakeNode : public FakeInputContainer<Base> {
public:
    using String = tq::String;
    using StringVector = tq::StringVector;
    using AttrType = tq::quelt_sdk::AttrType;
    using EvalCtx = tq::quelt_sdk::EvalCtx;
    using BufRef = tq::BufRef;
    using IInput = tq::quelt_sdk::interfaces::IInput;
    using ILayout = tq::quelt_sdk::interfaces::ILayout;
    using ILibInfo = tq::quelt_sdk::interfaces::ILibInfo;
    using INode = tq::quelt_sdk::interfaces::INode;
    using INodeIterator = tq::quelt_sdk::interfaces::INodeIterator;
    using IOutput = tq::quelt_sdk::interfaces::IOutput;
    using IPath = tq::quelt_sdk::interfaces::IPath;
    using IPathIterator = tq::quelt_sdk::interfaces::IPathIterator;
    using IScene = tq::quelt_sdk::interfaces::IScene;
    using ISvg = tq::quelt_sdk::interfaces::ISvg;
    using ModifyFlags = tq::quelt_sdk::interfaces::ModifyFlags;
    using NodeChangedProc = tq::quelt_sdk::interfaces::NodeChangedProc;
    using NodeEvalProc = tq::quelt_sdk::interfaces::NodeEvalProc;
    using NodeInitProc = tq::quelt_sdk::interfaces::NodeInitProc;
    using NodeModifyProc = tq::quelt_sdk::interfaces::NodeModifyProc;
    using NodePrepProc = tq::quelt_sdk::interfaces::NodePrepProc;

    // Base is not named in the initializer list, so it must be default constructible. The default
    // argument makes this the default constructor too, and explicit keeps a String from turning
    // into a node unasked.
    explicit FakeNode(String id = String()) : m_id(id) {}

    // ---- The node ----------------------------------------------------------------------
    bool subscribe(tq::quelt_sdk::NodeObserver*) override { return false; }
    // No observer is ever stored by subscribe, so there is none to take out, and nothing in this
    // class notifies one.
    bool unsubscribe(tq::quelt_sdk::NodeObserver*) override { return false; }
    bool unsubscribeAll() override { return false; }
    IInput* meta() const override { return nullptr; }
    IScene* scene(bool) const override { return nullptr; }
    // Every fake gives the same hash whatever its id, so two nodes cannot be told apart by it
    // unless a test overrides this.
    unsigned long long hash(StringVector) const override { return 0; }
    bool dirty(bool) const override { return false; }
    // The flag is discarded: after setDirty(true), dirty() still answers false. A test that
    // follows dirtiness needs to override both.
    void setDirty(bool) override {}
    String type() const override { return "fake"; }
    String typeDesc() const override { return "fake"; }
    StringVector bases() const override { return StringVector(); }
    INode* convertTo(String) override { return nullptr; }
    bool isAbstract() const override { return false; }
    bool isInternal() const override { return false; }
    // Does not consult type(): isTypeOf("fake") is false although type() returns "fake". Code that
    // selects nodes by type skips this one until the test overrides the check itself.
    bool isTypeOf(String) const override { return false; }
    bool isTypeOfAny(StringVector) const override { return false; }
    String id() const override { return m_id; }
    String name() const override { return m_id; }
    String label(String) const override { return String(); }
    String help(String) const override { return String(); }
    ILayout* layout() const override { return nullptr; }
    void setLayout(ILayout*) override {}
    String displayName() const override { return m_id; }
    // Refuses and leaves m_id alone, so displayName() goes on returning the id.
    bool setDisplayName(String) override { return false; }
    IInput* findInput(String) const override { return nullptr; }
    IOutput* findOutput(String) const override { return nullptr; }
    IInput* parseInputPath(String) override { return nullptr; }
    bool hasOutputNamed(String, AttrType) const override { return false; }
    bool hasOutputAt(unsigned long long, AttrType) const override { return false; }
    unsigned long long outputCount() const override { return 0; }
    IOutput* outputNamed(String) const override { return nullptr; }
    IOutput* outputAt(unsigned long long) const override { return nullptr; }
    IOutput* createOutput(String, AttrType) override { return nullptr; }
    bool removeOutputNamed(String) override { return false; }
    bool removeOutputAt(unsigned long long) override { return false; }
    bool removeLastOutput() override { return false; }
    bool clearOutputs() override { return false; }
    bool isPath() const override { return false; }
    String asPath() const override { return String(); }
    bool setPath(String) override { return false; }
    bool setPathByParts(String, String, String) override { return false; }
    // Null, not an iterator over zero nodes; the path queries and dependencies() below do the
    // same. A caller has to test the pointer before walking it.
    INodeIterator* children(long long) const override { return nullptr; }
    // -1 stands for "not a child", since 0 would be a valid position.
    long long indexIn(INode*) const override { return -1; }
    bool parentTo(INode*) override { return false; }
    bool unparentFrom(INode*) override { return false; }
    IPathIterator* pathsForType(String, bool) const override { return nullptr; }
    IPathIterator* pathsForTypes(StringVector, bool) const override { return nullptr; }
    IPathIterator* pathsToNode(INode*, bool) const override { return nullptr; }
    IPathIterator* pathsToID(String, bool) const override { return nullptr; }
    IPath* firstPathToNode(INode*, bool) const override { return nullptr; }
    IPath* firstPathToID(String, bool) const override { return nullptr; }
    ILibInfo* libInfo() const override { return nullptr; }
    String libPath() const override { return String(); }
    String libID() const override { return String(); }
    bool hasNodeInit() const override { return false; }
    bool hasNodePrep() const override { return false; }
    bool hasNodeEval() const override { return false; }
    bool hasNodeModify() const override { return false; }
    bool hasNodeChanged() const override { return false; }
    bool hasNodeFree() const override { return false; }
    // The hooks report success although the matching has... methods say there is none, so a caller
    // that runs init, prep, changed or free without asking first does not see a failure. nodeEval
    // and nodeModify differ and return false.
    bool nodeInit() override { return true; }
    bool nodePrep() override { return true; }
    bool nodeEval(EvalCtx*, void*) const override { return false; }
    bool nodeModify(ModifyFlags*, INode*) override { return false; }
    bool nodeChanged(IInput*) override { return true; }
    bool nodeFree() override { return true; }
    NodeInitProc fnNodeInit() const override { return nullptr; }
    NodePrepProc fnNodePrep() const override { return nullptr; }
    NodeEvalProc fnNodeEval() const override { return nullptr; }
    NodeModifyProc fnNodeModify() const override { return nullptr; }
    NodeChangedProc fnNodeChanged() const override { return nullptr; }
    void* data() const override { return nullptr; }
    String svgIcon(bool) const override { return String(); }
    String htmlHelp(bool, String) const override { return String(); }
    INodeIterator* dependencies(bool, bool) const override { return nullptr; }
    String serialize(bool, bool) const override { return String(); }
    // Code under test that copies nodes gets null here, so such a test must supply its own clone.
    INode* clone(bool) override { return nullptr; }
    String checkMesh() const override { return String(); }
    unsigned long long pointCloudCount() const override { return 0; }
    BufRef pointCloud(double, long long) override { return BufRef(); }
    ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }

    // Public, so a derived test node can change it after construction; id(), name() and
    // displayName() then change together, as all three read it on each call.
    String m_id;
};

} // namespace tq_test
