#pragma once

// What the input-handle tests share: a real scene holding the core node
// types and a small probe type (with an output, so that inputs can be
// connected), and a scripted input for the few answers no real input gives:
// reads that fail after writing their variable, and children or enum items
// that change while a handle walks them.

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/quelt_sdk/sdk_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace input_handle_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
namespace math = tq::math;
using nodelib_test::LogCapture;
using tq::BufRef;
using tq::DataType;
using tq::LogType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EnumItem;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Output;

inline std::string str(String const& s)
{
    return s.buf();
}

// A node type with one input of each shape the tests need. Its "out" output
// has no evaluation procedure, so evaluating it fails.
inline char const* const kProbeDefs = R"({
    "probe": {
        "inputs": {
            "amount": {
                "type": "real", "value": 0.5, "min": 0, "max": 1,
                "prec": 2, "step": 0.25, "units": "m", "rt": false,
                "label": { "en": "Amount" }, "help": { "en": "How much of it." }
            },
            "count": { "type": "int", "value": 3 },
            "mode": {
                "type": "string", "value": "b",
                "enum": { "values": [ "a", "b", "c" ] }
            },
            "target": { "type": "node", "accepts": [ "camera" ] },
            "anyNode": { "type": "node" },
            "weights": { "type": "real[]" },
            "points": { "type": "float[]" },
            "layers": {
                "type": "object[]",
                "inputs": { "gain": { "type": "real", "value": 1 } }
            }
        },
        "outputs": { "out": { "type": "real" } }
    }
})";

// A real scene with the core node types and the probe type.
class ProbeScene {
public:
    ProbeScene()
    {
        EXPECT_TRUE(m_scene.get()->loadDefs("load-core-nodes-only"));
        EXPECT_TRUE(m_scene.get()->parseDefs(String(kProbeDefs)));
    }

    impl::Scene* scene() const { return m_scene.get(); }

    ifc::INode* create(char const* type, char const* name = "")
    {
        ifc::INode* node = m_scene.get()->createNode(String(type), String(name), String());
        EXPECT_NE(node, nullptr) << type;
        return node;
    }

    // A top-level input of a node, as a handle.
    static Input input(ifc::INode* node, char const* name) { return Input(node->findInput(String(name))); }
    static Output output(ifc::INode* node, char const* name) { return Output(node->findOutput(String(name))); }

private:
    tq::RefersTo<impl::Scene> m_scene{new impl::Scene()};
};

// An input whose reads fail after writing a value that is not the neutral
// one, whose child list and enum items can change while they are walked, and
// which counts how often it is asked for its metadata.
class ScriptedInput final : public sdk_test::FakeContainerPart<sdk_test::FakeAttrPart<ifc::IInput>> {
public:
#define HANDLE_TEST_SCRIBBLE(Kind, Type)                                 \
    bool get##Kind(Type& out, bool, EvalCtx*) const override             \
    {                                                                    \
        scribble(out);                                                   \
        return false;                                                    \
    }                                                                    \
    bool defaultVal##Kind(Type& out) const override                      \
    {                                                                    \
        scribble(out);                                                   \
        return false;                                                    \
    }
#define HANDLE_TEST_SET(Kind, Type) \
    bool set##Kind(Type) override { return false; }
#define HANDLE_TEST_READ(Prefix, Kind, Type) \
    bool Prefix##Kind(Type&) const override { return false; }
#define HANDLE_TEST_WRITE(Prefix, Kind, Type) \
    bool Prefix##Kind(Type) override { return false; }
#define HANDLE_TEST_LIMITS(Kind, Type)                                                         \
    HANDLE_TEST_READ(hardMin, Kind, Type) HANDLE_TEST_READ(hardMax, Kind, Type)                \
    HANDLE_TEST_READ(softMin, Kind, Type) HANDLE_TEST_READ(softMax, Kind, Type)                \
    HANDLE_TEST_WRITE(setDefaultVal, Kind, Type) HANDLE_TEST_WRITE(setHardMin, Kind, Type)     \
    HANDLE_TEST_WRITE(setHardMax, Kind, Type) HANDLE_TEST_WRITE(setSoftMin, Kind, Type)        \
    HANDLE_TEST_WRITE(setSoftMax, Kind, Type)

