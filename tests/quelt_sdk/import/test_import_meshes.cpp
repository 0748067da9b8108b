// The mesh phase over Assimp scenes built in memory: polygons as corner
// quadruples, every vertex copied in its own order, uvs of set 0 only, the
// bounding box from the origin, one node per shared mesh, the refusal of a
// face index past the vertices, points and lines left out beside faces, and
// the progress of every tenth mesh under the name the file gives it.

#include "import_test_support.h"


#include <array>
#include <cstdint>
#include <cstring>

namespace {

using import_test::ImportTest;
using import_test::Progress;
using import_test::makeMesh;
using import_test::makeNode;
using import_test::makeScene;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Importer;
using tq::quelt_sdk::Node;

using Quad = std::array<std::uint32_t, 4>;
using Float3 = std::array<float, 3>;
using Float2 = std::array<float, 2>;

// The buffer's bytes as elements of T.
template <typename T>
std::vector<T> elements(tq::quelt_sdk::Input input)
{
    tq::BufRef const buffer = input.asBuffer();
    std::vector<T> out(buffer.count * buffer.typeSize() / sizeof(T));
    if (!out.empty())
        std::memcpy(out.data(), static_cast<unsigned char const*>(buffer.ptr) + buffer.offset,
                    out.size() * sizeof(T));
    return out;
}

class MeshImport : public ImportTest {
protected:
    // Analysis and mesh phase over the model, as the run has them.
    void run(aiScene const& model, tq::quelt_sdk::SceneProgress* observer = nullptr)
    {
        phase = importer(folder / "model.obj");
        phase->progress = observer;
        phase->assimpScene = &model;
        phase->analyzeModel(model.mRootNode);
        phase->importMeshes(model.mRootNode);
    }
    Node nodeOf(aiMesh const* mesh) const
    {
        auto const* entry = phase->meshNodes.findNode(mesh);
        return entry ? entry->value : Node();
    }
    tq::quelt_sdk::Input step(Node node) { return node[String("steps")][0ull]; }

