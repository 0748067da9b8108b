#pragma once

// An engine scene whose SDK scene knows the core node types and the engine
// test document's materials, lights and environments. Smart materials name
// their hidden node, and suns and sky domes give their "outXform", through
// Eval procedures of this program bound to the nodes a test makes.

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/procedures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace engine_test {

using tq::String;
using tq::quelt_sdk::Node;
namespace ifc = tq::quelt_sdk::interfaces;

// The rotation every solar context reports; tests may change it.
inline tq::math::Mat3d& solarXform()
{
    static tq::math::Mat3d m = tq::math::Mat3d::identity;
    return m;
}

inline bool noInit(ifc::INode*, void** data)
{
    *data = nullptr;
    return true;
}

inline bool noFree(ifc::INode*, void** data)
{
    *data = nullptr;
    return true;
}

// "outNode" of a smart material: the text of the node's own "target" input.
inline bool smartEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    Node const node(ctx->output->node());
    *static_cast<String*>(out) = node.findInput(String("target")).asString(false, nullptr);
    return true;
}

inline bool solarEval(tq::quelt_sdk::EvalCtx*, void* out)
{
    *static_cast<tq::math::Mat3d*>(out) = solarXform();
    return true;
}

// A node library whose procedures live in this program. It lives as long as
// the process, so the references nodes take on it need no counting.
class TestProcedures final : public tq::quelt_sdk::impl::LibInfo {
public:
    TestProcedures()
    {
        for (char const* type : {"testSmartMaterial", "sun"}) {
            m_symbols[std::string(type) + "Init"] = reinterpret_cast<void*>(&noInit);
            m_symbols[std::string(type) + "Free"] = reinterpret_cast<void*>(&noFree);
        }
        m_symbols["testSmartMaterialEval"] = reinterpret_cast<void*>(&smartEval);
        m_symbols["sunEval"] = reinterpret_cast<void*>(&solarEval);
    }
    ~TestProcedures() = default;

    // Binds one more procedure of this program by its symbol name.
    void add(char const* symbol, void* address) { m_symbols[symbol] = address; }

    void incRef() override {}
    void decRef() override {}
    void* findSymbol(String name) const override
    {
        auto const it = m_symbols.find(name.buf());
        return it == m_symbols.end() ? nullptr : it->second;
    }
    bool load(String) override { return true; }
    bool ok() const override { return true; }
    String status() const override { return String(); }
    String summary(ifc::IScene const*) const override { return String(); }
    String name() const override { return String("engine test procedures"); }
    String author() const override { return String(); }
    String description() const override { return String(); }
    String url() const override { return String(); }
    String prefix() const override { return String(); }
    String version() const override { return String(); }
    String sdkVersion() const override { return String(); }
    String id() const override { return String("engineTestProcedures"); }
    String file() const override { return String(); }
    String libPath() const override { return String(); }
    String libHash() const override { return String(); }
    String qndText() const override { return String(); }
    String svgIcon() const override { return String(); }
    ifc::ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }

    static TestProcedures& instance()
    {
        static TestProcedures* lib = new TestProcedures();
        return *lib;
    }

private:
    std::map<std::string, void*> m_symbols;
};

class SceneNodesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        solarXform() = tq::math::Mat3d::identity;
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/engine.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(sdk->parseDefs(String(text.str().c_str())));
        settings = Node(sdk->settings(true));
        ASSERT_FALSE(settings.isNull());
    }

    // A node of the type; those with procedures of this program get them.
    Node make(char const* type, char const* name)
    {
        Node node(sdk->createNode(String(type), String(name), String()));
        EXPECT_FALSE(node.isNull()) << type;
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(node.get()))
            internal->initLibInfo(&TestProcedures::instance());
        return node;
    }

    // A smart material whose "outNode" names `target`.
    Node makeSmart(char const* name, char const* target)
    {
        Node node = make("testSmartMaterial", name);
        node.createInput(String("target"), tq::quelt_sdk::AttrType::String).set(String(target));
        return node;
    }

    void setSetting(char const* input, Node const& node)
    {
        ASSERT_TRUE(settings.findInput(input).set(node)) << input;
    }

    std::unique_ptr<tq::quelt::Scene> scene;
    ifc::IScene* sdk = nullptr;
    Node settings;
    tq::quelt::UpdateFlags flags{};
};

} // namespace engine_test
