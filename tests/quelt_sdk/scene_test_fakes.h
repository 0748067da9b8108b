#pragma once

// Nodes, inputs and outputs that a scene and its node iterators can be tested
// with before and beside the internal node: a node has a type, bases and a
// list of inputs; an input has a type, an optional referenced node, an
// optional feeding output and, for arrays and objects, elements. Everything
// else answers with the neutral values of the SDK test doubles.

#include "sdk_fakes.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/handles/scene_observer.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace scene_test {

using namespace sdk_test;

class GraphOutput : public FakeAttrPart<ifc::IOutput> {
public:
    explicit GraphOutput(ifc::INode* node) : m_node(node) {}
    ifc::INode* node() const override { return m_node; }
    ifc::INode* m_node;

#define SDK_TEST_EVAL(Kind, Type) \
    bool eval##Kind(Type&, EvalCtx*) const override { return false; }

    unsigned long long hash(StringVector) const override { return 0; }
    bool canConnect(ifc::IInput*) const override { return false; }
    bool connect(ifc::IInput*) override { return false; }
    void disconnect(ifc::IInput*) override {}
    bool connected() const override { return false; }
    bool connectedTo(ifc::IInput*) override { return false; }
    DataType bufferType() const override { return DataType::Null; }
    unsigned long long inputCount() const override { return 0; }
    ifc::IInput* inputNamed(String) const override { return nullptr; }
    ifc::IInput* inputAt(unsigned long long) const override { return nullptr; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_EVAL)

#undef SDK_TEST_EVAL
};

class GraphInput : public FakeContainerPart<FakeAttrPart<ifc::IInput>> {
public:
    GraphInput(ifc::INode* node, AttrType type) : m_node(node), m_type(type) {}
    ~GraphInput() override
    {
        for (ifc::IInput* element : m_elements)
            element->decRef();
    }

    // Takes over the caller's reference.
    GraphInput* addElement(GraphInput* element)
    {
        m_elements.push_back(element);
        return element;
    }

    ifc::INode* node() const override { return m_node; }
    AttrType type() const override { return m_type; }
    unsigned long long inputCount() const override { return m_elements.size(); }
    ifc::IInput* inputAt(unsigned long long i) const override { return i < m_elements.size() ? m_elements[i] : nullptr; }
    bool getNode(ifc::INode*& out, bool, EvalCtx*) const override
    {
        out = m_ref;
        return m_readable;
    }

    ifc::INode* m_node;
    AttrType m_type;
    ifc::INode* m_ref = nullptr;     // the referenced node of a Node input
    bool m_readable = true;          // whether getNode succeeds
    ifc::IOutput* m_output = nullptr; // the feeding output, not counted
    std::vector<ifc::IInput*> m_elements;

#define SDK_TEST_GET(Kind, Type) \
    bool get##Kind(Type&, bool, EvalCtx*) const override { return false; }
#define SDK_TEST_SET(Kind, Type) \
    bool set##Kind(Type) override { return false; }
#define SDK_TEST_READ(Prefix, Kind, Type) \
    bool Prefix##Kind(Type&) const override { return false; }
#define SDK_TEST_WRITE(Prefix, Kind, Type) \
    bool Prefix##Kind(Type) override { return false; }
#define SDK_TEST_META(Kind, Type)                                                     \
    SDK_TEST_READ(defaultVal, Kind, Type) SDK_TEST_READ(hardMin, Kind, Type)           \
    SDK_TEST_READ(hardMax, Kind, Type) SDK_TEST_READ(softMin, Kind, Type)              \
    SDK_TEST_READ(softMax, Kind, Type) SDK_TEST_WRITE(setDefaultVal, Kind, Type)       \
    SDK_TEST_WRITE(setHardMin, Kind, Type) SDK_TEST_WRITE(setHardMax, Kind, Type)      \
    SDK_TEST_WRITE(setSoftMin, Kind, Type) SDK_TEST_WRITE(setSoftMax, Kind, Type)

