/*
 * Builds scene files in a temporary directory and gives the tests a core scene to reference them
 * from. Each file gets a scene of its own from coreScene, is filled through makeChild and
 * makeReference, then written and given a fixed modification time. Tests later move that time with
 * setTime to make a file count as changed, and use countText on the captured log to see how often
 * something happened.
 */
#pragma once

// Scene files written by the tests themselves, through the scene writer, and
// a host scene whose reference or refMaterial node is prepared against them.

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utime.h>

extern "C" void queltCoreNodesLinked();

namespace reference_test {

using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;

inline Scene coreScene()
{
    // Called before loadDefs, which asks for the core nodes only.
    queltCoreNodesLinked();
    Scene scene;
    EXPECT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    return scene;
}

inline Node makeChild(Scene& scene, Node parent, char const* type, char const* name)
{
    Node node = scene.createNode(String(type), String(name), String());
    EXPECT_FALSE(node.isNull()) << type;
    // A null parent leaves the node unparented, as the tests want for materials and for nodes they
    // attach themselves.
    if (!parent.isNull())
        node.parentTo(parent);
    return node;
}

inline Node makeReference(Scene& scene, Node parent, char const* name, std::string const& path)
{
    Node ref = makeChild(scene, parent, "reference", name);
    ref.setPath(String(path.c_str()));
    return ref;
}

inline void setTime(std::string const& path, long seconds)
{
    struct utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

inline std::size_t countText(tq_test::LogCapture const& log, std::string const& text)
{
    std::size_t n = 0;
    // Adds one for an entry that holds the text, however often it occurs there.
    for (auto const& entry : log.entries())
        n += entry.second.find(text) != std::string::npos;
    return n;
}

class ReferenceFiles : public ::testing::Test {
protected:
    std::string path(char const* name) const { return tmp.file(name); }

    // A scene with one sphere named `sphere` below its world, whatever
    // `extra` adds, written to `name`.
    std::string writeScene(char const* name, char const* sphere, std::function<void(Scene&, Node)> extra = {})
    {
        Scene scene = coreScene();
        Node world = scene.world(true);
        makeChild(scene, world, "sphere", sphere);
        if (extra)
            extra(scene, world);
        std::string const file = path(name);
        EXPECT_TRUE(scene.write(String(file.c_str()), nullptr)) << file;
        // A fixed time, not the clock, so that a later setTime with another value is a sure change
        // even within the same second.
        setTime(file, 1000000);
        return file;
    }

    tq_test::TempDir tmp{"reference"};
};

} // namespace reference_test
