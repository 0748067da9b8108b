#pragma once

// A scene with the real core node definitions, whose types find their
// procedures by name in this program, and the helpers the smart-material
// tests share: making and connecting nodes, giving a type recording
// procedures, and snapshots of a smart node's hidden network.

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/node.h"
#include "tests/nodes/network_snapshot.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" bool queltCoreNodesLinked();

namespace smart_test {

using network_snapshot::Row;
using network_snapshot::Snapshot;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Output;
using tq::quelt_sdk::Scene;
namespace ifc = tq::quelt_sdk::interfaces;

class SmartScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        queltCoreNodesLinked();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }

    Node make(char const* type, char const* name)
    {
        Node node = scene.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    static void connect(Input to, Node const& from, char const* output)
    {
        ASSERT_TRUE(to.connect(from.output(String(output)))) << to.path().buf() << " <- " << output;
    }

    // Every node of the type made from now on gets this Prep, as binding a
    // node library by name would.
    void bindPrep(char const* type, ifc::NodePrepProc prep)
    {
        auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(scene.findDef(String(type)).get());
        ASSERT_NE(def, nullptr) << type;
        def->m_nodePrepProc = prep;
    }

    std::size_t nodeCount() const { return scene.nodes(String(), false).size(); }

    Snapshot snapshot(Node const& smart) const { return network_snapshot::take(scene, smart); }

    Scene scene;
};

// The ids of the nodes whose recording Prep ran, in order.
inline std::vector<std::string>& prepared()
{
    static std::vector<std::string> ids;
    return ids;
}

inline bool recordingPrep(ifc::INode* node, void*)
{
    prepared().push_back(node->id().buf());
    return true;
}

} // namespace smart_test
