#pragma once

// Old scene files read through the scene's own read, so the upgrade runs as it
// does for a host: a scene whose definitions hold the node types a rule works
// on (defined by each test the way the core node definitions give them), qsa
// text stamped with an old version, and readers of what the nodes hold
// afterwards.

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <string>

namespace upgrade_test {

namespace ifc = tq::quelt_sdk::interfaces;
using roles_test::RoleScene;
using roles_test::SceneRef;
using tq::String;
using tq::quelt_sdk::AttrType;

class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        scene->defineCoreTypes();
        scene->findDefType(String("settings"))->createArray(String("extraPasses"), AttrType::Node);
    }

    // Reads the text as a qsa file of the version; false when the read fails.
    bool read(unsigned long long version, std::string const& body, bool merge = false)
    {
        std::string const path = dir.file("old.qsa");
        tq::test::putFile(path, "# quelt scene\n# version: " + std::to_string(version) + "\n" + body);
        return scene->read(String(path.c_str()), merge, nullptr) != nullptr;
    }

    // A node of the scene a read replaces or merges into: an earlier node of
    // a merging read. The scene gets a world of its own first, as a host's
    // scene has, since a merging read answers with that world.
    tq::quelt_sdk::Node make(char const* type, char const* name)
    {
        scene->world(true);
        return tq::quelt_sdk::Node(scene->createNode(String(type), String(name), String()));
    }

    tq::quelt_sdk::Node node(char const* name) const { return tq::quelt_sdk::Node(scene->findNode(String(name))); }

    bool has(char const* name, char const* input) const
    {
        return node(name).hasInput(String(input), AttrType::Null);
    }
    // The stored value, read without creating the input.
    tq::quelt_sdk::Input in(char const* name, char const* input) const
    {
        tq::quelt_sdk::Node const n = node(name);
        return n.hasInput(String(input), AttrType::Null) ? n.input(String(input)) : tq::quelt_sdk::Input();
    }
    double real(char const* name, char const* input) const { return in(name, input).asReal(); }
    std::string text(char const* name, char const* input) const { return in(name, input).asString().buf(); }

    tq_test::TempDir dir;
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    tq_test::LogCapture log;
};

} // namespace upgrade_test
