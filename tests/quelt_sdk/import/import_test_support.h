#pragma once

// What the model-import tests share: a scene holding the core node types, a
// folder for the fixtures the tests write, and Assimp scenes built in memory.

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace import_test {

// Every report of a run, in order.
class Progress : public tq::quelt_sdk::SceneProgress {
public:
    void onProgress(tq::String text, double fraction) override { seen.emplace_back(text.buf(), fraction); }
    std::vector<std::pair<std::string, double>> seen;
};

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(scene.loadDefs(tq::String("load-core-nodes-only")));
    }

    // Writes the text to a file of the folder and returns its path.
    std::string write(std::string const& name, std::string const& text) const
    {
        std::string const path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::unique_ptr<tq::quelt_sdk::Importer> importer(std::string const& path, bool merge = true)
    {
        return std::make_unique<tq::quelt_sdk::Importer>(tq::String(path.c_str()), scene, root, nullptr, merge);
    }

    tq_test::TempDir folder{"import"};
    tq::quelt_sdk::Scene scene;
    tq::quelt_sdk::Node root;
};

// Faces of the given corner counts over enough vertices, with or without
// normals.
inline aiMesh* makeMesh(char const* name, std::initializer_list<unsigned int> corners, bool normals = true,
                        unsigned int primitives = aiPrimitiveType_TRIANGLE)
{
    auto* mesh = new aiMesh();
    mesh->mName = aiString(name);
    mesh->mPrimitiveTypes = primitives;
    unsigned int most = 0;
    for (unsigned int c : corners)
        most = c > most ? c : most;
    mesh->mNumVertices = most;
    if (most) {
        mesh->mVertices = new aiVector3D[most];
        if (normals)
            mesh->mNormals = new aiVector3D[most];
    }
    mesh->mNumFaces = static_cast<unsigned int>(corners.size());
    if (mesh->mNumFaces) {
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        unsigned int f = 0;
        for (unsigned int c : corners) {
            mesh->mFaces[f].mNumIndices = c;
            mesh->mFaces[f].mIndices = new unsigned int[c ? c : 1];
            for (unsigned int i = 0; i < c; ++i)
                mesh->mFaces[f].mIndices[i] = i;
            ++f;
        }
    }
    return mesh;
}

inline aiNode* makeNode(char const* name, std::vector<unsigned int> const& meshes = {},
                        std::vector<aiNode*> const& children = {})
{
    auto* node = new aiNode(name);
    if (!meshes.empty()) {
        node->mNumMeshes = static_cast<unsigned int>(meshes.size());
        node->mMeshes = new unsigned int[meshes.size()];
        for (std::size_t i = 0; i < meshes.size(); ++i)
            node->mMeshes[i] = meshes[i];
    }
    if (!children.empty())
        node->addChildren(static_cast<unsigned int>(children.size()), const_cast<aiNode**>(children.data()));
    return node;
}

// A scene of the meshes (null entries allowed) under the root.
inline std::unique_ptr<aiScene> makeScene(std::vector<aiMesh*> const& meshes, aiNode* rootNode)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = rootNode;
    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());
    if (!meshes.empty()) {
        scene->mMeshes = new aiMesh*[meshes.size()];
        for (std::size_t i = 0; i < meshes.size(); ++i)
            scene->mMeshes[i] = meshes[i];
    }
    return scene;
}

} // namespace import_test