    std::unique_ptr<Importer> phase;
};

TEST_F(MeshImport, FacesBecomeQuadruplesAndEveryVertexKeepsItsOwnValues)
{
    // Twelve vertices; 0, 1, 2, 4, 5, 6, 8 and 10 are used by no face.
    aiMesh* const mesh = makeMesh("walls", {3, 3});
    delete[] mesh->mVertices;
    delete[] mesh->mNormals;
    mesh->mNumVertices = 12;
    mesh->mVertices = new aiVector3D[12];
    mesh->mNormals = new aiVector3D[12];
    for (unsigned int v = 0; v < 12; ++v) {
        mesh->mVertices[v] = aiVector3D(5.0f + 0.25f * v, 1.0f + v, -2.0f - v);
        mesh->mNormals[v] = aiVector3D(0, 0, v % 2 ? 1.0f : -1.0f);
    }
    unsigned int const triangle[] = {3, 7, 9};
    unsigned int const quad[] = {3, 7, 9, 11};
    std::copy(std::begin(triangle), std::end(triangle), mesh->mFaces[0].mIndices);
    delete[] mesh->mFaces[1].mIndices;
    mesh->mFaces[1].mNumIndices = 4;
    mesh->mFaces[1].mIndices = new unsigned int[4];
    std::copy(std::begin(quad), std::end(quad), mesh->mFaces[1].mIndices);
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    auto const model = makeScene({mesh}, makeNode("root", {0}));

    run(*model);
    Node const node = nodeOf(mesh);
    ASSERT_TRUE(node);
    EXPECT_EQ(node.type(), String("mesh"));
    EXPECT_EQ(node.displayName(), String("walls"));
    EXPECT_EQ(elements<Quad>(node[String("polygons")]), (std::vector<Quad>{{3, 7, 9, 9}, {3, 7, 9, 11}}));
    std::vector<Float3> const points = elements<Float3>(step(node)[String("points")]);
    std::vector<Float3> const normals = elements<Float3>(step(node)[String("normals")]);
    ASSERT_EQ(points.size(), 12u);
    ASSERT_EQ(normals.size(), 12u);
    for (unsigned int v = 0; v < 12; ++v) {
        EXPECT_EQ(points[v], (Float3{5.0f + 0.25f * v, 1.0f + v, -2.0f - v})) << v;
        EXPECT_EQ(normals[v][2], v % 2 ? 1.0f : -1.0f) << v;
    }
    EXPECT_TRUE(elements<Float2>(step(node)[String("uvs")]).empty()) << "no set 0";
    // x from 5 to 7.75 and y from 1 to 12 all positive: the box starts at the origin.
    EXPECT_EQ(node[String("bboxMin")].asPos3(), (tq::math::Pos3d{{0.0, 0.0, -13.0}}));
    EXPECT_EQ(node[String("bboxMax")].asPos3(), (tq::math::Pos3d{{7.75, 12.0, 0.0}}));
}

TEST_F(MeshImport, OnlyTextureSetZeroGivesUvs)
{
    aiMesh* const first = makeMesh("first", {3});
    first->mNumUVComponents[0] = 2;
    first->mTextureCoords[0] = new aiVector3D[3]{{0.5f, 0.25f, 9}, {1, 0, 9}, {0, 1, 9}};
    aiMesh* const second = makeMesh("second", {3});
    second->mNumUVComponents[1] = 2;
    second->mTextureCoords[1] = new aiVector3D[3]{{0.5f, 0.25f, 9}, {1, 0, 9}, {0, 1, 9}};
    auto const model = makeScene({first, second}, makeNode("root", {}, {makeNode("a", {0}), makeNode("b", {1})}));

    run(*model);
    EXPECT_EQ(elements<Float2>(step(nodeOf(first))[String("uvs")]),
              (std::vector<Float2>{{0.5f, 0.25f}, {1, 0}, {0, 1}}));
    EXPECT_TRUE(elements<Float2>(step(nodeOf(second))[String("uvs")]).empty());
}

TEST_F(MeshImport, ASharedMeshIsOneNodeAndABadIndexSkipsItsMesh)
{
    aiMesh* const shared = makeMesh("shared", {3});
    aiMesh* const broken = makeMesh("broken", {3, 3});
    broken->mFaces[1].mIndices[2] = 3; // three vertices: 0 to 2
    auto const model = makeScene(
        {shared, broken}, makeNode("root", {0}, {makeNode("a", {0, 1}), makeNode("b", {1, 0})}));

    tq_test::LogCapture log;
    run(*model);
    EXPECT_EQ(phase->meshNodes.values().size(), 1u);
    EXPECT_EQ(scene.nodes(String("mesh"), false).size(), 1u);
    EXPECT_FALSE(nodeOf(broken));
    EXPECT_TRUE(phase->skippedMeshes.findNode(broken));
    EXPECT_EQ(
        log.count(LogType::Warning, "Mesh 'broken' of node 'a' has an index past its 3 vertices, skipping it."), 1u)
        << log.dump();
}

// Points and lines stand in a mesh beside its faces (an OBJ group that holds
// `p` and `l` records): they are left out, with one warning, and the faces of
// three and four corners keep their order.
TEST_F(MeshImport, PointsAndLinesAreLeftOutOfTheirMesh)
{
    aiMesh* const mesh = makeMesh("group", {2, 4, 1, 3, 2});
    mesh->mPrimitiveTypes = aiPrimitiveType_POINT | aiPrimitiveType_LINE | aiPrimitiveType_TRIANGLE;
    mesh->mFaces[3].mIndices[0] = 2;
    mesh->mFaces[3].mIndices[2] = 0;
    auto const model = makeScene({mesh}, makeNode("root", {}, {makeNode("cube", {0})}));

    tq_test::LogCapture log;
    run(*model);
    Node const node = nodeOf(mesh);
    ASSERT_TRUE(node) << log.dump();
    EXPECT_EQ(elements<Quad>(node[String("polygons")]), (std::vector<Quad>{{0, 1, 2, 3}, {2, 1, 0, 0}}));
    EXPECT_EQ(log.count(LogType::Warning, "Mesh 'group' of node 'cube' holds 3 points or lines, which are left out."),
              1u)
        << log.dump();
}

// Each report names the mesh as the file does: by its own name, by its
// node's when it has none, and by the made-up key only when the file named
// neither.
TEST_F(MeshImport, EveryTenthMeshIsReported)
{
    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    for (unsigned int i = 0; i < 25; ++i) {
        // The 11th mesh has no name, the 21st neither one nor a named node.
        bool const named = i != 10 && i != 20;
        meshes.push_back(makeMesh(named ? ("m" + std::to_string(i)).c_str() : "", {3}));
        nodes.push_back(makeNode(i == 20 ? "" : ("n" + std::to_string(i)).c_str(), {i}));
    }
    auto const model = makeScene(meshes, makeNode("root", {}, nodes));
    Progress progress;
    run(*model, &progress);
    ASSERT_EQ(progress.seen.size(), 3u);
    std::string const names[] = {"m0", "n10", std::string(nodeOf(meshes[20]).id().buf())};
    EXPECT_NE(names[2].find("aiMesh"), std::string::npos) << names[2];
    int const reported[] = {0, 10, 20};
    for (int k = 0; k < 3; ++k) {
        int const i = reported[k];
        EXPECT_EQ(progress.seen[k].first, "Mesh: " + names[k] + " of 25");
        EXPECT_DOUBLE_EQ(progress.seen[k].second, (i + 1) / 25.0);
    }
}

} // namespace
