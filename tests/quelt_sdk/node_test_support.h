#pragma once

// What the node and input-value tests share: owned internal nodes, a node
// that records what its inputs report (previous values included), a node
// observer that records its calls, and an output whose evaluations the test
// programs.

#include "input_test_support.h"

#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace node_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using input_test::LogCapture;
using input_test::Owned;
using input_test::str;
using tq::BufRef;
using tq::DataType;
using tq::LogType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;


// A node that notes what its inputs tell it, then handles it as a node does.
class RecordingNode : public impl::Node {
public:
    using impl::Node::Node;

    struct Change {
        std::string path;
        AttrType previousType;
        std::string previousText; // the previous value's text, taken during the call
    };
    std::vector<std::string> added;
    std::vector<Change> changes;

    void onInputAdded(ifc::IInput const* input) override
    {
        added.push_back(str(input->path()));
        impl::Node::onInputAdded(input);
    }
    void onInputChanged(ifc::IInput const* input, impl::AttrData const* old) override
    {
        changes.push_back({str(input->path()), old->tag, str(old->valueToString())});
        impl::Node::onInputChanged(input, old);
    }
};

// Records the calls of a node observer as short texts.
class RecordingObserver : public tq::quelt_sdk::NodeObserver {
public:
    explicit RecordingObserver(std::string tag = "o", std::vector<std::string>* log = nullptr)
        : m_tag(std::move(tag)), m_log(log ? log : &m_own)
    {
    }
    std::vector<std::string> const& calls() const { return *m_log; }

    void onRemoved() override { m_log->push_back(m_tag + ":removed"); }
    void onConverted(tq::quelt_sdk::Node node) override
    {
        m_log->push_back(m_tag + ":converted:" + (node.get() ? str(node.get()->name()) : std::string("-")));
    }
    void onInputChanged(tq::quelt_sdk::Input input) override
    {
        m_log->push_back(m_tag + ":changed:" + str(input.get()->path()));
        if (onChanged)
            onChanged(input.get());
    }
    void onInputConnected(tq::quelt_sdk::Input input) override
    {
        m_log->push_back(m_tag + ":connected:" + str(input.get()->path()));
    }

    std::function<void(ifc::IInput*)> onChanged;

private:
    std::string m_tag;
    std::vector<std::string> m_own;
    std::vector<std::string>* m_log;
};

// An output of a fixed type whose evaluation gives a programmed value (or
// fails), counting the calls. Lives on the test's stack.
class TestOutput final : public ifc::IOutput {
public:
    TestOutput(AttrType type, impl::AttrData value, bool succeeds = true)
        : m_type(type), m_value(value), m_succeeds(succeeds)
    {
    }
    ~TestOutput() override { m_value.free(); }

    int evaluations = 0;
    EvalCtx* lastCtx = nullptr;
    BufRef buffer; // what evalBuffer hands out

    void incRef() override {}
    void decRef() override {}

#define NODE_TEST_IS(Kind, Type) \
    bool is##Kind() const override { return m_type == AttrType::Kind; }
    String name() const override { return String("out"); }
    AttrType type() const override { return m_type; }
    String typeString() const override { return String(impl::attrTypeName(m_type)); }
    String desc() const override { return String(); }
    ifc::INode* node() const override { return nullptr; }
    String path() const override { return String("src.out"); }
    unsigned long long index() const override { return 0; }
    bool isInput() const override { return false; }
    bool isOutput() const override { return true; }
    TQ_SDK_PLAIN_VALUE_KINDS(NODE_TEST_IS)
    TQ_SDK_STRING_VALUE_KIND(NODE_TEST_IS)
    TQ_SDK_NODE_VALUE_KIND(NODE_TEST_IS)
#undef NODE_TEST_IS
    bool isBuffer(DataType) const override { return m_type == AttrType::Buffer; }
    ifc::IAttrInfo* info() const override { return nullptr; }
    bool setInfo(ifc::IAttrInfo*) override { return false; }
    bool acceptsType(String) const override { return false; }
    bool acceptsNode(ifc::INode*) const override { return false; }
    StringVector accepted() const override { return StringVector(); }
    bool setAccepted(StringVector) override { return false; }
    String label(String) const override { return String(); }
    bool setLabel(String, String) override { return false; }
    String help(String) const override { return String(); }
    bool setHelp(String, String) override { return false; }

    unsigned long long hash(StringVector) const override { return 0; }
    bool canConnect(ifc::IInput*) const override { return false; }
    bool connect(ifc::IInput*) override { return false; }
    void disconnect(ifc::IInput*) override {}
    bool connected() const override { return true; }
    bool connectedTo(ifc::IInput*) override { return false; }
    DataType bufferType() const override { return buffer.type; }
    unsigned long long inputCount() const override { return 0; }
    ifc::IInput* inputNamed(String) const override { return nullptr; }
    ifc::IInput* inputAt(unsigned long long) const override { return nullptr; }

#define NODE_TEST_EVAL(Kind, Type)                     \
    bool eval##Kind(Type& out, EvalCtx* ctx) const override \
    {                                                  \
        auto* self = const_cast<TestOutput*>(this);    \
        ++self->evaluations;                           \
        self->lastCtx = ctx;                           \
        return m_succeeds && m_value.get(out);         \
    }
    TQ_SDK_PLAIN_VALUE_KINDS(NODE_TEST_EVAL)
    TQ_SDK_STRING_VALUE_KIND(NODE_TEST_EVAL)
#undef NODE_TEST_EVAL
    bool evalNode(ifc::INode*&, EvalCtx*) const override { return false; }
    bool evalBuffer(BufRef& out, EvalCtx* ctx) const override
    {
        auto* self = const_cast<TestOutput*>(this);
        ++self->evaluations;
        self->lastCtx = ctx;
        if (!m_succeeds)
            return false;
        out = buffer;
        return true;
    }

private:
    AttrType m_type;
    impl::AttrData m_value;
    bool m_succeeds;
};

// The concrete input behind an interface pointer the node made.
inline impl::Input* asInput(ifc::IInput* input)
{
    return static_cast<impl::Input*>(input);
}

} // namespace node_test
