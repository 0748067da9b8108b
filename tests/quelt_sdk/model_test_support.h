#pragma once

// What the tests of outputs, connections, cloning, node identity and node
// procedures share: scenes and nodes owned for a test's length, a node that
// records its connection notifications, a node library record that resolves
// procedure names to functions of the test program, and short builders.

#include "input_test_support.h"

#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/model/procedures.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/interfaces.h"

#include <map>
#include <string>
#include <vector>

namespace model_test {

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


// A scene of its own for each test; nodes are made through its definitions.
class TestScene {
public:
    TestScene() : m_scene(new impl::Scene(), true) {}
    impl::Scene* get() const { return m_scene.get(); }
    impl::Scene* operator->() const { return m_scene.get(); }

    // The prototype of a type (made on first use), with its bases.
    impl::Node* define(char const* type, StringVector bases = StringVector())
    {
        auto* proto = dynamic_cast<impl::Node*>(m_scene->defineNode(String(type)));
        if (proto && !bases.empty())
            proto->m_bases = bases;
        return proto;
    }
    // A scene node cloned from the type's prototype.
    impl::Node* create(char const* type, char const* name)
    {
        return dynamic_cast<impl::Node*>(m_scene->createNode(String(type), String(name), String()));
    }

private:
    Owned<impl::Scene> m_scene;
};

// A node outside any scene (or in one, unregistered), owned by the test.
inline impl::Node* newNode(char const* type, char const* name, ifc::IScene* scene = nullptr)
{
    return new impl::Node(scene, String(type), String(name));
}

inline impl::Input* in(ifc::IInput* input)
{
    return static_cast<impl::Input*>(input);
}

inline impl::Output* out(ifc::IOutput* output)
{
    return static_cast<impl::Output*>(output);
}

// A node that notes its connection notifications before handling them.
class ConnectionNode : public impl::Node {
public:
    using impl::Node::Node;
    struct Connection {
        std::string input;
        ifc::IOutput const* now;
        ifc::IOutput const* before;
    };
    std::vector<Connection> connections;

    void onInputConnected(ifc::IInput const* input, ifc::IOutput const* now, ifc::IOutput const* before) override
    {
        connections.push_back({str(input->path()), now, before});
        impl::Node::onInputConnected(input, now, before);
    }
};

// A node library whose symbols are functions of the test program.
class FakeLib final : public impl::LibInfo {
public:
    explicit FakeLib(std::map<std::string, void*> symbols = {}) : m_symbols(std::move(symbols)) {}
    ~FakeLib() = default;

    int refs = 1;
    void incRef() override { ++refs; }
    void decRef() override { --refs; }

    void* findSymbol(String name) const override
    {
        auto const it = m_symbols.find(name.buf());
        return it == m_symbols.end() ? nullptr : it->second;
    }

    bool load(String) override { return true; }
    bool ok() const override { return true; }
    String status() const override { return String(); }
    String summary(ifc::IScene const*) const override { return String(); }
    String name() const override { return String("fake"); }
    String author() const override { return String(); }
    String description() const override { return String(); }
    String url() const override { return String(); }
    String prefix() const override { return String(); }
    String version() const override { return String(); }
    String sdkVersion() const override { return String(); }
    String id() const override { return String("fake"); }
    String file() const override { return String(); }
    String libPath() const override { return String("/libs/fake.so"); }
    String libHash() const override { return String(); }
    String qndText() const override { return String(); }
    String svgIcon() const override { return String(); }
    ifc::ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }

private:
    std::map<std::string, void*> m_symbols;
};

template <class F>
void* sym(F* f)
{
    return reinterpret_cast<void*>(f);
}

} // namespace model_test
