#pragma once

// A scene on the core node definitions, with the render-pass and file-node
// types that output naming and input-path resolution meet in real scenes,
// and a scratch directory for the files they point at.

#include "nodelib_test_support.h"
#include "scene_roles_support.h"

#include "core/system/tq_path.h"

#include <gtest/gtest.h>

#include <string>

namespace paths_test {

using namespace roles_test;
using nodelib_test::TempDir;
using nodelib_test::writeFile;

// The pass types beside the core beauty pass, file nodes with the extension
// choices of their kind (the core's file texture among them), and a material
// that holds a texture so a file node can hang below the settings (and so be
// used by the current state).
inline char const* const kPathTypes = R"({
    "texMaterial": {
        "bases": [ "material" ],
        "inputs": { "texture": { "type": "node", "accepts": [ "inputPath" ] } }
    },
    "halfPath": { "inputs": { "dir": { "type": "string" }, "file": { "type": "string" } } },
    "intDirPath": {
        "inputs": { "dir": { "type": "int" }, "file": { "type": "string" }, "ext": { "type": "string" } }
    }
})";

inline std::string canonical(std::string const& path)
{
    return str(tq::Path::canonical(String(path.c_str())));
}

class PathScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(scene->parseDefs(String(kPathTypes)));
    }

    ifc::INode* make(char const* type, char const* name) { return scene->createNode(String(type), String(name), String()); }

    static void setText(ifc::INode* node, char const* name, std::string const& text)
    {
        ASSERT_TRUE(input(node, name)->setString(String(text.c_str())));
    }
    static std::string text(ifc::INode* node, char const* name)
    {
        String value;
        input(node, name)->getString(value, false, nullptr);
        return str(value);
    }

    // A file node of the scene naming dir/file + ext.
    ifc::INode* fileNode(char const* name, std::string const& dir, char const* file, char const* ext = ".png",
                         char const* type = "fileTexture")
    {
        ifc::INode* node = make(type, name);
        setText(node, "dir", dir);
        setText(node, "file", file);
        setText(node, "ext", ext);
        return node;
    }

    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    TempDir tmp;
};

} // namespace paths_test
