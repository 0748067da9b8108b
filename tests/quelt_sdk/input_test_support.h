#pragma once

// What the attribute and input tests share: a node that implements the node
// interface and the input hooks (it records what inputs tell it and keeps
// top-level inputs of its own, "_meta" included), and a log capture.

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace input_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::BufRef;
using tq::DataType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;

// Lives on the test's stack: references are counted but never delete it.
class TestNode final : public ifc::INode, public impl::NodeHooks {
public:
    explicit TestNode(String id = String("node"), StringVector types = StringVector()) : m_id(id), m_types(types) {}
    TestNode(TestNode const&) = delete;
    TestNode& operator=(TestNode const&) = delete;
    ~TestNode() override
    {
        for (ifc::IInput* input : m_inputs)
            input->decRef();
    }

    // ---- What the tests look at ---------------------------------------------------
    struct Event {
        std::string kind; // "added", "removed", "changed", "connected"
        std::string path;
    };
    std::vector<Event> events;
    unsigned long long nodeHash = 0;
    int refs = 0;

    std::vector<std::string> eventsOf(std::string const& kind) const
    {
        std::vector<std::string> paths;
        for (Event const& e : events)
            if (e.kind == kind)
                paths.push_back(e.path);
        return paths;
    }

    // A top-level input made the way the node makes them: this node, no parent.
    impl::Input* add(String name, AttrType type, AttrType elementType = AttrType::Null)
    {
        auto* input = new impl::Input(this, nullptr, name, type, elementType);
        m_inputs.push_back(input);
        return input;
    }

    // ---- NodeHooks ------------------------------------------------------------------
    void onInputAdded(ifc::IInput const* input) override { record("added", input); }
    void onInputRemoved(ifc::IInput const* input) override { record("removed", input); }
    void onInputChanged(ifc::IInput const* input, impl::AttrData const*) override { record("changed", input); }
    void onInputConnected(ifc::IInput const* input, ifc::IOutput const*, ifc::IOutput const*) override
    {
        record("connected", input);
    }
    bool quiet() const override { return m_quiet; }
    void setQuiet(bool quiet) override { m_quiet = quiet; }

    // ---- Counting ---------------------------------------------------------------------
    void incRef() override { ++refs; }
    void decRef() override { --refs; }

    // ---- IInputContainer: top-level inputs ------------------------------------------------
    ifc::IInput* createInput(String name, AttrType type) override
    {
        for (ifc::IInput* input : m_inputs)
            if (input->name().compareNoCase(name) == 0)
                return input;
        return add(name, type);
    }
    ifc::IInput* createArray(String name, AttrType elementType) override
    {
        for (ifc::IInput* input : m_inputs)
            if (input->name().compareNoCase(name) == 0)
                return input;
        return add(name, AttrType::Array, elementType);
    }
    bool hasInputNamed(String name, AttrType type) const override
    {
        for (ifc::IInput* input : m_inputs)
            if (input->name().compareNoCase(name) == 0)
                return type == AttrType::Null || input->type() == type;
        return false;
    }
    bool hasInputAt(unsigned long long index, AttrType type) const override
    {
        return index < m_inputs.size() && (type == AttrType::Null || m_inputs[index]->type() == type);
    }
    unsigned long long inputCount() const override { return m_inputs.size(); }
    ifc::IInput* inputNamed(String name) override { return createInput(name, AttrType::Null); }
    ifc::IInput* inputAt(unsigned long long index) const override
    {
        return index < m_inputs.size() ? m_inputs[index] : nullptr;
    }
    bool removeInputNamed(String) override { return false; }
    bool removeInputAt(unsigned long long) override { return false; }
    bool removeLastInput() override { return false; }
    bool clearInputs() override { return false; }