    using EvalCtx = tq::quelt_sdk::EvalCtx;

    // ---- Children: lent, and changed by the script as they are fetched -------------
    std::vector<ifc::IInput*> children;
    std::function<void(unsigned long long)> onInputAt; // after child i was fetched

    unsigned long long inputCount() const override { return children.size(); }
    ifc::IInput* inputAt(unsigned long long index) const override
    {
        ifc::IInput* child = index < children.size() ? children[index] : nullptr;
        if (onInputAt)
            onInputAt(index);
        return child;
    }

    // ---- Metadata: lent, with a hook on every request -------------------------------
    ifc::IAttrInfo* metadata = nullptr;
    std::function<void()> onInfo;
    mutable int infoRequests = 0;

    ifc::IAttrInfo* info() const override
    {
        ++infoRequests;
        if (onInfo)
            onInfo();
        return metadata;
    }

    // ---- The rest answers neutrally -------------------------------------------------
    unsigned long long hash(StringVector) const override { return 0; }
    ifc::IInput* meta(String, AttrType) override { return nullptr; }
    bool isMeta() const override { return false; }
    ifc::IInput* parent() const override { return nullptr; }
    bool canConnect(ifc::IOutput*) const override { return false; }
    bool connect(ifc::IOutput*) override { return false; }
    void disconnect() override {}
    bool connected() const override { return false; }
    ifc::IOutput* output() const override { return nullptr; }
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
    bool setFrom(ifc::IInput*) override { return false; }
    TQ_SDK_PLAIN_VALUE_KINDS(HANDLE_TEST_SET)
    TQ_SDK_STRING_VALUE_KIND(HANDLE_TEST_SET)
    bool setCstring(char const*) override { return false; }
    TQ_SDK_NODE_VALUE_KIND(HANDLE_TEST_SET)
    TQ_SDK_BUFFER_VALUE_KIND(HANDLE_TEST_SET)
    String valueToString() const override { return String(); }
    String defaultToString() const override { return String(); }
    bool isArray(AttrType) const override { return false; }
    bool isArrayElement(AttrType) const override { return false; }
    bool isObject() const override { return false; }
    bool isObjectArray() const override { return false; }
    TQ_SDK_VALUE_KINDS(HANDLE_TEST_SCRIBBLE)
    TQ_SDK_VALUE_KINDS(HANDLE_TEST_LIMITS)

#undef HANDLE_TEST_SCRIBBLE
#undef HANDLE_TEST_SET
#undef HANDLE_TEST_READ
#undef HANDLE_TEST_WRITE
#undef HANDLE_TEST_LIMITS

private:
    // Values no neutral answer or fallback of the tests equals.
    static void scribble(bool& out) { out = true; }
    static void scribble(long long& out) { out = 99; }
    static void scribble(unsigned long long& out) { out = 99; }
    static void scribble(double& out) { out = 99.0; }
    template <class T>
    static void scribble(T& out)
    {
        // Vectors, points, quaternions, colours and matrices: plain arrays of
        // doubles, every component 99.
        auto* components = reinterpret_cast<double*>(&out);
        for (std::size_t i = 0; i < sizeof(T) / sizeof(double); ++i)
            components[i] = 99.0;
    }
    static void scribble(String& out) { out = String("scribbled"); }
    static void scribble(ifc::INode*& out) { out = reinterpret_cast<ifc::INode*>(0x10); }
    static void scribble(BufRef& out)
    {
        static float junk[4];
        out.ptr = junk;
        out.type = DataType::Float;
        out.count = 4;
    }
};

} // namespace input_handle_test