    unsigned long long hash(StringVector) const override { return 0; }
    ifc::IInput* meta(String, AttrType) override { return nullptr; }
    bool isMeta() const override { return false; }
    ifc::IInput* parent() const override { return nullptr; }
    bool canConnect(ifc::IOutput*) const override { return false; }
    bool connect(ifc::IOutput*) override { return false; }
    void disconnect() override {}
    bool connected() const override { return m_output != nullptr; }
    ifc::IOutput* output() const override { return m_output; }
    bool canDisableOutput() const override { return false; }
    bool outputDisabled() const override { return false; }
    bool disableOutput(bool) override { return false; }
    ifc::IOutput* disabledOutput() const override { return nullptr; }
    bool isDisabledOutputMeta() const override { return false; }
    ifc::IInput* disabledInput() const override { return nullptr; }
    AttrType arrayType() const override { return AttrType::Null; }
    DataType bufferType() const override { return DataType::Null; }
    ifc::IInput* appendElement() override { return nullptr; }
    bool containsElement(ifc::IInput*) const override { return false; }
    TQ_SDK_PLAIN_VALUE_KINDS(SDK_TEST_GET)
    TQ_SDK_STRING_VALUE_KIND(SDK_TEST_GET)
    TQ_SDK_BUFFER_VALUE_KIND(SDK_TEST_GET)
    bool setFrom(ifc::IInput*) override { return false; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_SET)
    bool setCstring(char const*) override { return false; }
    String valueToString() const override { return String(); }
    String defaultToString() const override { return String(); }
    bool isArray(AttrType) const override { return false; }
    bool isArrayElement(AttrType) const override { return false; }
    bool isObject() const override { return false; }
    bool isObjectArray() const override { return false; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_META)

#undef SDK_TEST_GET
#undef SDK_TEST_SET
#undef SDK_TEST_READ
#undef SDK_TEST_WRITE
#undef SDK_TEST_META
};

// A fake node with a type, bases, a display name, a library and top-level
// inputs; everything else answers as the plain fake node does.
class GraphNode : public FakeNode {
public:
    GraphNode(String id, String type, StringVector bases = StringVector())
        : FakeNode(id), m_type(type), m_bases(bases)
    {
    }
    ~GraphNode() override
    {
        for (ifc::IInput* input : m_inputs)
            input->decRef();
    }

    // Takes over the caller's reference.
    template <class I>
    I* add(I* input)
    {
        m_inputs.push_back(input);
        return input;
    }

    unsigned long long inputCount() const override { return m_inputs.size(); }
    ifc::IInput* inputAt(unsigned long long i) const override { return i < m_inputs.size() ? m_inputs[i] : nullptr; }
    String type() const override { return m_type; }
    StringVector bases() const override { return m_bases; }
    bool isTypeOf(String type) const override { return type == m_type || m_bases.contains(type, true); }
    bool isTypeOfAny(StringVector types) const override
    {
        for (String const& type : types)
            if (isTypeOf(type))
                return true;
        return false;
    }
    String displayName() const override { return m_display.isEmpty() ? m_id : m_display; }
    ifc::ILibInfo* libInfo() const override { return m_lib; }

    String m_type;
    StringVector m_bases;
    String m_display;
    ifc::ILibInfo* m_lib = nullptr;
    std::vector<ifc::IInput*> m_inputs;
};

// Owns a set of graph nodes for one test and releases them at its end.
class Graph {
public:
    ~Graph()
    {
        for (ifc::IOutput* output : m_outputs)
            output->decRef();
        for (GraphNode* node : m_nodes)
            node->decRef();
    }

    GraphNode* node(char const* id, char const* type = "thing", StringVector bases = StringVector())
    {
        auto* n = new GraphNode(id, type, bases);
        n->incRef();
        m_nodes.push_back(n);
        return n;
    }

    // An input of `from` referring to `to` (a Node input).
    GraphInput* refer(GraphNode* from, ifc::INode* to)
    {
        GraphInput* input = from->add(counted(new GraphInput(from, AttrType::Node)));
        input->m_ref = to;
        return input;
    }