    // ---- INode -------------------------------------------------------------------------------
    bool subscribe(tq::quelt_sdk::NodeObserver*) override { return false; }
    bool unsubscribe(tq::quelt_sdk::NodeObserver*) override { return false; }
    bool unsubscribeAll() override { return false; }
    ifc::IInput* meta() const override { return const_cast<TestNode*>(this)->createInput("_meta", AttrType::Object); }
    ifc::IScene* scene(bool) const override { return nullptr; }
    unsigned long long hash(StringVector) const override { return nodeHash; }
    bool dirty(bool) const override { return false; }
    void setDirty(bool) override {}
    String type() const override { return m_types.empty() ? String("test") : m_types.front(); }
    String typeDesc() const override { return type(); }
    StringVector bases() const override { return m_types; }
    ifc::INode* convertTo(String) override { return nullptr; }
    bool isAbstract() const override { return false; }
    bool isInternal() const override { return false; }
    bool isTypeOf(String type) const override { return m_types.contains(type, true); }
    bool isTypeOfAny(StringVector types) const override
    {
        for (String const& t : types)
            if (isTypeOf(t))
                return true;
        return false;
    }
    String id() const override { return m_id; }
    String name() const override { return m_id; }
    String label(String) const override { return m_id; }
    String help(String) const override { return String(); }
    ifc::ILayout* layout() const override { return nullptr; }
    void setLayout(ifc::ILayout*) override {}
    String displayName() const override { return m_id; }
    bool setDisplayName(String) override { return false; }
    ifc::IInput* findInput(String) const override { return nullptr; }
    ifc::IOutput* findOutput(String) const override { return nullptr; }
    ifc::IInput* parseInputPath(String) override { return nullptr; }
    bool hasOutputNamed(String, AttrType) const override { return false; }
    bool hasOutputAt(unsigned long long, AttrType) const override { return false; }
    unsigned long long outputCount() const override { return 0; }
    ifc::IOutput* outputNamed(String) const override { return nullptr; }
    ifc::IOutput* outputAt(unsigned long long) const override { return nullptr; }
    ifc::IOutput* createOutput(String, AttrType) override { return nullptr; }
    bool removeOutputNamed(String) override { return false; }
    bool removeOutputAt(unsigned long long) override { return false; }
    bool removeLastOutput() override { return false; }
    bool clearOutputs() override { return false; }
    bool isPath() const override { return false; }
    String asPath() const override { return String(); }
    bool setPath(String) override { return false; }
    bool setPathByParts(String, String, String) override { return false; }
    ifc::INodeIterator* children(long long) const override { return nullptr; }
    long long indexIn(ifc::INode*) const override { return -1; }
    bool parentTo(ifc::INode*) override { return false; }
    bool unparentFrom(ifc::INode*) override { return false; }
    ifc::IPathIterator* pathsForType(String, bool) const override { return nullptr; }
    ifc::IPathIterator* pathsForTypes(StringVector, bool) const override { return nullptr; }
    ifc::IPathIterator* pathsToNode(ifc::INode*, bool) const override { return nullptr; }
    ifc::IPathIterator* pathsToID(String, bool) const override { return nullptr; }
    ifc::IPath* firstPathToNode(ifc::INode*, bool) const override { return nullptr; }
    ifc::IPath* firstPathToID(String, bool) const override { return nullptr; }
    ifc::ILibInfo* libInfo() const override { return nullptr; }
    String libPath() const override { return String(); }
    String libID() const override { return String(); }
    bool hasNodeInit() const override { return false; }
    bool hasNodePrep() const override { return false; }
    bool hasNodeEval() const override { return false; }
    bool hasNodeModify() const override { return false; }
    bool hasNodeChanged() const override { return false; }
    bool hasNodeFree() const override { return false; }
    bool nodeInit() override { return false; }
    bool nodePrep() override { return false; }
    bool nodeEval(EvalCtx*, void*) const override { return false; }
    bool nodeModify(ifc::ModifyFlags*, ifc::INode*) override { return false; }
    bool nodeChanged(ifc::IInput*) override { return false; }
    bool nodeFree() override { return false; }
    ifc::NodeInitProc fnNodeInit() const override { return nullptr; }
    ifc::NodePrepProc fnNodePrep() const override { return nullptr; }
    ifc::NodeEvalProc fnNodeEval() const override { return nullptr; }
    ifc::NodeModifyProc fnNodeModify() const override { return nullptr; }
    ifc::NodeChangedProc fnNodeChanged() const override { return nullptr; }
    void* data() const override { return nullptr; }
    String svgIcon(bool) const override { return String(); }
    String htmlHelp(bool, String) const override { return String(); }
    ifc::INodeIterator* dependencies(bool, bool) const override { return nullptr; }
    String serialize(bool, bool) const override { return String(); }
    ifc::INode* clone(bool) override { return nullptr; }
    String checkMesh() const override { return String(); }
    unsigned long long pointCloudCount() const override { return 0; }
    BufRef pointCloud(double, long long) override { return BufRef(); }
    ifc::ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }

private:
    // A quiet node tells nobody, as the real node does.
    void record(char const* kind, ifc::IInput const* input)
    {
        if (!m_quiet)
            events.push_back({kind, input->path().buf()});
    }

    String m_id;
    StringVector m_types;
    std::vector<ifc::IInput*> m_inputs;
    bool m_quiet = false;
};

using tq_test::LogCapture;

// Holds one reference of a counted object (the creation reference, or one
// taken here) and releases it at the end.
template <class T>
class Owned {
public:
    explicit Owned(T* p = nullptr, bool addRef = false) : m_p(p)
    {
        if (m_p && addRef)
            m_p->incRef();
    }
    ~Owned() { reset(); }
    Owned(Owned const&) = delete;
    Owned& operator=(Owned const&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    void reset()
    {
        if (m_p)
            m_p->decRef();
        m_p = nullptr;
    }

private:
    T* m_p;
};

inline std::string str(String const& s)
{
    return s.buf();
}

} // namespace input_test
