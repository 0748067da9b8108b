#pragma once

// What the attribute and input tests share: a node that implements the node
// interface and the input hooks (it records what inputs tell it and keeps
// top-level inputs of its own, "_meta" included), and a log capture.

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "tests/support/fake_node.h"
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
class TestNode final : public tq_test::FakeNode<ifc::INode>, public impl::NodeHooks {
public:
    explicit TestNode(String id = String("node"), StringVector types = StringVector())
        : FakeNode(id), m_types(types)
    {
    }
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

    // ---- INode: what differs from the plain fake ----------------------------------------------
    IInput* meta() const override { return const_cast<TestNode*>(this)->createInput("_meta", AttrType::Object); }
    unsigned long long hash(StringVector) const override { return nodeHash; }
    String type() const override { return m_types.empty() ? String("test") : m_types.front(); }
    String typeDesc() const override { return type(); }
    StringVector bases() const override { return m_types; }
    bool isTypeOf(String type) const override { return m_types.contains(type, true); }
    bool isTypeOfAny(StringVector types) const override
    {
        for (String const& t : types)
            if (isTypeOf(t))
                return true;
        return false;
    }
    String label(String) const override { return m_id; }
    bool nodeInit() override { return false; }
    bool nodePrep() override { return false; }
    bool nodeChanged(ifc::IInput*) override { return false; }
    bool nodeFree() override { return false; }

private:
    // A quiet node tells nobody, as the real node does.
    void record(char const* kind, ifc::IInput const* input)
    {
        if (!m_quiet)
            events.push_back({kind, input->path().buf()});
    }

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