    // An input of `to` fed by an output of `from`.
    GraphInput* connect(GraphNode* to, GraphNode* from, AttrType type = AttrType::Real)
    {
        GraphInput* input = to->add(counted(new GraphInput(to, type)));
        input->m_output = output(from);
        return input;
    }

    ifc::IOutput* output(GraphNode* node)
    {
        auto* out = new GraphOutput(node);
        out->incRef();
        m_outputs.push_back(out);
        return out;
    }

    template <class T>
    static T* counted(T* object)
    {
        object->incRef();
        return object;
    }

private:
    std::vector<GraphNode*> m_nodes;
    std::vector<ifc::IOutput*> m_outputs;
};

// A scene whose node tables a test can fill directly, as node creation and
// removal will: the scene takes one reference on each node entered.
class TestScene : public tq::quelt_sdk::impl::Scene {
public:
    void adopt(ifc::INode* node)
    {
        node->incRef();
        m_nodes.push_back(node);
        m_nodesByName.set(node->id(), node);
    }

    void keepRemoved(ifc::INode* node)
    {
        node->incRef();
        m_removedNodes.find(node->id()).push_back(node);
    }

    void forgetRemoved(String const& id) { m_removedNodes.erase(id); }

    // Enters a prototype as the definition registry would.
    void adoptDef(ifc::INode* node)
    {
        node->incRef();
        m_defs.push_back(node);
        m_defsByType.set(node->type(), node);
    }

    // Puts the dirty state where a hash computation would leave it.
    void settle()
    {
        m_hash.store(42);
        m_dirty.store(false);
        m_dirtyStateCached.store(true);
    }
    bool dirtyFlag() const { return m_dirty.load(); }
    bool dirtyStateCached() const { return m_dirtyStateCached.load(); }
    unsigned long long cachedHash() const { return m_hash.load(); }
    long long eventsDisabledCount() const { return m_eventsDisabled.load(); }
};

// Writes every call it receives as a line ("added:n1", "beginEvent", ...)
// into its own list and, when given one, into a journal shared by several
// observers; `hook` runs after each call, for observers that act on the scene.
class RecordingObserver : public tq::quelt_sdk::SceneObserver {
public:
    using Node = tq::quelt_sdk::Node;
    using Input = tq::quelt_sdk::Input;

    explicit RecordingObserver(std::string name = "", std::vector<std::string>* journal = nullptr)
        : m_name(std::move(name)), m_journal(journal)
    {
    }

    void onNodeAdded(Node n) override { note("added:" + id(n)); }
    void onNodeRemoved(Node n) override { note("removed:" + id(n)); }
    void onNodeConverted(Node from, Node to) override { note("converted:" + id(from) + ">" + id(to)); }
    void onInputAdded(Input i) override { note("inputAdded:" + name(i)); }
    void onInputRemoved(Input i) override { note("inputRemoved:" + name(i)); }
    void onInputChanged(Input i) override { note("inputChanged:" + name(i)); }
    void onInputConnected(Input i) override { note("inputConnected:" + name(i)); }
    void onBeginEventGroup() override { note("beginEvent"); }
    void onEndEventGroup() override { note("endEvent"); }
    void onBeginUndoGroup() override { note("beginUndo"); }
    void onEndUndoGroup() override { note("endUndo"); }

    std::vector<std::string> events;
    std::function<void(std::string const&)> hook;

private:
    static std::string id(Node const& n) { return n.get() ? n.get()->id().buf() : "(none)"; }
    static std::string name(Input const& i) { return i.get() ? i.get()->name().buf() : "(none)"; }

    void note(std::string const& event)
    {
        events.push_back(event);
        if (m_journal)
            m_journal->push_back(m_name + " " + event);
        if (hook)
            hook(event);
    }

    std::string m_name;
    std::vector<std::string>* m_journal;
};

using tq_test::LogCapture;

} // namespace scene_test
