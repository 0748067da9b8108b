#pragma once

// An engine scene whose SDK copy knows the texture, smart, reference and
// geometry types of the preparation tests, with helpers to wire them up.

#include "engine/scene/scene.h"
#include "tests/engine/bind_procedures.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

// The test program links the library statically: naming one procedure of
// each core node source pulls that source in, so its procedures are there to
// be found by name.
extern "C" bool namedUVInit(tq::quelt_sdk::interfaces::INode*, void**);
extern "C" bool refMaterialInit(tq::quelt_sdk::interfaces::INode*, void**);
extern "C" bool refMaterialPrep(tq::quelt_sdk::interfaces::INode*, void*);
extern "C" bool refMaterialEval(tq::quelt_sdk::EvalCtx*, void*);
extern "C" bool refMaterialFree(tq::quelt_sdk::interfaces::INode*, void**);

namespace tq_test {

inline void* const linkedCoreNodeSources[] = {reinterpret_cast<void*>(&namedUVInit),
                                              reinterpret_cast<void*>(&refMaterialInit)};

class PrepScene : public ::testing::Test {
public:
    using Node = tq::quelt_sdk::Node;
    using String = tq::String;

    void SetUp() override
    {
        for (void* proc : linkedCoreNodeSources)
            ASSERT_NE(proc, nullptr);
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene;
        ASSERT_TRUE(sdk.loadDefs(String("load-core-nodes-only")));
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/prep.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(sdk.parseDefs(String(text.str().c_str())));
        bindCore("refMaterial", &refMaterialInit, &refMaterialPrep, &refMaterialEval, &refMaterialFree);
    }

    Node make(char const* type, char const* name)
    {
        Node node = sdk.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    // Gives every later node of the type these procedures, as binding a node
    // library by name would.
    void bindPrep(char const* type, tq::quelt_sdk::interfaces::NodePrepProc prep,
                  tq::quelt_sdk::interfaces::NodeEvalProc eval = nullptr)
    {
        auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(sdk.findDef(String(type)).get());
        ASSERT_NE(def, nullptr) << type;
        def->m_nodePrepProc = prep;
        if (eval)
            def->m_nodeEvalProc = eval;
    }
    // The test document is parsed without a library, so its core types are
    // given the core procedures here.
    void bindCore(char const* type, tq::quelt_sdk::interfaces::NodeInitProc init,
                  tq::quelt_sdk::interfaces::NodePrepProc prep, tq::quelt_sdk::interfaces::NodeEvalProc eval,
                  tq::quelt_sdk::interfaces::NodeFreeProc free)
    {
        engine_test::bindProcedures(sdk, type, init, prep, eval, free);
    }
    void bindModify(char const* type, tq::quelt_sdk::interfaces::NodeModifyProc proc)
    {
        auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(sdk.findDef(String(type)).get());
        ASSERT_NE(def, nullptr) << type;
        def->m_nodeModifyProc = proc;
    }

    static void connect(Node to, char const* input, Node from, char const* output)
    {
        ASSERT_TRUE(to.input(String(input)).connect(from.output(String(output)))) << input << " <- " << output;
    }
    static void append(Node parent, char const* array, Node child)
    {
        parent.input(String(array)).appendElement().set(child);
    }
    static Node connectedTo(Node const& node, char const* input)
    {
        tq::quelt_sdk::Input const in = node.input(String(input));
        return in.connected() ? in.output().node() : Node();
    }
    unsigned long long count(char const* type) const { return sdk.nodes(String(type), false).size(); }
    void cleanAll()
    {
        for (Node node : sdk.nodes(String(), false))
            node.setDirty(false);
    }

    std::unique_ptr<tq::quelt::Scene> scene;
    tq::quelt_sdk::Scene sdk;
};

} // namespace tq_test
